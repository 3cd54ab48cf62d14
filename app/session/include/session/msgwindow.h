// The session's hidden "SessMsgClient" window: the client end of the DDE link with the engine,
// the receiver of the engine's and the connection layer's notifications, and the one dispatcher
// that acts on codes 30000 to 30047. Parts of the program outside the session core take their
// share of the notifications through the service table; an entry nobody installed does nothing.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "session/context.h"

namespace session {

constexpr const char* kMsgClientClass = "SessMsgClient";
enum : uint32_t {
  MSG_STATUS_REFRESH = 1029, MSG_STATUS_CONNECTION = 1030, MSG_SET_RETRIES = 1205, MSG_SHOW_BOX = 1422,
  MSG_RESTORE_STEP = 1423, MSG_SHOW_CONNECTION = 1428, MSG_CONNECT_WITH = 1706, MSG_CONNECT = 1707,
  MSG_NOTIFY_PACKED = 1924, MSG_NOTIFY = 1925, MSG_NOTIFY_IDLE = 1926, CMD_CONNECT_AFTER_PRECONNECT = 33191,
};
// The multiple-call queue's events: the phonebook window's message 1204 carries them in wParam
// (the session side posts MCALL_CONNECTED, and MCALL_FREE or MCALL_NEXT when a connected session
// closes); MCALL_GAVE_UP (a run's call gave up) reaches the queue directly.
enum : int { MCALL_START = 1, MCALL_FREE = 2, MCALL_NEXT = 3, MCALL_CONNECTED = 4, MCALL_GAVE_UP = 17 };

struct SessionServices {
  // Terminal window.
  std::function<bool(SessionContext&)> hasView;
  std::function<bool(SessionContext&)> scrollPaused;
  std::function<int(SessionContext&)> applyScreenUpdate;  // 0: the view repaints
  std::function<void(SessionContext&)> repaintView;
  // Whether the view shows anything (not minimised, not fully covered); none installed: shown.
  std::function<bool(SessionContext&)> viewShown;
  std::function<void(SessionContext&)> backgroundChanged;    // 30002
  std::function<void(SessionContext&)> readTerminalSettings;  // 30003
  std::function<void(SessionContext&, bool)> enablePanes;
  std::function<void(SessionContext&, int)> trackCursor;  // 30001, 30015
  std::function<void(SessionContext&)> graphicsText;      // 30046
  std::function<void(SessionContext&)> terminalStarted;   // the emulation runs in the engine
  std::function<void(SessionContext&)> terminalStopping;  // before the engine stops
  std::function<void(SessionContext&, uint32_t)> printResult;  // 30025
  std::function<int(SessionContext&)> restoreStep;  // 1423: one step of the backscroll file; 1 while more
  // Document and frame.
  std::function<void(SessionContext&)> closeDocument;  // 30004, 30017
  std::function<bool(SessionContext&)> allFramesMinimised;
  // Log, sounds, boxes.
  std::function<void(SessionContext&, const std::string&)> writeLog;  // 30005: the engine's log text
  std::function<void(SessionContext&, uint32_t textNumber)> connectionLog;
  std::function<void(SessionContext&, int sound)> playSound;
  // Transfers.
  std::function<void(SessionContext&, uint32_t protocol, uint16_t requestCode)> autoReceive;  // 30013, 30014
  std::function<void(SessionContext&)> destroyTransferDisplay;
  std::function<void(SessionContext&, const std::string& path)> scanFile;  // 30044
  // Automation and recorder: the code and the notification's bytes (empty for a plain value).
  std::function<void(SessionContext&, uint16_t code, uint32_t value, const std::vector<uint8_t>& block)> automation;
  // Stopping a session's scripts (session/scriptstate.h): the script host's threads, the
  // automation server's conversations bound to it.
  std::function<void(SessionContext&)> stopScripts;
  std::function<void(SessionContext&)> endScriptConversations;
  // Connection layer: the codes it handles itself (30021-30024, 30043, 30045, 30047), the call
  // notice of a connect, the end of the start phase, call retries, the port's text and state.
  std::function<void(SessionContext&, uint16_t code, uint32_t value)> connectionEvent;
  std::function<void(SessionContext&)> callStarted;
  std::function<void(SessionContext&)> startPhaseOver;
  std::function<bool(SessionContext&)> runOnConnection;  // true when something started
  // A connection made to record a new logon script: the recorder starts.
  std::function<void(SessionContext&)> learnStartOnConnect;
  std::function<void(SessionContext&, uint32_t retries)> setRetries;
  std::function<std::string(SessionContext&)> portText;
  std::function<int(SessionContext&)> connectionState;
  // Status bar and phonebook.
  std::function<void(SessionContext&, uint32_t msg, plat::WPARAM, plat::LPARAM)> statusBar;
  std::function<void(SessionContext&, uint32_t event)> phonebook;  // MCALL_ events
  // Fax manager: start the answer timer for a port, stop it, whether it runs.
  std::function<void(uint16_t port)> startFaxTimer;
  std::function<void()> stopFaxTimer;
  std::function<bool()> faxTimerRunning;
  std::function<uint32_t()> faxDelayMs;  // the preferences' fax answer delay
  // Connect requests (1706, 1707) and the box shown on the user-interface thread (1422).
  std::function<void(SessionContext&, plat::WPARAM, plat::LPARAM)> connect;
};
SessionServices& sessionServices();

// Sound numbers of the event sounds the dispatcher plays.
enum : int {
  SOUND_DISCONNECT = 0, SOUND_CONNECT = 1, SOUND_DOWNLOAD_OK = 2, SOUND_DOWNLOAD_FAILED = 3, SOUND_UPLOAD_OK = 4,
  SOUND_UPLOAD_FAILED = 5, SOUND_BELL = 6, SOUND_FAX_WAKE = 7, SOUND_FAX_WANTS = 8,
};

// Registers the window class (once) and makes the hidden window of a context.
plat::HWND sessCreateMsgWindow(SessionContext& c, plat::HWND parent = 0);
void sessDestroyMsgWindow(SessionContext& c);

// Acts on one notification. BLOCK is the handle of the notification's block for the codes that
// carry one; the dispatcher frees it (and 30020's data block) once, whoever consumed it.
uint32_t engDispatchNotification(SessionContext& c, uint16_t code, uint32_t value);
bool isNotificationBlockCode(uint16_t code);

int sessHoldScreenUpdates(SessionContext& c);
int sessReleaseScreenUpdates(SessionContext& c);

// The fax manager's port: the wanted port and the check after the port was given back.
uint16_t faxFoldPortText(const std::string& text);
uint16_t faxWantedPort();
void faxSetWantedPort(uint16_t port);
void faxPortCheck(SessionContext& c);

}  // namespace session
