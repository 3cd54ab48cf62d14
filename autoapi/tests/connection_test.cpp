// Connections against the scripted server on a thread of the test: handles, the session
// token, calls from inside a wait, waits that give up and the answers they still owe, the
// limits of the waits (on a fake clock), answers from other windows, and the server ending
// the conversation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "../src/connection.h"
#include "autoapi_test_support.h"
#include "platform/memory.h"

using namespace autotest;

namespace {

// The idle callback of the running test (a plain function pointer cannot hold a closure).
std::function<int32_t()> g_idle;
int32_t WINAPI idleThunk() { return g_idle ? g_idle() : 0; }

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { zt32auto::setProgramPath("/nonexistent/ZT32"); }
  void TearDown() override {
    g_idle = nullptr;
    plat::setClock(nullptr);
  }
  void serve(std::vector<Rule> rules) { srv.server.rules = std::move(rules); }
  ServerThread srv;
};

TEST_F(ConnectionTest, BadHandlesAreRefused) {
  Connection con;
  ASSERT_GE(con.h, 0x10000);
  EXPECT_LT(con.h, 0x7FFFFFFF + 0);
  EXPECT_EQ(tvGetHWND(con.h), static_cast<int32_t>(plat::findWindow("TelvaneMAXScriptClass32")));
  Connection second;
  ASSERT_GT(second.h, 0);
  int32_t stale = second.h;
  EXPECT_EQ(tvTerminate(stale, 0), 0);
  second.h = 0;
  char b[8];
  for (int32_t h : {0, -5, -10, 0x1234, 0xFFFF, 0x7FFFFFFF, stale}) {
    EXPECT_EQ(tvGetVersion(h, 8, b), TV_ERR_BAD_HANDLE) << h;
    EXPECT_EQ(tvSkipConnection(h), TV_ERR_BAD_HANDLE) << h;
    EXPECT_EQ(tvGetBaudRate(h), TV_ERR_BAD_HANDLE) << h;
    EXPECT_EQ(tvGetHWND(h), TV_ERR_BAD_HANDLE) << h;
    EXPECT_EQ(tvSleep(h, 1), TV_ERR_BAD_HANDLE) << h;
    EXPECT_EQ(tvTerminate(h, 0), TV_ERR_BAD_HANDLE) << h;
    EXPECT_EQ(scrIdleProc(h, idleThunk), nullptr) << h;
  }
  // A handle belongs to the thread that made it.
  int other = 0;
  std::thread([&] { other = tvGetVersion(con.h, 8, b); }).join();
  EXPECT_EQ(other, TV_ERR_BAD_HANDLE);
  EXPECT_EQ(tvGetVersion(con.h, 8, b), 0);
  EXPECT_EQ(tvSetIdleProc(con.h, idleThunk), 0);
}

TEST_F(ConnectionTest, InitializeNeedsAWindowOrAnInstance) {
  size_t before = zt32auto::connectionCount();
  EXPECT_EQ(tvInitialize(0, 0, 0, nullptr), TV_ERR_BAD_PARAM);
  EXPECT_EQ(tvInitialize(0x7FFF0000, 0, 0, nullptr), TV_ERR_BAD_PARAM);  // no such window
  EXPECT_EQ(zt32auto::connectionCount(), before);
  int32_t h = tvInitialize(0, 77, 0, nullptr);
  ASSERT_GT(h, 0);
  EXPECT_EQ(srv.server.last(), "ScriptStarted");
  EXPECT_EQ(tvTerminate(h, 0), 0);
  EXPECT_EQ(zt32auto::connectionCount(), before);
  EXPECT_EQ(plat::findWindow("TelvaneMAXScriptClass32"), 0u);
}

TEST(TokenTest, TokensNameTheirSession) {
  struct {
    const char* line;
    int64_t session;
  } cases[] = {
      {"[TELVANE:765432128]", 7654321},
      {"prog.c [TELVANE:123410] script.c", 1234},
      {"[TELVANE:505]", 5},
      {"[TELVANE:00]", 0},
      {"[TELVANE:123411]", -1},            // check digits wrong
      {"[telvane:123410]", -1},            // case counts
      {"x [y] [TELVANE:505]", -1},         // only the first "[" is looked at
      {"[TELVANE:5]", -1},                 // no check digits
      {"[]", -1},
      {"[TELVANE:214748364746]", 2147483647},
      {"[TELVANE:214748364847]", -1},      // past 2^31-1
      {"[TELVANE:1000000000001]", -1},    // eleven digits of handle
      {"", -1},
  };
  for (auto& c : cases) EXPECT_EQ(zt32auto::scrParseToken(c.line), c.session) << c.line;
  EXPECT_EQ(zt32auto::scrParseToken(nullptr), -1);
}

TEST_F(ConnectionTest, ATokenBindsItsSession) {
  {
    Connection con("zt32host [TELVANE:123410]");
    ASSERT_GT(con.h, 0);
  }
  auto log = srv.server.commands();
  EXPECT_EQ(log, (std::vector<std::string>{"SetSession(1234)", "BlockRemoteInput", "ScriptStarted",
                                           "ReleaseRemoteInput"}));
  {
    Connection con("zt32host [TELVANE:123419]");
    ASSERT_GT(con.h, 0);
  }
  log = srv.server.commands();
  EXPECT_EQ(std::vector<std::string>(log.begin() + 4, log.end()),
            (std::vector<std::string>{"ScriptStarted", "ReleaseRemoteInput"}));
}

TEST_F(ConnectionTest, CallsFromInsideAWaitAreBusy) {
  Connection con, other;
  ASSERT_GT(con.h, 0);
  ASSERT_GT(other.h, 0);
  serve({{"WaitForString", "hold:short:1"}, {"SkipConnection", "release"}});
  std::vector<int> inside;
  g_idle = [&] {
    char b[8];
    if (inside.empty()) {
      inside.push_back(tvGetVersion(con.h, 8, b));   // the same handle: busy
      inside.push_back(tvSleep(con.h, 1));
      inside.push_back(tvSkipConnection(other.h));   // another handle: served, and it releases the wait
    }
    return 0;
  };
  scrIdleProc(con.h, idleThunk);
  EXPECT_EQ(tvWaitForString(con.h, 1, "x", 1000), 1);
  EXPECT_EQ(inside, (std::vector<int>{TV_ERR_BUSY, TV_ERR_BUSY, 0}));
}

TEST_F(ConnectionTest, AGivenUpWaitOwesItsAnswer) {
  Connection con, other;
  ASSERT_GT(con.h, 0);
  serve({{"GetBaudRate", "hold:long:77"}, {"SkipConnection", "release"}});
  g_idle = [] { return 1; };  // give up at once
  scrIdleProc(con.h, idleThunk);
  EXPECT_EQ(tvGetBaudRate(con.h), TV_ERR_DDE_TIMED_OUT);
  scrIdleProc(con.h, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return srv.server.last() == "GetBaudRate"; }));  // the server holds it
  size_t sent = srv.server.commands().size();
  EXPECT_EQ(tvGetBaudRate(con.h), TV_ERR_BUSY);  // the late answer is still to come
  EXPECT_EQ(srv.server.commands().size(), sent);
  // The server answers the old request; that answer is dropped, and the next call gets its own.
  serve({{"GetBaudRate", "long:5"}, {"SkipConnection", "release"}});
  EXPECT_EQ(tvSkipConnection(other.h), 0);
  EXPECT_EQ(tvGetBaudRate(con.h), 5);
  EXPECT_EQ(tvGetBaudRate(con.h), 5);
}

TEST_F(ConnectionTest, QuitEndsAWaitAndIsPostedAgain) {
  Connection con;
  ASSERT_GT(con.h, 0);
  serve({{"WaitForLines", "silent"}});
  g_idle = [] {
    plat::postQuitMessage(7);
    return 0;
  };
  scrIdleProc(con.h, idleThunk);
  EXPECT_EQ(tvWaitForLines(con.h, 2, 1000), TV_ERR_DDE_TIMED_OUT);
  plat::Msg m;
  ASSERT_TRUE(plat::peekMessage(m));
  EXPECT_EQ(m.message, plat::WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
  scrIdleProc(con.h, nullptr);
  EXPECT_EQ(tvGetDisplay(con.h), TV_ERR_BUSY);
  // Ending the connection still works while the answer is owed.
  size_t terms;
  {
    std::lock_guard<std::mutex> lock(srv.server.mu);
    terms = static_cast<size_t>(srv.server.clientTerminates);
  }
  EXPECT_EQ(tvTerminate(con.h, 0), 0);
  con.h = 0;
  EXPECT_TRUE(pumpUntil([&] {
    std::lock_guard<std::mutex> lock(srv.server.mu);
    return static_cast<size_t>(srv.server.clientTerminates) == terms + 1;
  }));
}

TEST_F(ConnectionTest, LimitsFollowWhatACommandWaitsFor) {
  // The clock runs on from an offset that the idle callback moves: the wait sees its time
  // pass at once, and only then (at its next wake) does the server answer.
  std::atomic<uint64_t> offset{0};
  plat::setClock([&] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count()) +
           offset.load();
  });
  Connection con, other;
  ASSERT_GT(con.h, 0);
  ASSERT_GT(other.h, 0);
  struct LimitCase {
    const char* what;
    std::function<int(int32_t)> call;
    uint64_t jumpMs;  // how far the clock moves before the server answers (10 s from each limit)
    int result;
  };
  const LimitCase cases[] = {
      {"answered at once", [](int32_t h) { char b[9]; return tvGetVersion(h, 9, b); }, 70000, TV_ERR_DDE_TIMED_OUT},
      {"within the limit", [](int32_t h) { char b[9]; return tvGetVersion(h, 9, b); }, 50000, 0},
      {"no prompt", [](int32_t h) { char b[9]; return tvGetRuntimeValue(h, 1, 0, 9, b); }, 70000, TV_ERR_DDE_TIMED_OUT},
      {"a wait's own time", [](int32_t h) { return tvWaitForString(h, 1, "x", 100000); }, 150000, 0},
      {"past it", [](int32_t h) { return tvWaitForString(h, 1, "x", 100000); }, 170000, TV_ERR_DDE_TIMED_OUT},
      {"the longest wait", [](int32_t h) { return tvWaitForActivity(h, 0x7FFFFFFF); }, 0x7FFFFFFFull + 50000, 0},
      {"a pause", [](int32_t h) { return tvPause(h, 5000); }, 75000, TV_ERR_DDE_TIMED_OUT},
      {"a person", [](int32_t h) { char b[9]; return tvMessageBox(h, "c", "t", 9, b, 1); }, 36000000, 0},
      {"a prompt", [](int32_t h) { char b[9]; return tvGetRuntimeValue(h, 1, 1, 9, b); }, 36000000, 0},
      {"typed input", [](int32_t h) { char b[252]; return tvGetInput(h, 1, 1, 1, 1, b); }, 36000000, 0},
      {"a session opens", [](int32_t h) { return tvOpenSession(h, "a.zts"); }, 36000000, 0},
      {"a session closes", [](int32_t h) { return tvCloseSession(h); }, 36000000, 0},
      {"a transfer", [](int32_t h) { return tvXferReceive(h, "f", 1); }, 36000000, 0},
      {"a batch", [](int32_t h) { return tvXferDropSend(h, 1); }, 36000000, 0},
      {"no transfer awaited", [](int32_t h) { return tvXferReceive(h, "f", 0); }, 70000, TV_ERR_DDE_TIMED_OUT},
      {"no batch awaited", [](int32_t h) { return tvXferDropSend(h, 0); }, 70000, TV_ERR_DDE_TIMED_OUT},
  };
  for (auto& c : cases) {
    serve({{"SkipConnection", "release"}, {"ClearOutputBuffer", "ack"}, {"GetInput", "hold:input:0:"},
           {"", "hold:ack"}});
    int calls = 0;
    g_idle = [&] {
      if (++calls == 1) offset += c.jumpMs;
      if (calls == 2) tvSkipConnection(other.h);
      return 0;
    };
    scrIdleProc(con.h, idleThunk);
    EXPECT_EQ(c.call(con.h), c.result) << c.what;
    scrIdleProc(con.h, nullptr);
    if (c.result == TV_ERR_DDE_TIMED_OUT) {
      EXPECT_EQ(tvSkipConnection(other.h), 0);  // the owed answer comes, and is dropped
      EXPECT_EQ(tvClearOutputBuffer(con.h), 0) << c.what;
    }
  }
  serve({});
}

TEST_F(ConnectionTest, AnswersFromOtherWindowsAreDropped) {
  Connection con;
  ASSERT_GT(con.h, 0);
  serve({{"GetBaudRate", "foreign:long:42"}, {"GetVersion", "foreign:text:7.00"}});
  size_t blocks = plat::globalBlockCount();
  EXPECT_EQ(tvGetBaudRate(con.h), 42);
  char b[9];
  EXPECT_EQ(tvGetVersion(con.h, 9, b), 0);
  EXPECT_STREQ(b, "7.00");
  EXPECT_EQ(tvSkipConnection(con.h), 0);  // the stray terminates did not end the conversation
  EXPECT_EQ(plat::globalBlockCount(), blocks);
  EXPECT_EQ(plat::globalFindAtom("Stray"), 0);
}

TEST_F(ConnectionTest, ASecondServerIsTerminated) {
  ServerThread twice({}, true);
  Connection con;
  ASSERT_GT(con.h, 0);
  // Both threads' windows acknowledged: three servers, one conversation.
  auto terms = [&] {
    std::lock_guard<std::mutex> a(srv.server.mu);
    std::lock_guard<std::mutex> b(twice.server.mu);
    return srv.server.clientTerminates + twice.server.clientTerminates;
  };
  EXPECT_TRUE(pumpUntil([&] { return terms() == 2; }));
  EXPECT_EQ(tvSkipConnection(con.h), 0);
  EXPECT_EQ(srv.server.commands().size() + twice.server.commands().size(), 2u);  // ScriptStarted, SkipConnection
}

TEST_F(ConnectionTest, TheServerEndingTheConversationEndsTheConnection) {
  serve({{"WaitForString", "terminate"}, {"SkipConnection", "then-terminate:ack"}});
  {
    Connection con;
    ASSERT_GT(con.h, 0);
    EXPECT_EQ(tvWaitForString(con.h, 1, "x", 1000), TV_ERR_BAD_HANDLE);  // in a wait
    EXPECT_EQ(tvGetDisplay(con.h), TV_ERR_BAD_HANDLE);
    EXPECT_EQ(tvTerminate(con.h, 0), TV_ERR_BAD_HANDLE);
    con.h = 0;
  }
  {
    Connection con;
    ASSERT_GT(con.h, 0);
    EXPECT_EQ(tvSkipConnection(con.h), 0);  // answered; the terminate comes between calls
    EXPECT_EQ(tvGetDisplay(con.h), TV_ERR_BAD_HANDLE);
    EXPECT_EQ(tvSleep(con.h, 10), TV_ERR_BAD_HANDLE);
    con.h = 0;
  }
  EXPECT_EQ(plat::findWindow("TelvaneMAXScriptClass32"), 0u);  // both client windows are gone
  EXPECT_EQ(zt32auto::connectionCount(), 0u);
}

TEST_F(ConnectionTest, AnItemStaysWhileAnotherHandleUsesTheSameText) {
  Connection con, other;
  ASSERT_GT(con.h, 0);
  ASSERT_GT(other.h, 0);
  serve({{"WaitForString(1,500)a", "hold1:short:2"}, {"SkipConnection", "release"}});
  bool once = false;
  g_idle = [&] {
    if (!once) {
      once = true;
      EXPECT_EQ(tvWaitForString(other.h, 1, "a", 500), 2);  // the same text, answered at once
      EXPECT_EQ(tvSkipConnection(other.h), 0);
    }
    return 0;
  };
  scrIdleProc(con.h, idleThunk);
  EXPECT_EQ(tvWaitForString(con.h, 1, "a", 500), 2);
  std::lock_guard<std::mutex> lock(srv.server.mu);
  EXPECT_EQ(srv.server.released, (std::vector<std::string>{"WaitForString(1,500)a"}));
}

TEST_F(ConnectionTest, WaitsSleepUntilTheirLimit) {
  serve({{"GetVersion", "silent"}, {"WaitForLull", "silent"}});
  Connection a, b;
  ASSERT_GT(a.h, 0);
  ASSERT_GT(b.h, 0);
  ScopedLimits limits([](zt32auto::Limits& l) {
    l.answerMs = 200;
    l.waitExtraMs = 100;
  });
  uint64_t wakes = zt32auto::wakeCount();
  char buf[9];
  EXPECT_EQ(tvGetVersion(a.h, 9, buf), TV_ERR_DDE_TIMED_OUT);
  EXPECT_EQ(tvWaitForLull(b.h, 50, 100), TV_ERR_DDE_TIMED_OUT);
  EXPECT_LE(zt32auto::wakeCount() - wakes, 10u);  // a loop that spins wakes thousands of times
  // With an idle callback the wait wakes for it, at most once an idle period.
  zt32auto::setLimits(limits.saved);
  Connection c;
  ASSERT_GT(c.h, 0);
  int idles = 0;
  g_idle = [&] {
    ++idles;
    return 0;
  };
  scrIdleProc(c.h, idleThunk);
  wakes = zt32auto::wakeCount();
  EXPECT_EQ(tvSleep(c.h, 200), 0);
  EXPECT_GE(idles, 1);
  EXPECT_LE(zt32auto::wakeCount() - wakes, 10u);
}

}  // namespace
