// The RIPscrip emulation, engine side: command lines recognised in the stream and handed to
// a consumer through the RIPscrip text channel. The consumer here drains the channel (screen
// update with channel 3) and answers 30046 with sub-code 22, as the RIPscrip window does.
#include <gtest/gtest.h>

#include <cstring>

#include "data/emul/script.h"

using namespace enginetest;

namespace {

const Script kScripts[] = {
    {"rip_text", "RIPscrip", "hello\r\nworld", {"hello", "world"}, 1, 5},
    {"rip_bang_mid_line_is_text", "RIPscrip", "abcde!|x", {"abcde!|x"}, 0, 8},
    {"rip_bang_letter_shown", "RIPscrip", "!a", {"!a"}, 0, 2},
    {"rip_command_not_shown", "RIPscrip", "!|L00001122\r\nok", {"ok"}, 0, 2},
    {"rip_version", "RIPscrip", "\033[!", {}, 0, 0, "RIPSCRIP015400"},
    {"rip_version_zero", "RIPscrip", "\033[0!", {}, 0, 0, "RIPSCRIP015400"},
    {"rip_off_then_on", "RIPscrip", "\033[1!!|L\r\n\033[2!!|L\r\n", {"!|L", ""}, 1, 0},
    {"rip_ansi_still_works", "RIPscrip", "\033[2;3HX\033[6n", {"", "  X"}, 1, 3, "\033[2;4R"},
};

INSTANTIATE_TEST_SUITE_P(Rip, Scripts, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// Fetches the RIPscrip channel and pumps until nothing more comes.
std::string consume(Harness& h) {
  std::string got;
  int empty = 0;
  for (int guard = 0; guard < 100000 && empty < 2; ++guard) {
    auto b = Harness::block({1, 2});
    b[20] = 3;
    EXPECT_EQ(h.request(b), 0);
    const char* text = reinterpret_cast<const char*>(b.data() + 20 + 36);
    std::string s(text, strnlen(text, 200));
    got += s;
    empty = s.empty() ? empty + 1 : 0;
    auto pump = Harness::block({1, 22});
    EXPECT_EQ(h.request(pump), 0);
  }
  return got;
}

std::string withoutContinuations(std::string s) {
  for (size_t p; (p = s.find("\\\r")) != std::string::npos;) s.erase(p, 2);
  return s;
}

}  // namespace

TEST(Rip, CommandLineReachesTheChannel) {
  Harness h("RIPscrip");
  h.feed("!|L00001122\r\n");
  EXPECT_EQ(h.link.take(NOTIFY_SCREEN_UPDATE).back().value, 3);
  EXPECT_EQ(consume(h), "!|L00001122\r");
  EXPECT_EQ(h.term().curRow, 0);
  EXPECT_EQ(h.term().curCol, 0);
  // A backslash and CR LF continue the command on the next line.
  h.feed("!|L12\\\r\n34\r\n");
  EXPECT_EQ(consume(h), "!|L12\\\r\n34\r");
}

TEST(Rip, PendingFlagsSetLinkStatus) {
  Harness h("RIPscrip");
  h.feed("!|*\r\n");
  EXPECT_TRUE(h.link.status & 64);
  auto rs = Harness::block({1, 20, 24, 80});
  ASSERT_EQ(h.request(rs), 0);
  EXPECT_FALSE(h.link.status & 64);
  h.feed("!|e\r\n");
  EXPECT_TRUE(h.link.status & 128);
  auto cur = Harness::block({1, 17, 0, 0, 0});
  ASSERT_EQ(h.request(cur), 0);
  EXPECT_FALSE(h.link.status & 128);
}

// A consumer that acts on the notifications only: 30000 with kind 3 fetches the channel,
// 30046 pumps with sub-code 22.
struct Consumer {
  Harness& h;
  std::string got;
  void serve() {
    for (int guard = 0; guard < 100000; ++guard) {
      std::vector<Note> notes;
      notes.swap(h.link.notes);
      bool acted = false;
      for (const Note& n : notes) {
        if (n.code == NOTIFY_SCREEN_UPDATE && n.value == 3) {
          auto b = Harness::block({1, 2});
          b[20] = 3;
          h.request(b);
          const char* text = reinterpret_cast<const char*>(b.data() + 20 + 36);
          got.append(text, strnlen(text, 200));
          acted = true;
        } else if (n.code == NOTIFY_RIP_PENDING) {
          auto pump = Harness::block({1, 22});
          h.request(pump);
          acted = true;
        }
      }
      if (!acted) return;
    }
  }
};

TEST(Rip, LongStreamArrivesWholeThroughTheNotifications) {
  Harness h("RIPscrip");
  Consumer c{h, {}};
  std::string expect;
  for (int i = 0; i < 2000; ++i) {
    std::string cmd = "!|L" + std::to_string(i * 7919) + std::string(size_t(i % 90), 'x');
    expect += cmd + "\r";
    h.feed(cmd + "\r\n");
    c.serve();
    ASSERT_FALSE(h.link.status & 4) << "a draining consumer keeps the input flowing";
  }
  EXPECT_EQ(withoutContinuations(c.got), expect);
  EXPECT_EQ(screenRow(h, 0), "");
}

TEST(Rip, SilentConsumerDoesNotStallTheSession) {
  Harness h("RIPscrip");
  std::string cmd = "!|L" + std::string(60, '7');
  std::string expect;
  int sent = 0;
  while (!(h.link.status & 4) && sent < 200) {
    h.feed(cmd + "\r\n");
    expect += cmd + "\r";
    ++sent;
  }
  ASSERT_TRUE(h.link.status & 4) << "the full ring throttles the input";
  h.link.advance(2000);
  EXPECT_TRUE(h.link.status & 4);
  h.link.advance(2000);
  EXPECT_FALSE(h.link.status & 4) << "input resumes after a bounded time";
  for (int i = 0; i < 100; ++i) {
    h.feed(cmd + "\r\n");
    expect += cmd + "\r";
  }
  EXPECT_FALSE(h.link.status & 4);
  // Nothing is lost: the consumer gets every command when it answers again.
  std::string got = withoutContinuations(consume(h));
  size_t i = 0;
  while (i < got.size() && i < expect.size() && got[i] == expect[i]) ++i;
  EXPECT_EQ(got.size(), expect.size());
  EXPECT_EQ(i, expect.size()) << got.substr(i > 20 ? i - 20 : 0, 60);
}

TEST(Rip, LeavingReleasesTheThrottle) {
  Harness h("RIPscrip");
  std::string cmd = "!|L" + std::string(60, '7') + "\r\n";
  for (int i = 0; i < 200 && !(h.link.status & 4); ++i) h.feed(cmd);
  ASSERT_TRUE(h.link.status & 4);
  ASSERT_TRUE(h.select("ANSI"));
  EXPECT_FALSE(h.link.status & 4);
  EXPECT_TRUE(h.link.timers.empty());
}
