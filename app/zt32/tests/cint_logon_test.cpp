// A C script logging on to a real Telnet host (telnetd on 127.0.0.1) through ZT32: run by the
// program for a session (ZTCINT started with the session's token) and started by hand with
// "[]" (the script opens the session file itself). The script connects, waits for the banner,
// sends a line, writes the screen to a file, hangs up and ends with 0.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "own_runtime.h"
#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "telnetd_host.h"
#include "ztsf/ztsf.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kHost =
    "printf 'Welcome to the test host\\r\\n'\n"
    "read line\n"
    "printf 'got %s\\r\\n' \"$line\"\n"
    "while :; do sleep 1 & wait $!; done\n";

struct CintLogon : zt32test::ProgramFixture {
  telnettest::TelnetdHost host;
  zt32test::OwnRuntimeFolder runtime;

  void SetUp() override {
    zt32test::ProgramFixture::SetUp();
    runtime.enter(home.toStdString());
    // The script finds its session file through this folder list.
    setenv("LOGON_PATH", home.toStdString().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LOGON_PATH");
    zt32test::ProgramFixture::TearDown();
    runtime.leave();
  }
  // The session file the script uses ("logon.zts" in the test's home), calling the host.
  std::string sessionFile(const std::string& name = "logon.zts") {
    const std::string path = homePath(name);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Logon host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1:" + std::to_string(host.port));
    sfCloseSessionFile(h);
    return path;
  }
  // A script of cint/tests/data (logon.c unless named), copied into the test's home as NAME.
  std::string scriptCopy(const std::string& name, const std::string& from = "logon.c") {
    const std::string to = homePath(name);
    fs::copy_file(std::string(TV_SOURCE_DIR) + "/cint/tests/data/" + from, to, fs::copy_options::overwrite_existing);
    return to;
  }
  // The screen the script wrote, once it is there (the script renames it into place as its
  // last step).
  std::string screenText() {
    const std::string path = homePath("screen.txt");
    if (!waitFor([&] { return fs::exists(path); }, 120000)) return {};
    return telnettest::readText(path);
  }
};

TEST_F(CintLogon, ProgramRunsTheScriptForItsSessionWithTheToken) {
  ASSERT_TRUE(host.start(kHost));
  ASSERT_TRUE(start());
  sessionFile();
  session::SessionContext* c = openSession("logon.zts");
  ASSERT_NE(c, nullptr);
  // The name's case does not hide that it is a C script.
  const std::string script = scriptCopy("Logon.C");
  ASSERT_EQ(1, shell::neighbours().runScriptOrProgram(c, script));

  const std::string screen = screenText();
  EXPECT_NE(screen.find("Welcome to the test host"), std::string::npos) << screen;
  EXPECT_NE(screen.find("got hello"), std::string::npos) << screen;
  // The script worked on the session it was started for: no other one was opened.
  EXPECT_EQ(session::sessOpenSessions().size(), 1u);
  EXPECT_EQ(onlySession(), c);
}

TEST_F(CintLogon, ScriptStartedByHandOpensTheSessionItself) {
  ASSERT_TRUE(host.start(kHost));
  ASSERT_TRUE(start());
  const std::string file = sessionFile();
  const std::string script = scriptCopy("logon.c");

  std::vector<std::string> args = {std::string(TV_BIN_DIR) + "/ZTCINT", "[]", script};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(0, posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ));
  // The program serves the script's calls while the test waits for it to end.
  int status = 0;
  bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120000);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));

  const std::string screen = screenText();
  EXPECT_NE(screen.find("Welcome to the test host"), std::string::npos) << screen;
  EXPECT_NE(screen.find("got hello"), std::string::npos) << screen;
  // The session the script opened is ZT32's window of that file.
  session::SessionContext* c = onlySession();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->record, nullptr);
}

// The host drops the line while the script waits for input: that wait and the next one end at
// once with -8 (the connection lost), not after their ten minutes.
TEST_F(CintLogon, InputWaitsEndWhenTheHostDropsTheLine) {
  ASSERT_TRUE(host.start("stty -echo\nprintf 'ready>'\nread line\nexit 0\n"));
  ASSERT_TRUE(start());
  sessionFile("dropped.zts");
  session::SessionContext* c = openSession("dropped.zts");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(1, shell::neighbours().runScriptOrProgram(c, scriptCopy("dropped.c", "dropped.c")));
  const std::string path = homePath("dropped.txt");
  ASSERT_TRUE(waitFor([&] { return fs::exists(path); }, 120000)) << "the waits did not end";
  EXPECT_EQ(telnettest::readText(path), "-8 -8\n");
}

}  // namespace
