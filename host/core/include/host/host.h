// The host program's flow: start-up on four connections of the API library, the call loop that
// keeps the session answering, one caller at a time (welcome, log-on or registration, call-back,
// the command prompt, log-off), and the orderly end. The window (the Host Monitor) is reached
// through HostUi, the library through HostApi, so the flow runs without Qt.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "host/api.h"
#include "host/callerview.h"
#include "host/settings.h"
#include "host/userfile.h"

namespace host {

class HostUi {
 public:
  virtual ~HostUi() = default;
  virtual uint32_t platformWindow() = 0;  // handed to tvInitialize
  virtual void processEvents() = 0;       // runs inside every wait of the library
  virtual int messageBox(const std::string& text, const std::string& caption, uint32_t style) = 0;
  virtual void setStatus(const std::string& text) = 0;
  virtual void setSessionInfo(const std::string& session, const std::string& settings, const std::string& port,
                              const std::string& device, const std::string& date) = 0;
  virtual void setCallsReceived(const std::string& text) = 0;
  // Mode 1 inserts the line first in the history and selects it; mode 2 replaces the first line.
  virtual void addHistory(int mode, const std::string& line) = 0;
  virtual void setButtonsEnabled(bool on) = 0;  // Options and Passwords
  virtual void setHangupEnabled(bool on) = 0;
  virtual void setTopmost(bool on) = 0;
  virtual void setMonitorVisible(bool on) = 0;
  virtual void setClockRunning(bool on) = 0;
  virtual void setBusy(bool on) = 0;
  virtual void setDateTime(const std::string& date, const std::string& time) = 0;
  virtual void ended() = 0;  // the host is done: the forms go
};

// Where the host keeps its files, and the clocks it reads (tests put stand-ins here).
struct HostEnvironment {
  std::string hostFolder;    // the program folder of the host: session file, password file, welcome
  std::string privateFolder; // 0700: files the host sends as text
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
  // Milliseconds of a clock that only runs forwards (the limit of a log-on).
  std::function<uint64_t()> steadyMs;
  uint32_t logOnLimitMs = 5 * 60 * 1000;
  uint32_t hangUpLimitMs = 30000;
};

// Ends hostMain (start-up failures, the shutdown).
struct HostExit {
  int code;
};

// Lines of the caller's help summary for a set of privileges.
std::vector<std::string> helpSummary(uint16_t privileges);
// The entries of a send list as the API library reads it: a line at a time, cut at its first CR
// or LF, double quotes removed, empty lines skipped.
std::vector<std::string> hostReadSendList(const std::string& text);
// Whether a name reaches the main program whole as the single argument of a command: its
// parentheses balance and it holds no line end, NUL or double quote.
bool hostArgumentWhole(const std::string& name);
// The text of a failed call: "API Call: NAME returned CODE" and the code's meaning.
std::string apiErrorText(const std::string& name, int code);
// Formats of the greeting and the history.
std::string formatLongDate(std::time_t t);   // "Monday Dec 28, 2026"
std::string formatShortDay(std::time_t t);   // "Mon, Dec 28, 2026"
std::string formatMonitorDate(std::time_t t);  // "Mon, Dec 8, 2026"
std::string formatClock(std::time_t t);      // "3:07 pm"
std::string formatConnectTime(int32_t seconds);  // "1:02:03"
double oleDate(std::time_t t);
double dayFraction(std::time_t t);
std::time_t fromOle(double date, double time);

class Host {
 public:
  Host(HostApi& api, HostUi& ui, HostEnvironment env);
  ~Host();

  // The whole program: start-up, the call loop, the end. Answers the exit code.
  int hostMain(const std::string& commandLine);

  // Handlers of the monitor.
  void onHangup();     // Quit/Hangup
  void onClockTick();  // every 500 ms
  bool closeAllowed() const { return gStartupDone; }
  void onCloseRequested();

  // The state the monitor and the tests look at.
  bool keepAnswering() const { return gKeepAnswering; }
  bool callerOnLine() const { return gCallerOnLine; }
  bool cableMode() const { return gCableMode; }
  int callsReceived() const { return gCallsReceived; }
  const HostSettings& settings() const { return settings_; }
  HostSettings& settings() { return settings_; }
  const UserList& users() const { return gEntries; }
  UserList& users() { return gEntries; }
  const PasswordEntry& caller() const { return gCaller; }
  int32_t remote() const { return hConRemote; }

  // The steps, callable one by one (tests).
  void hostStartup(const std::string& commandLine);
  void hostCallLoop();
  void CallerOnLine();
  bool hostLogOn();
  bool hostCallBack();
  void hostCallerLogOff(bool save, bool sayGoodbye);
  int hostCommandLoop();
  // The caller's commands at the prompt (the caller's area and working folder: view()).
  void hostShowHelp(const std::string& topic);
  void hostDir(const std::string& argument);
  void hostChdir(const std::string& argument);
  void hostFind(const std::string& argument);
  void hostType(const std::string& argument);
  int hostCopyFiles();
  void hostDeleteFiles(const std::string& argument);
  void hostRenameFile(const std::string& argument);
  void hostMakeDirectory(const std::string& argument);
  void hostRemoveDirectory(const std::string& argument);
  void hostChat();
  // DOWN ... ZDOWN and UP ... ZUP: the whole command line (its first letter picks the protocol).
  void hostDownload(const std::string& line);
  void hostUpload(const std::string& line);
  bool inChat() const { return gInChat; }
  bool hostWaitAnyKey(int32_t ms);
  // The files below a folder (by real path) that a pattern matches, sorted ignoring case; links
  // are not followed, at most kMaxWalkDepth folders deep. false when the caller cancelled.
  bool hostWalk(const std::string& folderReal, const std::string& pattern, std::vector<std::string>* found);
  static constexpr int kMaxWalkDepth = 64;
  const CallerView& view() const { return view_; }
  void hostLoadSettings();
  void hostSaveSettings();
  void hostLoadPasswordFile();
  void hostSavePasswordFile();
  // Reads the password file again, lets CHANGE edit the list it holds and writes it back, all under
  // the folder's lock: other hosts answering from the same folder store their callers too.
  void updatePasswordFile(const std::function<void(UserList&)>& change);
  void reportPasswordSaveFailed(const std::string& error);
  void hostShutdown(bool userAborted);
  void LoopCheck();
  void hostSendText(const std::string& text);
  int hostGetLine(const std::string& prompt, std::string* line, bool escCancels);
  int hostGetPassword(const std::string& prompt, std::string* text);
  void hostSetAsciiSettings(int mode);
  void hostShowSessionInfo();
  void hostSendWelcomeFile();
  int hostTypeFile(const std::string& path, int pageLines);
  bool hostCheckCancelKey();
  void hostAddHistory(int mode, const std::string& text);
  int hostReportApiError(const std::string& name, int code);
  // The main program has gone (the loop-check connection finds its window no more).
  bool mainProgramGone();
  void setInputTimeout(int32_t ms) { gInputTimeout = ms; }
  // For the set-up dialogs: the host folder, and the main program's window shown (tvSizeTelvane
  // on the local connection; a nonzero answer is reported).
  const std::string& hostFolderPath() const { return env_.hostFolder; }
  int sizeMainProgram(int16_t show);
  // The monitor's Options and Passwords buttons, off around long actions.
  void hostDisableButtons() { ui_.setButtonsEnabled(false); }
  void hostEnableButtons() { ui_.setButtonsEnabled(true); }
  HostUi& ui() { return ui_; }
  // A step outside the flow (a dialog's save) failed for good: the host shuts down at its next
  // check instead of unwinding through the window's event handlers.
  void endAtNextCheck() { gShutdownForced = true; }
  bool endsAtNextCheck() const { return gShutdownForced; }

 private:
  [[noreturn]] void fail(const std::string& name, int code);
  [[noreturn]] void endNow(int code);
  void terminateAll();
  int32_t openConnection();
  void setStatus(const std::string& s);
  void addProgress(int n);
  // The time-out of the next character read at log-on; false when the log-on's time is up.
  bool logOnReadTimeout(int32_t* ms);
  bool waitDisconnected(uint32_t stepMs);
  void log(const std::string& text);
  static int32_t idleThunk();

  HostApi& api_;
  HostUi& ui_;
  HostEnvironment env_;
  HostSettings settings_;

  int32_t hConLocal = 0, hConTimer = 0, hConLoopCheck = 0, hConRemote = 0;
  bool terminated_[4] = {false, false, false, false};
  bool gKeepAnswering = false;
  bool gCallerOnLine = false;
  bool gCableMode = false;
  std::string gModemName;
  bool gStartupDone = false;
  bool gShutdownForced = false;
  bool inShutdown_ = false;
  int gCallsReceived = 0;
  int gProgress = 0;
  int32_t gInputTimeout = 0;
  bool gMonitorTopmost = false;
  bool hiddenByDisplay_ = false;
  std::string lastTimeShown_;
  std::string lastDateShown_;
  // The log-on in progress: its end, and whether prompts are timed.
  bool loggingOn_ = false;
  uint64_t logOnDeadline_ = 0;
  bool logOnTimedOut_ = false;

  bool textUpload(const std::string& folder, const std::string& name, int32_t options, std::string* message);
  bool walkFolder(const std::string& folderReal, const std::string& pattern, int depth,
                  std::vector<std::string>* found);
  CallerView view_;
  bool gInChat = false;  // the monitor stays hidden while the operator chats
  UserList gEntries;
  PasswordEntry gCaller;
  std::string callerStored_;  // the password field of the caller's entry as it was found
  bool loggedOn_ = false;
  std::string commandLine_;
  // Keys a look for ESC or Control-C found that were neither: the next line read starts with them.
  std::string typedAhead_;
};

}  // namespace host
