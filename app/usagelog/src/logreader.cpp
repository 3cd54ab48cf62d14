/*
 * Turns the three-line records of log files into search hits and drops those that fail the search.
 * searchLogs opens each distinct file once and pulls records through one shared CLogRecordReader,
 * which takes its lines from a LineReader and tests them for text, header and event kind in
 * makeHit. The date range and the choice of sessions are applied afterwards, in searchLogs. A hit
 * owns the joined bytes of its record and its columns are offsets into them. The reader keeps its
 * search text prepared and its last converted day cached from file to file.
 */
#include "usagelog/logreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <locale>

#include "utility/filesys.h"
#include "ztutil/texts.h"

namespace usagelog {

// Without a colon, find gives npos and substr then keeps the whole message as the marker.
CLogEventMarker markerOfText(std::string_view message) {
  return {std::string(message.substr(0, message.find(':')))};
}

// The order is fixed by EventBit: makeHit tests bit 1 << k for marker k, and it takes indexes 0
// and 1 as transfers.
std::array<CLogEventMarker, 4> programMarkers() {
  return {markerOfText(ztutil::utilText(2193)), markerOfText(ztutil::utilText(2194)),
          markerOfText(ztutil::utilText(5205)), markerOfText(ztutil::utilText(5206))};
}

// The view points into record_, so it lasts only as long as the hit. A column outside 0 to 6 gives
// an empty view, as does a column that the record did not fill.
std::string_view CLogSearchHit::text(int column) const {
  if (column == kRecordColumn) return record_;
  if (column < 0 || column >= kRecordColumn) return {};
  const Piece& p = pieces_[size_t(column)];
  return std::string_view(record_).substr(p.offset, p.length);
}

// ---- case folding ----

namespace {

const std::ctype<wchar_t>* unicodeCase() {
  static const std::ctype<wchar_t>* facet = []() -> const std::ctype<wchar_t>* {
    try {
      // The facet belongs to the locale, so the locale is static too and the returned pointer
      // stays valid. A failed construction is caught once and the null result is kept for later
      // calls.
      static const std::locale loc("C.UTF-8");
      return &std::use_facet<std::ctype<wchar_t>>(loc);
    } catch (const std::exception&) {
      return nullptr;  // no UTF-8 locale: letters outside ASCII keep their case
    }
  }();
  return facet;
}

char32_t foldChar(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const auto* f = unicodeCase();
  return f ? char32_t(f->tolower(wchar_t(c))) : c;
}

// Decodes UTF-8 and folds each character; a byte that is not part of a well-formed sequence
// stands for itself, above the code-point range, so it only ever matches that same byte.
void foldUtf8(std::string_view s, std::u32string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char b = p[i];
    // The top bits of the first byte give the sequence length. Zero marks a byte that cannot start
    // one, such as a stray continuation byte.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = 0;
    bool ok = len != 0 && i + len <= n;
    if (ok) {
      c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        // Each continuation byte adds six bits: C3 89 gives (3 << 6) | 9 = 0xC9, which foldChar
        // turns into 0xE9 when the UTF-8 locale is there.
        c = (c << 6) | (p[i + k] & 0x3F);
      }
      // Smallest code point allowed for each length. C0 80 would decode to 0, below 0x80, so it is
      // refused, as are surrogates and values past 0x10FFFF.
      static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = ok && c >= kMin[len] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    }
    if (!ok) {
      out.push_back(0x110000 + b);
      // Only one byte is consumed, so decoding picks up again at the very next byte and a broken
      // sequence cannot swallow a good character behind it.
      ++i;
      continue;
    }
    out.push_back(foldChar(c));
    i += len;
  }
}

unsigned char asciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Must agree with AsciiFoldEqual: the searcher looks up its skip distances by this hash, and if
// 'A' and 'a' hashed apart it could jump past a match.
struct AsciiFoldHash {
  size_t operator()(char c) const { return asciiLower(static_cast<unsigned char>(c)); }
};
struct AsciiFoldEqual {
  bool operator()(char a, char b) const {
    return asciiLower(static_cast<unsigned char>(a)) == asciiLower(static_cast<unsigned char>(b));
  }
};

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// The searchers hold iterators into needle and folded, so those two must be declared before them
// and must not change or move afterwards. All three searchers are built, but matches uses only the
// one that mode selects.
struct TextMatcher::Impl {
  enum class Mode { Exact, Ascii, Unicode } mode;
  std::string needle;
  std::u32string folded;
  std::boyer_moore_horspool_searcher<std::string::const_iterator> exact;
  std::boyer_moore_horspool_searcher<std::string::const_iterator, AsciiFoldHash, AsciiFoldEqual> ascii;
  std::boyer_moore_horspool_searcher<std::u32string::const_iterator> unicode;

  Impl(std::string n, Mode m, std::u32string f)
      : mode(m), needle(std::move(n)), folded(std::move(f)),
        exact(needle.begin(), needle.end()),
        ascii(needle.begin(), needle.end()),
        unicode(folded.begin(), folded.end()) {}
};

namespace {
std::u32string foldedOf(std::string_view s) {
  std::u32string out;
  foldUtf8(s, out);
  return out;
}
}  // namespace

TextMatcher::TextMatcher(std::string needle, bool caseSensitive) {
  // An ASCII needle can be compared byte by byte even in a UTF-8 line, because the bytes of longer
  // sequences are all 0x80 or above. Other needles need both sides decoded and folded.
  Impl::Mode mode = caseSensitive ? Impl::Mode::Exact : isAscii(needle) ? Impl::Mode::Ascii : Impl::Mode::Unicode;
  // Folding has to come before needle is moved into Impl on the next line.
  std::u32string folded = mode == Impl::Mode::Unicode ? foldedOf(needle) : std::u32string();
  impl_ = std::make_unique<Impl>(std::move(needle), mode, std::move(folded));
}

TextMatcher::~TextMatcher() = default;

bool TextMatcher::matches(std::string_view line) const {
  const Impl& m = *impl_;
  if (m.needle.empty()) return true;
  switch (m.mode) {
    case Impl::Mode::Exact:
      return std::search(line.begin(), line.end(), m.exact) != line.end();
    case Impl::Mode::Ascii:
      return std::search(line.begin(), line.end(), m.ascii) != line.end();
    case Impl::Mode::Unicode: {
      // Kept per thread so that its capacity is reused from line to line instead of being
      // allocated for each.
      thread_local std::u32string buf;
      foldUtf8(line, buf);
      return std::search(buf.cbegin(), buf.cend(), m.unicode) != buf.cend();
    }
  }
  return false;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b))
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), AsciiFoldEqual());
  // Sizes are not compared first here, since two names that fold alike may differ in byte length.
  return foldedOf(a) == foldedOf(b);
}

// ---- lines ----

bool LineReader::fill() {
  if (eof_ || failed_) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n > 0) {
      pos_ = 0;
      end_ = size_t(n);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) {
      failed_ = true;
      return false;
    }
  }
}

// The line is put together from as many buffer loads as it needs. With a limit of 65536, a line of
// 70000 bytes that arrives as 65536 and 4464 keeps the first part; room is then 0, so the second
// adds nothing but is still consumed.
bool LineReader::next(std::string& line) {
  line.clear();
  // Tells an empty line, which counts, from the end of the input, which does not.
  bool any = false;
  char last = 0;
  for (;;) {
    if (pos_ == end_ && !fill()) break;
    const char* start = buf_.data() + pos_;
    size_t avail = end_ - pos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
    size_t chunk = nl ? size_t(nl - start) : avail;
    any = true;
    // Follows the line's real last byte, skipped bytes included, so that a carriage return lying
    // at the cut of an overlong line is not mistaken for part of its ending.
    if (chunk) last = start[chunk - 1];
    // A line past the limit keeps its head; the rest is skipped to its line feed, so the
    // lines behind it stay whole and in step.
    size_t room = kMaxLine - line.size();
    line.append(start, std::min(chunk, room));
    pos_ += chunk;
    if (nl) {
      ++pos_;
      break;
    }
  }
  // After a read error the partly read line is given up, unlike a last line that merely lacks its
  // line feed.
  if (!any || failed_) return false;
  if (last == '\r' && !line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// ---- dates ----

int64_t logTimeOf(const std::string& dateTime, const DateParsers& parsers, DayTimes* cache) {
  if (!parsers.shortDate || !parsers.time) return -1;
  std::tm tm{};
  // Lets mktime decide whether daylight-saving time applies to that date.
  tm.tm_isdst = -1;
  size_t used = parsers.shortDate(dateTime.c_str(), tm);
  // The count comes from a caller's function, so it is held to the text's length before it is used
  // as an offset.
  if (used > dateTime.size()) used = dateTime.size();
  parsers.time(dateTime.c_str() + used, tm);
  tm.tm_sec = 0;
  // Saved before mktime, which rewrites tm in normal form. 31 April comes back as 1 May, and the
  // comparison with these values then answers -1.
  const int day = tm.tm_mday, month = tm.tm_mon, year = tm.tm_year;
  const int hour = tm.tm_hour, minute = tm.tm_min;
  // Only an even day may take this shortcut, and its date has already passed the range check
  // below. 13:05 becomes midnight + 13 * 3600 + 5 * 60, that is midnight + 47100 seconds.
  if (cache && cache->even && cache->year == year && cache->month == month && cache->day == day && hour >= 0 &&
      hour < 24 && minute >= 0 && minute < 60)
    return cache->midnight + hour * 3600 + minute * 60;
  std::time_t t = std::mktime(&tm);
  // A day or month out of range would be carried into another date: such a text does not convert.
  if (t == std::time_t(-1) || tm.tm_mday != day || tm.tm_mon != month || tm.tm_year != year) return -1;
  if (cache) {
    // Midnight and 23:59 are converted separately; a gap other than 86340 seconds, or differing
    // daylight-saving flags, leaves the day marked uneven, so its times keep going through mktime.
    std::tm a{}, b{};
    a.tm_year = b.tm_year = year;
    a.tm_mon = b.tm_mon = month;
    a.tm_mday = b.tm_mday = day;
    a.tm_isdst = b.tm_isdst = -1;
    b.tm_hour = 23;
    b.tm_min = 59;
    std::time_t ta = std::mktime(&a), tb = std::mktime(&b);
    *cache = {year, month, day, int64_t(ta), ta != -1 && tb - ta == 23 * 3600 + 59 * 60 && a.tm_isdst == b.tm_isdst};
  }
  return int64_t(t);
}

// ---- records ----

namespace {

struct Span {
  size_t offset = 0, length = 0;
};

// The session name between the first two double quotes, then the date-time text between the
// next two percent signs (each ends at the line's end when its closing sign is missing).
bool parseHeader(std::string_view l1, Span& name, Span& dateTime) {
  size_t q = l1.find('"');
  if (q == std::string_view::npos) return false;
  size_t nameStart = q + 1;
  size_t nameEnd = std::min(l1.find('"', nameStart), l1.size());
  size_t pc = l1.find('%', nameEnd);
  if (pc == std::string_view::npos) return false;
  size_t dtStart = pc + 1;
  size_t dtEnd = std::min(l1.find('%', dtStart), l1.size());
  name = {nameStart, nameEnd - nameStart};
  dateTime = {dtStart, dtEnd - dtStart};
  return name.length != 0 && dateTime.length != 0;
}

}  // namespace

CLogRecordReader::CLogRecordReader(std::array<CLogEventMarker, 4> markers, const SearchCriteria& criteria,
                                   DateParsers parsers)
    : markers_(std::move(markers)),
      mask_(criteria.eventMask),
      matcher_(criteria.text, criteria.caseSensitive),
      anyText_(criteria.text.empty()),
      parsers_(std::move(parsers)) {}

// Although const, it updates the day cache in days_, so one reader must not be used by several
// threads at once.
std::unique_ptr<CLogSearchHit> CLogRecordReader::makeHit(const std::string& l1, const std::string& l2,
                                                        const std::string& l3) const {
  // The lines are tested one by one, so text is not found across the joint between two of them.
  // The match may lie anywhere, in the header or the marker as well.
  if (!anyText_ && !matcher_.matches(l1) && !matcher_.matches(l2) && !matcher_.matches(l3)) return nullptr;
  Span name, dateTime;
  if (!parseHeader(l1, name, dateTime)) return nullptr;

  int kind = -1;
  for (int k = 0; k < 4; ++k) {
    // Kinds outside the mask are not even compared. Among the wanted ones, the first marker that
    // begins the line wins.
    if (!(mask_ & (1u << k))) continue;
    const std::string& m = markers_[size_t(k)].text;
    if (l2.compare(0, m.size(), m) == 0) {
      kind = k;
      break;
    }
  }
  if (kind < 0) return nullptr;
  const size_t markerLen = markers_[size_t(kind)].text.size();

  auto hit = std::make_unique<CLogSearchHit>();
  // Start of the second and third lines within the joined record, which has no separators between
  // them. Lines from LineReader are at most 64 KB each, so the offsets fit the 32 bits of a Piece.
  const size_t o2 = l1.size(), o3 = l1.size() + l2.size();
  auto piece = [](size_t off, size_t len) {
    return CLogSearchHit::Piece{uint32_t(off), uint32_t(len)};
  };
  hit->pieces_[0] = piece(name.offset, name.length);
  hit->pieces_[1] = piece(o2, markerLen);
  hit->pieces_[2] = piece(dateTime.offset, dateTime.length);

  // Transfers only; for the other two kinds columns 3 to 5 stay empty, though the third line is
  // still part of the record.
  if (kind < 2) {
    // The data starts one character behind the marker, whatever that character is.
    size_t data = std::min(markerLen + 1, l2.size());
    // With a marker of 6 bytes, then a colon, a space and "a.txt" in quotes, data is 7, q1 is 8
    // and q2 is 14. The name is then offset 9, length 5 in this line, and a header of 23 bytes
    // makes that offset 32 in the record.
    size_t q1 = l2.find('"', data);
    if (q1 == std::string::npos) return nullptr;
    size_t q2 = l2.find('"', q1 + 1);
    if (q2 == std::string::npos) return nullptr;
    Span first{q1 + 1, q2 - q1 - 1};
    // With two quoted names the second becomes the file column and the first the other name; a
    // single name is the file. An opening quote without its partner rejects the record.
    size_t q3 = l2.find('"', q2 + 1);
    if (q3 != std::string::npos) {
      size_t q4 = l2.find('"', q3 + 1);
      if (q4 == std::string::npos) return nullptr;
      hit->pieces_[3] = piece(o2 + q3 + 1, q4 - q3 - 1);
      hit->pieces_[4] = piece(o2 + first.offset, first.length);
    } else {
      hit->pieces_[3] = piece(o2 + first.offset, first.length);
    }
    hit->pieces_[5] = piece(o3, l3.size());
  }
  hit->record_.reserve(l1.size() + l2.size() + l3.size());
  hit->record_.append(l1).append(l2).append(l3);
  hit->time = logTimeOf(std::string(l1, dateTime.offset, dateTime.length), parsers_, &days_);
  return hit;
}

// A record that fails a test has used up its three lines, so reading goes on with the next header.
// Input that ends inside a record drops that record.
std::unique_ptr<CLogSearchHit> CLogRecordReader::readRecord(LineReader& lines) {
  for (;;) {
    if (!lines.next(l1_)) return nullptr;
    Span name, dateTime;
    // A line without the header form (text a script appended, say) is skipped on its own,
    // so the records behind it keep their three-line grouping.
    if (!parseHeader(l1_, name, dateTime)) continue;
    if (!lines.next(l2_)) return nullptr;
    if (!lines.next(l3_)) return nullptr;
    if (auto hit = makeHit(l1_, l2_, l3_)) return hit;
  }
}

// ---- Find Now ----

namespace {

// Equal strings save the call to flSamePath; otherwise only an answer of exactly 1 counts as the
// same file.
bool samePath(const std::string& a, const std::string& b) {
  return a == b || utility::flSamePath(nullptr, a, b) == 1;
}

}  // namespace

std::vector<std::unique_ptr<CLogSearchHit>> searchLogs(const std::vector<LogFileEntry>& entries,
                                                       const SearchCriteria& criteria,
                                                       const std::array<CLogEventMarker, 4>& markers,
                                                       const DateParsers& parsers) {
  std::vector<std::unique_ptr<CLogSearchHit>> hits;
  CLogRecordReader reader(markers, criteria, parsers);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& file = entries[i].logFile;
    if (file.empty()) continue;
    // One file is read once, however many entries name it; names are compared as the file
    // system does (with case), so two different files never hide each other.
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) seen = !entries[j].logFile.empty() && samePath(entries[j].logFile, file);
    if (seen) continue;

    // O_NONBLOCK keeps open from waiting on a pipe that has no writer, so the file type can be
    // checked next. A file that cannot be opened is passed over and the search goes on.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    // Only regular files: a pipe or a device would block the search or never end.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      continue;
    }
    // One entry without a session file is enough to let through every record of this log, even if
    // sessions name the same file.
    bool listedByName = false;
    for (const auto& e : entries)
      if (e.sessionFile.empty() && !e.logFile.empty() && samePath(e.logFile, file)) listedByName = true;

    // LineReader does not close the descriptor, so it is closed here after the last record.
    LineReader lines(fd);
    while (auto hit = reader.readRecord(lines)) {
      // Both limits are inclusive. A time that did not convert is -1, which lies before any start
      // of zero or later.
      if (criteria.dateOn && (hit->time < criteria.from || hit->time > criteria.to)) continue;
      bool matched = false;
      std::string_view name = hit->text(0);
      // The name is looked up among all entries, whichever log file they name, and the first equal
      // name supplies the icon. A hit let in only by listedByName keeps image -1.
      for (const auto& e : entries) {
        if (!e.sessionName.empty() && sameNameIgnoringCase(e.sessionName, name)) {
          hit->image = e.image;
          matched = true;
          break;
        }
      }
      if (!matched && !listedByName) continue;
      hits.push_back(std::move(hit));
    }
    ::close(fd);
  }
  return hits;
}

}  // namespace usagelog
