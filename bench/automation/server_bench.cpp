// The automation server in ZT32 answering another process: tvGetVersion round trips through the
// automation library to a ZT32 that the library starts itself (offscreen, private folders).
// Targets: median under 1 ms, 99th percentile under 3 ms.
// Usage: automation_bench [CALLS]   (default 10000)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "zt32auto/hooks.h"
#include "zt32auto/zt32auto.h"
#include "../private_home.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string home = benchsupport::usePrivateHome("automation-bench");
  if (home.empty()) return 2;
  zt32auto::setProgramPath(benchsupport::binaryFolder() + "/ZT32");

  const auto t0 = Clock::now();
  int32_t h = tvInitialize(0, 1, 0, "");
  const double startMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (h <= 0) {
    std::fprintf(stderr, "automation_bench: ZT32 did not answer (%d)\n", h);
    return 1;
  }
  char version[32];
  for (int i = 0; i < 200; ++i) tvGetVersion(h, sizeof version, version);  // warm up
  std::vector<double> us;
  us.reserve(size_t(calls));
  for (int i = 0; i < calls; ++i) {
    auto a = Clock::now();
    if (tvGetVersion(h, sizeof version, version) != 0) {
      std::fprintf(stderr, "automation_bench: call %d failed\n", i);
      return 1;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
  }
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
  std::printf("cold start of ZT32 to the first answer: %.1f ms\n", startMs);
  std::printf("GetVersion round trip to ZT32, %d calls: median %.1f us (target < 1000), p99 %.1f us (target < 3000), max %.1f us\n",
              calls, at(0.5), at(0.99), us.back());
  tvTerminate(h, 0);
  // ZT32 ends as it does on a SIGTERM.
  std::ifstream lock(plat::runtimeFolder() + "/ZT32.lock");
  long pid = 0;
  lock >> pid;
  if (pid > 0) {
    kill(pid_t(pid), SIGTERM);
    for (int i = 0; i < 400 && kill(pid_t(pid), 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return at(0.5) < 1000 && at(0.99) < 3000 ? 0 : 1;
}
