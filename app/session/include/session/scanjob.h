// Virus scans of a session's received files: each reported file is scanned by a worker of its
// own, off the user-interface thread; the worker asks and tells through message boxes and posts
// its result to the session's window, where the session notes a virus.
#pragma once
#include <cstddef>
#include <string>

#include "session/context.h"

namespace session {

enum : uint32_t { MSG_SCAN_RESULT = 1965 };  // to the SessMsgClient window: wParam 1 = virus found

// The folder of the virus signatures (setting 24931/24932; empty: the scanner's own default).
std::string sessScannerFolder();
// Starts the scan of PATH for the session (notification 30044).
void sessStartScan(SessionContext& c, const std::string& path);
size_t sessScansRunning();
// At exit: no more questions, waits a while for running workers, unloads the scanner.
void sessScanShutdown();

}  // namespace session
