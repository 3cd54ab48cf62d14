// Scripts that transfer files through the Transfer object: a download from the host's sz and an
// upload of a batch file to the host's rz (both over Telnet to 127.0.0.1, both waited for), a
// stop during a waiting download (the transfer goes on and its end still reaches the session),
// and the members' refusals on a session that is not connected.
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "byte_diff.h"
#include "host/scripthost.h"
#include "platform/sync.h"
#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "sessionui/sessdoc.h"
#include "telnetd_host.h"
#include "ztsf/ztsf.h"

namespace {

namespace fs = std::filesystem;
using automation::CScriptHost;

struct ScriptTransfers : zt32test::ProgramFixture {
  static void write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& ch : s) {
      x = x * 1103515245u + 12345u;
      ch = char(x >> 16);
    }
    return s;
  }
  int run(const std::string& name, const std::string& body) {
    write(dataPath(name), body);
    return shell::neighbours().runScriptOrProgram(nullptr, name);
  }
  // The script's message boxes, noted in order and accepted (after onMessage).
  std::string takeMsgBox() {
    if (!answerer) {
      answerer = std::make_unique<QTimer>();
      answerer->setInterval(10);
      QObject::connect(answerer.get(), &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* b = qobject_cast<QMessageBox*>(w);
          if (!b || !b->isVisible() || b->objectName() != "ScriptMsgBox" || b->property("answered").toBool())
            continue;
          b->setProperty("answered", true);
          if (onMessage) onMessage();
          said.push_back(b->text().toStdString());
          b->accept();
        }
      });
      answerer->start();
    }
    if (!waitFor([this] { return said.size() > taken; }, 120000)) return "(none)";
    return said[taken++];
  }
  void TearDown() override {
    answerer.reset();
    zt32test::ProgramFixture::TearDown();
  }
  static int threads() { return CScriptHost::instance().ThreadCount(); }
  bool allEnded() {
    return waitFor([] { return threads() == 0; }, 60000);
  }
  // A Telnet session file in the test's home.
  std::string telnetSession(const std::string& file, uint16_t port) {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) {
      sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str());
    };
    put(session::ITEM_NAME, "Transfers");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1:" + std::to_string(port));
    sfCloseSessionFile(h);
    return path;
  }
  // A host that runs COMMAND (by default sz of FILE) once the test makes "go" in its folder.
  static std::string szHost(const std::string& dir, const std::string& file,
                            const std::string& command = "") {
    return "stty raw -echo\nprintf 'ready\\r\\n'\nwhile [ ! -e " + dir + "/go ]; do sleep 0.1; done\n" +
           (command.empty() ? "sz -q " + file : command) + "\nwhile :; do sleep 1 & wait $!; done\n";
  }
  // The start of a script on a new session of FILE, connected, its host ready (i the wait's
  // error).
  static std::string connected(const std::string& file) {
    return "Sub Main\n"
           "  Dim t As Transfer\n"
           "  Session.CreateSession \"" +
           file +
           "\"\n"
           "  Set t = Session.Transfer\n"
           "  Session.ADLOverride = True\n"
           "  t.receiveProtocol = TV_ZMODEM\n  t.sendProtocol = TV_ZMODEM\n"
           "  Session.Connect TV_CNCT_STANDARD\n"
           "  Session.WaitForConnection TV_CONNECTED, 60000\n"
           "  x = Session.WaitForString(\"ready\" & Chr$(0), 60000)\n  i = Session.error\n";
  }
  // A download: the host's file (SIZE bytes), the program, the session file and the folder
  // "in"; then the script of the session's name, whose Receive the engine has taken when this
  // answers the session.
  struct Download {
    telnettest::TelnetdHost host;
    std::string sent, into, file;
  };
  session::SessionContext* download(Download& d, size_t size, const std::string& name,
                                    const std::string& steps, const std::string& command = "") {
    d.sent = d.host.dir + "/sent.bin";
    write(d.sent, pattern(size, unsigned(size)));
    if (!d.host.start(szHost(d.host.dir, d.sent, command)) || !start()) return nullptr;
    d.file = telnetSession(name + ".zts", d.host.port);
    d.into = homePath("in");
    fs::create_directories(d.into);
    if (run(name + ".qbs", connected(d.file) + steps + "End Sub\n") != 1) return nullptr;
    session::SessionContext* c = nullptr;
    if (!waitFor(
            [&] {
              c = onlySession();
              return c && c->transfer && c->transfer->state == 1;
            },
            120000))
      return nullptr;
    return c;
  }
  static std::string received(const Download& d) {
    return testsupport::byteDiff(telnettest::readText(d.into + "/sent.bin"), telnettest::readText(d.sent));
  }
  std::unique_ptr<QTimer> answerer;
  std::vector<std::string> said;
  size_t taken = 0;
  std::function<void()> onMessage;
};

// A script downloads into the session's download folder (an empty path) and waits for the
// end; the outcome is the session's.
TEST_F(ScriptTransfers, ReceiveWaitsForTheHostsSzAndStoresTheFileWhole) {
  Download d;
  const std::string into = homePath("in");
  ASSERT_NE(
      nullptr,
      download(d, 300000, "down",
               "  t.receivingDirectory = \"" + into +
                   "\"\n"
                   "  r$ = t.receivingDirectory\n"
                   "  t.Receive \"\", 1\n  a = t.error\n"
                   "  f = t.finalStatus\n  p = t.percentComplete\n  pe = t.error\n"
                   "  t.WaitForTransfer 60000\n  w = t.error\n"
                   "  MsgBox i & \" \" & a & \" \" & f & \" \" & pe & \" \" & w & \" \" & t.receiveProtocol"
                   " & \" \" & r$\n"));
  // The host starts once the engine has taken the download.
  write(d.host.dir + "/go", "");
  EXPECT_EQ("0 0 0 0 0 8 " + into, takeMsgBox());
  EXPECT_EQ("", received(d));
  EXPECT_TRUE(allEnded());
}

// A stop while the script waits for its download: the wait answers -11 and the script ends
// there; the transfer goes on, and the event the engine sets at its end stays open until the
// session has seen that end.
TEST_F(ScriptTransfers, StopDuringAWaitingReceiveKeepsTheEngineEventUntilTheEnd) {
  Download d;
  session::SessionContext* c = download(d, 200000, "stopped",
                                        "  t.Receive \"" + homePath("in") +
                                            "\", 1\n"
                                            "  MsgBox \"after the wait \" & t.error\n");
  ASSERT_NE(c, nullptr);
  CScriptHost::instance().StopScripts(nullptr);
  ASSERT_TRUE(allEnded());
  for (const std::string& m : said) EXPECT_EQ(m.find("after the wait"), std::string::npos) << m;
  EXPECT_EQ(0u, boxesWith("after the wait"));
  ASSERT_EQ(1u, c->transfer->doneEvents.size());
  const plat::HANDLE event = c->transfer->doneEvents[0];
  EXPECT_TRUE(plat::resetEvent(event));  // still open
  write(d.host.dir + "/go", "");
  ASSERT_TRUE(waitFor([&] { return c->transfer->state != 1 && c->transfer->lastEnd != 0; }, 120000));
  EXPECT_EQ(2u, c->transfer->lastEnd);
  EXPECT_TRUE(c->transfer->doneEvents.empty());
  EXPECT_FALSE(plat::resetEvent(event));  // closed with the end
  EXPECT_EQ("", received(d));
}

// The host breaks the download off (five CAN characters): the waiting Receive ends without
// an error of its own, finalStatus is the engine's status for a cancel (2), and
// WaitForTransfer says the last transfer failed.
TEST_F(ScriptTransfers, ADownloadTheHostCancelsEndsTheWaitAndWaitForTransferSaysSo) {
  Download d;
  session::SessionContext* c =
      download(d, 1000, "cancelled",
               "  t.Receive \"" + homePath("in") +
                   "/got.bin\", 1\n  a = t.error\n  f = t.finalStatus\n"
                   "  t.WaitForTransfer 60000\n  MsgBox a & \" \" & f & \" \" & t.error\n",
               "printf '\\030\\030\\030\\030\\030\\030\\030\\030\\010\\010\\010\\010\\010\\010\\010\\010'");
  ASSERT_NE(c, nullptr);
  write(d.host.dir + "/go", "");
  EXPECT_EQ("0 2 -8", takeMsgBox());
  EXPECT_EQ(3, session::xferGetState(*c));
  EXPECT_FALSE(fs::exists(homePath("in") + "/got.bin"));
  EXPECT_TRUE(allEnded());
}

// A batch file with quoted names, blank lines, an empty and a missing file: the named files
// reach the host's rz whole, the empty one is passed over. Then one file is sent without
// waiting and waited for with WaitForTransfer, a text file goes to the host as typed text, and
// a file the user dropped on the session window is sent waiting.
TEST_F(ScriptTransfers, SendBatchWaitsForTheHostsRzAndSendsTheNamedFiles) {
  telnettest::TelnetdHost host;
  const std::string in = host.dir + "/in";
  fs::create_directories(in);
  // After the files the host reads a line of text and says what it got.
  ASSERT_TRUE(host.start("cd " + in +
                         "\nstty raw -echo\nprintf 'ready\\r\\n'\nrz -q -y\nrz -q -y\nstty sane -echo\n"
                         "read line\nprintf 'got [%s]\\r\\n' \"$line\"\nstty raw -echo\nrz -q -y\n"
                         "while :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  const std::string out = homePath("out");
  write(out + "/one file.bin", pattern(150000, 3));
  write(out + "/two.bin", pattern(70001, 4));
  write(out + "/empty.bin", "");
  write(out + "/three.bin", pattern(90000, 5));
  write(out + "/four.bin", pattern(40000, 6));
  const std::string list = homePath("batch.lst");
  write(list, "\"" + out + "/one file.bin\"\r\n\r\n" + out + "/two.bin\n\n\"" + out + "/empty.bin\"\n" + out +
                  "/missing.bin\n");
  write(homePath("line.txt"), "hello text\r\n");
  const std::string file = telnetSession("up.zts", host.port);
  ASSERT_EQ(1,
            run("up.qbs", connected(file) + "  t.SendBatch \"" + list +
                              "\", 1\n  a = t.error\n"
                              "  f = t.finalStatus\n"
                              "  t.Send \"" +
                              out +
                              "/three.bin\", 0\n  s1 = t.error\n"
                              "  t.WaitForTransfer 60000\n  s2 = t.error\n  s3 = t.finalStatus\n"
                              "  t.TextSend \"" +
                              homePath("line.txt") +
                              "\"\n  b = t.error\n"
                              "  y = Session.WaitForString(\"got [hello text]\" & Chr$(0), 60000)\n"
                              "  MsgBox i & \" \" & a & \" \" & f & \" \" & t.sendProtocol & \" \" & s1 & "
                              "\" \" & s2 & \" \" & s3"
                              " & \" \" & b"
                              " & \" \" & Session.error\n"
                              "  t.DropSend True\n  MsgBox \"dropped \" & t.error & \" \" & t.finalStatus\n"
                              "End Sub\n"));
  // At the first box the user drops a file on the session window.
  session::SessionContext* c = nullptr;
  onMessage = [&] {
    if (c || !(c = onlySession())) return;
    c->record->dropList = {out + "/four.bin"};
  };
  EXPECT_EQ("0 0 0 8 0 0 0 0 0", takeMsgBox());
  EXPECT_EQ("dropped 0 0", takeMsgBox());
  for (const char* name : {"/one file.bin", "/two.bin", "/three.bin", "/four.bin"})
    EXPECT_TRUE(
        waitFor([&] { return telnettest::readText(in + name) == telnettest::readText(out + name); }, 60000))
        << name << ": "
        << testsupport::byteDiff(telnettest::readText(in + name), telnettest::readText(out + name));
  EXPECT_FALSE(fs::exists(in + "/empty.bin"));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->record->sendList.empty());
  EXPECT_TRUE(c->record->dropList.empty());
  EXPECT_TRUE(allEnded());
}

// What the members refuse, and what they store, on a session that is not connected.
TEST_F(ScriptTransfers, TransferMembersRefuseWhatTheyCannotDo) {
  ASSERT_TRUE(start());
  const std::string dir = homePath("files");
  for (const char* n : {"p1.dat", "p2.dat", "P3.DAT"}) write(dir + "/" + n, "data");
  write(dir + "/other.txt", "data");
  write(dir + "/empty.dat", "");
  const std::string file = telnetSession("idle.zts", 9);
  // An object of no session answers -5.
  ASSERT_EQ(1, run("unbound.qbs",
                   "Sub Main\n  Dim t As Transfer\n  Set t = Session.Transfer\n"
                   "  x = t.receiveProtocol\n  a = t.error\n  t.Receive \"\", 0\n  b = t.error\n"
                   "  MsgBox a & \" \" & b\nEnd Sub\n"));
  EXPECT_EQ("-5 -5", takeMsgBox());
  ASSERT_TRUE(allEnded());

  std::vector<std::string> listAtFirstBox;
  session::SessionContext* c = nullptr;
  onMessage = [&] {
    if (c) return;
    c = onlySession();
    if (!c) return;
    listAtFirstBox = c->record->sendList;
    c->record->dropList = {"/dropped/a.bin", "/dropped/b.bin"};
  };
  std::string longPath;
  ASSERT_EQ(1, run("refuse.qbs",
                   "Sub Main\n"
                   "  Dim t As Transfer\n"
                   "  Session.CreateSession \"" +
                       file +
                       "\"\n"
                       "  Set t = Session.Transfer\n"
                       // Protocols: the clients' numbers in, the engine's codes stored.
                       "  t.receiveProtocol = TV_XMODEM_1K\n  a1 = t.error\n  a2 = t.receiveProtocol\n"
                       "  t.receiveProtocol = 9\n  a3 = t.error\n  a4 = t.receiveProtocol\n"
                       "  t.sendProtocol = 0\n  a5 = t.error\n"
                       "  t.parameters = 12345\n  a6 = t.parameters\n"
                       "  t.receiveProtocol = TV_COMPUSERV_B\n  t.parameters = 7\n  a7 = t.parameters\n"
                       "  t.receiveProtocol = TV_XMODEM\n  a8 = t.parameters\n"
                       // Folders.
                       "  t.receivingDirectory = \"\"\n  b1 = t.error\n"
                       "  t.sendingDirectory = \"" +
                       dir +
                       "\"\n  b2$ = t.sendingDirectory\n  b3 = t.error\n"
                       // The send list.
                       "  t.AddToSendList \"\"\n  c1 = t.error\n"
                       "  t.AddToSendList \"+" +
                       dir +
                       "/p*.dat\"\n  c2 = t.error\n"
                       "  t.AddToSendList \"-" +
                       dir +
                       "/none.dat\"\n  c3 = t.error\n"
                       "  t.AddToSendList \"-" +
                       dir +
                       "/P2.dat\"\n"
                       "  MsgBox a1 & \" \" & a2 & \" \" & a3 & \" \" & a4 & \" \" & a5 & \" \" & a6 & \" \" "
                       "& a7 & \" \" & a8"
                       " & \" \" & b1 & \" \" & b2$ & \" \" & b3 & \" \" & c1 & \" \" & c2 & \" \" & c3\n"
                       "  t.ClearSendList\n  c4 = t.error\n  t.ClearSendList\n  c5 = t.error\n"
                       "  t.AddToSendList \"" +
                       dir + "/empty.dat\"\n  t.AddToSendList \"" + dir +
                       "/missing.dat\"\n"
                       "  t.SendFromList False\n  c6 = t.error\n  t.SendFromList True\n  c7 = t.error\n"
                       // The drop list (the test drops two files at the first box).
                       "  g1$ = t.GetDropList(1)\n  d1 = t.error\n"
                       "  g5$ = t.GetDropList(5)\n  d2 = t.error\n"
                       "  gm$ = t.GetDropList(-1)\n  d3 = t.error\n"
                       "  t.ClearDropList\n  d4 = t.error\n"
                       "  g0$ = t.GetDropList(0)\n  d5 = t.error\n"
                       "  t.ClearDropList\n  d6 = t.error\n  t.DropSend False\n  d7 = t.error\n"
                       // No transfer yet.
                       "  p = t.percentComplete\n  e1 = t.error\n"
                       "  t.WaitForTransfer 100\n  e2 = t.error\n"
                       "  f = t.finalStatus\n  e3 = t.error\n"
                       "  t.SendBatch \"" +
                       dir +
                       "/nolist.txt\", 1\n  e4 = t.error\n"
                       "  s$ = \"\"\n  For k = 1 To 300\n    s$ = s$ & \"a\"\n  Next\n"
                       "  t.Receive s$, 1\n  e5 = t.error\n"
                       "  t.TextSend \"\"\n  e6 = t.error\n"
                       "  t.TextSend \"" +
                       dir +
                       "/missing.txt\"\n  e7 = t.error\n"
                       "  MsgBox c4 & \" \" & c5 & \" \" & c6 & \" \" & c7 & \" \" & g1$ & \" [\" & g5$ & "
                       "gm$ & g0$ & \"] \""
                       " & d1 & \" \" & d2 & \" \" & d3 & \" \" & d4 & \" \" & d5 & \" \" & d6 & \" \" & d7 "
                       "& \" \" & p"
                       " & \" \" & e1 & \" \" & e2 & \" \" & f & \" \" & e3 & \" \" & e4 & \" \" & e5 & \" "
                       "\" & e6 & \" \" & e7\n"
                       "End Sub\n"));
  // XMODEM-1K is stored as engine code 1 and read back as 5; 9 and 0 are refused and change
  // nothing; CompuServe B keeps no parameters; XMODEM shares XMODEM-1K's word.
  EXPECT_EQ("0 5 -2 5 -2 12345 0 12345 -2 " + dir + " 0 -2 0 0", takeMsgBox());
  ASSERT_NE(c, nullptr);
  // Three files matched the pattern (any case), the removal took the second.
  EXPECT_EQ((std::vector<std::string>{dir + "/P3.DAT", dir + "/p1.dat"}), listAtFirstBox);
  EXPECT_EQ("0 -14 -14 -14 /dropped/b.bin [] 0 0 0 0 -14 -14 -14 0 -14 0 0 0 -2 -2 0 -12", takeMsgBox());
  EXPECT_EQ(5u, session::srecGetReceiveProtocol(*c->record));  // XMODEM
  uint8_t block[12] = {};
  session::srecGetProtocolParams(*c->record, 1, block);
  EXPECT_EQ(12345u, plat::getU32(block));
  EXPECT_TRUE(c->record->sendList.empty());  // emptied by the send that found nothing to send
  EXPECT_TRUE(c->record->dropList.empty());
  EXPECT_TRUE(allEnded());
}

}  // namespace
