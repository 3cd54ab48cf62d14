/*
 * Starts the program inside the test process and drives it from outside: commands enter through
 * onCommand, messages through plat::sendMessage, and results are read back from widgets, files and
 * hooks. The Frame fixture brings up the application in a fresh home folder and ends it after the
 * test, while the plain TEST cases call functions that need no frame. Calls into session, fax and
 * script code are replaced in the shared table behind neighbours(), so it is reset before hooks
 * are set. Many hooks are lambdas without captures that pass results out through static variables.
 * A second thread gets its answer only while the main thread serves events, so such tests wait in
 * testenv::waitFor before they join.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QWhatsThis>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/system.h"
#include "platform/window.h"
#include "qt_env.h"
#include "shell/apptoolbar.h"
#include "shell/dialogs.h"
#include "shell/globals.h"
#include "shell/intl.h"
#include "shell/lockkeys.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/phonebook_window.h"
#include "shell/prefs.h"
#include "shell/startup.h"
#include "ztmutilc/propsheet.h"
#include "ztsf/ztsf.h"

using namespace shell;

namespace {

// A started program: the frame, the phonebook window, the platform queue served in Qt's loop.
struct Frame : ::testing::Test {
  // The order matters: the home folder and the reset hook table must be in place before
  // InitInstance, which already uses both. A hook left by an earlier test would otherwise take
  // part in this start.
  void SetUp() override {
    testenv::app();
    home = testenv::freshHome();
    resetNeighbours();
    boxes.install();
    app = std::make_unique<CZT32App>();
    app->instanceFolder = home + "/instance";
    app->useQtMessageBoxes = false;
    ASSERT_TRUE(app->InitInstance(args));
    frame = app->frame();
    ASSERT_NE(frame, nullptr);
  }
  // A test may end the program itself and reset app, so a null app is normal here. Otherwise
  // ExitInstance runs before the object is destroyed, and the hooks are reset last because the
  // exit may still call them.
  void TearDown() override {
    setLockStateSource(nullptr);
    if (app) app->ExitInstance();
    app.reset();
    resetNeighbours();
  }
  // The MDI area takes ownership of the window. WA_DeleteOnClose means that a returned pointer
  // must not be used once the window has been closed.
  QMdiSubWindow* addWindow(const QString& title) {
    auto* w = new QMdiSubWindow;
    w->setWidget(new QLabel(title));
    w->setWindowTitle(title);
    w->setAttribute(Qt::WA_DeleteOnClose);
    frame->mdiClient()->addSubWindow(w);
    w->resize(200, 150);
    w->show();
    return w;
  }
  QStringList args = {"ZT32"};
  QString home;
  testenv::Boxes boxes;
  std::unique_ptr<CZT32App> app;
  // Borrowed from app, so it is valid only until app is reset.
  CMainFrame* frame = nullptr;
};

// Finds a status pane by its object name, which is the pane's id in decimal, for example "59137".
// The result is null when no label has that name.
QLabel* pane(CMainFrame* f, int id) { return f->statusBar()->findChild<QLabel*>(QString::number(id)); }

// A file that cannot be opened gives an empty string, the same as an empty file.
QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// ---- the lock indicators

TEST_F(Frame, LockPanesFollowTheKeyboardOnEveryKey) {
  // Static, so that the lambda below can read it without a capture and each round can change what
  // the source reports.
  static LockStates now;
  setLockStateSource([] { return now; });
  struct {
    LockStates states;
    bool cap, num, scrl;
  } cases[] = {
      {{true, false, false}, true, false, false},
      {{false, true, false}, false, true, false},
      {{true, true, true}, true, true, true},
      {{false, false, false}, false, false, false},
  };
  // The key press is only the trigger; the states come from the source set above. In the first row
  // {true, false, false} must give "CAP" and two empty panes. The last row follows one with all
  // locks on, so it also proves that texts are cleared again.
  for (auto& c : cases) {
    now = c.states;
    QTest::keyClick(frame, Qt::Key_CapsLock);
    EXPECT_EQ(pane(frame, 59137)->isEnabled(), c.cap);
    EXPECT_EQ(pane(frame, 59137)->text(), c.cap ? "CAP" : "");
    EXPECT_EQ(pane(frame, 59138)->text(), c.num ? "NUM" : "");
    EXPECT_EQ(pane(frame, 59139)->text(), c.scrl ? "SCRL" : "");
  }
  // A lock changed in another program shows when the frame has the focus again.
  now = {true, true, false};
  // No key is pressed here, so the change from all off to CAP and NUM can only come from the
  // activation. sendEvent returns after the event is handled, so the panes can be read at once.
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(frame, &activate);
  EXPECT_EQ(pane(frame, 59137)->text(), "CAP");
  EXPECT_EQ(pane(frame, 59138)->text(), "NUM");
}

// ---- the companion programs

struct Companion {
  uint32_t command;
  const char* key;
  const char* program;
};
const Companion kCompanions[] = {
    {ID_NETROAM_GUIDE, "Netroam", "zt-guide"},
    {ID_FAX_MANAGER, "Faxwell", "zt-fax"},
    {ID_PICTURE_DESK, "PictureDesk", "zt-picture"},
    {ID_ARCHIVE_DESK, "ArchiveDesk", "zt-archive"},
};

TEST_F(Frame, CompanionCommandsStartTheirProgramAloneAndAreOffWithoutAPath) {
  for (auto& c : kCompanions) EXPECT_FALSE(frame->commandEnabled(c.command)) << c.key;  // the default
  // Stand-ins on PATH write the arguments they were given.
  QString bin = home + "/bin", log = home + "/log";
  QDir().mkpath(bin);
  QDir().mkpath(log);
  for (auto& c : kCompanions) {
    QString script = bin + "/" + c.program;
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes its argument count and then the arguments, so a start without arguments
    // leaves "0\n". It writes to a .tmp file and renames it, because the wait below looks only for
    // the file's existence and must not find it half written.
    f.write(QString("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"%1/%2.tmp\"\nmv \"%1/%2.tmp\" \"%1/%2\"\n")
                .arg(log, c.program)
                .toUtf8());
    f.close();
    ::chmod(script.toUtf8().constData(), 0755);
  }
  QByteArray oldPath = qgetenv("PATH");
  // The test's folder goes first, so its scripts win over installed programs of the same name. The
  // old value is put back at the end because the environment belongs to the whole process.
  qputenv("PATH", (bin + ":").toUtf8() + oldPath);
  QString ini = home + "/companions.ini";
  {
    // The enclosing block closes the file, and so flushes it, before the paths are read from it.
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (auto& c : kCompanions) f.write(QString("%1=%2\n").arg(c.key, c.program).toUtf8());
  }
  // The paths are replaced after the program has started, and the commands become enabled without
  // a restart.
  app->companions = appReadCompanionPaths(ini.toStdString());
  static int faxResumed = 0;
  // The static keeps its value if the test is repeated in one process, so it is set to zero again.
  faxResumed = 0;
  neighbours().faxResumeIfWaiting = [] { ++faxResumed; };
  for (auto& c : kCompanions) {
    ASSERT_TRUE(frame->commandEnabled(c.command)) << c.key;
    frame->onCommand(c.command);
    QString out = log + "/" + c.program;
    ASSERT_TRUE(testenv::waitFor([&] { return QFile::exists(out); }, 20000)) << c.key;
    EXPECT_EQ(readAll(out), "0\n") << c.key;  // no arguments at all
  }
  EXPECT_EQ(faxResumed, 1);  // only the fax manager lets the fax port go first
  qputenv("PATH", oldPath);
}

TEST(CompanionPaths, ValuesOfTheSettingsFile) {
  testenv::app();
  QString home = testenv::freshHome();
  QString folder = home + "/Picture Desk";
  // The folder has to exist on disk to be recognised as one. The /opt path in the settings is not
  // created here and still comes back unchanged.
  QDir().mkpath(folder);
  QString ini = home + "/companions.ini";
  QFile f(ini);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QString("Netroam=/\nFaxwell=\nPictureDesk=%1\nArchiveDesk=/opt/arc desk/arcdesk\n").arg(folder).toUtf8());
  f.close();
  CompanionPaths p = appReadCompanionPaths(ini.toStdString());
  EXPECT_EQ(p.netroamGuide, "");  // a lone "/" is no path
  EXPECT_EQ(p.faxManager, "");
  EXPECT_EQ(p.pictureDesk, (folder + "/picdesk").toStdString());  // a folder gets the program's name
  EXPECT_EQ(p.archiveDesk, "/opt/arc desk/arcdesk");               // a program as it stands
  CompanionPaths none = appReadCompanionPaths((home + "/missing.ini").toStdString());
  // The joined text is empty only if all four paths are.
  EXPECT_EQ(none.netroamGuide + none.faxManager + none.pictureDesk + none.archiveDesk, "");
}

// ---- messages from other threads

struct Opened {
  std::string path, title;
  bool connect;
};

// sendMessage from the second thread blocks until the main thread has handled the message. The
// main thread therefore has to serve events in waitFor first; joining straight away would leave
// both threads waiting for each other.
TEST_F(Frame, OpenAndCreateSessionMessagesPassTheirTexts) {
  static std::vector<Opened> opened;
  opened.clear();
  static int token = 0;
  // The address of token plays the opened session, so the replies r1 and r2 can be checked to be
  // exactly what this hook returned.
  neighbours().sessOpen = [](const std::string& p, const std::string& t, bool c) -> void* {
    opened.push_back({p, t, c});
    return &token;
  };
  const char* file = "/home/user/My Sessions/host 1.zts";
  const char* entry = "Host one";
  std::atomic<bool> done{false};
  plat::LRESULT r1 = 0, r2 = 0;
  std::thread script([&] {
    // The open message carries one text, which becomes both path and title, and asks to connect.
    // The create message carries the file in WPARAM and the entry name in LPARAM, and does not
    // connect.
    r1 = plat::sendMessage(frame->hwnd(), WM_OM_OPEN_SESSION, 0, reinterpret_cast<plat::LPARAM>(file));
    r2 = plat::sendMessage(frame->hwnd(), WM_OM_CREATE_SESSION, reinterpret_cast<plat::WPARAM>(file),
                           reinterpret_cast<plat::LPARAM>(entry));
    done = true;
  });
  bool finished = testenv::waitFor([&] { return done.load(); }, 30000);
  // The join also makes r1, r2 and the opened list visible to this thread, so they are read only
  // after it.
  script.join();
  ASSERT_TRUE(finished);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].path, file);
  EXPECT_EQ(opened[0].title, file);
  EXPECT_TRUE(opened[0].connect);
  EXPECT_EQ(opened[1].path, file);  // the session file, then the entry name
  EXPECT_EQ(opened[1].title, entry);
  EXPECT_FALSE(opened[1].connect);
  EXPECT_EQ(r1, reinterpret_cast<plat::LRESULT>(&token));
  EXPECT_EQ(r2, reinterpret_cast<plat::LRESULT>(&token));
}

std::vector<std::tuple<uint32_t, plat::WPARAM, plat::LPARAM>> g_childGot;
// Records the three messages the test cares about and answers 7, a value that shows the reply came
// from here and was handed back by the frame. The rest, such as creation messages, takes the
// default path.
plat::LRESULT childProc(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (msg == WM_FRAME_STATUS || msg == WM_FRAME_FORWARD || msg == plat::WM_COMMAND) {
    g_childGot.emplace_back(msg, w, l);
    return 7;
  }
  return plat::defWindowProc(h, msg, w, l);
}

TEST_F(Frame, StatusMessagesGoOnToTheActiveChild) {
  plat::registerClass({"TestSessionFrame", childProc, 0});
  plat::HWND child = plat::createWindow("TestSessionFrame");
  ASSERT_NE(child, 0u);
  QMdiSubWindow* w = addWindow("Session");
  // This property links the Qt window to the platform window. Through it the frame finds the
  // handle to which it passes messages for the active child.
  w->setProperty("hwnd", uint32_t(child));
  frame->mdiClient()->setActiveSubWindow(w);
  g_childGot.clear();
  EXPECT_EQ(plat::sendMessage(frame->hwnd(), WM_FRAME_STATUS, 3, 44), 7);
  EXPECT_EQ(plat::sendMessage(frame->hwnd(), WM_FRAME_FORWARD, 5, 66), 7);
  ASSERT_EQ(g_childGot.size(), 2u);
  EXPECT_EQ(g_childGot[0], std::make_tuple(uint32_t(WM_FRAME_STATUS), plat::WPARAM(3), plat::LPARAM(44)));
  EXPECT_EQ(g_childGot[1], std::make_tuple(uint32_t(WM_FRAME_FORWARD), plat::WPARAM(5), plat::LPARAM(66)));
  // The object model's close and window bits reach the session's frame.
  static QMdiSubWindow* sessionFrame = nullptr;
  sessionFrame = w;
  // The hook ignores its argument, so the 1 sent as the session in the messages below need not be
  // a real pointer.
  neighbours().omSessionFrame = [](void*) { return sessionFrame; };
  g_childGot.clear();
  plat::sendMessage(frame->hwnd(), WM_OM_CLOSE_SESSION, 0, 1);
  ASSERT_EQ(g_childGot.size(), 1u);
  // The close request is not forwarded as it came: the child sees an ordinary WM_COMMAND with id
  // 33171.
  EXPECT_EQ(g_childGot[0], std::make_tuple(uint32_t(plat::WM_COMMAND), plat::WPARAM(33171), plat::LPARAM(0)));
  // The mask picks out one bit, so other bits may be set without failing the test. Bit 4 marks the
  // active child, and bit 8 is expected once size code 2 has minimised the window.
  EXPECT_EQ(plat::sendMessage(frame->hwnd(), WM_OM_GET_WINDOW_BITS, 0, 1) & 4, 4);  // the active child
  plat::sendMessage(frame->hwnd(), WM_OM_SIZE_SESSION, 2, 1);
  EXPECT_TRUE(w->isMinimized());
  EXPECT_EQ(plat::sendMessage(frame->hwnd(), WM_OM_GET_WINDOW_BITS, 0, 1) & 8, 8);
  // The link is removed before the window is destroyed, so the frame cannot send to a dead handle.
  // The class goes last, when no window uses it.
  w->setProperty("hwnd", QVariant());
  plat::destroyWindow(child);
  plat::unregisterClass("TestSessionFrame");
}

TEST_F(Frame, ObjectModelMessagesOfThePhonebookAndTheLogonValue) {
  plat::sendMessage(frame->hwnd(), WM_OM_SET_PHONEBOOK_VIEW, 3, 0);
  EXPECT_EQ(plat::sendMessage(frame->hwnd(), WM_OM_GET_PHONEBOOK_VIEW, 0, 0), 3);
  // Size code 2 minimises and 3 brings the window back; the main window is checked with the same
  // codes at the end of this test.
  plat::sendMessage(frame->hwnd(), WM_OM_SIZE_PHONEBOOK, 2, 0);
  EXPECT_TRUE(frame->phonebookWindow()->isMinimized());
  plat::sendMessage(frame->hwnd(), WM_OM_SIZE_PHONEBOOK, 3, 0);
  EXPECT_FALSE(frame->phonebookWindow()->isMinimized());
  // The hook writes its own arguments into the caller's buffer. The text "kind 2 asked" therefore
  // proves that the kind, the prompt flag, the buffer and its size all arrived from the request.
  neighbours().learnGetLogonValue = [](void*, uint32_t kind, bool prompt, char* buf, size_t size) {
    std::snprintf(buf, size, "kind %u%s", kind, prompt ? " asked" : "");
    return 1;
  };
  char buffer[256] = {};
  OmLogonRequest q{nullptr, 2, 1, sizeof buffer, buffer};
  EXPECT_EQ(plat::sendMessage(frame->hwnd(), WM_OM_GET_LOGON_VALUE, 0, reinterpret_cast<plat::LPARAM>(&q)), 1);
  EXPECT_STREQ(buffer, "kind 2 asked");
  EXPECT_EQ(plat::sendMessage(frame->hwnd(), WM_OM_SESSION_PROPERTIES, 0, reinterpret_cast<plat::LPARAM>("x")), -14);
  plat::sendMessage(frame->hwnd(), WM_OM_SIZE_MAIN, 2, 0);
  EXPECT_TRUE(frame->isMinimized());
  plat::sendMessage(frame->hwnd(), WM_OM_SIZE_MAIN, 3, 0);
  EXPECT_FALSE(frame->isMinimized());
}

// ---- the object-model lock

TEST_F(Frame, ObjectModelLockIsHeldAndYieldedByTheUserInterfaceThread) {
  ASSERT_TRUE(appLocks().held);
  std::atomic<bool> entered{false};
  std::thread script([&] {
    // The user interface thread holds this lock from the start of the program, so the guard blocks
    // until that thread yields while it serves events in waitFor.
    std::lock_guard<ObjectModelLock> lock(appLocks().objectModel);  // waits for a yield
    entered = true;
  });
  bool in = testenv::waitFor([&] { return entered.load(); }, 30000);
  script.join();
  EXPECT_TRUE(in);
  app->ExitInstance();
  app.reset();
  EXPECT_FALSE(appLocks().held);
  std::atomic<bool> free{false};
  // The attempt is made on a second thread, because one made by the thread that held the lock
  // would not show whether others can get it. A lock that was taken is released again.
  std::thread after([&] { free = appLocks().objectModel.try_lock(); if (free) appLocks().objectModel.unlock(); });
  after.join();
  EXPECT_TRUE(free.load());
}

// ---- the Window menu

TEST(Tiling, ThreeWindowsBothWays) {
  QRect area(0, 0, 600, 300);
  // With three windows the area is cut along one side: 300 / 3 gives rows 100 high, and 600 / 3
  // gives columns 200 wide.
  struct {
    bool horizontal;
    std::vector<QRect> want;
  } cases[] = {
      {true, {QRect(0, 0, 600, 100), QRect(0, 100, 600, 100), QRect(0, 200, 600, 100)}},  // one above the other
      {false, {QRect(0, 0, 200, 300), QRect(200, 0, 200, 300), QRect(400, 0, 200, 300)}},  // side by side
  };
  for (auto& c : cases) EXPECT_EQ(tileRects(3, area, c.horizontal), c.want) << c.horizontal;
  // Four and more make a grid that covers the area once.
  std::vector<QRect> five = tileRects(5, area, true);
  ASSERT_EQ(five.size(), 5u);
  // The five areas must add up to 600 x 300 = 180000, whatever number of rows and columns the grid
  // has.
  int covered = 0;
  for (auto& r : five) covered += r.width() * r.height();
  EXPECT_EQ(covered, area.width() * area.height());
  EXPECT_TRUE(tileRects(0, area, true).empty());
}

TEST(Tiling, IconsLineUpAlongTheBottom) {
  // Two icons of width 160 fit into 400, since a third would need 480. The first row therefore
  // sits at y = 300 - 30 = 270, and the third icon starts again at x = 0 with y = 270 - 30 = 240.
  std::vector<QPoint> at = iconPositions({{160, 30}, {160, 30}, {160, 30}}, QRect(0, 0, 400, 300));
  std::vector<QPoint> want = {{0, 270}, {160, 270}, {0, 240}};  // the third starts a row above
  EXPECT_EQ(at, want);
}

TEST_F(Frame, TileCommandsTileTheOpenWindowsDifferently) {
  frame->resize(800, 600);
  frame->phonebookWindow()->showMinimized();  // a minimised window is not tiled
  QMdiSubWindow* ws[] = {addWindow("A"), addWindow("B"), addWindow("C")};
  // Pending layout work is finished first, so that the viewport has its final size when it is
  // measured.
  QApplication::processEvents();
  QRect area = frame->mdiClient()->viewport()->rect();
  for (bool horizontal : {true, false}) {
    frame->onCommand(horizontal ? ID_WINDOW_TILE_HORZ : ID_WINDOW_TILE_VERT);
    std::vector<QRect> want = tileRects(3, area, horizontal);
    std::vector<QRect> got;
    for (auto* w : ws) got.push_back(w->geometry());
    // Which window gets which tile is left open, so the rectangles are compared in reading order:
    // top to bottom, then left to right, as tileRects lists them.
    std::sort(got.begin(), got.end(), [](const QRect& a, const QRect& b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); });
    EXPECT_EQ(got, want) << horizontal;
  }
  // The loop ended with the vertical pass, so this window still has its side-by-side size.
  EXPECT_NE(ws[0]->geometry().size(), tileRects(3, area, true)[0].size());  // vertical differs
  // Arrange Icons puts the minimised phonebook window in the bottom-left corner.
  frame->phonebookWindow()->move(300, 20);
  frame->onCommand(ID_WINDOW_ARRANGE);
  QRect pb = frame->phonebookWindow()->geometry();
  EXPECT_EQ(pb.left(), area.left());
  EXPECT_EQ(pb.bottom(), area.bottom());
  // A resized frame arranges them again.
  frame->phonebookWindow()->move(300, 20);
  frame->resize(700, 500);
  QMdiSubWindow* book = frame->phonebookWindow();
  // The rearrangement may come some time after the resize, so the position is polled. The viewport
  // is measured again at each try because its height changes too.
  EXPECT_TRUE(testenv::waitFor([&] {
    return book->geometry().left() == 0 && book->geometry().bottom() == frame->mdiClient()->viewport()->rect().bottom();
  }));
}

TEST_F(Frame, WindowMenuListsTheOpenWindows) {
  QMdiSubWindow* a = addWindow("Alpha");
  QMdiSubWindow* b = addWindow("B&B Host");
  frame->mdiClient()->setActiveSubWindow(b);
  // The menu entries are rebuilt here from the open windows, so this has to come before the
  // actions are read.
  frame->refreshWindowList();
  QStringList texts;
  QAction* alpha = nullptr;
  for (QAction* act : frame->windowMenu()->actions()) {
    // Action names hold the command id in decimal. A name that is not a number converts to 0 and
    // is skipped with the ordinary commands.
    if (act->objectName().toUInt() < ID_WINDOW_LIST_FIRST) continue;
    texts << act->text() + (act->isChecked() ? " *" : "");
    if (act->text().endsWith("Alpha")) alpha = act;
  }
  // The number carries the access key, and the & in a title is doubled because Qt would otherwise
  // read it as another access key mark. The check mark, shown here as " *", is on the active
  // window.
  EXPECT_EQ(texts, QStringList({"&1 Phonebook", "&2 Alpha", "&3 B&&B Host *"}));
  ASSERT_NE(alpha, nullptr);
  alpha->trigger();
  EXPECT_EQ(frame->mdiClient()->activeSubWindow(), a);
  // The list follows the windows: a closed one is gone.
  b->close();
  // Lets the close take effect before the list is built again; the phonebook and Alpha then
  // remain.
  QApplication::processEvents();
  frame->refreshWindowList();
  int listed = 0;
  for (QAction* act : frame->windowMenu()->actions())
    if (act->objectName().toUInt() >= ID_WINDOW_LIST_FIRST) ++listed;
  EXPECT_EQ(listed, 2);
}

// ---- settings changes, icons, toolbar set-up

TEST_F(Frame, ASettingsChangeReadsTheRegionalFormatsAgain) {
  // Answers for one key and returns nothing for the others, so just the time separator changes.
  intlSetReader([](const std::string& key) -> std::optional<std::string> {
    if (key == "sTime") return std::string(".");
    return std::nullopt;
  });
  plat::sendMessage(frame->hwnd(), WM_WININICHANGE, 0, 0);
  EXPECT_EQ(intlValues().timeSep, ".");
  // Removing the reader does not change the stored values by itself; ":" returns when the settings
  // are read again by the next call.
  intlSetReader(nullptr);
  frame->onSettingsChange();
  EXPECT_EQ(intlValues().timeSep, ":");
  // The regional values are shared by the whole process, so they are put back for later tests.
  intlReset();
}

TEST_F(Frame, MainAndPhonebookWindowsCarryTheProgramsIcons) {
  // The icons are the program's pictures, not a platform's stand-in.
  struct {
    const char* file;
    QIcon icon;
  } cases[] = {{"telvane.png", frame->windowIcon()}, {"phonebook.png", frame->phonebookWindow()->windowIcon()}};
  for (auto& c : cases) {
    QImage want(QString::fromStdString(plat::programFolder()) + "/icons/" + c.file);
    ASSERT_FALSE(want.isNull()) << c.file;
    ASSERT_FALSE(c.icon.isNull()) << c.file;
    // Asking for the file's own size avoids scaling, so pixels can be compared directly. An icon
    // may give a smaller pixmap than requested, hence the size check first.
    QImage got = c.icon.pixmap(want.size()).toImage();
    ASSERT_EQ(got.size(), want.size()) << c.file;
    // Three sample points stand for the whole picture. It must be at least 33 wide and 41 high for
    // them to lie inside it.
    for (QPoint at : {QPoint(32, 32), QPoint(20, 10), QPoint(10, 40)})
      EXPECT_EQ(got.pixel(at), want.pixel(at)) << c.file << " " << at.x() << "," << at.y();
  }
  frame->resize(640, 420);
  addWindow("Session one");
  QApplication::processEvents();
  EXPECT_TRUE(frame->grab().save(testenv::screenshotDir() + "/main-frame-icons.png"));
}

TEST_F(Frame, ToolbarSetUpCustomisesABarOfTheFramesArray) {
  auto* array = dynamic_cast<CAppToolBarArray*>(frame->toolbarArray(0));
  ASSERT_NE(array, nullptr);  // the program's own array
  ASSERT_TRUE(frame->commandEnabled(ID_TOOLBAR_SETUP));
  static QWidget* owner = nullptr;
  static int setups = 0;
  owner = nullptr;
  setups = 0;
  // Takes the place of showing the set-up dialog. It notes the parent and answers Rejected, which
  // Customize must report as false.
  CAppToolProp::setSetupHook([](CAppTBSetup* s) {
    owner = s->parentWidget();
    ++setups;
    return int(QDialog::Rejected);
  });
  // Registered before the command, because the command opens a modal sheet and does not return
  // until it is closed. The callback runs inside that sheet and ends it with reject().
  testenv::onNextModal([](QWidget* w) {
    auto* sheet = qobject_cast<ztmutilc::CTvcPropertySheet*>(w);
    ASSERT_NE(sheet, nullptr);
    auto* page = qobject_cast<CAppToolProp*>(sheet->GetPage(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->templateId(), 24592);
    EXPECT_FALSE(page->Customize(page->array()->bar(0)));
    EXPECT_EQ(owner, page);  // the set-up page belongs to the properties page
    sheet->reject();
  });
  frame->onCommand(ID_TOOLBAR_SETUP);
  EXPECT_EQ(setups, 1);
  CAppToolProp::setSetupHook(nullptr);
}

// ---- What's This

QString shownPage() {
  QUrl u = HelpWindow::instance()->browser()->source();
  return QFileInfo(u.toLocalFile()).fileName() + (u.hasFragment() ? "#" + u.fragment() : "");
}

TEST_F(Frame, WhatsThisShowsTheHelpOfTheClickedControl) {
  frame->resize(640, 420);
  frame->show();
  QApplication::processEvents();
  QToolButton* about = nullptr;
  // The button is recognised by its action, whose object name is the command id.
  for (auto* b : frame->findChildren<QToolButton*>())
    if (b->defaultAction() && b->defaultAction()->objectName() == QString::number(ID_ABOUT)) about = b;
  ASSERT_NE(about, nullptr);
  // A local object, destroyed before the fixture ends the program, so its parent frame does not
  // get to delete it.
  AboutDialog box(frame);
  box.show();
  QApplication::processEvents();
  struct {
    const char* what;
    std::function<QWidget*()> control;
    bool fromMenu;  // Help > What's This? of the frame, else the dialog's own question mark
    const char* page;
  } cases[] = {
      {"NUM pane", [&] { return static_cast<QWidget*>(pane(frame, 59138)); }, true, "controls.html#c59138"},
      {"About button", [&] { return static_cast<QWidget*>(about); }, true, "commands.html#m33063"},
      {"Credits button", [&] { return static_cast<QWidget*>(box.findChild<QPushButton*>("1221")); }, false, "controls.html#c1221"},
  };
  for (auto& c : cases) {
    // The old help window is dropped in each round, so a page left from the previous case cannot
    // pass for the answer.
    HelpWindow::destroyInstance();
    if (c.fromMenu)
      frame->onCommand(ID_CONTEXT_HELP);
    else
      QWhatsThis::enterWhatsThisMode();
    ASSERT_TRUE(QWhatsThis::inWhatsThisMode()) << c.what;
    QWidget* w = c.control();
    ASSERT_NE(w, nullptr) << c.what;
    // What's This mode takes the click and then ends. Controls lead to a "c" anchor with their id,
    // while a toolbar button leads to the "m" anchor of its command, here m33063.
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QApplication::processEvents();
    EXPECT_FALSE(QWhatsThis::inWhatsThisMode()) << c.what;
    EXPECT_EQ(shownPage(), c.page) << c.what;
    EXPECT_TRUE(HelpWindow::instance()->isVisible()) << c.what;
  }
  HelpWindow::destroyInstance();
}

TEST_F(Frame, HelpCommandsOpenContentsAndIndex) {
  struct {
    uint32_t command;
    const char* title;
  } cases[] = {{ID_HELP_CONTENTS, "Contents"}, {ID_HELP_INDEX, "Index"}, {ID_HELP_COMPANION, "Contents"},
               {ID_HELP_USING, "Using Help"}};
  for (auto& c : cases) {
    // Starts without a help window, so the title belongs to this command; two of the four commands
    // lead to the same contents page.
    HelpWindow::destroyInstance();
    frame->onCommand(c.command);
    EXPECT_EQ(HelpWindow::instance()->browser()->documentTitle(), c.title) << c.command;
  }
  HelpWindow::destroyInstance();
}

// ---- the command line and clean exit

struct CommandLine : Frame {
  void SetUp() override {
    args = {"ZT32", "/home/user/My Files/host one.zts", "second"};
    static std::vector<std::string>* got = nullptr;
    // The fixture is a new object for each test, so the static pointer is aimed at its list every
    // time.
    got = &files;
    testenv::app();
    home = testenv::freshHome();
    resetNeighbours();
    neighbours().runCommandLineFiles = [](const std::vector<std::string>& f) {
      *got = f;
      return 1;
    };
    boxes.install();
    app = std::make_unique<CZT32App>();
    app->instanceFolder = home + "/instance";
    app->useQtMessageBoxes = false;
    ASSERT_TRUE(app->InitInstance(args));
    frame = app->frame();
  }
  std::vector<std::string> files;
};

TEST_F(CommandLine, EachArgumentIsOneFile) {
  // The program name in the first argument is not passed on, and a path with spaces stays in one
  // piece.
  EXPECT_EQ(files, std::vector<std::string>({"/home/user/My Files/host one.zts", "second"}));
}

TEST(StartupProgram, ThePreferencesNameIt) {
  testenv::app();
  resetNeighbours();
  static std::string ran;
  ran.clear();
  // runStartupProgram hands the chosen path to this entry of the same table, so ran shows what
  // would have been started.
  neighbours().runScriptOrProgram = [](void*, const std::string& p) {
    ran = p;
    return 1;
  };
  EXPECT_EQ(neighbours().runStartupProgram(nullptr), 0);  // no preferences, nothing to run
  ProgramPrefs prefs;
  g_prefs = &prefs;
  EXPECT_EQ(neighbours().runStartupProgram(nullptr), 0);  // none set
  prefs.startupProgram = "/home/user/scripts/log on.bas";
  EXPECT_EQ(neighbours().runStartupProgram(nullptr), 1);
  EXPECT_EQ(ran, "/home/user/scripts/log on.bas");
  EXPECT_EQ(neighbours().runStartupProgram("/tmp/other.bas"), 1);  // a file given comes first
  EXPECT_EQ(ran, "/tmp/other.bas");
  // prefs is a local object, so the global pointer is cleared before it goes out of scope.
  g_prefs = nullptr;
  resetNeighbours();
}

TEST(PrivateFonts, TheFilesThatExistAreAdded) {
  testenv::app();
  const char* face = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";  // Qt's own dependency
  if (!QFile::exists(face)) GTEST_SKIP() << "no TrueType face on this machine";
  QTemporaryDir dir;
  ASSERT_TRUE(QFile::copy(face, dir.filePath("TELVTT.TTF")));
  QFile junk(dir.filePath("TELVKEY.FON"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a font");
  junk.close();
  // The result holds file names without their folder, and only those that could be loaded.
  EXPECT_EQ(appAddFonts(dir.path().toStdString()), std::vector<std::string>({"TELVTT.TTF"}));  // a broken file is left out
  appRemoveFonts();
  EXPECT_TRUE(appAddFonts((dir.path() + "/none").toStdString()).empty());
}

TEST_F(Frame, ACleanExitLeavesNothingBehindAndTheLockIsPrivate) {
  QString lock = home + "/instance/ZT32.lock";
  struct stat st{};
  ASSERT_EQ(::stat(lock.toUtf8().constData(), &st), 0);
  // The mask keeps the permission bits and drops the file type. 0600 lets the owner read and write
  // and nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The path is taken while the program is still running, since it is needed after the exit.
  std::string store = duProgramSettingsPath();
  ASSERT_TRUE(duWriteInt(1, 4, 5000, 5999));  // the settings store is in use
  app->ExitInstance();
  app.reset();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(store) + ".lock"));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(store)));  // the settings stay
  EXPECT_FALSE(QFileInfo::exists(home + "/instance"));       // the runtime folder it made
}

TEST(InfoSwitches, HelpAndVersionPrintAndEnd) {
  struct {
    QStringList args;
    const char* starts;
  } cases[] = {
      {{"ZT32", "--version"}, "ZT32 (Telvane) 0.1"},
      {{"ZT32", "--help"}, "Usage: ZT32"},
      {{"ZT32", "host.zts", "--help"}, "Usage: ZT32"},
      {{"ZT32"}, ""},
      {{"ZT32", "-SETUP"}, ""},
      {{"ZT32", "--helpful.zts"}, ""},
  };
  for (auto& c : cases) EXPECT_TRUE(QString::fromStdString(appInfoRequest(c.args)).startsWith(c.starts)) << c.args.join(' ').toStdString();
  EXPECT_TRUE(appInfoRequest({"ZT32", "x"}).empty());
  // The program itself: it prints and ends without a display.
  QProcess p;
  // Without these two variables the child cannot rely on a display, so it has to answer before it
  // needs a window.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.remove("DISPLAY");
  p.setProcessEnvironment(env);
  p.start(QString::fromStdString(plat::programFolder()) + "/ZT32", {"--version"});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), "ZT32 (Telvane) 0.1\n");
}

// ---- the custom sort

TEST(CustomSort, EachFileGetsItsIndex) {
  testenv::app();
  QString home = testenv::freshHome();
  testenv::Boxes boxes;
  boxes.install();
  g_dataFolder = (home + "/data").toStdString();
  QDir().mkpath(QString::fromStdString(g_dataFolder));
  // The names are out of alphabetical order on purpose of the check: b.zts must get 0 and a.zts 1,
  // which shows that the index comes from the place in the list.
  for (const char* name : {"b.zts", "a.zts"}) {
    SFHANDLE h = sfOpenSessionFile((g_dataFolder + "/" + name).c_str());
    ASSERT_NE(h, 0u);
    sfPutSessionItem(h, 1, 1, "x");
    sfCloseSessionFile(h);
  }
  // The result is 1 even though one of the three files is missing.
  EXPECT_EQ(prefsSaveCustomSort(std::vector<std::string>{"b.zts", "a.zts", "gone.zts"}), 1);
  EXPECT_EQ(boxes.shown.size(), 1u);  // the missing file is reported
  EXPECT_FALSE(QFile::exists(QString::fromStdString(g_dataFolder) + "/gone.zts"));  // and not made
  struct {
    const char* name;
    uint16_t index;
  } want[] = {{"b.zts", 0}, {"a.zts", 1}};
  for (auto& w : want) {
    SFHANDLE h = sfOpenSessionFileEx((g_dataFolder + "/" + w.name).c_str(), SF_OPEN_READONLY);
    ASSERT_NE(h, 0u);
    // Filled with 0xFF so that an index of 0 cannot be mistaken for a buffer that was never
    // written.
    uint8_t b[2] = {0xFF, 0xFF};
    uint32_t size = 2;
    ASSERT_EQ(sfGetSessionItem(h, 88, &size, b), 0);
    EXPECT_EQ(size, 2u);
    // The index is stored low byte first: the bytes 1 and 0 give 1 | (0 << 8) = 1.
    EXPECT_EQ(uint16_t(b[0] | (b[1] << 8)), w.index) << w.name;
    sfCloseSessionFile(h);
  }
  // The data folder is a global, so it is emptied for the tests that follow.
  g_dataFolder.clear();
}

}  // namespace
