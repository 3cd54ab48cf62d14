// Usage-log bytes, as Find Now reads them: every record reader path, with and without a
// search text and with every event kind.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "usagelog/logreader.h"

namespace {
// Answers how many characters the date took, from %n, or 0 when three numbers are not found.
// "26/03/14" gives 8 with tm_year 126, which is 2026.
size_t date(const char* t, std::tm& tm) {
  int y = 0, m = 0, d = 0, n = 0;
  if (std::sscanf(t, "%d/%d/%d%n", &y, &m, &d, &n) != 3) return 0;
  tm.tm_year = y > 1900 ? y - 1900 : y <= 50 ? y + 100 : y;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  return size_t(n);
}
size_t clockOf(const char* t, std::tm& tm) {
  int h = 0, m = 0, n = 0;
  if (std::sscanf(t, "%d:%d%n", &h, &m, &n) != 2) return 0;
  tm.tm_hour = h;
  tm.tm_min = m;
  return size_t(n);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("usagelog_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  // A short write would leave only part of the input to read, so it ends the run like a failed
  // memfd does.
  if (write(fd, data, size) != ssize_t(size)) {
    close(fd);
    return 0;
  }
  std::array<usagelog::CLogEventMarker, 4> markers = {usagelog::markerOfText("Sending:"), usagelog::markerOfText("Receiving"),
                                                     usagelog::markerOfText("Connected"), usagelog::markerOfText("Disconnected")};
  for (int pass = 0; pass < 2; ++pass) {
    // The write, and then the first pass, leave the offset behind the bytes read; without the
    // rewind a pass would find nothing.
    lseek(fd, 0, SEEK_SET);
    usagelog::SearchCriteria c;
    c.eventMask = 15;
    c.text = pass ? "\xc3\xa9T" : "";
    usagelog::CLogRecordReader reader(markers, c, usagelog::DateParsers{date, clockOf});
    usagelog::LineReader lines(fd);
    while (auto hit = reader.readRecord(lines)) {
      size_t total = 0;
      for (int col = 0; col < usagelog::kRecordColumn; ++col) total += hit->text(col).size();
      // A record is three lines joined, each cut at kMaxLine. A longer one breaks that bound, and
      // the abort makes the fuzzer report it.
      if (hit->text(usagelog::kRecordColumn).size() > 3 * usagelog::LineReader::kMaxLine) std::abort();
      (void)total;
    }
  }
  close(fd);
  return 0;
}
