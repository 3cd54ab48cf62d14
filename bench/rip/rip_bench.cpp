// The RIPscrip core: a full-screen scene of 2,000 commands (lines, bars, circles, polygons, 50
// flood fills, text in fonts 0-10, 40 buttons) parsed and drawn (target under 20 ms), the parser
// alone over command lines whose drawing is switched off (target above 50 MB/s), and hostile
// lines (a command collecting 100 KB, a line of many letters) that must cost linear time; the
// variable database of 1,000 variables written back (target under 10 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <stdlib.h>

#include "ripcore/ripcore.h"

namespace {

std::string b36(int v, int w = 2) { return rip::ripBase36(v, w); }

// The scene: 2,000 commands on lines of their own.
std::string scene(int* commands) {
  std::string s;
  int n = 0;
  auto add = [&](const std::string& c) {
    s += "!|" + c + "\r\n";
    ++n;
  };
  unsigned seed = 12345;
  auto rnd = [&](int m) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<unsigned>(m));
  };
  for (int i = 0; i < 40; ++i) {
    add("1B0000020" + b36(256 | 1024 | 8 | 512, 4).substr(1) + "0" + b36(2) + "0F000F0807000000000000000000");
    add("1U" + b36(10 + (i % 8) * 78) + b36(260 + (i / 8) * 17) + b36(80 + (i % 8) * 78) + b36(274 + (i / 8) * 17) +
        "000<>B" + std::to_string(i) + "<>b" + std::to_string(i));
  }
  for (int f = 0; f <= 10; ++f) {
    add("c" + b36(1 + f % 15));
    add("Y" + b36(f) + "00" + b36(f == 0 ? 1 : 2) + "00");
    for (int k = 0; k < 4; ++k) add("@" + b36(5 + k * 150) + b36(5 + f * 22) + "Font " + std::to_string(f) + " text");
  }
  for (int i = 0; i < 50; ++i) {
    int x = 10 + (i % 10) * 62, y = 200 + (i / 10) * 10;
    add("c0F");
    add("R" + b36(x) + b36(y) + b36(x + 50) + b36(y + 8));
    add("S" + b36(1 + i % 11) + b36(1 + i % 14));
    add("F" + b36(x + 5) + b36(y + 4) + "0F");
  }
  while (n < 2000) {
    switch (n % 4) {
      case 0: add("c" + b36(rnd(16)) + "|L" + b36(rnd(640)) + b36(rnd(350)) + b36(rnd(640)) + b36(rnd(350))); break;
      case 1: add("S" + b36(rnd(12)) + b36(rnd(16)) + "|B" + b36(rnd(600)) + b36(rnd(320)) + b36(rnd(640)) + b36(rnd(350))); break;
      case 2: add("C" + b36(rnd(640)) + b36(rnd(350)) + b36(5 + rnd(60))); break;
      default: {
        std::string p = "p04";
        for (int k = 0; k < 4; ++k) p += b36(rnd(640)) + b36(rnd(350));
        add(p);
      }
    }
  }
  *commands = n;
  return s;
}

struct Core {
  rip::RipRecordingHost host;
  rip::RipMemoryFolder ripFolder, base, temp;
  rip::RipDiskFolder fonts{TV_RIP_FONTS_DIR};
  rip::RipCore core{host, rip::RipFolders{&ripFolder, &base, &temp, &fonts}};
  Core() { core.Open(); }
};

void BM_SceneParsedAndDrawn(benchmark::State& state) {
  int commands = 0;
  std::string s = scene(&commands);
  Core c;
  for (auto _ : state) {
    c.core.PutHostText("!|*\r\n");
    c.core.PutHostText(s);
    benchmark::DoNotOptimize(c.core.pixels());
  }
  state.counters["commands"] = commands;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_SceneParsedAndDrawn)->Unit(benchmark::kMillisecond);

void BM_ParsingAlone(benchmark::State& state) {
  int commands = 0;
  std::string s = scene(&commands);
  // Graphics and the text window off: every command is assembled and decoded, nothing drawn.
  std::string text;
  while (text.size() < (8u << 20)) text += s;
  for (char& ch : text)
    if (ch == 'F' || ch == 'U' || ch == '@' || ch == 'T') ch = 'X';
  Core c;
  c.core.PutHostText("!|v00000000|w0000000000\r");
  for (auto _ : state) c.core.PutHostText(text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParsingAlone)->Unit(benchmark::kMillisecond);

void BM_HostileLines(benchmark::State& state) {
  // "!|1K" and 100 KB of Z; "!|" and 100 KB of L: both linear in their length.
  std::string a = "!|1K" + std::string(100000, 'Z') + "\r";
  std::string b = "!|" + std::string(100000, 'L') + "\r";
  std::string c = "!|1\x1b" "0000" + std::string(3000, '(') + "\r";
  Core core;
  for (auto _ : state) {
    core.core.PutHostText(a);
    core.core.PutHostText(b);
    core.core.PutHostText(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.size() + b.size() + c.size()));
}
BENCHMARK(BM_HostileLines)->Unit(benchmark::kMicrosecond);

// The variable database written back at a terminal's end: 1,000 saved variables to a folder on
// disk, written atomically (target under 10 ms).
void BM_DatabaseWriteBack(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "ripdb-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  {
    rip::RipDiskFolder folder(dir);
    rip::VariableDatabase db(&folder, "database.dat");
    for (int i = 0; i < 1000; ++i) db.Set("VAR" + std::to_string(i), "value of variable " + std::to_string(i), true);
    for (auto _ : state) benchmark::DoNotOptimize(db.Save());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DatabaseWriteBack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
