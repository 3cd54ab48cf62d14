// The text services on a session with 5000 backscroll lines behind a real engine thread:
// Find with no match through the whole backscroll, Select All with Copy to the clipboard
// (each should stay under 100 ms), and the longest single step of the backscroll save at
// close and of the restore at open (each should stay under 20 ms).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "session/context.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "termsvc/backscroll_file.h"
#include "termsvc/clipboard.h"
#include "termsvc/find.h"
#include "termsvc/services.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps one live session over a socket pair, fills its backscroll with numbered lines, and times
// searching, copying, saving and restoring on it. The benchmarks share that session through one
// global, so main opens and fills it before they run and closes it after they end. fill() needs
// the socket that open() made and returns only once the last text is on the screen.
struct Bench {
  std::unique_ptr<session::SessionContext> c;
  int host = -1;
  std::string path;
};
Bench g;

// Stops at the first step that fails and answers false without undoing the earlier ones; main then
// ends the program.
bool open(int lines) {
  g.c = session::sessCreateContext(0, g.path, false);
  if (!g.c) return false;
  session::srecSetBackscrollLines(*g.c->record, lines);
  if (session::sessStartLink(*g.c) != 1) return false;
  // The size is given in cells, 80 to a line: 5100 lines make 408000.
  session::termSetBackscrollSize(*g.c, uint32_t(lines) * 80);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
  ztutil::portAttachFds(ztutil::linkPort(g.c->link), sv[0], sv[0], true);
  ztutil::portActivate(ztutil::linkPort(g.c->link), "");
  g.host = sv[1];
  session::srecGetBackscrollFile(*g.c->record).setText("bench.bsf");
  return true;
}

// The services and the link are ended while the context still exists, and the far end of the
// socket is closed last. This function hides the system call of the same name, hence the leading
// colons.
void close() {
  termsvc::termsvcRelease(*g.c);
  session::sessStopLink(*g.c);
  session::sessDestroyMsgWindow(*g.c);
  session::sessFreeContext(g.c);
  ::close(g.host);
}

bool fill(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "backscroll line number " + std::to_string(i) + " of the session\r\n";
  text += "END";
  for (size_t off = 0; off < text.size();) {
    // A write may take only part of the text, so the offset moves by what was accepted.
    ssize_t n = ::write(g.host, text.data() + off, text.size() - off);
    if (n <= 0) return false;
    off += size_t(n);
  }
  auto end = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < end) {
    // The numbered lines all begin with "backscroll", so a row that begins with END can only be
    // the last text sent, and everything before it has been processed.
    for (auto& r : session::termScreenRows(*g.c))
      if (r.rfind("END", 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void FindNoMatchThroughBackscroll(benchmark::State& state) {
  termsvc::TextSource& s = termsvc::textSource(*g.c);
  termsvc::FindState* st = termsvc::serviceState(*g.c).find;
  for (auto _ : state) {
    // The start cell is set anew on each pass because findSearch gets the addresses of both
    // variables and could change them.
    int row = 24, column = 80;
    int rc = termsvc::findSearch(st, s, "no such text", &row, &column, -1, false, false, termsvc::FIND_TERMINAL);
    benchmark::DoNotOptimize(rc);
  }
  state.counters["lines"] = s.backscrollCount();
}

void SelectAllAndCopy(benchmark::State& state) {
  termsvc::TextSource& s = termsvc::textSource(*g.c);
  for (auto _ : state) {
    // Points are column first, then row, and backscroll rows are negative: with 5000 lines the
    // range runs from row -5000 to row 24 of the screen.
    std::string t = s.copyRange({0, -s.backscrollCount()}, {80, 24}, true);
    termsvc::txtPutClipboard(nullptr, t);
    state.counters["bytes"] = double(t.size());
  }
}

void BackscrollSaveAndRestoreSteps(benchmark::State& state) {
  // These hold the longest single step over all passes, while the benchmark's own time covers
  // whole saves and restores.
  double saveMax = 0, restoreMax = 0;
  for (auto _ : state) {
    termsvc::bscSetSaveOnClose(*g.c, true);
    for (;;) {
      auto t0 = Clock::now();
      int more = termsvc::bsfSaveStep(*g.c);
      // The maximum is updated before the loop can end, so the final step, which answers 0, is
      // measured too.
      saveMax = std::max(saveMax, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!more) break;
    }
    if (!termsvc::bsfOpenRestore(*g.c)) state.SkipWithError("no backscroll file");
    for (;;) {
      auto t0 = Clock::now();
      int more = termsvc::bsfRestoreStep(*g.c);
      restoreMax = std::max(restoreMax, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!more) break;
    }
  }
  state.counters["save_step_max_ms"] = saveMax;
  state.counters["restore_step_max_ms"] = restoreMax;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir home;
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    std::string p = home.path().toStdString() + "/" + v;
    std::filesystem::create_directories(p);
    // Leaves access to the owner alone, which Qt expects of the runtime folder.
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    setenv(v, p.c_str(), 1);
  }
  QApplication app(argc, argv);
  g.path = home.path().toStdString() + "/bench.zts";
  SFHANDLE h = sfOpenSessionFile(g.path.c_str());
  sfCloseSessionFile(h);
  // The last 23 numbered lines and END fill the 24 screen rows, which pushes exactly 5000 lines
  // into the backscroll; the limit of 5100 leaves room for 100 more.
  if (!open(5100) || !fill(5000 + 23)) {
    std::fprintf(stderr, "the session did not start\n");
    return 1;
  }
  // 5024 is the 5000 backscroll lines plus the 24 rows of the screen.
  session::srecSetSavedBackscrollLines(*g.c->record, 5000 + 24);
  benchmark::RegisterBenchmark("FindNoMatchThrough5000BackscrollLines", FindNoMatchThroughBackscroll)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SelectAllAndCopy5000Lines", SelectAllAndCopy)->Unit(benchmark::kMillisecond);
  // The fixed count makes the maxima cover three full saves and restores, however long each takes.
  benchmark::RegisterBenchmark("BackscrollSaveAndRestore5000Lines", BackscrollSaveAndRestoreSteps)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  close();
  return 0;
}
