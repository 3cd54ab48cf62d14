// The tv functions against the scripted server on a thread of the test: the command text each
// one sends, the texts and arguments refused before anything is sent, and how each kind of
// answer becomes a result.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "autoapi_test_support.h"
#include "platform/memory.h"

using namespace autotest;

namespace {

// One row of a table: a label for failure messages, the call to make and what should come of it.
// The refused cases share the type but do not look at text.
struct TextCase {
  const char* what;
  // Returns int so that functions with 16-bit and 32-bit results fit the same table. std::function
  // also allows lambdas that capture local variables, which the over-long texts need.
  std::function<int(int32_t)> call;
  const char* text;  // the command the server gets
  int result;
};

// The order of the members matters: srv is constructed first, and its constructor waits until the
// server is ready, so con finds it when it connects. Destruction runs in reverse, so the
// connection ends while the server is still running.
class CommandsTest : public ::testing::Test {
 protected:
  // srv and con already exist when this runs. The path names no real program, so nothing can be
  // started from it. A failed ASSERT here keeps the test body from running with a bad handle.
  void SetUp() override {
    zt32auto::setProgramPath("/nonexistent/ZT32");
    ASSERT_GT(con.h, 0);
  }
  // Replaces the whole list and does not add to it, so rules from an earlier step no longer apply.
  // Call it between commands, not while one is being answered.
  void serve(std::vector<Rule> rules) { srv.server.rules = std::move(rules); }
  // The log grows through the whole test, so tests take this count before a call and look only at
  // what came after it.
  size_t sent() { return srv.server.commands().size(); }
  ServerThread srv;
  Connection con;
  char buf[300] = {};
};

// The whole command text is compared, so a change in the order of arguments, the separators or the
// doubling of bars shows up in its row.
TEST_F(CommandsTest, EachFunctionSendsItsCommandText) {
  // Only commands whose result depends on data get a rule. The others are simply acknowledged,
  // which is why most rows expect 0.
  serve({{"WaitForString", "short:2"}, {"WaitForPrompt", "short:1"}, {"GetTextFromScreen", "text:row"},
         {"GetPhonebookEntry", "text:entry"}, {"MessageBox", "text:\1yes\r"}, {"GetInput", "input:0:x"},
         {"WaitForConnection", "short:0"}, {"GetRuntimeValue", "text:me\r"}, {"CreateSession", "long:99"}});
  // The results with a rule follow its data: "short:2" makes the string wait return 2, "long:99"
  // becomes the session number 99, and "input:0:x" returns 1, the length of "x". In
  // "SetPortName(COM2))" the first parenthesis belongs to the argument and the second closes the
  // command.
  const TextCase cases[] = {
      {"a % is a character", [](int32_t h) { return tvTextSend(h, "100%s %d done"); }, "TextSend(100%s %d done)", 0},
      {"text to the last paren", [](int32_t h) { return tvTextSend(h, "a)b(c"); }, "TextSend(a)b(c)", 0},
      {"logon task as it is", [](int32_t h) { return tvSetLogonTask(h, "run(x"); }, "SetLogonScript(run(x)", 0},
      {"port name as it is", [](int32_t h) { return tvSetPortName(h, "COM2)"); }, "SetPortName(COM2))", 0},
      {"port type", [](int32_t h) { return tvSetPortType(h, "Telnet"); }, "SetPortType(Telnet)", 0},
      {"send list", [](int32_t h) { return tvXferAddToSendList(h, "+/out/*.txt"); }, "AddToSendList(+/out/*.txt)", 0},
      {"receive, waiting", [](int32_t h) { return tvXferReceive(h, "a (1).txt", 1); }, "ReceiveW(a (1).txt)", 0},
      {"receive, not waiting", [](int32_t h) { return tvXferReceive(h, "b.txt", 0); }, "ReceiveNW(b.txt)", 0},
      {"balanced parens", [](int32_t h) { return tvWriteLogEntry(h, "f(a(b)) ok"); }, "WriteLog(f(a(b)) ok)", 0},
      {"number then text", [](int32_t h) { return tvConnectAndDial(h, 1, "555 (12), x"); }, "ConnectAndDial(1,555 (12), x)", 0},
      {"data string with a comma", [](int32_t h) { return tvSetSessionDataString(h, 4, "a,b"); }, "SetDataString(4,a,b)", 0},
      {"transfer folder", [](int32_t h) { return tvSetXferDirectory(h, 2, "/in"); }, "SetXferDirectory(2,/in)", 0},
      {"port prefs", [](int32_t h) { return tvSetPortPrefs(h, "Telnet", "host:23", "dev (x)"); },
       "SetPortPrefs<Telnet|host:23|dev (x)>", 0},
      {"wait strings", [](int32_t h) { return tvWaitForString(h, 2, "a|b\0c", 1000); }, "WaitForString(2,1000)a||b|c", 2},
      {"prompt strings", [](int32_t h) { return tvWaitForPrompt(h, 1, "ok>", 3, 700); }, "WaitForPrompt(1,3,700)ok>", 1},
      {"ascii settings", [](int32_t h) { int16_t v[] = {5, -1}; return tvSetAsciiSettings(h, 2, v); },
       "SetAsciiSettings(5,-1)", 0},
      {"no ascii settings", [](int32_t h) { return tvSetAsciiSettings(h, 0, nullptr); }, "SetAsciiSettings", 0},
      {"screen text", [](int32_t h) { char b[40]; return tvGetTextFromScreen(h, 2, 3, 40, b); }, "GetTextFromScreen(2,3,40)", 0},
      {"phonebook entry", [](int32_t h) { char b[40]; return tvGetPhonebookEntry(h, 3, 40, b); }, "GetPhonebookEntry(0,3)", 0},
      {"selected entry", [](int32_t h) { char b[40]; return tvGetSelectedPhonebookEntry(h, 3, 40, b); },
       "GetPhonebookEntry(1,3)", 0},
      {"message box", [](int32_t h) { char b[40]; return tvMessageBox(h, "Cap", "Go (on)?", 40, b, TV_MB_YN); },
       "MessageBox(3,1,Cap,Go (on)?)", 0},
      {"input", [](int32_t h) { char b[252]; return tvGetInput(h, 80, 1, 1000, 2000, b); }, "GetInput(80,1,1000,2000)", 1},
      {"connection state", [](int32_t h) { return tvWaitForConnection(h, TV_CONNECTED, 500); }, "WaitForConnection(2,500)", 0},
      {"surrendered", [](int32_t h) { return tvWaitForConnection(h, TV_SURRENDERED, 9); }, "WaitForConnection(7,9)", 0},
      {"runtime value", [](int32_t h) { char b[40]; return tvGetRuntimeValue(h, TV_RV_PASSWORD, 0, 40, b); },
       "GetRuntimeValue(3,0)", 0},
      {"open session", [](int32_t h) { return tvOpenSession(h, "/s/a.zts"); }, "CreateSession(/s/a.zts)", 99},
      {"negative number", [](int32_t h) { return tvPause(h, -5); }, "Pause(-5)", 0},
      {"32-bit number", [](int32_t h) { return tvSetBaudRate(h, 115200); }, "SetBaudRate(115200)", 0},
      {"two numbers", [](int32_t h) { return tvSetXferProtocol(h, TV_XFER_RECV, TV_ZMODEM); }, "SetXferProtocol(2,8)", 0},
      {"show", [](int32_t h) { return tvSizeTelvane(h, TV_S_MAX); }, "SizeTV(1)", 0},
      {"display", [](int32_t h) { return tvSetDisplay(h, 2); }, "SetPhonebookMode(2)", 0},
      {"rings", [](int32_t h) { return tvSetRingsForAnswer(h, 3); }, "SetRings(3)", 0},
      {"strip", [](int32_t h) { return tvSetStripTo7Bits(h, 1); }, "StripTo7Bits(1)", 0},
      {"printer", [](int32_t h) { return tvCaptureToPrinterBegin(h, TV_CP_LINES, TV_CP_PAGE); }, "PrinterBegin(2,1)", 0},
      {"drop list", [](int32_t h) { return tvXferDropSend(h, 0); }, "SendDropList(0)", 0},
      {"send from list", [](int32_t h) { return tvXferSendFromList(h, 1); }, "SendFromList(1)", 0},
      {"abort", [](int32_t h) { return tvXferAbort(h, 2); }, "XferAbort(2)", 0},
      {"parameters", [](int32_t h) { return tvSetXferParameters(h, -7); }, "SetXferParams(-7)", 0},
      {"typed text", [](int32_t h) { return tvTypeText(h, 9, "hi"); }, "TypeText(hi)", 0},
      {"session", [](int32_t h) { return tvSetSession(h, 1234); }, "SetSession(1234)", 0},
      {"emulator", [](int32_t h) { return tvSetEmulator(h, "VT100"); }, "SetEmulator(VT100)", 0},
      {"no arguments", [](int32_t h) { return tvClearXferDropList(h); }, "ClearDropList", 0},
  };
  for (auto& c : cases) {
    // The call returns only after the server has answered, so its command is already in the log
    // when last() is read on the next line. EXPECT lets the remaining rows run after a failure,
    // and the label tells which row it was.
    EXPECT_EQ(c.call(con.h), c.result) << c.what;
    EXPECT_EQ(srv.server.last(), c.text) << c.what;
  }
}

// Two things are checked for each row: the error code and that the server received nothing. A
// refusal that came from the server would give a code too, but would leave a trace in its log.
TEST_F(CommandsTest, RefusedArgumentsSendNothing) {
  // "TextSend()" takes 10 characters, so 250 more make 260, over the limit of 255.
  std::string longText(250, 'a');
  // "WaitForString(1,10)" takes 19 characters, so 241 more make 260 as well.
  std::string longWait(241, 'w');
  // Seven entries, one more than the functions accept, so the count of 7 is refused for its value
  // while the array really is that long.
  int16_t values[7] = {};
  // The code depends on the function as well as the mistake: a text command that is too long gives
  // TV_ERR_BAD_CMD, but a wait that is too long gives TV_ERR_BAD_PARAM. The ASCII settings answer
  // a wrong count with TV_ERR_BAD_CMD, and tvXferAbort has only 1 to answer with.
  const TextCase cases[] = {
      {"unclosed paren", [](int32_t h) { return tvMenuString(h, "a(b"); }, "", TV_ERR_BAD_PARAM},
      {"paren closed too early", [](int32_t h) { return tvSetEmulator(h, "x)("); }, "", TV_ERR_BAD_PARAM},
      {"unbalanced data string", [](int32_t h) { return tvSetSessionDataString(h, 1, "a)"); }, "", TV_ERR_BAD_PARAM},
      {"unbalanced number", [](int32_t h) { return tvConnectAndDial(h, 1, "(555"); }, "", TV_ERR_BAD_PARAM},
      {"comma in the caption", [](int32_t h) { char b[9]; return tvMessageBox(h, "a,b", "t", 9, b, 1); }, "", TV_ERR_BAD_PARAM},
      {"bar in a port field", [](int32_t h) { return tvSetPortPrefs(h, "a|b", "n", "d"); }, "", TV_ERR_BAD_PARAM},
      {"> in a port field", [](int32_t h) { return tvSetPortPrefs(h, "t", "n", "d>"); }, "", TV_ERR_BAD_PARAM},
      {"null number", [](int32_t h) { return tvConnectAndDial(h, 1, nullptr); }, "", TV_ERR_BAD_PARAM},
      {"null port field", [](int32_t h) { return tvSetPortPrefs(h, "t", nullptr, "d"); }, "", TV_ERR_BAD_PARAM},
      {"null receive file", [](int32_t h) { return tvXferReceive(h, nullptr, 1); }, "", TV_ERR_BAD_PARAM},
      {"null caption", [](int32_t h) { char b[9]; return tvMessageBox(h, nullptr, "t", 9, b, 1); }, "", TV_ERR_BAD_PARAM},
      {"null message", [](int32_t h) { char b[9]; return tvMessageBox(h, "c", nullptr, 9, b, 1); }, "", TV_ERR_BAD_PARAM},
      {"null text", [](int32_t h) { return tvTextSend(h, nullptr); }, "", TV_ERR_BAD_PARAM},
      {"null send file", [](int32_t h) { return tvXferSend(h, nullptr, 1); }, "", TV_ERR_BAD_PARAM},
      {"null send list", [](int32_t h) { return tvXferSendList(h, nullptr, 1); }, "", TV_ERR_BAD_PARAM},
      {"null wait strings", [](int32_t h) { return tvWaitForString(h, 1, nullptr, 100); }, "", TV_ERR_BAD_PARAM},
      {"over 255", [&](int32_t h) { return tvTextSend(h, longText.c_str()); }, "", TV_ERR_BAD_CMD},
      {"wait over 255", [&](int32_t h) { return tvWaitForString(h, 1, longWait.c_str(), 10); }, "", TV_ERR_BAD_PARAM},
      {"doubled bars over 255", [&](int32_t h) { return tvWaitForPrompt(h, 1, std::string(120, '|').c_str(), 1, 10); },
       "", TV_ERR_BAD_PARAM},
      {"seven settings read", [&](int32_t h) { return tvGetAsciiSettings(h, 7, values); }, "", TV_ERR_BAD_CMD},
      {"no settings read", [&](int32_t h) { return tvGetAsciiSettings(h, 0, values); }, "", TV_ERR_BAD_CMD},
      {"seven settings set", [&](int32_t h) { return tvSetAsciiSettings(h, 7, values); }, "", TV_ERR_BAD_CMD},
      {"status 7", [](int32_t h) { return tvWaitForConnection(h, 7, 100); }, "", TV_ERR_BAD_PARAM},
      {"status 0", [](int32_t h) { return tvWaitForConnection(h, 0, 100); }, "", TV_ERR_BAD_PARAM},
      {"parameters 0", [](int32_t h) { return tvSetXferParameters(h, 0); }, "", TV_ERR_BAD_PARAM},
      {"send from list 0", [](int32_t h) { return tvXferSendFromList(h, 0); }, "", TV_ERR_BAD_PARAM},
      {"abort 0 answers 1", [](int32_t h) { return tvXferAbort(h, 0); }, "", 1},
      {"no list file", [](int32_t h) { return tvXferSendBatch(h, "/nonexistent/list", 1); }, "", TV_ERR_BAD_PARAM},
  };
  for (auto& c : cases) {
    // Taken anew for each row, so one row that does send something does not make the later rows
    // fail with it.
    size_t before = sent();
    EXPECT_EQ(c.call(con.h), c.result) << c.what;
    EXPECT_EQ(sent(), before) << c.what;
  }
  // The longest texts that fit are sent.
  EXPECT_EQ(tvTextSend(con.h, std::string(245, 'a').c_str()), 0);
  // 245 characters and the 10 of "TextSend()" make exactly 255, so the limit itself is still
  // allowed.
  EXPECT_EQ(srv.server.last().size(), 255u);
  // "WaitForString(1,100)" is 20 characters, and 235 more reach 255. No rule is set, so the plain
  // acknowledgement carries no data and the zeroed answer gives 0.
  EXPECT_EQ(tvWaitForString(con.h, 1, std::string(235, 'w').c_str(), 100), 0);
  EXPECT_EQ(srv.server.last().size(), 255u);
}

TEST_F(CommandsTest, BatchListsSendOneNamePerLine) {
  // The process number in the name keeps test processes that run at the same time out of each
  // other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("zt32auto-batch-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string list = (dir / "list").string();
  { std::ofstream(list) << "one.txt\r\n\r\n two (b).txt\n\n"; }
  // Marks where this call's commands begin in the log; the comparison below takes everything from
  // here to the end, so an unexpected extra command would fail it too.
  size_t before = sent();
  // The file mixes CRLF and LF endings, has blank lines of both kinds and a name with a leading
  // space. The space must survive, the blank lines must send nothing, and the wait flag of 1 must
  // end the batch with "XferSendWait".
  EXPECT_EQ(tvXferSendBatch(con.h, list.c_str(), 1), 0);
  auto log = srv.server.commands();
  EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()),
            (std::vector<std::string>{"XferSendFile(one.txt)", "XferSendFile( two (b).txt)", "XferSendWait"}));
  // A line longer than one name: refused whole, nothing after it is sent.
  { std::ofstream(list) << "a.txt\n" << std::string(300, 'b') << "\nc.txt\n"; }
  before = sent();
  // The line of 300 characters is met after a.txt has gone out. Neither a shortened name, nor
  // c.txt, nor the closing transfer command may follow.
  EXPECT_EQ(tvXferSendBatch(con.h, list.c_str(), 0), TV_ERR_BAD_PARAM);
  log = srv.server.commands();
  EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()),
            (std::vector<std::string>{"XferSendFile(a.txt)"}));
  // A list of names stops at the first refusal.
  serve({{"XferSendFile(bad", "nack"}});
  // The null at the end is what stops tvXferSendList; the array carries no count.
  const char* files[] = {"a", "bad", "c", nullptr};
  before = sent();
  EXPECT_EQ(tvXferSendList(con.h, files, 0), TV_ERR_BAD_CMD);
  // Two commands, for "a" and "bad": "c" is not tried, and no transfer starts after a refusal.
  EXPECT_EQ(sent() - before, 2u);
  std::filesystem::remove_all(dir);
}

// Each row sets the server's reply and checks the result and, where it matters, the caller's
// buffer. Together the rows cover refusals, numbers at their limits, answers that are too short or
// too long, and texts that do not fit.
TEST_F(CommandsTest, AnswersBecomeResults) {
  struct AnswerCase {
    const char* rule;
    // Gets the shared buffer as well as the handle; rows that return only a number ignore it.
    std::function<int(int32_t, char*)> call;
    int result;
    const char* buffer;  // null: not looked at
  };
  // Some pairs differ in one detail: "abcd" fits a size of 5 but not 4, and a message box with an
  // empty answer succeeds with 9 bytes but fails with none. Five bytes sent to tvGetPortMode give
  // 0x0201, as only the first two are read.
  const AnswerCase cases[] = {
      {"ack", [](int32_t h, char*) { return tvSkipConnection(h); }, 0, nullptr},
      {"nack", [](int32_t h, char*) { return tvSkipConnection(h); }, TV_ERR_BAD_CMD, nullptr},
      {"busy", [](int32_t h, char*) { return tvSkipConnection(h); }, TV_ERR_BAD_CMD, nullptr},
      {"short:7", [](int32_t h, char*) { return tvSkipConnection(h); }, 0, nullptr},  // data counts as done
      {"nack", [](int32_t h, char*) { return tvXferAbort(h, 1); }, 1, nullptr},
      {"short:-6", [](int32_t h, char*) { return tvWaitForXfer(h, 100); }, TV_ERR_TIMED_OUT, nullptr},
      {"long:-5", [](int32_t h, char*) { return tvGetSession(h); }, TV_ERR_NO_SESSION, nullptr},
      {"long:2147483647", [](int32_t h, char*) { return tvGetConnectTime(h); }, 2147483647, nullptr},
      {"bytes:01", [](int32_t h, char*) { return tvGetBaudRate(h); }, 1, nullptr},  // a short block: the rest is zero
      {"bytes:0102030405", [](int32_t h, char*) { return tvGetPortMode(h); }, 0x0201, nullptr},
      {"noblock", [](int32_t h, char*) { return tvGetBaudRate(h); }, 0, nullptr},
      {"text:abcd", [](int32_t h, char* b) { return tvGetVersion(h, 5, b); }, 0, "abcd"},
      {"text:abcd", [](int32_t h, char* b) { return tvGetVersion(h, 4, b); }, TV_ERR_BUFFER_TOO_SMALL, ""},
      {"bytes:414243", [](int32_t h, char* b) { return tvGetEmulator(h, 9, b); }, 0, "ABC"},
      {"nack", [](int32_t h, char* b) { return tvGetEmulator(h, 9, b); }, TV_ERR_BAD_CMD, ""},
      {"text:\1reply\r", [](int32_t h, char* b) { return tvMessageBox(h, "c", "t", 9, b, 1); }, 0, "\1reply\r"},
      {"bytes:00", [](int32_t h, char* b) { return tvMessageBox(h, "c", "t", 9, b, 2); }, 0, ""},
      {"bytes:00", [](int32_t h, char*) { return tvMessageBox(h, "c", "t", 0, nullptr, 2); }, TV_ERR_BUFFER_TOO_SMALL, nullptr},
      {"input:-6", [](int32_t h, char* b) { return tvGetInput(h, 1, 1, 1, 1, b); }, TV_ERR_TIMED_OUT, nullptr},
      {"input:0:", [](int32_t h, char* b) { return tvGetInput(h, 1, 1, 1, 1, b); }, 0, nullptr},
      {"input:0:typed", [](int32_t h, char* b) { return tvGetInput(h, 1, 1, 1, 1, b); }, 5, "typed"},
      {"ackreq:text:x", [](int32_t h, char* b) { return tvGetLogFileName(h, 9, b); }, 0, "x"},
      {"atom0:short:3", [](int32_t h, char*) { return tvWaitForString(h, 1, "a", 100); }, 3, nullptr},
  };
  for (auto& c : cases) {
    // Each row replaces the rule of the row before, so the calls can use different functions and
    // still get the reply under test.
    serve({{"", c.rule}});
    char b[300];
    // Filled with a visible character, so a buffer the function never cleared cannot pass for an
    // empty text.
    std::memset(b, '#', sizeof b);
    EXPECT_EQ(c.call(con.h, b), c.result) << c.rule;
    if (c.buffer) {
      // Only the expected characters are compared, because tvGetInput writes no NUL and the '#'
      // filling follows its text directly.
      EXPECT_EQ(std::string(b, std::strlen(c.buffer)), c.buffer) << c.rule;
    }
    // For an empty text the comparison above covers no characters and cannot fail, so the first
    // byte is checked separately: it must have been set to 0.
    if (c.buffer && !*c.buffer) {
      EXPECT_EQ(b[0], 0) << c.rule;
    }
  }
  // The row with "ackreq" asks for its data to be acknowledged. That may reach the server after
  // the call has returned, so the test serves messages until it shows up. The count must be
  // exactly 1: the other rows ask for none.
  EXPECT_TRUE(pumpUntil([&] {
    // The server's thread changes the counter, so it is read under the server's own lock.
    std::lock_guard<std::mutex> lock(srv.server.mu);
    return srv.server.dataAcks == 1;
  }));
}

// Runs each table through the public functions and also checks that a refusal does not pass for a
// state or a setting.
TEST_F(CommandsTest, StatusAndSettingsTables) {
  // Indexed by the state the server reports. The last entry is for state 8, one past the known
  // states, which has to fall back to TV_NOTSTARTED.
  const int16_t status[] = {TV_DISCONNECTED, TV_CONNECTING, TV_CONNECTED, TV_DISCONNECTING, TV_NOTSTARTED,
                            TV_WAITING, TV_WAITING, TV_SURRENDERED, TV_NOTSTARTED};
  for (int state = 0; state < 9; ++state) {
    serve({{"GetConnectionStatus", "short:" + std::to_string(state)}});
    EXPECT_EQ(tvGetConnectionStatus(con.h), status[state]) << state;
  }
  // A refused request must come back as its error code and must not be looked up as a state.
  serve({{"GetConnectionStatus", "nack"}});
  EXPECT_EQ(tvGetConnectionStatus(con.h), TV_ERR_BAD_CMD);

  // Six values of two bytes each, low byte first: 15 00 is read as 0x15, and ff ff as -1, which
  // shows that the sign is kept.
  serve({{"GetAsciiSettings", "bytes:15000d00080001000200ffff"}});
  int16_t v[6] = {};
  EXPECT_EQ(tvGetAsciiSettings(con.h, 6, v), 0);
  EXPECT_EQ(srv.server.last(), "GetAsciiSettings(6)");
  EXPECT_EQ(std::vector<int16_t>(v, v + 6), (std::vector<int16_t>{0x15, 13, 8, 1, 2, -1}));
  serve({{"GetAsciiSettings", "nack"}});
  EXPECT_EQ(tvGetAsciiSettings(con.h, 1, v), TV_ERR_BAD_CMD);

  // The first two requests succeed and the third is refused, so the call as a whole fails although
  // two buffers are already filled.
  serve({{"GetPortType", "text:Telnet"}, {"GetPortName", "text:host"}, {"GetPortDevice", "nack"}});
  char t[16], n[16], d[16];
  EXPECT_EQ(tvGetPortPrefs(con.h, 16, t, 16, n, 16, d), TV_ERR_BAD_CMD);
  EXPECT_STREQ(t, "Telnet");
  EXPECT_STREQ(n, "host");
  // Shows that the device was asked for last and that nothing was sent after its refusal.
  EXPECT_EQ(srv.server.last(), "GetPortDevice");
}

// Repeats three kinds of exchange and then checks that the process holds no more memory blocks or
// atoms than before: a text answer, a number whose sender wants an acknowledgement, and a command
// that is only acknowledged.
TEST_F(CommandsTest, AtomsAndBlocksDoNotOutliveTheirCalls) {
  serve({{"GetVersion", "text:7.00"}, {"GetBaudRate", "ackreq:long:9600"}});
  // Counted after the connection is made, so whatever the open connection itself holds is part of
  // the starting figure.
  size_t blocks = plat::globalBlockCount();
  char b[16];
  // With 200 rounds, even one block lost in each would put the final count 200 too high. ASSERT
  // stops at the first failed call, as the count would mean little after that.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(tvGetVersion(con.h, 16, b), 0);
    ASSERT_EQ(tvGetBaudRate(con.h), 9600);
    ASSERT_EQ(tvSkipConnection(con.h), 0);
  }
  // Must be equal, not merely close: fewer blocks than at the start would mean that something
  // still in use was released.
  EXPECT_EQ(plat::globalBlockCount(), blocks);
  // Finding 0 means that the atom no longer exists. The connection is still open at this point, so
  // it must not keep these names alive either.
  for (const char* name : {"GetVersion", "GetBaudRate", "SkipConnection", "Telvane-MAX-DDE", "Telvane-MAX-SCRIPT"})
    EXPECT_EQ(plat::globalFindAtom(name), 0) << name;
}

}  // namespace
