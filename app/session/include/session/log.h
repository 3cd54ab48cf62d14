// The session log: the usage log file the session names (item 432), to which calls and
// transfers are appended as records of three lines: a header ("name" - %date time%), the event
// line (the event's marker, a separator, its data) and a detail line.
#pragma once
#include <ctime>
#include <functional>
#include <string>

#include "session/context.h"

namespace session {

// Regional date and time formats; the shell installs its own, the defaults are the C library's.
struct LogFormats {
  std::function<std::string(const std::tm&)> shortDate, time, longDate;
  std::function<std::time_t()> now;
};
LogFormats& sessionLogFormats();

// The log file's path made absolute against the session's folder; false when none is named.
bool sessGetLogPath(SessionContext& c, std::string& path);
// Appends TEXT (with the header line first when HEADER): 0, or -1 when the log cannot be written.
int sessWriteLogEntry(SessionContext& c, bool header, const std::string& text);
// The line of a call that began (3143, 3168) or ended (3144): shown on the terminal (FEED, when
// given: the session's engine request 17) and logged as a connection record.
std::string sessLogConnection(SessionContext& c, uint32_t message);

}  // namespace session
