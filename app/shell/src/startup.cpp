#include "shell/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSettings>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/msgbox.h"
#ifdef TV_HAVE_PLATFORM_QT
#include "platform/qt_bridge.h"
#endif
#include "platform/system.h"
#include "platform/window.h"
#include "shell/dialogs.h"
#include "shell/globals.h"
#include "shell/intl.h"
#include "shell/keys.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/prefs.h"
#include "shell/sounds.h"
#include "shell/splash.h"
#include "utility/filesys.h"
#include "ztmutilc/help.h"
#include "ztmutilc/msgbox_qt.h"
#include "ztmutilc/tips.h"
#include "ztmutili/settings.h"
#include "ztsf/ztsf.h"
#include "ztutil/errorreport.h"
#include "ztutil/list.h"
#include "ztutil/texts.h"
#include "ztutil/timers.h"

namespace shell {

// ---- the platform queue of the UI thread, served inside Qt's loop

class PlatformPump : public QObject {
 public:
  explicit PlatformPump(QObject* parent) : QObject(parent) {
    int fd = plat::queueWakeFd();
    if (fd >= 0) {
      notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
      connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    }
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { drain(); });
    // Timers of the platform do not wake the fd: a Qt timer follows the next one due.
    QTimer::singleShot(0, this, [this] { drain(); });
  }
  void drain() {
    plat::Msg m;
    int n = 0;
    while (n < 256 && plat::peekMessage(m, 0, 0, 0, plat::PM_REMOVE)) {
      if (m.message == plat::WM_QUIT) break;
      plat::dispatchMessage(m);
      ++n;
    }
    int64_t due = plat::nextTimerDueMs();
    if (n == 256) due = 0;
    if (due >= 0)
      timer_.start(int(std::min<int64_t>(due, 60000)));
    else
      timer_.start(250);
  }

 private:
  QSocketNotifier* notifier_ = nullptr;
  QTimer timer_;
};

// ---- one instance

InstanceGuard::InstanceGuard(QString folder) : folder_(std::move(folder)) {
  if (folder_.isEmpty()) folder_ = QString::fromStdString(plat::runtimeFolder());
  plat::ensureFolder(folder_.toStdString(), 0700);
}

InstanceGuard::~InstanceGuard() {
  if (server_) {
    server_->close();
    delete server_;
  }
  bool owned = lock_ != nullptr;
  lock_.reset();
  // The runtime folder goes with the program that made it, when nothing else is left in it.
  if (owned) QDir().rmdir(folder_);
}

QString InstanceGuard::socketName() const { return folder_ + "/ZT32.sock"; }
QString InstanceGuard::lockPath() const { return folder_ + "/ZT32.lock"; }

bool InstanceGuard::sendCommand(const QString& name, const QString& command, int timeoutMs) {
  QLocalSocket s;
  s.connectToServer(name);
  if (!s.waitForConnected(timeoutMs)) return false;
  s.write((command + "\n").toUtf8());
  if (!s.waitForBytesWritten(timeoutMs)) return false;
  if (!s.waitForReadyRead(timeoutMs)) return false;
  return s.readAll().startsWith("1");
}

QString InstanceGuard::openCommand(const QString& file) { return "OPEN " + QString::fromLatin1(file.toUtf8().toHex()); }

QString InstanceGuard::openedFile(const QString& command) {
  if (!command.startsWith("OPEN ")) return {};
  const QByteArray hex = command.mid(5).toLatin1();
  return QString::fromUtf8(QByteArray::fromHex(hex));
}

InstanceGuard::Result InstanceGuard::acquire(const QStringList& files) {
  plat::ensureFolder(folder_.toStdString(), 0700);  // an instance that just ended may have taken it away
  lock_ = std::make_unique<QLockFile>(lockPath());
  lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
  if (lock_->tryLock(0)) {
    // The lock names this process and host: only this user reads it, like the rest of the folder.
    QFile::setPermissions(lockPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return Result::First;
  }
  lock_.reset();
  // The first instance listens once its start-up is done; before that a second start
  // simply ends.
  if (!sendCommand(socketName(), "RESTORE", 5000)) return Result::OtherStarting;
  // The files of this start open in the running program, as its own command line's do.
  for (const QString& f : files) sendCommand(socketName(), openCommand(QFileInfo(f).absoluteFilePath()), 5000);
  return Result::RestoredRunning;
}

bool InstanceGuard::listen(QObject* owner, std::function<void(const QString&)> onCommand) {
  QLocalServer::removeServer(socketName());
  server_ = new QLocalServer;
  server_->setSocketOptions(QLocalServer::UserAccessOption);  // 0600: only this user
  if (!server_->listen(socketName())) return false;
  QObject::connect(server_, &QLocalServer::newConnection, owner, [this, onCommand] {
    while (QLocalSocket* c = server_->nextPendingConnection()) {
      QObject::connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
      QObject::connect(c, &QLocalSocket::readyRead, c, [c, onCommand] {
        // A command is one line (a file handed over is at most a path's length in hexadecimal);
        // anything longer is not ours.
        constexpr qint64 kMostLine = 2 * 4096 + 16;
        if (!c->canReadLine()) {
          if (c->bytesAvailable() > kMostLine) c->abort();
          return;
        }
        QString line = QString::fromUtf8(c->readLine(kMostLine)).trimmed();
        onCommand(line);
        c->write("1\n");
        c->flush();
        c->disconnectFromServer();
      });
    }
  });
  return true;
}

// ---- helpers

int appIsSetupRun(const QStringList& args) {
  // "-SETUP" counts only as a whole argument, not inside another word or file name.
  for (const auto& a : args)
    if (a.compare("-SETUP", Qt::CaseInsensitive) == 0) return 1;
  return 0;
}

std::string appProfilePath() {
  std::string f = g_dataFolder;
  if (f.empty() || f.back() != '/') f += '/';
  return f + "TELVANE.PRF";
}

int appCheckProfileFile() {
  if (utility::flFileExists(nullptr, appProfilePath()) == 1) return 1;
  plat::messageBox(0, ztutil::utilText(3384), ztutil::utilText(3385), plat::MB_ICONSTOP);
  return 0;
}

int appApplyPriority(int64_t setting) {
  if (setting != 1 && setting != 10) return 0;
  // Real-time priority would starve the machine: 10 is taken as high, like 1.
  ::setpriority(PRIO_PROCESS, 0, -5);  // best effort; refused without the right
  return 1;
}

int64_t appReadNumber(uint32_t section, uint32_t key, int64_t missing) {
  int32_t v = 0;
  return duReadInt(&v, sizeof v, section, key) ? v : missing;
}

std::string appReadText(uint32_t section, uint32_t key) {
  DString t;
  return duReadString(t, DU_TEXT_TYPE, section, key) ? t.str() : std::string();
}

void runTipsDialog(QWidget* parent, bool showAtStartup) {
  int index = int(appReadNumber(5000, 5216, 0));
  bool show = showAtStartup;
  QString file = QString::fromStdString(g_programFolder) + "/tips.txt";
  int r = ztmutilc::tvTipsDialog(parent, QString::fromUtf8(ztutil::utilText(5349)), file, &index, &show);
  if (r == 1) duWriteWord(show ? 1 : 0, 2, 5000, 5215);
  duWriteWord(uint16_t(index + 1), 2, 5000, 5216);
}

// ---- companion programs, private fonts, the informational switches, the locks

CompanionPaths appReadCompanionPaths(const std::string& file) {
  CompanionPaths out;
  std::string path = file.empty() ? plat::configFolder() + "/companions.ini" : file;
  if (!QFileInfo::exists(QString::fromStdString(path))) return out;
  QSettings ini(QString::fromStdString(path), QSettings::IniFormat);
  struct Row {
    const char* key;
    const char* program;
    std::string* into;
  } rows[] = {{"Netroam", "roambook", &out.netroamGuide},
              {"Faxwell", "faxdsk32", &out.faxManager},
              {"PictureDesk", "picdesk", &out.pictureDesk},
              {"ArchiveDesk", "arcdesk", &out.archiveDesk}};
  for (const Row& r : rows) {
    std::string v = ini.value(r.key).toString().trimmed().left(260).toStdString();
    if (v.empty() || v == "/") continue;
    if (QFileInfo(QString::fromStdString(v)).isDir()) {
      if (v.back() != '/') v += '/';
      v += r.program;
    }
    *r.into = v;
  }
  return out;
}

namespace {
std::vector<int>& addedFonts() {
  static std::vector<int> ids;
  return ids;
}
}  // namespace

std::vector<std::string> appAddFonts(const std::string& folder) {
  std::vector<std::string> added;
  // The TrueType face is used as it is; the scalable resource of other systems has no use here.
  for (const char* name : {"TELVKEY.FON", "TELVLT.FON", "DEDEZAZ.FON", "TELVDK.FON", "TELVTT.TTF"}) {
    QString path = QString::fromStdString(folder) + "/" + name;
    if (!QFileInfo::exists(path)) continue;
    int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) continue;
    addedFonts().push_back(id);
    added.push_back(name);
  }
  return added;
}

void appRemoveFonts() {
  for (int id : addedFonts()) QFontDatabase::removeApplicationFont(id);
  addedFonts().clear();
}

std::string appInfoRequest(const QStringList& args) {
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--version") return "ZT32 (Telvane) 0.1\n";
    if (args[i] == "--help")
      return "Usage: ZT32 [FILE]... [-SETUP]\n"
             "Telvane, a data-communications program: terminal sessions over serial ports,\n"
             "modems and Telnet, file transfers and scripts.\n"
             "\n"
             "  FILE       a session, script or program to open or run at start-up\n"
             "  -SETUP     run the Global Defaults wizard and close\n"
             "  --help     show this text and end\n"
             "  --version  show the version and end\n";
  }
  return {};
}

AppLocks& appLocks() {
  static AppLocks l;
  return l;
}

namespace {
// The settings store leaves its lock file behind; at a clean exit it goes when no one holds it.
void removeSettingsLock() {
  std::string store = duProgramSettingsPath();
  if (store.empty()) return;
  std::string lockPath = store + ".lock";
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat st{};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (::fstat(fd, &st) == 0 && st.st_size == 0) ::unlink(lockPath.c_str());
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
}

// The user-interface thread leaves the object-model lock whenever its event loop is about to
// block (modal loops too) and takes it back before it handles anything, so a script never waits
// for the periodic yield while the program idles.
class IdleLockRelease : public QObject {
 public:
  IdleLockRelease() {
    if (auto* d = QAbstractEventDispatcher::instance(qApp->thread())) {
      connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &IdleLockRelease::release, Qt::DirectConnection);
      connect(d, &QAbstractEventDispatcher::awake, this, &IdleLockRelease::retake, Qt::DirectConnection);
    }
    qApp->installEventFilter(this);
  }
  ~IdleLockRelease() override { retake(); }
  void release() {
    AppLocks& l = appLocks();
    if (!l.held) return;
    l.objectModel.unlock();
    l.held = false;
    released_ = true;
  }
  void retake() {
    if (!released_) return;
    released_ = false;
    AppLocks& l = appLocks();
    l.objectModel.lock();
    l.held = true;
  }

 protected:
  bool eventFilter(QObject*, QEvent*) override {
    retake();
    return false;
  }

 private:
  bool released_ = false;
};
IdleLockRelease* g_idleRelease = nullptr;

void makeLocks() {
  AppLocks& l = appLocks();
  if (!l.held) {
    l.objectModel.lock();
    l.held = true;
  }
  if (qApp && !g_idleRelease) g_idleRelease = new IdleLockRelease;
  l.made = true;
}

void releaseLocks() {
  AppLocks& l = appLocks();
  delete g_idleRelease;  // takes the lock back first when it was left
  g_idleRelease = nullptr;
  if (l.held) {
    l.objectModel.unlock();
    l.held = false;
  }
  l.made = false;
}
}  // namespace

void ObjectModelLock::lock() {
  std::unique_lock<std::mutex> g(mu_);
  ++waiting_;
  cv_.wait(g, [this] { return !held_; });
  --waiting_;
  held_ = true;
}

void ObjectModelLock::unlock() {
  {
    std::lock_guard<std::mutex> g(mu_);
    held_ = false;
  }
  cv_.notify_all();
}

bool ObjectModelLock::try_lock() {
  std::lock_guard<std::mutex> g(mu_);
  if (held_) return false;
  held_ = true;
  return true;
}

void ObjectModelLock::yield() {
  std::unique_lock<std::mutex> g(mu_);
  if (waiting_ == 0) return;
  // Hand it over: wait until a waiter has it, then queue for it like any other thread.
  held_ = false;
  cv_.notify_all();
  cv_.wait(g, [this] { return held_ || waiting_ == 0; });
  ++waiting_;
  cv_.wait(g, [this] { return !held_; });
  --waiting_;
  held_ = true;
}

void appYieldObjectModelLock() {
  AppLocks& l = appLocks();
  if (l.held) l.objectModel.yield();
}

// ---- the application

namespace {
CZT32App* g_app = nullptr;

std::string normalised(const std::string& f) {
  std::string n;
  if (!utility::flNormalizeFolder(nullptr, f, n)) n = f;
  return n;
}

QWidget* ownerWidget(plat::HWND owner) {
  if (auto* f = mainFrame(); f && (owner == 0 || owner == f->hwnd())) return f;
  return nullptr;
}

void yieldTick(uintptr_t, uint32_t) { neighbours().omYieldLock(); }

void pollTick(uintptr_t, uint32_t) { neighbours().mailboxPoll(); }
}  // namespace

CZT32App::CZT32App() { g_app = this; }
CZT32App::~CZT32App() {
  if (g_app == this) g_app = nullptr;
}
CZT32App* CZT32App::instance() { return g_app; }

void CZT32App::onRemoteCommand(const QString& command) {
  if (!frame_) return;
  if (command == "RESTORE") {
    if (frame_->isMinimized()) frame_->showNormal();
    frame_->show();
    frame_->raise();
    frame_->activateWindow();
  } else if (command == "TelvaneFileNew") {
    plat::sendMessage(frame_->hwnd(), CMainFrame::msgFileNew(), 0, 0);
  } else if (command == "TelvaneResetFileNew") {
    plat::sendMessage(frame_->hwnd(), CMainFrame::msgResetFileNew(), 0, 0);
  } else if (command == "ZT Reload Phonebook") {
    plat::sendMessage(frame_->hwnd(), CMainFrame::msgReloadPhonebook(), 0, 0);
  } else if (const QString file = InstanceGuard::openedFile(command); !file.isEmpty()) {
    // A second start's file: opened (a session file connects) as the command line's are. It
    // runs after the answer, so the second start never waits for a call to come up.
    const std::string f = file.toStdString();
    QTimer::singleShot(0, frame_, [f] { neighbours().runCommandLineFiles({f}); });
  }
}

bool CZT32App::openProfile() {
  profile_ = sfOpenSessionFileEx(appProfilePath().c_str(), SF_OPEN_EXISTING);
  if (!profile_) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, ztutil::ERR_TEXT_ALONE,
                            (std::string("TELVANE.PRF could not be read: ") + sfLastError()).c_str());
    return false;
  }
  ProgramPrefs* p = nullptr;
  if (prefsLoad(profile_, &p) != 0) return false;
  g_prefs = p;
  g_profileHandle = &profile_;
  return true;
}

void CZT32App::removeSplash() {
  if (!splash_) return;
  splash_.reset();
  log("splash:removed");
}

bool CZT32App::InitInstance(const QStringList& args) {
  // The banner goes on every way out of the start-up, not only at its step.
  struct SplashGuard {
    CZT32App* app;
    ~SplashGuard() { app->removeSplash(); }
  } splashGuard{this};
  // 1.
  startupDone = locksMade = mailboxMade = contextHelpDepth = 0;
  // 2. One instance.
  guard_ = std::make_unique<InstanceGuard>(instanceFolder);
  QStringList handed;
  for (const QString& a : args.mid(1))
    if (a.compare("-SETUP", Qt::CaseInsensitive) && a.compare("-Embedding", Qt::CaseInsensitive) &&
        a.compare("-Automation", Qt::CaseInsensitive))
      handed << a;
  auto r = guard_->acquire(handed);
  if (r != InstanceGuard::Result::First) {
    log(r == InstanceGuard::Result::RestoredRunning ? "instance:restored" : "instance:starting");
    guard_.reset();
    return false;
  }
  log("instance");
  // 3. The program's window classes and modules.
  g_useNewSessionWizard = 0;
  neighbours().viewInitModule();
  log("classes");
  // 4. The message texts.
  if (ztutil::utilOpenResources(&g_hResModule) != 0) return false;
  log("resources");
  if (useQtMessageBoxes) ztmutilc::installQtMessageBoxService(ownerWidget);
  ztmutilc::setHelpHandler([](int ctx, QWidget*) { uiShowHelp(uint32_t(ctx), true); });
#ifdef TV_HAVE_PLATFORM_QT
  // The platform layer's bridge serves this thread's window messages and timers in Qt's loop.
  bridged_ = plat::qt::attachUiThread();
  if (!bridged_) {
    pump_ = new PlatformPump(this);
    plat::qt::prepareUiCalls();  // the pump serves the sends of other threads' boxes
  }
#else
  pump_ = new PlatformPump(this);
#endif
  // 8. The banner.
  splash_ = std::make_unique<SplashScreen>();
  splash_->show();
  log("splash");
  companions = appReadCompanionPaths();
  // 9. The frame.
  frame_ = new CMainFrame;
  frame_->setStartupDone(false);
  intlLoadSettings();
  g_hwndMDIClient = 0;
  log("frame");
  // 10. The folders: the data folder is setting 5200/5203, else the platform's data folder.
  g_programFolder = normalised(plat::programFolder());
  duWriteString(DU_TEXT_TYPE, 24908, 24909, g_programFolder.c_str());
  std::string cwd;
  utility::flMakeAbsolute(nullptr, ".", cwd);
  g_startFolder = normalised(cwd);
  std::string data = appReadText(5200, 5203);
  g_dataFolder = normalised(data.empty() ? plat::dataFolder() : data);
  // The program is its own installer: a first run makes the data folder, and a data folder
  // without a profile (session files copied in first, a deleted profile) gets one with the
  // defaults; a profile that cannot be made is reported below.
  bool firstRun = utility::flIsFolder(nullptr, g_dataFolder) != 1;
  if (firstRun) plat::ensureFolder(g_dataFolder, 0700);
  if (utility::flFileExists(nullptr, appProfilePath()) != 1) {
    SFHANDLE h = sfOpenSessionFile(appProfilePath().c_str());
    if (h) {
      if (DUSOURCE src = duSettingsOnSessionFile(h)) {
        DuSettingsScope scope(src);
        duWriteWord(1, 2, 5000, 5109);
        duCloseSettingsSource(src);
      }
      sfCloseSessionFile(h);
    }
    log(firstRun ? "firstrun" : "profile:created");
  }
  log("folders");
  // 11. Show the frame (its first show restores the placement).
  frame_->show();
  log("show");
  // 18 (moved ahead). The profile, the preferences and the program password come before
  // anything that lets another program or a script drive this one.
  if (!appCheckProfileFile() || !openProfile()) {
    log("profile:failed");
    return false;
  }
  log("prefs");
  // The banner would hide the password prompt: it goes first.
  if (splash_ && prefsHasPassword(g_prefs)) splash_->hide();
  if (appAskPassword(frame_, 4)) {
    log("password:failed");
    return false;
  }
  log("password");
  // 11. The phonebook window, which the user cannot close.
  QMdiSubWindow* pb = neighbours().createPhonebookWindow(frame_->mdiClient());
  frame_->setPhonebookWindow(pb);
  if (pb) pb->show();
  log("phonebook");
  // 12. The automation listener.
  neighbours().ddeCreateListenWindow();
  log("ddelisten");
  // The automation objects on the session bus; "-Automation" is the bus starting the program.
  if (neighbours().busStart(args.contains("-Embedding", Qt::CaseInsensitive) ||
                            args.contains("-Automation", Qt::CaseInsensitive)))
    log("bus");
  uiDrainMessages();
  appAddFonts(g_programFolder);
  // 13. The script host and the mailbox.
  makeLocks();
  neighbours().scriptHostStart();
  locksMade = 1;
  log("scripthost");
  if (neighbours().mailboxCreate()) mailboxMade = 1;
  log("mailbox");
  // 14. The periodic callbacks.
  if (g_timerHost) {
    ztutil::timerStart(g_timerHost, &yieldTimer_, 100, yieldTick, 0);
    ztutil::timerStart(g_timerHost, &pollTimer_, 2500, pollTick, 0);
  }
  log("timers");
  // 15.
  g_useNewSessionWizard = appReadNumber(5375, 5376, 0) != 0 ? 1 : 0;
  // 16. "-SETUP".
  if (appIsSetupRun(args)) {
    neighbours().gdefRunWizard(1);
    log("setup");
    return false;
  }
  // 17. The priority.
  if (appApplyPriority(appReadNumber(5000, 5003, 0))) log("priority:high");
  // 19.
  neighbours().reopenSessions();
  log("reopen");
  neighbours().hotkeyGetTable();
  uiDrainMessages();
  intlLoadSettings();
  keyFilter_ = installKeyFilter(qApp);
  if (pb) pb->setFocus();
  g_helpContext = 600;
  g_helpFile = g_programFolder + "/help/index.html";
  duWriteString(DU_TEXT_TYPE, 5200, 5366, g_helpFile.c_str());
  // 20.
  removeSplash();
  // 21. A start by automation shows the frame and skips the rest.
  bool automation = args.contains("-Embedding", Qt::CaseInsensitive) || args.contains("-Automation", Qt::CaseInsensitive);
  guard_->listen(this, [this](const QString& c) { onRemoteCommand(c); });
  log("listen");
  if (automation) {
    log("automation");
    return true;
  }
  // 22.
  frame_->show();
  startupDone = 1;
  frame_->setStartupDone(true);
  playEventSound(nullptr, 9);
  int ran = neighbours().runStartupProgram(nullptr);
  // Each argument is one file, blanks and all: the list is not joined and split again.
  std::vector<std::string> files;
  for (const QString& a : args.mid(1)) files.push_back(a.toStdString());
  ran |= neighbours().runCommandLineFiles(files);
  log("startupprogram");
  // 23. The tip of the day, only when asked for (a missing setting means no tips).
  if (!ran && appReadNumber(5000, 5215, 0) != 0) {
    runTipsDialog(nullptr, true);
    log("tips");
  }
  log("ready");
  return true;
}

int CZT32App::ExitInstance() {
  duWriteInt(g_useNewSessionWizard, 4, 5375, 5376);
  // The bus clients' calls end first (their waits are cut short), while the locks exist.
  neighbours().busStop();
  // The automation listener ends with the program however it ends (the frame's last close has
  // done it already on File Exit): clients then find no program that is not there, and a later
  // start in this process listens in the runtime folder of its own time.
  neighbours().ddeCloseAllConversations();
  if (locksMade) {
    // The host stops while this thread still holds the object-model lock (the stop leaves it
    // for the scripts to end), then the lock goes.
    neighbours().scriptHostStop();
    releaseLocks();
    locksMade = 0;
  }
  if (mailboxMade) {
    neighbours().mailboxFree();
    mailboxMade = 0;
  }
  if (yieldTimer_) ztutil::timerStop(&yieldTimer_);
  if (pollTimer_) ztutil::timerStop(&pollTimer_);
  yieldTimer_ = pollTimer_ = 0;
  // The program context: the preferences go back to the profile and it is closed.
  if (g_prefs && profile_) prefsSave(g_prefs, profile_);
  prefsFree(g_prefs);
  g_prefs = nullptr;
  if (profile_) {
    sfCloseSessionFile(profile_);
    profile_ = 0;
  }
  if (g_profileHandle == &profile_) g_profileHandle = nullptr;
  if (g_pbFolders) {
    ztutil::listFree(g_pbFolders);
    g_pbFolders = nullptr;
  }
  if (keyFilter_) {
    removeKeyFilter(keyFilter_);
    keyFilter_ = nullptr;
  }
  HelpWindow::destroyInstance();
  delete frame_;
  frame_ = nullptr;
  // The phonebook's document outlives its window, not the program: a start that follows (in
  // this process) reads the phonebook of its own folders.
  if (neighbours().phonebookDestroy) neighbours().phonebookDestroy();
  if (g_hResModule) {
    ztutil::utilReleaseResources(g_hResModule);
    g_hResModule = 0;
  }
  appRemoveFonts();
  duReleaseProfile();
  removeSettingsLock();
  if (useQtMessageBoxes) ztmutilc::removeQtMessageBoxService();
  ztmutilc::setHelpHandler(nullptr);
  delete pump_;
  pump_ = nullptr;
#ifdef TV_HAVE_PLATFORM_QT
  if (bridged_) plat::qt::detachUiThread();
  bridged_ = false;
#endif
  guard_.reset();
  log("exit");
  return 0;
}

int runZT32(int argc, char** argv) {
  {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    std::string info = appInfoRequest(args);
    if (!info.empty()) {
      std::fputs(info.c_str(), stdout);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Telvane");
  QApplication::setQuitOnLastWindowClosed(false);
  CZT32App zt;
  bool run = zt.InitInstance(QApplication::arguments());
  int code = 0;
  if (run) {
    CMainFrame* f = zt.frame();
    QObject::connect(f, &CMainFrame::frameClosed, &app, &QApplication::quit, Qt::QueuedConnection);
    // Benchmarks: TV_EXIT_AFTER_SHOW=1 prints when the frame was shown (wall clock, ns) and
    // the resident memory, then closes.
    if (qEnvironmentVariableIsSet("TV_EXIT_AFTER_SHOW"))
      QTimer::singleShot(0, f, [f] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        long rssKb = 0;
        if (FILE* st = std::fopen("/proc/self/status", "r")) {
          char line[256];
          while (std::fgets(line, sizeof line, st))
            if (std::sscanf(line, "VmRSS: %ld", &rssKb) == 1) break;
          std::fclose(st);
        }
        std::printf("zt32-shown-ns %lld rss-kb %ld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec, rssKb);
        std::fflush(stdout);
        f->close();
      });
    code = app.exec();
  }
  zt.ExitInstance();
  return run ? code : 0;
}

}  // namespace shell
