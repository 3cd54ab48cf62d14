// The session window against the real engine thread, in a started program (frame, MDI area,
// timers, the platform queue in Qt's loop): a session file from the command line opens in its
// window, connects over a real descriptor line, shows what the host sends, and closes in order.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <filesystem>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "qt_env.h"
#include "session/msgwindow.h"
#include "session/record.h"
#include "sessionui/install.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/startup.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"
#include "ztutil/texts.h"

using namespace sessionui;

namespace {

struct SessionWindow : ::testing::Test {
  void SetUp() override {
    testenv::app();
    home = testenv::freshHome();
    shell::resetNeighbours();
    session::sessionServices() = session::SessionServices{};
    installSessionServices();
    sessDocHooks().saveAs = nullptr;
    CSessFrame::resetCascade();
    boxes.install();
    file = (home + "/Library BBS.zts").toStdString();
    app = std::make_unique<shell::CZT32App>();
    app->instanceFolder = home + "/instance";
    app->useQtMessageBoxes = false;
  }
  void TearDown() override {
    for (session::SessionContext* c : std::vector<session::SessionContext*>(session::sessOpenSessions()))
      if (CSessDoc* d = sessDocument(c)) delete d->GetSessionFrame(), delete d;
    if (app) app->ExitInstance();
    app.reset();
    shell::resetNeighbours();
    session::sessionServices() = session::SessionServices{};
    sessDocHooks() = SessDocHooks{};
  }
  bool start(QStringList args) {
    args.prepend("ZT32");
    return app->InitInstance(args);
  }
  session::SessionContext* only() {
    auto& open = session::sessOpenSessions();
    return open.size() == 1 ? open[0] : nullptr;
  }
  CSessFrame* frameOf(session::SessionContext* c) { return sessDocument(c)->GetSessionFrame(); }
  // A line to a host end this test holds: bytes written there arrive as received.
  int attachLine(session::SessionContext* c) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EQ(ztutil::portAttachFds(ztutil::linkPort(c->link), sv[0], sv[0], true), 0);
    return sv[1];
  }
  bool shown(CSessFrame* f, const std::string& text) {
    return f->view()->toPlainText().contains(QString::fromStdString(text));
  }
  size_t boxesWith(const std::string& part) {
    size_t n = 0;
    for (auto& b : boxes.shown) n += b.text.find(part) != std::string::npos;
    return n;
  }
  QString home;
  std::string file;
  testenv::Boxes boxes;
  std::unique_ptr<shell::CZT32App> app;
};

}  // namespace

TEST_F(SessionWindow, CommandLineOpensConnectsShowsTheHostAndCloses) {
  ASSERT_TRUE(start({QString::fromStdString(file), "notes.txt"}));  // only the session file opens
  session::SessionContext* c = only();
  ASSERT_NE(c, nullptr);
  CSessFrame* f = frameOf(c);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->mdiArea(), shell::mainFrame()->mdiClient());
  EXPECT_EQ(plat::windowClassName(f->hwnd()), "Session32");
  EXPECT_EQ(uint32_t(plat::getWindowLong(f->hwnd(), 0)), c->handle);
  EXPECT_EQ(shell::CMainFrame::childHwnd(f), f->hwnd());
  EXPECT_EQ(plat::windowClassName(c->msgWindow), session::kMsgClientClass);
  EXPECT_NE(f->sessStatusBar(), nullptr);
  // Without a device the command line's call fails quietly; the session stays idle.
  for (plat::Msg m; plat::peekMessage(m, c->msgWindow);) plat::dispatchMessage(m);
  EXPECT_EQ(sessConnectionState(*c), 0);

  int host = attachLine(c);
  int calls = 0;
  auto connectRequest = session::sessionServices().connect;
  session::sessionServices().connect = [&](session::SessionContext& s, plat::WPARAM w, plat::LPARAM l) {
    ++calls;
    connectRequest(s, w, l);
  };
  struct Rule {
    uint32_t id;
    bool idle, connected;
  } rules[] = {{ID_CONNECT, true, false},        {ID_HANG_UP, false, true},        {ID_SEND_BREAK, false, true},
               {ID_DISPLAY_ERRORS, false, true}, {ID_TERMINAL_MODE, true, false},  {ID_IGNORE_LOGON, true, true},
               {ID_SESS_CLOSE, true, true},      {ID_DATA_STRINGS, true, true},    {ID_UPLOAD, false, false},
               {ID_DOWNLOAD, false, false},      {ID_SESS_PRINT, false, false},    {ID_PRN_START, true, true},
               {ID_PRN_STOP, false, false}};
  for (auto& r : rules) EXPECT_EQ(f->commandEnabled(r.id), r.idle) << "idle " << r.id;

  // Connect from the menu; a second Connect inside the guard starts nothing more.
  f->onCommand(ID_CONNECT);
  EXPECT_TRUE(f->connectGuard());
  ASSERT_TRUE(testenv::waitFor([&] { return sessConnectionState(*c) == 2; }));
  plat::postMessage(f->hwnd(), plat::WM_COMMAND, ID_CONNECT, 0);
  testenv::waitFor([] { return false; }, 200);
  EXPECT_EQ(calls, 1);
  for (auto& r : rules) EXPECT_EQ(f->commandEnabled(r.id), r.connected) << "connected " << r.id;
  // The menu takes the same rules when it opens.
  QMenu* online = nullptr;
  for (QAction* a : f->menuBar()->actions())
    if (a->text() == "&On-Line") online = a->menu();
  ASSERT_NE(online, nullptr);
  emit online->aboutToShow();
  EXPECT_FALSE(f->action(ID_CONNECT)->isEnabled());
  EXPECT_TRUE(f->action(ID_HANG_UP)->isEnabled());

  // The host's greeting, long enough to scroll (the screen is handed on as lines scroll).
  const std::string banner = "Welcome to the Library BBS";
  std::string greeting;
  for (int i = 1; i <= 30; ++i) greeting += "line " + std::to_string(i) + "\r\n";
  greeting += banner + "\r\n";
  ASSERT_EQ(write(host, greeting.data(), greeting.size()), ssize_t(greeting.size()));
  ASSERT_TRUE(testenv::waitFor([&] { return shown(f, banner); }));
  // 24 rows in screen order: the last 23 lines received, then the cursor's empty row.
  QStringList rows = f->view()->toPlainText().split('\n');
  ASSERT_EQ(rows.size(), 24);
  EXPECT_EQ(rows[0].trimmed(), "line 9");
  EXPECT_EQ(rows[21].trimmed(), "line 30");
  EXPECT_EQ(rows[22].trimmed().toStdString(), banner);
  EXPECT_EQ(rows[23].trimmed(), "");
  f->resize(700, 480);
  f->grab().save(testenv::screenshotDir() + "/session-window.png");

  // Closing while connected asks; Cancel keeps the session and stops a program close.
  boxes.answers = {plat::IDCANCEL};
  shell::g_appClosing = 1;
  EXPECT_FALSE(f->close());
  EXPECT_EQ(boxesWith("is connected"), 1u);
  EXPECT_EQ(shell::g_appClosing, 0);
  EXPECT_EQ(only(), c);
  // OK hangs up; the poll closes the frame once the line is idle.
  boxes.answers = {plat::IDOK};
  QPointer<CSessFrame> guard(f);
  EXPECT_FALSE(f->close());
  EXPECT_TRUE(testenv::waitFor([&] { return guard.isNull(); }, 20000));
  EXPECT_TRUE(session::sessOpenSessions().empty());
  close(host);
}

TEST_F(SessionWindow, CloseKeepsWorkUntilTheUserLetsGo) {
  ASSERT_TRUE(start({}));
  session::SessionContext* c = sessOpen(shell::g_hwndMainFrame, {}, file, false, 1, 1);
  ASSERT_NE(c, nullptr);
  int host = attachLine(c);
  ASSERT_EQ(ztutil::portActivate(ztutil::linkPort(c->link), ""), 0);
  CSessFrame* f = frameOf(c);
  QPointer<CSessFrame> guard(f);

  // A running transfer refuses the close.
  c->transfer->state = 1;
  EXPECT_FALSE(f->close());
  EXPECT_EQ(boxesWith(ztutil::utilText(2275)), 1u);
  c->transfer->state = 0;

  // A change: the save question; Cancel keeps the session with its port.
  srecSetBackscrollLines(*c->record, 321);
  boxes.answers = {plat::IDCANCEL};
  EXPECT_FALSE(f->close());
  EXPECT_FALSE(guard.isNull());
  EXPECT_TRUE(ztutil::portIsOpen(ztutil::linkPort(c->link)));

  // Yes saves and closes: nothing is left of the session.
  uint32_t handle = c->handle;
  boxes.answers = {plat::IDYES};
  EXPECT_TRUE(f->close());
  EXPECT_TRUE(testenv::waitFor([&] { return guard.isNull(); }));
  EXPECT_FALSE(session::sessIsOpenSession(handle));
  close(host);
  auto back = session::sessCreateContext(0, file, true);
  ASSERT_TRUE(back);
  EXPECT_EQ(srecGetBackscrollLines(*back->record), 321);
  session::sessFreeContext(back);
}

TEST_F(SessionWindow, UnnamedSessionStaysOpenWhenSaveAsIsCancelled) {
  ASSERT_TRUE(start({}));
  int saveAsAsked = 0;
  sessDocHooks().saveAs = [&](session::SessionContext&, int) { return ++saveAsAsked, 0; };
  session::SessionContext* c = sessOpen(shell::g_hwndMainFrame, {}, {}, false, 1, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->record->fileName.empty());
  CSessFrame* f = frameOf(c);
  QPointer<CSessFrame> guard(f);
  EXPECT_TRUE(f->windowTitle().startsWith("Session "));
  srecSetBackscrollLines(*c->record, 99);
  boxes.answers = {plat::IDYES};
  EXPECT_FALSE(f->close());  // Save As cancelled: the session and its changes stay
  EXPECT_EQ(saveAsAsked, 1);
  EXPECT_FALSE(guard.isNull());
  boxes.answers = {plat::IDNO};
  EXPECT_TRUE(f->close());  // No: it closes without a file
  EXPECT_TRUE(testenv::waitFor([&] { return guard.isNull(); }));
  EXPECT_TRUE(session::sessOpenSessions().empty());
}

TEST_F(SessionWindow, NewWindowsCascade) {
  ASSERT_TRUE(start({}));
  std::vector<QPoint> at;
  for (int i = 0; i < 3; ++i) {
    session::SessionContext* c = sessOpen(shell::g_hwndMainFrame, {}, (home + QString("/s%1.zts").arg(i)).toStdString(), false, 1, 1);
    ASSERT_NE(c, nullptr);
    at.push_back(frameOf(c)->geometry().topLeft());
  }
  EXPECT_EQ(at[0], QPoint(0, 0));
  EXPECT_GT(at[1].x(), at[0].x());
  EXPECT_GT(at[1].y(), at[0].y());
  EXPECT_EQ(at[2] - at[1], at[1] - at[0]);
}

TEST_F(SessionWindow, PrintJobAsksBeforeTheClose) {
  ASSERT_TRUE(start({}));
  session::SessionContext* c = sessOpen(shell::g_hwndMainFrame, {}, file, false, 1, 1);
  ASSERT_NE(c, nullptr);
  QPointer<CSessFrame> guard(frameOf(c));
  int job = 0;
  c->printJob = &job;
  boxes.answers = {plat::IDCANCEL};
  shell::g_appClosing = 1;
  EXPECT_FALSE(guard->close());
  EXPECT_EQ(boxesWith(ztutil::utilText(3139)), 1u);
  EXPECT_EQ(shell::g_appClosing, 0);
  boxes.answers = {plat::IDOK};
  EXPECT_TRUE(guard->close());
  EXPECT_TRUE(testenv::waitFor([&] { return guard.isNull(); }));
}

#include "session/initserv.h"

TEST_F(SessionWindow, FailedEngineStartLeavesNothing) {
  ASSERT_TRUE(start({}));
  session::engSetEngineBody([](plat::HMODULE, const std::string&) { return 0; });  // an engine that never answers
  const int windowsBefore = int(shell::mainFrame()->mdiClient()->subWindowList().size());
  session::SessionContext* c = sessOpen(shell::g_hwndMainFrame, {}, file, false, 1, 1);
  session::engSetEngineBody(nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_TRUE(session::sessOpenSessions().empty());
  EXPECT_EQ(int(shell::mainFrame()->mdiClient()->subWindowList().size()), windowsBefore);
  EXPECT_EQ(plat::findWindow(session::kMsgClientClass), 0u);
  EXPECT_EQ(plat::findWindow(kSessionFrameClass), 0u);
  // The session opens normally once the engine answers.
  session::SessionContext* again = sessOpen(shell::g_hwndMainFrame, {}, file, false, 1, 1);
  EXPECT_NE(again, nullptr);
}
