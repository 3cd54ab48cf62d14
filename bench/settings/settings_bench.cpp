// The Session Properties sheet opened on its Connection page: 100 modems in the modem store and
// 32 serial ports, offscreen. The target is under 150 ms for one opening.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "pages.h"
#include "session/context.h"
#include "settings/devicelist.h"
#include "ztmutili/modem.h"
#include "ztmutili/settings.h"
#include "ztutil/sessfile.h"

using namespace settings;

namespace {

// Fills a temporary profile with modems, serial ports and a session file, then times building,
// showing and cancelling a property sheet over them. The World is a static local of the benchmark,
// so it is built on the first call and its cost stays outside the timed loop. Its one session
// context serves all three pages of every sheet.
struct World {
  QTemporaryDir dir;
  std::unique_ptr<session::SessionContext> ctx;
  World() {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      const std::string p = dir.path().toStdString() + "/" + v;
      plat::ensureFolder(p);
      // The last argument 1 replaces a value the environment already has, and this comes before
      // the first profile call.
      setenv(v, p.c_str(), 1);
    }
    duReleaseProfile();
    duSetProgramSettingsPath("");
    for (uint32_t i = 1; i <= 100; ++i) {
      CModemData m;
      m.name = ("Modem " + std::to_string(i)).c_str();
      m.number = i;
      // The ports wrap around at 32: modem 31 gets COM32, modem 32 gets COM1 and modem 100 gets
      // COM5.
      m.portName = ("COM" + std::to_string((i % 32) + 1)).c_str();
      m.type = i % 3 ? "COM" : "TAPI";
      m.kind = i % 3 ? 1 : 2;
      m.lineId = i % 3 ? 0 : i;
      duSaveModem(m);
    }
    deviceSourceOverrides().serialPorts = [] {
      std::vector<std::string> ports;
      for (int i = 0; i < 32; ++i) ports.push_back("/dev/ttyUSB" + std::to_string(i));
      return ports;
    };
    const std::string path = dir.path().toStdString() + "/bench.zts";
    ztutil::SessionFileHandle h = 0;
    ztutil::utilOpenSessionFile(nullptr, 0, path.c_str(), &h);
    // The length passed counts the terminating zero, so "COM7" is written as 5 bytes.
    for (auto [item, text] : std::vector<std::pair<uint32_t, std::string>>{
             {49, "Bench"}, {25, "Standard Com Port"}, {833, "ZTXWSTD.DLL"}, {832, "COM7"}})
      ztutil::utilWriteSessionItem(h, item, uint32_t(text.size() + 1), text.c_str());
    ztutil::utilCloseSessionFile(h);
    ctx = session::sessCreateContext(0, path, false);
  }
};

void BM_SheetOnConnectionPage(benchmark::State& state) {
  static World world;
  for (auto _ : state) {
    CSessPropertySheet sheet("Session Properties - Bench", nullptr, 1);
    sheet.AddPage(new CSetupSessionGeneralPage(world.ctx.get(), 0));
    auto* conn = new CSetupConnectionPage(world.ctx.get());
    sheet.AddPage(conn);
    sheet.AddPage(new CSetupTerminalPage(world.ctx.get()));
    sheet.show();
    // The events that show() queued run here, inside the timed part.
    QApplication::processEvents();
    benchmark::DoNotOptimize(conn->deviceList().entries().size());
    sheet.OnCancel();
    sheet.hide();
  }
}
BENCHMARK(BM_SheetOnConnectionPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already chosen in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
