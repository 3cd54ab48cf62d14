// The usage-log reader: sessions append records of three lines to their usage logs,
//   "Session name" - %date time%
//   <event marker><one separator character><data; transfers name files between double quotes>
//   <detail: the outcome of a transfer>
// and this reader takes them back apart, keeps the records that match a search (event kinds,
// text, date range, sessions) and hands them out as hits. No Qt: the Usage Log sheet is the GUI.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace usagelog {

enum EventBit : unsigned { kUpload = 1, kDownload = 2, kConnected = 4, kDisconnected = 8 };

// Results columns: session, event, date and time, file, other name, detail, record.
constexpr int kColumns = 7;
constexpr int kRecordColumn = 6;

// The marker of an event kind: its message text up to, not including, the first ':'.
struct CLogEventMarker {
  std::string text;
};
CLogEventMarker markerOfText(std::string_view message);
// The four markers from the program's texts 2193, 2194, 5205, 5206 (upload, download,
// connected, disconnected).
std::array<CLogEventMarker, 4> programMarkers();

// One found record. Every text is a piece of the record's own bytes (its three lines joined),
// kept once.
class CLogSearchHit {
 public:
  int32_t image = -1;  // the session's icon in the log-file page's image list
  int64_t time = -1;   // calendar time of the header's date and time, -1 when it does not convert
  std::string_view text(int column) const;
  const std::string& record() const { return record_; }

 private:
  friend class CLogRecordReader;
  struct Piece {
    uint32_t offset = 0, length = 0;
  };
  std::string record_;
  std::array<Piece, kRecordColumn> pieces_{};
};

// The regional date and time parsers (each fills its fields of the record and answers how
// many characters it used): the sheet passes the shell's, tests their own.
struct DateParsers {
  std::function<size_t(const char*, std::tm&)> shortDate;
  std::function<size_t(const char*, std::tm&)> time;
};
// The calendar time of a header's date-time text, -1 when it does not convert (no parsers,
// or a day or month out of range).
// Calendar times of whole days already converted, so a long log calls mktime once a day
// (days with a daylight-saving change are always converted whole).
struct DayTimes {
  int year = -1, month = -1, day = -1;
  int64_t midnight = -1;
  bool even = false;  // the day has 24 hours of equal offset
};
int64_t logTimeOf(const std::string& dateTime, const DateParsers& parsers, DayTimes* cache = nullptr);

// Substring search of one line: exact bytes, or ignoring case (ASCII letters for an ASCII
// search text, Unicode case folding of UTF-8 otherwise).
class TextMatcher {
 public:
  TextMatcher(std::string needle, bool caseSensitive);
  ~TextMatcher();
  bool matches(std::string_view line) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whole lines from a file descriptor through a buffer: a line feed ends a line, a trailing
// carriage return is dropped, and a line longer than kMaxLine keeps its first kMaxLine bytes
// and skips the rest up to its line feed.
class LineReader {
 public:
  static constexpr size_t kMaxLine = 64 * 1024;
  explicit LineReader(int fd) : fd_(fd) {}
  // False at the end of the input (a last line without a line feed still counts) or on a
  // read error.
  bool next(std::string& line);
  bool failed() const { return failed_; }

 private:
  bool fill();
  int fd_;
  std::vector<char> buf_ = std::vector<char>(kMaxLine);
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false, failed_ = false;
};

struct SearchCriteria {
  unsigned eventMask = 0;   // EventBit sum
  std::string text;         // empty: every record
  bool caseSensitive = false;
  bool dateOn = false;
  int64_t from = 0, to = 0;  // inclusive, when dateOn
};

class CLogRecordReader {
 public:
  CLogRecordReader(std::array<CLogEventMarker, 4> markers, const SearchCriteria& criteria, DateParsers parsers);
  // The next record of `lines` that passes the event and text tests, or null at the end.
  // A line that has no header form is skipped alone, so a stray line never hides the
  // record behind it.
  std::unique_ptr<CLogSearchHit> readRecord(LineReader& lines);
  // One record from three given lines (null when it fails a test).
  std::unique_ptr<CLogSearchHit> makeHit(const std::string& l1, const std::string& l2, const std::string& l3) const;

 private:
  std::array<CLogEventMarker, 4> markers_;
  unsigned mask_;
  TextMatcher matcher_;
  bool anyText_;
  DateParsers parsers_;
  mutable DayTimes days_;
  std::string l1_, l2_, l3_;
};

// One log file to search: a session (session file, icon, name, log file) or a log file
// listed by name (no session file, no name).
struct LogFileEntry {
  std::string sessionFile;
  int32_t image = -1;
  std::string sessionName;
  std::string logFile;
};

// Find Now: every distinct log file of `entries` once, in order; the hits of the chosen
// sessions (all hits of a file listed by name), with their sessions' icons, in file order.
std::vector<std::unique_ptr<CLogSearchHit>> searchLogs(const std::vector<LogFileEntry>& entries,
                                                       const SearchCriteria& criteria,
                                                       const std::array<CLogEventMarker, 4>& markers,
                                                       const DateParsers& parsers);

// Case-insensitive equality of two session names (Unicode folding of UTF-8).
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace usagelog
