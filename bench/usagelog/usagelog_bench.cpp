// Find Now over a generated usage log of about 100 MB (warm cache): an ASCII text found in one
// record of 1,000, with and without case, and a search that keeps every record (its memory is
// reported as the peak resident size against the log's size).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "usagelog/logreader.h"

namespace {

// Generates one large log in a temporary folder and times searchLogs over it with three sets of
// criteria. The searches take the log's path and size from two globals, so main calls makeLog
// before any benchmark runs and removes the folder afterwards. The two parsers handed to the
// search read dates and times in the field order makeLog writes.
std::string g_log;
size_t g_logBytes = 0;

// Answers how many characters the date took, or 0 with tm untouched when it does not match. The %n
// is not counted by sscanf, so a match gives 3: "26/01/02" answers 8 and sets tm_year to 126.
size_t parseDate(const char* t, std::tm& tm) {
  int y = 0, m = 0, d = 0, n = 0;
  if (std::sscanf(t, "%d/%d/%d%n", &y, &m, &d, &n) != 3) return 0;
  // Two-digit years up to 50 belong to this century: 50 becomes 2050 and 51 becomes 1951.
  tm.tm_year = y <= 50 ? y + 100 : y;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  return size_t(n);
}
// Works like parseDate with two fields: "9:05" answers 4. The seconds are left as they were.
size_t parseTime(const char* t, std::tm& tm) {
  int h = 0, m = 0, n = 0;
  if (std::sscanf(t, "%d:%d%n", &h, &m, &n) != 2) return 0;
  tm.tm_hour = h;
  tm.tm_min = m;
  return size_t(n);
}

void makeLog() {
  // The process id keeps runs at the same time in separate folders.
  auto dir = std::filesystem::temp_directory_path() / ("usagelog_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  g_log = (dir / "big.log").string();
  std::ofstream out(g_log, std::ios::binary);
  char buf[512];
  // Records in time order, one every seven minutes, as sessions append them.
  std::time_t when = 1767225600;  // 2026-01-01
  for (long i = 0; g_logBytes < 100u * 1000 * 1000; ++i, when += 7 * 60) {
    std::tm tm{};
    localtime_r(&when, &tm);
    const char* detail = i % 1000 == 0 ? "Complete, the NeedleText was here" : "Complete, 123456 bytes, 2400 cps";
    // The doubled percent signs print one each, so a stamp looks like %26/01/01 0:07%, with the
    // hour unpadded.
    int n = std::snprintf(buf, sizeof buf,
                          "\"Session %ld\" - %%%02d/%02ld/%02ld %ld:%02ld%%\nReceiving: \"/home/user/downloads/file%ld.zip\"\n%s\n",
                          i % 50, tm.tm_year % 100, long(tm.tm_mon + 1), long(tm.tm_mday), long(tm.tm_hour), long(tm.tm_min), i, detail);
    out.write(buf, n);
    g_logBytes += size_t(n);
  }
}

void search(benchmark::State& state, const char* text, bool caseSensitive) {
  usagelog::SearchCriteria c;
  c.eventMask = 15;
  c.text = text;
  c.caseSensitive = caseSensitive;
  std::array<usagelog::CLogEventMarker, 4> markers = {usagelog::markerOfText("Sending"), usagelog::markerOfText("Receiving"),
                                                     usagelog::markerOfText("Connected"), usagelog::markerOfText("Disconnected")};
  size_t hits = 0;
  for (auto _ : state) {
    auto found = usagelog::searchLogs({{"", -1, "", g_log}}, c, markers, {parseDate, parseTime});
    hits = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  struct rusage ru {};
  // The peak covers the whole life of the process, so it includes the benchmarks run before this
  // one. Linux gives it in kilobytes, hence the division by 1e3.
  getrusage(RUSAGE_SELF, &ru);
  state.counters["hits"] = double(hits);
  state.counters["log_MB"] = double(g_logBytes) / 1e6;
  state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1e3;
}

void BM_TextWithCase(benchmark::State& s) { search(s, "NeedleText", true); }
// The log has the word as NeedleText, so this spelling is found only when case is ignored.
void BM_TextWithoutCase(benchmark::State& s) { search(s, "needletext", false); }
void BM_KeepEveryRecord(benchmark::State& s) { search(s, "", false); }

}  // namespace

BENCHMARK(BM_TextWithCase)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TextWithoutCase)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeepEveryRecord)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  makeLog();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove_all(std::filesystem::path(g_log).parent_path());
  return 0;
}
