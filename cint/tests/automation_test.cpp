// The automation rows against the API library's scripted server: the command text each
// script call makes, the session token of the command line, checked buffers, the list of
// tvXferSendList, and the end of a run that left its connection open.
#include <gtest/gtest.h>

#include "autoapi_test_support.h"
#include "rt_harness.h"
#include "ztcint_process.h"

using autotest::ServerThread;

namespace {

class Automation : public ::testing::Test {
 protected:
  void SetUp() override { zt32auto::setProgramPath("/nonexistent/ZT32"); }
};

// The commands after the connection's own opening ones.
std::vector<std::string> after(const std::vector<std::string>& log, const std::string& first) {
  auto it = std::find(log.begin(), log.end(), first);
  return it == log.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, log.end());
}

TEST_F(Automation, ScriptCallsMakeTheirCommands) {
  ServerThread server({{"GetTextFromScreen", "text:login:"}, {"GetBaudRate", "long:19200"}, {"GetVersion", "text:7.1"}, {"WaitForString", "short:1"},
                       {"GetAsciiSettings", "bytes:0500FFFF"}});
  cint::Runtime state;
  state.commandLine = "[] /tmp/x.c";
  auto r = cint_rt_test::run(
      "long h; char b[100]; short v[6];\n"
      "int main() {\n"
      "h = tvInitialize(); putd(h > 0);\n"
      "putd(tvTextSend(h, \"hello\"));\n"
      "putd(tvConnectSession(h, 65539));\n"
      "putd(tvGetTextFromScreen(h, 65537, 2, 80, b)); puts(b);\n"
      "putd(tvSetSession(h, 70000));\n"
      "putd(tvGetBaudRate(h));\n"
      "putd(tvGetVersion(h, 100, b)); puts(b);\n"
      "putd(tvWaitForString(h, 2, \"ab\\0cd\", 500));\n"
      "putd(tvGetAsciiSettings(h, 2, v)); putd(v[0]); putd(v[1]); putd(v[2]);\n"
      "v[0] = 9; v[1] = -2; putd(tvSetAsciiSettings(h, 2, v));\n"
      "putd(tvTerminate(h, 0));\n"
      "}\n",
      "tv-calls", &state);
  EXPECT_TRUE(r.ids.empty());
  EXPECT_EQ(r.out, "1\n0\n0\n0\nlogin:\n0\n19200\n0\n7.1\n1\n0\n5\n-1\n0\n0\n0\n");
  auto log = server.server.commands();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "ScriptStarted");  // "[]": no session is bound
  auto calls = after(log, "ScriptStarted");
  ASSERT_GE(calls.size(), 7u);
  EXPECT_EQ(calls[0], "TextSend(hello)");
  EXPECT_EQ(calls[1], "ConnectSession(3)");
  EXPECT_EQ(calls[2], "GetTextFromScreen(1,2,80)");
  EXPECT_EQ(calls[3], "SetSession(70000)");
  EXPECT_EQ(calls[4], "GetBaudRate");
  EXPECT_EQ(calls[5], "GetVersion");
  EXPECT_EQ(calls[6], "WaitForString(2,500)ab|cd");
  ASSERT_GE(calls.size(), 9u);
  EXPECT_EQ(calls[7], "GetAsciiSettings(2)");
  EXPECT_EQ(calls[8], "SetAsciiSettings(9,-2)");
  EXPECT_TRUE(state.connections.empty());
}

TEST_F(Automation, ATokenBindsItsSession) {
  ServerThread server;
  cint::Runtime state;
  state.commandLine = "[TELVANE:123410] /tmp/x.c";  // session 1234, check digits 1+2+3+4
  auto r = cint_rt_test::run("long h;\nint main() { h = tvInitialize(); putd(h > 0); tvTerminate(h, 0); }\n",
                             "tv-token", &state);
  EXPECT_EQ(r.out, "1\n");
  auto log = server.server.commands();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "SetSession(1234)");
  EXPECT_EQ(log[1], "BlockRemoteInput");
  EXPECT_EQ(log[2], "ScriptStarted");
}

// tvGetInput's buffer holds 252 bytes: one that is shorter at the end of the memory is
// refused before the library is called.
TEST_F(Automation, AShortInputBufferIsRefused) {
  ServerThread server(std::vector<autotest::Rule>{{"GetInput", "input:0:typed"}});
  cint::Runtime state;
  auto r = cint_rt_test::run(
      "long h; char *p; char b[260];\n"
      "int main() { h = tvInitialize(); p = 0; p = p + 81920 - 100;\n"
      "putd(tvGetInput(h, 1, 2, 3, 4, p));\n"
      "putd(tvGetInput(h, 1, 2, 3, 4, b)); b[5] = 0; puts(b); tvTerminate(h, 0); }\n",
      "tv-input", &state);
  EXPECT_EQ(r.ids, std::vector<int>{102});
  EXPECT_EQ(r.out, "0\n5\ntyped\n");
  auto log = server.server.commands();
  EXPECT_EQ(std::count(log.begin(), log.end(), "GetInput(1,2,3,4)"), 1);
}

TEST_F(Automation, ASendListPassesItsFirstHundredNames) {
  ServerThread server;
  cint::Runtime state;
  auto r = cint_rt_test::run(
      "long h; char *list[151]; int i;\n"
      "int main() { h = tvInitialize();\n"
      "for (i = 0; i < 150; i++) list[i] = \"f.txt\";\n"
      "list[150] = 0;\n"
      "putd(tvXferSendList(h, list, 0)); tvTerminate(h, 0); }\n",
      "tv-list", &state);
  EXPECT_TRUE(r.ids.empty());
  EXPECT_EQ(r.out, "0\n");
  auto log = server.server.commands();
  EXPECT_EQ(std::count(log.begin(), log.end(), "XferSendFile(f.txt)"), 100);
}

// A connection the script left open is ended with the run: remote input released, then
// the conversation terminated.
TEST_F(Automation, AnOpenConnectionIsEndedWithTheRun) {
  ServerThread server;
  cint::Runtime state;
  state.commandLine = "[TELVANE:505] s.c";
  auto r = cint_rt_test::run("long h;\nint main() { h = tvInitialize(); putd(h > 0); }\n", "tv-open", &state);
  EXPECT_EQ(r.out, "1\n");
  EXPECT_TRUE(state.connections.empty());
  ASSERT_TRUE(autotest::pumpUntil([&] {
    std::lock_guard<std::mutex> lock(server.server.mu);
    return server.server.clientTerminates == 1;
  }, 30000));
  auto log = server.server.commands();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "ReleaseRemoteInput");
}

// ZTCINT as a process against the scripted server program: the script's exit code comes
// back, and the connection it left open was ended with the run.
TEST_F(Automation, TheProgramEndsItsOpenConnection) {
  autotest::ServerProcess server;
  ASSERT_TRUE(server.start({"GetVersion=text:9.9", "GetEmulator=stats"}));
  auto dir = cint_test::scratch("tv-program");
  std::string script = (dir / "tv.c").string();
  cint_test::writeFile(script,
                       "long h; char b[50];\n"
                       "int main() {\n"
                       "  h = tvInitialize();\n"
                       "  if (h <= 0) exit(2);\n"
                       "  if (tvGetVersion(h, 50, b)) exit(3);\n"
                       "  if (strcmp(b, \"9.9\")) exit(4);\n"
                       "}\n");
  auto r = cint_test::runZtcint({"[TELVANE:505]", script});
  EXPECT_EQ(r.code, 0) << r.err;
  autotest::Connection con;
  ASSERT_GT(con.h, 0);
  char stats[64] = {};
  ASSERT_EQ(tvGetEmulator(con.h, sizeof stats, stats), 0);
  EXPECT_EQ(std::string(stats).substr(0, 7), "terms=1");
}

}  // namespace
