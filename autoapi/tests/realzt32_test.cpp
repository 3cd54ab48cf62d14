// The library against the real ZT32, started by the library itself offscreen in folders of the
// test's own: a cold start, a session token that binds, a session that calls a real Telnet host
// (telnetd on 127.0.0.1) driven through the tv functions, and ZT32 ending inside a wait.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "autoapi_test_support.h"
#include "loopback_port.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "telnetd_host.h"
#include "ztsf/ztsf.h"

namespace {

// Session-file items of a Telnet session: its name, device, destination and emulation.
enum : uint32_t { kItemName = 49, kItemDevice = 25, kItemDestination = 29, kItemEmulation = 23 };

struct RealZt32 : ::testing::Test {
  std::string home;
  void SetUp() override {
    char tmpl[] = "/tmp/zt32auto-real-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    home = tmpl;
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      std::string d = home + "/" + v;
      std::filesystem::create_directories(d);
      setenv(v, d.c_str(), 1);
    }
    setenv("HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zt32auto::setProgramPath(std::string(TV_BIN_DIR) + "/ZT32");
  }
  void TearDown() override {
    endZt32();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  // The pid in ZT32's lock file, or 0.
  static pid_t zt32Pid() {
    std::ifstream f(plat::runtimeFolder() + "/ZT32.lock");
    long pid = 0;
    f >> pid;
    return pid > 0 && kill(pid_t(pid), 0) == 0 ? pid_t(pid) : 0;
  }
  // Ends the started ZT32 (SIGTERM) and waits until it has gone.
  void endZt32() {
    pid_t pid = zt32Pid();
    if (!pid) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 600 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string telnetSession(const std::string& destination) {
    const std::string path = home + "/real.zts";
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(kItemName, "Real host");
    put(kItemDevice, "Telnet");
    put(kItemDestination, destination);
    put(kItemEmulation, "VT100");
    sfCloseSessionFile(h);
    return path;
  }
  static std::string token(int32_t handle) {
    std::string digits = std::to_string(handle);
    unsigned sum = 0;
    for (char c : digits) sum = (sum + unsigned(c - '0')) % 100;
    char check[3];
    std::snprintf(check, sizeof check, "%02u", sum);
    return "[TELVANE:" + digits + check + "]";
  }
};

TEST_F(RealZt32, ColdStartTokenAndATelnetSession) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start(
      "printf 'Welcome to the test host\\r\\n'\n"
      "read line\n"
      "printf 'got %s\\r\\n' \"$line\"\n"
      "while :; do sleep 1 & wait $!; done\n"));
  const size_t blocksBefore = plat::globalBlockCount();

  // No ZT32 runs: the first connection starts it and waits until it answers.
  ASSERT_EQ(zt32Pid(), 0);
  int32_t h = tvInitialize(0, 1, 0, "");
  ASSERT_GT(h, 0);
  EXPECT_NE(zt32Pid(), 0);
  char version[32] = {};
  EXPECT_EQ(tvGetVersion(h, sizeof version, version), 0);
  EXPECT_STREQ(version, "7.0");

  const int32_t session = tvOpenSession(h, telnetSession("127.0.0.1:" + std::to_string(host.port)).c_str());
  ASSERT_GT(session, 0);
  EXPECT_EQ(tvGetSession(h), session);

  // A second connection given the session's token is bound to it.
  int32_t h2 = tvInitialize(0, 1, 0, ("run " + token(session) + " now").c_str());
  ASSERT_GT(h2, 0);
  EXPECT_EQ(tvGetSession(h2), session);
  EXPECT_EQ(tvSetSessionDataString(h2, 12, "shared (a,b)"), 0);
  char data[64] = {};
  EXPECT_EQ(tvGetSessionDataString(h, 12, sizeof data, data), 0);
  EXPECT_STREQ(data, "shared (a,b)");
  EXPECT_EQ(tvTerminate(h2, 0), 0);

  EXPECT_EQ(tvConnectSession(h, 0), 0);
  EXPECT_EQ(tvWaitForConnection(h, TV_CONNECTED, 30000), 0);
  EXPECT_EQ(tvWaitForString(h, 1, "test host", 30000), 0);
  // TextSend names a text file the session sends to the host as typed text.
  const std::string textFile = home + "/hello.txt";
  std::ofstream(textFile, std::ios::binary) << "hello\r";
  EXPECT_EQ(tvTextSend(h, textFile.c_str()), 0);
  EXPECT_EQ(tvWaitForString(h, 2, "nothing\0got hello", 30000), 1);
  // The host's line reaches the screen with the window's next frame: find its row.
  bool found = false;
  int16_t rc = 0;
  for (int tries = 0; tries < 300 && !found; ++tries) {
    for (int16_t row = 1; row <= 25 && !found; ++row) {
      char line[260] = {};
      rc = tvGetTextFromScreen(h, row, 0, 10, line);
      found = rc == 0 && std::string(line).rfind("got hello", 0) == 0;
    }
    if (!found) tvSleep(h, 100);
  }
  EXPECT_TRUE(found) << rc;
  EXPECT_EQ(tvCloseSession(h), 0);
  EXPECT_EQ(tvGetSession(h), TV_ERR_NO_SESSION);

  // Many calls leave nothing behind on this side.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(tvGetVersion(h, sizeof version, version), 0);
  EXPECT_EQ(tvTerminate(h, 0), 0);
  EXPECT_EQ(plat::globalBlockCount(), blocksBefore);
  EXPECT_EQ(zt32auto::connectionCount(), 0u);
}

TEST_F(RealZt32, ZT32EndingInsideAWaitGivesBadHandle) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'silent host\\r\\n'\nwhile :; do sleep 1 & wait $!; done\n"));
  int32_t h = tvInitialize(0, 1, 0, "");
  ASSERT_GT(h, 0);
  ASSERT_GT(tvOpenSession(h, telnetSession("127.0.0.1:" + std::to_string(host.port)).c_str()), 0);
  ASSERT_EQ(tvConnectSession(h, 0), 0);
  ASSERT_EQ(tvWaitForConnection(h, TV_CONNECTED, 30000), 0);
  const pid_t pid = zt32Pid();
  ASSERT_NE(pid, 0);
  // ZT32 is asked to end while the call waits for a string that never comes.
  std::thread killer([pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGTERM);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tvWaitForString(h, 1, "never comes", 60000), TV_ERR_BAD_HANDLE);
  killer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
  tvTerminate(h, 0);
}

}  // namespace

namespace {

// A session told to answer listens on its port and reads as waiting for a call for as long as
// nobody calls (a host program waits for that state before it waits for callers); a caller
// then connects it.
TEST_F(RealZt32, AnsweringSessionWaitsForItsCallerThenConnects) {
  const uint16_t port = telnettest::freeLoopbackPort();
  ASSERT_NE(port, 0);
  int32_t h = tvInitialize(0, 1, 0, "");
  ASSERT_GT(h, 0);
  ASSERT_GT(tvOpenSession(h, telnetSession("127.0.0.1 " + std::to_string(port)).c_str()), 0);
  EXPECT_EQ(tvConnectSession(h, 4), 0);
  ASSERT_EQ(tvWaitForConnection(h, TV_WAITING, 60000), 0);
  EXPECT_EQ(tvGetConnectionStatus(h), TV_WAITING);
  ASSERT_TRUE(telnettest::listeningOn(port));

  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(tvWaitForConnection(h, TV_CONNECTED, 60000), 0);
  EXPECT_EQ(tvGetConnectionStatus(h), TV_CONNECTED);
  ::close(s);
  EXPECT_EQ(tvWaitForConnection(h, TV_DISCONNECTED, 60000), 0);
  EXPECT_EQ(tvCloseSession(h), 0);
  EXPECT_EQ(tvTerminate(h, 0), 0);
}

}  // namespace
