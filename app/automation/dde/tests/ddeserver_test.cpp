// The automation server inside the program: conversations of every kind from a client window
// on the program's thread, and the command families on a session the program opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "autodde/server.h"
#include "dde_client.h"
#include "platform/window.h"
#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/context.h"
#include "session/scriptstate.h"
#include "session/record.h"
#include "shell/prefs.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

namespace {

using ddeclient::Answer;
using ddeclient::Client;

struct DdeServer : zt32test::ProgramFixture {
  // The program ends as File Exit ends it: the frame's close ends every conversation.
  void TearDown() override {
    exitProgram();
    zt32test::ProgramFixture::TearDown();
  }
  std::function<bool(const std::function<bool()>&)> wait = [](const std::function<bool()>& c) { return waitFor(c); };

  std::string sessionFile(const std::string& file, const std::string& name) {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, name);
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1:1");
    sfCloseSessionFile(h);
    return path;
  }
  // One command and its answer.
  Answer ask(Client& cl, const std::string& command) {
    cl.request(command);
    Answer a;
    EXPECT_TRUE(cl.next(&a, wait)) << command;
    return a;
  }
  Client* script(Client& cl) {
    EXPECT_EQ(cl.initiate(autodde::kScriptApp, autodde::kScriptTopic).size(), 1u);
    return &cl;
  }
};

TEST_F(DdeServer, ConversationsOfEveryKindLiveAndEnd) {
  ASSERT_TRUE(start());
  EXPECT_EQ(autodde::ddeWindowCount(), 1u);  // the listening window

  // Wildcards and names nobody serves get no answer; a stray terminate leaves the listener.
  Client stray;
  plat::postMessage(plat::findWindow(autodde::kServerClass), plat::WM_DDE_TERMINATE, stray.hwnd, 0);
  EXPECT_TRUE(stray.initiate("", "SYSTEM").empty());
  EXPECT_TRUE(stray.initiate("Telvane", "").empty());
  EXPECT_TRUE(stray.initiate("Telvane", "No such entry").empty());

  // Two SYSTEM initiates: two conversations on two windows, and the listener.
  Client sys1, sys2;
  ASSERT_EQ(sys1.initiate("telvane", "system").size(), 1u);
  ASSERT_EQ(sys2.initiate("Telvane", "SYSTEM").size(), 1u);
  EXPECT_NE(sys1.server, sys2.server);
  EXPECT_EQ(autodde::ddeWindowCount(), 3u);

  struct {
    const char* item;
    const char* text;  // null: refused
  } system[] = {
      {"SysItems", "SysItems\r\nTopics\r\nFormats\r\n"},
      {"formats", "CF_TEXT\r\n"},
      {"Nothing", nullptr},
  };
  for (auto& row : system) {
    Answer a = ask(sys1, row.item);
    if (row.text) {
      EXPECT_EQ(a.msg, uint32_t(plat::WM_DDE_DATA)) << row.item;
      EXPECT_EQ(a.text(), row.text);
      EXPECT_EQ(a.item, row.item);
    } else {
      EXPECT_TRUE(a.negative()) << row.item;
    }
  }
  // Topics: the phonebook's entries, each with CR LF.
  Answer topics = ask(sys1, "Topics");
  ASSERT_EQ(topics.msg, uint32_t(plat::WM_DDE_DATA));
  EXPECT_NE(topics.text().find("\r\n"), std::string::npos);
  // Another format is refused.
  sys1.request("SysItems", 2);
  Answer fmt;
  ASSERT_TRUE(sys1.next(&fmt, wait));
  EXPECT_TRUE(fmt.negative());

  // CONTROL refuses requests and pokes.
  Client control;
  ASSERT_EQ(control.initiate("Telvane", "CONTROL").size(), 1u);
  EXPECT_TRUE(ask(control, "Anything").negative());
  control.poke("Anything", "data");
  Answer poke;
  ASSERT_TRUE(control.next(&poke, wait));
  EXPECT_TRUE(poke.negative());

  // A script conversation that is never bound, and a client that ends its own.
  Client scr, gone;
  script(scr);
  script(gone);
  gone.terminate();
  ASSERT_TRUE(waitFor([&] { return gone.count(plat::WM_DDE_TERMINATE) == 1; }));
  ASSERT_TRUE(waitFor([&] { return autodde::ddeWindowCount() == 5u; }));

  // The program's end: every live client gets one terminate; no window or record is left.
  autodde::ddeCloseAllConversations();
  for (Client* c : {&sys1, &sys2, &control, &scr})
    EXPECT_TRUE(waitFor([&] { return c->count(plat::WM_DDE_TERMINATE) == 1; }));
  EXPECT_EQ(autodde::ddeWindowCount(), 0u);
  EXPECT_EQ(autodde::ddeConversationCount(), 0u);
  EXPECT_EQ(gone.count(plat::WM_DDE_TERMINATE), 1u);
}

TEST_F(DdeServer, CommandWordsAndProgramCommands) {
  ASSERT_TRUE(start());
  Client cl;
  script(cl);
  struct Row {
    const char* command;
    enum { ACK, NACK, TEXT, SHORT, LONG } kind;
    const char* text = nullptr;
    int value = 0;
  } rows[] = {
      {"GetVersion", Row::TEXT, "7.0"},
      {"getversion", Row::TEXT, "7.0"},
      {"GETVERSION", Row::TEXT, "7.0"},
      {"GetVersion(", Row::TEXT, "7.0"},
      {"NoSuchCommand", Row::NACK},
      {"", Row::NACK},
      {"GetSession", Row::LONG, nullptr, -5},
      {"GetWindowBits", Row::SHORT, nullptr, -3},
      {"MenuString(File)", Row::NACK},
      {"GetPhonebookEntry(0,1)", Row::NACK},
      {"SetLocalDisplay(1)", Row::NACK},
      {"SetPhonebookMode(2)", Row::ACK},
      {"GetPhonebookMode", Row::SHORT, nullptr, 2},
      {"SetPhonebookMode(5)", Row::ACK},
      {"GetPhonebookMode", Row::SHORT, nullptr, 5},
      {"SetPhonebookMode(6)", Row::NACK},
      {"SizePB(4)", Row::NACK},
      {"SizeTV(0)", Row::NACK},
      {"GetOpenSession(0)", Row::NACK},
      {"ScriptStarted", Row::ACK},
      {"Pause(10)", Row::ACK},
      // Commands that need a session are refused without one.
      {"TypeText(x)", Row::NACK},
      {"WaitForString(1,1000)a", Row::NACK},
      {"GetDataString(0)", Row::NACK},
      {"WaitForXfer(1000)", Row::NACK},
      {"SetPortPrefs<Serial|COM1|Telnet>", Row::NACK},
      {"GetRuntimeValue(3,0)", Row::NACK},
      {"ReloadPhonebook", Row::ACK},
      {"SavePhonebook", Row::ACK},
  };
  for (const Row& r : rows) {
    Answer a = ask(cl, r.command);
    switch (r.kind) {
      case Row::ACK: EXPECT_TRUE(a.positive()) << r.command; break;
      case Row::NACK: EXPECT_TRUE(a.negative()) << r.command; break;
      case Row::TEXT:
        ASSERT_EQ(a.msg, uint32_t(plat::WM_DDE_DATA)) << r.command;
        EXPECT_EQ(a.text(), r.text) << r.command;
        EXPECT_EQ(a.flags & (plat::DDE_FRESPONSE | plat::DDE_FRELEASE | plat::DDE_FACKREQ),
                  plat::DDE_FRESPONSE | plat::DDE_FRELEASE);
        EXPECT_EQ(a.item, r.command);
        break;
      case Row::SHORT:
        ASSERT_EQ(a.msg, uint32_t(plat::WM_DDE_DATA)) << r.command;
        EXPECT_EQ(a.i16(), r.value) << r.command;
        break;
      case Row::LONG:
        ASSERT_EQ(a.msg, uint32_t(plat::WM_DDE_DATA)) << r.command;
        EXPECT_EQ(a.i32(), r.value) << r.command;
        break;
    }
  }
  // An item of 255 characters is read whole: a word no row holds is refused.
  EXPECT_TRUE(ask(cl, std::string(255, 'G')).negative());

  // A request from a window that is not the conversation's client is refused, though valid.
  Client foreign;
  foreign.server = cl.server;
  foreign.request("GetVersion");
  Answer f;
  ASSERT_TRUE(foreign.next(&f, wait));
  EXPECT_TRUE(f.negative());
  EXPECT_EQ(cl.answers.size(), cl.taken);
}

TEST_F(DdeServer, SessionFamilies) {
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession(sessionFile("fam.zts", "Families"));
  ASSERT_NE(c, nullptr);
  Client cl;
  script(cl);
  const std::string handle = std::to_string(c->handle);
  EXPECT_TRUE(ask(cl, "SetSession(" + handle + ")").positive());
  EXPECT_EQ(ask(cl, "GetSession").i32(), int32_t(c->handle));
  EXPECT_TRUE(session::sessIsScriptRunning(*c));
  EXPECT_EQ(ask(cl, "GetOpenSession(0)").i32(), int32_t(c->handle));
  EXPECT_TRUE(ask(cl, "GetOpenSession(1)").negative());
  EXPECT_TRUE(ask(cl, "SetSession(12345)").negative());

  struct Row {
    std::string command;
    bool positive;
  } acks[] = {
      {"SetDataString(12,a,b(x))", true},
      {"SetDataString(3,)", true},
      {"SetDataString(20,x)", false},
      {"SetDataString(4)", false},
      {"GetDataString(20)", false},
      {"SetXferProtocol(2,1)", true},
      {"SetXferProtocol(1,8)", true},
      {"SetXferProtocol(2,9)", false},
      {"SetXferProtocol(2)", false},
      {"CaptureBegin(5,1)", false},
      {"CaptureControl(4)", false},
      {"SetCaptureFile()", false},
      {"WriteLog()", false},
      // Waits whose arguments cannot make a watch never reach the engine.
      {"WaitForString(2,1000)a", false},
      {"WaitForString(1,0)a", false},
      {"WaitForString(0,1000)", false},
      {"GetInput(80,0,1000,1000)", false},
      {"WaitForPrompt(1,10,1000)$", false},  // not connected
      {"WaitForConnection(2)", false},
      {"TypeLocalText()", false},
      {"SetPortName(COM2", false},
      {"SetPortPrefs<Serial|COM1|No such device>", false},
      {"SetPortPrefs<a|b>", false},
      {"GetSendList(0)", false},
      {"XferSendWait", false},
      {"GetRuntimeValue(3)", false},
      {"MessageBox(3,0,Title)", false},
  };
  for (const Row& r : acks) {
    Answer a = ask(cl, r.command);
    EXPECT_EQ(a.msg, uint32_t(plat::WM_DDE_ACK)) << r.command;
    EXPECT_EQ(a.positive(), r.positive) << r.command;
  }
  // Data strings: a text with "," and parentheses is kept whole; an empty one unsets.
  EXPECT_EQ(ask(cl, "GetDataString(12)").text(), "a,b(x)");
  Answer unset = ask(cl, "GetDataString(3)");
  ASSERT_EQ(unset.msg, uint32_t(plat::WM_DDE_DATA));
  EXPECT_EQ(unset.bytes.at(0), 0);
  EXPECT_EQ(c->dataStrings.get(12).value_or(""), "a,b(x)");
  // Protocols: the client's 1 is the engine's 3.
  EXPECT_EQ(session::srecGetReceiveProtocol(*c->record), 3u);
  EXPECT_EQ(session::srecGetSendProtocol(*c->record), 8u);
  EXPECT_EQ(ask(cl, "GetXferProtocol(2)").i16(), 1);
  EXPECT_EQ(ask(cl, "GetXferProtocol(1)").i16(), 8);
  // Capture words.
  struct {
    const char* command;
    uint16_t word;
  } captures[] = {{"CaptureBegin(1)", 0x8201}, {"CaptureBegin(1,0)", 0x8202}, {"CaptureBegin(3,9)", 0x9002}};
  for (auto& cap : captures) {
    EXPECT_TRUE(ask(cl, cap.command).positive()) << cap.command;
    EXPECT_EQ(uint16_t(session::srecGetCaptureState(*c->record)), cap.word) << cap.command;
  }
  EXPECT_TRUE(ask(cl, "CaptureControl(5)").positive());
  // Printer commands answer numbers.
  EXPECT_EQ(ask(cl, "PrinterBegin(4,1)").i16(), -2);
  EXPECT_EQ(ask(cl, "PrinterBegin(2)").i16(), -1);
  EXPECT_EQ(ask(cl, "PrinterControl(9)").i16(), -2);
  // Send list: a name with parentheses stays whole, "-" takes it out again.
  const std::string file = homePath("report (1).txt");
  std::ofstream(file) << "data";
  EXPECT_TRUE(ask(cl, "XferSendFile(" + file + ")").positive());
  EXPECT_EQ(ask(cl, "GetSendList(0)").text(), file);
  EXPECT_TRUE(ask(cl, "XferSendFile(-" + file + ")").positive());
  EXPECT_TRUE(ask(cl, "GetSendList(0)").negative());
  EXPECT_TRUE(ask(cl, "XferSendFile(+" + homePath("*.txt") + ")").positive());
  EXPECT_EQ(ask(cl, "GetSendList(0)").text(), file);
  EXPECT_TRUE(ask(cl, "ClearSendList").positive());
  EXPECT_TRUE(ask(cl, "ClearSendList").negative());
  // ASCII settings: 21 is 16 + 4 + 1, so LF and local echo go on, every other switch off, 16 ignored.
  ASSERT_NE(c->link, nullptr);
  EXPECT_TRUE(ask(cl, "SetAsciiSettings(21)").positive());
  EXPECT_EQ(ask(cl, "GetAsciiSettings(6)").i16(), 5);
  EXPECT_TRUE(ask(cl, "SetAsciiSettings(16,62,0,0,40)").positive());
  Answer ascii = ask(cl, "GetAsciiSettings(6)");
  ASSERT_GE(ascii.bytes.size(), 12u);
  EXPECT_EQ(ascii.i16(), 0);
  EXPECT_EQ(ascii.bytes[2], 62);  // the character waited for
  EXPECT_EQ(ascii.bytes[8], 40);  // the line delay
  EXPECT_TRUE(ask(cl, "SetEcho(1)").positive());
  EXPECT_EQ(ask(cl, "GetAsciiSettings(6)").i16(), 0x80);
  EXPECT_TRUE(ask(cl, "SetEcho").negative());
  // Line wrap on receive is the link's own switch.
  EXPECT_TRUE(ask(cl, "SetAsciiSettings(256)").positive());
  EXPECT_EQ(ask(cl, "GetAsciiSettings(6)").i16(), 0x100);
  EXPECT_TRUE(ztutil::linkGetAsciiOptions(c->link).wrapLines);
  // The emulation of the session's terminal, by its name.
  for (const char* name : {"VT100", "TTY"}) {
    EXPECT_TRUE(ask(cl, std::string("SetEmulator(") + name + ")").positive()) << name;
    EXPECT_EQ(ask(cl, "GetEmulator").text(), name);
  }
  // Window bits with a session: a number, not -3.
  EXPECT_GE(ask(cl, "GetWindowBits").i16(), 0);
  // The connection state of a session that never called.
  EXPECT_EQ(ask(cl, "GetConnectionStatus").i16(), 0);

  // No password stored: just the CR.
  EXPECT_EQ(ask(cl, "GetRuntimeValue(3,0)").text(), "\r");

  // One poll at a time.
  cl.request("WaitForXfer(60000)");
  EXPECT_TRUE(waitFor([&] { return autodde::ddeRunningTimers() == 1; }));
  Answer second = ask(cl, "WaitForXfer(60000)");
  EXPECT_TRUE(second.negative());
  // No transfer ran: the first poll answers the state 0 at its first tick.
  Answer first;
  ASSERT_TRUE(cl.next(&first, wait));
  EXPECT_EQ(first.i16(), 0);
  EXPECT_EQ(first.item, "WaitForXfer(60000)");

  // WaitForOutputDone polls faster for short waits: a third of the time, at least three ticks.
  // The platform clock stands still meanwhile, so no tick comes before the period is read.
  struct {
    const char* command;
    uint32_t period;
  } polls[] = {{"WaitForOutputDone(300)", 100}, {"WaitForOutputDone(2)", 55}, {"WaitForOutputDone(5000)", 500},
               {"WaitForConnection(2,300)", 500}};
  for (auto& p : polls) {
    uint64_t frozen = plat::nowMs();
    plat::setClock([frozen] { return frozen; });
    cl.request(p.command);
    bool seen = waitFor([&] { return autodde::ddeRunningTimers() == 1; });
    auto periods = autodde::ddePollPeriods();
    plat::setClock(nullptr);
    ASSERT_TRUE(seen) << p.command;
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0], p.period) << p.command;
    Answer done;
    ASSERT_TRUE(cl.next(&done, wait)) << p.command;
    EXPECT_EQ(done.msg, uint32_t(plat::WM_DDE_DATA)) << p.command;
  }

  // A poll still running when its conversation ends goes with it (timer and record).
  cl.request("WaitForConnection(2,600000)");
  EXPECT_TRUE(waitFor([&] { return autodde::ddeRunningTimers() == 1; }));
  // The conversation's end leaves the session without scripts.
  cl.terminate();
  ASSERT_TRUE(waitFor([&] { return cl.count(plat::WM_DDE_TERMINATE) == 1; }));
  EXPECT_FALSE(session::sessIsScriptRunning(*c));
  EXPECT_EQ(autodde::ddeRunningTimers(), 0u);
  EXPECT_EQ(cl.count(plat::WM_DDE_DATA), cl.taken - cl.count(plat::WM_DDE_ACK));  // no late answer
}

// The session topic: a phonebook entry's name opens its session; items by request and advise.
TEST_F(DdeServer, SessionTopicItemsByRequestAndAdvise) {
  std::filesystem::create_directories(dataPath());
  std::filesystem::copy_file(sessionFile("topic.zts", "Topic host"), dataPath("topic.zts"));
  ASSERT_TRUE(start());
  ASSERT_TRUE(session::sessOpenSessions().empty());
  Client topic;
  ASSERT_EQ(topic.initiate("Telvane", "topic HOST").size(), 1u);
  ASSERT_EQ(session::sessOpenSessions().size(), 1u);  // opened by the initiate
  session::SessionContext* c = session::sessOpenSessions()[0];

  struct {
    const char* item;
    const char* text;  // null: refused
  } requests[] = {
      {"sessiondata0", nullptr}, {"SessionData0", "\r\n"}, {"PortType", "\r\n"},
      {"LastInputLine", nullptr}, {"PatternSearch", nullptr}, {"Nothing", nullptr},
  };
  for (auto& r : requests) {
    Answer a = ask(topic, r.item);
    if (!r.text) {
      EXPECT_TRUE(a.negative()) << r.item;
      continue;
    }
    ASSERT_EQ(a.msg, uint32_t(plat::WM_DDE_DATA)) << r.item;
    EXPECT_EQ(a.text(), r.text) << r.item;
    EXPECT_EQ(a.flags & (plat::DDE_FRESPONSE | plat::DDE_FRELEASE), plat::DDE_FRESPONSE | plat::DDE_FRELEASE);
  }
  // An advised data string is sent once it is set, and again only when it changes.
  topic.advise("SessionData1", plat::DDE_FACKREQ);
  Answer ack;
  ASSERT_TRUE(topic.next(&ack, wait));
  EXPECT_TRUE(ack.positive());
  topic.advise("SessionData2", plat::DDE_FDEFERUPD);
  ASSERT_TRUE(topic.next(&ack, wait));
  EXPECT_TRUE(ack.positive());
  // A refused advise leaves its options block with the client.
  topic.advise("Nothing");
  ASSERT_TRUE(topic.next(&ack, wait));
  EXPECT_TRUE(ack.negative());
  EXPECT_TRUE(plat::globalIsValid(topic.pendingAdvise.back()));
  plat::globalFree(topic.pendingAdvise.back());
  topic.advise("SessionData3", 0, 2);  // not CF_TEXT
  ASSERT_TRUE(topic.next(&ack, wait));
  EXPECT_TRUE(ack.negative());
  plat::globalFree(topic.pendingAdvise.back());
  EXPECT_EQ(autodde::ddeRunningTimers(), 1u);

  c->dataStrings.set(1, "first");
  c->dataStrings.set(2, "deferred");
  Answer d1, d2;
  ASSERT_TRUE(topic.next(&d1, wait));
  ASSERT_TRUE(topic.next(&d2, wait));
  if (d1.item != "SessionData1") std::swap(d1, d2);
  EXPECT_EQ(d1.item, "SessionData1");
  EXPECT_EQ(d1.text(), "first\r\n");
  EXPECT_EQ(d1.flags & (plat::DDE_FACKREQ | plat::DDE_FRESPONSE), plat::DDE_FACKREQ);
  EXPECT_EQ(d2.item, "SessionData2");
  EXPECT_FALSE(d2.hasBlock);  // a deferred item tells only that it changed
  c->dataStrings.set(1, "second");
  Answer d3;
  ASSERT_TRUE(topic.next(&d3, wait));
  EXPECT_EQ(d3.text(), "second\r\n");

  // Unadvising everything (format and item 0) stops the timer.
  plat::postMessage(topic.server, plat::WM_DDE_UNADVISE, topic.hwnd, plat::packDDElParam(plat::WM_DDE_UNADVISE, 0, 0));
  ASSERT_TRUE(topic.next(&ack, wait));
  EXPECT_TRUE(ack.positive());
  EXPECT_EQ(autodde::ddeRunningTimers(), 0u);
}

// The box a client asks for: the program's own dialogs, one byte for the button, the reply.
TEST_F(DdeServer, MessageBoxAnswersTheButtonAndTheReply) {
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession(sessionFile("box.zts", "Box"));
  ASSERT_NE(c, nullptr);
  Client cl;
  script(cl);
  ASSERT_TRUE(ask(cl, "SetSession(" + std::to_string(c->handle) + ")").positive());
  struct Case {
    const char* command;
    const char* shot;
    const char* button;  // the object name of the button pressed
    const char* typed;
    std::string answer;
  } cases[] = {
      {"MessageBox(3,0,Title,Shall we (really) go on?)", "dde-messagebox-yesno.png", "1672", nullptr, std::string(1, '\1')},
      {"MessageBox(3,0,Title,Question)", nullptr, "1673", nullptr, std::string(1, '\0')},
      {"MessageBox(2,1,Your name,Who are you?)", "dde-messagebox-entry.png", "1672", "Ada", std::string(1, '\1') + "Ada\r"},
  };
  for (const Case& k : cases) {
    bool pressed = false;
    QString title;
    QStringList shown;
    // The dialog runs inside the command: it is answered from the loop it runs.
    auto* t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [&] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!d || pressed) return;
      title = d->windowTitle();
      for (auto* b : d->findChildren<QPushButton*>())
        if (b->isVisibleTo(d)) shown << b->text();
      if (k.typed)
        if (auto* e = d->findChild<QLineEdit*>()) e->setText(k.typed);
      if (k.shot) {
        QDir().mkpath(TV_SCREENSHOT_DIR);
        d->grab().save(QString(TV_SCREENSHOT_DIR) + "/" + k.shot);
      }
      pressed = true;
      if (auto* b = d->findChild<QPushButton*>(k.button)) b->click();
    });
    t->start(50);
    Answer a = ask(cl, k.command);
    delete t;
    ASSERT_EQ(a.msg, uint32_t(plat::WM_DDE_DATA)) << k.command;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.bytes.data()), k.answer.size()), k.answer) << k.command;
    EXPECT_EQ(a.bytes.at(k.answer.size()), 0) << k.command;
    EXPECT_FALSE(title.isEmpty());
    EXPECT_EQ(shown.size(), 2) << k.command;
  }
}

}  // namespace
