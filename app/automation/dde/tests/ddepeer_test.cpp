// Another program drives the running ZT32: zt-dde in a process of its own, over the DDE
// transport, against a session that calls a real Telnet host (telnetd on 127.0.0.1).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "autodde/server.h"
#include "platform/dde.h"
#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/context.h"
#include "session/record.h"
#include "session/scriptstate.h"
#include "session/terminal_standin.h"
#include "telnetd_host.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

extern char** environ;

namespace {

struct ToolRun {
  pid_t pid = -1;
  std::string out;
  int status = -1;
};

struct DdePeer : zt32test::ProgramFixture {
  void TearDown() override {
    exitProgram();
    zt32test::ProgramFixture::TearDown();
  }
  std::string telnetSession(const std::string& file, const std::string& destination) {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Automated host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, destination);
    put(23, "VT100");
    sfCloseSessionFile(h);
    return path;
  }
  // Starts zt-dde with ARGS; its standard output goes to a file of the test.
  ToolRun spawn(const std::vector<std::string>& args) {
    static int n = 0;
    ToolRun r;
    r.out = homePath("zt-dde-" + std::to_string(++n) + ".out");
    std::vector<std::string> all = {std::string(TV_BIN_DIR) + "/zt-dde"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, r.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn(&r.pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return r;
  }
  // Runs the program's loop (which serves the conversation) until zt-dde ends.
  bool finish(ToolRun& r, int timeoutMs = 120000) {
    bool done = waitFor([&] { return waitpid(r.pid, &r.status, WNOHANG) == r.pid; }, timeoutMs);
    if (!done) {
      kill(r.pid, SIGKILL);
      waitpid(r.pid, &r.status, 0);
    }
    return done;
  }
  static std::vector<std::string> lines(const ToolRun& r) {
    std::ifstream f(r.out);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
  }
  static std::string all(const ToolRun& r) {
    std::string s;
    for (auto& l : lines(r)) s += l + "\n";
    return s;
  }
};

TEST_F(DdePeer, AnotherProgramLogsOnThroughTheSession) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start(
      "printf 'login: '\n"
      "read name\n"
      "printf 'hello %s\\r\\n$ ' \"$name\"\n"
      "while :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  const std::string path = telnetSession("auto.zts", "127.0.0.1:" + std::to_string(host.port));

  ToolRun r = spawn({"request", "GetVersion", "CreateSession(" + path + ")", "GetSession", "ConnectSession(0)",
                 "WaitForConnection(2,30000)", "WaitForString(1,30000)login:", "TypeText(guest\r)",
                 "WaitForString(2,30000)nobody|hello guest", "GetConnectionStatus"});
  ASSERT_TRUE(finish(r)) << all(r);
  auto out = lines(r);
  if (getenv("DDE_DEBUG")) {
    session::SessionContext* d = onlySession();
    for (auto& row : session::termScreenRows(*d)) fprintf(stderr, "ROW[%s]\n", row.c_str());
    fprintf(stderr, "status %x\n", d->link ? ztutil::linkStatus(d->link) : 0xdead);
  }
  ASSERT_EQ(out.size(), 9u) << all(r);
  EXPECT_EQ(out[0].rfind("data 7.0 ", 0), 0u) << out[0];
  session::SessionContext* c = onlySession();
  ASSERT_NE(c, nullptr);
  EXPECT_NE(out[1].find("i32=" + std::to_string(int32_t(c->handle))), std::string::npos) << out[1];
  EXPECT_EQ(out[2].substr(0, out[2].find(" item=")), out[1].substr(0, out[1].find(" item=")));
  EXPECT_EQ(out[3], "ack");
  EXPECT_NE(out[4].find("i16=0 "), std::string::npos) << out[4];  // connected
  EXPECT_NE(out[5].find("i16=0 "), std::string::npos) << out[5];  // the first string
  EXPECT_EQ(out[6], "ack");
  EXPECT_NE(out[7].find("i16=1 "), std::string::npos) << out[7];  // the second string
  EXPECT_NE(out[8].find("i16=2 "), std::string::npos) << out[8];  // connected
  EXPECT_EQ(WEXITSTATUS(r.status), 0);

  // A second program binds the same session by its handle and reads the host's line back.
  int row = 0;
  ASSERT_TRUE(waitFor([&] {
    auto rows = session::termScreenRows(*c);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].rfind("hello guest", 0) == 0) row = int(i) + 1;
    return row != 0;
  }));
  ToolRun r2 = spawn({"request", "SetSession(" + std::to_string(c->handle) + ")",
                  "GetTextFromScreen(" + std::to_string(row) + ",0,11)", "GetTextFromScreen(" + std::to_string(row) + ",0)"});
  ASSERT_TRUE(finish(r2)) << all(r2);
  auto out2 = lines(r2);
  ASSERT_EQ(out2.size(), 3u) << all(r2);
  EXPECT_EQ(out2[0], "ack");
  EXPECT_EQ(out2[1].rfind("data hello guest", 0), 0u) << out2[1];
  EXPECT_EQ(out2[2], "nack");  // the length is missing
  EXPECT_EQ(WEXITSTATUS(r2.status), 1);

  // Its conversation ended with it: no script drives the session, and the hold is off.
  EXPECT_TRUE(waitFor([&] { return !session::sessIsScriptRunning(*c); }));
  ASSERT_NE(c->link, nullptr);
  EXPECT_EQ(ztutil::linkStatus(c->link) & ztutil::LINK_REMOTE_HOLD, 0u);
}

TEST_F(DdePeer, ADownloadFromTheHostsSzIsWaitedFor) {
  telnettest::TelnetdHost host;
  const std::string sent = host.dir + "/sent.bin";
  {
    std::ofstream f(sent, std::ios::binary);
    for (int i = 0; i < 40000; ++i) f.put(char((i * 7919) >> 3));
  }
  ASSERT_TRUE(host.start(
      "printf 'ready\\r\\n'\n"
      "read go\n"
      "stty raw -echo\n"
      "sz " + sent + "\n"
      "while :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  const std::string path = telnetSession("dl.zts", "127.0.0.1:" + std::to_string(host.port));
  const std::string into = homePath("in");
  std::filesystem::create_directories(into);
  ToolRun r = spawn({"request", "CreateSession(" + path + ")", "SetXferProtocol(2,8)", "SetAdlOverride(1)",
                     "ConnectSession(0)", "WaitForString(1,30000)ready", "TypeText(go\r)", "ReceiveW(" + into + ")",
                     "WaitForXfer(30000)", "GetXferFinalStatus"});
  ASSERT_TRUE(finish(r, 180000)) << all(r);
  auto out = lines(r);
  ASSERT_EQ(out.size(), 9u) << all(r);
  EXPECT_NE(out[4].find("i16=0 "), std::string::npos) << out[4];
  EXPECT_NE(out[6].find("i16=0 "), std::string::npos) << out[6];  // the transfer ended well
  EXPECT_NE(out[7].find("i16=2 "), std::string::npos) << out[7];  // and the state says so
  EXPECT_NE(out[8].find("i16=0 "), std::string::npos) << out[8];
  const std::string got = telnettest::readText(into + "/sent.bin");
  EXPECT_EQ(got.size(), 40000u);
  EXPECT_TRUE(got == telnettest::readText(sent));
}

TEST_F(DdePeer, ALinkToTheSessionsLastLineGetsEachLine) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("i=0; while :; do i=$((i+1)); printf 'line %d\\r\\n' $i; sleep 0.3; done\n"));
  // The session is a phonebook entry: its name is the topic.
  std::filesystem::create_directories(dataPath());
  const std::string path = telnetSession("linked.zts", "127.0.0.1:" + std::to_string(host.port));
  std::filesystem::copy_file(path, dataPath("linked.zts"), std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(start());
  // Initiating on the name opens the session and connects it; each line the host sends is
  // advised.
  ToolRun r = spawn({"--app", "Telvane", "--topic", "Automated host", "advise", "LastInputLine", "--count", "2"});
  ASSERT_TRUE(finish(r)) << all(r);
  auto out = lines(r);
  ASSERT_GE(out.size(), 3u) << all(r);
  EXPECT_EQ(out[0], "ack");
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(out[i].rfind("data line ", 0), 0u) << out[i];
  EXPECT_NE(out[1], out[2]);
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  // A plain request of the same item is refused; the data strings answer.
  ToolRun q = spawn({"--app", "Telvane", "--topic", "automated HOST", "request", "SessionData0", "LastInputLine"});
  ASSERT_TRUE(finish(q)) << all(q);
  auto qo = lines(q);
  ASSERT_EQ(qo.size(), 2u) << all(q);
  EXPECT_EQ(qo[0].rfind("data \\r\\n", 0), 0u) << qo[0];
  EXPECT_EQ(qo[1], "nack");
  // Nothing is executed: the command block comes back with a refusal.
  ToolRun x = spawn({"--app", "Telvane", "--topic", "SYSTEM", "execute", "[Open(\"x\")]"});
  ASSERT_TRUE(finish(x)) << all(x);
  EXPECT_EQ(all(x), "nack\n");
  EXPECT_EQ(WEXITSTATUS(x.status), 1);
}

TEST_F(DdePeer, AClientKilledDuringAWaitEndsItsConversation) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'ready\\r\\n'\nwhile :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  const std::string path = telnetSession("wait.zts", "127.0.0.1:" + std::to_string(host.port));
  ToolRun r = spawn({"request", "CreateSession(" + path + ")", "ConnectSession(0)", "WaitForConnection(2,30000)",
                 "WaitForString(1,600000)never comes"});
  // Once the watch runs (the session's link lets input through to it), the client dies.
  ASSERT_TRUE(waitFor([&] { return lines(r).size() >= 3; }, 60000)) << all(r);
  session::SessionContext* c = onlySession();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(waitFor([&] { return c->link && !(ztutil::linkStatus(c->link) & ztutil::LINK_NO_WATCHES); }));
  kill(r.pid, SIGKILL);
  finish(r);
  // The conversation ends, the engine's watch is cancelled and the hold is off.
  EXPECT_TRUE(waitFor([&] { return !session::sessIsScriptRunning(*c); }, 60000));
  EXPECT_TRUE(waitFor([&] { return (ztutil::linkStatus(c->link) & ztutil::LINK_NO_WATCHES) != 0; }, 60000));
  EXPECT_EQ(ztutil::linkStatus(c->link) & ztutil::LINK_REMOTE_HOLD, 0u);
  EXPECT_TRUE(waitFor([&] { return autodde::ddeWindowCount() == 1; }, 60000));
}

}  // namespace
