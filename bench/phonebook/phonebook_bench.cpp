// Phonebook benchmarks over generated session files (written once per run): 20,000 unless
// TELVANE_PB_FILES says otherwise. Targets at 20,000: refresh under 100 ms, filter under 50 ms,
// sort under 10 ms; the first read of every file (a phonebook made anew) is reported beside them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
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

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<ZTPhonebook> pb;
  std::unique_ptr<PhoneListModel> model;
  Fixture() {
    shell::g_dataFolder = dir.path().toStdString();
    shell::g_prefs = new shell::ProgramPrefs;
    for (int i = 0; i < kFiles; ++i) {
      std::string path = shell::g_dataFolder + "/s" + std::to_string(i) + ".zts";
      SFHANDLE h = sfOpenSessionFile(path.c_str());
      std::string name = "Session " + std::to_string(i * 7919 % kFiles);
      std::string phone = "555-" + std::to_string(1000 + i);
      uint32_t link = uint32_t(1 + i % 4), calls = uint32_t(i % 97), last = uint32_t(1600000000 + i * 3600);
      sfPutSessionItem(h, 49, uint32_t(name.size() + 1), name.c_str());
      sfPutSessionItem(h, 784, uint32_t(phone.size() + 1), phone.c_str());
      sfPutSessionItem(h, 16, 4, &link);
      sfPutSessionItem(h, 87, 4, &calls);
      sfPutSessionItem(h, 83, 4, &last);
      sfCloseSessionFile(h);
    }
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

void BM_FilterApplied(benchmark::State& state) {
  Fixture& f = fixture();
  PhoneFilter filter;
  filter.flags = PBF_NAME_CONTAINS;
  filter.texts[1] = "12";
  shell::g_prefs->filterBlock = pbfPack(filter);
  pbfLoadCriteria(shell::g_prefs);
  shell::g_prefs->displayMode = 33126;
  for (auto _ : state) {
    f.pb->Refresh();
    benchmark::DoNotOptimize(f.model->rowCount());
  }
  state.counters["listed"] = f.pb->liveCount();
  shell::g_prefs->displayMode = 33117;
  pbfFreeCriteria(shell::g_prefs);
  f.pb->Refresh();
}
BENCHMARK(BM_FilterApplied)->Unit(benchmark::kMillisecond);

void BM_Sort(benchmark::State& state) {
  Fixture& f = fixture();
  int order[] = {PE_NAME, PE_LAST_CALL, PE_TIMES_CALLED};
  int i = 0;
  for (auto _ : state) f.model->sortBySlot(order[i++ % 3]);
}
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
