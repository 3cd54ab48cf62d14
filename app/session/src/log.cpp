/*
 * Appends entries to the log file named in a session's record. sessLogConnection builds the line
 * for a call's start or end, shows it through the engine if that is running, then hands it to
 * sessWriteLogEntry, which finds the path and writes. Both take dates and the clock from the one
 * shared set in sessionLogFormats.
 */
#include "session/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/bytes.h"
#include "utility/filesys.h"
#include "ztsf/format.h"
#include "ztutil/texts.h"

namespace session {
namespace {

std::string strf(const char* fmt, const std::tm& t) {
  char buf[128];
  size_t n = std::strftime(buf, sizeof buf, fmt, &t);
  return std::string(buf, n);
}

// The marker of an event record: its text up to its first ':'.
std::string marker(uint32_t text) {
  std::string m = ztutil::utilText(text);
  return m.substr(0, m.find(':'));
}

}  // namespace

// Returned by reference, so a caller can replace a format or the clock for later entries.
LogFormats& sessionLogFormats() {
  static LogFormats f{[](const std::tm& t) { return strf("%d/%m/%Y", t); }, [](const std::tm& t) { return strf("%H:%M", t); },
                      [](const std::tm& t) { return strf("%A, %d %B %Y", t); }, [] { return std::time(nullptr); }};
  return f;
}

bool sessGetLogPath(SessionContext& c, std::string& path) {
  if (!c.record) return false;
  std::string name = utility::flResolveIn(c.record->folder, c.record->logFile.text());
  if (name.empty()) return false;
  path = name;
  return true;
}

// Returns 0 also when the session has no record or no log path, since there is then nothing to
// write; -1 means that opening or writing failed.
int sessWriteLogEntry(SessionContext& c, bool header, const std::string& text) {
  std::string path;
  if (!sessGetLogPath(c, path)) return 0;
  std::string out;
  if (header) {
    LogFormats& f = sessionLogFormats();
    std::time_t now = f.now();
    std::tm t{};
    localtime_r(&now, &t);
    // A quote or a line end in the name would break the record apart for the log's reader.
    std::string name = srecLogSafeName(*c.record);
    for (char& ch : name)
      if (ch == '"') ch = '\'';
    out = "\"" + name + "\" - %" + f.shortDate(t) + " " + f.time(t) + "%\n";
  }
  out += text;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  bool ok = ztsf::writeAll(fd, reinterpret_cast<const uint8_t*>(out.data()), out.size());
  ::close(fd);
  return ok ? 0 : -1;
}

std::string sessLogConnection(SessionContext& c, uint32_t message) {
  LogFormats& f = sessionLogFormats();
  std::time_t now = f.now();
  std::tm t{};
  localtime_r(&now, &t);
  std::string when = f.time(t) + " -- " + f.longDate(t);
  std::string line = ztutil::utilFormatText(message, when.c_str());
  if (c.channel && c.channel->engineWindow) {
    std::string shown = "\r\n" + line + "\r\n";
    // The request is two 32-bit numbers, 17 and the text's length, then the text: 40 characters
    // make 48 bytes. One too long for a channel block is not shown but still logged.
    std::vector<uint8_t> req(8 + shown.size());
    plat::putU32(req.data(), 17);
    plat::putU32(req.data() + 4, uint32_t(shown.size()));
    std::memcpy(req.data() + 8, shown.data(), shown.size());
    if (req.size() <= ztutil::CHANNEL_BLOCK_SIZE) engSendRequest(c.channel, req.data(), req.size());
  }
  // connected() passes 3143 or 3168, disconnected() passes 3144.
  const bool began = message == 3143 || message == 3168;
  sessWriteLogEntry(c, true, marker(began ? 5205 : 5206) + ":\n" + line + "\n");
  return line;
}

}  // namespace session
