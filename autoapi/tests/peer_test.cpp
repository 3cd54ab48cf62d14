// Connections to the scripted server in a process of its own, over the DDE transport:
// silence under short limits (and no spinning meanwhile), a server killed during a wait, a
// server ending the conversation between calls, two servers answering one initiate, and
// answers whose blocks are short or missing.
#include <gtest/gtest.h>
#include <signal.h>

#include "autoapi_test_support.h"
#include "platform/memory.h"

using namespace autotest;

namespace {

std::function<int32_t()> g_idle;
int32_t WINAPI idleThunk() { return g_idle ? g_idle() : 0; }

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override { zt32auto::setProgramPath("/nonexistent/ZT32"); }
  void TearDown() override { g_idle = nullptr; }
};

TEST_F(PeerTest, SilenceEndsAtTheLimitWithoutSpinning) {
  ServerProcess server;
  ASSERT_TRUE(server.start({"GetVersion=silent", "WaitForString=silent", "GetBaudRate=long:19200"}));
  Connection a, b, c;
  ASSERT_GT(a.h, 0);
  ASSERT_GT(b.h, 0);
  ASSERT_GT(c.h, 0);
  {
    // Short limits only for the silent calls: every other answer may take its time.
    ScopedLimits limits([](zt32auto::Limits& l) {
      l.answerMs = 300;
      l.waitExtraMs = 200;
    });
    uint64_t wakes = zt32auto::wakeCount();
    char buf[16];
    EXPECT_EQ(tvGetVersion(a.h, 16, buf), TV_ERR_DDE_TIMED_OUT);
    EXPECT_EQ(tvWaitForString(b.h, 1, "login:", 100), TV_ERR_DDE_TIMED_OUT);
    EXPECT_LE(zt32auto::wakeCount() - wakes, 10u);
  }
  EXPECT_EQ(tvGetBaudRate(a.h), TV_ERR_BUSY);  // its answer is owed for ever
  EXPECT_EQ(tvGetBaudRate(c.h), 19200);
}

TEST_F(PeerTest, AServerKilledInAWaitEndsIt) {
  ServerProcess server;
  ASSERT_TRUE(server.start({"WaitForString=silent"}));
  Connection con;
  ASSERT_GT(con.h, 0);
  pid_t pid = server.pid;
  g_idle = [&] {
    if (pid > 0) kill(pid, SIGKILL);
    pid = -1;
    return 0;
  };
  scrIdleProc(con.h, idleThunk);
  EXPECT_EQ(tvWaitForString(con.h, 1, "never", 60000), TV_ERR_BAD_HANDLE);
  EXPECT_EQ(tvGetDisplay(con.h), TV_ERR_BAD_HANDLE);
  con.h = 0;
}

TEST_F(PeerTest, AServerTerminateBetweenCallsEndsTheConnection) {
  ServerProcess server;
  ASSERT_TRUE(server.start({"SkipConnection=then-terminate:ack"}));
  Connection con;
  ASSERT_GT(con.h, 0);
  EXPECT_EQ(tvSkipConnection(con.h), 0);
  // Nothing pumps the connection's messages but the calls themselves.
  EXPECT_TRUE(pumpUntil([&] { return tvGetHWND(con.h) == TV_ERR_BAD_HANDLE; }));
  EXPECT_EQ(tvGetDisplay(con.h), TV_ERR_BAD_HANDLE);
  EXPECT_EQ(tvTerminate(con.h, 0), TV_ERR_BAD_HANDLE);
  con.h = 0;
  EXPECT_EQ(server.finish(), 0);
}

TEST_F(PeerTest, TwoServersAnswerOneConversation) {
  ServerProcess server;
  ASSERT_TRUE(server.start({"--twice", "GetVersion=text:7.00", "GetEmulator=stats"}));
  Connection con;
  ASSERT_GT(con.h, 0);
  char buf[32];
  EXPECT_EQ(tvGetVersion(con.h, 32, buf), 0);
  EXPECT_STREQ(buf, "7.00");
  // The second server's conversation was ended at once.
  EXPECT_TRUE(pumpUntil([&] { return tvGetEmulator(con.h, 32, buf) == 0 && std::string(buf) == "terms=1 acks=0"; }));
}

TEST_F(PeerTest, ShortAndMissingBlocksAndNoLeftovers) {
  ServerProcess server;
  ASSERT_TRUE(server.start({"GetBaudRate=bytes:07", "GetVersion=noblock", "GetEmulator=bytes:5654", "GetPortName=ackreq:text:COM1",
                            "GetLogFile=stats"}));
  size_t blocks = plat::globalBlockCount();
  {
    Connection con;
    ASSERT_GT(con.h, 0);
    char buf[32];
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(tvGetBaudRate(con.h), 7);
      ASSERT_EQ(tvGetVersion(con.h, 32, buf), 0);
      ASSERT_STREQ(buf, "");
      ASSERT_EQ(tvGetEmulator(con.h, 32, buf), 0);
      ASSERT_STREQ(buf, "VT");
      ASSERT_EQ(tvGetPortName(con.h, 32, buf), 0);
      ASSERT_STREQ(buf, "COM1");
    }
    EXPECT_TRUE(pumpUntil([&] { return tvGetLogFileName(con.h, 32, buf) == 0 && std::string(buf) == "terms=0 acks=1000"; }));
  }
  EXPECT_EQ(plat::globalBlockCount(), blocks);
  for (const char* name : {"GetBaudRate", "GetVersion", "GetEmulator", "GetPortName", "Telvane-MAX-DDE"})
    EXPECT_EQ(plat::globalFindAtom(name), 0) << name;
  EXPECT_EQ(server.finish(), 0);  // the server has no block left either
}

}  // namespace
