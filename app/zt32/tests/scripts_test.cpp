// Scripts as the program runs them: compiled and run on threads of their own against the
// object model, their dialogs on the user-interface thread, the lock they take for each member
// call while the program idles or shows a modal dialog, the stops (of one session, of no
// session, at exit), RunScript, compile errors, the command line and the start-up program, and
// a pre-connection script and a logon task against telnetd.
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "host/scripthost.h"
#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "session/scriptstate.h"
#include "shell/phonebook_window.h"
#include "telnetd_host.h"
#include "ztsf/ztsf.h"

namespace {

namespace fs = std::filesystem;
using automation::CScriptHost;

struct Scripts : zt32test::ProgramFixture {
  void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A script source in the data folder.
  std::string script(const std::string& name, const std::string& body) {
    write(dataPath(name), body);
    return name;
  }
  int run(const std::string& name, session::SessionContext* c = nullptr) {
    return shell::neighbours().runScriptOrProgram(c, name);
  }
  // The script dialog on the screen (message or input box), or null.
  template <class T>
  static T* scriptBox(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == name && !w->property("answered").toBool())
        if (auto* t = qobject_cast<T*>(w)) return t;
    return nullptr;
  }
  // Answers the script dialogs as they show (each runs a loop of its own, inside whatever the
  // test waits in: a timer reaches it there). Message boxes are noted in order and accepted
  // (after onMessage, when set); input boxes go to onInput.
  void answerDialogs() {
    answerer = std::make_unique<QTimer>();
    answerer->setInterval(10);
    QObject::connect(answerer.get(), &QTimer::timeout, [this] {
      if (auto* b = scriptBox<QMessageBox>("ScriptMsgBox")) {
        b->setProperty("answered", true);
        if (onMessage) onMessage(b);
        said.push_back(b->text().toStdString());
        b->accept();
      }
      if (auto* d = scriptBox<QInputDialog>("ScriptInputBox")) {
        d->setProperty("answered", true);
        if (onInput) onInput(d);
        d->accept();
      }
    });
    answerer->start();
  }
  // The next message a script showed.
  std::string takeMsgBox() {
    if (!answerer) answerDialogs();
    if (!waitFor([this] { return said.size() > taken; }, 60000)) return "(none)";
    return said[taken++];
  }
  void TearDown() override {
    answerer.reset();
    zt32test::ProgramFixture::TearDown();
  }
  std::unique_ptr<QTimer> answerer;
  std::vector<std::string> said;
  size_t taken = 0;
  std::function<void(QMessageBox*)> onMessage;
  std::function<void(QInputDialog*)> onInput;
  static int threads() { return CScriptHost::instance().ThreadCount(); }
  bool allEnded() { return waitFor([] { return threads() == 0; }, 60000); }
  void screenshot(QWidget* w, const char* name) {
    fs::create_directories(TV_SCREENSHOT_DIR);
    w->grab().save(QString(TV_SCREENSHOT_DIR) + "/" + name);
  }
};

TEST_F(Scripts, SourceCompilesRunsAndShowsItsMessageOnTheUserInterfaceThread) {
  ASSERT_TRUE(start());
  EXPECT_TRUE(shell::scriptHostInstalled());
  script("hello.qbs", "Sub Main\n  MsgBox \"version \" & telvaneVersion & \" \" & Application.telvaneVersion\nEnd Sub\n");
  EXPECT_EQ(1, run("hello.qbs"));
  EXPECT_EQ("version 7.0 7.0", takeMsgBox());
  EXPECT_TRUE(allEnded());
  // A script of no session runs for the program's own context, which counts it meanwhile.
  ASSERT_NE(session::sessProgramContext(), nullptr);
  EXPECT_EQ(shell::g_hwndPhonebook, session::sessProgramContext()->msgWindow);
  EXPECT_TRUE(waitFor([] { return !session::sessIsScriptRunning(*session::sessProgramContext()); }));
}

TEST_F(Scripts, InputBoxAnswerReachesTheScript) {
  ASSERT_TRUE(start());
  script("ask.qbs", "Sub Main\n  a$ = InputBox$(\"Your name:\", \"Logon\", \"guest\")\n  MsgBox \"hello \" & a$\nEnd Sub\n");
  std::string offered;
  onInput = [&](QInputDialog* d) {
    offered = d->textValue().toStdString();
    d->setTextValue("Ada");
    screenshot(d, "script-inputbox.png");
  };
  answerDialogs();
  ASSERT_EQ(1, run("ask.qbs"));
  EXPECT_EQ("hello Ada", takeMsgBox());
  EXPECT_EQ("guest", offered);
  EXPECT_TRUE(allEnded());
}

TEST_F(Scripts, MemberCallsDoNotWaitForThePeriodicYield) {
  ASSERT_TRUE(start());
  // 3000 calls: at one periodic yield each they would take five minutes.
  script("many.qbs",
         "Sub Main\n  For i = 1 To 3000\n    x = Application.error + error\n  Next\n  MsgBox \"done \" & CStr(x)\nEnd Sub\n");
  ASSERT_EQ(1, run("many.qbs"));
  EXPECT_EQ("done 0", takeMsgBox());
  EXPECT_TRUE(allEnded());
}

TEST_F(Scripts, ScriptsGetTheLockUnderAModalDialog) {
  ASSERT_TRUE(start());
  script("modal.qbs", "Sub Main\n  For i = 1 To 200\n    x = Application.error\n  Next\n  MsgBox \"through\"\nEnd Sub\n");
  std::string seen;
  QTimer::singleShot(0, [&] {
    QDialog modal(frame());
    modal.setObjectName("SomeModal");
    QTimer::singleShot(0, [&] { run("modal.qbs"); });
    QTimer::singleShot(0, [&] {
      seen = takeMsgBox();
      modal.reject();
    });
    modal.exec();
  });
  ASSERT_TRUE(waitFor([&] { return !seen.empty(); }, 90000));
  EXPECT_EQ("through", seen);
  EXPECT_TRUE(allEnded());
}

TEST_F(Scripts, StopWakesASleepingScriptAndEndsBusyOnesAndCallsToTheFrame) {
  ASSERT_TRUE(start());
  script("sleep.qbs", "Sub Main\n  TelvaneSleep 600000\n  MsgBox \"woke\"\nEnd Sub\n");
  script("busy.qbs", "Sub Main\n  Do\n    x = (x + 1) Mod 1000\n  Loop\nEnd Sub\n");
  script("calls.qbs", "Sub Main\n  Do\n    v = Phonebook.view\n  Loop\nEnd Sub\n");
  for (const char* s : {"sleep.qbs", "busy.qbs", "calls.qbs"}) ASSERT_EQ(1, run(s));
  ASSERT_TRUE(waitFor([] { return threads() == 3; }));
  session::SessionContext* none = session::sessProgramContext();
  ASSERT_TRUE(waitFor([&] { return session::sessIsScriptRunning(*none); }));
  // The phonebook's Script > Stop stops the scripts of no session.
  plat::postMessage(shell::g_hwndPhonebook, plat::WM_COMMAND, 33088, 0);
  EXPECT_TRUE(allEnded());
  EXPECT_FALSE(session::sessIsScriptRunning(*none));
  EXPECT_EQ(0u, boxesWith("woke"));
  EXPECT_EQ(nullptr, scriptBox<QMessageBox>("ScriptMsgBox"));
}

TEST_F(Scripts, StopForOneSessionLeavesTheOthers) {
  ASSERT_TRUE(start());
  SFHANDLE h = sfOpenSessionFile(homePath("one.zts").c_str());
  const std::string name = "One";
  sfPutSessionItem(h, session::ITEM_NAME, uint32_t(name.size() + 1), name.c_str());
  sfCloseSessionFile(h);
  session::SessionContext* c = openSession("one.zts");
  ASSERT_NE(c, nullptr);
  script("wait.qbs", "Sub Main\n  TelvaneSleep 600000\nEnd Sub\n");
  ASSERT_EQ(1, run("wait.qbs", c));
  ASSERT_EQ(1, run("wait.qbs"));
  ASSERT_TRUE(waitFor([] { return threads() == 2; }));
  EXPECT_TRUE(sessionui::sessionSeams().scriptRunning(*c));
  EXPECT_EQ("wait.qbs", session::sessGetRunningScript(*c));
  // The session window's Script > Stop.
  command(c, 33218);
  EXPECT_TRUE(waitFor([&] { return threads() == 1; }));
  EXPECT_FALSE(sessionui::sessionSeams().scriptRunning(*c));
  EXPECT_TRUE(CScriptHost::instance().ScriptRunning(session::sessProgramContext()));
}

TEST_F(Scripts, RunningScriptsEndAtExit) {
  ASSERT_TRUE(start());
  script("busy.qbs", "Sub Main\n  Do\n    v = Phonebook.view\n    TelvaneSleep 1\n  Loop\nEnd Sub\n");
  script("spin.qbs", "Sub Main\n  Do\n    x = (x + 1) Mod 1000\n  Loop\nEnd Sub\n");
  ASSERT_EQ(1, run("busy.qbs"));
  ASSERT_EQ(1, run("spin.qbs"));
  ASSERT_TRUE(waitFor([] { return threads() == 2; }));
  ASSERT_TRUE(exitProgram());
  EXPECT_EQ(0, threads());
}

TEST_F(Scripts, RunScriptFindsTheFileWhereTheRunLooksAndReportsWhatItCannotRun) {
  ASSERT_TRUE(start());
  write(dataPath("notes.txt"), "plain text\n");
  script("second.qbs", "Sub Main\n  MsgBox \"second\"\nEnd Sub\n");
  script("first.qbs",
         "Sub Main\n  RunScript \"missing.qbs\"\n  a = error\n  RunScript \"notes.txt\"\n  b = error\n"
         "  RunScript \"second.qbs\"\n  c = error\n  MsgBox CStr(a) & \" \" & CStr(b) & \" \" & CStr(c)\nEnd Sub\n");
  ASSERT_EQ(1, run("first.qbs"));
  std::string first = takeMsgBox();
  std::string second = takeMsgBox();
  // The two boxes come from two threads: either may come first.
  if (first == "second") std::swap(first, second);
  EXPECT_EQ("-12 -13 0", first);
  EXPECT_EQ("second", second);
  EXPECT_TRUE(allEnded());
}

TEST_F(Scripts, CompileErrorIsShownAndNothingRuns) {
  ASSERT_TRUE(start());
  script("broken.qbs", "Sub Main\n  x = (1 +\nEnd Sub\n");
  EXPECT_EQ(1, run("broken.qbs"));
  EXPECT_EQ(1u, boxesWith("Error 1001 in"));
  EXPECT_EQ(0u, boxesWith("was not found"));
  EXPECT_EQ(0, threads());
  EXPECT_EQ("", session::sessGetRunningScript(*session::sessProgramContext()));
  // A name found nowhere is reported once.
  EXPECT_EQ(0, run("nowhere.qbs"));
  EXPECT_EQ(1u, boxesWith("was not found"));
}

TEST_F(Scripts, RunTimeErrorIsShownWithTheScriptsName) {
  ASSERT_TRUE(start());
  script("divide.qbs", "Sub Main\n  x = 0\n  y = 1 / x\nEnd Sub\n");
  ASSERT_EQ(1, run("divide.qbs"));
  ASSERT_TRUE(allEnded());
  ASSERT_EQ(1u, boxesWith("Run-time error 11 in"));
  std::string text;
  for (auto& b : boxes.shown)
    if (b.text.find("Run-time error") != std::string::npos) text = b.text;
  EXPECT_NE(text.find("divide.qbs, line 3"), std::string::npos) << text;
  // What the user sees: the box with that text over the frame.
  QMessageBox shown(QMessageBox::Warning, "Telvane", QString::fromStdString(text), QMessageBox::Ok, frame());
  shown.show();
  screenshot(&shown, "script-runtime-error.png");
}

TEST_F(Scripts, ProjectRunsItsModulesAsOneScript) {
  ASSERT_TRUE(start());
  auto& n = shell::neighbours();
  script("helper.qbs", "Sub Unused\nEnd Sub\n");
  script("main.qbs", "Sub Main\n  MsgBox \"project\"\nEnd Sub\n");
  ASSERT_EQ(1, n.scriptCompile(nullptr, dataPath("helper.qbs"), false));
  ASSERT_EQ(1, n.scriptCompile(nullptr, dataPath("main.qbs"), false));
  // The entry point is looked for in every module, in the project's order.
  write(dataPath("both.qbp"), "helper.qbc\nmain.qbc\n");
  ASSERT_EQ(1, run("both.qbp"));
  EXPECT_EQ("project", takeMsgBox());
  EXPECT_TRUE(allEnded());
  // No module holds Main: nothing starts.
  write(dataPath("nomain.qbp"), "helper.qbc\n");
  EXPECT_EQ(1, run("nomain.qbp"));
  EXPECT_EQ(1u, boxesWith("Entry point error"));
  EXPECT_EQ(0, threads());
}

TEST_F(Scripts, CommandLineCompiledScriptAndStartUpProgramRun) {
  ASSERT_TRUE(start());
  script("cmd.qbs", "Sub Main\n  MsgBox \"from the command line\"\nEnd Sub\n");
  ASSERT_EQ(1, shell::neighbours().scriptCompile(nullptr, dataPath("cmd.qbs"), false));
  ASSERT_TRUE(fs::exists(dataPath("cmd.qbc")));
  ASSERT_TRUE(restart({QString::fromStdString(dataPath("cmd.qbc"))}));
  EXPECT_EQ("from the command line", takeMsgBox());
  EXPECT_TRUE(allEnded());
  // A program the phonebook window is handed runs as the start-up program: for no session,
  // "zt32host" with the token of none.
  const std::string host = dataPath("zt32host");
  fs::copy_file(std::string(TV_PROGRAM_DIR) + "/tvp_argdump", host);
  fs::permissions(host, fs::perms::owner_all);
  fs::current_path(dataPath());
  plat::sendMessage(shell::g_hwndPhonebook, shell::ZTM_RUN_PROGRAM, 0, reinterpret_cast<plat::LPARAM>(strdup("zt32host")));
  EXPECT_TRUE(waitFor([&] { return fs::exists(dataPath("[TELVANE:000]")); }));
  EXPECT_EQ("zt32host", session::sessGetRunningScript(*session::sessProgramContext()));
}

TEST_F(Scripts, PreConnectionScriptRunsBeforeTheCallAndTheLogonTaskAtConnect) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'welcome to the host\\r\\n'\nwhile :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  write(homePath("pre.qbs"), "Sub Main\n  MsgBox \"before the call\"\nEnd Sub\n");
  write(homePath("logon.qbs"), "Sub Main\n  MsgBox \"logon task\"\nEnd Sub\n");
  const std::string path = homePath("host.zts");
  SFHANDLE h = sfOpenSessionFile(path.c_str());
  auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
  put(session::ITEM_NAME, "Script host");
  put(session::ITEM_DEVICE, "Telnet");
  put(session::ITEM_DESTINATION, "127.0.0.1:" + std::to_string(host.port));
  put(session::ITEM_PRECONNECT, "pre.qbs");
  put(session::ITEM_LOGON_SCRIPT, "logon.qbs");
  sfCloseSessionFile(h);
  session::SessionContext* c = openSession(path);
  ASSERT_NE(c, nullptr);
  auto screen = [&] {
    std::string all;
    for (const std::string& row : session::termScreenRows(*c)) all += row + "\n";
    return all;
  };
  command(c, sessionui::ID_CONNECT);
  uint32_t step = 0;
  bool calledMeanwhile = true;
  onMessage = [&](QMessageBox* b) {
    if (b->text() != "before the call") return;
    step = c->connectStep;
    calledMeanwhile = screen().find("welcome") != std::string::npos;
  };
  answerDialogs();
  EXPECT_EQ("before the call", takeMsgBox());
  // The call waited for the script.
  EXPECT_EQ(2u, step);
  EXPECT_FALSE(calledMeanwhile);
  EXPECT_EQ("logon task", takeMsgBox());
  EXPECT_TRUE(waitFor([&] { return screen().find("welcome to the host") != std::string::npos; }, 60000)) << screen();
  EXPECT_TRUE(allEnded());
}

}  // namespace
