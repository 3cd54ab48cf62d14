// Capture to printer for a session: the options and their stored defaults (items 864, 865), and
// the engine's print echo started, paused, resumed, stopped and asked for its state (request 20).
#pragma once
#include <cstdint>
#include <functional>

#include "session/initserv.h"

namespace session {

struct SessionContext;
using SessionFileHandle = uint32_t;

enum : uint32_t {
  PRN_CHARACTERS = 0x10, PRN_LINES = 0x20, PRN_SCREENS = 0x40, PRN_MODE_MASK = 0x70,
  PRN_BY_SESSION = 0x1, PRN_BY_PAGE = 0x2, PRN_METHOD_MASK = 0x3,
  PRN_STATE_RUNNING = 0x100, PRN_STATE_PAUSED = 0x200,
};
enum : uint32_t { ITEM_PRN_METHOD = 864, ITEM_PRN_MODE = 865 };

struct PrinterEcho {
  uint32_t options = 0;
  int16_t storedMethod = 0, storedMode = 0;
  uint32_t makeDefault = 0;
};

// Loads the stored options from the session file (0 when a present item cannot be read).
int prnLoad(PrinterEcho& p, SessionFileHandle h);
// Writes the options as the session's defaults when asked to (0, or the failing write's status).
int prnSave(PrinterEcho& p, SessionFileHandle h);

// The requests: 1 when the engine took them (result 0), 0 when not, or when they could not be
// delivered at all. Resume, pause and stop tell the status bar (STATUS) in any case.
int engPrinterStart(SessionContext& c, uint32_t options);
int engPrinterQuery(SessionContext& c, uint32_t* state);
int engPrinterResume(SessionContext& c, const std::function<void()>& status = {});
int engPrinterPause(SessionContext& c, const std::function<void()>& status = {});
int engPrinterStop(SessionContext& c, const std::function<void()>& status = {});

}  // namespace session
