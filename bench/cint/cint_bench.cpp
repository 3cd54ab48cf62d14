// cint_bench: times a 10-million-step for loop run by the interpreter (target under 2 s)
// beside the same loop in perl -e, reads a generated 5,000-line script (target under
// 50 ms), and reports the peak resident memory (target under 10 MB); then the ZTCINT
// program from its start to the first statement of main (a script calling exit(0), median
// under 20 ms) and 1,000,000 strlen calls of the run-time library (under 0.5 s).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cint/interp.h"
#include "cint/runtime.h"
#include "platform/system.h"

namespace {

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string writeScript(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

double best(int rounds, const std::string& path, cint::RunOptions& o, cint::Outcome& out) {
  double b = 1e9;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    out = cint::runScript(path, o);
    b = std::min(b, seconds(t0));
  }
  return b;
}

double perlLoop() {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execlp("perl", "perl", "-e", "my $x = 0; for (my $i = 0; $i < 10000000; $i++) { $x = $x + 1; }",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds(t0);
}

// Starts ZTCINT (beside this program) on a script; answers the seconds until it ended.
double programRun(const std::string& script) {
  std::string prog = plat::programFolder() + "/ZTCINT";
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl(prog.c_str(), prog.c_str(), "[]", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds(t0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  auto dir = std::filesystem::temp_directory_path() / ("cint-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  int errors = 0;
  cint::RunOptions o;
  o.report = [&](const cint::Report& r) {
    std::fprintf(stderr, "%s\n", r.text.c_str());
    ++errors;
    return cint::Answer::Continue;
  };
  std::string out;
  o.debugOutput = [&](std::string_view t) { out += t; };
  cint::Outcome outcome;

  std::string loop = writeScript(dir / "loop.c",
                                 "int i, x;\n"
                                 "int main()\n{\n"
                                 "  for (i = 0; i < 10000000; i++) x = x + 1;\n"
                                 "}\nx\n"
                                 "run\n");
  double tLoop = best(rounds, loop, o, outcome);
  double tPerl = perlLoop();

  std::string big;
  for (int k = 0; k < 416; ++k) {  // 12 lines each
    std::string n = std::to_string(k);
    big += "int g" + n + ";\nchar s" + n + "[4];\n";
    big += "int f" + n + "(a, b)\nchar *b;\n{\n  int t;\n  t = a * 2 + g" + n + ";\n";
    big += "  if (t > 10) {\n    t = t - b[0];\n  }\n  return t;\n}\n";
  }
  big += "int main()\n{\n  return 0;\n}\n";
  std::string bigPath = writeScript(dir / "big.c", big);
  double tRead = best(rounds, bigPath, o, outcome);

  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  double rssMb = double(ru.ru_maxrss) / 1024.0;

  // The program's start: the median of 21 runs of a script that only calls exit(0).
  std::string quick = writeScript(dir / "exit.c", "int main()\n{\n  exit(0);\n}\n");
  std::vector<double> starts;
  for (int k = 0; k < 21; ++k) starts.push_back(programRun(quick));
  std::sort(starts.begin(), starts.end());
  double tStart = starts[starts.size() / 2];
  bool startOk = starts.front() >= 0 && tStart < 0.02;

  // 1,000,000 strlen calls through the run-time library's row.
  cint::Runtime runtime;
  cint::RunOptions rt = o;
  rt.builtins = &cint::runtimeTable();
  rt.builtinContext = &runtime;
  std::string calls = writeScript(dir / "strlen.c",
                                  "int i, n;\n"
                                  "int main()\n{\n"
                                  "  for (i = 0; i < 1000000; i++) n = strlen(\"a text of some length\");\n"
                                  "}\n");
  double tStrlen = best(rounds, calls, rt, outcome);
  std::filesystem::remove_all(dir);

  std::printf("for loop, 10,000,000 steps:  cint %.3f s  perl -e %.3f s  (target under 2 s)%s\n", tLoop,
              tPerl, tLoop < 2 ? "" : "  MISSED");
  std::printf("reading a %d-line script:    %.1f ms  (target under 50 ms)%s\n",
              int(std::count(big.begin(), big.end(), '\n')), tRead * 1000, tRead < 0.05 ? "" : "  MISSED");
  std::printf("peak resident memory:        %.1f MB  (target under 10 MB)%s\n", rssMb,
              rssMb < 10 ? "" : "  MISSED");
  std::printf("ZTCINT start to main, median: %.1f ms  (target under 20 ms)%s\n", tStart * 1000,
              startOk ? "" : "  MISSED");
  std::printf("1,000,000 strlen calls:      %.3f s  (target under 0.5 s)%s\n", tStrlen,
              tStrlen < 0.5 ? "" : "  MISSED");
  if (errors) std::printf("(%d errors reported)\n", errors);
  return tLoop < 2 && tRead < 0.05 && rssMb < 10 && startOk && tStrlen < 0.5 && !errors ? 0 : 1;
}
