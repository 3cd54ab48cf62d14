// The session context: the one record through which every part of the program reaches a session
// (its file, record, engine channel, transfer state, statistics, the line objects and the
// run-time state of the dispatcher and the document), and the list of open sessions. A session
// is named outside by its handle, a 32-bit id that stays unused for a long time after the
// session closed, checked by sessIsOpenSession before use.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "session/connsettings_types.h"
#include "session/datastrings.h"
#include "session/initserv.h"
#include "session/printecho.h"
#include "session/record.h"
#include "session/usage.h"

namespace ztutil {
class LinkObject;
class ConnectionObject;
}  // namespace ztutil

namespace session {

// The program's view of a session's file transfer.
struct TransferState {
  char tag[4] = {'X', '_', 'H', 0};
  void* context = nullptr;
  uint32_t state = 0;  // 0 idle, 1 running, 2 ended well while minimised, 3 ended badly while minimised
  uint32_t lastEnd = 0;  // how the last transfer ended, whatever the window: 0 none, 2 well, 3 badly
  plat::HWND uploadDialog = 0;
  std::vector<std::string> batchLog;
  uint32_t fileCount = 0;
  uint64_t totalBytes = 0;
  plat::HWND downloadDialog = 0;
  uint32_t closeOnDone = 0;
  plat::HWND displayWindow = 0;
  plat::HWND statusDialog = 0;
  uint32_t protocol = 0;
  int16_t eventTextBase = 0, statusTextBase = 0;
  uint32_t displayMode = 0;
  uint32_t direction = 0;  // 1 receive, 0 send
  uint32_t detailedSingle = 0, detailedBatch = 0, briefSingle = 0, briefBatch = 0;
  uint32_t percent = 0;
  uint64_t bytesDone = 0, totalSize = 0;
  uint32_t finalStatus = 0;
  // What the status window last showed of the protocol's own state (its status or last
  // error): a failure without a reason of its own is told with it.
  std::string lastProtocolText;
  // Events of waiting callers that stopped waiting before the end: the engine still sets them
  // when the transfer ends, so they stay open until the session sees the end or goes.
  std::vector<plat::HANDLE> doneEvents;

  TransferState() = default;
  TransferState(const TransferState&) = delete;
  TransferState& operator=(const TransferState&) = delete;
  ~TransferState();
  void closeDoneEvents();

  void setPercent(uint32_t p) { percent = p > 100 ? 0 : p; }
  // The percent, and whether it means anything (the total is known).
  bool getPercent(uint32_t* p) const {
    *p = percent;
    return totalSize != 0;
  }
};

struct SessionContext {
  SessionGuid id;
  std::unique_ptr<SessionRecord> record;
  void* layout = nullptr;  // the session window's layout (terminal window)
  EngineChannel* channel = nullptr;
  std::vector<uint8_t> screenUpdate;  // 240 bytes; empty in a light context
  void* terminal = nullptr;           // the terminal object (terminal window)
  std::shared_ptr<void> terminalWindow;  // the terminal window's screen, layout and view
  UsageStats usage;
  ztutil::LinkObject* link = nullptr;              // made by the engine thread, taken once linked
  ztutil::ConnectionObject* connection = nullptr;  // the same
  ConnectionSettings connSettings, connSaved;     // the line as set and as stored
  void* printJob = nullptr;
  std::unique_ptr<PrinterEcho> printerEcho;  // null in a light context
  std::unique_ptr<TransferState> transfer;
  plat::HWND msgWindow = 0;
  plat::HWND ownerWindow = 0;
  uint32_t screenDeferred = 0;
  int16_t holdCount = 0;
  // Screen updates follow display frames: a notification marks the screen dirty, and one fetch
  // and paint a frame takes what changed since the last one.
  bool screenDirty = false;      // a change waits for the next frame
  bool frameArmed = false;       // the frame timer runs
  bool screenHidden = false;     // a frame found the window hidden: its next paint asks again
  uint64_t lastFrameMs = 0;      // when the last frame fetched
  uint64_t screenNotes = 0;      // screen-change notifications taken
  // The update channels the notifications since the last frame named (bit 0 the text
  // screen, channel 2; bit 1 the graphics text, channel 3; bit 2: the graphics text first).
  uint32_t screenChannels = 0;
  uint64_t screenFetches = 0;    // update records fetched for them
  SessionFileHandle sessionFile = 0;
  uint32_t noAsk = 0;
  DataStrings dataStrings;
  // Set when a transfer ends with an error or a virus is reported; set and read on the UI thread
  // (the scan worker posts its result there). Dialog results never pass through it.
  bool transferFailed = false;
  uint32_t connectStep = 0;
  uint32_t active = 0;
  uint32_t closeStarted = 0;
  uint32_t startFailed = 0;
  int16_t connState = 0;  // 0 not connected, 1 connected without logon steps, 2 with them
  void* document = nullptr;
  void* keyMap = nullptr;
  bool light = false;
  bool programContext = false;
  uint32_t handle = 0;  // the session handle
  uint32_t sessionTimer = 0;         // the session timer's id while it runs
  int32_t messageTimer = -1;         // the message-timer value a script set (-1 until set)
  bool sessionTimerPending = false;  // a start phase waits for the timer
  std::string path;     // the session file's path, empty without one
};

// 0 no transfer, 1 a transfer runs, 2 the last one ended with status 0, 3 it ended otherwise.
int xferGetState(const SessionContext& c);
// The final status of the last transfer: 0 to 23, 19 (general failure) for any other.
int xferGetFinalStatus(const SessionContext& c);

// The session's key map belongs to the terminal window's key maps, which install these: the map
// is made with every full context and released before the record (its last save reads the
// file name from there).
struct KeyMapHooks {
  std::function<void*(SessionContext&)> create;
  std::function<void(SessionContext&)> release;
};
KeyMapHooks& keyMapHooks();

// Makes a context: with a path the session file is opened (a file that is not a session file:
// message 1071 with the path) and the record, statistics and GUID loaded; a full context also
// gets its engine channel and screen-update buffer. Null on failure (message 3367 shown).
std::unique_ptr<SessionContext> sessCreateContext(plat::HWND owner, const std::string& path, bool light);
// Frees a context and every part it owns (it must be out of the open list).
void sessFreeContext(std::unique_ptr<SessionContext>& context);

// The list of open sessions, in opening order.
void sessAddOpenSession(SessionContext* c);
void sessRemoveOpenSession(SessionContext* c);
const std::vector<SessionContext*>& sessOpenSessions();
// The program context: one full context without a file, counted as open.
void sessSetProgramContext(SessionContext* c);
SessionContext* sessProgramContext();
// 1 when HANDLE names the program context or an open session.
int sessIsOpenSession(uint32_t handle);
SessionContext* sessFromHandle(uint32_t handle);  // null unless sessIsOpenSession

}  // namespace session
