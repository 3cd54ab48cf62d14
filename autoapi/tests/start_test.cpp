// Starting ZT32 when no server answers, with the scripted server program as a stand-in ZT32
// (its behaviour comes from $ZT32AUTO_TEST_SERVER): a program that serves late still
// connects, one that ends at once gives up the wait, a live lock of ZT32 starts nothing, and
// two clients at once start one program.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "autoapi_test_support.h"
#include "platform/system.h"

using namespace autotest;

namespace {

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zt32auto::setProgramPath(serverProgram());
    pidFile = plat::runtimeFolder() + "/started-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    for (long pid : started()) kill(static_cast<pid_t>(pid), SIGKILL);
    unsetenv("ZT32AUTO_TEST_SERVER");
    std::error_code ec;
    std::filesystem::remove(pidFile, ec);
    std::filesystem::remove(plat::runtimeFolder() + "/ZT32.lock", ec);
    std::filesystem::remove(plat::runtimeFolder() + "/ZT32AUTO.start", ec);
  }
  void standIn(const std::string& options) {
    setenv("ZT32AUTO_TEST_SERVER", ("--pidfile " + pidFile + " " + options).c_str(), 1);
  }
  std::vector<long> started() {
    std::vector<long> pids;
    std::ifstream in(pidFile);
    for (long pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
  std::string pidFile;
};

TEST_F(StartTest, AProgramThatServesLateConnects) {
  standIn("--detached --lock --delay-ms 800 GetVersion=text:7.00");
  Connection con;
  ASSERT_GT(con.h, 0);
  char buf[16];
  EXPECT_EQ(tvGetVersion(con.h, 16, buf), 0);
  EXPECT_STREQ(buf, "7.00");
  EXPECT_EQ(started().size(), 1u);
  // A second connection finds it running.
  Connection again;
  EXPECT_GT(again.h, 0);
  EXPECT_EQ(started().size(), 1u);
}

TEST_F(StartTest, AProgramThatEndsAtOnceIsNotWaitedFor) {
  // The limit is far away: only noticing that the program is gone ends the wait.
  ScopedLimits limits([](zt32auto::Limits& l) { l.startMs = l.startLockedMs = 3600000; });
  standIn("--exit");
  Connection con;
  EXPECT_EQ(con.h, TV_ERR_BAD_PARAM);
  EXPECT_EQ(started().size(), 1u);
}

TEST_F(StartTest, ALiveLockStartsNothing) {
  ScopedLimits limits([](zt32auto::Limits& l) { l.startLockedMs = 300; });
  standIn("--detached");
  { std::ofstream(plat::runtimeFolder() + "/ZT32.lock") << getpid() << "\nZT32\nlocalhost\n"; }
  Connection con;
  EXPECT_EQ(con.h, TV_ERR_BAD_PARAM);
  EXPECT_TRUE(started().empty());
  // A lock whose process is gone does not count.
  { std::ofstream(plat::runtimeFolder() + "/ZT32.lock") << 0x7FFFFFF0 << "\nZT32\nlocalhost\n"; }
  standIn("--detached --lock");
  Connection started2;
  EXPECT_GT(started2.h, 0);
  EXPECT_EQ(started().size(), 1u);
}

TEST_F(StartTest, TwoClientsAtOnceStartOneProgram) {
  standIn("--detached --lock --delay-ms 300");
  int32_t results[2] = {0, 0};
  std::thread other([&] {
    Connection con;
    results[1] = con.h > 0 ? tvSkipConnection(con.h) : con.h;
  });
  {
    Connection con;
    results[0] = con.h > 0 ? tvSkipConnection(con.h) : con.h;
  }
  other.join();
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(started().size(), 1u);
}

}  // namespace
