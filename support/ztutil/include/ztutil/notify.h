// Notifications to a session's client window. Each is posted as WM_DDE_DATA with the sending
// window in wParam and lParam packed as (low 32 bits: value or block handle, high 32 bits:
// the notification code in the item word), the form the client's dispatcher unpacks.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace ztutil {

// The notification codes a session's client window gets: from the engine (ENG_NOTIFY_) and from
// the connection layer (CNCT_NOTIFY_).
enum NotifyCode : uint16_t {
  ENG_NOTIFY_SCREEN_UPDATE = 30000,  // value: the update channel (3 the graphics text)
  ENG_NOTIFY_TRACK_CURSOR = 30001,
  ENG_NOTIFY_SCREEN_RESET = 30002,
  ENG_NOTIFY_MODES_CHANGED = 30003,
  ENG_NOTIFY_NO_MEMORY = 30004,
  ENG_NOTIFY_XFER_LOG = 30005,  // log-line block
  CNCT_NOTIFY_WAIT_RESULT = 30006,
  ENG_NOTIFY_XFER_DONE = 30007,
  ENG_NOTIFY_XFER_DONE_WAIT = 30008,
  CNCT_NOTIFY_CONNECTED_NO_LOGON = 30009,  // as CNCT_NOTIFY_CONNECTED with value 1
  CNCT_NOTIFY_CONNECTED = 30010,
  CNCT_NOTIFY_DISCONNECTED = 30011,
  ENG_NOTIFY_TIMED_DATA = 30012,
  ENG_NOTIFY_AUTOSTART = 30013,          // a download starts (receive request 5)
  ENG_NOTIFY_AUTOSTART_RESERVE = 30014,  // the same with receive request 15
  CNCT_NOTIFY_TRACK_CURSOR = 30015,
  ENG_NOTIFY_WATCH_RESULT = 30016,
  CNCT_NOTIFY_GAVE_UP = 30017,  // a call of a multiple-call run gave up: the session closes
  CNCT_NOTIFY_ERROR_BOX = 30018,  // value: the message number
  CNCT_NOTIFY_RECORDER_EVENT = 30019,
  ENG_NOTIFY_LINE = 30020,  // data block
  CNCT_NOTIFY_CNCT_EVENT_A = 30021,  // handed back to the connection object
  CNCT_NOTIFY_CNCT_EVENT_B = 30022,
  CNCT_NOTIFY_PORT_CHANGED = 30023,
  CNCT_NOTIFY_CNCT_VALUE = 30024,
  ENG_NOTIFY_PRINT_ERROR = 30025,
  CNCT_NOTIFY_LAMP_ON = 30026,   // 30026 to 30032: lamp 0 to 6 on
  CNCT_NOTIFY_LAMP_OFF = 30033,  // 30033 to 30039: lamp 0 to 6 off
  CNCT_NOTIFY_FAX_WANTS_PORT = 30040,
  CNCT_NOTIFY_FAX_PORT_BACK = 30041,
  ENG_NOTIFY_BELL = 30042,
  CNCT_NOTIFY_REINIT = 30043,
  ENG_NOTIFY_FILE_RECEIVED = 30044,  // text block
  CNCT_NOTIFY_TAPI_STARTED = 30045,
  ENG_NOTIFY_RIP_PENDING = 30046,
  CNCT_NOTIFY_PLAYBACK_DONE = 30047,
};
constexpr uint16_t kNotifyLamps = 7;  // lamps of CNCT_NOTIFY_LAMP_ON and _OFF

// The codes whose value is a shareable block (the receiver frees it).
constexpr bool notifyIsBlockCode(uint16_t code) {
  switch (code) {
    case ENG_NOTIFY_XFER_LOG: case ENG_NOTIFY_XFER_DONE: case ENG_NOTIFY_XFER_DONE_WAIT: case ENG_NOTIFY_TIMED_DATA:
    case ENG_NOTIFY_AUTOSTART: case ENG_NOTIFY_WATCH_RESULT: case CNCT_NOTIFY_RECORDER_EVENT: case ENG_NOTIFY_LINE:
    case ENG_NOTIFY_FILE_RECEIVED:
      return true;
    default:
      return false;
  }
}

// The packed parameter of a notification, and its two halves.
inline plat::LPARAM notifyPack(uint16_t code, uint32_t value) { return plat::makeLParam32(value, code); }
inline uint16_t notifyCode(plat::LPARAM l) { return static_cast<uint16_t>(plat::hiWord32(l)); }
inline uint32_t notifyValue(plat::LPARAM l) { return plat::loWord32(l); }

// 229: a code and a 16-bit value. True when it was posted (false: no or a dead client).
bool NotifyClient(plat::HWND client, plat::HWND sender, uint16_t code, uint16_t value);
// The same, but nothing is posted while an identical notification still waits in the client's
// queue (the client fetches the state it names once, whenever it comes to it).
bool NotifyClientUnlessQueued(plat::HWND client, plat::HWND sender, uint16_t code, uint16_t value);
// A code with a shareable block that from now on belongs to the client, which frees it.
// When the notification cannot be posted the block is freed here, so it never leaks.
bool NotifyClientEx(plat::HWND client, plat::HWND sender, uint16_t code, plat::HGLOBAL block);

}  // namespace ztutil
