/*
 * Runs the program's start and close inside the test process and checks the order of the steps,
 * what ends a start early and what is left afterwards. The fixture replaces neighbouring parts
 * with functions that note their name in g_calls, while the application keeps its own callLog;
 * tests read both. A test that needs an existing profile makes it before running the application,
 * and one that expects a password prompt arms the answer first, because the start blocks in the
 * dialog. Later tests build the main frame directly for placement and closing, and the last one
 * starts real processes to check that one instance runs.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "qt_env.h"
#include "shell/dialogs.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/phonebook_window.h"
#include "shell/prefs.h"
#include "shell/startup.h"
#include "platform/system.h"
#include "ztmutili/settings.h"
#include "ztsf/ztsf.h"
#include "ztutil/list.h"

using namespace shell;

namespace {

// Global so that the replacement functions can reach it without capturing the fixture; SetUp
// empties it for each test.
std::vector<std::string> g_calls;

struct Startup : ::testing::Test {
  void SetUp() override {
    testenv::app();
    home = testenv::freshHome();
    resetNeighbours();
    g_calls.clear();
    auto& n = neighbours();
    // Copied before the member is replaced, since the wrapper would otherwise call itself. The
    // original still runs because the tests need a real phonebook window.
    auto inner = n.createPhonebookWindow;
    n.createPhonebookWindow = [inner](QWidget* a) {
      g_calls.push_back("phonebook");
      return inner(a);
    };
    n.ddeCreateListenWindow = [] {
      g_calls.push_back("ddelisten");
      return true;
    };
    n.scriptHostStart = [] {
      g_calls.push_back("scripthost");
      return true;
    };
    n.gdefRunWizard = [](int mode) {
      // Notes the mode too, so a setup run shows as "wizard:1".
      g_calls.push_back("wizard:" + std::to_string(mode));
      return 1;
    };
    n.reopenSessions = [] {
      g_calls.push_back("reopen");
      return 0;
    };
    boxes.install();
  }
  void TearDown() override {
    resetNeighbours();
  }
  // A data folder with a profile (and a password when given).
  void makeProfile(const char* password = nullptr) {
    std::string data = plat::dataFolder();
    plat::ensureFolder(data);
    SFHANDLE h = sfOpenSessionFile((data + "/TELVANE.PRF").c_str());
    ASSERT_NE(h, 0u);
    ProgramPrefs p;
    if (password) prefsSetPassword(&p, password);
    // Nothing was loaded into p, so the items to write are marked by hand; without a password the
    // profile still gets its restore setting.
    p.changeBits = PCB_PASSWORD | PCB_RESTORE;
    ASSERT_EQ(prefsSave(&p, h), 0);
    // Closed before the application starts, which opens the profile with a handle of its own.
    sfCloseSessionFile(h);
  }
  bool run(CZT32App& app, QStringList args = {"ZT32"}) {
    // A private instance folder keeps the test apart from a copy of the program running on the
    // same machine.
    app.instanceFolder = home + "/instance";
    // Keeps the application's messages going to the recorder, where tests count them and no box
    // waits for a click.
    app.useQtMessageBoxes = false;
    bool ok = app.InitInstance(args);
    return ok;
  }
  QString home;
  testenv::Boxes boxes;
};

// The start-up banner's top-level window, when one is up.
bool splashShown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "splash" && w->isVisible()) return true;
  return false;
}

// Compares the first place of each name. A name that is missing makes the answer false, so a step
// that never ran fails the order check as well.
bool before(const std::vector<std::string>& log, const std::string& a, const std::string& b) {
  auto ia = std::find(log.begin(), log.end(), a), ib = std::find(log.begin(), log.end(), b);
  return ia != log.end() && ib != log.end() && ia < ib;
}

TEST_F(Startup, OrderOfStartUpSteps) {
  makeProfile();
  // Static so that the callback needs no capture. It is set to zero again below because the value
  // survives when the test is repeated in the same process.
  static int yields = 0;
  yields = 0;
  neighbours().omYieldLock = [] { ++yields; };
  CZT32App app;
  ASSERT_TRUE(run(app));
  // The 100 ms callback runs on the frame's timer host inside Qt's loop.
  EXPECT_TRUE(testenv::waitFor([] { return yields >= 2; })) << yields;
  const auto& log = app.callLog;
  std::vector<std::string> order = {"instance", "classes", "resources", "splash", "frame", "folders", "show",
                                    "prefs", "password", "phonebook", "ddelisten", "scripthost", "mailbox",
                                    "timers", "reopen", "splash:removed", "listen", "startupprogram", "ready"};
  // Compares each step with the next, 18 pairs for 19 names, so other log entries may stand
  // between them.
  for (size_t i = 0; i + 1 < order.size(); ++i) EXPECT_TRUE(before(log, order[i], order[i + 1])) << order[i];
  // An exact match, which also shows that a normal start does not run the wizard.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"phonebook", "ddelisten", "scripthost", "reopen"}));
  EXPECT_EQ(app.startupDone, 1);
  EXPECT_FALSE(splashShown());
  EXPECT_EQ(g_helpContext, 600u);
  // The start also puts the help file and the program folder in the program store, where
  // appReadText finds them.
  EXPECT_EQ(appReadText(5200, 5366), g_helpFile);
  EXPECT_EQ(appReadText(24908, 24909), g_programFolder);
  ASSERT_NE(app.frame(), nullptr);
  ASSERT_NE(app.frame()->phonebookWindow(), nullptr);
  // The phonebook window cannot be closed by the user.
  app.frame()->phonebookWindow()->close();
  QApplication::processEvents();
  EXPECT_NE(app.frame()->phonebookWindow(), nullptr);
  app.frame()->resize(800, 600);
  QApplication::processEvents();
  app.frame()->grab().save(testenv::screenshotDir() + "/main_frame.png");
  app.ExitInstance();
  EXPECT_EQ(app.callLog.back(), "exit");
}

TEST_F(Startup, FirstRunMakesTheDataFolderAndProfile) {
  CZT32App app;
  ASSERT_TRUE(run(app));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(plat::dataFolder()) + "/TELVANE.PRF"));
  // No profile was made beforehand, so not even the data folder exists, and that is what counts as
  // a first run.
  EXPECT_NE(std::find(app.callLog.begin(), app.callLog.end(), "firstrun"), app.callLog.end());
  app.ExitInstance();
}

TEST_F(Startup, ADataFolderWithoutProfileGetsOne) {
  // Session files copied in before the first start, or a deleted profile: the defaults.
  std::string data = plat::dataFolder();
  // With the folder already there the start takes the other path: it logs "profile:created" and
  // shows no message.
  plat::ensureFolder(data);
  QFile copied(QString::fromStdString(data) + "/host.zts");
  ASSERT_TRUE(copied.open(QIODevice::WriteOnly));
  copied.close();
  CZT32App app;
  ASSERT_TRUE(run(app));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(data) + "/TELVANE.PRF"));
  EXPECT_NE(std::find(app.callLog.begin(), app.callLog.end(), "profile:created"), app.callLog.end());
  EXPECT_TRUE(boxes.shown.empty());
  app.ExitInstance();
}

TEST_F(Startup, AProfileThatCannotBeMadeEndsBeforeAnythingStarts) {
  // A folder in the profile's place: it can be neither read nor created.
  plat::ensureFolder(plat::dataFolder() + "/TELVANE.PRF");
  CZT32App app;
  EXPECT_FALSE(run(app));
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.back().text, "The profile TELVANE.PRF was not found in the data folder.");
  EXPECT_TRUE(g_calls.empty());  // no phonebook window, listener or script host
  // A start that ends early takes its banner away too.
  EXPECT_EQ(app.callLog.back(), "splash:removed");
  EXPECT_FALSE(splashShown());
  // ExitInstance is called after a refused start too, so it has to cope with a start that stopped
  // halfway.
  app.ExitInstance();
}

TEST_F(Startup, SetupSwitchOnlyAsWholeArgument) {
  struct {
    QStringList args;
    int setup;
  } cases[] = {{{"ZT32", "-SETUP"}, 1},
               {{"ZT32", "-setup"}, 1},
               {{"ZT32", "a.zts", "-Setup"}, 1},
               {{"ZT32", "/home/u/my-SETUP.zts"}, 0},
               {{"ZT32", "-SETUPX"}, 0},
               {{"ZT32"}, 0}};
  // The switch counts in any case and at any place, but the argument must equal it: a path that
  // contains -SETUP or a longer word does not match.
  for (auto& c : cases) EXPECT_EQ(appIsSetupRun(c.args), c.setup) << c.args.join(' ').toStdString();
  makeProfile();
  CZT32App app;
  // A setup run answers false although nothing failed: the wizard has run and the program is not
  // meant to go on.
  EXPECT_FALSE(run(app, {"ZT32", "-SETUP"}));
  EXPECT_EQ(g_calls.back(), "wizard:1");
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "reopen"), 0);  // no sessions reopened
  EXPECT_FALSE(splashShown());
  app.ExitInstance();
}

TEST_F(Startup, PriorityTable) {
  struct {
    int64_t setting;
    int applied;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {9, 0}, {10, 1}, {-1, 0}};
  // Neither a range nor a test for non-zero would pass: 1 and 10 answer 1, while 2, 9 and -1
  // answer 0.
  for (auto& c : cases) EXPECT_EQ(appApplyPriority(c.setting), c.applied) << c.setting;
}

// Call this before the start. InitInstance does not return while the prompt is open, so the
// entries are typed from a timer that fires in the dialog's own loop. They are copied into the
// callback because this function has returned by then.
void answerPrompt(std::vector<QString> typed) {
  testenv::onNextModal([typed](QWidget* w) {
    auto* dlg = qobject_cast<PasswordPromptDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->edit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(splashShown());  // the banner never covers the prompt
    for (const auto& t : typed) {
      // The prompt closes after a right entry or after the last attempt; what is left of the list
      // must not be typed into a closed dialog.
      if (!dlg->isVisible()) break;
      dlg->edit()->setText(t);
      dlg->onOK();
    }
  });
}

TEST_F(Startup, FourWrongPasswordsEndTheStart) {
  makeProfile("Hayes");
  answerPrompt({"a", "b", "c", "d"});
  CZT32App app;
  EXPECT_FALSE(run(app));
  EXPECT_NE(std::find(app.callLog.begin(), app.callLog.end(), "password:failed"), app.callLog.end());
  EXPECT_EQ(boxes.shown.size(), 4u);  // message 1080 for each wrong entry
  EXPECT_TRUE(g_calls.empty());      // asked before the phonebook, listener and script host
  app.ExitInstance();
}

TEST_F(Startup, RightPasswordOnTheFourthAttempt) {
  makeProfile("Hayes");
  // The last entry has the case of each letter reversed and is still accepted, so there are three
  // messages for four attempts.
  answerPrompt({"a", "b", "c", "hAYES"});
  CZT32App app;
  EXPECT_TRUE(run(app));
  EXPECT_EQ(boxes.shown.size(), 3u);
  EXPECT_TRUE(before(app.callLog, "password", "phonebook"));
  app.ExitInstance();
}

// With nothing saved the frame gets 800 by 600, and its corner is a third of the space left: (1600
// - 800) / 3 = 266 and (1200 - 600) / 3 = 200. A corner at 1190 is still on a screen 1200 high but
// is refused, as 10 pixels are less than the 32 passed in.
TEST_F(Startup, PlacementTable) {
  struct {
    Placement saved;
    bool applied;
    Placement want;
  } cases[] = {
      {{0, 0, 0, 0, 0}, true, {266, 200, 800, 600, 1}},      // nothing saved on 1600x1200
      {{10, 20, 640, 480, 1}, true, {10, 20, 640, 480, 1}},
      {{1600, 20, 640, 480, 1}, false, {}},                  // corner beyond the screen
      {{10, 1190, 640, 480, 3}, false, {}},
  };
  for (auto& c : cases) {
    Placement got;
    ASSERT_EQ(computePlacement(c.saved, 1600, 1200, 32, 32, &got), c.applied);
    // A refused placement leaves nothing to compare.
    if (!c.applied) continue;
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.width, c.want.width);
    EXPECT_EQ(got.height, c.want.height);
    EXPECT_EQ(got.show, c.want.show);
  }
  Placement small;
  ASSERT_TRUE(computePlacement({}, 800, 600, 32, 32, &small));
  EXPECT_EQ(small.show, 3);  // a screen no larger than 800 by 600: maximised
}

TEST_F(Startup, PlacementIsRestoredOnFirstShow) {
  // The entries have to be in the store before the frame is first shown, since that is when they
  // are read.
  ASSERT_TRUE(duWriteString(DU_TEXT_TYPE, 5000, 5144, "30,40"));
  ASSERT_TRUE(duWriteString(DU_TEXT_TYPE, 5000, 5145, "500,400"));
  ASSERT_TRUE(duWriteInt(1, 4, 5000, 5146));
  {
    CMainFrame f;
    f.show();
    QApplication::processEvents();
    EXPECT_TRUE(f.placementRestored());
    EXPECT_EQ(f.geometry().size(), QSize(500, 400));
    // Differs from the restored size, so the text read below must come from this save.
    f.resize(520, 410);
    EXPECT_EQ(f.SavePlacement(), 1);
  }
  EXPECT_EQ(appReadText(5000, 5145), "520,410");
  // Written through to the program store's file: another reader sees it.
  duReleaseProfile();
  EXPECT_EQ(appReadText(5000, 5145), "520,410");
}

// ---- the close sequence

struct TestSession : SessionWindowBase {
  // Stands for a user who answers Cancel when the session is asked to close.
  bool cancel = false;
  bool queryClose() override { return !cancel; }
};

// One row of the close table: how many sessions are open, which one refuses, the command sent, and
// what must be left once the events have been handled.
struct CloseCase {
  const char* name;
  int sessions;
  int cancelAt;   // the session (0-based) whose user cancels, -1 none
  uint32_t command;
  int sessionsLeft;
  bool phonebookLeft, frameClosed;
};

// In both rows with a cancel the session added last refuses, and all sessions stay. Closing
// therefore starts from the last one and stops at the first refusal.
TEST_F(Startup, CloseSequenceTable) {
  CloseCase cases[] = {
      {"close all, phonebook only", 0, -1, ID_CLOSE_ALL, 0, true, false},
      {"close all, two sessions", 2, -1, ID_CLOSE_ALL, 0, true, false},
      {"exit, two sessions", 2, -1, ID_APP_EXIT, 0, false, true},
      {"exit, first closed session cancels", 3, 2, ID_APP_EXIT, 3, true, false},
      {"close all, a session cancels", 2, 1, ID_CLOSE_ALL, 2, true, false},
  };
  for (auto& c : cases) {
    // The flag is global and a frame that closed leaves it at 1, so each case starts by clearing
    // it.
    g_appClosing = 0;
    auto* f = new CMainFrame;
    QSignalSpy closed(f, &CMainFrame::frameClosed);
    auto* pb = new PhonebookWindow;
    f->mdiClient()->addSubWindow(pb);
    f->setPhonebookWindow(pb);
    // These pointers become null when a session is deleted, so the count below never touches a
    // freed window.
    std::vector<QPointer<TestSession>> ss;
    for (int i = 0; i < c.sessions; ++i) {
      auto* s = new TestSession;
      // An index of -1 matches no session, so nobody cancels.
      s->cancel = i == c.cancelAt;
      f->mdiClient()->addSubWindow(s);
      s->show();
      ss.emplace_back(s);
    }
    f->show();
    f->onCommand(c.command);
    // Closing goes on through the event loop after the command returns; this gives it up to 50
    // rounds of at most 20 ms.
    for (int i = 0; i < 50; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    int left = 0;
    // A closed session may be hidden and not yet deleted, so it counts as left if it exists and is
    // not hidden.
    for (auto& s : ss) left += s && !s->isHidden() ? 1 : 0;
    EXPECT_EQ(left, c.sessionsLeft) << c.name;
    EXPECT_EQ(f->phonebookWindow() != nullptr, c.phonebookLeft) << c.name;
    EXPECT_EQ(closed.count() == 1, c.frameClosed) << c.name;
    // No flag is left behind: a later Exit closes the program.
    EXPECT_EQ(g_appClosing, c.frameClosed ? 1 : 0) << c.name;
    EXPECT_FALSE(f->closeSessionsOnly()) << c.name;
    if (!c.frameClosed) {
      for (auto& s : ss)
        if (s) s->cancel = false;
      // With the refusals lifted, Exit must now close the frame, which shows that the earlier
      // command left nothing that blocks it.
      f->onCommand(ID_APP_EXIT);
      for (int i = 0; i < 50; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
      EXPECT_EQ(closed.count(), 1) << c.name << " (later exit)";
    }
    delete f;
    QApplication::processEvents();
  }
  // The exits above leave the flag set, which later tests in this process must not see.
  g_appClosing = 0;
}

// ---- one instance, across processes

TEST_F(Startup, TwoProcessesStartedAtOnceOneRuns) {
  // Taken after the fixture has set its private folders, so the processes share them and compete
  // for the same instance.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  QProcess a, b;
  for (auto* p : {&a, &b}) {
    p->setProcessEnvironment(env);
    p->setProgram(QString(TV_BIN_DIR) + "/ZT32");
  }
  a.start();
  b.start();
  ASSERT_TRUE(a.waitForStarted(10000));
  ASSERT_TRUE(b.waitForStarted(10000));
  // One of them ends by itself; the other keeps running.
  QProcess* ended = nullptr;
  // Waits on each process in turn for 50 ms, which gives them about a minute in all.
  for (int i = 0; i < 600 && !ended; ++i) {
    if (a.waitForFinished(50)) ended = &a;
    else if (b.waitForFinished(50)) ended = &b;
  }
  ASSERT_NE(ended, nullptr);
  QProcess* running = ended == &a ? &b : &a;
  EXPECT_EQ(ended->exitCode(), 0);
  EXPECT_EQ(running->state(), QProcess::Running);
  // A third start finds the running instance once it listens and brings it to the front.
  QString sock = QString::fromStdString(plat::runtimeFolder()) + "/ZT32.sock";
  bool answered = false;
  // The start begins to listen late, after the sessions are reopened, so the first attempts may
  // find no socket and are repeated.
  for (int i = 0; i < 200 && !answered; ++i) {
    answered = InstanceGuard::sendCommand(sock, "RESTORE", 200);
    if (!answered) QTest::qWait(50);
  }
  EXPECT_TRUE(answered);
  QProcess c;
  c.setProcessEnvironment(env);
  c.start(QString(TV_BIN_DIR) + "/ZT32");
  ASSERT_TRUE(c.waitForFinished(30000));
  EXPECT_EQ(c.exitCode(), 0);
  EXPECT_EQ(running->state(), QProcess::Running);
  running->terminate();
  // Asks the process to end first and kills it if it has not gone within ten seconds. The last
  // wait makes sure it is gone before the process object is destroyed.
  if (!running->waitForFinished(10000)) running->kill();
  running->waitForFinished(10000);
}

}  // namespace
