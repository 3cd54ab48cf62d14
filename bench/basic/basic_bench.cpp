// Targets (release build): the 10M-iteration loop under 1 s, a 10,000-line source compiled
// under 100 ms, a member call through the callback under 200 ns.
#include <benchmark/benchmark.h>

#include <string>

#include "basic/builtins.h"
#include "basic/engine.h"

using namespace basic;

namespace {

// The callback does nothing, so BM_MemberCall times the engine's way into a member and back, not
// any work done by the member.
void noop(BasContext*, uint16_t, uint16_t, BasArgs*) {}

// Built on the first call and then shared by all the benchmarks here; it is kept until the process
// ends.
BasInstance* engine() {
  static BasInstance* inst = [] {
    BasInstance* i = basCreateInstance(7, 0, nullptr);
    BuiltinsModel m;
    BiMember sleep;
    sleep.kind = BI_METHOD;
    sleep.name = "TelvaneSleep";
    sleep.id = 45;
    sleep.args = {{BAS_T_LONG, {}}};
    sleep.minCount = 1;
    m.functions.push_back(sleep);
    auto image = biWriteImage(m);
    basRegisterLibraryImage(i, "Telvane", noop, image.data(), image.size());
    return i;
  }();
  return inst;
}

// Owns one compiled source. prog stays null when basCompile fails, so callers test it before
// run().
struct Compiled {
  ScriptCompileBlock rec;
  BasProgram* prog = nullptr;
  explicit Compiled(const std::string& src) {
    rec.source = src.c_str();
    rec.instance = engine();
    if (basCompile(&rec) != 0) return;
    int err;
    char text[256];
    prog = basCreateProgram(engine(), &rec.module, &err, text);
  }
  ~Compiled() {
    // The program goes first, then the three module blocks it was created from.
    basFreeProgram(prog);
    basFreeBlock(rec.module.blockA);
    basFreeBlock(rec.module.blockB);
    basFreeBlock(rec.module.blockC);
  }
  // Each run makes and destroys its own context, so that cost is part of the measured time.
  void run() {
    int err;
    BasContext* ctx = basCreateContext(prog, nullptr, 4, &err);
    basRunContext(ctx);
    basDestroyContext(ctx);
  }
};

void BM_ForLoop10M(benchmark::State& state, const char* decl) {
  // The sum stays small: 1,428,571 full cycles of 21 plus 1 + 2 + 3 give 29,999,997, well inside a
  // 32-bit Long.
  Compiled c(std::string("Sub Main\n") + decl + "  For i = 1 To 10000000\n    n = n + i Mod 7\n  Next\nEnd Sub\n");
  if (!c.prog) { state.SkipWithError("the loop does not compile"); return; }
  for (auto _ : state) c.run();
}
BENCHMARK_CAPTURE(BM_ForLoop10M, typed, "  Dim i As Long, n As Long\n")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ForLoop10M, untyped, "")->Unit(benchmark::kMillisecond);

void BM_Compile10kLines(benchmark::State& state) {
  std::string src;
  // Each function is 20 lines (header, Dim, 16 statements, result, End Function), so 500 make
  // 10,000 and Main brings the count to 10,002.
  for (int r = 0; r < 500; ++r) {
    src += "Function F" + std::to_string(r) + "(a As Long, ByVal s As String) As Long\n";
    src += "  Dim k As Long, t As String\n";
    for (int l = 0; l < 16; ++l) {
      switch (l % 4) {
        case 0: src += "  k = k + a * " + std::to_string(l) + " Mod 7\n"; break;
        case 1: src += "  If k > " + std::to_string(l) + " Then t = t & Left$(s, 2) Else t = \"x\"\n"; break;
        case 2: src += "  For k = 1 To 3: a = a + k: Next\n"; break;
        default: src += "  TelvaneSleep k\n"; break;
      }
    }
    src += "  F" + std::to_string(r) + " = k\nEnd Function\n";
  }
  src += "Sub Main\nEnd Sub\n";
  state.counters["lines"] = double(std::count(src.begin(), src.end(), '\n'));
  for (auto _ : state) {
    ScriptCompileBlock rec;
    rec.source = src.c_str();
    rec.instance = engine();
    // SkipWithError does not leave a range-based loop by itself, hence the break.
    if (basCompile(&rec) != 0) { state.SkipWithError("the source does not compile"); break; }
    // The blocks are released in every iteration, inside the timed part, so memory does not grow
    // with the iteration count.
    basFreeBlock(rec.module.blockA);
    basFreeBlock(rec.module.blockB);
    basFreeBlock(rec.module.blockC);
  }
}
BENCHMARK(BM_Compile10kLines)->Unit(benchmark::kMillisecond);

// One million member calls; the time per item is one call with its loop step.
void BM_MemberCall(benchmark::State& state) {
  Compiled c("Sub Main\n  Dim i As Long\n  For i = 1 To 1000000\n    TelvaneSleep i\n  Next\nEnd Sub\n");
  if (!c.prog) { state.SkipWithError("the calls do not compile"); return; }
  for (auto _ : state) c.run();
  // At the 200 ns target, one iteration of a million calls takes 200 ms, or 5 million items per
  // second.
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000000);
}
BENCHMARK(BM_MemberCall)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
