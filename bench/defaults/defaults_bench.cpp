// Global Defaults' Finish: 1,000 session files in a temporary folder, every page writing what
// it writes into a session (device, speed, dialing method, both folder lists, the font), each
// file opened as held, written and saved. The target is under 5 s for the whole run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "progsettings/defaults.h"
#include "progsettings/folderlist.h"
#include "utility/logfont.h"
#include "ztsf/ztsf.h"

using namespace progsettings;

namespace {

constexpr int kFiles = 1000;

// The stored length counts the closing zero byte, so "ttyS0" goes in as 6 bytes.
bool putText(SFHANDLE h, uint32_t item, const std::string& t) {
  return sfPutSessionItem(h, item, uint32_t(t.size() + 1), t.c_str()) == SF_OK;
}
bool put32(SFHANDLE h, uint32_t item, uint32_t v) { return sfPutSessionItem(h, item, 4, &v) == SF_OK; }
bool put16(SFHANDLE h, uint32_t item, uint16_t v) { return sfPutSessionItem(h, item, 2, &v) == SF_OK; }

// Builds the thousand files and the page callbacks once. The temporary folder is deleted with the
// fixture, so the paths in targets hold only while it lives.
struct Fixture {
  QTemporaryDir dir;
  std::vector<DefaultsTarget> targets;
  std::array<PageApply, kWizardPages> pages{};
  Fixture() {
    for (int i = 0; i < kFiles; ++i) {
      std::string path = dir.path().toStdString() + "/s" + std::to_string(i) + ".zts";
      SFHANDLE h = sfOpenSessionFile(path.c_str());
      std::string name = "Session " + std::to_string(i);
      putText(h, 49, name);
      put32(h, 16, 1);
      sfCloseSessionFile(h);
      targets.push_back({path, i % 2});
    }
    const std::string down = dir.path().toStdString() + "/download", up = dir.path().toStdString() + "/upload";
    utility::LogFont lf;
    lf.faceName = "DejaVu Sans Mono";
    lf.height = utility::logFontHeightForPoints(12, 96);
    lf.weight = 400;
    const auto font = utility::logFontEncode(lf);
    pages[2] = [](SFHANDLE h) { return putText(h, 832, "ttyS0") && put32(h, 16, 1); };
    pages[3] = [](SFHANDLE h) { return put32(h, 22, 57600); };
    pages[4] = [](SFHANDLE h) { return put16(h, 797, 2); };
    // Takes both paths by value, because the callback runs after the constructor's locals are
    // gone.
    pages[5] = [down, up](SFHANDLE h) {
      FolderList l;
      bool ok = true;
      for (auto [base, text] : {std::pair{kDownloadFolderList, down}, std::pair{kUploadFolderList, up}}) {
        l.load(h, base);
        l.push(text);
        // The save stands before "&& ok", so the upload list is still written when the download
        // list failed, and one failure still makes the page answer false.
        ok = l.save(h, base) && ok;
      }
      return ok;
    };
    pages[6] = [font](SFHANDLE h) {
      // The chain stops at the first refusal: items 520 and 519 are written only once the font
      // block is in.
      return sfPutSessionItem(h, 527, uint32_t(font.size()), font.data()) == SF_OK && put16(h, 520, 1) &&
             put16(h, 519, 1);
    };
  }
};

void BM_FinishOverAllSessions(benchmark::State& state) {
  // Static, so the files are made before the timed loop and every pass works on the same set;
  // later passes rewrite files the first has already been through.
  static Fixture f;
  for (auto _ : state) {
    FinishResult r = gdefApplyToTargets(f.targets, true, f.pages, [](const std::string&) { return false; });
    if (!r.ok() || r.changed != kFiles) state.SkipWithError("Finish did not write every file");
    benchmark::DoNotOptimize(r.changed);
  }
  state.counters["files"] = kFiles;
}
// Exactly three passes. The reported time is per pass, so that one figure, covering 1,000 files,
// is what the 5 s target is held against.
BENCHMARK(BM_FinishOverAllSessions)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
