// The host's flow: start-up, the call loop, the caller, the end.
#include "host/host.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/msgbox.h"

namespace host {
namespace {

constexpr char CR = '\r';
const std::string gLineEnd = "\r";
// Terminal sequences: the cursor goes to the top left, then the screen is erased.
const std::string gClearScreen = "\x1b[1;1H\x1b[2J";
const std::string gCableWakeString = "\r";
// Taken out of names and passwords at log-on. The comma is among them, and hostGetPassword refuses
// it as well.
const std::string kStrip = ",'/\\|[]{}~`:;<>?\"";
const std::string kProduct = "Quillon Telvane MAX Host";
const std::string kCabled = "Direct Connect (Cabled)";

Host* g_current = nullptr;  // the idle callback of the library has no context of its own

// Strips spaces alone, not tabs or line ends; text made of nothing but spaces becomes empty.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

std::string removeChars(const std::string& text, const std::string& chars) {
  std::string out;
  for (char c : text)
    if (chars.find(c) == std::string::npos) out += c;
  return out;
}

bool equalNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The buffer may be filled to its last byte without a NUL; strnlen keeps the read within size.
std::string cutAtNul(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

// A text the main program takes as the argument of "TypeText(...)": short enough for one
// command and without a ")" that would end the command early.
bool fitsTypeText(const std::string& text) {
  if (text.size() > 240) return false;
  // Parentheses must pair up in order: "a(b)c" passes, "a)b(" fails when depth drops to -1, and
  // "(a" fails at the end with depth 1.
  int depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return false;
    if (c == '\0') return false;
  }
  return depth == 0;
}

// Milliseconds from a clock that setting the system time does not move, so the log-on deadline
// holds when the date is changed.
uint64_t steadyNow() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

// Time sources left empty in env are filled with the real clocks; a caller can pass its own to
// control the deadline and the dates.
Host::Host(HostApi& api, HostUi& ui, HostEnvironment env) : api_(api), ui_(ui), env_(std::move(env)) {
  if (!env_.steadyMs) env_.steadyMs = steadyNow;
  if (!env_.now) env_.now = [] { return std::time(nullptr); };
}

Host::~Host() {
  if (g_current == this) g_current = nullptr;
}

// Registered with each connection by openConnection. It keeps the monitor responsive while the
// flow is blocked in a library wait, so the monitor's handlers can run in the middle of a call
// made by the flow. The inShutdown_ test keeps the waits of the shutdown itself from being given
// up.
int32_t Host::idleThunk() {
  Host* h = g_current;
  if (!h) return 0;
  h->ui_.processEvents();
  // A main program found gone by the clock gives up the wait in progress.
  return h->gShutdownForced && !h->inShutdown_ ? 1 : 0;
}

void Host::setStatus(const std::string& s) { ui_.setStatus(s); }

void Host::addProgress(int n) {
  gProgress += n;
  setStatus("Please wait ... " + std::to_string(gProgress) + "% complete");
}

// Asks through the loop-check connection, where -3 is taken to mean that the main program has
// gone. Once that connection is terminated (index 0) it can no longer be asked, and the answer is
// false.
bool Host::mainProgramGone() {
  return hConLoopCheck > 0 && !terminated_[0] && api_.tvGetWindowStateBits(hConLoopCheck) == -3;
}

// Returns the answer to the box, or 0 when none was shown. It does not end the host by itself;
// callers that cannot go on use fail.
int Host::hostReportApiError(const std::string& name, int code) {
  // A call that failed because the main program has gone reports nothing: a box would wait for
  // an answer for ever. The host ends at its next check, as when the clock finds it gone.
  if (mainProgramGone()) {
    gShutdownForced = true;
    return 0;
  }
  return ui_.messageBox(apiErrorText(name, code), "API ERROR", plat::MB_OK | plat::MB_ICONSTOP);
}

void Host::log(const std::string& text) {
  if (hConRemote > 0) {
    // The log command takes its text in parentheses: none may end it early.
    std::string safe = removeChars(text, "()");
    // Each entry is a line of the session's log.
    api_.tvWriteLogEntry(hConRemote, (safe + "\n").c_str());
  }
}

// Ends the connections hostShutdown has not ended yet. terminated_ has the same order in both
// places: loop check, timer, remote, local. Its flags make a second call harmless, which hostMain
// relies on after every kind of end.
void Host::terminateAll() {
  // Every end lets go of the session: a connection left open keeps its remote input blocked.
  int32_t* cons[4] = {&hConLoopCheck, &hConTimer, &hConRemote, &hConLocal};
  for (int i = 0; i < 4; ++i) {
    if (*cons[i] > 0 && !terminated_[i]) {
      terminated_[i] = true;
      if (cons[i] != &hConRemote) api_.tvBlockRemoteInput(*cons[i]);
      api_.tvTerminate(*cons[i], 0);
    }
  }
}

// Does not return: HostExit unwinds to hostMain, which hands the code back as its result.
void Host::endNow(int code) {
  terminateAll();
  throw HostExit{code};
}

// Does not return either. When the report finds the main program gone, the end goes through
// hostShutdown and the exit code is 0; otherwise it is 1.
void Host::fail(const std::string& name, int code) {
  hostReportApiError(name, code);
  if (gShutdownForced && !inShutdown_) hostShutdown(true);  // the main program has gone
  endNow(1);
}

// Returns a handle of 1 or more, or the library's failing value for the caller to test. The idle
// callback is registered right away, so waits on this handle keep the monitor alive.
int32_t Host::openConnection() {
  int32_t h = api_.tvInitialize(ui_.platformWindow(), 0, 0, commandLine_.c_str());
  if (h >= 1) api_.scrIdleProc(h, &Host::idleThunk);
  return h;
}

// Runs the whole host on the calling thread. Any depth of the flow can end it by throwing
// HostExit, which is caught here, so the cleanup below runs for a normal end, a failed start and a
// lost main program alike.
int Host::hostMain(const std::string& commandLine) {
  g_current = this;
  int code = 0;
  try {
    hostStartup(commandLine);
    while (gKeepAnswering) hostCallLoop();
    // Reached when the call loop stops without an exception. With gShutdownForced set there is no
    // main program left to hang up through, so the orderly shutdown is skipped and terminateAll
    // does the rest.
    if (!gShutdownForced) hostShutdown(false);
  } catch (const HostExit& e) {
    code = e.code;
  }
  terminateAll();
  ui_.ended();
  g_current = nullptr;
  return code;
}

// The order matters: the local connection comes first because the version and the session are
// asked through it, the settings must be loaded before the password file they name, and
// gStartupDone is set last because the close and clock handlers do nothing until then.
void Host::hostStartup(const std::string& commandLine) {
  commandLine_ = commandLine;
  ui_.setBusy(true);
  gStartupDone = false;
  gKeepAnswering = gCallerOnLine = gShutdownForced = false;
  gCallsReceived = gProgress = 0;
  gInputTimeout = 0;
  ui_.setButtonsEnabled(false);
  ui_.setHangupEnabled(false);
  ui_.setMonitorVisible(true);
  addProgress(5);

  hConLocal = openConnection();
  if (hConLocal < 1) fail("tvInitialize " + std::string(hConLocal >= 0 ? " " : "") + std::to_string(hConLocal), 0);
  addProgress(5);
  char version[16] = {};
  int16_t rc = api_.tvGetVersion(hConLocal, 10, version);
  if (rc != 0) fail("tvGetVersion", rc);
  // strtod reads the leading number, so "7.00" passes; text that does not start with a number
  // reads as 0 and is refused.
  if (std::strtod(cutAtNul(version, sizeof version).c_str(), nullptr) < 7.0) {
    ui_.messageBox("This version of the Telvane/Host requires version 7.00 or greater of Quillon Telvane MAX",
                   "Error", plat::MB_OK | plat::MB_ICONSTOP);
    endNow(1);
  }
  addProgress(5);

  // Opens one more connection into the given member. A failure ends the host, so the code after it
  // can use the handle without a test.
  auto open = [&](int32_t* h) {
    *h = openConnection();
    if (*h < 1) fail("tvInitialize", 0);
    addProgress(5);
  };
  int32_t session = api_.tvGetSession(hConLocal);
  // -5 is the "No Session Open" code of apiErrorText: the main program handed over no session, so
  // the host opens its own session file and binds its connections to it. Any other answer takes
  // the branch below, with connections that have a session already.
  if (session == -5) {
    const std::string path = env_.hostFolder + "/zthost.zts";
    if (::access(path.c_str(), R_OK) != 0) {
      ui_.messageBox("Cannot locate ZTHOST.ZTS session file.", "Session File Error", plat::MB_OK | plat::MB_ICONSTOP);
      endNow(1);
    }
    addProgress(5);
    session = api_.tvOpenSession(hConLocal, path.c_str());
    if (session < 1) hostReportApiError("tvOpenSession", session);
    addProgress(5);
    // Ties a connection to the session just opened. The local connection existed before the
    // session did and is bound first; the others are bound as soon as they are opened.
    auto bind = [&](int32_t h) {
      int16_t r = api_.tvSetSession(h, session);
      if (r != 0) fail("tvSetSession", r);
      addProgress(5);
    };
    bind(hConLocal);
    open(&hConTimer);
    bind(hConTimer);
    open(&hConRemote);
    bind(hConRemote);
    // The caller's keys wait for the host's reads, as they do for a session given by token.
    if (int16_t r = api_.tvBlockRemoteInput(hConRemote); r != 0) fail("tvBlockRemoteInput", r);
    open(&hConLoopCheck);
    bind(hConLoopCheck);
  } else {
    // Lets remote input past a connection that does not read it. The remote connection is opened
    // last and is not released, so the caller's keys stay there for the host's reads.
    auto release = [&](int32_t h) {
      int16_t r = api_.tvReleaseRemoteInput(h);
      if (r != 0) fail("tvReleaseRemoteInput", r);
      addProgress(5);
    };
    release(hConLocal);
    open(&hConTimer);
    release(hConTimer);
    open(&hConLoopCheck);
    release(hConLoopCheck);
    open(&hConRemote);
  }
  addProgress(5);
  rc = api_.tvSetMessageTimer(hConLocal, 0);
  if (rc != 0) hostReportApiError("tvSetMessageTimer", rc);
  addProgress(5);
  hostLoadSettings();
  addProgress(5);
  // Writes back what was just loaded, so the defaults of a first start and the resolved file paths
  // are stored in the session from then on.
  hostSaveSettings();
  addProgress(5);
  hostLoadPasswordFile();
  addProgress(5);
  // Must run before the first hostCallLoop: this is where gCableMode is decided.
  hostShowSessionInfo();
  addProgress(5);
  if (settings_.displayMode == 1) {
    rc = api_.tvSizeTelvane(hConLocal, 2);
    if (rc != 0) hostReportApiError("tvSizeTelvane", rc);
  }
  gKeepAnswering = true;
  ui_.setClockRunning(true);
  // The two session branches add different numbers of steps; setting 95 here makes the display end
  // at 100 for both.
  gProgress = 95;
  addProgress(5);
  ui_.setBusy(false);
  gStartupDone = true;
}

// Called on each turn of the host's waiting loops. It returns while the main program is there;
// otherwise it leaves through the HostExit thrown by hostShutdown. Code that calls it must
// therefore have its cleanup in destructors if the cleanup has to happen on that path too. During
// a shutdown it does nothing, so the hang-up wait can use it.
void Host::LoopCheck() {
  if (gShutdownForced && !inShutdown_) hostShutdown(true);
  if (hConLoopCheck < 1 || inShutdown_) return;
  if (api_.tvGetWindowStateBits(hConLoopCheck) == -3) {
    ui_.setClockRunning(false);
    gShutdownForced = true;
    hostShutdown(true);
  }
}

// Returns true once the line is down (status 2), false on an error status or at the limit. The
// time is counted in steps, not measured: a limit of 10000 with steps of 2000 allows five sleeps.
bool Host::waitDisconnected(uint32_t stepMs) {
  // The library's waits end when the main program goes; the line gets a limit of its own, so a
  // session that never reports the hang-up cannot hold the host for ever.
  uint32_t waited = 0;
  for (;;) {
    const int16_t st = api_.tvGetConnectionStatus(hConRemote);
    if (st == 2) break;
    if (st < 0) return false;  // no session left to wait on
    if (waited >= env_.hangUpLimitMs) {
      setStatus("The line did not report the hang-up within " + std::to_string(env_.hangUpLimitMs / 1000) +
                " seconds");
      log("Host: the line did not report the hang-up in time");
      return false;
    }
    LoopCheck();
    api_.tvSleep(hConRemote, static_cast<int32_t>(stepMs));
    waited += stepMs;
  }
  return true;
}

// Does not return; it ends by throwing HostExit. A call that arrives while a shutdown is under way
// throws at once instead of running the steps twice. With userAborted set, the wait for the line
// to drop is left out, as there may be nobody left to report it.
void Host::hostShutdown(bool userAborted) {
  if (inShutdown_) throw HostExit{0};
  inShutdown_ = true;
  ui_.setBusy(true);
  ui_.setClockRunning(false);
  if (hConRemote > 0 && api_.tvGetConnectionStatus(hConRemote) != 2) api_.tvDisconnectSession(hConRemote);
  if (!userAborted && hConRemote > 0) waitDisconnected(1000);
  // Each handle is marked in terminated_ after its end, so the terminateAll that follows in
  // hostMain passes over it. The local connection goes last because closing the session is done
  // through it.
  if (hConLoopCheck > 0 && !terminated_[0]) {
    api_.tvBlockRemoteInput(hConLoopCheck);
    api_.tvTerminate(hConLoopCheck, 0);
    terminated_[0] = true;
  }
  if (hConTimer > 0 && !terminated_[1]) {
    api_.tvBlockRemoteInput(hConTimer);
    api_.tvTerminate(hConTimer, 0);
    terminated_[1] = true;
  }
  if (hConRemote > 0 && !terminated_[2]) {
    api_.tvTerminate(hConRemote, 0);
    terminated_[2] = true;
  }
  if (hConLocal > 0 && !terminated_[3]) {
    api_.tvSkipConnection(hConLocal);
    api_.tvBlockRemoteInput(hConLocal);
    // Must come before the terminate below, while the handle can still carry the request.
    if (settings_.quitOnClose) api_.tvCloseSession(hConLocal);
    api_.tvTerminate(hConLocal, 0);
    terminated_[3] = true;
  }
  ui_.setMonitorVisible(false);
  ui_.setBusy(false);
  throw HostExit{0};
}

// Mode 1 is set while a caller is at the prompts; mode 2 while the host waits for a call, dials
// back or reads a password. Code that switches to 2 during a call has to switch back to 1. A
// refusal ends the host.
void Host::hostSetAsciiSettings(int mode) {
  int16_t values[6] = {static_cast<int16_t>(mode == 1 ? 421 : 0), 0, 8, 0, 0, 8};
  int16_t rc = api_.tvSetAsciiSettings(hConLocal, 1, values);
  if (rc != 0) fail("tvSetAsciiSettings", rc);
}

void Host::hostShowSessionInfo() {
  std::string settingsLine;
  int32_t speed = api_.tvGetBaudRate(hConLocal);
  if (speed > 0) {
    // The mode is a set of bits, tested from the lowest up within each group. With 2, 16 and 128
    // set (146) at 9600 the line reads "9600 bps, 8-N-1". Without a positive speed the line stays
    // empty.
    int16_t m = api_.tvGetPortMode(hConLocal);
    std::string data = (m & 1) ? "7" : (m & 2) ? "8" : "?";
    std::string parity = (m & 4) ? "E" : (m & 8) ? "O" : (m & 16) ? "N" : (m & 32) ? "M" : (m & 64) ? "S" : "";
    std::string stop = (m & 128) ? "1" : (m & 256) ? "2" : "";
    settingsLine = std::to_string(speed) + " bps, " + data + "-" + parity + "-" + stop;
  }
  char type[128] = {}, name[128] = {}, device[128] = {};
  api_.tvGetPortPrefs(hConLocal, 128, type, 128, name, 128, device);
  std::string dev = cutAtNul(device, sizeof device);
  // A device name equal to this text selects the cable flow, which changes the waits, the time
  // limits and the hang-up.
  gCableMode = dev == kCabled;
  gModemName = dev;
  std::string shown = dev;
  // A single & in a label can be taken as a shortcut mark, so the shown copy gets it doubled;
  // gModemName keeps the plain name.
  if (size_t amp = shown.find('&'); amp != std::string::npos) shown.insert(amp, "&");
  ui_.setSessionInfo(kProduct, settingsLine, cutAtNul(type, sizeof type) + ", " + cutAtNul(name, sizeof name), shown,
                     formatMonitorDate(env_.now()));
}

// ---- the call loop ----

void Host::hostCallLoop() {
  LoopCheck();
  hostSetAsciiSettings(2);
  bool answered = false;
  gCallerOnLine = false;
  setStatus(gCableMode ? "Preparing for a Direct Cabled terminal" : "Initializing Modem");
  ui_.setTopmost(true);
  gMonitorTopmost = true;
  // The line of the call before must be down before a new connect; the wait ends after ten seconds
  // at most, and the connect below reports what is still wrong.
  api_.tvWaitForConnection(hConRemote, 2, 10000);
  int16_t rc = api_.tvConnectSession(hConRemote, 4);
  if (rc != 0) fail("tvConnectSession", rc);
  if (gCableMode) {
    // A cable has no modem to prepare, so the port has to show as connected at once. The
    // hostShutdown in the failing branch throws, so nothing below runs.
    if (api_.tvWaitForConnection(hConRemote, 1, 5000) != 0) {
      ui_.messageBox(
          "Cannot open port.\nCheck the Quillon Telvane MAX Host session settings.\nThen, try re-starting the Quillon "
          "Telvane MAX Host.",
          "Direct Connect Error", plat::MB_OK | plat::MB_ICONSTOP);
      hostShutdown(false);
    }
  } else if (api_.tvWaitForConnection(hConRemote, 5, 10000) != 0 && api_.tvGetConnectionStatus(hConRemote) != 1) {
    // A caller that got through before the wait looked has the line up already: the modem
    // answered.
    ui_.messageBox(
        "Modem not responding\nCheck the Quillon Telvane MAX Host session settings,\nthe cable to your modem, and "
        "make sure your\nmodem is turned on.\nThen, try re-starting the Quillon Telvane MAX Host.",
        "Modem Initialization Error", plat::MB_OK | plat::MB_ICONSTOP);
    hostShutdown(false);
  }
  api_.tvTypeLocalText(hConRemote, 0, gClearScreen.c_str());
  ui_.setTopmost(false);
  gMonitorTopmost = false;
  const std::string waiting = gCableMode ? "Waiting for a direct connection" : kProduct + " is waiting for calls";
  setStatus(waiting);
  ui_.setButtonsEnabled(true);
  ui_.setHangupEnabled(true);
  // Ends when a caller is there or when onHangup clears gKeepAnswering.
  while (!answered && gKeepAnswering) {
    LoopCheck();
    if (gCableMode) {
      // An open cable port does not say that somebody is at the other end, so the caller counts as
      // present after pressing Enter. A timeout just starts the next slice.
      int16_t r = api_.tvWaitForString(hConRemote, 1, gCableWakeString.c_str(), 5000);
      if (r == 0)
        answered = true;
      else if (r == -8)
        onHangup();
      continue;
    }
    int16_t st = api_.tvGetConnectionStatus(hConRemote);
    // The line was dropped while no caller was on it. onHangup then finds no connection to end and
    // clears gKeepAnswering, which ends this loop.
    if (st == 2) {
      onHangup();
      continue;
    }
    if (st == 6) {
      setStatus("Port surrendered. Waiting for port to become available...");
      // Stays here until the port is ready to answer again or the host is told to stop; the outer
      // loop then goes on as before.
      do {
        LoopCheck();
      } while (api_.tvWaitForConnection(hConRemote, 5, 2000) != 0 && gKeepAnswering);
      setStatus(waiting);
    }
    if (api_.tvWaitForConnection(hConRemote, 1, 5000) == 0) answered = true;
  }
  // A stop requested in the same moment as an answer wins: the caller is not served.
  if (answered && gKeepAnswering) {
    setStatus(kProduct + " just answered a call");
    // onHangup reads this in cable mode, where it decides between ending the call and ending the
    // host.
    gCallerOnLine = true;
    CallerOnLine();
    gCallerOnLine = false;
  } else {
    setStatus("Shutting down " + kProduct + " ...");
  }
  // Clears the flag after the first pass, so hostMain goes on to the shutdown.
  if (settings_.oneCallOnly) gKeepAnswering = false;
}

// ---- the caller ----

void Host::CallerOnLine() {
  loggedOn_ = false;
  hostSetAsciiSettings(1);
  hostSendWelcomeFile();
  bool ok = hostLogOn();
  if (ok) {
    loggedOn_ = true;
    ++gCallsReceived;
    ui_.setCallsReceived("Calls received: " + std::to_string(gCallsReceived));
    setStatus("A caller is now connected");
    int r = hostCommandLoop();
    // -8 means the line is gone: the entry is still saved, but no goodbye is sent.
    hostCallerLogOff(true, r != -8);
  } else {
    hostCallerLogOff(false, true);
  }
  // The downloads the caller could start on their own stay refused for the whole call.
  api_.tvSetAdlOverride(hConLocal, 0);
  // Both are needed by hostCallerLogOff to find and store the caller's entry, so they are wiped
  // after it.
  wipe(gCaller.Password);
  wipe(callerStored_);
}

// Sends text to the caller by one of two routes, chosen by fitsTypeText. A failure is reported to
// the operator and the call goes on. Empty text sends nothing.
void Host::hostSendText(const std::string& text) {
  if (text.empty()) return;
  int16_t rc;
  if (fitsTypeText(text)) {
    rc = api_.tvTypeText(hConRemote, 0, text.c_str());
  } else {
    // Too long for one command, or with a ")" that would end it: sent as the text of a file.
    rc = -14;
    if (!env_.privateFolder.empty()) {
      const std::string path = env_.privateFolder + "/send.txt";
      // Mode 0600 keeps a newly created file to the host's own user, and O_NOFOLLOW makes the open
      // fail if the name is a symbolic link.
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) {
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        // The path travels as the argument of a command too, so it has to meet the same limits as
        // typed text.
        if (ok && fitsTypeText(path)) rc = api_.tvTextSend(hConRemote, path.c_str());
        ::unlink(path.c_str());
      }
    }
  }
  if (rc != 0) hostReportApiError("tvTypeText", rc);
}

// Sets the longest wait for the next key, or returns false when the log-on has used up its time.
// Outside the log-on, gInputTimeout alone decides, and 0 there means no limit.
bool Host::logOnReadTimeout(int32_t* ms) {
  if (!loggingOn_) {
    *ms = gInputTimeout == 0 ? 2147483647 : gInputTimeout;
    return true;
  }
  if (gCableMode) {  // the operator's own terminal: no limit
    *ms = 2147483647;
    return true;
  }
  const uint64_t now = env_.steadyMs();
  if (now >= logOnDeadline_) {
    logOnTimedOut_ = true;
    return false;
  }
  // The shorter of the time left and the inactivity limit counts: with 25 seconds left and an
  // inactivity of 10 the read gets 10000 ms. A limit of 0 leaves the deadline alone to decide.
  uint64_t left = logOnDeadline_ - now;
  long inactivity = leadingNumber(settings_.inactivity);
  if (inactivity > 0) left = std::min<uint64_t>(left, static_cast<uint64_t>(inactivity) * 1000);
  *ms = static_cast<int32_t>(std::min<uint64_t>(left, 2147483647));
  return true;
}

// Reads one line key by key. Returns its length, 0 for an empty line, -2 for ESC when escCancels
// is set, -6 when time runs out and -8 when the line is lost; on a negative result *line is left
// as it was. Callers must test for a negative value before they use the text.
int Host::hostGetLine(const std::string& prompt, std::string* line, bool escCancels) {
  if (api_.tvGetConnectionStatus(hConRemote) != 1) return -8;
  // For a backspace on an empty line: the caller's echo has moved onto the last character of the
  // prompt, so that character is sent again, followed by a beep.
  const std::string erase = (prompt.empty() ? std::string() : prompt.substr(prompt.size() - 1)) + "\a";
  if (gInputTimeout == 0) gInputTimeout = 2147483647;
  for (;;) {
    hostSendText(prompt);
    std::string text;
    char c = 0;
    do {
      LoopCheck();
      int32_t ms;
      if (!logOnReadTimeout(&ms)) return -6;
      char buf[256];
      int16_t r;
      // Keys that hostCheckCancelKey took while a file was being sent come first, which keeps them
      // in the order they were typed.
      if (!typedAhead_.empty()) {
        buf[0] = typedAhead_.front();
        typedAhead_.erase(0, 1);
        r = 1;
      } else {
        r = api_.tvGetInput(hConRemote, 0, 1, ms, ms, buf);
      }
      if (r == -6 || r == -8) {
        if (r == -6 && loggingOn_ && !gCableMode) logOnTimedOut_ = true;
        return r;
      }
      // This jumps to the loop test, where c still holds an earlier key. That key was not CR, or
      // the loop would have ended, so reading goes on.
      if (r < 1) continue;
      c = buf[0];
      if (c == 27 && escCancels) return -2;
      // A terminal that sends CR and LF for Enter ends the line with the CR; the LF, read at the
      // start of the next line, is dropped here.
      if (c == '\n') continue;
      if (c == 8) {  // the caller's echo has moved the cursor back already
        if (text.empty()) {
          hostSendText(erase);
        } else {
          // The space covers the erased character and the backspace returns the cursor to its
          // place.
          hostSendText(" \b");
          text.pop_back();
        }
        continue;
      }
      if (c == 127) {  // DEL, the erase key of most terminals here: its echo moves nothing
        if (text.empty()) {
          hostSendText("\a");
        } else {
          hostSendText("\b \b");
          text.pop_back();
        }
        continue;
      }
      if (c != CR) text += c;
    } while (c != CR);
    if (text.empty()) {
      line->clear();
      return 0;
    }
    // Goes back to the outer loop, which sends the prompt again.
    if (text == "rz") continue;  // a caller's ZMODEM receiver starting: not a line
    *line = text;
    return static_cast<int>(text.size());
  }
}

// Works like hostGetLine, but shows a star for each accepted character and ignores ESC. *out is
// set when Enter is pressed and not otherwise. The steps after the loop run for every result, so
// the input is shown again and the ASCII settings are back at mode 1 after a timeout or a lost
// line as well.
int Host::hostGetPassword(const std::string& prompt, std::string* out) {
  int result;
  std::string text;
  size_t typed = 0;
  if (api_.tvGetConnectionStatus(hConRemote) != 1) {
    result = -8;
  } else {
    const std::string erase = "\b" + (prompt.empty() ? std::string() : prompt.substr(prompt.size() - 1)) + "\a";
    if (gInputTimeout == 0) gInputTimeout = 2147483647;
    hostSendText(prompt);
    // The prompt has to be out before the input is hidden and the settings change.
    api_.tvWaitForOutputDone(hConRemote, 100);
    hostSetAsciiSettings(2);
    int16_t rc = api_.tvHideInput(hConRemote, 1);
    if (rc != 0) hostReportApiError("tvHideInput", rc);
    for (;;) {
      LoopCheck();
      int32_t ms;
      if (!logOnReadTimeout(&ms)) {
        result = -6;
        break;
      }
      char buf[256];
      int16_t r = api_.tvGetInput(hConRemote, 0, 1, ms, ms, buf);
      if (r == -6 || r == -8) {
        if (r == -6 && loggingOn_ && !gCableMode) logOnTimedOut_ = true;
        result = r;
        break;
      }
      if (r < 1) continue;
      const unsigned char c = static_cast<unsigned char>(buf[0]);
      // The key is cleared from the buffer as soon as it has been copied; the buffer is on the
      // stack and would otherwise keep it.
      buf[0] = 0;
      ++typed;
      if (c == '\n') continue;
      // Accepts printable ASCII without the space and the comma. Other keys fall through and are
      // ignored, unless they erase or end the entry.
      if (c > 32 && c < 127 && c != ',') {
        text += static_cast<char>(c);
        hostSendText("*");
      } else if (c == 8 || c == 127) {
        if (text.empty()) {
          hostSendText(erase);
        } else {
          hostSendText("\b \b");
          // pop_back shortens the string but need not clear the byte, so it is zeroed first.
          text.back() = 0;
          text.pop_back();
        }
      } else if (c == CR) {
        hostSendText("\r");
        *out = text;
        result = static_cast<int>(text.size());
        break;
      }
    }
  }
  wipe(text);
  hostSetAsciiSettings(1);
  int16_t rc = api_.tvHideInput(hConRemote, 0);
  if (rc != 0) hostReportApiError("tvHideInput", rc);
  // typed counts keys received, Enter and erasures included, not the length of the password: two
  // letters and Enter give three stars. The cap of 200 keeps the text below the 240 of
  // fitsTypeText.
  if (typed) api_.tvTypeLocalText(hConRemote, 0, std::string(std::min<size_t>(typed, 200), '*').c_str());
  return result;
}

// Looks for one key for about ten milliseconds without holding up the output. ESC (27) or Ctrl-C
// (3) cancels: keys typed ahead and output still queued are thrown away, so the stop is felt at
// once.
bool Host::hostCheckCancelKey() {
  char buf[256];
  int16_t r = api_.tvGetInput(hConRemote, 1, 1, 10, 10, buf);
  api_.tvWaitForOutputDone(hConRemote, 100);
  if (r < 1) return false;
  if (buf[0] == 27 || buf[0] == 3) {
    typedAhead_.clear();
    api_.tvClearOutputBuffer(hConRemote);
    return true;
  }
  // Any other key was typed ahead: it belongs to the next line.
  if (typedAhead_.size() < 256) typedAhead_ += buf[0];
  return false;
}

// Returns 0 when there is no readable regular file, -1 when the file was sent or stopped at the
// page prompt, -2 when a key cancelled it, and 5 when reading failed part way. A pageLines of 0
// sends without pauses.
int Host::hostTypeFile(const std::string& path, int pageLines) {
  struct stat st;
  // Directories, pipes and devices are turned away before the open, which could block on a pipe.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  // The file goes in pieces that each fit one command, a page at a time.
  std::string line, chunk;
  int lines = 0;
  auto flush = [&] {
    hostSendText(chunk);
    chunk.clear();
  };
  while (std::getline(in, line)) {
    // Files with CR LF line ends lose the CR here, as each line gets its own below and would
    // otherwise be sent with two.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    chunk += line + "\r";
    ++lines;
    if (chunk.size() > 1024) flush();
    // What has been collected is sent before looking for a key, so the caller can stop a long file
    // every 25 lines even without page pauses.
    if (lines % 25 == 0) {
      flush();
      if (hostCheckCancelKey()) return -2;
    }
    if (pageLines > 0 && lines % pageLines == 0) {
      flush();
      std::string dummy;
      if (hostGetLine("(Press ENTER to continue or ESC to cancel...)", &dummy, true) == -2) {
        hostSendText(gLineEnd);
        return -1;
      }
    }
  }
  flush();
  // getline stops in the same way at the end of the file and on a read error; bad() tells them
  // apart.
  if (in.bad()) return 5;
  return -1;
}

void Host::hostSendWelcomeFile() {
  hostSendText(gLineEnd);
  // The result is not looked at: a missing welcome file does not keep the caller from logging on.
  if (settings_.welcomeFile != "<none>") hostTypeFile(settings_.welcomeFile, 0);
}

// The time shown is the start of this call, so LastDate and LastTime in gCaller must hold it
// already; hostLogOn sets them before it adds its line.
void Host::hostAddHistory(int mode, const std::string& text) {
  std::string line = gCaller.FirstName + " " + gCaller.LastName + " connected " +
                     formatClock(fromOle(gCaller.LastDate, gCaller.LastTime)) + ", " + text;
  ui_.addHistory(mode, line);
}

// Returns true with gCaller filled in and callerStored_ holding the password as the file has it;
// hostCallerLogOff depends on both. One deadline covers all the attempts, so repeated wrong
// answers do not buy more time.
bool Host::hostLogOn() {
  setStatus("A caller is logging on to " + kProduct);
  api_.tvSetAdlOverride(hConLocal, -1);
  loggingOn_ = true;
  logOnTimedOut_ = false;
  logOnDeadline_ = env_.steadyMs() + env_.logOnLimitMs;
  // The destructor clears loggingOn_ on each return and also when LoopCheck throws; left set, it
  // would hold later reads to the log-on deadline.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{loggingOn_};
  int failures = 0;
  std::string typedFirst, typedLast;
  auto clean = [](const std::string& s) { return trim(removeChars(s, kStrip)); };
  // Logs the names last typed, but not the password, and gives the false that the caller returns.
  auto refuse = [&] {
    log("Host: log-on refused for " + typedFirst + " " + typedLast);
    return false;
  };
  for (;;) {
    gCaller = PasswordEntry{};
    std::string first, last, password, line;
    while (first.empty()) {
      LoopCheck();
      int r = hostGetLine("First name: ", &line, false);
      if (r == -8 || logOnTimedOut_) return refuse();
      if (r >= 0) first = clean(line);
    }
    // A caller may type everything at the first prompt: "one two three" gives first name "one",
    // last name "two" and password "three". Parts given this way are not asked for again.
    if (size_t b = first.find(' '); b != std::string::npos) {
      last = first.substr(b + 1);
      first = first.substr(0, b);
      if (size_t c = last.find(' '); c != std::string::npos) {
        password = last.substr(c + 1);
        last = last.substr(0, c);
      }
    }
    // What arrived on one line is cleaned the same way as the prompts' answers.
    last = clean(last);
    password = clean(password);
    wipe(line);
    while (last.empty()) {
      LoopCheck();
      int r = hostGetLine("Last name : ", &line, false);
      if (r == -8 || logOnTimedOut_) return refuse();
      if (r >= 0) last = clean(line);
    }
    // Cut to the stored length before the search, so a long name finds the entry that was made
    // from it.
    first = trim(first).substr(0, kMaxNameChars);
    last = trim(last).substr(0, kMaxNameChars);
    typedFirst = first;
    typedLast = last;
    while (password.empty()) {
      LoopCheck();
      std::string typed;
      int r = hostGetPassword("Password  : ", &typed);
      if (r == -8 || logOnTimedOut_) {
        wipe(typed);
        return refuse();
      }
      if (r >= 0) password = clean(typed);
      wipe(typed);
    }
    // Cut before both the check and the hashing of a new entry, so a long password gives the same
    // result each time.
    if (password.size() > kMaxNameChars) password.resize(kMaxNameChars);

    // Names ignoring case; the password by its hash, for each entry of those names.
    int found = -1;
    bool named = false;
    // Several entries may share a name, so a wrong password moves on to the next match instead of
    // ending the search.
    for (size_t i = 0; i < gEntries.entries.size() && found < 0; ++i) {
      const PasswordEntry& e = gEntries.entries[i];
      if (!equalNoCase(e.LastName, last) || !equalNoCase(e.FirstName, first)) continue;
      named = true;
      if (checkPassword(e.Password, password)) found = static_cast<int>(i);
    }
    if (!named) dummyPasswordCheck(password);
    const std::time_t now = env_.now();
    if (found >= 0) {
      gCaller = gEntries.entries[static_cast<size_t>(found)];
      // Kept before the hash may be replaced: the entry in the file still has this value, and the
      // log-off finds it by that.
      callerStored_ = gCaller.Password;
      // An entry from a file of before hashes takes its hash now.
      if (!isPasswordHash(gCaller.Password)) gCaller.Password = hashPassword(password);
      wipe(password);
      // Comes before the greeting, since a callback drops this line and the caller gets the
      // greeting on the new one.
      if (!hostCallBack()) return refuse();
      std::string greeting = "\rHello " + gCaller.FirstName + ".\rYou're connected on " + formatLongDate(now) +
                             " at " + formatClock(now) + ".\r";
      if (gCaller.LastTime == 0) {
        greeting += "This is your first call.";
      } else {
        std::time_t last_t = fromOle(gCaller.LastDate, gCaller.LastTime);
        std::tm tm{};
        localtime_r(&last_t, &tm);
        char date[32];
        std::strftime(date, sizeof date, "%m/%d/%Y", &tm);
        greeting += "Your last call was on " + std::string(date) + ", " + formatClock(last_t) + ".";
      }
      greeting += "\r";
      hostSendText(greeting);
      // Set after the greeting has used the date of the last call. The file receives these values
      // at log-off.
      gCaller.LastDate = oleDate(now);
      gCaller.LastTime = dayFraction(now);
      gCaller.CallCount += 1;
      while (gCaller.LimitedTo.size() > 1 && gCaller.LimitedTo.back() == '/') gCaller.LimitedTo.pop_back();
      hostAddHistory(1, "now on Line");
      return true;
    }
    ++failures;
    bool registerNow = false;
    // Three failures lead to another try; the fourth ends the log-on with the closing text.
    if (failures > 3) {
      wipe(password);
      break;
    }
    // Each failure costs the caller a longer pause: 1, 2, then 4 seconds.
    api_.tvSleep(hConRemote, 1000 << (failures - 1));
    if (settings_.closedSystem) {
      hostSendText("Invalid logon information.  Try again.\r");
    } else {
      int r = hostGetLine("\rAre you logging on as a NEW caller? (Yes or No): ", &line, false);
      if (r == -8 || logOnTimedOut_) {
        wipe(password);
        return refuse();
      }
      // r above 0 means the answer has a first character to look at; an empty answer counts as no.
      if (r > 0 && std::toupper(static_cast<unsigned char>(line[0])) == 'Y')
        registerNow = true;
      else
        hostSendText("\rInvalid logon information.  Try again.\r");
    }
    // A new caller goes in with the names and password just typed and the default rights from the
    // settings.
    if (registerNow) {
      PasswordEntry e;
      e.FirstName = first;
      e.LastName = last;
      e.Password = hashPassword(password);
      wipe(password);
      e.LimitedTo = settings_.defaultLimitedTo;
      e.Callback = settings_.defaultCallback;
      e.LastTime = dayFraction(now);
      e.LastDate = oleDate(now);
      e.CallCount = 1;
      e.Privileges = settings_.defaultPrivileges;
      // Without a hash there is nothing to check the next call against, so no entry is made.
      if (e.Password.empty()) return refuse();
      gCaller = e;
      callerStored_ = e.Password;
      // The entry goes into the list as read from the file at this moment, so callers added by
      // another host are kept.
      updatePasswordFile([&](UserList& list) { list.insert(e); });
      hostLoadPasswordFile();
      hostSendText("\rHello " + first + ".\rYou're connected on " + formatShortDay(now) + " at " + formatClock(now) +
                   ".\rThis is your first call.\r");
      hostAddHistory(1, "On Line");
      return true;
    }
    wipe(password);
  }
  hostSendText("Contact your host operator if you are\rhaving difficulties logging on to this system.\r");
  return refuse();
}

// Returns true when the log-on may continue: at once if the caller has no number or lacks the
// privilege, otherwise after the host has hung up, dialled the number and been answered. Any
// failure on the way returns false and the log-on is refused.
bool Host::hostCallBack() {
  if (gCaller.Callback.empty() || !(gCaller.Privileges & PRIV_CALLBACK)) return true;
  hostSendText("\rPrepare your computer to answer a call.\rA callback to your number will be made in approximately "
               "10 seconds.");
  api_.tvWaitForOutputDone(hConRemote, 10000);
  if (api_.tvDisconnectSession(hConRemote) != 0) return false;
  // The old call must be fully down before dialling, or the dial would meet a line still in use.
  if (api_.tvWaitForConnection(hConRemote, 2, 45000) != 0) return false;
  bool hidden = false;
  if (api_.tvGetWindowStateBits(hConRemote) == 4) {
    ui_.setMonitorVisible(false);
    hidden = true;
  }
  // The monitor may have been hidden for the dialling; each way out from here has to show it
  // again.
  auto reshow = [&] {
    if (hidden) ui_.setMonitorVisible(true);
  };
  hostSetAsciiSettings(2);
  if (api_.tvConnectAndDial(hConRemote, 3, gCaller.Callback.c_str()) != 0) {
    reshow();
    return false;
  }
  if (api_.tvWaitForConnection(hConRemote, 1, 60000) == 0) {
    while (api_.tvWaitForLines(hConRemote, 1, 1000) == 0) LoopCheck();
    hostSetAsciiSettings(1);
    reshow();
    return true;
  }
  reshow();
  return false;
}

// save is true for a caller who logged on, and sayGoodbye is false when the line has already gone.
// The connect time is read first, while the connection still exists.
void Host::hostCallerLogOff(bool save, bool sayGoodbye) {
  const std::string connectTime = formatConnectTime(api_.tvGetConnectTime(hConRemote));
  setStatus("Caller logging off...");
  if (save && sayGoodbye) {
    hostSendText("\rConnect time: " + connectTime + "\rThanks for calling...\r(click)\r");
    // Gives the goodbye time to reach the caller before the line is cut.
    api_.tvSleep(hConRemote, 2000);
  }
  if (loggedOn_) hostAddHistory(2, connectTime);
  int16_t rc = api_.tvDisconnectSession(hConRemote);
  if (rc < 0) fail("tvDisconnectSession", rc);
  waitDisconnected(2000);
  if (save) {
    // The operator may have changed the list during the call: the entry is found again by its
    // names and the password it had, and nothing is stored when it is gone.
    auto isTheCaller = [&](const PasswordEntry& e) {
      // Compares with callerStored_ and not gCaller.Password, which may have been given a new hash
      // at log-on and would then match nothing.
      return equalNoCase(e.LastName, gCaller.LastName) && equalNoCase(e.FirstName, gCaller.FirstName) &&
             e.Password == callerStored_;
    };
    // This looks in the list held here, where the operator's deletions show; the search inside the
    // update looks in the file's list, where the place may differ.
    if (std::any_of(gEntries.entries.begin(), gEntries.entries.end(), isTheCaller)) {
      // Stored into the file as it stands now (another host may have added callers meanwhile).
      updatePasswordFile([&](UserList& list) {
        auto it = std::find_if(list.entries.begin(), list.entries.end(), isTheCaller);
        if (it != list.entries.end()) *it = gCaller;
      });
      hostLoadPasswordFile();
    }
  }
}

// ---- settings and the password file ----

void Host::hostLoadSettings() {
  ui_.setBusy(true);
  char buf[128];
  auto read = [&](int index) {
    // Cleared for each read, so a shorter string cannot keep the tail of the one before. The 128th
    // byte stays zero.
    std::memset(buf, 0, sizeof buf);
    int16_t rc = api_.tvGetSessionDataString(hConLocal, static_cast<int16_t>(index), 127, buf);
    if (rc < 0) fail(std::to_string(index - 10) + ": tvGetSessionDataString", rc);
    return cutAtNul(buf, 127);
  };
  std::string options = read(11);
  // No option string means that nothing has been saved yet, so the built-in settings are used
  // whole.
  if (options.empty()) {
    settings_ = firstStartSettings(env_.hostFolder);
  } else {
    HostSettings s = firstStartSettings(env_.hostFolder);
    // The stored value comes from string 15 below, so the built-in default must not show through
    // when that string is empty.
    s.defaultLimitedTo.clear();
    parseOptionList(options, &s);
    settings_ = s;
  }
  settings_.welcomeFile = welcomeFileFrom(read(12), env_.hostFolder);
  settings_.passwordFile = passwordFileFrom(read(13), env_.hostFolder);
  std::string master = read(14);
  while (!master.empty() && master.back() == ' ') master.pop_back();
  settings_.masterPassword = master;
  std::string limited = read(15), callback = read(16);
  // Skipped on a first start, where empty strings would wipe out the built-in defaults. A leading
  // space also counts as empty.
  if (!options.empty()) {
    settings_.defaultLimitedTo = limited.empty() || limited[0] == ' ' ? std::string() : limited;
    settings_.defaultCallback = callback.empty() || callback[0] == ' ' ? std::string() : callback;
  }
  int16_t rc = api_.tvSetRingsForAnswer(hConLocal, static_cast<int16_t>(leadingNumber(settings_.answerRings)));
  if (rc < 0) fail("tvSetRingsForAnswer", rc);
  ui_.setBusy(false);
}

void Host::hostSaveSettings() {
  ui_.setBusy(true);
  auto write = [&](int index, const std::string& text, const std::string& name) {
    int16_t rc = api_.tvSetSessionDataString(hConLocal, static_cast<int16_t>(index), text.c_str());
    if (rc < 0) fail(name, rc);
  };
  // Trailing spaces are dropped here as they are in hostLoadSettings, so saving and loading give
  // the same password.
  std::string master = settings_.masterPassword;
  while (!master.empty() && master.back() == ' ') master.pop_back();
  write(11, formatOptionList(settings_), "SESSION tvSetSessionDataString");
  write(12, settings_.welcomeFile, "tvSetSessionDataString");
  write(13, settings_.passwordFile, "tvSetSessionDataString");
  write(14, master, "tvSetSessionDataString");
  write(15, settings_.defaultLimitedTo, "tvSetSessionDataString");
  write(16, settings_.defaultCallback, "tvSetSessionDataString");
  ui_.setBusy(false);
}

// Needs settings_.passwordFile, so the settings come first. An unreadable file is reported and the
// host carries on; it is not a reason to end.
void Host::hostLoadPasswordFile() {
  ui_.setBusy(true);
  std::string error;
  if (loadUserFile(settings_.passwordFile, defaultScrambleKey(), &gEntries, &error) == LoadResult::Failed)
    ui_.messageBox("The password file " + settings_.passwordFile + " could not be read: " + error, "File Open Error",
                   plat::MB_OK | plat::MB_ICONEXCLAMATION);
  ui_.setBusy(false);
}

namespace {

// The lock every host answering from one folder takes around a change of its password file (the
// file itself is replaced by each save, so the folder is what is locked).
class FolderLock {
 public:
  explicit FolderLock(const std::string& file) {
    const size_t slash = file.rfind('/');
    // "data/users" locks "data", a bare "users" locks the current folder, and "/users" locks the
    // root.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Waits until another holder lets go; a signal can interrupt the wait, which is then started
    // again.
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FolderLock() {
    // Closing the descriptor gives up the lock, so the lock lasts as long as the object's scope.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

void Host::reportPasswordSaveFailed(const std::string& error) {
  ui_.messageBox("The password file " + settings_.passwordFile + " could not be opened for writing.  Error: " + error +
                     " was reported.",
                 "File Open Error", plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

// Writes the list held here over the whole file. updatePasswordFile is the one to use for a single
// change, because it starts from what the file holds now.
void Host::hostSavePasswordFile() {
  ui_.setBusy(true);
  std::string error;
  bool saved;
  {
    FolderLock lock(settings_.passwordFile);
    // One step: the old file stands until the new one is whole, and the list stays as it is.
    saved = saveUserFile(settings_.passwordFile, defaultScrambleKey(), gEntries, &error);
  }
  if (!saved) reportPasswordSaveFailed(error);
  ui_.setBusy(false);
}

// Reads, changes and writes under one lock, so no other host taking the same lock can save in
// between and have its change lost. When the save fails, change runs a second time, on gEntries,
// so it must not use up what it captures or count its calls.
void Host::updatePasswordFile(const std::function<void(UserList&)>& change) {
  ui_.setBusy(true);
  std::string error;
  bool saved;
  {
    FolderLock lock(settings_.passwordFile);
    UserList list;
    // A file that cannot be read now is written from the list this host holds, as a save would.
    if (loadUserFile(settings_.passwordFile, defaultScrambleKey(), &list, &error) == LoadResult::Failed) list = gEntries;
    change(list);
    saved = saveUserFile(settings_.passwordFile, defaultScrambleKey(), list, &error);
    // The list held here takes over the file's state only once it is stored.
    if (saved) gEntries = std::move(list);
  }
  if (!saved) {
    change(gEntries);  // the call goes on with the change held here
    reportPasswordSaveFailed(error);
  }
  ui_.setBusy(false);
}

int Host::sizeMainProgram(int16_t show) {
  const int16_t rc = api_.tvSizeTelvane(hConLocal, show);
  if (rc != 0) hostReportApiError("tvSizeTelvane", rc);
  return rc;
}

// ---- the monitor's handlers ----

void Host::onHangup() {
  if (gCableMode) {
    api_.tvDisconnectSession(hConLocal);
    api_.tvWaitForConnection(hConLocal, 2, 10000);
    // On a cable the port is connected with or without a caller, so the status cannot tell the two
    // apart and gCallerOnLine has to.
    if (gCallerOnLine) {
      gKeepAnswering = true;
      return;
    }
  } else if (hConLocal > 0 && api_.tvGetConnectionStatus(hConLocal) == 1) {
    std::string bye = gLineEnd + "Connection ended.  Try again later...";
    api_.tvTypeText(hConLocal, 0, bye.c_str());
    // The farewell has up to three seconds to go out before the line is cut.
    api_.tvWaitForOutputDone(hConLocal, 3000);
    api_.tvDisconnectSession(hConLocal);
    api_.tvWaitForConnection(hConLocal, 2, 10000);
    gKeepAnswering = true;
    return;
  }
  gKeepAnswering = false;
  ui_.setBusy(true);
}

void Host::onCloseRequested() {
  // During start-up the connections may be half made, so a request to close is ignored until it is
  // done.
  if (!gStartupDone) return;
  onHangup();
}

// May run from inside a library wait, through idleThunk, so unlike LoopCheck it sets the flag and
// returns instead of throwing; the flow does the ending.
void Host::onClockTick() {
  if (!gStartupDone || inShutdown_) return;
  if (hConLoopCheck > 0 && api_.tvGetWindowStateBits(hConLoopCheck) == -3) {
    // The main program is gone: the flow gives up its wait and ends (without the hang-up wait).
    ui_.setClockRunning(false);
    gShutdownForced = true;
    return;
  }
  int16_t bits = api_.tvGetWindowStateBits(hConTimer);
  // A negative answer is an error code and not a set of bits, so the display is left alone; during
  // a chat the monitor also stays as it is.
  if (bits >= 0 && !gInChat) {
    if (settings_.displayMode == 3 && (bits & (2 | 8))) {
      // hiddenByDisplay_ records that this handler did the hiding, so it shows again just what it
      // hid itself, and does so once.
      if (!hiddenByDisplay_) {
        ui_.setMonitorVisible(false);
        hiddenByDisplay_ = true;
      }
    } else if (hiddenByDisplay_) {
      ui_.setMonitorVisible(true);
      hiddenByDisplay_ = false;
    }
    bool top = bits == 5;
    if (top != gMonitorTopmost) {
      ui_.setTopmost(top);
      gMonitorTopmost = top;
    }
  }
  const std::time_t now = env_.now();
  std::string date = formatMonitorDate(now), time = formatClock(now);
  // The clock text changes once a minute at most; comparing first spares the monitor needless
  // repaints on the other ticks.
  if (date != lastDateShown_ || time != lastTimeShown_) {
    lastDateShown_ = date;
    lastTimeShown_ = time;
    ui_.setDateTime(date, time);
  }
}

}  // namespace host
