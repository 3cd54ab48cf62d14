// The script recorder as the program runs it: Record and Record Logon open the recorder
// window, the session's line becomes script lines, the stop writes the script, the dialogs,
// and a recorded logon played back against a fresh host.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "learn/learn.h"
#include "learn/script.h"
#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "session/scriptstate.h"
#include "telnetd_host.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"
#include "ztutil/texts.h"

namespace {

namespace fs = std::filesystem;
using session::SessionContext;

std::string readFile(const std::string& path) { return telnettest::readText(path); }
std::string linesOf(SessionContext* c) {
  std::string all;
  for (const std::string& l : automation::learnRecorderLines(*c)) all += "[" + l + "]\n";
  return all;
}

struct Recorder : zt32test::ProgramFixture {
  std::string sessionFile(const std::string& file, uint16_t port) {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Recorder host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1:" + std::to_string(port));
    sfCloseSessionFile(h);
    return path;
  }
  static QWidget* window(SessionContext* c) { return automation::learnRecorderWindow(*c); }
  static void choose(SessionContext* c, uint32_t id) {
    QWidget* w = window(c);
    ASSERT_NE(w, nullptr);
    auto* a = w->findChild<QAction*>(QString::number(id));
    ASSERT_NE(a, nullptr) << id;
    a->trigger();
  }
  // Runs FN on the next modal dialog whose object name or template is NAME (polling).
  static void whenDialog(const char* templateId, std::function<void(QDialog*)> fn) {
    auto* t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, templateId, fn] {
      auto* d = qobject_cast<shell::ZTDialog*>(QApplication::activeModalWidget());
      if (d && d->templateId() == QString(templateId).toInt()) {
        t->stop();
        t->deleteLater();
        fn(d);
      }
    });
    t->start();
  }
  static void click(QDialog* d, const char* id) {
    auto* b = d->findChild<QPushButton*>(id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
  }
  static std::string screen(SessionContext* c) {
    std::string all;
    for (const std::string& row : session::termScreenRows(*c)) all += row + "\n";
    return all;
  }
  static void type(SessionContext* c, const std::string& s) {
    ztutil::linkSendText(c->link, reinterpret_cast<const uint8_t*>(s.data()), s.size(), ztutil::LINK_SRC_TEXT);
  }
  static std::vector<uint8_t> event(uint32_t kind, const std::string& text = {}, bool counted = true) {
    std::vector<uint8_t> b(10, 0);
    b[1] = 0x20;
    b[6] = uint8_t(kind);
    if (counted) {
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(text.size() >> (8 * i)));
    }
    b.insert(b.end(), text.begin(), text.end());
    return b;
  }
  static void setLogon(SessionContext* c, const std::function<void(session::LogonData&)>& f) {
    session::LogonData d = session::srecGetLogonData(*c->record);
    f(d);
    session::srecSetLogonData(*c->record, d);
  }
  void screenshot(QWidget* w, const char* name) {
    fs::create_directories(TV_SCREENSHOT_DIR);
    w->grab().save(QString(TV_SCREENSHOT_DIR) + "/" + name);
  }
  void TearDown() override {
    automation::learnSetFileWriter(nullptr);
    zt32test::ProgramFixture::TearDown();
  }
};

// The host of the logon: it asks for the user (with ASK_AGAIN again every 5 s while no answer
// comes, so a recorder that starts after the first prompt still meets one), takes the password
// without echo and logs what it got.
std::string logonHost(const telnettest::TelnetdHost& h, bool askAgain) {
  const std::string prog = h.dir + "/logon.bash";
  std::ofstream(prog) << (askAgain ? "while :; do printf '\\r\\nlogin: '; read -t 5 user && break; done\n"
                                   : "printf '\\r\\nlogin: '\nread user\n")
                      << "printf 'Password: '\nstty -echo\nread pw\nstty echo\n"
                         "printf '\\r\\n'\necho \"$user:$pw\" >> " + h.dir + "/got.log\n"
                         "printf 'welcome\\r\\n$ '\nread cmd\necho \"$cmd\" >> " + h.dir + "/got.log\n"
                         "printf 'bye\\r\\n'\nsleep 1\n";
  return "exec /bin/bash " + prog + "\n";
}

TEST_F(Recorder, RecordLogonOnConnectRecordsTheLogonAndItPlaysBackAgainstAFreshHost) {
  telnettest::TelnetdHost first;
  ASSERT_TRUE(first.start(logonHost(first, true)));
  ASSERT_TRUE(start());
  const std::string file = sessionFile("bbs.zts", first.port);
  SessionContext* c = openSession(file);
  ASSERT_NE(c, nullptr);
  // Stop on no response: a wait that times out ends the played script, so a prompt the player
  // missed shows.
  setLogon(c, [](session::LogonData& d) {
    d.password.set("s3cret");
    d.logonFlags |= 1;
    d.recordTimeout = 30;
  });
  // Record Logon: the connection starts the recorder.
  command(c, sessionui::ID_RECORD_LOGON);
  ASSERT_TRUE(waitFor([&] { return window(c) != nullptr; }, 60000));
  EXPECT_TRUE(session::sessIsLogonRecordPending(*c));
  EXPECT_TRUE(automation::learnIsRecording(*c));
  // The recorder runs once its window shows; a prompt that came before it is not the one it
  // saw, so the user answers a prompt that comes after (the host asks again every 5 s).
  auto prompts = [&] {
    const std::string s = screen(c);
    size_t n = 0;
    for (size_t at = s.find("login: "); at != std::string::npos; at = s.find("login: ", at + 1)) ++n;
    return n;
  };
  const size_t before = prompts();
  ASSERT_TRUE(waitFor([&] { return prompts() > before; }, 60000)) << screen(c);
  type(c, "alice\r");
  ASSERT_TRUE(waitFor([&] { return screen(c).find("Password: ") != std::string::npos; }, 60000)) << screen(c);
  choose(c, 33008);  // Insert Password: the stored one goes to the host
  ASSERT_TRUE(waitFor([&] { return screen(c).find("$ ") != std::string::npos; }, 60000)) << screen(c);
  type(c, "bye\r");
  ASSERT_TRUE(waitFor([&] { return readFile(first.dir + "/got.log") == "alice:s3cret\nbye\n"; }, 60000))
      << readFile(first.dir + "/got.log");
  ASSERT_TRUE(waitFor([&] { return automation::learnRecorderLines(*c).size() >= 15; }, 60000)) << linesOf(c);
  const std::string lines = linesOf(c);
  screenshot(window(c), "recorder-window.png");
  // Stop: the dialog proposes the session's name; the logon recording installs the script.
  bool checked = false;
  std::string proposed;
  whenDialog("1904", [&](QDialog* d) {
    proposed = d->findChild<QComboBox*>("1735")->currentText().toStdString();
    checked = d->findChild<QCheckBox*>("1736")->isChecked();
    screenshot(d, "stop-recording.png");
    click(d, "1");
  });
  choose(c, 33011);
  ASSERT_TRUE(waitFor([&] { return window(c) == nullptr; }, 60000));
  EXPECT_EQ("bbs.qbs", proposed);
  EXPECT_TRUE(checked);
  const std::string recorded = homePath("bbs.qbs");
  const std::string text = readFile(recorded);
  EXPECT_NE(text.find("Session.WaitForPrompt \"login: \" & Chr$(0)"), std::string::npos) << text << lines;
  EXPECT_NE(text.find("Session.TypeText \"alice\"+Chr$( 13 )+\"\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("answer = Session.GetRuntimeValue(TV_RV_PASSWORD, True)"), std::string::npos) << text;
  EXPECT_NE(text.find("Session.TypeText \"bye\"+Chr$( 13 )+\"\""), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << "the script names the field, never its value";
  EXPECT_EQ(text.substr(text.size() - 9), "End Sub\r\n");
  EXPECT_EQ(recorded, session::srecGetLogonScript(*c->record).text());
  EXPECT_FALSE(session::sessIsLogonRecordPending(*c));

  // Played back as the logon task of a session on a fresh host that prompts once only: the
  // host's first text waits for the script's first wait, and that host gets what the first got.
  // (The played copy sleeps before its first wait, so the prompt comes before the wait does.)
  telnettest::TelnetdHost second;
  ASSERT_TRUE(second.start(logonHost(second, false)));
  const std::string replay = sessionFile("replay.zts", second.port);
  const std::string late = homePath("late.qbs");
  {
    const size_t body = text.find("Sub Main\r\n");
    ASSERT_NE(body, std::string::npos) << text;
    std::string played = text;
    played.insert(body + 10, "  TelvaneSleep 3000\r\n");
    ASSERT_NE(played.find("If failed Then Exit Sub"), std::string::npos) << played;
    std::ofstream(late, std::ios::binary) << played;
    SFHANDLE h = sfOpenSessionFile(replay.c_str());
    sfPutSessionItem(h, session::ITEM_LOGON_SCRIPT, uint32_t(late.size() + 1), late.c_str());
    sfCloseSessionFile(h);
  }
  SessionContext* r = openSession(replay);
  ASSERT_NE(r, nullptr);
  setLogon(r, [](session::LogonData& d) { d.password.set("s3cret"); });
  command(r, sessionui::ID_CONNECT);
  ASSERT_TRUE(waitFor([&] { return readFile(second.dir + "/got.log") == readFile(first.dir + "/got.log"); }, 90000))
      << readFile(second.dir + "/got.log");
  // Once the logon script is over the session shows what the host sends again.
  EXPECT_TRUE(waitFor([&] { return screen(r).find("bye") != std::string::npos; }, 60000)) << screen(r);
}

TEST_F(Recorder, EventsBecomeLinesTheStopWritesThemAndAFailedWriteKeepsEverything) {
  ASSERT_TRUE(start());
  SessionContext* c = openSession(sessionFile("BBS.zts", 9));
  ASSERT_NE(c, nullptr);
  command(c, sessionui::ID_SCRIPT_RECORD);
  ASSERT_TRUE(waitFor([&] { return window(c) != nullptr; }));
  // The engine's start event brings the header (four lines without the option).
  ASSERT_TRUE(waitFor([&] { return automation::learnRecorderLines(*c).size() == 4; })) << linesOf(c);
  EXPECT_EQ("' Recorded from Recorder host on ", automation::learnRecorderLines(*c)[0].substr(0, 33));
  // A second Record flashes the window and starts nothing.
  command(c, sessionui::ID_SCRIPT_RECORD);
  ASSERT_TRUE(waitFor([&] { return window(c)->property("flashes").toInt() == 1; }));
  // Skipped, paused (the stop still counts), then recorded.
  setLogon(c, [](session::LogonData& d) { d.skipEvents = 1; });
  automation::learnRecordEvent(*c, event(4, "skipped\r"));
  EXPECT_EQ(0, session::srecGetLogonData(*c->record).skipEvents);
  automation::learnTogglePause(*c);
  EXPECT_EQ(QString(ztutil::utilText(4311)), window(c)->windowTitle());
  automation::learnRecordEvent(*c, event(4, "paused\r"));
  screenshot(window(c), "recorder-paused.png");
  automation::learnTogglePause(*c);
  automation::learnRecordEvent(*c, event(4, "typed\r"));
  std::vector<uint8_t> cut = event(4, "never");
  cut[10] = 99;  // a length past the block: nothing
  automation::learnRecordEvent(*c, cut);
  // An inserted response box: its lines, then the box itself asks the user.
  std::string asked;
  auto* t = new QTimer;
  t->setInterval(10);
  QObject::connect(t, &QTimer::timeout, [t, &asked] {
    if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
      t->stop();
      t->deleteLater();
      asked = (d->windowTitle() + "|" + d->labelText()).toStdString();
      d->setTextValue("answer");
      d->accept();
    }
  });
  t->start();
  automation::learnRecordEvent(*c, event(6, std::string("Who?\0Your \"name\"\0", 17), false));
  EXPECT_EQ("Who?|Your \"name\"", asked);
  std::vector<std::string> lines = automation::learnRecorderLines(*c);
  ASSERT_EQ(10u, lines.size()) << linesOf(c);
  EXPECT_EQ("", lines[4]);
  EXPECT_EQ("  Session.TypeText \"typed\"+Chr$( 13 )+\"\"", lines[5]);
  EXPECT_EQ("  answer = InputBox$(\"Your \"+Chr$( 34 )+\"name\"+Chr$( 34 )+\"\", \"Who?\") & Chr$(13)", lines[7]);
  EXPECT_EQ("  Session.TypeText answer", lines[9]);

  // The stop with a short write: text 1064 once, the old file and the window stay.
  const std::string target = homePath("old.qbs");
  std::ofstream(target) << "old script\n";
  setLogon(c, [&](session::LogonData& d) { d.recordedScriptFile = target; });
  automation::learnSetFileWriter([](int fd, const std::string& b) { return ::write(fd, b.data(), b.size() / 2) < 0; });
  automation::learnRecordEvent(*c, event(2, {}, false));
  EXPECT_EQ(1u, boxesWith("Not all of the text could be written to " + target));
  EXPECT_EQ("old script\n", readFile(target));
  ASSERT_NE(window(c), nullptr);
  EXPECT_EQ(11u, automation::learnRecorderLines(*c).size());
  for (const auto& e : fs::directory_iterator(homePath("")))
    EXPECT_EQ(e.path().string().find("old.qbs."), std::string::npos) << "a temporary file was left: " << e.path();
  // Stop again with a writer that works: the dialog names the file (Yes to replace it).
  automation::learnSetFileWriter(nullptr);
  boxes.answers = {plat::IDYES};
  std::string proposed;
  whenDialog("1904", [&](QDialog* d) {
    proposed = d->findChild<QComboBox*>("1735")->currentText().toStdString();
    d->findChild<QComboBox*>("1735")->setEditText("old");
    click(d, "1");
  });
  choose(c, 33011);
  ASSERT_TRUE(waitFor([&] { return window(c) == nullptr; }));
  EXPECT_EQ("BBS.qbs", proposed);  // no recorded names yet: the session file's name
  std::string want;
  for (const std::string& l : lines) want += l + "\r\n";
  want += "End Sub\r\n";
  EXPECT_EQ(want, readFile(target));
  EXPECT_EQ(1u, boxesWith(ztutil::utilText(3078)));
  EXPECT_EQ("old.qbs", automation::learnNameList(session::srecGetRecorderScriptFile(*c->record).text()).at(0));
}

TEST_F(Recorder, DialogsBoundTheirValuesAndProposeNames) {
  ASSERT_TRUE(start());
  SessionContext* c = openSession(sessionFile("BBS.zts", 9));
  ASSERT_NE(c, nullptr);
  // Recording Options: 2 shows as 5, 500 is stored as 120; the manual choice greys the seconds.
  setLogon(c, [](session::LogonData& d) { d.recordTimeout = 2; });
  int shown = 0;
  bool greyed = false;
  whenDialog("1892", [&](QDialog* d) {
    auto* s = d->findChild<QSpinBox*>("1649");
    shown = s->value();
    d->findChild<QRadioButton*>("1647")->setChecked(true);
    greyed = !s->isEnabled();
    d->findChild<QRadioButton*>("1646")->setChecked(true);
    s->setValue(500);
    screenshot(d, "recording-options.png");
    click(d, "1");
  });
  command(c, sessionui::ID_RECORDING_OPTIONS);
  ASSERT_TRUE(waitFor([&] { return shown != 0 && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(5, shown);
  EXPECT_TRUE(greyed);
  EXPECT_EQ(120, session::srecGetLogonData(*c->record).recordTimeout);
  EXPECT_EQ(1u, session::srecGetLogonData(*c->record).logonFlags & 1);

  // Stop Recording: a recorded "LOGON.C" becomes LOGON.qbs; Discard writes nothing.
  session::srecGetRecorderScriptFile(*c->record).setText("LOGON.C");
  std::string proposed;
  whenDialog("1904", [&](QDialog* d) {
    proposed = d->findChild<QComboBox*>("1735")->currentText().toStdString();
    click(d, "1734");
  });
  EXPECT_EQ(2, automation::learnStopDialog(*c, nullptr));
  EXPECT_EQ("LOGON.qbs", proposed);

  // The password question hides what is typed; "Store as permanent value" keeps it.
  char value[64] = {};
  bool hidden = false;
  whenDialog("1909", [&](QDialog* d) {
    auto* e = d->findChild<QLineEdit*>("1760");
    hidden = e->echoMode() == QLineEdit::Password;
    e->setText("typed-secret");
    d->findChild<QCheckBox*>("1759")->setChecked(true);
    screenshot(d, "logon-value-password.png");
    click(d, "1");
  });
  EXPECT_EQ(1, automation::learnGetLogonValue(c, 3, true, 6, value));
  EXPECT_TRUE(hidden);
  EXPECT_STREQ("typed-", value);
  EXPECT_EQ("typed-secret", session::srecGetLogonData(*c->record).password.get());
  // A cancelled question gives 0; another kind -1.
  whenDialog("1909", [&](QDialog* d) { click(d, "2"); });
  EXPECT_EQ(0, automation::learnGetLogonValue(c, 2, true, 63, value));
  EXPECT_EQ(-1, automation::learnGetLogonValue(c, 4, true, 63, value));
  // A response box whose texts do not fit the request is refused with text 1905.
  EXPECT_EQ(0, automation::learnInsertResponseBox(*c, std::string(200, 't'), std::string(100, 'i')));
  EXPECT_EQ(1u, boxesWith(ztutil::utilText(1905)));
  // A session that closes with its recorder window open takes the window with it.
  command(c, sessionui::ID_SCRIPT_RECORD);
  ASSERT_TRUE(waitFor([&] { return window(c) != nullptr; }));
  QPointer<QWidget> w = window(c);
  closeAllSessions();
  EXPECT_TRUE(waitFor([&] { return w.isNull(); }));
}

TEST_F(Recorder, AWindowOutOfSpaceSaysSoOnceKeepsItsLinesAndTakesMoreOnceThereIsRoom) {
  ASSERT_TRUE(start());
  SessionContext* c = openSession(sessionFile("Full.zts", 9));
  ASSERT_NE(c, nullptr);
  command(c, sessionui::ID_SCRIPT_RECORD);
  ASSERT_TRUE(waitFor([&] { return window(c) != nullptr; }));
  ASSERT_TRUE(waitFor([&] { return automation::learnRecorderLines(*c).size() == 4; })) << linesOf(c);
  // Long typed pieces (each a run of TypeText lines) until the window has no room for one more.
  const std::string piece(60000, 'x');
  auto full = [&] { return boxesWith(ztutil::utilText(3333)); };
  for (int i = 0; i < 200 && full() == 0; ++i) automation::learnRecordEvent(*c, event(4, piece));
  ASSERT_EQ(1u, full()) << "the window never ran out of space";
  for (const auto& b : boxes.shown)
    if (b.text == ztutil::utilText(3333)) {
      EXPECT_EQ(ztutil::utilText(3334), b.caption);
      EXPECT_EQ(plat::MB_ICONSTOP, b.style & 0xF0);
    }
  const std::vector<std::string> kept = automation::learnRecorderLines(*c);
  size_t bytes = 0;
  for (const std::string& l : kept) bytes += l.size() + 2;
  EXPECT_LE(bytes, automation::LEARN_MAX_SCRIPT);
  EXPECT_GT(bytes, automation::LEARN_MAX_SCRIPT - 2 * piece.size());
  // More of it: no line is added, and the box is not shown again.
  automation::learnRecordEvent(*c, event(4, piece));
  automation::learnRecordEvent(*c, event(4, "short\r"));
  EXPECT_EQ(kept.size(), automation::learnRecorderLines(*c).size());
  EXPECT_EQ(1u, full());
  // The user clears the window: lines come again.
  auto* edit = window(c)->findChild<QPlainTextEdit*>("RecorderText");
  ASSERT_NE(edit, nullptr);
  edit->clear();
  automation::learnRecordEvent(*c, event(4, "short\r"));
  const std::vector<std::string> after = automation::learnRecorderLines(*c);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ("  Session.TypeText \"short\"+Chr$( 13 )+\"\"", after.back()) << linesOf(c);
  EXPECT_EQ(1u, full());
}

}  // namespace
