// Scripts as the program runs them: compiled and run on threads of their own against the
// object model, their dialogs on the user-interface thread, the lock they take for each member
// call while the program idles or shows a modal dialog, the stops (of one session, of no
// session, at exit), RunScript, compile errors, the command line and the start-up program, and
// a pre-connection script and a logon task against telnetd.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/scripthost.h"
#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/printecho.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "session/scriptstate.h"
#include "shell/phonebook_window.h"
#include "shell/prefs.h"
#include "sessionui/sessdoc.h"
#include "ztutil/conn.h"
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
  // A Telnet session file in the test's home with its pre-connection program and logon task.
  std::string telnetSession(const std::string& file, uint16_t port, const std::string& pre, const std::string& logon) {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Script host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1:" + std::to_string(port));
    if (!pre.empty()) put(session::ITEM_PRECONNECT, pre);
    if (!logon.empty()) put(session::ITEM_LOGON_SCRIPT, logon);
    sfCloseSessionFile(h);
    return path;
  }
  static std::string screenOf(session::SessionContext* c) {
    std::string all;
    for (const std::string& row : session::termScreenRows(*c)) all += row + "\n";
    return all;
  }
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

TEST_F(Scripts, ApplicationAndPhonebookMembersReachTheProgram) {
  ASSERT_TRUE(start());
  script("members.qbs",
         "Sub Main\n"
         "  Phonebook.view = TV_LIST\n  a = Phonebook.view\n"
         "  Phonebook.view = TV_FILES\n  b = Phonebook.error\n"
         "  SizeTelvane 5\n  c = error\n"
         "  MenuString \"x\"\n  d = error\n"
         "  SizeTelvane TV_S_MIN\n  e = error\n"
         "  MsgBox a & \" \" & b & \" \" & c & \" \" & d & \" \" & e & \" \" & exePath\n"
         "End Sub\n");
  ASSERT_EQ(1, run("members.qbs"));
  // A refused view and size answer -2; MenuString leaves the last error in place.
  EXPECT_EQ("7 -2 -2 -2 0 " + shell::g_programFolder, takeMsgBox());
  EXPECT_TRUE(allEnded());
  EXPECT_EQ(0x3000, shell::prefsGetPbViewMode());
  EXPECT_TRUE(waitFor([&] { return frame()->isMinimized(); }));
}

TEST_F(Scripts, StopWakesASleepingScriptAndEndsBusyOnesAndCallsToTheFrame) {
  ASSERT_TRUE(start());
  script("sleep.qbs", "Sub Main\n  TelvaneSleep 600000\n  MsgBox \"woke\"\nEnd Sub\n");
  script("busy.qbs", "Sub Main\n  Do\n    x = (x + 1) Mod 1000\n  Loop\nEnd Sub\n");
  script("calls.qbs", "Sub Main\n  Do\n    v = Phonebook.view\n  Loop\nEnd Sub\n");
  script("box.qbs", "Sub Main\n  MsgBox \"unanswered\"\n  MsgBox \"after\"\nEnd Sub\n");
  for (const char* s : {"sleep.qbs", "busy.qbs", "calls.qbs", "box.qbs"}) ASSERT_EQ(1, run(s));
  session::SessionContext* none = session::sessProgramContext();
  // Once all four run and the box is up (it runs a loop of its own: a timer reaches it there),
  // the phonebook's Script > Stop stops the scripts of no session.
  bool posted = false;
  QTimer t;
  t.setInterval(10);
  QObject::connect(&t, &QTimer::timeout, [&] {
    if (posted || threads() != 4 || !session::sessIsScriptRunning(*none) || !scriptBox<QMessageBox>("ScriptMsgBox"))
      return;
    posted = true;
    plat::postMessage(shell::g_hwndPhonebook, plat::WM_COMMAND, 33088, 0);
  });
  t.start();
  ASSERT_TRUE(waitFor([&] { return posted; }, 60000));
  EXPECT_TRUE(allEnded());
  t.stop();
  EXPECT_FALSE(session::sessIsScriptRunning(*none));
  EXPECT_EQ(0u, boxesWith("woke"));
  // The stopped script's box went with it, and its next never came.
  EXPECT_TRUE(waitFor([] { return scriptBox<QMessageBox>("ScriptMsgBox") == nullptr; }));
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
  // While it runs the session window offers Stop and no second Run.
  sessionui::CSessFrame* f = frameOf(c);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->commandEnabled(sessionui::ID_SCRIPT_STOP));
  EXPECT_FALSE(f->commandEnabled(sessionui::ID_SCRIPT_RUN));
  // The session window's Script > Stop.
  command(c, sessionui::ID_SCRIPT_STOP);
  EXPECT_TRUE(waitFor([&] { return threads() == 1; }));
  EXPECT_FALSE(sessionui::sessionSeams().scriptRunning(*c));
  EXPECT_FALSE(f->commandEnabled(sessionui::ID_SCRIPT_STOP));
  EXPECT_TRUE(f->commandEnabled(sessionui::ID_SCRIPT_RUN));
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

// A second start of ZT32 (the program itself, another process of the same user) hands its
// command line to the running program, which treats it as a first start treats its own: the
// compiled script runs, named relative to the second start's folder; a script source is not run.
TEST_F(Scripts, ASecondStartsCommandLineRunsInTheRunningProgram) {
  const QString runtime = home + "/runtime";
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  app->instanceFolder = runtime + "/telvane";  // where a start with this XDG_RUNTIME_DIR looks
  ASSERT_TRUE(start());
  script("handed.qbs", "Sub Main\n  MsgBox \"from the second start\"\nEnd Sub\n");
  script("source.qbs", "Sub Main\n  MsgBox \"a source ran\"\nEnd Sub\n");
  ASSERT_EQ(1, shell::neighbours().scriptCompile(nullptr, dataPath("handed.qbs"), false));
  ASSERT_TRUE(fs::exists(dataPath("handed.qbc")));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", runtime);
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  QProcess second;
  second.setProcessEnvironment(env);
  second.setWorkingDirectory(QString::fromStdString(dataPath()));
  second.start(QString(TV_PROGRAM_DIR) + "/ZT32", {"source.qbs", "handed.qbc"});
  ASSERT_TRUE(second.waitForStarted(10000));
  EXPECT_EQ("from the second start", takeMsgBox());
  EXPECT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(allEnded());
  EXPECT_EQ(said, (std::vector<std::string>{"from the second start"}));
}

TEST_F(Scripts, PreConnectionProgramThatIsNotThereLetsTheCallGoAtOnce) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'welcome to the host\\r\\n'\nwhile :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession(telnetSession("gone.zts", host.port, "gone.qbs", ""));
  ASSERT_NE(c, nullptr);
  command(c, sessionui::ID_CONNECT);
  EXPECT_TRUE(waitFor([&] { return screenOf(c).find("welcome to the host") != std::string::npos; }, 60000)) << screenOf(c);
  EXPECT_EQ(1u, boxesWith("was not found"));
  EXPECT_EQ(0u, c->connectStep);
}

TEST_F(Scripts, PreConnectionScriptRunsBeforeTheCallAndTheLogonTaskAtConnect) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'welcome to the host\\r\\n'\nwhile :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  write(homePath("pre.qbs"), "Sub Main\n  MsgBox \"before the call\"\nEnd Sub\n");
  write(homePath("logon.qbs"), "Sub Main\n  MsgBox \"logon task\"\nEnd Sub\n");
  session::SessionContext* c = openSession(telnetSession("host.zts", host.port, "pre.qbs", "logon.qbs"));
  ASSERT_NE(c, nullptr);
  auto screen = [&] { return screenOf(c); };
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

// A logon as a script makes it: the script opens the session file (which calls the host),
// answers the host's prompts and reads the screen. The host's first prompt comes before the script's first
// wait starts (the wait for the connection polls): the held input still reaches that wait.
TEST_F(Scripts, LogonScriptOpensConnectsAnswersThePromptsAndReadsTheScreen) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'login: '\nread user\nprintf 'Password: '\nstty -echo\nread pw\n"
                         "printf '\\r\\nwelcome %s\\r\\nline one\\r\\nline two\\r\\n$ ' \"$user\"\n"
                         "read cmd\nprintf 'ab\\bc\\r'\nread last\nprintf '\\r\\nbye\\r\\n'\n"));
  ASSERT_TRUE(start());
  const std::string file = telnetSession("logon.zts", host.port, "", "");
  script("logon.qbs",
         "Sub Main\n"
         "  Session.OpenSession \"" + file + "\"\n  a = Session.error\n"
         "  Session.WaitForConnection TV_CONNECTED, 60000\n  b = Session.error\n"
         "  i = Session.WaitForString(\"Password:\" & Chr$(0) & \"login: \", 60000)\n  c = Session.error\n"
         "  Session.TypeText \"guest\" & Chr$(13)\n"
         "  j = Session.WaitForPrompt(\"Password: \" & Chr$(0), 200, 60000)\n  d = Session.error\n"
         "  Session.TypeText \"secret\" & Chr$(13)\n"
         "  Session.WaitForLines 3, 60000\n  e = Session.error\n"
         "  Session.WaitForLull 300, 60000\n  f = Session.error\n"
         "  s$ = \"\"\n"
         "  For r = 1 To 8\n    s$ = s$ & Session.GetTextFromScreen(r, 0, 40) & \"|\"\n  Next\n"
         "  MsgBox a & \" \" & b & \" \" & i & \" \" & c & \" \" & j & \" \" & d & \" \" & e & \" \" & f & \" \""
         " & Session.connectionStatus\n"
         "  MsgBox s$\n"
         "  Session.TypeText \"go\" & Chr$(13)\n"
         "  x$ = Session.GetInput(TV_GI_BACKSPACE + TV_GI_EOL, 10, 60000, 60000)\n"
         "  n = Session.numberReceived\n"
         "  MsgBox Session.error & \" \" & n & \" \" & Left$(x$, 2) & \" \" & Asc(Mid$(x$, 3, 1)) & \" \" & Len(x$)\n"
         "  Session.TypeText \"exit\" & Chr$(13)\n"
         "  Session.WaitForConnection TV_DISCONNECTED, 60000\n  g = Session.error\n"
         "  MsgBox g & \" \" & Session.connectionStatus\n"
         "End Sub\n");
  ASSERT_EQ(1, run("logon.qbs"));
  // The second text of the list matched first ("login: "), then the prompt; every wait answered 0.
  EXPECT_EQ("0 0 1 0 0 0 0 0 1", takeMsgBox());
  const std::string screen = takeMsgBox();
  EXPECT_NE(screen.find("login: guest"), std::string::npos) << screen;
  EXPECT_NE(screen.find("welcome guest"), std::string::npos) << screen;
  EXPECT_NE(screen.find("line two"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("secret"), std::string::npos) << screen;
  session::SessionContext* c = sessionui::sessFindOpen(file);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(1u, c->noAsk);
  screenshot(frame(), "script-logon-session.png");
  // The remote user's a, b, backspace, c and CR: the line is a, c and its CR.
  EXPECT_EQ("0 3 ac 13 10", takeMsgBox());
  EXPECT_EQ("0 2", takeMsgBox());
  EXPECT_TRUE(allEnded());
}

// The members' refusals: a bound object cannot open another session, a list without a text
// (a prompt without its NUL, an empty string) is refused without waiting, the waits of a session that is not connected answer -8 at once, a
// state that is not one answers -2, and a closed session leaves the object unbound.
TEST_F(Scripts, SessionMembersRefuseWhatTheyCannotDo) {
  ASSERT_TRUE(start());
  const std::string file = telnetSession("idle.zts", 9, "", "");
  script("refuse.qbs",
         "Sub Main\n"
         "  Session.WaitForLull 10, 100\n  a = Session.error\n"
         "  Session.OpenSession \"" + homePath("missing.zts") + "\"\n  b = Session.error\n"
         "  Session.OpenSession \"\"\n  c = Session.error\n"
         "  Session.CreateSession \"" + file + "\"\n  d = Session.error\n"
         "  Session.OpenSession \"" + file + "\"\n  e = Session.error\n"
         "  x = Session.WaitForString(\"login:\" & Chr$(0), 600000)\n  f = Session.error\n"
         "  Session.WaitForLull 10, 600000\n  g = Session.error\n"
         "  Session.WaitForLines 1, 600000\n  h = Session.error\n"
         "  y = Session.WaitForPrompt(\"no end\", 10, 600000)\n  i = Session.error\n"
         "  z = Session.WaitForString(\"\", 600000)\n  n = Session.error\n"
         "  Session.WaitForConnection 9, 600000\n  j = Session.error\n"
         "  Session.WaitForConnection TV_DISCONNECTED, 600000\n  k = Session.error\n"
         "  v$ = Session.GetRuntimeValue(TV_RV_USERID, False)\n  o = Session.error\n"
         "  w$ = Session.GetInput(3, 0, 100, 100)\n  p = Session.error\n"
         "  MsgBox o & \" \" & Len(v$) & \" \" & Asc(v$) & \" \" & p & \" \" & Len(w$)\n"
         "  Session.SetDataString 20, \"kept\"\n  Session.SetDataString 3, \"three\"\n"
         "  Session.SetDataString 3, \"\"\n  q = Session.error\n"
         "  t1$ = Session.GetDataString(0)\n  q1 = Session.error\n"
         "  t2$ = Session.GetDataString(21)\n  q2 = Session.error\n"
         "  t3$ = Session.GetDataString(3)\n  q3 = Session.error\n"
         "  Session.ConnectAndDial TV_CNCT_DO_NOT_DIAL, \"\"\n  q4 = Session.error\n"
         "  Session.logonTask = \"\"\n  q5 = Session.error\n"
         "  Session.logonTask = \"after.qbs\"\n"
         "  Session.ADLOverride = True\n  Session.SkipConnection\n"
         "  ad = 0\n  If Session.ADLOverride Then\n    ad = 1\n  End If\n"
         "  MsgBox Session.GetDataString(20) & \" \" & q & \" [\" & t1$ & t2$ & t3$ & \"] \" & q1 & \" \" & q2 & \" \""
         " & q3 & \" \" & q4 & \" \" & q5 & \" \" & ad\n"
         "  Session.CloseSession\n  l = Session.error\n"
         "  Session.TypeText \"x\"\n  m = Session.error\n"
         "  MsgBox a & \" \" & b & \" \" & c & \" \" & d & \" \" & e & \" \" & f & \" \" & g & \" \" & h & \" \""
         " & i & \" \" & n & \" \" & j & \" \" & k & \" \" & l & \" \" & m\n"
         "End Sub\n");
  // The session as the second box shows it: the script waits in the box, and closes the
  // session once it is answered.
  struct Seen {
    bool open = false;
    std::string string20, logon;
    bool string3 = true, adl = false;
    uint32_t step = 0;
  } seen;
  onMessage = [&](QMessageBox* box) {
    session::SessionContext* c = sessionui::sessFindOpen(file);
    if (!c || !box->text().startsWith("kept ")) return;
    seen.open = true;
    seen.string20 = c->dataStrings.get(19).value_or("");
    seen.string3 = c->dataStrings.get(2).has_value();
    seen.logon = session::srecGetLogonScript(*c->record).text();
    seen.adl = session::sessGetAutoDownloadOverride(*c);
    seen.step = c->connectStep;
  };
  ASSERT_EQ(1, run("refuse.qbs"));
  // No user id: a CR alone. No room for input: refused with an empty text.
  EXPECT_EQ("0 1 13 -2 0", takeMsgBox());
  // Data strings are 1 to 20 (0 and 21 refused, empty); an empty text unsets one.
  EXPECT_EQ("kept 0 [] -2 -2 0 -2 -2 1", takeMsgBox());
  ASSERT_TRUE(seen.open);
  EXPECT_EQ("kept", seen.string20);
  EXPECT_FALSE(seen.string3);
  EXPECT_EQ("after.qbs", seen.logon);
  EXPECT_TRUE(seen.adl);
  EXPECT_EQ(4u, seen.step);
  EXPECT_EQ("-5 -12 -2 0 -5 -8 -8 -8 -2 -2 -2 0 0 -5", takeMsgBox());
  EXPECT_TRUE(allEnded());
  EXPECT_TRUE(waitFor([] { return session::sessOpenSessions().empty(); }, 60000));
}

// A created session connects when the script asks. A stop wakes a script inside a wait of the
// session's engine at once: the wait answers -11
// and the script ends there.
TEST_F(Scripts, StopEndsAWaitForLullAtOnce) {
  telnettest::TelnetdHost host;
  // The host keeps the line busy, so the lull never comes.
  ASSERT_TRUE(host.start("while :; do printf 'tick\\r\\n'; sleep 0.05; done\n"));
  ASSERT_TRUE(start());
  const std::string file = telnetSession("busy.zts", host.port, "", "");
  script("lull.qbs",
         "Sub Main\n"
         "  Session.CreateSession \"" + file + "\"\n"
         "  Session.Connect TV_CNCT_STANDARD\n"
         "  Session.WaitForConnection TV_CONNECTED, 60000\n"
         "  Session.WaitForLines 1, 60000\n"
         "  MsgBox \"waiting \" & Session.error\n"
         "  Session.WaitForLull 600000, 600000\n"
         "  MsgBox \"after the wait \" & Session.error\n"
         "End Sub\n");
  ASSERT_EQ(1, run("lull.qbs"));
  EXPECT_EQ("waiting 0", takeMsgBox());
  session::SessionContext* c = sessionui::sessFindOpen(file);
  ASSERT_NE(c, nullptr);
  // The script is in its wait once the engine has taken it (the link's no-watch bit goes).
  EXPECT_TRUE(waitFor([&] { return c->link && !(ztutil::linkStatus(c->link) & ztutil::LINK_NO_WATCHES); }, 60000));
  CScriptHost::instance().StopScripts(nullptr);
  EXPECT_TRUE(allEnded());
  EXPECT_EQ(0u, boxesWith("after the wait"));
  for (const std::string& m : said) EXPECT_EQ(m.find("after the wait"), std::string::npos) << m;
}

// What a script does to the terminal of a session: local text is shown and never sent (also a
// text longer than one engine request), the emulator display off hides the host's text from
// the screen while the waits still see it, the ASCII settings pair with their names (the
// switches and the values, the wrap switch among them) and echo and 7-bit stripping have
// members of their own, a capture pauses and resumes, and the log takes an entry.
TEST_F(Scripts, TerminalTextEchoAsciiCaptureAndLogMembers) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'ready\\r\\n'\n"
                         "while read cmd; do\n  case \"$cmd\" in\n"
                         "    quiet*) printf 'hidden text\\r\\n' ;;\n"
                         "    loud*) printf 'shown text\\r\\n' ;;\n"
                         "    *) printf 'got:%s\\r\\n' \"$cmd\" ;;\n  esac\ndone\n"));
  ASSERT_TRUE(start());
  const std::string file = telnetSession("term.zts", host.port, "", "");
  const std::string capture = homePath("capture.txt"), log = homePath("session.log");
  auto q = [](const std::string& t) { return "\"" + t + "\""; };
  const char* switches[] = {"asciiAppendLFSend",    "asciiExpandBlankToSpace", "asciiLocalEcho",
                            "asciiWaitForLineEnd",  "asciiAppendLFReceive",    "ascii7BitReceive",
                            "asciiRemoteEcho",      "asciiWrapLines",          "asciiShowHex"};
  std::string setAll[2], readAll;
  for (const char* sw : switches) {
    setAll[0] += std::string("  Session.") + sw + " = False\n";
    setAll[1] += std::string("  Session.") + sw + " = True\n";
    readAll += std::string("  If Session.") + sw + " Then\n    s$ = s$ & \"1\"\n  Else\n    s$ = s$ & \"0\"\n  End If\n";
  }
  auto wait = [&](const std::string& text) {
    return "  i = Session.WaitForString(" + q(text) + " & Chr$(0), 60000)\n  e$ = e$ & Session.error & \" \"\n";
  };
  // An echo member and the setting it sets: 1 after Enable, 0 after Disable.
  std::string echo;
  for (auto [member, setting] : {std::pair{"LocalEcho", "asciiLocalEcho"}, std::pair{"RemoteEcho", "asciiRemoteEcho"},
                                 std::pair{"7BitStrip", "ascii7BitReceive"}})
    for (const char* how : {"Enable", "Disable"})
      echo += std::string("  Session.") + how + member + "\n  If Session." + setting +
              " Then\n    s$ = s$ & \"1\"\n  Else\n    s$ = s$ & \"0\"\n  End If\n";
  script("term.qbs",
         "Sub Main\n"
         "  Session.OpenSession " + q(file) + "\n"
         "  Session.WaitForConnection TV_CONNECTED, 60000\n" + wait("ready") +
         "  Session.TypeLocalText \"local words\" & Chr$(13) & Chr$(10)\n"
         "  t$ = \"\"\n  For k = 1 To 14\n    t$ = t$ & \"row \" & k & \" of the local text .........................\" & Chr$(13) & Chr$(10)\n  Next\n"
         "  Session.TypeLocalText t$ & \"[tail]\" & Chr$(13) & Chr$(10)\n  e$ = e$ & Session.error & \" \"\n"
         "  Session.TypeText \"after\" & Chr$(13)\n" + wait("got:after") +
         "  Session.DisableEmulatorDisplay\n"
         "  Session.TypeText \"quiet\" & Chr$(13)\n" + wait("hidden text") +
         "  Session.EnableEmulatorDisplay\n"
         "  Session.TypeText \"loud\" & Chr$(13)\n" + wait("shown text") +
         "  MsgBox \"text \" & e$\n"
         // The switches on, then the values.
         + setAll[1] +
         "  Session.asciiInputWaitChar = 62\n  Session.asciiOutputTabValue = 4\n"
         "  Session.asciiCharDelayValue = 7\n  Session.asciiLineDelayValue = 40\n  Session.asciiInputTabValue = 5\n"
         "  s$ = \"\"\n" + readAll +
         "  MsgBox \"on \" & s$ & \" \" & Session.asciiInputWaitChar & \" \" & Session.asciiOutputTabValue & \" \""
         " & Session.asciiCharDelayValue & \" \" & Session.asciiLineDelayValue & \" \" & Session.asciiInputTableValue\n"
         + setAll[0] + "  s$ = \"\"\n" + readAll + "  s$ = s$ & \" \"\n" + echo +
         "  MsgBox \"off \" & s$\n"
         // Capture: a unit that is none and a command that is none are refused.
         "  Session.captureFileName = " + q(capture) + "\n"
         "  Session.CaptureToFileBegin 5, 1\n  c1 = Session.error\n"
         "  Session.CaptureToFileBegin TV_C_RAW, 1\n  c2 = Session.error\n"
         "  MsgBox \"capture \" & c1 & \" \" & c2 & \" \" & Session.captureFileName\n"
         "  Session.TypeText \"one\" & Chr$(13)\n" + wait("got:one") +
         "  Session.CaptureToFileControl TV_C_PAUSE\n"
         "  Session.TypeText \"two\" & Chr$(13)\n" + wait("got:two") +
         "  Session.CaptureToFileControl TV_C_RESUME\n"
         "  Session.TypeText \"three\" & Chr$(13)\n" + wait("got:three") +
         "  Session.CaptureToFileControl 4\n  c3 = Session.error\n"
         "  Session.CaptureToFileControl TV_C_END\n  c4 = Session.error\n"
         "  Session.logFileName = \"\"\n  l1 = Session.error\n"
         "  Session.logFileName = " + q(log) + "\n"
         "  Session.WriteLogEntry \"an entry of the script\"\n"
         "  Session.ClearOutputBuffer\n  l2 = Session.error\n"
         "  MsgBox \"end \" & e$ & c3 & \" \" & c4 & \" \" & l1 & \" \" & l2 & \" \" & Session.logFileName\n"
         "End Sub\n");
  session::SessionContext* c = nullptr;
  ztutil::AsciiOptions on;
  int16_t captureWord = 0;
  onMessage = [&](QMessageBox* b) {
    if (!c) c = sessionui::sessFindOpen(file);
    if (c && c->link && b->text().startsWith("on ")) on = ztutil::linkGetAsciiOptions(c->link);
    if (c && c->record && b->text().startsWith("capture ")) captureWord = session::srecGetCaptureState(*c->record);
  };
  ASSERT_EQ(1, run("term.qbs"));
  EXPECT_EQ("text 0 0 0 0 0 ", takeMsgBox());
  ASSERT_NE(c, nullptr);
  const std::string screen = screenOf(c);
  EXPECT_NE(screen.find("local words"), std::string::npos) << screen;
  EXPECT_NE(screen.find("row 14 of the local text"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[tail]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("got:after"), std::string::npos) << screen;
  EXPECT_NE(screen.find("shown text"), std::string::npos) << screen;
  // Shown, never sent: the host answered only what was typed.
  EXPECT_EQ(screen.find("got:local"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("got:row"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("hidden text"), std::string::npos) << screen;

  EXPECT_EQ("on 111111111 62 4 7 40 5", takeMsgBox());
  EXPECT_TRUE(on.uploadLineFeeds && on.expandBlankLines && on.localEcho && on.waitForChar && on.appendLineFeeds &&
              on.strip8thBit && on.remoteEcho && on.wrapLines && on.hexView);
  EXPECT_EQ(62, on.waitChar);
  EXPECT_TRUE(on.convertTabs);
  EXPECT_EQ(4, on.tabSpaces);
  EXPECT_EQ(7, on.charDelayMs);
  EXPECT_EQ(40, on.lineDelayMs);
  EXPECT_EQ(5, on.incomingTabs);
  EXPECT_EQ("off 000000000 101010", takeMsgBox());

  // Raw capture appending: the unit's bit, the open mode's and the capture bit.
  EXPECT_EQ("capture -2 0 " + capture, takeMsgBox());
  EXPECT_EQ(0x9001, uint16_t(captureWord));
  EXPECT_EQ("end 0 0 0 0 0 0 0 0 -2 0 -2 0 " + log, takeMsgBox());
  EXPECT_TRUE(allEnded());
  const std::string captured = telnettest::readText(capture);
  EXPECT_NE(captured.find("got:one"), std::string::npos) << captured;
  EXPECT_EQ(captured.find("got:two"), std::string::npos) << captured;
  EXPECT_NE(captured.find("got:three"), std::string::npos) << captured;
  EXPECT_EQ("an entry of the script", telnettest::readText(log));
}

// The line of a serial session on a real pseudo-terminal: the speed, data bits, parity and
// stop bits a script writes reach the port (one combined mode word serves all three writes),
// a field with none or two of its values is refused, and the dialing, answering and driver
// settings read back what was written.
TEST_F(Scripts, LineMembersSetTheSerialPort) {
  int master = -1, slave = -1;
  char name[64] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  ASSERT_TRUE(start());
  const std::string file = writeSerialSession(homePath("serial.zts"), name);
  auto errs = [](std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* l : lines) out += std::string("  ") + l + "\n  e$ = e$ & Session.error & \" \"\n";
    return out;
  };
  const std::string modes = " & Session.baudRate & \" \" & Session.bitsPerCharacter & \" \" & Session.parity & \" \" & Session.stopBits\n";
  script("line.qbs",
         "Sub Main\n"
         "  Session.OpenSession \"" + file + "\"\n"
         "  Session.WaitForConnection TV_CONNECTED, 60000\n" +
         errs({"Session.baudRate = 19200", "Session.bitsPerCharacter = TV_M_7_BIT", "Session.parity = TV_M_E_PRTY",
               "Session.stopBits = TV_M_2_STOP"}) +
         "  MsgBox \"7E2 \" & e$" + modes +
         "  e$ = \"\"\n  m = TV_M_8_BIT + TV_M_N_PRTY + TV_M_1_STOP\n" +
         errs({"Session.bitsPerCharacter = m", "Session.parity = m", "Session.stopBits = m"}) +
         "  MsgBox \"8N1 \" & e$" + modes +
         "  e$ = \"\"\n" +
         errs({"Session.bitsPerCharacter = 3", "Session.stopBits = 384", "Session.parity = 12", "Session.parity = 0",
               "Session.dialingMethod = 3"}) +
         "  MsgBox \"refused \" & e$" + modes +
         "  d1 = Session.dialingMethod\n  Session.dialingMethod = TV_PT_PULSE\n  d2 = Session.dialingMethod\n"
         "  Session.dialingMethod = TV_PT_TONE\n  d3 = Session.dialingMethod\n"
         "  Session.ringsForAnswer = 3\n  r = Session.ringsForAnswer\n"
         "  a$ = \"\"\n  Session.autoDetect = True\n  If Session.autoDetect Then\n    a$ = a$ & \"1\"\n  Else\n    a$ = a$ & \"0\"\n  End If\n"
         "  Session.autoDetect = False\n  If Session.autoDetect Then\n    a$ = a$ & \"1\"\n  Else\n    a$ = a$ & \"0\"\n  End If\n"
         "  Session.ComDriverSpecial \"SET AUTODETECT=1\"\n  If Session.autoDetect Then\n    a$ = a$ & \"1\"\n  Else\n    a$ = a$ & \"0\"\n  End If\n"
         "  MsgBox d1 & \" \" & d2 & \" \" & d3 & \" \" & r & \" \" & a$ & \" \" & Session.error & \" [\" & Session.portName"
         " & \"] [\" & Session.portDevice & \"] [\" & Session.portDeviceName & \"]\"\n"
         "End Sub\n");
  session::SessionContext* c = nullptr;
  termios seen7{}, seen8{};
  ztutil::CnctModemSettings modem;
  onMessage = [&](QMessageBox* b) {
    if (!c) c = sessionui::sessFindOpen(file);
    if (b->text().startsWith("7E2")) tcgetattr(slave, &seen7);
    if (b->text().startsWith("8N1")) tcgetattr(slave, &seen8);
    if (c && c->connection && b->text().startsWith("2 ")) modem = ztutil::cnctGetModemSettings(c->connection);
  };
  ASSERT_EQ(1, run("line.qbs"));
  EXPECT_EQ("7E2 0 0 0 0 19200 1 4 256", takeMsgBox());
  // A pseudo-terminal keeps the speed and the stop bits it is set to (it always reports 8 data
  // bits and no parity): the port reads the others back.
  EXPECT_EQ(cfgetospeed(&seen7), speed_t(B19200));
  EXPECT_EQ(seen7.c_cflag & CSTOPB, tcflag_t(CSTOPB));
  EXPECT_EQ("8N1 0 0 0 19200 2 16 128", takeMsgBox());
  EXPECT_EQ(cfgetospeed(&seen8), speed_t(B19200));
  EXPECT_EQ(seen8.c_cflag & CSTOPB, tcflag_t(0));
  EXPECT_EQ("refused -2 -2 -2 -2 -2 19200 2 16 128", takeMsgBox());
  EXPECT_EQ("2 1 2 3 101 0 [" + std::string(name) + "] [Standard Com Port] [Standard Com Port]", takeMsgBox());
  EXPECT_EQ("ATDT", modem.dialCommand);
  EXPECT_EQ(3u, modem.ringsToAnswer);
  EXPECT_TRUE(allEnded());
  ::close(slave);
  ::close(master);
}

// The session's logon values, message timer and window, paced output and its clearing, and
// the printer echo: each reaches the session, and a closed session answers its frame state
// with -3.
TEST_F(Scripts, SessionControlOutputAndPrinterMembers) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'ready\\r\\n'\nwhile read x; do printf 'got:%s!\\r\\n' \"$x\"; done\n"));
  ASSERT_TRUE(start());
  const std::string file = telnetSession("control.zts", host.port, "", "");
  script("control.qbs",
         "Sub Main\n"
         "  Session.OpenSession \"" + file + "\"\n"
         "  Session.WaitForConnection TV_CONNECTED, 60000\n"
         "  i = Session.WaitForString(\"ready\" & Chr$(0), 60000)\n"
         "  Session.SetRuntimeValue TV_RV_USERID, \"ada\"\n  e$ = e$ & Session.error & \" \"\n"
         "  Session.SetRuntimeValue TV_RV_PASSWORD, \"s3cret\"\n"
         "  Session.SetRuntimeValue 7, \"Ada Lovelace\"\n"

         "  Session.messageTimer = 30\n  e$ = e$ & Session.error & \" \"\n"
         "  Session.sessionSize = 4\n  e$ = e$ & Session.error & \" \"\n"
         "  Session.sessionSize = TV_S_MIN\n  e$ = e$ & Session.error & \" \"\n"
         "  MsgBox \"minimized \" & e$\n"
         "  f = Session.frameState\n  e$ = Session.error & \" \"\n"
         "  Session.sessionSize = TV_S_RSTR\n  e$ = e$ & Session.error & \" \"\n"
         "  Session.Properties \"" + homePath("none.zts") + "\"\n  e$ = e$ & Session.error & \" \"\n"
         // Output paced at 300 ms a character: not done at once, done later.
         "  Session.asciiCharDelayValue = 300\n"
         "  Session.TypeText \"slowly\" & Chr$(13)\n"
         "  Session.WaitForOutputDone 0\n  e$ = e$ & Session.error & \" \"\n"
         "  Session.WaitForOutputDone 60000\n  e$ = e$ & Session.error & \" \"\n"
         "  i = Session.WaitForString(\"got:slowly!\" & Chr$(0), 60000)\n  e$ = e$ & Session.error & \" \"\n"
         // What is still waiting to go is dropped.
         "  Session.TypeText \"abcdefghijklmnopqrstuvwxyz\" & Chr$(13)\n"
         "  Session.ClearOutputBuffer\n  e$ = e$ & Session.error & \" \"\n"
         "  Session.WaitForOutputDone 60000\n  e$ = e$ & Session.error & \" \"\n"
         "  Session.asciiCharDelayValue = 0\n"
         "  Session.TypeText Chr$(13) & \"fast\" & Chr$(13)\n"
         "  i = Session.WaitForString(\"fast!\" & Chr$(0), 60000)\n  e$ = e$ & Session.error & \" \"\n"
         "  MsgBox \"frame \" & (f And 8) & \" \" & e$\n"
         // The printer echo: a unit or scope that is none is refused.
         "  Session.CaptureToPrinterBegin 4, 1\n  p$ = p$ & Session.error & \" \"\n"
         "  Session.CaptureToPrinterBegin TV_CP_LINES, 3\n  p$ = p$ & Session.error & \" \"\n"
         "  Session.CaptureToPrinterControl 4\n  p$ = p$ & Session.error & \" \"\n"
         "  Session.CaptureToPrinterBegin TV_CP_LINES, TV_CP_PAGE\n  p$ = p$ & Session.error & \" \"\n"
         "  MsgBox \"printer \" & p$\n"
         "  Session.CaptureToPrinterControl TV_CP_PAUSE\n"
         "  MsgBox \"paused \" & Session.error\n"
         "  Session.CaptureToPrinterControl TV_CP_END\n"
         "  MsgBox \"ended \" & Session.error\n"
         "  Session.CloseSession\n"
         "  f = Session.frameState\n"
         "  MsgBox \"closed \" & f & \" \" & Session.error\n"
         "End Sub\n");
  // The session is read while each box is open (the script closes the session at its end).
  bool minimized = false;
  uint32_t printing = 0, paused = 0, ended = 0;
  session::LogonData logon;
  int32_t timer = 0;
  std::string screen;
  onMessage = [&](QMessageBox* b) {
    session::SessionContext* c = sessionui::sessFindOpen(file);
    if (!c) return;
    if (b->text().startsWith("minimized")) {
      QMdiSubWindow* f = shell::neighbours().omSessionFrame(c);
      minimized = f && waitFor([&] { return f->isMinimized(); });
      logon = session::srecGetLogonData(*c->record);
      timer = c->messageTimer;
    }
    if (b->text().startsWith("frame")) screen = screenOf(c);
    if (b->text().startsWith("printer")) session::engPrinterQuery(*c, &printing);
    if (b->text().startsWith("paused")) session::engPrinterQuery(*c, &paused);
    if (b->text().startsWith("ended")) session::engPrinterQuery(*c, &ended);
  };
  ASSERT_EQ(1, run("control.qbs"));
  EXPECT_EQ("minimized 0 0 -2 0 ", takeMsgBox());
  EXPECT_TRUE(minimized);
  EXPECT_EQ("ada", logon.userId);
  EXPECT_EQ("s3cret", logon.password.get());
  EXPECT_EQ("Ada Lovelace", logon.fullName);
  EXPECT_EQ(30, timer);
  // The frame was minimized (bit 8); -12 for a missing file; paced output waits, cleared output goes.
  EXPECT_EQ("frame 8 0 0 -12 -6 0 0 0 0 0 ", takeMsgBox());
  EXPECT_NE(screen.find("got:fast!"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("got:abcdefghijklmnopqrstuvwxyz"), std::string::npos) << screen;
  EXPECT_EQ("printer -2 -2 -2 0 ", takeMsgBox());
  EXPECT_EQ(0x100u | 34u, printing & 0x3FF);
  EXPECT_EQ("paused 0", takeMsgBox());
  EXPECT_EQ(0x300u | 34u, paused & 0x3FF);
  EXPECT_EQ("ended 0", takeMsgBox());
  EXPECT_EQ(0u, ended & 0x300);
  EXPECT_EQ("closed 0 -3", takeMsgBox());
  EXPECT_TRUE(allEnded());
}

// Connection settings written into session files: a TAPI line that dials with the system's
// dialing properties, a TAPI line and a serial port that dial themselves; a file that is not a
// session file, and a missing one, are left as they are. An unbound object answers -5 for the
// members that test the session.
TEST_F(Scripts, SetPhoneNumberWritesSessionFilesAndUnboundMembersRefuse) {
  ASSERT_TRUE(start());
  auto make = [&](const std::string& name, uint32_t linkType, uint32_t method, uint32_t flags) {
    const std::string path = homePath(name);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto word = [&](uint32_t item, uint32_t v) { sfPutSessionItem(h, item, 4, &v); };
    word(16, linkType);
    word(797, method);
    word(796, flags);
    sfPutSessionItem(h, 795, 3, "44");
    sfPutSessionItem(h, 32, 3, "44");
    sfCloseSessionFile(h);
    return path;
  };
  const std::string a = make("a.zts", 3, 3, 0x10), b = make("b.zts", 7, 5, 0), d = make("d.zts", 0, 4, 0x18);
  const std::string text = homePath("plain.txt");
  write(text, "not a session file\n");
  auto call = [](const std::string& path, bool b8, bool b9, bool b10) {
    return "  Session.SetPhoneNumber \"" + path + "\", \"1\", \"555\", \"0123\", \"T1\", \"Modem One\", \"Line 1\", " +
           (b8 ? "True" : "False") + ", " + (b9 ? "True" : "False") + ", " + (b10 ? "True" : "False") +
           ", 77\n  e$ = e$ & Session.error & \" \"\n";
  };
  std::string unbound;
  for (const std::string& m : std::vector<std::string>{"x = Session.baudRate", "Session.parity = 16", "x$ = Session.emulator", "Session.TypeLocalText \"x\"",
                        "x = Session.asciiLocalEcho", "Session.EnableLocalEcho", "Session.CaptureToFileBegin 1, 1",
                        "Session.messageTimer = 5", "Session.WaitForOutputDone 600000", "Session.SetRuntimeValue 2, \"x\"",
                        "x = Session.frameState", "Session.Properties \"" + homePath("none.zts") + "\""})
    unbound += "  " + m + "\n  u$ = u$ & Session.error & \" \"\n";
  script("phone.qbs", "Sub Main\n" + unbound + call(a, true, true, true) + call(b, true, false, false) +
                          call(d, false, true, false) + call(text, false, false, false) +
                          call(homePath("missing.zts"), false, false, false) + "  MsgBox u$\n  MsgBox e$\nEnd Sub\n");
  ASSERT_EQ(1, run("phone.qbs"));
  EXPECT_EQ("-5 -5 -5 -5 -5 -5 -5 -5 -5 -5 -3 -12 ", takeMsgBox());
  EXPECT_EQ("0 0 0 -14 -14 ", takeMsgBox());
  EXPECT_TRUE(allEnded());

  auto word = [](const std::string& path, uint32_t item) {
    SFHANDLE h = sfOpenSessionFileEx(path.c_str(), SF_OPEN_READONLY);
    uint32_t v = 0xDEAD, size = 4;
    if (sfGetSessionItem(h, item, &size, &v) != SF_OK) v = 0xDEAD;
    sfCloseSessionFile(h);
    return v;
  };
  auto str = [](const std::string& path, uint32_t item) {
    SFHANDLE h = sfOpenSessionFileEx(path.c_str(), SF_OPEN_READONLY);
    char buf[64] = {};
    uint32_t size = sizeof buf - 1;
    std::string v = sfGetSessionItem(h, item, &size, buf) == SF_OK ? std::string(buf) : "(none)";
    sfCloseSessionFile(h);
    return v;
  };
  struct Text { uint32_t item; const char* value; };
  for (const std::string& f : {a, b, d}) {
    for (Text t : {Text{832, "T1"}, {835, "Modem One"}, {25, "Modem One"}, {834, "Line 1"}, {26, "Line 1"},
                   {794, "555"}, {28, "555"}, {784, "0123"}, {29, "0123"}})
      EXPECT_EQ(t.value, str(f, t.item)) << f << " item " << t.item;
  }
  struct Row { const std::string& file; uint32_t link, method, flags, tapiWord; const char* module; const char* country; };
  const Row rows[] = {
      {a, 4, 5, 0x10, 77, "ZTXWTAPI.DLL", ""},        // the system's dialing: no country code, 796 untouched
      {b, 1, 3, 0x08, 0xDEAD, "ZTXWSTD.DLL", "1"},    // a serial port dialing itself, b8 sets bit 8
      {d, 4, 2, 0x10, 0xDEAD, "ZTXWTAPI.DLL", "1"},   // a TAPI line dialing itself, b8 false clears it
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.link, word(r.file, 16)) << r.file;
    EXPECT_EQ(r.method, word(r.file, 797)) << r.file;
    EXPECT_EQ(r.flags, word(r.file, 796)) << r.file;
    EXPECT_EQ(r.tapiWord, word(r.file, 4244)) << r.file;
    EXPECT_EQ(r.module, str(r.file, 833)) << r.file;
    EXPECT_EQ(r.country, str(r.file, 795)) << r.file;
    EXPECT_EQ(r.country, str(r.file, 32)) << r.file;
  }
  EXPECT_EQ("not a session file\n", telnettest::readText(text));
  EXPECT_FALSE(fs::exists(homePath("missing.zts")));
}

// The emulation by name, a text file sent as typed text, the Session Properties sheet of a
// session file, and the driver settings of a line whose driver does not know them.
TEST_F(Scripts, EmulatorTextSendPropertiesAndATelnetLine) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'ready\\r\\n'\nwhile read x; do printf 'got:%s!\\r\\n' \"$x\"; done\n"));
  ASSERT_TRUE(start());
  const std::string file = telnetSession("send.zts", host.port, "", "");
  const std::string text = homePath("lines.txt");
  write(text, "first line\nsecond line\n");
  auto err = [](const std::string& line) { return "  " + line + "\n  e$ = e$ & Session.error & \" \"\n"; };
  script("send.qbs",
         "Sub Main\n"
         "  Session.OpenSession \"" + file + "\"\n"
         "  Session.WaitForConnection TV_CONNECTED, 60000\n"
         "  i = Session.WaitForString(\"ready\" & Chr$(0), 60000)\n" +
         err("Session.emulator = \"\"") + err("Session.emulator = \"No Such Terminal\"") + err("Session.emulator = \"TTY\"") +
         "  a$ = Session.emulator\n" + err("Session.emulator = \"VT100\"") + "  b$ = Session.emulator\n" +
         "  Session.Transfer.TextSend \"" + text + "\"\n  e$ = e$ & Session.Transfer.error & \" \"\n" +
         err("i = Session.WaitForString(\"got:second line!\" & Chr$(0), 60000)") +
         "  Session.Transfer.TextSend \"" + homePath("none.txt") + "\"\n  e$ = e$ & Session.Transfer.error & \" \"\n" +
         "  d = 0\n  If Session.autoDetect Then\n    d = 1\n  End If\n  e$ = e$ & Session.error & \" \"\n" +
         err("Session.Properties \"" + file + "\"") +
         "  MsgBox e$ & a$ & \" \" & b$ & \" \" & d\n"
         "End Sub\n");
  std::string sheet;
  testenv::onNextModal([&](QWidget* w) {
    sheet = w->metaObject()->className();
    if (auto* ok = w->findChild<QPushButton*>("1")) ok->click();
  });
  ASSERT_EQ(1, run("send.qbs"));
  EXPECT_EQ("-2 -14 0 0 0 0 -12 0 0 TTY VT100 0", takeMsgBox());
  EXPECT_EQ("settings::CSessPropertySheet", sheet);
  session::SessionContext* c = sessionui::sessFindOpen(file);
  ASSERT_NE(c, nullptr);
  const std::string screen = screenOf(c);
  EXPECT_NE(screen.find("got:first line!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("got:second line!"), std::string::npos) << screen;
  EXPECT_TRUE(allEnded());
}

// Data from the host ends a wait for activity; the connection's age is counted from its start;
// a hang-up by the script disconnects, and the event waits then answer -8 at once.
TEST_F(Scripts, ActivityConnectionTimeAndHangUp) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'ready\\r\\n'\nread x\nprintf 'answer\\r\\n'\nread y\nprintf 'again\\r\\n'\n"
                         "while :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  const std::string file = telnetSession("hangup.zts", host.port, "", "");
  script("hangup.qbs",
         "Sub Main\n"
         "  Session.OpenSession \"" + file + "\"\n"
         "  Session.WaitForConnection TV_CONNECTED, 60000\n"
         "  i = Session.WaitForString(\"ready\" & Chr$(0), 60000)\n"
         "  t = Session.connectionTime\n  e$ = Session.error & \" \"\n"
         "  Session.TypeText \"x\" & Chr$(13)\n"
         "  i = Session.WaitForString(\"answer\" & Chr$(0), 60000)\n  e$ = e$ & Session.error & \" \"\n"
         // What the host sends after the last wait ended waits for the next one.
         "  Session.TypeText \"y\" & Chr$(13)\n"
         "  Session.WaitForActivity 60000\n  e$ = e$ & Session.error & \" \"\n"
         "  Session.Disconnect\n  e$ = e$ & Session.error & \" \"\n"
         "  Session.WaitForConnection TV_DISCONNECTED, 60000\n  e$ = e$ & Session.error & \" \"\n"
         "  Session.WaitForActivity 600000\n  e$ = e$ & Session.error & \" \"\n"
         "  x = Session.WaitForString(\"again\" & Chr$(0), 600000)\n  e$ = e$ & Session.error & \" \"\n"
         "  ok = 0\n  If t >= 0 And t < 3600 Then\n    ok = 1\n  End If\n"
         "  MsgBox e$ & ok & \" \" & Session.connectionStatus\n"
         "End Sub\n");
  ASSERT_EQ(1, run("hangup.qbs"));
  EXPECT_EQ("0 0 0 0 0 -8 -8 1 2", takeMsgBox());
  EXPECT_TRUE(allEnded());
}

// A session file that is open already: OpenSession binds the script to that session (no second
// window, no call), marks it opened by automation and holds its remote input.
TEST_F(Scripts, OpenSessionOfAnOpenFileBindsToIt) {
  ASSERT_TRUE(start());
  const std::string file = telnetSession("open.zts", 9, "", "");
  session::SessionContext* c = openSession(file);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(waitFor([&] { return c->link != nullptr; }));
  script("bind.qbs",
         "Sub Main\n"
         "  Session.OpenSession \"" + file + "\"\n  a = Session.error\n"
         "  Session.SetDataString 1, \"bound\"\n"
         "  MsgBox a & \" \" & Session.connectionStatus\n"
         "End Sub\n");
  ASSERT_EQ(1, run("bind.qbs"));
  EXPECT_EQ("0 2", takeMsgBox());
  EXPECT_TRUE(allEnded());
  EXPECT_EQ(1u, session::sessOpenSessions().size());
  EXPECT_EQ("bound", c->dataStrings.get(0).value_or(""));
  EXPECT_EQ(1u, c->noAsk);
  EXPECT_TRUE(ztutil::linkStatus(c->link) & ztutil::LINK_REMOTE_HOLD);
}

}  // namespace
