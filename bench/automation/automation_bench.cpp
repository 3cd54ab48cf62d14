// Scripts as the program runs them (offscreen, private folders): 100,000 reads of
// Application.error while the user-interface thread idles (target under 1 s), and a compiled
// script started until its thread has made its first member call and ended (under 20 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "host/scripthost.h"
#include "platform/system.h"
#include "shell/globals.h"
#include "shell/neighbours.h"
#include "shell/startup.h"
#include "zt32/install.h"

namespace {

struct Program {
  QTemporaryDir dir;
  std::unique_ptr<shell::CZT32App> app;
  Program() {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      const std::string p = dir.path().toStdString() + "/" + v;
      plat::ensureFolder(p);
      setenv(v, p.c_str(), 1);
    }
    zt32::installProgram();
    app = std::make_unique<shell::CZT32App>();
    app->instanceFolder = dir.path() + "/instance";
    app->useQtMessageBoxes = false;
    if (!app->InitInstance({"ZT32"})) std::abort();
  }
  ~Program() { app->ExitInstance(); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = shell::g_dataFolder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Runs the program's loop until every script has ended.
  static void untilEnded() {
    while (automation::CScriptHost::instance().ThreadCount() != 0) {
      QEventLoop loop;
      QTimer::singleShot(1, &loop, &QEventLoop::quit);
      loop.exec();
    }
  }
};

std::unique_ptr<Program> g_program;  // ends before the application object
Program& program() {
  if (!g_program) g_program = std::make_unique<Program>();
  return *g_program;
}

void BM_MemberReadsWhileIdle(benchmark::State& state) {
  Program& p = program();
  p.write("reads.qbs", "Sub Main\n  For i = 1 To 100000\n    x = Application.error\n  Next\nEnd Sub\n");
  for (auto _ : state) {
    shell::neighbours().runScriptOrProgram(nullptr, "reads.qbs");
    Program::untilEnded();
  }
}
BENCHMARK(BM_MemberReadsWhileIdle)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CompiledScriptStart(benchmark::State& state) {
  Program& p = program();
  const std::string src = p.write("first.qbs", "Sub Main\n  x = Application.error\nEnd Sub\n");
  shell::neighbours().scriptCompile(nullptr, src, false);
  for (auto _ : state) {
    shell::neighbours().runScriptOrProgram(nullptr, "first.qbc");
    Program::untilEnded();
  }
}
BENCHMARK(BM_CompiledScriptStart)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_program.reset();
  return 0;
}
