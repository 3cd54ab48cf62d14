// zt32host against the program: the host started by hand opens its own session, which answers
// on 127.0.0.1; Debian's telnet, on a pseudo-terminal of its own (socat), calls it, registers,
// quits, calls again with the password it chose and is hung up on by the program. The password
// shows on neither the caller's screen nor the program's; the host ends when the program does.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "program_fixture.h"
#include "telnet_caller.h"
#include "telnet_stream_caller.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char kPassword[] = "Zebra7pass";
const int testTimeoutMs = getenv("HOST_CALLER_QUICK") ? 15000 : 120000;

// A port of 127.0.0.1 nothing listens on now.
uint16_t freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Whether a socket listens on 127.0.0.1:PORT (or every address), as the kernel lists them: a
// look that does not call.
bool listening(uint16_t port) {
  std::ifstream f("/proc/net/tcp");
  std::string line;
  char want[2][16];
  std::snprintf(want[0], sizeof want[0], "0100007F:%04X", port);
  std::snprintf(want[1], sizeof want[1], "00000000:%04X", port);
  while (std::getline(f, line)) {
    std::istringstream s(line);
    std::string slot, local, remote, state;
    s >> slot >> local >> remote >> state;
    if ((local == want[0] || local == want[1]) && state == "0A") return true;
  }
  return false;
}

// The caller: telnet on a pseudo-terminal; what its terminal shows is read as the test waits.
struct Caller : telnettest::TelnetCaller {
  // Reads what the terminal shows until TEXT comes after FROM (the program's loop runs
  // meanwhile, it serves the host's calls).
  bool waitShown(const std::string& text, size_t from = 0) {
    return testenv::waitFor(
        [&] {
          readShown(0);
          return shown.find(text, std::min(from, shown.size())) != std::string::npos;
        },
        testTimeoutMs);
  }
  // Whether the call ended: telnet left and socat with it.
  bool ended() {
    return testenv::waitFor([&] { return readShown(0) == 0; });
  }
  // Types TEXT, a key at a time as a person would.
  void type(const std::string& text) {
    for (char c : text) {
      ASSERT_EQ(write(in, &c, 1), 1);
    }
  }
};

struct HostCaller : zt32test::ProgramFixture {
  pid_t hostPid = -1;
  uint16_t port = 0;
  std::string oldRuntime;

  void SetUp() override {
    zt32test::ProgramFixture::SetUp();
    // The program's own runtime folder: the host finds this program, and no other.
    const std::string runtime = home.toStdString() + "/run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const char* was = getenv("XDG_RUNTIME_DIR");
    oldRuntime = was ? was : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }

  void TearDown() override {
    if (hostPid > 0) {
      kill(hostPid, SIGKILL);
      waitpid(hostPid, nullptr, 0);
    }
    zt32test::ProgramFixture::TearDown();
    if (oldRuntime.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
  }
  // The host folder as the host makes it, with the session answering on PORT of 127.0.0.1.
  void hostFolder() {
    const std::string folder = dataPath("host");
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const std::string path = folder + "/zthost.zts";
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1 " + std::to_string(port));
    sfCloseSessionFile(h);
  }
  bool startHost() {
    std::vector<std::string> args = {std::string(TV_BIN_DIR) + "/zt32host"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return posix_spawn(&hostPid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
  }
  bool hostEnded(int* status) {
    return waitFor([&] { return waitpid(hostPid, status, WNOHANG) == hostPid; }, 120000) ? (hostPid = -1, true)
                                                                                          : false;
  }
  // The session the host opened (the only one), and what the program's window of it shows.
  static std::string programScreen() {
    session::SessionContext* c = onlySession();
    std::string all;
    if (c)
      for (const std::string& row : session::termScreenRows(*c)) all += row + "\n";
    return all;
  }
};

TEST_F(HostCaller, CallerRegistersQuitsLogsOnAgainAndIsHungUpOn) {
  port = freePort();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(start());
  hostFolder();
  ASSERT_TRUE(startHost());
  // The host is up once its session answers.
  ASSERT_TRUE(waitFor([&] { return listening(port); }, 120000)) << "the host's session never listened";
  ASSERT_NE(onlySession(), nullptr);

  {
    Caller caller;
    ASSERT_TRUE(caller.start(port));
    ASSERT_TRUE(caller.waitShown("First name: ")) << caller.shown;
    caller.type("Ada\r");
    ASSERT_TRUE(caller.waitShown("Last name : ")) << caller.shown << "\n--- program:\n" << programScreen();
    caller.type("Lovelace\r");
    ASSERT_TRUE(caller.waitShown("Password  : ")) << caller.shown;
    size_t at = caller.shown.size();
    caller.type(std::string(kPassword) + "\r");
    // A star for each key, then the question for a new caller.
    ASSERT_TRUE(caller.waitShown("NEW caller? (Yes or No): ", at)) << caller.shown;
    EXPECT_NE(caller.shown.find(std::string(sizeof kPassword - 1, '*'), at), std::string::npos) << caller.shown;
    caller.type("y\r");
    ASSERT_TRUE(caller.waitShown("This is your first call.")) << caller.shown;
    ASSERT_TRUE(caller.waitShown("[Telvane MAX Host] ")) << caller.shown;
    at = caller.shown.size();
    ASSERT_TRUE(caller.waitShown(">", at - 1)) << caller.shown;
    caller.type("QUIT\r");
    ASSERT_TRUE(caller.waitShown("Thanks for calling...")) << caller.shown;
    EXPECT_TRUE(caller.ended()) << caller.shown;
    EXPECT_EQ(caller.shown.find(kPassword), std::string::npos) << caller.shown;
  }
  EXPECT_EQ(programScreen().find(kPassword), std::string::npos) << programScreen();

  // The next call: the host answers again, and the password chosen before lets the caller on.
  ASSERT_TRUE(waitFor([&] { return listening(port); }, 120000));
  {
    Caller caller;
    ASSERT_TRUE(caller.start(port));
    ASSERT_TRUE(caller.waitShown("First name: ")) << caller.shown;
    caller.type("ada lovelace\r");
    ASSERT_TRUE(caller.waitShown("Password  : ")) << caller.shown;
    caller.type(std::string(kPassword) + "\r");
    ASSERT_TRUE(caller.waitShown("Your last call was on")) << caller.shown;
    ASSERT_TRUE(caller.waitShown("[Telvane MAX Host] ")) << caller.shown;
    EXPECT_EQ(caller.shown.find(kPassword), std::string::npos) << caller.shown;
    EXPECT_EQ(programScreen().find(kPassword), std::string::npos) << programScreen();
    // The program's user hangs up: the caller's line drops.
    session::SessionContext* c = onlySession();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->connection, nullptr);
    ztutil::cnctHangUp(c->connection);
    EXPECT_TRUE(caller.ended()) << caller.shown;
  }
  // The host goes when the program does.
  ASSERT_TRUE(exitProgram());
  int status = 0;
  ASSERT_TRUE(hostEnded(&status));
  EXPECT_TRUE(WIFEXITED(status)) << status;
}

}  // namespace

// A logged-on caller downloads and uploads by ZMODEM with lrzsz's rz and sz on its side of the
// line, and is refused a file outside its area.
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(HostCaller, CallerDownloadsAndUploadsByZmodem) {
  port = freePort();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(start());
  hostFolder();
  // Bytes of every value, the Telnet and ZMODEM escapes among them.
  std::string data;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    data += static_cast<char>(x >> 23);
  }
  const std::string area = dataPath("host") + "/files";
  fs::create_directories(area);
  std::ofstream(area + "/Data.bin", std::ios::binary) << data;
  const std::string mine = home.toStdString() + "/caller";
  fs::create_directories(mine);
  std::ofstream(mine + "/up.bin", std::ios::binary) << data.substr(1000) << "tail";
  ASSERT_TRUE(startHost());
  ASSERT_TRUE(waitFor([&] { return listening(port); }, 120000)) << "the host's session never listened";

  telnettest::StreamCaller caller;
  ASSERT_TRUE(caller.connect(port));
  auto shown = [&](const std::string& text, size_t from) {
    return waitFor(
        [&] {
          caller.pump();
          return caller.shown.find(text, std::min(from, caller.shown.size())) != std::string::npos;
        },
        testTimeoutMs);
  };
  ASSERT_TRUE(shown("First name: ", 0)) << caller.shown;
  caller.type("Ada Lovelace\r");
  ASSERT_TRUE(shown("Password  : ", 0)) << caller.shown;
  caller.type(std::string(kPassword) + "\r");
  ASSERT_TRUE(shown("NEW caller? (Yes or No): ", 0)) << caller.shown;
  caller.type("y\r");
  ASSERT_TRUE(shown("[Telvane MAX Host] C:\\>", 0)) << caller.shown;

  size_t at = caller.shown.size();
  caller.type("ZDOWN /etc/passwd\r");
  ASSERT_TRUE(shown("File not found.", at)) << caller.shown;
  ASSERT_TRUE(shown("C:\\>", at)) << caller.shown;

  at = caller.shown.size();
  caller.type("zdown data.BIN\r");  // names match ignoring case
  ASSERT_TRUE(shown("Ready to download\r", at)) << caller.shown;
  ASSERT_TRUE(caller.handTo({"rz", "-q", "-y"}, mine));
  ASSERT_TRUE(waitFor(
      [&] {
        caller.pump();
        return caller.childStatus() >= 0;
      },
      testTimeoutMs));
  EXPECT_EQ(caller.childStatus(), 0);
  at = caller.shown.size();
  ASSERT_TRUE(shown("Transfer successful.", 0)) << caller.shown;
  EXPECT_TRUE(readAll(mine + "/Data.bin") == data) << "the file arrived whole";
  ASSERT_TRUE(shown("C:\\>", at)) << caller.shown;

  at = caller.shown.size();
  caller.type("ZUP\r");
  ASSERT_TRUE(shown("Ready to begin uploading...", at)) << caller.shown;
  ASSERT_TRUE(caller.handTo({"sz", "-q", "up.bin"}, mine));
  ASSERT_TRUE(waitFor(
      [&] {
        caller.pump();
        return caller.childStatus() >= 0;
      },
      testTimeoutMs));
  EXPECT_EQ(caller.childStatus(), 0);
  ASSERT_TRUE(shown("Transfer successful.", at)) << caller.shown;
  EXPECT_TRUE(readAll(area + "/up.bin") == data.substr(1000) + "tail") << "the upload landed in the area";
  ASSERT_TRUE(shown("C:\\>", at)) << caller.shown;

  at = caller.shown.size();
  caller.type("QUIT\r");
  ASSERT_TRUE(shown("Thanks for calling...", at)) << caller.shown;
  ASSERT_TRUE(waitFor([&] { return listening(port); }, 120000)) << "the host answers again";
}

}  // namespace
