// The RIPscrip emulation, engine side: command lines recognised in the stream and handed to
// a consumer through the RIPscrip text channel. The consumer here drains the channel (screen
// update with channel 3) and answers 30046 with sub-code 22, as the RIPscrip window does.
#include <gtest/gtest.h>

#include <cstring>

#include "data/emul/script.h"
#include "rip_streams.h"
#include "ztutil/conn.h"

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
  EXPECT_EQ(h.link.take(ENG_NOTIFY_SCREEN_UPDATE).back().value, 3);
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

// A consumer that acts on the notifications only, as the RIPscrip window does: 30000 with
// kind 3 fetches the channel, 30046 pumps with sub-code 22; a command that resets the
// windows ('*', 'w') is answered with a resize to the same size, one that waits for the
// screen ('H', 'e', 'g') with a cursor request.
struct Consumer {
  Harness& h;
  std::string got;
  bool afterBar = false;
  void answerCommands(const std::string& text) {
    bool resize = false, cursor = false;
    for (char ch : text) {
      if (afterBar) {
        resize |= ch == '*' || ch == 'w';
        cursor |= ch == 'H' || ch == 'e' || ch == 'g';
      }
      afterBar = ch == '|';
    }
    if (resize) {
      auto b = Harness::block({1, 20, uint32_t(h.term().rows), uint32_t(h.term().columns)});
      h.request(b);
    }
    if (cursor) {
      auto b = Harness::block({1, 17, uint32_t(h.term().curCol), uint32_t(h.term().curRow), 0});
      h.request(b);
    }
  }
  void serve() {
    for (int guard = 0; guard < 100000; ++guard) {
      std::vector<Note> notes;
      notes.swap(h.link.notes);
      bool acted = false;
      for (const Note& n : notes) {
        if (n.code == ENG_NOTIFY_SCREEN_UPDATE && n.value == 3) {
          auto b = Harness::block({1, 2});
          b[20] = 3;
          h.request(b);
          const char* text = reinterpret_cast<const char*>(b.data() + 20 + 36);
          std::string piece(text, strnlen(text, 200));
          got += piece;
          answerCommands(piece);
          acted = true;
        } else if (n.code == ENG_NOTIFY_RIP_PENDING) {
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
    ASSERT_FALSE(h.link.status & ztutil::LINK_RIP_THROTTLE) << "a draining consumer keeps the input flowing";
  }
  EXPECT_EQ(withoutContinuations(c.got), expect);
  EXPECT_EQ(screenRow(h, 0), "");
}

TEST(Rip, SilentConsumerDoesNotStallTheSession) {
  Harness h("RIPscrip");
  std::string cmd = "!|L" + std::string(60, '7');
  std::string expect;
  int sent = 0;
  while (!(h.link.status & ztutil::LINK_RIP_THROTTLE) && sent < 200) {
    h.feed(cmd + "\r\n");
    expect += cmd + "\r";
    ++sent;
  }
  ASSERT_TRUE(h.link.status & ztutil::LINK_RIP_THROTTLE) << "the full ring throttles the input";
  h.link.advance(2000);
  EXPECT_TRUE(h.link.status & ztutil::LINK_RIP_THROTTLE);
  h.link.advance(2000);
  EXPECT_FALSE(h.link.status & ztutil::LINK_RIP_THROTTLE) << "input resumes after a bounded time";
  for (int i = 0; i < 100; ++i) {
    h.feed(cmd + "\r\n");
    expect += cmd + "\r";
  }
  EXPECT_FALSE(h.link.status & ztutil::LINK_RIP_THROTTLE);
  // Nothing is lost: the consumer gets every command when it answers again.
  std::string got = withoutContinuations(consume(h));
  size_t i = 0;
  while (i < got.size() && i < expect.size() && got[i] == expect[i]) ++i;
  EXPECT_EQ(got.size(), expect.size());
  EXPECT_EQ(i, expect.size()) << got.substr(i > 20 ? i - 20 : 0, 60);
}

TEST(Rip, TheThrottleLeavesThePausesHoldAlone) {
  Harness h("RIPscrip");
  h.link.status |= 4;  // Pause Text Scroll
  std::string cmd = "!|L" + std::string(60, '7') + "\r\n";
  for (int i = 0; i < 200 && !(h.link.status & ztutil::LINK_RIP_THROTTLE); ++i) h.feed(cmd);
  ASSERT_TRUE(h.link.status & ztutil::LINK_RIP_THROTTLE);
  consume(h);  // the client drains the ring: the throttle ends
  EXPECT_FALSE(h.link.status & ztutil::LINK_RIP_THROTTLE);
  EXPECT_TRUE(h.link.status & 4) << "the pause still holds";
}

TEST(Rip, LeavingReleasesTheThrottle) {
  Harness h("RIPscrip");
  std::string cmd = "!|L" + std::string(60, '7') + "\r\n";
  for (int i = 0; i < 200 && !(h.link.status & ztutil::LINK_RIP_THROTTLE); ++i) h.feed(cmd);
  ASSERT_TRUE(h.link.status & ztutil::LINK_RIP_THROTTLE);
  ASSERT_TRUE(h.select("ANSI"));
  EXPECT_FALSE(h.link.status & ztutil::LINK_RIP_THROTTLE);
  EXPECT_TRUE(h.link.timers.empty());
}

namespace {
constexpr uint32_t kHolds = 4 | 64 | 128 | 256;
}  // namespace

// With no client at all, every hold the engine sets for the RIPscrip window ends after a
// bounded time, later holds are not set while the client stays silent, and text after the
// commands reaches the screen.
TEST(Rip, HoldsWithoutAClientEndInBoundedTime) {
  std::string flushes;
  for (int i = 0; i < 50; ++i) flushes += "!|e\r\n!|H\r\n!|*\r\n";
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"197-byte line", ripLine(194) + "\r\n"},
      {"4000-byte line", ripLine(3995) + "\r\n"},
      {"flush commands", flushes},
      {"random bytes", randomBytes(200000, 7)},
  };
  for (const auto& c : cases) {
    Harness h("RIPscrip");
    h.feed(c.input);
    h.link.advance(3500);
    EXPECT_EQ(h.link.status & kHolds, 0u) << c.name;
    // Silent now: more of the same holds nothing.
    h.feed(c.input);
    EXPECT_EQ(h.link.status & kHolds, 0u) << c.name;
    h.feed("\033[0m\r\n\033[2Jafter");
    EXPECT_EQ(screenRow(h, 0), "after") << c.name;
    EXPECT_TRUE(h.link.timers.empty()) << c.name;
  }
}

// A client that answers again gets its holds back, and its release ends them at once.
TEST(Rip, ClientAnswerRestoresTheHolds) {
  Harness h("RIPscrip");
  h.feed("!|e\r\n");
  ASSERT_TRUE(h.link.status & 128);
  h.link.advance(3500);
  ASSERT_FALSE(h.link.status & 128);
  h.feed("!|e\r\n");
  EXPECT_FALSE(h.link.status & 128) << "silent client: no hold";
  auto cur = Harness::block({1, 17, 0, 0, 0});
  ASSERT_EQ(h.request(cur), 0);
  h.feed("!|e\r\n");
  EXPECT_TRUE(h.link.status & 128) << "the client answered: holds again";
  ASSERT_EQ(h.request(cur), 0);
  EXPECT_FALSE(h.link.status & 128);
  EXPECT_TRUE(h.link.timers.empty()) << "no hold left, no timer left";
}

// Command lines around the channel's piece size and beyond the ring all reach a client that
// answers the notifications, whole, and leave no hold behind.
TEST(Rip, LongCommandLinesReachAnAnsweringClient) {
  for (size_t letters : {192u, 193u, 194u, 3995u}) {  // 196, 197, 198 and 3999 bytes at the '|'
    Harness h("RIPscrip");
    Consumer c{h, {}};
    std::string line = ripLine(letters);
    h.feed(line + "\r\n");
    c.serve();
    h.feed("after");
    c.serve();
    std::string got = withoutContinuations(c.got);
    EXPECT_EQ(got.size(), line.size() + 1) << letters;
    EXPECT_TRUE(got == line + "\r") << letters;
    EXPECT_EQ(h.link.status & kHolds, 0u) << letters;
    EXPECT_EQ(screenRow(h, 0), "after") << letters;
  }
}

// Random bytes with an answering client: the line never stays held and text after them shows.
TEST(Rip, RandomBytesWithAClient) {
  Harness h("RIPscrip");
  Consumer c{h, {}};
  std::string in = randomBytes(300000, 11);
  for (size_t off = 0; off < in.size(); off += 997) {
    h.feed(in.substr(off, 997));
    c.serve();
  }
  // Whatever the random bytes left open (a command, a sequence, a print) ends with a line end.
  h.feed("\r\n\033[0m\033[2Jafter");
  c.serve();
  EXPECT_EQ(h.link.status & kHolds, 0u);
  EXPECT_EQ(screenRow(h, 0), "after");
}

// Channel 4 answers the screen's changes and the graphics text in one request: the same two
// records as a fetch of channel 2 and one of channel 3, the graphics text's after the screen's;
// both are taken.
TEST(Rip, ScreenAndGraphicsTextInOneFetch) {
  constexpr size_t kRecord = 240, kSecond = 20 + kRecord + 4;
  Harness one("RIPscrip"), two("RIPscrip");
  auto fetch = [](Harness& h, uint8_t channel) {
    auto b = Harness::block({1, 2});
    b[20] = channel;
    EXPECT_EQ(h.request(b), 0);
    return b;
  };
  auto record = [](const std::vector<uint8_t>& b, size_t at) { return std::vector<uint8_t>(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + kRecord)); };
  for (Harness* h : {&one, &two}) h->feed("hi\r\n!|L00001122\r\n");
  auto both = fetch(one, 4);
  auto screen = fetch(two, 2), graphics = fetch(two, 3);
  EXPECT_EQ(record(both, 20), record(screen, 20));
  EXPECT_EQ(record(both, kSecond), record(graphics, 20));
  EXPECT_EQ(both[kSecond], 3);
  const char* text = reinterpret_cast<const char*>(both.data() + kSecond + 36);
  EXPECT_EQ(std::string(text, strnlen(text, 200)), "!|L00001122\r");
  // Both were taken: what comes next is told alone, as after the two fetches.
  for (Harness* h : {&one, &two}) h->feed("x");
  EXPECT_EQ(record(fetch(one, 2), 20), record(fetch(two, 2), 20));
  EXPECT_EQ(fetch(one, 3)[20 + 36], 0);
}
