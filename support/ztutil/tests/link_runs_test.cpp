// Received bytes handed to the terminal a run at a time: the data hooks see the bytes the
// terminal took, in order; a hold set inside a run keeps the rest of it for later (or for a
// transfer); the descriptor port hands out its read-ahead in whole runs; a host that sends and
// hangs up has everything shown before the call ends.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "conn_harness.h"
#include "ztutil/conn.h"

using namespace ztutil;
using connharness::EngineThread;
using connharness::waitFor;

namespace {

std::mutex g_mu;
std::string g_hooked;

void hook(uintptr_t, uint8_t b) {
  std::lock_guard<std::mutex> l(g_mu);
  g_hooked += char(b);
}
std::string hooked() {
  std::lock_guard<std::mutex> l(g_mu);
  return g_hooked;
}

class LinkRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> l(g_mu);
      g_hooked.clear();
    }
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    eng = std::make_unique<EngineThread>(0, true);
    eng->holdByte = '!';
    ASSERT_EQ(portAttachFds(eng->port, sv[0], sv[0], true), 0);
    ASSERT_EQ(portActivate(eng->port, "pair"), 0);
    eng->run([&] { hookId = linkAddDataHook(eng->link, hook, 0); });
    ASSERT_NE(hookId, 0u);
  }
  void TearDown() override {
    eng.reset();
    if (sv[1] >= 0) close(sv[1]);
  }
  std::string term() {
    auto t = eng->term();
    return std::string(t.begin(), t.end());
  }
  void send(const std::string& s) { ASSERT_EQ(write(sv[1], s.data(), s.size()), ssize_t(s.size())); }
  void settle() {
    eng->run([] {});
  }
  int sv[2] = {-1, -1};
  uint32_t hookId = 0;
  std::unique_ptr<EngineThread> eng;
};

TEST_F(LinkRuns, AHoldInsideARunKeepsTheRestInOrder) {
  send("abc!def");
  ASSERT_TRUE(waitFor([&] { return term() == "abc!"; }));
  settle();
  EXPECT_EQ(hooked(), "abc!") << "the hooks see only what the terminal took";
  send("ghi");
  settle();
  EXPECT_EQ(term(), "abc!");
  linkSetStatusBit(eng->link, LINK_HOLD_OUTPUT, false);
  ASSERT_TRUE(waitFor([&] { return term() == "abc!defghi"; })) << term();
  settle();
  EXPECT_EQ(hooked(), "abc!defghi");
}

TEST_F(LinkRuns, ATransferTakesWhatTheTerminalLeft) {
  send("xy!kept");
  ASSERT_TRUE(waitFor([&] { return term() == "xy!"; }));
  std::vector<uint8_t> held;
  eng->run([&] { held = linkTakeHeldInput(eng->link); });
  EXPECT_EQ(std::string(held.begin(), held.end()), "kept");
  eng->run([&] { held = linkTakeHeldInput(eng->link); });
  EXPECT_TRUE(held.empty()) << "handed over once";
  linkSetStatusBit(eng->link, LINK_HOLD_OUTPUT, false);
  send("z");
  ASSERT_TRUE(waitFor([&] { return term() == "xy!z"; })) << term();
  settle();
  EXPECT_EQ(hooked(), "xy!z");
}

TEST_F(LinkRuns, EverythingSentBeforeAHangUpIsShown) {
  connharness::ClientThread client;
  linkSetClientWindow(eng->link, client.hwnd);
  ASSERT_EQ(cnctConnect(eng->cnct), 0);
  eng->holdByte = -1;
  // More than the ring holds, written by a thread while the terminal takes it, then the
  // line is closed at once.
  std::string data;
  for (int i = 0; data.size() < 600000; ++i) data += "line " + std::to_string(i) + "\r\n";
  std::thread writer([&] {
    size_t off = 0;
    while (off < data.size()) {
      ssize_t n = write(sv[1], data.data() + off, data.size() - off);
      if (n <= 0) break;
      off += size_t(n);
    }
    shutdown(sv[1], SHUT_RDWR);
  });
  writer.join();
  ASSERT_TRUE(waitFor([&] { return cnctState(eng->cnct) == CNCT_IDLE; }));
  EXPECT_EQ(term().size(), data.size());
  EXPECT_TRUE(term() == data);
}

}  // namespace
