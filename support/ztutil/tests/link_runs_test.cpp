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
std::string g_runs;  // what the run hook saw, and in how many calls
int g_runCalls = 0;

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
      g_runs.clear();
      g_runCalls = 0;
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

void runHook(uintptr_t, const uint8_t* bytes, size_t n) {
  std::lock_guard<std::mutex> l(g_mu);
  g_runs.append(reinterpret_cast<const char*>(bytes), n);
  ++g_runCalls;
}

// A run hook sees what the terminal took, in order, as the byte hooks do: in whole runs while
// it is alone, a byte at a time beside another hook.
TEST_F(LinkRuns, RunHooksSeeWhatTheTerminalTook) {
  uint32_t runId = 0;
  eng->run([&] {
    linkRemoveDataHook(eng->link, hookId);
    runId = linkAddRunHook(eng->link, runHook, 0);
  });
  ASSERT_NE(runId, 0u);
  send("abcdefgh!ij");
  ASSERT_TRUE(waitFor([&] { return term() == "abcdefgh!"; }));
  settle();
  int calls = 0;
  {
    std::lock_guard<std::mutex> l(g_mu);
    EXPECT_EQ(g_runs, "abcdefgh!");
    calls = g_runCalls;
  }
  EXPECT_LT(calls, 9) << "alone, the hook is handed runs";
  eng->run([&] { hookId = linkAddDataHook(eng->link, hook, 0); });
  linkSetStatusBit(eng->link, LINK_HOLD_OUTPUT, false);
  ASSERT_TRUE(waitFor([&] { return term() == "abcdefgh!ij"; })) << term();
  send("klm");
  ASSERT_TRUE(waitFor([&] { return term() == "abcdefgh!ijklm"; })) << term();
  settle();
  std::lock_guard<std::mutex> l(g_mu);
  EXPECT_EQ(g_runs, "abcdefgh!ijklm");
  EXPECT_EQ(g_hooked, "ijklm");
  EXPECT_GE(g_runCalls, calls + 5) << "beside a byte hook it takes a byte at a time";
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

// A read that takes one key and ends: the keys after it wait for the next read.
void oneKeyRead(uintptr_t link, uint8_t b) {
  hook(0, b);
  linkSetStatusBit(reinterpret_cast<LinkObject*>(link), LINK_NO_WATCHES, true);
}

TEST_F(LinkRuns, HiddenInputReachesTheReadersAKeyAtATimeAndNeverTheTerminal) {
  eng->run([&] {
    linkRemoveDataHook(eng->link, hookId);
    hookId = linkAddDataHook(eng->link, oneKeyRead, reinterpret_cast<uintptr_t>(eng->link));
  });
  linkSetStatusBit(eng->link, LINK_HIDE_INPUT, true);
  linkSetStatusBit(eng->link, LINK_REMOTE_HOLD, true);  // keys wait for the reads
  send("secret");
  const std::string keys = "secret";
  for (size_t i = 0; i < keys.size(); ++i) {
    linkSetStatusBit(eng->link, LINK_NO_WATCHES, false);  // the next read starts
    ASSERT_TRUE(waitFor([&] { return hooked().size() > i; })) << hooked();
    settle();
    EXPECT_EQ(hooked(), keys.substr(0, i + 1)) << "one key per read";
  }
  settle();
  EXPECT_EQ(term(), "");
}

}  // namespace
