// The usage-log reader and Find Now over fixture logs: records split into their texts,
// stray and broken lines, long lines, CR LF, the case box, dates, and which files and
// sessions a search takes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "usagelog/logreader.h"

using namespace usagelog;
namespace fs = std::filesystem;

namespace {

const std::string kData = TV_TEST_DATA_DIR;

// The regional formats in force: short dates "yy/mm/dd", a 12-hour clock with "AM"/"PM".
size_t parseDate(const char* t, std::tm& tm) {
  int y = 0, m = 0, d = 0, n = 0;
  if (std::sscanf(t, "%d/%d/%d%n", &y, &m, &d, &n) != 3) return 0;
  // Two-digit years fall in 1951 to 2050: 50 becomes 150 (2050), 51 stays 51 (1951), while a full
  // 1999 becomes 99.
  tm.tm_year = y > 1900 ? y - 1900 : y <= 50 ? y + 100 : y;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  return size_t(n);
}
size_t parseTime(const char* t, std::tm& tm) {
  int h = 0, m = 0, n = 0;
  if (std::sscanf(t, "%d:%d%n", &h, &m, &n) != 2) return 0;
  // Twelve counts as hour 0 before PM adds its 12 hours, so 12:05AM is 0:05 and 12:30PM is 12:30
  // rather than 24:30.
  if (h == 12) h = 0;
  if (std::strncmp(t + n, "PM", 2) == 0) h += 12;
  tm.tm_hour = h;
  tm.tm_min = m;
  // The count ends before the "AM" or "PM": "10:05AM" answers 5. The suffix changes the hour but
  // is not counted.
  return size_t(n);
}
const DateParsers kParsers{parseDate, parseTime};

// The order is part of the contract: sending, receiving, connected, disconnected, the same as
// programMarkers() gives. The format tail ": %s" is cut off by markerOfText.
std::array<CLogEventMarker, 4> markers() {
  return {markerOfText("Sending: %s"), markerOfText("Receiving: %s"), markerOfText("Connected"),
          markerOfText("Disconnected")};
}

// Local time in seconds for a calendar date as people write it, with the month from 1.
int64_t at(int y, int mon, int d, int h, int min, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = min;
  tm.tm_sec = s;
  // Minus one lets mktime find out whether daylight saving holds on that date; a fixed 0 would put
  // summer times an hour off.
  tm.tm_isdst = -1;
  return int64_t(std::mktime(&tm));
}

struct Row {
  std::string name, event, dateTime, file, other, detail;
};

// Copies the texts out of the hits. They are views into each hit's own record, and callers pass
// temporary hit lists that are gone by the next statement.
std::vector<Row> rowsOf(const std::vector<std::unique_ptr<CLogSearchHit>>& hits) {
  std::vector<Row> rows;
  for (auto& h : hits)
    rows.push_back({std::string(h->text(0)), std::string(h->text(1)), std::string(h->text(2)),
                    std::string(h->text(3)), std::string(h->text(4)), std::string(h->text(5))});
  return rows;
}

void expectRows(const std::vector<Row>& got, const std::vector<Row>& want) {
  // The fatal check leaves this helper when the counts differ, so the loop below cannot index past
  // the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].event, want[i].event);
    EXPECT_EQ(got[i].dateTime, want[i].dateTime);
    EXPECT_EQ(got[i].file, want[i].file);
    EXPECT_EQ(got[i].other, want[i].other);
    EXPECT_EQ(got[i].detail, want[i].detail);
  }
}

// Searches one log given by its path alone: no session file, no session name and image -1, so
// records of every session come back. A mask of 0 is taken as all four kinds, which lets tests
// fill in only the criteria they are about.
std::vector<std::unique_ptr<CLogSearchHit>> readAll(const std::string& path, SearchCriteria c = {}) {
  if (c.eventMask == 0) c.eventMask = 15;
  return searchLogs({{"", -1, "", path}}, c, markers(), kParsers);
}

// A fresh folder for one test, removed with its contents when the object goes out of scope, also
// after a failed assertion.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "usagelog.XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs the mutable buffer of tmpl and not
    // a literal.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string file(const std::string& name, const std::string& bytes) const {
    std::string p = (path_ / name).string();
    // Binary mode keeps CR LF as given. The unnamed stream closes at the end of the statement, so
    // the bytes are in the file before its path is answered.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

TEST(UsageLogReader, RecordsOfTheFixtureLogs) {
  // The literal is split because "c" is a hexadecimal digit and would otherwise be read as part of
  // the \xaf escape.
  const std::string uni = "/home/u/dl/\xc3\x9cn\xc3\xaf" "code FILE.zip";
  struct {
    const char* file;
    std::vector<Row> rows;
  } cases[] = {
      {"shared.log",
       {{"Alpha BBS", "Connected", "26/03/14 10:05AM", "", "", ""},
        {"Beta Host", "Receiving", "26/03/14 11:20AM", "/home/u/dl/notes.txt", "C:\\DL\\notes.txt", "Complete, 1234 bytes"},
        {"Gamma", "Sending", "26/03/15 09:00PM", "/home/u/up/report.pdf", "", "Complete"},
        {"alpha bbs", "Disconnected", "26/03/16 12:30PM", "", "", ""},
        {"Alpha BBS", "Receiving", "26/03/17 12:10AM", uni, "", "Aborted by the host"}}},
      // A stray first line, an open quote, a transfer without names and a header without a
      // date are dropped; the record behind them is still found.
      {"stray.log", {{"Alpha BBS", "Receiving", "26/04/02 08:10AM", "/home/u/dl/after.txt", "", "Complete"}}},
      {"longline.log",
       {{"Alpha BBS", "Receiving", "26/05/01 01:00PM", "/home/u/dl/" + std::string(780, 'x') + ".bin", "", "Complete"},
        {"Alpha BBS", "Sending", "26/05/01 01:05PM", "/home/u/short.txt", "", "Complete"}}},
      {"crlf.log",
       {{"Beta Host", "Sending", "26/06/01 10:00AM", "/home/u/crlf.txt", "", "Complete"},
        {"Beta Host", "Connected", "26/06/02 10:00AM", "", "", ""}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto hits = readAll(kData + "/" + c.file);
    expectRows(rowsOf(hits), c.rows);
    // A log searched by its path has no session icon, and line ends are stripped from the record,
    // which the CR LF fixture puts to the test.
    for (auto& h : hits) {
      EXPECT_EQ(h->image, -1);
      EXPECT_EQ(h->record().find('\r'), std::string::npos);
      EXPECT_EQ(h->record().find('\n'), std::string::npos);
    }
  }
}

TEST(UsageLogReader, RecordTextIsTheThreeLinesJoinedAndEveryTextLiesInIt) {
  auto hits = readAll(kData + "/shared.log");
  ASSERT_EQ(hits.size(), 5u);
  EXPECT_EQ(hits[1]->record(),
            "\"Beta Host\" - %26/03/14 11:20AM%"
            "Receiving: \"C:\\DL\\notes.txt\" as \"/home/u/dl/notes.txt\""
            "Complete, 1234 bytes");
  const std::string& rec = hits[1]->record();
  // An empty text may point anywhere, so it is skipped. The others must begin and end inside the
  // record's buffer, which is why they stay valid only as long as the hit does.
  for (int col = 0; col < kColumns; ++col) {
    auto t = hits[1]->text(col);
    if (t.empty()) continue;
    EXPECT_GE(t.data(), rec.data()) << col;
    EXPECT_LE(t.data() + t.size(), rec.data() + rec.size()) << col;
  }
}

// Each bit is tried alone and then two together. The pair also shows that hits keep the order of
// the log: Gamma's upload comes before the later disconnect.
TEST(UsageLogReader, EventMaskKeepsOnlyTickedKinds) {
  struct {
    unsigned mask;
    std::vector<std::string> names;
  } cases[] = {
      {kUpload, {"Gamma"}},
      {kDownload, {"Beta Host", "Alpha BBS"}},
      {kConnected, {"Alpha BBS"}},
      {kDisconnected, {"alpha bbs"}},
      {kUpload | kDisconnected, {"Gamma", "alpha bbs"}},
  };
  for (auto& c : cases) {
    SearchCriteria crit;
    crit.eventMask = c.mask;
    auto rows = rowsOf(readAll(kData + "/shared.log", crit));
    std::vector<std::string> names;
    for (auto& r : rows) names.push_back(r.name);
    EXPECT_EQ(names, c.names) << c.mask;
  }
}

TEST(UsageLogReader, TextSearchWithAndWithoutCase) {
  // "ALPHA" without case finds the two "Alpha BBS" records and "alpha bbs"; "alpha" with case
  // finds only the last. The folding must reach beyond ASCII, and an empty text matches all five
  // records.
  struct {
    const char* text;
    bool caseSensitive;
    size_t hits;
  } cases[] = {
      {"complete", false, 2},      // "Complete" and "Complete, 1234 bytes"
      {"complete", true, 0},
      {"Complete", true, 2},
      {"ALPHA", false, 3},
      {"alpha", true, 1},
      {"\xc3\xbcn\xc3\x8f" "CODE", false, 1},  // "üNÏCODE" finds "Ünïcode"
      {"\xc3\xbcn\xc3\x8f" "CODE", true, 0},
      {"\xc3\x9cn\xc3\xaf" "code", true, 1},
      {"report.pdf", false, 1},
      {"nowhere", false, 0},
      {"", true, 5},
  };
  for (auto& c : cases) {
    SearchCriteria crit;
    crit.text = c.text;
    crit.caseSensitive = c.caseSensitive;
    EXPECT_EQ(readAll(kData + "/shared.log", crit).size(), c.hits) << c.text << " case " << c.caseSensitive;
  }
}

// The detail line is 5000 bytes over the limit. Its surplus has to be read and thrown away up to
// the line end; if it were taken as further lines, the header of "B" would not be found in its
// place.
TEST(UsageLogReader, LinesPastTheLimitAreCutAndTheRestSkipped) {
  TempDir dir;
  std::string huge(LineReader::kMaxLine + 5000, 'd');
  std::string log = "\"A\" - %26/01/01 1:00AM%\nSending: \"/f\"\n" + huge + "\r\n" +
                    "\"B\" - %26/01/02 1:00AM%\nConnected\n\n";
  auto hits = readAll(dir.file("big.log", log));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0]->text(5).size(), LineReader::kMaxLine);
  EXPECT_EQ(hits[1]->text(0), "B");
}

// The wanted values cover noon and midnight, both edges of the two-digit year range and a full
// year. mktime alone would turn 30 February into 2 March, so a date that does not exist has to be
// recognised and answered with -1.
TEST(UsageLogReader, DatesThroughTheRegionalParsers) {
  struct {
    const char* text;
    int64_t want;
  } cases[] = {
      {"26/03/14 10:05AM", at(2026, 3, 14, 10, 5)},
      {"26/03/14 10:05PM", at(2026, 3, 14, 22, 5)},
      {"26/03/14 12:05AM", at(2026, 3, 14, 0, 5)},
      {"50/12/31 11:59PM", at(2050, 12, 31, 23, 59)},
      {"51/01/01 1:00AM", at(1951, 1, 1, 1, 0)},
      {"1999/06/30 3:00PM", at(1999, 6, 30, 15, 0)},
      {"26/02/30 1:00AM", -1},  // no 30 February
      {"26/13/01 1:00AM", -1},
      {"yesterday", -1},
  };
  for (auto& c : cases) EXPECT_EQ(logTimeOf(c.text, kParsers), c.want) << c.text;
  // Without parsers no text can be read as a date, however well formed it is.
  EXPECT_EQ(logTimeOf("26/03/14 10:05AM", DateParsers{}), -1);
}

TEST(UsageLogReader, DayCacheGivesWhatMktimeGives) {
  // Across a daylight-saving change (Berlin, 29 March 2026, 02:00 becomes 03:00).
  setenv("TZ", "Europe/Berlin", 1);
  // Makes the C library take up the new TZ. The setting outlives this test, but the other tests
  // compute their wanted times with at() as they run, so both sides use the same zone.
  tzset();
  const char* texts[] = {"26/03/28 11:00PM", "26/03/29 12:30AM", "26/03/29 1:59AM", "26/03/29 3:00AM",
                         "26/03/29 11:59PM", "26/03/30 10:00AM", "26/03/30 10:07AM", "26/02/31 1:00AM",
                         "26/03/30 11:00PM"};
  // One cache serves all the texts, so times before and after the clock change share a day. An
  // impossible date sits between two times of 30 March, to show that it does not spoil what is
  // cached.
  DayTimes cache;
  for (const char* t : texts) EXPECT_EQ(logTimeOf(t, kParsers, &cache), logTimeOf(t, kParsers)) << t;
  // From 1:00 to 3:00 the clock moves two hours, but only 3600 seconds pass that night.
  EXPECT_EQ(logTimeOf("26/03/29 3:00AM", kParsers) - logTimeOf("26/03/29 1:00AM", kParsers), 3600);
}

// Log times have no seconds, so the range from 10:05:00 to 10:05:00 still takes the record of
// 10:05, while a whole day needs an end of 23:59:59.
TEST(UsageLogSearch, DateRangeIsInclusive) {
  struct {
    int64_t from, to;
    std::vector<std::string> dates;
  } cases[] = {
      {at(2026, 3, 14, 0, 0), at(2026, 3, 14, 23, 59, 59), {"26/03/14 10:05AM", "26/03/14 11:20AM"}},
      {at(2026, 3, 15, 0, 0), at(2026, 3, 16, 23, 59, 59), {"26/03/15 09:00PM", "26/03/16 12:30PM"}},
      {at(2026, 3, 14, 10, 5), at(2026, 3, 14, 10, 5), {"26/03/14 10:05AM"}},
      {at(2027, 1, 1, 0, 0), at(2027, 1, 1, 23, 59, 59), {}},
  };
  for (auto& c : cases) {
    SearchCriteria crit;
    crit.dateOn = true;
    crit.from = c.from;
    crit.to = c.to;
    std::vector<std::string> dates;
    for (auto& r : rowsOf(readAll(kData + "/shared.log", crit))) dates.push_back(r.dateTime);
    EXPECT_EQ(dates, c.dates);
  }
}

TEST(UsageLogSearch, FilesAndSessionsTaken) {
  TempDir dir;
  // The iterator needs a stream that can be named as an lvalue. The one behind the unique_ptr
  // lives until the end of the statement, long enough for the whole file to be copied.
  std::string shared = dir.file("shared.log", std::string(std::istreambuf_iterator<char>(
                                                  *std::make_unique<std::ifstream>(kData + "/shared.log")), {}));
  fs::create_symlink(shared, dir.path() / "link.log");
  std::string link = (dir.path() / "link.log").string();
  // This name differs from shared.log only in case, so the temporary folder must lie on a
  // case-sensitive file system; otherwise this write would replace the copy made above.
  std::string upper = dir.file("SHARED.log", "\"Other\" - %26/01/01 1:00AM%\nConnected\n\n");
  SearchCriteria all;
  all.eventMask = 15;
  // Two sessions on one log give hits in the log's order, not in the order of the entries. "alpha
  // bbs" gets the icon of "Alpha BBS", so names are matched without case, and records of sessions
  // not chosen, such as Gamma, are left out unless the log is also listed by its path.
  struct {
    const char* what;
    std::vector<LogFileEntry> entries;
    std::vector<std::pair<std::string, int>> hits;  // session name, image
  } cases[] = {
      {"one log named by two sessions is read once",
       {{"/s/alpha.zts", 3, "Alpha BBS", shared}, {"/s/beta.zts", 4, "Beta Host", shared}},
       {{"Alpha BBS", 3}, {"Beta Host", 4}, {"alpha bbs", 3}, {"Alpha BBS", 3}}},
      {"a link to the same file is the same file",
       {{"/s/alpha.zts", 3, "Alpha BBS", shared}, {"/s/alpha2.zts", 5, "Nobody", link}},
       {{"Alpha BBS", 3}, {"alpha bbs", 3}, {"Alpha BBS", 3}}},
      {"the file listed by name shows every record, icons for the chosen",
       {{"/s/beta.zts", 4, "Beta Host", shared}, {"", -1, "", shared}},
       {{"Alpha BBS", -1}, {"Beta Host", 4}, {"Gamma", -1}, {"alpha bbs", -1}, {"Alpha BBS", -1}}},
      {"names differing in case are two files",
       {{"", -1, "", upper}, {"/s/gamma.zts", 1, "Gamma", shared}},
       {{"Other", -1}, {"Gamma", 1}}},
      {"a missing file gives nothing", {{"", -1, "", (dir.path() / "none.log").string()}}, {}},
      {"a folder gives nothing", {{"", -1, "", dir.path().string()}}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto hits = searchLogs(c.entries, all, markers(), kParsers);
    std::vector<std::pair<std::string, int>> got;
    for (auto& h : hits) got.emplace_back(std::string(h->text(0)), h->image);
    EXPECT_EQ(got, c.hits);
  }
}

TEST(UsageLogReader, MarkersEndBeforeTheFirstColon) {
  EXPECT_EQ(markerOfText("Sending: %s").text, "Sending");
  EXPECT_EQ(markerOfText("Connected").text, "Connected");
  // A colon in first place leaves an empty marker.
  EXPECT_EQ(markerOfText(":x").text, "");
  auto m = programMarkers();
  EXPECT_EQ(m[0].text, "Sending");
  EXPECT_EQ(m[1].text, "Receiving");
  EXPECT_EQ(m[2].text, "Connected");
  EXPECT_EQ(m[3].text, "Disconnected");
}
