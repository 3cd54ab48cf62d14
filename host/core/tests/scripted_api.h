// A scripted stand-in for the API library and the monitor: the main program's side answers as
// a session in answer mode would, callers come from a list, each typing its keys; what the
// host sends is kept as one transcript per call. Time is a stand-in clock that the host's
// sleeps and the read time-outs move on.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"

namespace hosttest {

// The parameters all have defaults, so a test can write {"abc"} for a caller who types three keys
// and hangs up, or {"abc", true} for one who then sits there until the read times out.
struct Caller {
  std::string keys;             // what the caller types, in order
  bool silent = false;          // after the keys: says nothing more (else hangs up)
  // Run by tvGetInput in the call that hands out the last key, before that key is returned. Keys
  // dropped by tvWaitForString do not set it off, nor does a caller with no keys.
  std::function<void()> atEnd;  // runs when the keys are used up
  Caller(std::string k = {}, bool s = false, std::function<void()> a = {})
      : keys(std::move(k)), silent(s), atEnd(std::move(a)) {}
};

struct Box {
  std::string text, caption;
};

// The state is `status` (2 with no call, 5 while waiting for one, 1 when connected) together with
// onLine_. tvConnectSession sets 5, or 1 when cabled; arrive() takes the next caller and sets 1;
// hangUp() goes back to 2. Calls note themselves in `calls` and then look in `fail`, except
// tvTerminate and scrIdleProc, which are noted but cannot be made to fail.
class ScriptedApi : public host::HostApi {
 public:
  // The script.
  std::string version = "7.0";
  int32_t boundSession = 7;  // tvGetSession: the token's session, or -5
  // Looked up afresh at each call, so a test can add or remove an entry halfway. The forced result
  // comes back before the call has any effect: a failing tvSleep neither moves the clock nor adds
  // to `sleeps`.
  std::map<std::string, int> fail;  // a call's name -> the result it gives instead
  std::map<int, std::string> data;  // session data strings
  std::deque<Caller> callers;
  // With a cable, tvConnectSession goes straight to status 1, and the next caller is brought in by
  // tvWaitForString instead of tvWaitForConnection.
  bool cabled = false;
  // tvDisconnectSession then reports success but leaves the line up. A caller who runs out of keys
  // still hangs up by himself.
  bool neverHangsUp = false;
  // tvWaitForConnection, tvWaitForString, tvGetConnectionStatus, tvGetWindowStateBits and
  // tvGetInput then answer -3; the other calls go on as before.
  bool mainGone = false;
  std::string device = "Telnet";
  bool typedAhead = false;  // the caller types before each prompt: a look for a key finds it waiting
  // What happened.
  std::vector<std::string> calls;  // "name h"
  // arrive() starts an entry and out() adds to the last one, so text sent after a hang-up still
  // belongs to that call. Text sent before the first call opens an entry of its own, which moves
  // the callers' entries up by one.
  std::vector<std::string> transcripts;
  std::vector<int32_t> sleeps;
  std::vector<std::string> logLines, localText;
  std::vector<int32_t> initialized, terminated;
  // Moved by the milliseconds given to tvSleep and to the connection, string and key waits that
  // run out, so a long time-out costs the test no real time.
  uint64_t clockMs = 1000000;
  int status = 2;
  bool hidden = false;
  std::function<void()> onIdle;  // the host's own idle work (the monitor's clock) when set

  std::string transcript() const {
    std::string all;
    for (const auto& t : transcripts) all += t;
    return all;
  }
  // The space after the name keeps it from matching a longer one: "tvSetSession" does not count
  // tvSetSessionDataString. Calls made to fail are counted too, since they are noted first.
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& c : calls)
      if (c.rfind(name + " ", 0) == 0) ++n;
    return n;
  }

 private:
  int32_t next_ = 1;
  std::string keys_;
  size_t pos_ = 0;
  Caller current_;
  // Whether the current caller can still type. It is kept apart from `status` because a cabled
  // line has status 1 before anyone is at the terminal.
  bool onLine_ = false;
  host::IdleProc idle_ = nullptr;

  // Writes *rc only when it returns true; the callers leave rc unset until then.
  bool failing(const char* name, int* rc) {
    auto it = fail.find(name);
    if (it == fail.end()) return false;
    *rc = it->second;
    return true;
  }
  void note(const char* name, int32_t h) { calls.push_back(std::string(name) + " " + std::to_string(h)); }
  void out(const std::string& s) {
    if (transcripts.empty()) transcripts.emplace_back();
    transcripts.back() += s;
  }
  void hangUp() {
    onLine_ = false;
    status = 2;
  }
// Must be the first statement of a call, so that a forced failure leaves the rest of the state
// untouched. Calls that record more than the handle append to calls.back() after it, so that part
// is absent when the call is made to fail.
#define SCRIPT_CALL(name, h)      \
  note(#name, h);                 \
  if (int rc; failing(#name, &rc)) return static_cast<decltype(rc)>(rc);

 public:
  int32_t tvInitialize(uint32_t, uint32_t, uint32_t, const char*) override {
    int rc;
    // Written out by hand because there is no handle yet; the 0 in its place keeps the "name h"
    // form that count() looks for.
    calls.push_back("tvInitialize 0");
    if (failing("tvInitialize", &rc)) return rc;
    // Each start that succeeds gets a new handle, from 1 up, and a failed one uses none. A test
    // can therefore match `initialized` against `terminated`.
    int32_t h = next_++;
    initialized.push_back(h);
    return h;
  }
  int16_t tvTerminate(int32_t h, int16_t) override {
    note("tvTerminate", h);
    terminated.push_back(h);
    return 0;
  }
  host::IdleProc scrIdleProc(int32_t h, host::IdleProc p) override {
    note("scrIdleProc", h);
    // One procedure is kept, whichever handle it came with; idle() calls it, and a null pointer
    // switches it off.
    idle_ = p;
    return nullptr;
  }
  int16_t tvGetVersion(int32_t h, int16_t size, char* buffer) override {
    SCRIPT_CALL(tvGetVersion, h);
    std::snprintf(buffer, static_cast<size_t>(size), "%s", version.c_str());
    return 0;
  }
  int32_t tvGetSession(int32_t h) override {
    SCRIPT_CALL(tvGetSession, h);
    return boundSession;
  }
  int32_t tvOpenSession(int32_t h, const char*) override {
    SCRIPT_CALL(tvOpenSession, h);
    return 9;
  }
  int16_t tvSetSession(int32_t h, int32_t) override {
    SCRIPT_CALL(tvSetSession, h);
    return 0;
  }
  int16_t tvReleaseRemoteInput(int32_t h) override {
    SCRIPT_CALL(tvReleaseRemoteInput, h);
    return 0;
  }
  int16_t tvBlockRemoteInput(int32_t h) override {
    SCRIPT_CALL(tvBlockRemoteInput, h);
    return 0;
  }
  int16_t tvSetMessageTimer(int32_t h, int16_t) override {
    SCRIPT_CALL(tvSetMessageTimer, h);
    return 0;
  }
  int16_t tvSizeTelvane(int32_t h, int16_t) override {
    SCRIPT_CALL(tvSizeTelvane, h);
    return 0;
  }
  int16_t tvSetAsciiSettings(int32_t h, int16_t, const int16_t* v) override {
    SCRIPT_CALL(tvSetAsciiSettings, h);
    // Joins the entry just noted: handle 1 with v[0] = 20 gives "tvSetAsciiSettings 1 20".
    calls.back() += " " + std::to_string(v[0]);
    return 0;
  }
  // A wait for state 1 while answering brings in the next caller at once, without moving the
  // clock. With no callers left the whole wait passes and the answer is -6. Other waits succeed if
  // the state already holds and otherwise run out in the same way.
  int16_t tvWaitForConnection(int32_t h, int16_t state, int32_t ms) override {
    SCRIPT_CALL(tvWaitForConnection, h);
    calls.back() += " " + std::to_string(state);
    if (mainGone) return -3;
    if (state == 1 && status == 5 && !cabled) {
      if (callers.empty()) {
        clockMs += static_cast<uint64_t>(ms);
        idle();
        return -6;
      }
      arrive();
      return 0;
    }
    if (status == state) return 0;
    if (state == 1 && status == 1) return 0;
    clockMs += static_cast<uint64_t>(ms);
    return -6;
  }
  int16_t tvConnectSession(int32_t h, int16_t mode) override {
    SCRIPT_CALL(tvConnectSession, h);
    calls.back() += " " + std::to_string(mode);
    status = cabled ? 1 : 5;
    return 0;
  }
  int16_t tvTypeLocalText(int32_t h, int16_t, const char* t) override {
    SCRIPT_CALL(tvTypeLocalText, h);
    localText.push_back(t);
    return 0;
  }
  int16_t tvTypeText(int32_t h, int16_t, const char* t) override {
    SCRIPT_CALL(tvTypeText, h);
    // Tested before out(), so a refused text leaves nothing in the transcript: 245 characters
    // pass, 246 give -2.
    if (std::strlen(t) > 245) return -2;  // more than one command holds
    out(t);
    return 0;
  }
  int16_t tvTextSend(int32_t h, const char* file) override {
    SCRIPT_CALL(tvTextSend, h);
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    struct stat st;
    // The permission bits are written in decimal, so a file of mode 0600 shows as "mode=384". They
    // are taken during the call, which lets a test check them even if the file is gone later.
    if (::stat(file, &st) == 0) calls.back() += " mode=" + std::to_string(st.st_mode & 0777);
    out(ss.str());
    // Reading through rdbuf() leaves the state of `in` alone, so this tells only whether the file
    // opened. An empty file gives 0.
    return in ? 0 : -12;
  }
  // Brings in a cabled caller. Only the first character of `s` is looked for, and that one key
  // stands for the whole string: with keys "xx\ryy" and "\r" wanted, "xx" is dropped and "yy" is
  // left for tvGetInput. If the key is not there, all the keys are used up and the wait runs out
  // with the caller still on line.
  int16_t tvWaitForString(int32_t h, int16_t, const char* s, int32_t ms) override {
    SCRIPT_CALL(tvWaitForString, h);
    // Idle work comes before the test of mainGone, so an onIdle that sets it takes effect in this
    // same call.
    idle();
    if (mainGone) return -3;
    if (!onLine_ && !callers.empty()) {
      arrive();
      // The cabled terminal types until it sends the wake string.
      while (pos_ < keys_.size() && keys_[pos_] != s[0]) ++pos_;
      if (pos_ < keys_.size()) {
        ++pos_;
        return 0;
      }
    }
    clockMs += static_cast<uint64_t>(ms);
    return -6;
  }
  int16_t tvGetConnectionStatus(int32_t h) override {
    SCRIPT_CALL(tvGetConnectionStatus, h);
    if (mainGone) return -3;
    return static_cast<int16_t>(status);
  }
  int16_t tvGetWindowStateBits(int32_t h) override {
    SCRIPT_CALL(tvGetWindowStateBits, h);
    return mainGone ? -3 : 4;
  }
  int32_t tvGetBaudRate(int32_t h) override {
    SCRIPT_CALL(tvGetBaudRate, h);
    return cabled ? 19200 : 0;
  }
  int16_t tvGetPortMode(int32_t h) override {
    SCRIPT_CALL(tvGetPortMode, h);
    return 2 | 16 | 128;
  }
  int16_t tvGetPortPrefs(int32_t h, int16_t, char* t, int16_t, char* n, int16_t, char* d) override {
    SCRIPT_CALL(tvGetPortPrefs, h);
    std::strcpy(t, cabled ? "Standard Com Port" : "Telnet");
    std::strcpy(n, cabled ? "/dev/pts/9" : "Telnet");
    std::snprintf(d, 128, "%s", cabled ? "Direct Connect (Cabled)" : device.c_str());
    return 0;
  }
  int16_t tvDisconnectSession(int32_t h) override {
    SCRIPT_CALL(tvDisconnectSession, h);
    if (!neverHangsUp) hangUp();
    return 0;
  }
  int16_t tvSleep(int32_t h, int32_t ms) override {
    SCRIPT_CALL(tvSleep, h);
    sleeps.push_back(ms);
    clockMs += static_cast<uint64_t>(ms);
    // Run after the clock has moved, so idle work that reads clockMs sees the sleep as over.
    idle();
    return 0;
  }
  int16_t tvSkipConnection(int32_t h) override {
    SCRIPT_CALL(tvSkipConnection, h);
    return 0;
  }
  int16_t tvCloseSession(int32_t h) override {
    SCRIPT_CALL(tvCloseSession, h);
    return 0;
  }
  // Gives at most one key per call, in buffer[0] with no null after it, and returns 1. Otherwise 0
  // means no key is waiting, -6 that the wait ran out and -8 that nobody is on line. The last key
  // still comes with the line up; it is the next read that finds the caller silent or hangs up.
  int16_t tvGetInput(int32_t h, int16_t, int16_t, int32_t c, int32_t, char* buffer) override {
    SCRIPT_CALL(tvGetInput, h);
    idle();
    if (mainGone) return -3;
    if (!onLine_) return -8;
    // Returns before the keys are touched, so the key is still there for the next longer read.
    // With typedAhead set, even a short look takes a key, or finds the keys used up and ends the
    // call.
    if (c <= 10 && !typedAhead) {  // a look for a waiting key: none waits unless typed ahead
      return 0;
    }
    if (pos_ < keys_.size()) {
      buffer[0] = keys_[pos_++];
      // The file is opened, appended to and closed for each key, so it is complete up to this key
      // before atEnd runs or the host reads it. The Escape key (27) is left out.
      if (capturing && buffer[0] != 27) std::ofstream(captureFile, std::ios::app | std::ios::binary) << buffer[0];
      if (pos_ == keys_.size() && current_.atEnd) current_.atEnd();
      return 1;
    }
    if (current_.silent) {
      clockMs += static_cast<uint64_t>(c);
      return -6;
    }
    hangUp();
    return -8;
  }
  int16_t tvHideInput(int32_t h, int16_t on) override {
    SCRIPT_CALL(tvHideInput, h);
    hidden = on != 0;
    return 0;
  }
  int32_t tvGetConnectTime(int32_t h) override {
    SCRIPT_CALL(tvGetConnectTime, h);
    return 3723;
  }
  // Goes on line without arrive(), so no caller is taken from the list and no transcript is
  // started. After a call back, the earlier caller's remaining keys are typed on and the output
  // joins the same transcript.
  int16_t tvConnectAndDial(int32_t h, int16_t mode, const char* number) override {
    SCRIPT_CALL(tvConnectAndDial, h);
    calls.back() += " " + std::to_string(mode) + " " + number;
    status = 1;
    onLine_ = true;
    return 0;
  }
  int16_t tvWaitForLines(int32_t h, int16_t, int32_t) override {
    SCRIPT_CALL(tvWaitForLines, h);
    // Times out without moving the clock or running idle work.
    return -6;
  }
  int16_t tvWaitForOutputDone(int32_t h, int32_t) override {
    SCRIPT_CALL(tvWaitForOutputDone, h);
    return 0;
  }
  int16_t tvClearOutputBuffer(int32_t h) override {
    SCRIPT_CALL(tvClearOutputBuffer, h);
    return 0;
  }
  int16_t tvSetAdlOverride(int32_t h, int16_t on) override {
    SCRIPT_CALL(tvSetAdlOverride, h);
    calls.back() += " " + std::to_string(on);
    return 0;
  }
  int16_t tvGetSessionDataString(int32_t h, int16_t index, int16_t size, char* buffer) override {
    SCRIPT_CALL(tvGetSessionDataString, h);
    // An index never set gets an empty string here, so reading it succeeds with "" instead of
    // failing.
    const std::string& s = data[index];
    // The size includes the closing null: a string of 10 characters needs 11. With less the answer
    // is -9 and the buffer is not written.
    if (static_cast<int>(s.size()) >= size) return -9;
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return 0;
  }
  int16_t tvSetSessionDataString(int32_t h, int16_t index, const char* text) override {
    SCRIPT_CALL(tvSetSessionDataString, h);
    data[index] = text;
    return 0;
  }
  int16_t tvSetRingsForAnswer(int32_t h, int16_t rings) override {
    SCRIPT_CALL(tvSetRingsForAnswer, h);
    calls.back() += " " + std::to_string(rings);
    return 0;
  }
  int16_t tvWriteLogEntry(int32_t h, const char* text) override {
    SCRIPT_CALL(tvWriteLogEntry, h);
    // Every entry is a line of its own in the log: one without its line end is marked.
    std::string line = text;
    // Only the "\n" is taken off; a "\r" before it would stay in the stored line.
    if (line.ends_with("\n"))
      line.pop_back();
    else
      line += " [no line end]";
    logLines.push_back(line);
    return 0;
  }
  // The session's capture: what the caller types while it runs goes into the file.
  std::string captureFile;
  bool capturing = false;
  int16_t tvSetCaptureFileName(int32_t h, const char* file) override {
    SCRIPT_CALL(tvSetCaptureFileName, h);
    captureFile = file;
    return 0;
  }
  int16_t tvCaptureBegin(int32_t h, int16_t, int16_t) override {
    SCRIPT_CALL(tvCaptureBegin, h);
    capturing = true;
    // Opening for append creates the file if there is none and keeps what an existing one holds;
    // the unnamed stream closes at once. The file is therefore there even if the caller types
    // nothing.
    std::ofstream(captureFile, std::ios::app);
    return 0;
  }
  int16_t tvCaptureControl(int32_t h, int16_t) override {
    SCRIPT_CALL(tvCaptureControl, h);
    // Whatever control value is given, the capture stops. The name is kept, so
    // tvGetCaptureFileName still answers with it.
    capturing = false;
    return 0;
  }
  // Transfers: what the host handed over, and the answers.
  std::string sentList;                  // the list file's text when the batch ran
  std::vector<std::string> listFiles;    // the list files named
  std::vector<std::string> receives;     // "folder|name" of each receive
  // One folder serves every transfer, as the calls that read and set it ignore their direction
  // argument. A test can look here for the folder in force after the host is done.
  std::string xferFolder = "/session/receive/";
  std::vector<std::string> xferFolders;  // every receive folder set
  std::vector<int32_t> xferParameters;
  // Direction 1 with protocol 5 is kept as 105, so one number shows both as long as protocols stay
  // below 100.
  std::vector<int> protocols;            // direction * 100 + protocol
  int finalStatus = 0;
  int16_t tvGetCaptureFileName(int32_t h, int16_t size, char* buffer) override {
    SCRIPT_CALL(tvGetCaptureFileName, h);
    std::snprintf(buffer, static_cast<size_t>(size), "%s", captureFile.c_str());
    return 0;
  }
  int16_t tvSetXferProtocol(int32_t h, int16_t direction, int16_t protocol) override {
    SCRIPT_CALL(tvSetXferProtocol, h);
    protocols.push_back(direction * 100 + protocol);
    return 0;
  }
  int16_t tvXferSendBatch(int32_t h, const char* listFile, int16_t) override {
    SCRIPT_CALL(tvXferSendBatch, h);
    listFiles.push_back(listFile);
    std::ifstream in(listFile, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // Read during the call, so the list can be checked even if its file is deleted afterwards.
    // Each batch replaces the text of the one before, while listFiles keeps every name.
    sentList = ss.str();
    return 0;
  }
  int16_t tvXferReceive(int32_t h, const char* file, int16_t) override {
    SCRIPT_CALL(tvXferReceive, h);
    // Uses the folder in force at this moment: with the folder as it starts, "a.txt" gives
    // "/session/receive/|a.txt". Setting another folder later does not change it.
    receives.push_back(xferFolder + "|" + file);
    return 0;
  }
  int16_t tvGetXferFinalStatus(int32_t h) override {
    SCRIPT_CALL(tvGetXferFinalStatus, h);
    return static_cast<int16_t>(finalStatus);
  }
  int16_t tvWaitForLull(int32_t h, int32_t, int32_t) override {
    SCRIPT_CALL(tvWaitForLull, h);
    return 0;
  }
  int32_t tvGetXferParameters(int32_t h) override {
    SCRIPT_CALL(tvGetXferParameters, h);
    // Stays 0 whatever was set; xferParameters holds the values the host gave.
    return 0;
  }
  int16_t tvSetXferParameters(int32_t h, int32_t value) override {
    SCRIPT_CALL(tvSetXferParameters, h);
    xferParameters.push_back(value);
    return 0;
  }
  int16_t tvGetXferDirectory(int32_t h, int16_t, int16_t size, char* buffer) override {
    SCRIPT_CALL(tvGetXferDirectory, h);
    std::snprintf(buffer, static_cast<size_t>(size), "%s", xferFolder.c_str());
    return 0;
  }
  int16_t tvSetXferDirectory(int32_t h, int16_t, const char* folder) override {
    SCRIPT_CALL(tvSetXferDirectory, h);
    xferFolder = folder;
    xferFolders.push_back(folder);
    return 0;
  }
#undef SCRIPT_CALL

 private:
  // The test's hook runs before the host's procedure, so what it changes is already in place when
  // the host looks.
  void idle() {
    if (onIdle) onIdle();
    if (idle_) idle_();
  }
  // Needs a caller in the list; both places that call it test for that first. Keys the last caller
  // had left are dropped, and a transcript is started even if nothing will be sent, so a silent
  // call has its entry too.
  void arrive() {
    current_ = callers.front();
    callers.pop_front();
    keys_ = current_.keys;
    pos_ = 0;
    onLine_ = true;
    status = 1;
    transcripts.emplace_back();
  }
};

// The monitor as the tests see it.
class RecordingUi : public host::HostUi {
 public:
  std::vector<Box> boxes;
  std::vector<std::string> statuses, history;
  std::string callsReceived, sessionLine, deviceLine, settingsLine;
  bool visible = false, topmost = false, clock = false, endedCalled = false;
  // Runs after the text is stored, so it can read statuses.back() and change the script at a
  // chosen point of the host's work.
  std::function<void()> onStatus;

  uint32_t platformWindow() override { return 42; }
  void processEvents() override {}
  int messageBox(const std::string& text, const std::string& caption, uint32_t) override {
    boxes.push_back({text, caption});
    // Each box is answered at once with 1, so no test waits on a person.
    return 1;
  }
  void setStatus(const std::string& text) override {
    statuses.push_back(text);
    if (onStatus) onStatus();
  }
  void setSessionInfo(const std::string& session, const std::string& settings, const std::string&,
                      const std::string& device, const std::string&) override {
    sessionLine = session;
    settingsLine = settings;
    deviceLine = device;
  }
  void setCallsReceived(const std::string& t) override { callsReceived = t; }
  // Mode 1 puts a new line in front; other modes rewrite the front line, and do nothing while
  // there is none. "A" and "B" added with mode 1, then "B2" with mode 2, leave "B2", "A".
  void addHistory(int mode, const std::string& line) override {
    if (mode == 1)
      history.insert(history.begin(), line);
    else if (!history.empty())
      history.front() = line;
  }
  void setButtonsEnabled(bool) override {}
  void setHangupEnabled(bool) override {}
  void setTopmost(bool on) override { topmost = on; }
  void setMonitorVisible(bool on) override { visible = on; }
  void setClockRunning(bool on) override { clock = on; }
  void setBusy(bool) override {}
  void setDateTime(const std::string&, const std::string&) override {}
  void ended() override { endedCalled = true; }
};

// A host folder of its own for one test.
struct TempFolder {
  std::string path;
  TempFolder() {
    // An array and not a literal, because mkdtemp writes the chosen name over the X's in place.
    char t[] = "/tmp/hosttest-XXXXXX";
    path = ::mkdtemp(t);
  }
  ~TempFolder() {
    // With an error code, remove_all reports a failure here instead of throwing out of the
    // destructor; a folder it cannot remove is left behind.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace hosttest
