// The session window in the started program: its toolbars (the shared ones and the session's
// own), its minimised title and icon, its close while a call is being made, its commands per
// connection state, its pop-up menus and its drops and pastes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QSettings>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "qt_env.h"
#include "session/msgwindow.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "session/usage.h"
#include "shell/filedlg.h"
#include "ztutil/playback.h"
#include "keymapui/install.h"
#include "sessionui/icontimer.h"
#include "sessionui/install.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "shell/apptoolbar.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/startup.h"
#include "shell/statbar.h"
#include "shell/prefs.h"
#include "termsvc/find.h"
#include "termsvc/services.h"
#include "termsvc/textsource.h"
#include "ztmutilc/toolbar.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"
#include "ztutil/guid.h"
#include "ztutil/texts.h"

using namespace sessionui;
using shell::CMainFrame;

namespace {

struct Frame : ::testing::Test {
  void SetUp() override {
    testenv::app();
    home = testenv::freshHome();
    shell::resetNeighbours();
    session::sessionServices() = session::SessionServices{};
    installSessionServices();
    CSessFrame::resetCascade();
    boxes.install();
    app = std::make_unique<shell::CZT32App>();
    app->instanceFolder = home + "/instance";
    app->useQtMessageBoxes = false;
    ASSERT_TRUE(app->InitInstance({"ZT32"}));
    mf = shell::mainFrame();
    ASSERT_NE(mf, nullptr);
    mf->resize(900, 700);
    mf->show();
  }
  void TearDown() override {
    sessionSeams() = SessionSeams{};
    for (session::SessionContext* c : std::vector<session::SessionContext*>(session::sessOpenSessions()))
      if (CSessDoc* d = sessDocument(c)) delete d->GetSessionFrame(), delete d;
    if (app) app->ExitInstance();
    app.reset();
    shell::resetNeighbours();
    session::sessionServices() = session::SessionServices{};
    sessDocHooks() = SessDocHooks{};
  }
  session::SessionContext* open(const QString& name) {
    std::string path = (home + "/" + name + ".zts").toStdString();
    session::SessionContext* c = sessOpen(shell::g_hwndMainFrame, {}, path, false, 1, 1);
    QApplication::processEvents();
    return c;
  }
  CSessFrame* frameOf(session::SessionContext* c) { return sessDocument(c)->GetSessionFrame(); }
  bool closeAndWait(session::SessionContext* c) {
    QPointer<CSessFrame> f(frameOf(c));
    if (!f->close()) return false;
    return testenv::waitFor([&] { return f.isNull(); });
  }
  ztmutilc::CToolBarArray* shared() { return mf->bars(CMainFrame::BARS_SHARED_SESSION); }
  int attachLine(session::SessionContext* c) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EQ(ztutil::portAttachFds(ztutil::linkPort(c->link), sv[0], sv[0], true), 0);
    return sv[1];
  }
  QString home;
  testenv::Boxes boxes;
  std::unique_ptr<shell::CZT32App> app;
  CMainFrame* mf = nullptr;
};

}  // namespace

TEST_F(Frame, SharedToolbarsLiveFromTheFirstWindowToTheLast) {
  EXPECT_EQ(shared(), nullptr);
  session::SessionContext* a = open("first");
  ASSERT_NE(a, nullptr);
  // The first window makes the shared bars; with nothing stored, its activation adds the default bar.
  ztmutilc::CToolBarArray* bars = shared();
  ASSERT_NE(bars, nullptr);
  EXPECT_EQ(bars->key(), QString::fromUtf8(ztutil::utilText(5369)));
  EXPECT_EQ(CSessFrame::sharedBarsUsers(), 1);
  EXPECT_TRUE(CSessFrame::sharedBarsLoaded());
  ASSERT_EQ(bars->count(), 1);
  ztmutilc::TVToolBar* bar = bars->bar(0);
  EXPECT_EQ(bar->windowTitle(), QString::fromUtf8(ztutil::utilText(5371)));
  EXPECT_TRUE(bar->property("unremovable").toBool());
  std::vector<uint32_t> commands;
  for (auto& b : bar->buttons()) commands.push_back(b.command);
  EXPECT_EQ(commands, shell::defaultSessionToolbar());
  EXPECT_EQ(mf->toolBarArea(bar), Qt::TopToolBarArea);
  EXPECT_EQ(mf->toolbarArray(0), bars);  // the active array while a session is active
  EXPECT_FALSE(bar->isHidden());

  session::SessionContext* b = open("second");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(shared(), bars);  // the second only counts
  EXPECT_EQ(CSessFrame::sharedBarsUsers(), 2);
  EXPECT_EQ(bars->count(), 1);

  // The user hides the bars in the second window; closing the first keeps them, hidden.
  frameOf(b)->onCommand(ID_TOOLBAR);
  EXPECT_FALSE(bars->AreBarsVisible());
  ASSERT_TRUE(closeAndWait(a));
  EXPECT_EQ(shared(), bars);
  EXPECT_EQ(CSessFrame::sharedBarsUsers(), 1);

  // Closing the last saves and frees them; the next window loads what was saved.
  ASSERT_TRUE(closeAndWait(b));
  EXPECT_EQ(shared(), nullptr);
  EXPECT_EQ(CSessFrame::sharedBarsUsers(), 0);
  EXPECT_FALSE(CSessFrame::sharedBarsLoaded());
  QSettings stored(ztmutilc::CToolBarArray::storageFile(), QSettings::IniFormat);
  EXPECT_EQ(stored.value(QString::fromUtf8(ztutil::utilText(5369)) + "/Count").toInt(), 1);
  EXPECT_FALSE(stored.value(QString::fromUtf8(ztutil::utilText(5369)) + "/Bar0/Visible").toBool());

  session::SessionContext* c = open("third");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(shared(), nullptr);
  EXPECT_EQ(shared()->count(), 1);
  EXPECT_FALSE(shared()->AreBarsVisible());  // as the user left them
  EXPECT_TRUE(frameOf(c)->commandEnabled(ID_TOOLBAR));
  frameOf(c)->onCommand(ID_TOOLBAR);
  EXPECT_TRUE(shared()->AreBarsVisible());
}

TEST_F(Frame, SessionToolbarsAreStoredUnderTheSessionsGuid) {
  session::SessionContext* a = open("own bars");
  ASSERT_NE(a, nullptr);
  CSessFrame* f = frameOf(a);
  // Made at the first activation; a session without stored bars gets none.
  ASSERT_NE(f->sessionBars(), nullptr);
  std::string key = std::string(ztutil::utilText(5384)) + "\\" + ztutil::StrFromGuid(a->id.guid);
  EXPECT_EQ(f->sessionBars()->key().toStdString(), key);
  EXPECT_EQ(f->sessionBars()->count(), 0);
  EXPECT_FALSE(f->sessionBarsVisible());
  EXPECT_EQ(mf->toolbarArray(1), f->sessionBars());
  EXPECT_EQ(f->sessionBars()->buttonTable(), shell::appButtonTable());
  EXPECT_EQ(dynamic_cast<shell::CAppToolBarArray*>(f->sessionBars())->options, shell::TB_OPTION_MACRO);

  // The session gets a bar of its own; it comes back when the session opens again.
  f->sessionBars()->AddToolBar(mf, "Mine", {33188, 0, 33192});
  f->sessionBars()->ShowActiveBars(1);
  ztutil::Guid guid = a->id.guid;
  ASSERT_TRUE(closeAndWait(a));
  EXPECT_EQ(mf->toolbarArray(1), nullptr);
  session::SessionContext* again = open("own bars");
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(memcmp(&again->id.guid, &guid, sizeof guid), 0);
  CSessFrame* g = frameOf(again);
  ASSERT_NE(g->sessionBars(), nullptr);
  ASSERT_EQ(g->sessionBars()->count(), 1);
  EXPECT_EQ(g->sessionBars()->bar(0)->windowTitle(), "Mine");
  EXPECT_TRUE(g->sessionBarsVisible());

  // Another session active: these bars go out of sight, the shared ones stay.
  session::SessionContext* other = open("other");
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(g->sessionBars()->AreBarsVisible());
  EXPECT_TRUE(shared()->AreBarsVisible());
  EXPECT_EQ(mf->toolbarArray(1), frameOf(other)->sessionBars());
  mf->mdiClient()->setActiveSubWindow(g);
  QApplication::processEvents();
  EXPECT_TRUE(g->sessionBars()->AreBarsVisible());
}

TEST_F(Frame, PhonebookAndSessionSwapTheToolbars) {
  QMdiSubWindow* pb = mf->phonebookWindow();
  ASSERT_NE(pb, nullptr);
  ztmutilc::CToolBarArray* pbBars = mf->bars(CMainFrame::BARS_PHONEBOOK);
  ASSERT_NE(pbBars, nullptr);
  EXPECT_EQ(pbBars->key(), QString::fromUtf8(ztutil::utilText(5368)));
  ASSERT_EQ(pbBars->count(), 1);
  std::vector<uint32_t> commands;
  for (auto& b : pbBars->bar(0)->buttons()) commands.push_back(b.command);
  EXPECT_EQ(commands, shell::defaultPhonebookToolbar());
  session::SessionContext* a = open("swap");
  ASSERT_NE(a, nullptr);
  struct {
    QMdiSubWindow* active;
    bool pbShown, sharedShown;
  } steps[] = {{frameOf(a), false, true}, {pb, true, false}, {frameOf(a), false, true}};
  for (auto& s : steps) {
    mf->mdiClient()->setActiveSubWindow(s.active);
    QApplication::processEvents();
    EXPECT_EQ(pbBars->AreBarsVisible(), s.pbShown);
    EXPECT_EQ(shared()->AreBarsVisible(), s.sharedShown);
    EXPECT_EQ(mf->toolbarArray(0), s.pbShown ? pbBars : shared());
  }
  // Hidden in the phonebook, they stay hidden after a visit to the session.
  mf->mdiClient()->setActiveSubWindow(pb);
  QApplication::processEvents();
  pbBars->ShowActiveBars(0);
  mf->mdiClient()->setActiveSubWindow(frameOf(a));
  QApplication::processEvents();
  mf->mdiClient()->setActiveSubWindow(pb);
  QApplication::processEvents();
  EXPECT_FALSE(pbBars->AreBarsVisible());
}

TEST_F(Frame, MinimisedWindowShowsTheTransfersProgress) {
  session::SessionContext* a = open("Library");
  ASSERT_NE(a, nullptr);
  CSessFrame* f = frameOf(a);
  const QString title = f->windowTitle();
  session::TransferState& t = *a->transfer;
  struct {
    uint32_t state;
    uint64_t done, total;
    uint32_t percent;
    const char* shown;  // before the title, null: the title alone
  } cases[] = {
      {1, 512, 1024, 50, "50%"},
      {1, 0, 2048, 0, "0%"},
      {1, 1, 0, 0, "1k"},  // the total unknown: kilobytes done, rounded up
      {1, 1024, 0, 0, "1k"},
      {1, 1025, 0, 0, "2k"},
      {1, 5ull << 32, 0, 0, "20971520k"},  // past 4 GiB
      {0, 0, 0, 0, nullptr},
      {2, 0, 0, 0, nullptr},
  };
  f->showMinimized();
  QApplication::processEvents();
  for (auto& c : cases) {
    t.state = c.state;
    t.bytesDone = c.done;
    t.totalSize = c.total;
    t.setPercent(c.percent);
    f->refreshMinimised();
    EXPECT_EQ(f->windowTitle(), c.shown ? QString(c.shown) + " " + title : title) << c.shown;
  }
  // A transfer that failed while minimised shows the program's icon 17109.
  t.state = 3;
  f->refreshMinimised();
  EXPECT_EQ(f->windowIcon().pixmap(32).toImage(), QIcon(QPixmap::fromImage(transferFailedIcon())).pixmap(32).toImage());
  // Restored: the title alone, and the idle state after a transfer that ended while down.
  f->showNormal();
  QApplication::processEvents();
  EXPECT_EQ(f->windowTitle(), title);
  EXPECT_EQ(t.state, 0u);
}

TEST_F(Frame, MinimisingDuringATransferTakesOneTimerUseAndRestoringGivesItBack) {
  session::SessionContext* a = open("down");
  ASSERT_NE(a, nullptr);
  CSessFrame* f = frameOf(a);
  a->transfer->state = 1;
  a->transfer->totalSize = 1000;
  a->transfer->bytesDone = 250;
  a->transfer->setPercent(25);
  for (int round = 0; round < 2; ++round) {
    f->showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(int(xferIconTimerUsers()), 1);
    EXPECT_TRUE(xferIconTimerRunning());
    EXPECT_TRUE(f->windowTitle().startsWith("25% "));
    f->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(int(xferIconTimerUsers()), 0);
    EXPECT_FALSE(xferIconTimerRunning());
  }
  // Minimised when it closes: its use goes with it.
  f->showMinimized();
  QApplication::processEvents();
  EXPECT_EQ(int(xferIconTimerUsers()), 1);
  a->transfer->state = 0;
  ASSERT_TRUE(closeAndWait(a));
  EXPECT_EQ(int(xferIconTimerUsers()), 0);
  EXPECT_FALSE(xferIconTimerRunning());
}

TEST_F(Frame, MinimisedProgressScreenshot) {
  session::SessionContext* a = open("Library BBS");
  session::SessionContext* b = open("Weather");
  ASSERT_TRUE(a && b);
  a->transfer->state = 1;
  a->transfer->totalSize = 200;
  a->transfer->bytesDone = 90;
  a->transfer->setPercent(45);
  b->transfer->state = 1;
  b->transfer->bytesDone = 3000;  // the total unknown
  frameOf(a)->showMinimized();
  frameOf(b)->showMinimized();
  shared()->ShowActiveBars(1);
  mf->onCommand(shell::ID_WINDOW_ARRANGE);
  QApplication::processEvents();
  EXPECT_TRUE(frameOf(a)->windowTitle().startsWith("45% "));
  EXPECT_TRUE(frameOf(b)->windowTitle().startsWith("3k "));
  EXPECT_TRUE(mf->grab().save(testenv::screenshotDir() + "/minimised-progress.png"));
  a->transfer->state = b->transfer->state = 0;
}

TEST_F(Frame, CloseWhileDiallingDoesNothing) {
  session::SessionContext* a = open("dialling");
  ASSERT_NE(a, nullptr);
  QPointer<CSessFrame> f(frameOf(a));
  // A serial port on a pseudo-terminal whose far end, the modem, never answers the dial command.
  int modem = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(modem, 0);
  ASSERT_EQ(grantpt(modem), 0);
  ASSERT_EQ(unlockpt(modem), 0);
  ASSERT_EQ(ztutil::cnctSetDevice(a->connection, "ZTCWSTD.DLL", ptsname(modem)), 0);
  ASSERT_EQ(ztutil::cnctSetDestination(a->connection, "5550100"), 0);
  EXPECT_TRUE(f->commandEnabled(ID_TERMINAL_MODE));  // an idle serial port: the modem can be talked to
  f->onCommand(ID_CONNECT);
  ASSERT_TRUE(testenv::waitFor([&] { return sessConnectionState(*a) == 1; }));
  std::string heard;  // the modem is spoken to
  EXPECT_TRUE(testenv::waitFor([&] {
    char buf[64];
    ssize_t n = read(modem, buf, sizeof buf);
    if (n > 0) heard.append(buf, size_t(n));
    return heard.find("AT") != std::string::npos;
  }));
  // While the call is being made: Hang Up, but no second Connect and nothing that needs the line.
  struct {
    uint32_t id;
    bool enabled;
  } rules[] = {{ID_CONNECT, false},  {ID_TERMINAL_MODE, false}, {ID_HANG_UP, true},         {ID_SEND_BREAK, false},
               {ID_DOWNLOAD, false}, {ID_PASTE_TO_HOST, false}, {ID_DISPLAY_ERRORS, false}, {ID_SESS_CLOSE, true}};
  for (auto& r : rules) EXPECT_EQ(f->commandEnabled(r.id), r.enabled) << r.id;
  plat::postMessage(f->hwnd(), plat::WM_CLOSE, 0, 0);
  testenv::waitFor([] { return false; }, 300);
  EXPECT_FALSE(f.isNull());
  EXPECT_TRUE(boxes.shown.empty());  // refused without a word
  EXPECT_EQ(sessConnectionState(*a), 1);
  f->onCommand(ID_HANG_UP);
  ASSERT_TRUE(testenv::waitFor([&] { return sessConnectionState(*a) == 0; }));
  plat::postMessage(f->hwnd(), plat::WM_CLOSE, 0, 0);
  EXPECT_TRUE(testenv::waitFor([&] { return f.isNull(); }));
  close(modem);
}

TEST_F(Frame, CloseWaitsForTheSessionPropertiesSheet) {
  session::SessionContext* a = open("sheet up");
  ASSERT_NE(a, nullptr);
  QPointer<CSessFrame> f(frameOf(a));
  shell::g_sessionPropsOpen = 1;
  plat::postMessage(f->hwnd(), plat::WM_CLOSE, 0, 0);
  testenv::waitFor([] { return false; }, 200);
  EXPECT_FALSE(f.isNull());
  EXPECT_TRUE(boxes.shown.empty());  // refused without a word
  shell::g_sessionPropsOpen = 0;
  plat::postMessage(f->hwnd(), plat::WM_CLOSE, 0, 0);
  EXPECT_TRUE(testenv::waitFor([&] { return f.isNull(); }));
}

TEST_F(Frame, StatusBarCountsTheTimeOfTheCall) {
  session::SessionContext* a = open("timed");
  ASSERT_NE(a, nullptr);
  CSessFrame* f = frameOf(a);
  int host = attachLine(a);
  static uint32_t now;
  now = 100000;
  struct Restore {
    std::function<uint32_t()> clock = session::g_usageClock;
    ~Restore() { session::g_usageClock = clock; }
  } restore;
  session::g_usageClock = [] { return now; };
  f->onCommand(ID_CONNECT);
  ASSERT_TRUE(testenv::waitFor([&] { return sessConnectionState(*a) == 2; }));
  shell::CSessStatusBar* bar = f->sessStatusBar();
  ASSERT_NE(bar, nullptr);
  const int pane = bar->panePos(shell::SK_STATUS);
  ASSERT_GE(pane, 0);
  // The pane follows the clock while the line stays up, without anything else happening.
  for (auto [later, shown] : {std::pair{75u, "Connected 1:15"}, {3661u, "Connected 1:01:01"}}) {
    now = 100000 + later;
    EXPECT_TRUE(testenv::waitFor([&] { return bar->GetPaneText(pane) == shown; }, 3000))
        << bar->GetPaneText(pane).toStdString() << " instead of " << shown;
  }
  f->onCommand(ID_HANG_UP);
  ASSERT_TRUE(testenv::waitFor([&] { return sessConnectionState(*a) == 0; }));
  close(host);
}

TEST_F(Frame, StatusBarShowsARunningCapture) {
  session::SessionContext* a = open("captured");
  ASSERT_NE(a, nullptr);
  shell::CSessStatusBar* bar = frameOf(a)->sessStatusBar();
  ASSERT_NE(bar, nullptr);
  const int pane = bar->panePos(shell::SK_EMULATION);
  ASSERT_GE(pane, 0);
  const QString plain = bar->GetPaneText(pane);
  EXPECT_FALSE(plain.contains("Capture")) << plain.toStdString();
  session::srecSetCaptureState(*a->record, int16_t(0x8000));  // capture to file started
  EXPECT_TRUE(testenv::waitFor([&] { return bar->GetPaneText(pane) == plain + " Capture"; }, 3000))
      << bar->GetPaneText(pane).toStdString();
  session::srecSetCaptureState(*a->record, 0);  // and stopped
  EXPECT_TRUE(testenv::waitFor([&] { return bar->GetPaneText(pane) == plain; }, 3000))
      << bar->GetPaneText(pane).toStdString();
}

TEST_F(Frame, StatusBarShowsTheSerialPortsSettings) {
  session::SessionContext* a = open("serialport");
  ASSERT_NE(a, nullptr);
  CSessFrame* f = frameOf(a);
  // A direct line on a serial port: a pseudo-terminal whose far end stays quiet.
  int far = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(far, 0);
  ASSERT_EQ(grantpt(far), 0);
  ASSERT_EQ(unlockpt(far), 0);
  ASSERT_EQ(ztutil::cnctSetDevice(a->connection, "ZTCWSTD.DLL", ptsname(far)), 0);
  f->onCommand(ID_CONNECT);
  ASSERT_TRUE(testenv::waitFor([&] { return sessConnectionState(*a) == 2; }));
  shell::CSessStatusBar* bar = f->sessStatusBar();
  ASSERT_NE(bar, nullptr);
  const int pane = bar->panePos(shell::SK_PORT);
  ASSERT_GE(pane, 0);
  DeviceCommonSettings s{};
  ASSERT_EQ(ztutil::portGetCommon(ztutil::linkPort(a->link), &s), 0);
  const QString want = shell::statusPortText(s.speed, s.dataBits, s.parity, s.stopBits);
  EXPECT_TRUE(testenv::waitFor([&] { return bar->GetPaneText(pane) == want; }, 3000))
      << "\"" << bar->GetPaneText(pane).toStdString() << "\" instead of \"" << want.toStdString() << "\"";
  EXPECT_TRUE(QRegularExpression("^[0-9]+  [5-8][NOEMS]").match(want).hasMatch()) << want.toStdString();
  f->onCommand(ID_HANG_UP);
  ASSERT_TRUE(testenv::waitFor([&] { return sessConnectionState(*a) == 0; }));
  close(far);
}

TEST_F(Frame, AlwaysSaveSessionChangesClosesWithoutTheQuestion) {
  std::string path = (home + "/autosaved.zts").toStdString();
  for (int always : {0, 1}) {
    SCOPED_TRACE(always);
    shell::prefsSetAutoSave(shell::g_prefs, always);
    session::SessionContext* a = sessOpen(shell::g_hwndMainFrame, {}, path, false, 1, 1);
    QApplication::processEvents();
    ASSERT_NE(a, nullptr);
    a->record->sessionName = "Autosaved";
    session::srecSetBackscrollLines(*a->record, 400 + always);  // a change to save
    boxes.shown.clear();
    boxes.answers = {plat::IDNO};
    ASSERT_TRUE(closeAndWait(a));
    EXPECT_EQ(boxes.shown.size(), always ? 0u : 1u);
  }
  // The second close saved without asking.
  auto reread = session::sessCreateContext(0, path, true);
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(session::srecGetBackscrollLines(*reread->record), 401);
  shell::prefsSetAutoSave(shell::g_prefs, 0);
}

TEST_F(Frame, CommandsFollowTheConnectionAndTheirNeighbours) {
  session::SessionContext* a = open("rules");
  ASSERT_NE(a, nullptr);
  CSessFrame* f = frameOf(a);
  int host = attachLine(a);
  QApplication::clipboard()->setText("dir\n");
  struct Rule {
    uint32_t id;
    bool idle, connecting, connected;
  } rules[] = {
      {ID_CONNECT, true, false, false},          {ID_HANG_UP, false, true, true},
      {ID_PASTE_TO_HOST, false, false, true},    {ID_SEND_BREAK, false, false, true},
      {ID_DOWNLOAD, false, false, true},         {ID_SESS_PROPERTIES, true, true, true},
      {ID_TOOLBAR_SETUP_SESSION, true, true, true},
      // The text services: Find while no Find dialog is open, the copies with a selection
      // (none here), Paste from File with a line, capture to file by its state.
      {ID_FIND, true, true, true},               {ID_COPY, false, false, false},
      {ID_COPY_TO_HOST, false, false, false},    {ID_PASTE_FROM_FILE, false, false, true},
      {ID_COPY_LINK, true, true, true},          {ID_SESS_PRINT, true, true, true},
      {ID_CAPT_START, true, true, true},         {ID_CAPT_STOP, false, false, false},
      // Parts of the terminal window and the script host not built: disabled in every state.
      {ID_CLEAR_SCREEN, false, false, false},    {ID_RESET_TERMINAL, false, false, false},
      {ID_PAUSE_SCROLL, false, false, false},    {ID_SCRIPT_RECORD, false, false, false},
  };
  for (int state : {0, 2}) {
    if (state == 2) {
      f->onCommand(ID_CONNECT);
      ASSERT_TRUE(testenv::waitFor([&] { return sessConnectionState(*a) == 2; }));
    }
    for (auto& r : rules) EXPECT_EQ(f->commandEnabled(r.id), state == 0 ? r.idle : r.connected) << r.id << " in state " << state;
  }
  // With the terminal window's services the commands come alive and call them.
  int cleared = -1, resets = 0;
  sessionSeams().temuClearScreen = [&](session::SessionContext&, int how) { return cleared = how, 0; };
  sessionSeams().temuReset = [&](session::SessionContext&) { return ++resets, 0; };
  EXPECT_TRUE(f->commandEnabled(ID_CLEAR_SCREEN));
  EXPECT_TRUE(f->commandEnabled(ID_RESET_TERMINAL));  // connected
  f->onCommand(ID_CLEAR_SCREEN);
  f->onCommand(ID_RESET_TERMINAL);
  EXPECT_EQ(cleared, 2);
  EXPECT_EQ(resets, 1);
  // Send Logon Information: its pop-up wants the line; the value asked for goes with a CR.
  QMenu* logon = nullptr;
  for (QAction* m : f->menuBar()->actions())
    if (m->text() == "&On-Line") {
      f->updateMenu(m->menu());
      for (QAction* x : m->menu()->actions())
        if (x->text() == "Se&nd Logon Information") {
          logon = x->menu();
          EXPECT_TRUE(x->isEnabled());
        } else if (x->text() == "Connect &Special") {
          EXPECT_FALSE(x->isEnabled());  // it makes a connection: not while one is up
        }
    }
  ASSERT_NE(logon, nullptr);
  std::vector<uint32_t> asked;
  shell::neighbours().learnGetLogonValue = [&](void*, uint32_t which, bool prompt, char* buf, size_t size) {
    asked.push_back(which);
    EXPECT_TRUE(prompt);
    return snprintf(buf, size, "%s", which == 2 ? "jdoe" : "");
  };
  f->onCommand(ID_LOGON_USER_ID);
  f->onCommand(ID_LOGON_PASSWORD);  // nothing to send
  EXPECT_EQ(asked, (std::vector<uint32_t>{2, 3}));
  std::string got;
  ASSERT_TRUE(testenv::waitFor([&] {
    char buf[64];
    ssize_t n = recv(host, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.append(buf, size_t(n));
    return got.find("jdoe\r") != std::string::npos;
  })) << got;
  // Playback: the chosen file goes through the received-byte path to the screen, and the
  // end is told (30047); a folder is refused with a word.
  std::vector<uint16_t> events;
  auto connectionEvent = session::sessionServices().connectionEvent;
  session::sessionServices().connectionEvent = [&](session::SessionContext& s, uint16_t code, uint32_t value) {
    events.push_back(code);
    if (connectionEvent) connectionEvent(s, code, value);
  };
  const std::string played = (home + "/played.txt").toStdString();
  {
    std::ofstream out(played, std::ios::binary);
    for (int i = 0; i < 300; ++i) out << "line " << i << "\r\n";  // several pieces
    out << "PLAYED BACK TEXT";
  }
  std::string chosen = played;
  shell::fdlgSetRunner([&](const shell::FileDialogRequest& r) {
    EXPECT_EQ(r.title, QString::fromUtf8(ztutil::utilText(560)));
    return QStringList{QString::fromStdString(chosen)};
  });
  EXPECT_TRUE(f->commandEnabled(ID_PLAYBACK));
  f->onCommand(ID_PLAYBACK);
  auto onScreen = [&](const std::string& text) {
    for (const std::string& row : session::termScreenRows(*a))
      if (row.find(text) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(testenv::waitFor([&] { return onScreen("PLAYED BACK TEXT") && !ztutil::linkIsPlayback(a->link); }));
  EXPECT_TRUE(testenv::waitFor([&] { return std::count(events.begin(), events.end(), ztutil::CNCT_NOTIFY_PLAYBACK_DONE) == 1; }));
  EXPECT_TRUE(f->commandEnabled(ID_PLAYBACK));
  chosen = home.toStdString();
  const size_t before = boxes.shown.size();
  f->onCommand(ID_PLAYBACK);
  EXPECT_EQ(boxes.shown.size(), before + 1);
  shell::fdlgSetRunner(nullptr);
  f->onCommand(ID_HANG_UP);
  ASSERT_TRUE(testenv::waitFor([&] { return sessConnectionState(*a) == 0; }));
  EXPECT_FALSE(f->commandEnabled(ID_RESET_TERMINAL));
  EXPECT_FALSE(f->commandEnabled(ID_PLAYBACK));
  close(host);
}

TEST_F(Frame, PopUpMenusCarryTheirCommandsWithTheSameRules) {
  session::SessionContext* a = open("popups");
  ASSERT_NE(a, nullptr);
  CSessFrame* f = frameOf(a);
  struct {
    uint32_t menu;
    std::vector<uint32_t> has;
  } cases[] = {
      {MENU_TERMINAL, {ID_CONNECT, ID_HANG_UP, ID_PASTE_TO_HOST, ID_CLEAR_SCREEN}},
      {MENU_TERMINAL_SEL, {ID_COPY, ID_PASTE_TO_HOST, ID_SESS_PRINT}},
      {MENU_SCRATCH_SEL, {ID_COPY, ID_SESS_PRINT}},
  };
  for (auto& c : cases) {
    QMenu* m = f->popupMenu(c.menu);
    ASSERT_NE(m, nullptr) << c.menu;
    for (uint32_t id : c.has) {
      QAction* act = m->findChild<QAction*>(QString::number(id));
      ASSERT_NE(act, nullptr) << c.menu << " " << id;
      emit m->aboutToShow();
      EXPECT_EQ(act->isEnabled(), f->commandEnabled(id)) << c.menu << " " << id;
    }
  }
  // The scratch pad's menus: the terminal window's edits, alive once it serves them.
  QMenu* pad = f->popupMenu(MENU_SCRATCH_PAD);
  ASSERT_NE(pad, nullptr);
  QAction* undo = pad->findChild<QAction*>(QString::number(ID_UNDO));
  ASSERT_NE(undo, nullptr);
  emit pad->aboutToShow();
  EXPECT_FALSE(undo->isEnabled());
  std::vector<uint32_t> edits;
  sessionSeams().editCommand = [&](session::SessionContext&, uint32_t id) { edits.push_back(id); };
  sessionSeams().editEnabled = [](session::SessionContext&, uint32_t) { return true; };
  emit pad->aboutToShow();
  EXPECT_TRUE(undo->isEnabled());
  undo->trigger();
  QMenu* sel = f->popupMenu(MENU_SCRATCH_SEL);
  emit sel->aboutToShow();
  QAction* cutToHost = sel->findChild<QAction*>(QString::number(ID_CUT_TO_HOST));
  ASSERT_NE(cutToHost, nullptr);
  EXPECT_FALSE(cutToHost->isEnabled());  // it sends to the host: not without a line
  sel->findChild<QAction*>(QString::number(ID_DELETE))->trigger();
  EXPECT_EQ(edits, (std::vector<uint32_t>{ID_UNDO, ID_DELETE}));
  EXPECT_EQ(f->popupMenu(1195), nullptr);
  EXPECT_TRUE(showPopupMenu(*a, MENU_TERMINAL, QPoint(10, 10)));
  f->popupMenu(MENU_TERMINAL)->close();
}

TEST_F(Frame, PasteSendsTheClipboardAndDropsGoToTheDropProgram) {
  session::SessionContext* a = open("paste");
  ASSERT_NE(a, nullptr);
  CSessFrame* f = frameOf(a);
  int host = attachLine(a);
  ASSERT_EQ(ztutil::portActivate(ztutil::linkPort(a->link), ""), 0);
  // The text goes as the terminal's CP437 bytes, as Edit's Paste sends it ("é" is 0x82 there).
  const struct {
    QString text;
    std::string sent;
  } pastes[] = {{"ls -l", "ls -l"}, {QString::fromUtf8("caf\u00e9 x"), "caf\x82 x"}};
  for (const auto& k : pastes) {
    QApplication::clipboard()->setText(k.text);
    plat::postMessage(f->hwnd(), MSG_PASTE, 0, 0);
    std::string got;
    ASSERT_TRUE(testenv::waitFor([&] {
      char buf[64];
      ssize_t n = recv(host, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, size_t(n));
      return got.find(k.sent) != std::string::npos;
    })) << k.sent;
  }

  // Dropped files: the drop program runs with them, or the user hears there is none.
  std::vector<std::string> ran;
  shell::neighbours().runScriptOrProgram = [&](void*, const std::string& p) { return ran.push_back(p), 1; };
  EXPECT_EQ(sessTakeDroppedFiles(*a, {"/tmp/one.txt"}, true), 0);
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(session::srecGetDropList(*a->record).empty());
  session::srecGetDropProgram(*a->record).setText("  unpack.qbs ");
  EXPECT_EQ(sessTakeDroppedFiles(*a, {"/tmp/one.txt", "/tmp/two.txt"}, true), 1);
  EXPECT_EQ(ran, std::vector<std::string>{"unpack.qbs"});
  EXPECT_EQ(session::srecGetDropList(*a->record).size(), 2u);
  close(host);
}

TEST_F(Frame, DroppedSessionFilesOpenAndConnect) {
  std::string path = (home + "/dropped.zts").toStdString();
  SFHANDLE h = sfOpenSessionFile(path.c_str());
  sfPutSessionItem(h, 49, 8, "Dropped");
  sfCloseSessionFile(h);
  EXPECT_EQ(sessOpenDroppedSessions({path, (home + "/notes.txt").toStdString()}), 1);
  ASSERT_EQ(session::sessOpenSessions().size(), 1u);
  EXPECT_EQ(session::sessOpenSessions()[0]->path, path);
}

TEST_F(Frame, TenWindowsCascadeAndStartAgainAtTheEdges) {
  // A client area that ten cascaded windows overrun: first at the bottom (three steps below the
  // first window), then at the right (six steps). It is measured from a window's own size, which
  // follows the system's fonts.
  mf->resize(1600, 1200);
  QApplication::processEvents();
  session::SessionContext* probe = open("probe");
  ASSERT_NE(probe, nullptr);
  const QSize natural = frameOf(probe)->size();
  ASSERT_TRUE(closeAndWait(probe));
  CSessFrame::resetCascade();
  const QSize chrome = mf->size() - mf->mdiClient()->viewport()->size();
  mf->resize(natural.width() + 16 * 6 + 8 + chrome.width(), natural.height() + 24 * 3 + 8 + chrome.height());
  QApplication::processEvents();
  const QRect client = mf->mdiClient()->viewport()->rect();
  std::vector<QRect> at;
  for (int i = 0; i < 10; ++i) {
    session::SessionContext* c = open(QString("cascade%1").arg(i));
    ASSERT_NE(c, nullptr);
    at.push_back(frameOf(c)->geometry());
  }
  EXPECT_EQ(at[0].topLeft(), QPoint(0, 0));
  const int stepX = at[1].x() - at[0].x(), stepY = at[1].y() - at[0].y();
  ASSERT_GT(stepX, 0);
  ASSERT_GT(stepY, 0);
  // Each next window one step right and down; one that would pass the bottom goes back to the
  // top of its column, one that would pass the right edge back to the top-left corner.
  int cx = 1, cy = 1;
  bool wrappedDown = false;
  for (size_t i = 1; i < at.size(); ++i) {
    int x = stepX * cx++, y = stepY * cy++;
    if (x + at[i].width() > client.right()) {
      cx = cy = 1;
      x = y = 0;
    } else if (y + at[i].height() > client.bottom()) {
      cy = 1;
      y = 0;
      wrappedDown = true;
    }
    EXPECT_EQ(at[i].topLeft(), QPoint(x, y)) << "window " << i;
    EXPECT_LE(at[i].width(), client.width());
    EXPECT_LE(at[i].height(), client.height());
  }
  EXPECT_TRUE(wrappedDown);  // the area was small enough to show the rule
}

TEST_F(Frame, TextServicesAndTheKeyboardEditorServeTheirCommands) {
  keymapui::installKeyMaps();  // each session context gets its key map
  session::SessionContext* a = open("services");
  ASSERT_NE(a, nullptr);
  CSessFrame* f = frameOf(a);

  // Capture to file: the items follow the record's capture state.
  struct {
    int16_t state;
    bool start, stop, pause, resume, snapshot;
  } capture[] = {
      {0, true, false, false, false, false},
      {int16_t(termsvc::CAPT_CAPTURING), false, true, true, false, true},
      {int16_t(termsvc::CAPT_CAPTURING | termsvc::CAPT_PAUSED), false, true, false, true, true},
  };
  for (auto& c : capture) {
    session::srecSetCaptureState(*a->record, c.state);
    EXPECT_EQ(f->commandEnabled(ID_CAPT_START), c.start) << c.state;
    EXPECT_EQ(f->commandEnabled(ID_CAPT_STOP), c.stop) << c.state;
    EXPECT_EQ(f->commandEnabled(ID_CAPT_PAUSE), c.pause) << c.state;
    EXPECT_EQ(f->commandEnabled(ID_CAPT_RESUME), c.resume) << c.state;
    EXPECT_EQ(f->commandEnabled(ID_CAPT_SNAPSHOT), c.snapshot) << c.state;
  }
  session::srecSetCaptureState(*a->record, 0);
  QMenu* online = nullptr;
  for (QAction* m : f->menuBar()->actions())
    if (m->text() == "&On-Line") online = m->menu();
  ASSERT_NE(online, nullptr);
  QStringList pops;
  for (QAction* x : online->actions())
    if (x->menu()) pops << x->text();
  EXPECT_TRUE(pops.contains("Capture to &File")) << pops.join(",").toStdString();
  // The Copy to pop-up wants a text selection (there is none).
  QMenu* editMenu = nullptr;
  for (QAction* m : f->menuBar()->actions())
    if (m->text() == "&Edit") editMenu = m->menu();
  ASSERT_NE(editMenu, nullptr);
  f->updateMenu(editMenu);
  for (QAction* x : editMenu->actions()) {
    if (x->menu()) {
      EXPECT_FALSE(x->isEnabled()) << x->text().toStdString();
    }
  }
  // Inside the main frame the session's menus and the frame's Window and Help menus are the
  // frame's menu bar while the session is active.
  QStringList shown;
  for (QMenu* m : mf->shownMenus()) shown << m->title();
  EXPECT_EQ(shown, (QStringList{"&File", "&Edit", "&View", "&On-Line", "&Script", "Se&tup", "&Window", "&Help"}));
  EXPECT_TRUE(f->menuBar()->isHidden());

  // Paste to Host names the scratch pad while the pad has the focus.
  struct PadSource : termsvc::TextSource {
    bool padFocus = true;
    bool screenSize(int* r, int* c) override { return *r = 24, *c = 80, true; }
    std::string screenRow(int) override { return std::string(80, ' '); }
    int backscrollCount() override { return 0; }
    std::vector<std::string> backscrollLines(int, int) override { return {}; }
    int addBackscrollLine(const std::string&) override { return 1; }
    std::string copyRange(termsvc::TermPos, termsvc::TermPos, bool) override { return {}; }
    int sendToHost(const std::string&, uint32_t) override { return 0; }
    termsvc::TermPos selectionStart() override { return {}; }
    termsvc::TermPos selectionEnd() override { return {}; }
    void selectRange(termsvc::TermPos, termsvc::TermPos) override {}
    void clearSelection() override {}
    bool scratchPadHasFocus() override { return padFocus; }
    std::vector<std::string> scratchPadLines() override { return {}; }
    void scratchPadSelection(int* a, int* b) override { *a = *b = 0; }
    void pasteToScratchPad(const std::string&) override {}
    void selectInScratchPad(int, int) override {}
    bool lineWrap() override { return true; }
    int setLineWrap(bool) override { return 1; }
  };
  auto source = std::make_unique<PadSource>();
  PadSource* pad = source.get();
  termsvc::setTextSource(*a, std::move(source));
  f->updateMenu(editMenu);
  EXPECT_EQ(f->action(ID_PASTE_TO_HOST)->text(), QString("&Paste to Scratch Pad\tShift+Ins"));
  pad->padFocus = false;
  f->updateMenu(editMenu);
  EXPECT_EQ(f->action(ID_PASTE_TO_HOST)->text(), QString("&Paste to Host\tShift+Ins"));
  termsvc::setTextSource(*a, nullptr);

  // Find opens the modeless Find Text dialog; while it is open the command is disabled.
  f->onCommand(ID_FIND);
  QApplication::processEvents();
  EXPECT_NE(termsvc::findGetDialog(termsvc::serviceState(*a).find), nullptr);
  EXPECT_FALSE(f->commandEnabled(ID_FIND));

  // The Keyboard Editor runs modally over the session's own map, with the menu's commands.
  ASSERT_NE(a->keyMap, nullptr);
  ASSERT_TRUE(f->commandEnabled(ID_KEYBOARD_EDITOR));
  bool seen = false;
  int commands = 0;
  QTimer::singleShot(300, [&] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    seen = true;
    if (auto* list = d->findChild<QComboBox*>("1067")) commands = list->count();
    d->grab().save(testenv::screenshotDir() + "/session-keyboard-editor.png");
    d->reject();
  });
  f->onCommand(ID_KEYBOARD_EDITOR);
  EXPECT_TRUE(seen);
  EXPECT_GT(commands, 0);  // the session window's menu items
}
