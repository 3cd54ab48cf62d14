// Start-up and shut-down of the main program: one instance (a lock file and a local socket
// in the runtime folder; a second start brings the first to the front), the folders, the
// profile and preferences, the program password, the frame, the phonebook window, the
// periodic callbacks, "-SETUP", the priority, the sessions of the last run, the start-up
// program and the command line or the tip of the day. Every step is written to a call log
// that tests read.
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class QObject;

class QLockFile;
class QLocalServer;
class QWidget;

namespace shell {

class CMainFrame;

// The one-instance guard.
class InstanceGuard {
 public:
  enum class Result { First, RestoredRunning, OtherStarting };
  explicit InstanceGuard(QString folder = {});  // default: the runtime folder
  ~InstanceGuard();
  // A second start hands the running instance its command line's files (each made absolute
  // against this start's folder) after restoring its window.
  Result acquire(const QStringList& files = {});
  // Starts answering the running instance's commands (after start-up).
  bool listen(QObject* owner, std::function<void(const QString& command)> onCommand);
  QString socketName() const;
  QString lockPath() const;
  // Sends a command to the running instance; false when none answers.
  static bool sendCommand(const QString& socketName, const QString& command, int timeoutMs = 5000);
  // The command that hands one file to the running instance ("OPEN " and the name's bytes in
  // hexadecimal, so any name goes as one line), and the file it names ("" for another command).
  static QString openCommand(const QString& file);
  static QString openedFile(const QString& command);

 private:
  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

// 1 when "-SETUP" is one of the arguments (as a whole argument, in any case).
int appIsSetupRun(const QStringList& args);
// The profile's path in the data folder.
std::string appProfilePath();
// 1 when the profile exists; else the box of text 3384 and 0.
int appCheckProfileFile();
// Process priority from setting 5000/5003: 1 high; 10 (real-time) is taken as high too.
// Answers the priority applied: 0 unchanged, 1 high.
int appApplyPriority(int64_t setting);
// A numbered setting of the selected source (the program store unless a source is
// selected): a number (missing when absent) or a text (empty when absent).
int64_t appReadNumber(uint32_t section, uint32_t key, int64_t missing);
std::string appReadText(uint32_t section, uint32_t key);
// The tip of the day (title text 5349, "tips.txt" in the program folder).
void runTipsDialog(QWidget* parent, bool showAtStartup);

// The companion programs the frame's commands start (empty: not installed, the command is off).
struct CompanionPaths {
  std::string netroamGuide, faxManager, pictureDesk, archiveDesk;
};
// Reads them from "companions.ini" in the settings folder (or the file given): one line
// "Netroam=", "Faxwell=", "PictureDesk=", "ArchiveDesk=" each. A folder gets the product's
// program name appended; a name without "/" is looked up on PATH when started; an empty
// value or a lone "/" leaves the path empty.
CompanionPaths appReadCompanionPaths(const std::string& file = {});
// The private fonts in the program folder that exist and were added (application-wide).
std::vector<std::string> appAddFonts(const std::string& programFolder);
void appRemoveFonts();
// "--help" and "--version" answer on standard output and end the program: the text to print,
// or empty when the arguments are the program's own.
std::string appInfoRequest(const QStringList& args);

// The locks of the object model and the script host: the user-interface thread holds the
// object-model lock from start-up to exit and lets script threads in at each yield.
// The object-model lock: a plain lock whose holder can yield it to the threads waiting for it
// (a yield with no one waiting costs nothing; with waiters, one of them gets it first).
class ObjectModelLock {
 public:
  void lock();
  void unlock();
  bool try_lock();
  void yield();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  int waiting_ = 0;
};

struct AppLocks {
  ObjectModelLock objectModel;
  std::mutex scriptHost1, scriptHost2;
  bool made = false;
  bool held = false;
};
AppLocks& appLocks();
// Lets waiting script threads take the object-model lock once, then takes it back.
void appYieldObjectModelLock();

class CZT32App : public QObject {
  Q_OBJECT
 public:
  CZT32App();
  ~CZT32App() override;
  static CZT32App* instance();

  bool InitInstance(const QStringList& args);
  int ExitInstance();
  CMainFrame* frame() const { return frame_; }

  int startupDone = 0;
  int locksMade = 0;
  int mailboxMade = 0;
  int contextHelpDepth = 0;
  CompanionPaths companions;
  std::vector<std::string> callLog;
  QString instanceFolder;         // tests: where the lock and socket live
  bool useQtMessageBoxes = true;  // tests keep their own message-box service

 private:
  void log(const std::string& step) { callLog.push_back(step); }
  void onRemoteCommand(const QString& command);
  bool openProfile();
  void removeSplash();
  std::unique_ptr<InstanceGuard> guard_;
  std::unique_ptr<QWidget> splash_;
  CMainFrame* frame_ = nullptr;
  uint32_t profile_ = 0;  // the session-file handle of "TELVANE.PRF"
  uint32_t yieldTimer_ = 0, pollTimer_ = 0;
  QObject* keyFilter_ = nullptr;
  class PlatformPump* pump_ = nullptr;  // when the platform's own bridge is not there
  bool bridged_ = false;
};

// The whole program: QApplication, start-up, the loop, shut-down.
int runZT32(int argc, char** argv);

}  // namespace shell
