// A host waiting for calls: ZT32 (started by the automation library, offscreen, private
// folders) and zt32host on its own session, answering on a free port of 127.0.0.1. Once the
// port listens, the processor time of both programs is read over a span of seconds. Target: the
// host under 1% of a core. Usage: host_idle_bench [SECONDS]   (default 10)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/folders.h"
#include "loopback_port.h"
#include "platform/system.h"
#include "zt32auto/hooks.h"
#include "zt32auto/zt32auto.h"
#include "ztsf/ztsf.h"
#include "../private_home.h"
#include "../process_cpu.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kItemDestination = 29;
using benchsupport::cpuSeconds;

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string home = benchsupport::usePrivateHome("host-idle-bench");
  if (home.empty()) return 2;
  zt32auto::setProgramPath(benchsupport::binaryFolder() + "/ZT32");

  // The host's folder as its first start makes it, answering on a port of our choice.
  const uint16_t port = telnettest::freeLoopbackPort();
  std::string error;
  if (port == 0 || !host::prepareHostFolder(host::hostFolder(), &error)) {
    std::fprintf(stderr, "host_idle_bench: host folder: %s\n", error.c_str());
    return 2;
  }
  SFHANDLE sf = sfOpenSessionFile((host::hostFolder() + "/zthost.zts").c_str());
  const std::string destination = "127.0.0.1 " + std::to_string(port);
  sfPutSessionItem(sf, kItemDestination, uint32_t(destination.size() + 1), destination.c_str());
  sfCloseSessionFile(sf);

  int status = 1;
  pid_t hostPid = -1;
  long programPid = 0;
  int32_t h = tvInitialize(0, 1, 0, "");  // starts ZT32
  if (h <= 0) {
    std::fprintf(stderr, "host_idle_bench: ZT32 did not answer (%d)\n", h);
  } else {
    std::ifstream(plat::runtimeFolder() + "/ZT32.lock") >> programPid;
    std::string hostPath = benchsupport::binaryFolder() + "/zt32host";
    char* hostArgv[] = {hostPath.data(), nullptr};
    if (posix_spawn(&hostPid, hostPath.c_str(), nullptr, nullptr, hostArgv, environ) != 0) hostPid = -1;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (hostPid > 0 && !telnettest::listeningOn(port) && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (hostPid <= 0 || !telnettest::listeningOn(port)) {
      std::fprintf(stderr, "host_idle_bench: the host's session did not listen\n");
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(2));  // start-up's own work settles
      const double host0 = cpuSeconds(hostPid), zt0 = programPid > 0 ? cpuSeconds(pid_t(programPid)) : 0;
      const auto t0 = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      const double span = std::chrono::duration<double>(Clock::now() - t0).count();
      const double hostShare = 100 * (cpuSeconds(hostPid) - host0) / span;
      const double ztShare = programPid > 0 ? 100 * (cpuSeconds(pid_t(programPid)) - zt0) / span : -1;
      std::printf("host waiting for calls, %d s: zt32host %.2f%% of a core (target < 1), ZT32 %.2f%%\n", seconds,
                  hostShare, ztShare);
      status = hostShare >= 0 && hostShare < 1 ? 0 : 1;
    }
    tvTerminate(h, 0);
  }
  if (hostPid > 0) {
    kill(hostPid, SIGKILL);
    waitpid(hostPid, nullptr, 0);
  }
  if (programPid > 0) {  // ZT32 ends as it does on a SIGTERM
    kill(pid_t(programPid), SIGTERM);
    for (int i = 0; i < 400 && kill(pid_t(programPid), 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return status;
}
