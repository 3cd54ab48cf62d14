// Phonebook benchmarks over generated session files (written once per run): 20,000 unless
// TELVANE_PB_FILES says otherwise. Targets at 20,000: refresh under 100 ms, filter under 50 ms,
// sort under 10 ms; the first read of every file (a phonebook made anew) and a refresh with the
// filter on are reported beside them. Start to frame: 5,000 files, under 150 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "phonebook/document.h"
#include "phonebook/filter.h"
#include "phonebook/listview.h"
#include "shell/globals.h"
#include "shell/prefs.h"
#include "ztsf/ztsf.h"
#include "ztutil/list.h"

using namespace phonebook;

namespace {

const int kFiles = [] {
  const char* v = std::getenv("TELVANE_PB_FILES");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 20000;
}();

long rssKb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void writeSessionFiles(const std::string& folder, int count) {
  for (int i = 0; i < count; ++i) {
    std::string path = folder + "/s" + std::to_string(i) + ".zts";
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    std::string name = "Session " + std::to_string(i * 7919 % count);
    std::string phone = "555-" + std::to_string(1000 + i);
    uint32_t link = uint32_t(1 + i % 4), calls = uint32_t(i % 97), last = uint32_t(1600000000 + i * 3600);
    sfPutSessionItem(h, 49, uint32_t(name.size() + 1), name.c_str());
    sfPutSessionItem(h, 784, uint32_t(phone.size() + 1), phone.c_str());
    sfPutSessionItem(h, 16, 4, &link);
    sfPutSessionItem(h, 87, 4, &calls);
    sfPutSessionItem(h, 83, 4, &last);
    sfCloseSessionFile(h);
  }
}

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<ZTPhonebook> pb;
  std::unique_ptr<PhoneListModel> model;
  Fixture() {
    shell::g_dataFolder = dir.path().toStdString();
    shell::g_prefs = new shell::ProgramPrefs;
    writeSessionFiles(shell::g_dataFolder, kFiles);
    pb = std::make_unique<ZTPhonebook>();  // the first scan reads every file: the cache is warm
    model = std::make_unique<PhoneListModel>(pb.get());
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_DocumentAndList(benchmark::State& state) {
  Fixture& f = fixture();
  long before = rssKb();
  for (auto _ : state) {
    f.pb->Refresh();  // the list reloads and sorts on the rebuilt hint
    benchmark::DoNotOptimize(f.model->rowCount());
  }
  state.counters["entries"] = f.pb->liveCount();
  state.counters["rss_growth_kb"] = double(rssKb() - before);
}
BENCHMARK(BM_DocumentAndList)->Unit(benchmark::kMillisecond);

// A phonebook made anew: every file is read once (nothing cached) and the list filled.
void BM_FirstRead(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto pb = std::make_unique<ZTPhonebook>();
    PhoneListModel model(pb.get());
    benchmark::DoNotOptimize(model.rowCount());
  }
  state.counters["entries"] = f.pb->liveCount();
}
BENCHMARK(BM_FirstRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// The filter set (what the Filter dialog's OK does): the list anew from the kept entries.
// WITH_SCAN: a refresh (folder scan) with the filter on instead.
void filterCase(benchmark::State& state, bool withScan) {
  Fixture& f = fixture();
  PhoneFilter filter;
  filter.flags = PBF_NAME_CONTAINS;
  filter.texts[1] = "12";
  shell::g_prefs->filterBlock = pbfPack(filter);
  pbfLoadCriteria(shell::g_prefs);
  shell::g_prefs->displayMode = 33126;
  for (auto _ : state) {
    if (withScan)
      f.pb->Refresh();
    else
      f.pb->Refilter();
    benchmark::DoNotOptimize(f.model->rowCount());
  }
  state.counters["listed"] = f.pb->liveCount();
  shell::g_prefs->displayMode = 33117;
  pbfFreeCriteria(shell::g_prefs);
  f.pb->Refresh();
}
void BM_FilterApplied(benchmark::State& state) { filterCase(state, false); }
BENCHMARK(BM_FilterApplied)->Unit(benchmark::kMillisecond);
void BM_RefreshFiltered(benchmark::State& state) { filterCase(state, true); }
BENCHMARK(BM_RefreshFiltered)->Unit(benchmark::kMillisecond);

void BM_Sort(benchmark::State& state) {
  Fixture& f = fixture();
  int order[] = {PE_NAME, PE_LAST_CALL, PE_TIMES_CALLED};
  int i = 0;
  for (auto _ : state) f.model->sortBySlot(order[i++ % 3]);
}
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);

// The program's start with 5,000 session files (target under 150 ms to the frame): the
// document made as the program makes it (files read in steps), its list in a view, and the
// view's first frame drawn. "filled_ms": until the last entry is in the list.
void BM_StartToFrame(benchmark::State& state) {
  static QTemporaryDir dir;
  static const bool written = (writeSessionFiles(dir.path().toStdString(), 5000), true);
  benchmark::DoNotOptimize(written);
  fixture();
  const std::string kept = shell::g_dataFolder;
  shell::g_dataFolder = dir.path().toStdString();
  double filledMs = 0;
  int rowsAtFrame = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    auto pb = std::make_unique<ZTPhonebook>(nullptr, true);
    PhoneListModel model(pb.get());
    QTreeView view;
    view.setModel(&model);
    view.resize(800, 600);
    view.show();
    benchmark::DoNotOptimize(view.grab());
    state.PauseTiming();
    rowsAtFrame = model.rowCount();
    while (pb->loading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    filledMs += double(t.nsecsElapsed()) / 1e6;
    state.ResumeTiming();
  }
  state.counters["filled_ms"] = filledMs / double(state.iterations());
  state.counters["rows_at_frame"] = rowsAtFrame;
  shell::g_dataFolder = kept;
}
BENCHMARK(BM_StartToFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
