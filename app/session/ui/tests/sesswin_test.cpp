// The session window against the real engine thread, in a started program (frame, MDI area,
// timers, the platform queue in Qt's loop): a session file from the command line opens in its
// window, connects over a real descriptor line, shows what the host sends, and closes in order.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <filesystem>

#include "byte_diff.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "qt_env.h"
#include "session/msgwindow.h"
#include "session/record.h"
#include "sessionui/install.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "sessionui/download.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/startup.h"
#include "shell/statbar.h"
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
    DownloadDialog::g_askName = nullptr;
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
  // The program started and one session open in it.
  session::SessionContext* startWithSession() {
    if (!start({})) return nullptr;
    return sessOpen(shell::g_hwndMainFrame, {}, file, false, 1, 1);
  }
  std::string folder(const char* name) {
    std::string f = (home + "/" + name).toStdString();
    std::filesystem::create_directories(f);
    return f;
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
               {ID_DISPLAY_ERRORS, false, true}, {ID_TERMINAL_MODE, false, false}, {ID_IGNORE_LOGON, true, true},
               {ID_SESS_CLOSE, true, true},      {ID_DATA_STRINGS, true, true},    {ID_UPLOAD, false, true},
               {ID_DOWNLOAD, false, true},       {ID_SESS_PRINT, true, true},      {ID_PRN_START, true, true},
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
  session::SessionContext* c = startWithSession();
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
  // A new session's Session Properties sheet, answered with OK.
  shell::neighbours().propShowSessionProperties = [](int, void*, int, int) { return 1; };
  int saveAsAsked = 0;
  sessDocHooks().saveAs = [&](session::SessionContext&, int) { return ++saveAsAsked, 0; };
  // The main frame's File New opens it, as the session window's does.
  shell::mainFrame()->onCommand(shell::ID_FILE_NEW);
  ASSERT_EQ(session::sessOpenSessions().size(), 1u);
  session::SessionContext* c = session::sessOpenSessions()[0];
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
  session::SessionContext* c = startWithSession();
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

// ---- the receive path

#include <signal.h>
#include <sys/wait.h>

#include <QComboBox>
#include <fstream>
#include <random>

#include "platform/bytes.h"
#include "session/initserv.h"
#include "sessionui/download.h"
#include "sessionui/receive.h"

namespace {

std::string readAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The host: sz on the other end of the line.
pid_t startSz(int host, const std::string& file) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(host, 0);
    dup2(host, 1);
    execlp("sz", "sz", "-q", file.c_str(), (char*)nullptr);
    _exit(127);
  }
  return pid;
}

}  // namespace

TEST(ReceivePath, TargetsAndRequestWords) {
  std::string t = (std::filesystem::temp_directory_path() / "recv-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  std::filesystem::create_directories(dir + "/in/dotted.d");
  auto c = session::sessCreateContext(0, dir + "/s.zts", true);
  ASSERT_TRUE(c);
  session::srecGetReceiveFolder(*c->record).setText(dir + "/in");
  struct {
    std::string text;
    int isFile;
    std::string path;
  } cases[] = {
      {"", 0, dir + "/in/"},  // no name: the receive folder, not the program's own
      {"report.txt", 1, dir + "/in/report.txt"},
      {"archive", 0, dir + "/in/archive/"},
      {"dotted.d", 0, dir + "/in/dotted.d/"},  // a dotted name that is a folder
      {"/srv/files/", 0, "/srv/files/"},
      {"/srv/files.old/data", 0, "/srv/files.old/data/"},  // the dot is not in the last element
  };
  for (auto& k : cases) {
    std::string out;
    EXPECT_EQ(xferResolveReceivePath(*c, k.text, &out), k.isFile) << k.text;
    EXPECT_EQ(out, k.path) << k.text;
  }
  // XMODEM sends no names: the bit that asks for them never goes with protocol 5.
  struct {
    uint32_t protocol, flags, cookie;
    uint32_t wantWord, wantCookie, wantEvent;
  } words[] = {{5, 1, 7, 0x5, 7, 0}, {8, 1, 7, 0x2008, 7, 0}, {8, 0x81, 99, 0x2008, 0, 99}};
  for (auto& w : words) {
    session::srecSetReceiveProtocol(*c->record, w.protocol);
    session::srecSetTransferOptions(*c->record, 0x2000);
    std::vector<uint8_t> b = xferReceiveRequest(*c, "/tmp/in/", w.flags, 5, w.cookie);
    ASSERT_EQ(b.size(), 300u);
    EXPECT_EQ(plat::getU32(b.data()), 5u);
    EXPECT_EQ(plat::getU32(b.data() + 4), w.wantCookie);
    EXPECT_EQ(plat::getU32(b.data() + 12), w.flags);
    EXPECT_EQ(plat::getU32(b.data() + 16), w.wantEvent);
    EXPECT_EQ(plat::getU32(b.data() + 20) & 0x200F, w.wantWord) << w.protocol;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 36)), "/tmp/in/");
  }
  session::sessFreeContext(c);
  std::filesystem::remove_all(dir);
}

TEST_F(SessionWindow, RefusedReceiveLeavesTheSessionIdle) {
  session::SessionContext* c = startWithSession();
  ASSERT_NE(c, nullptr);
  // A path the request cannot hold whole is refused before anything is sent.
  std::string longPath = "/tmp/" + std::string(300, 'x') + "/";
  EXPECT_EQ(engStartReceive(*c, longPath, 1, 5, 0), 0);
  EXPECT_EQ(c->transfer->state, 0u);
  EXPECT_EQ(boxesWith("longer than 259"), 1u);
  // A request the engine never got starts no transfer: the session can still hang up and close.
  session::engStopEngine(c->channel, c->msgWindow);
  c->link = nullptr;  // the line objects went with the engine thread
  c->connection = nullptr;
  EXPECT_EQ(engStartReceive(*c, "/tmp/in/", 1, 5, 0), 0);
  EXPECT_EQ(c->transfer->state, 0u);
  QPointer<CSessFrame> guard(frameOf(c));
  EXPECT_TRUE(guard->close());
  EXPECT_TRUE(testenv::waitFor([&] { return guard.isNull(); }));
}

TEST_F(SessionWindow, DownloadDialogReceivesFromSz) {
  session::SessionContext* c = startWithSession();
  ASSERT_NE(c, nullptr);
  CSessFrame* f = frameOf(c);
  const std::string inbox = folder("inbox");
  session::srecSetReceiveProtocol(*c->record, 8);
  session::srecSetUseReceivedNames(*c->record, 1);
  const std::string source = (home + "/outgoing/photo.bin").toStdString();
  std::filesystem::create_directories(home.toStdString() + "/outgoing");
  {
    std::mt19937 rng(15);
    std::string data(300 * 1024, '\0');
    for (char& ch : data) ch = char(rng());
    std::ofstream(source, std::ios::binary) << data;
  }
  int host = attachLine(c);
  f->onCommand(ID_CONNECT);
  ASSERT_TRUE(testenv::waitFor([&] { return sessConnectionState(*c) == 2; }));
  ASSERT_TRUE(f->commandEnabled(ID_DOWNLOAD));
  f->onCommand(ID_DOWNLOAD);
  DownloadDialog* d = sessDownloadDialog(*c);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(f->commandEnabled(ID_DOWNLOAD));  // one Download dialog a session
  EXPECT_EQ(d->protocols()->count(), 7);
  EXPECT_EQ(d->selectedProtocol(), 8u);
  d->target()->setEditText(QString::fromStdString(inbox));
  ASSERT_TRUE(testenv::waitFor([&] { return d->isVisible(); }));
  d->grab().save(testenv::screenshotDir() + "/download.png");
  int asked = 0;
  DownloadDialog::g_askName = [&](QWidget*, int, const std::string&, uint32_t) { return ++asked, std::string(); };
  pid_t sz = startSz(host, source);
  ASSERT_TRUE(d->download());
  EXPECT_EQ(asked, 0);  // ZMODEM with the sender's names needs no name
  EXPECT_EQ(c->transfer->state, 1u);
  EXPECT_EQ(c->transfer->downloadDialog, 0u);
  EXPECT_FALSE(f->commandEnabled(ID_DOWNLOAD));  // a transfer runs
  ASSERT_TRUE(testenv::waitFor([&] { return c->transfer->state == 0; }, 120000));
  EXPECT_EQ(c->transfer->finalStatus, 0u);
  EXPECT_EQ(testsupport::byteDiff(readAll(inbox + "/photo.bin"), readAll(source)), "");
  int st = 0;
  waitpid(sz, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(session::srecGetSavedReceiveFolders(*c->record).text(0), inbox);  // the folder is remembered
  close(host);
}

TEST_F(SessionWindow, DownloadAsksForANameOnlyWhenItNeedsOne) {
  session::SessionContext* c = startWithSession();
  ASSERT_NE(c, nullptr);
  CSessFrame* f = frameOf(c);
  int host = attachLine(c);
  f->onCommand(ID_CONNECT);
  ASSERT_TRUE(testenv::waitFor([&] { return sessConnectionState(*c) == 2; }));
  const std::string inbox = folder("inbox");
  std::vector<std::pair<int, uint32_t>> asked;
  DownloadDialog::g_askName = [&](QWidget*, int templateId, const std::string&, uint32_t text) {
    asked.emplace_back(templateId, text);
    return std::string();  // cancelled: the Download dialog stays
  };
  struct {
    uint32_t protocol;
    bool senderNames;
    uint32_t existing;
    int wantTemplate;
    uint32_t wantText;
  } cases[] = {
      {5, true, 0, 1890, 0},        // XMODEM into a folder: a name, whatever the session says
      {1, false, 0x200, 1890, 0},   // XMODEM-1K too
  };
  f->onCommand(ID_DOWNLOAD);
  DownloadDialog* d = sessDownloadDialog(*c);
  ASSERT_NE(d, nullptr);
  for (auto& k : cases) {
    asked.clear();
    session::srecSetUseReceivedNames(*c->record, k.senderNames ? 1 : 0);
    session::srecSetTransferOptions(*c->record, (session::srecGetTransferOptions(*c->record) & ~0xF00u) | k.existing);
    d->selectProtocol(k.protocol);
    d->target()->setEditText(QString::fromStdString(inbox));
    EXPECT_FALSE(d->download()) << k.protocol;
    ASSERT_EQ(asked.size(), 1u) << k.protocol;
    EXPECT_EQ(asked[0].first, k.wantTemplate) << k.protocol;
    EXPECT_EQ(asked[0].second, k.wantText) << k.protocol;
    EXPECT_EQ(c->transfer->state, 0u);
    EXPECT_EQ(sessDownloadDialog(*c), d);
  }
  // Advanced keeps the typed folder and the protocol, opens the Session Properties sheet on its
  // transfer page, and fills the dialog again from what the sheet left.
  std::vector<int> pages;
  const std::string other = folder("other");
  shell::neighbours().propShowSessionProperties = [&](int, void* ctx, int page, int) {
    EXPECT_EQ(ctx, c);
    pages.push_back(page);
    session::srecSetReceiveProtocol(*c->record, 4);
    return 1;
  };
  d->selectProtocol(8);
  d->target()->setEditText(QString::fromStdString(other));
  QPushButton* advanced = d->findChild<QPushButton*>("1642");
  ASSERT_TRUE(advanced && advanced->isEnabled());
  advanced->click();
  EXPECT_EQ(pages, std::vector<int>{3});
  EXPECT_EQ(session::srecGetSavedReceiveFolders(*c->record).text(0), other);
  EXPECT_EQ(d->selectedProtocol(), 4u);
  EXPECT_EQ(d->target()->itemText(0).toStdString(), other);
  // Hang Up with the Download dialog open is refused and keeps the line.
  f->onCommand(ID_HANG_UP);
  EXPECT_EQ(boxesWith(ztutil::utilText(2275)), 1u);
  EXPECT_EQ(sessConnectionState(*c), 2);
  d->close();
  EXPECT_EQ(c->transfer->downloadDialog, 0u);
  EXPECT_TRUE(f->commandEnabled(ID_DOWNLOAD));
  // A protocol that sends each file's name (Kermit here) asks for none, also without the
  // session's "use the sender's names": the download starts into the folder.
  asked.clear();
  session::srecSetUseReceivedNames(*c->record, 0);
  f->onCommand(ID_DOWNLOAD);
  d = sessDownloadDialog(*c);
  ASSERT_NE(d, nullptr);
  d->selectProtocol(4);
  d->target()->setEditText(QString::fromStdString(inbox));
  EXPECT_TRUE(d->download());
  EXPECT_TRUE(asked.empty());
  EXPECT_NE(c->transfer->displayWindow, 0u);  // the receive runs
  close(host);  // the line goes: the transfer ends with it
  EXPECT_TRUE(testenv::waitFor([&] { return c->transfer->displayWindow == 0; }, 60000));
}

TEST_F(SessionWindow, ZmodemAutostartReceivesOnlyWithTheDownloadDialogClosed) {
  session::SessionContext* c = startWithSession();
  ASSERT_NE(c, nullptr);
  CSessFrame* f = frameOf(c);
  const std::string inbox = folder("auto");
  session::srecGetReceiveFolder(*c->record).setText(inbox);
  session::srecSetReceiveProtocol(*c->record, 5);
  session::srecSetUseReceivedNames(*c->record, 1);
  const std::string source = (home + "/notes.txt").toStdString();
  std::ofstream(source) << std::string(5000, 'n');
  int starts = 0;
  uint32_t offered = 0;
  auto autoReceive = session::sessionServices().autoReceive;
  session::sessionServices().autoReceive = [&](session::SessionContext& s, uint32_t p, uint16_t code) {
    ++starts;
    offered = p;
    autoReceive(s, p, code);
  };
  int host = attachLine(c);
  f->onCommand(ID_CONNECT);
  ASSERT_TRUE(testenv::waitFor([&] { return sessConnectionState(*c) == 2; }));

  // With the Download dialog open the host's start is let go.
  f->onCommand(ID_DOWNLOAD);
  ASSERT_NE(sessDownloadDialog(*c), nullptr);
  pid_t refused = startSz(host, source);
  ASSERT_TRUE(testenv::waitFor([&] { return starts > 0; }, 30000));
  EXPECT_EQ(offered, 8u);  // the engine names ZMODEM
  EXPECT_EQ(c->transfer->state, 0u);
  kill(refused, SIGKILL);
  waitpid(refused, nullptr, 0);
  sessDownloadDialog(*c)->close();

  // Closed: the file arrives in the receive folder, and the session keeps its own protocol.
  starts = 0;
  pid_t sz = startSz(host, source);
  int status = -1;
  ASSERT_TRUE(testenv::waitFor([&] { return waitpid(sz, &status, WNOHANG) == sz; }, 60000));
  ASSERT_TRUE(testenv::waitFor([&] { return starts > 0 && c->transfer->state == 0; }, 60000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(c->transfer->finalStatus, 0u);
  EXPECT_EQ(testsupport::byteDiff(readAll(inbox + "/notes.txt"), readAll(source)), "");
  EXPECT_EQ(session::srecGetReceiveProtocol(*c->record), 5u);
  close(host);
}

#include "sessionui/termview.h"

// The main frame's Window > Split items go to the active session window's terminal; without a
// session window active they are off.
TEST_F(SessionWindow, WindowSplitReachesTheActiveSessionsTerminal) {
  std::vector<uint32_t> taken;
  TerminalViewHooks& h = terminalViewHooks();
  h.create = [](CSessFrame&, session::SessionContext&, QWidget* parent) -> QWidget* { return new QWidget(parent); };
  h.command = [&](QWidget*, uint32_t id) { return taken.push_back(id), true; };
  ASSERT_TRUE(start({}));
  shell::CMainFrame* mf = shell::mainFrame();
  if (QMdiSubWindow* pb = mf->phonebookWindow()) mf->mdiClient()->setActiveSubWindow(pb);
  EXPECT_FALSE(mf->commandEnabled(shell::ID_WINDOW_SPLIT_HORZ));
  session::SessionContext* c = sessOpen(shell::g_hwndMainFrame, {}, file, false, 1, 1);
  ASSERT_NE(c, nullptr);
  mf->mdiClient()->setActiveSubWindow(frameOf(c));
  ASSERT_TRUE(mf->commandEnabled(shell::ID_WINDOW_SPLIT_VERT));
  mf->onCommand(shell::ID_WINDOW_SPLIT_HORZ);
  mf->onCommand(shell::ID_WINDOW_SPLIT_VERT);
  EXPECT_TRUE(testenv::waitFor([&] { return taken.size() == 2; }));
  EXPECT_EQ(taken, (std::vector<uint32_t>{33255, 33262}));
  h = TerminalViewHooks{};
}
