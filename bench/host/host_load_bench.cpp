// Hosts under load: one ZT32 (started by the automation library, offscreen, private folders)
// with a session for each host, each answering on a port of its own on 127.0.0.1, and a zt32host
// for each session, bound to it by the session's token as ZT32 starts one. As many scripted
// Telnet callers, one a thread, log on as new callers, type ZDOWN for a file of their own in the
// file area (every byte value) at once and hand their stream to lrzsz's rz. Every file must
// arrive whole. Targets: the processor time of ZT32 and all the hosts together under the wall
// time of the transfers (below one core), and each host under 2% of a core during its transfer.
// Usage: host_load_bench [SESSIONS [MEGABYTES]]   (default 8 10)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/folders.h"
#include "loopback_port.h"
#include "platform/system.h"
#include "telnet_stream_caller.h"
#include "zt32auto/hooks.h"
#include "zt32auto/zt32auto.h"
#include "ztsf/ztsf.h"
#include "../private_home.h"
#include "../process_cpu.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kItemDestination = 29;
using benchsupport::cpuSeconds;
constexpr auto kStepLimit = std::chrono::seconds(120);     // a prompt, a log-on, a port to listen
constexpr auto kTransferLimit = std::chrono::seconds(900);  // one file's transfer

// Whether process PID still runs (not gone, not a zombie).
bool running(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] != 'Z';
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The token ZT32 puts on the command line of a program it starts for a session: the handle and
// two check digits (the sum of its digits, modulo 100).
std::string sessionToken(int32_t session) {
  int check = 0;
  for (int32_t v = session; v > 0; v /= 10) check = (check + v % 10) % 100;
  char buf[40];
  std::snprintf(buf, sizeof buf, "[TELVANE:%d%02d]", session, check);
  return buf;
}

// COUNT bytes in which every value occurs (the Telnet and ZMODEM escapes among them), a run of
// its own for each SEED.
std::string loadFile(size_t count, uint32_t seed) {
  std::string data(count, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (size_t i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    data[i] = static_cast<char>(i % 4096 < 256 ? i % 4096 : x >> 56);  // each value at least once
  }
  return data;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One host: its session, its port, its process and what its caller measured.
struct Line {
  int index = 0;
  uint16_t port = 0;
  int32_t session = 0;
  pid_t hostPid = -1;
  std::string folder, file, data;  // the caller's folder, the file's name, its bytes
  // Filled by the caller's thread.
  std::string failure;
  double hostCpu0 = 0, hostCpu1 = 0;
  double programCpu1 = 0, hostsCpu1 = 0;  // ZT32 and all the hosts as this transfer ended
  Clock::time_point start, end;
  int rzStatus = -1;
};

// Everything the callers share: the start of the transfers waits for every log-on.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int loggedOn = 0, failed = 0;
  bool open = false;
  std::atomic<int> finished{0};  // callers whose run is over
  void arrive(bool ok) {
    std::lock_guard<std::mutex> l(m);
    ++(ok ? loggedOn : failed);
    cv.notify_all();
  }
};

// Pumps CALLER until DONE answers true or the limit passes.
template <typename Done>
bool pumpUntil(telnettest::StreamCaller& caller, Done done, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    caller.pump();
    if (done()) return true;
    if (Clock::now() > until || !caller.up()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool shown(telnettest::StreamCaller& caller, const std::string& text, size_t from) {
  return pumpUntil(
      caller, [&] { return caller.shown.find(text, std::min(from, caller.shown.size())) != std::string::npos; },
      kStepLimit);
}

// A caller of its own name registers, waits at the gate, downloads its file with rz and quits.
void callerRun(Line& line, Gate& gate, const std::function<std::pair<double, double>()>& programCpu) {
  struct Finished {
    Gate& g;
    ~Finished() { ++g.finished; }
  } finished{gate};
  static const char* const names[] = {"Ada",    "Grace",   "Alan",   "Edsger", "Barbara", "Donald", "Frances",
                                      "Niklaus", "Dennis", "Ken",    "Radia",  "Leslie",  "Butler", "Fran",
                                      "John",   "Margaret"};
  telnettest::StreamCaller caller;
  auto logOn = [&]() -> bool {
    if (!caller.connect(line.port)) return line.failure = "no call", false;
    if (!shown(caller, "First name: ", 0)) return line.failure = "no log-on prompt: " + caller.shown, false;
    caller.type(std::string(names[line.index % 16]) + " Loadtester" + char('a' + line.index / 16) + "\r");
    if (!shown(caller, "Password  : ", 0)) return line.failure = "no password prompt", false;
    caller.type("Load7bench\r");
    if (!shown(caller, "NEW caller? (Yes or No): ", 0)) return line.failure = "not asked as a new caller", false;
    caller.type("y\r");
    if (!shown(caller, "[Telvane MAX Host] C:\\>", 0)) return line.failure = "no host prompt", false;
    return true;
  };
  const bool ok = logOn();
  gate.arrive(ok);
  {
    std::unique_lock<std::mutex> l(gate.m);
    gate.cv.wait(l, [&] { return gate.open; });
  }
  if (!ok) return;

  size_t at = caller.shown.size();
  caller.type("ZDOWN " + line.file + "\r");
  if (!shown(caller, "Ready to download\r", at)) {
    line.failure = "the host did not start the download: " + caller.shown.substr(at);
    return;
  }
  line.start = Clock::now();
  line.hostCpu0 = cpuSeconds(line.hostPid);
  if (!caller.handTo({"rz", "-q", "-y"}, line.folder)) {
    line.failure = "rz did not start";
    return;
  }
  const bool ended = pumpUntil(caller, [&] { return caller.childStatus() >= 0; }, kTransferLimit);
  line.end = Clock::now();
  line.hostCpu1 = cpuSeconds(line.hostPid);
  std::tie(line.programCpu1, line.hostsCpu1) = programCpu();
  line.rzStatus = caller.childStatus();
  if (!ended) {
    line.failure = "rz did not end";
    return;
  }
  if (!shown(caller, "Transfer successful.", at)) {
    line.failure = "the host did not report the transfer: " + caller.shown.substr(at);
    return;
  }
  at = caller.shown.size();
  caller.type("QUIT\r");
  if (!shown(caller, "Thanks for calling...", at)) line.failure = "no good-bye";
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 64) : 8;
  const size_t megabytes = argc > 2 ? size_t(std::clamp(std::atoi(argv[2]), 1, 1024)) : 10;
  const std::string home = benchsupport::usePrivateHome("host-load-bench");
  if (home.empty()) return 2;
  zt32auto::setProgramPath(benchsupport::binaryFolder() + "/ZT32");

  std::string error;
  if (!host::prepareHostFolder(host::hostFolder(), &error)) {
    std::fprintf(stderr, "host_load_bench: host folder: %s\n", error.c_str());
    return 2;
  }
  const std::string area = host::hostFolder() + "/files";
  const std::vector<uint8_t> image = host::hostSessionTemplate();
  std::vector<Line> lines(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Line& l = lines[size_t(i)];
    l.index = i;
    do l.port = telnettest::freeLoopbackPort();
    while (l.port != 0 && std::any_of(lines.begin(), lines.begin() + i, [&](const Line& o) { return o.port == l.port; }));
    if (l.port == 0) return 2;
    l.file = "Load" + std::to_string(i + 1) + ".bin";
    l.data = loadFile(megabytes << 20, uint32_t(i));
    std::ofstream(area + "/" + l.file, std::ios::binary).write(l.data.data(), std::streamsize(l.data.size()));
    l.folder = home + "/caller" + std::to_string(i + 1);
    fs::create_directories(l.folder);
    // The host's own session, answering on this line's port.
    const std::string path = home + "/host" + std::to_string(i + 1) + ".zts";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    SFHANDLE sf = sfOpenSessionFile(path.c_str());
    const std::string destination = "127.0.0.1 " + std::to_string(l.port);
    sfPutSessionItem(sf, kItemDestination, uint32_t(destination.size() + 1), destination.c_str());
    sfCloseSessionFile(sf);
  }

  int status = 1;
  long programPid = 0;
  const auto begun = Clock::now();
  int32_t h = tvInitialize(0, 1, 0, "");  // starts ZT32
  if (h <= 0) {
    std::fprintf(stderr, "host_load_bench: ZT32 did not answer (%d)\n", h);
  } else {
    std::ifstream(plat::runtimeFolder() + "/ZT32.lock") >> programPid;
    bool started = true;
    const std::string hostPath = benchsupport::binaryFolder() + "/zt32host";
    for (int i = 0; i < count && started; ++i) {
      Line& l = lines[size_t(i)];
      l.session = tvOpenSession(h, (home + "/host" + std::to_string(i + 1) + ".zts").c_str());
      if (l.session < 1) {
        std::fprintf(stderr, "host_load_bench: session %d did not open (%d)\n", i + 1, l.session);
        started = false;
        break;
      }
      // The host as ZT32 runs it for a session: the token is its one argument.
      std::string token = sessionToken(l.session);
      std::string path = hostPath;
      char* hostArgv[] = {path.data(), token.data(), nullptr};
      if (posix_spawn(&l.hostPid, path.c_str(), nullptr, nullptr, hostArgv, environ) != 0) {
        l.hostPid = -1;
        started = false;
      }
    }
    const auto until = Clock::now() + kStepLimit;
    auto allListen = [&] {
      return std::all_of(lines.begin(), lines.end(), [](const Line& l) { return telnettest::listeningOn(l.port); });
    };
    while (started && !allListen() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!started || !allListen()) {
      for (const Line& l : lines)
        if (!telnettest::listeningOn(l.port))
          std::fprintf(stderr, "host_load_bench: host %d's session did not listen on port %u\n", l.index + 1, l.port);
      if (programPid > 0 && !running(pid_t(programPid))) std::fprintf(stderr, "host_load_bench: ZT32 has gone\n");
      for (const Line& l : lines)
        if (l.hostPid > 0 && !running(l.hostPid)) std::fprintf(stderr, "host_load_bench: host %d has gone\n", l.index + 1);
    } else {
      // The processor time of ZT32 and of all the hosts together.
      const std::function<std::pair<double, double>()> programCpu = [&] {
        double hosts = 0;
        for (const Line& l : lines) hosts += cpuSeconds(l.hostPid);
        return std::pair<double, double>(programPid > 0 ? cpuSeconds(pid_t(programPid)) : 0, hosts);
      };
      const auto listening = Clock::now();
      Gate gate;
      std::vector<std::thread> callers;
      for (Line& l : lines) callers.emplace_back(callerRun, std::ref(l), std::ref(gate), std::cref(programCpu));
      {
        std::unique_lock<std::mutex> lock(gate.m);
        gate.cv.wait(lock, [&] { return gate.loggedOn + gate.failed == count; });
      }
      // Every caller is at the prompt (or gave up): the downloads start at once.
      std::printf("ZT32 and %d hosts up and listening in %.1f s; %d callers logged on in %.1f s\n", count,
                  seconds(begun, listening), gate.loggedOn, seconds(listening, Clock::now()));
      const auto [zt0, hosts0] = programCpu();
      const auto t0 = Clock::now();
      {
        std::lock_guard<std::mutex> lock(gate.m);
        gate.open = true;
      }
      gate.cv.notify_all();
      // The data begin with the first file rz makes (the hosts pause before they send).
      Clock::time_point dataStart{};
      double dataZt0 = 0;
      while (gate.finished < count) {
        if (dataStart == Clock::time_point{} &&
            std::any_of(lines.begin(), lines.end(), [](const Line& l) { return fs::exists(l.folder + "/" + l.file); })) {
          dataStart = Clock::now();
          dataZt0 = programCpu().first;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      for (std::thread& t : callers) t.join();
      // The run ends with the last transfer: the times read as it ended.
      Clock::time_point last = t0;
      double zt1 = zt0, hosts1 = hosts0;
      for (const Line& l : lines)
        if (l.rzStatus >= 0 && l.end >= last) {
          last = l.end;
          zt1 = l.programCpu1;
          hosts1 = l.hostsCpu1;
        }
      const double wall = seconds(t0, last);
      const double ztCpu = zt1 - zt0, hostsCpu = hosts1 - hosts0;

      bool intact = true, hostsLight = true;
      for (const Line& l : lines) {
        const bool whole = l.failure.empty() && l.rzStatus == 0 && readAll(l.folder + "/" + l.file) == l.data;
        intact = intact && whole;
        const double span = l.rzStatus >= 0 ? seconds(l.start, l.end) : 0;
        const double share = span > 0 ? 100 * (l.hostCpu1 - l.hostCpu0) / span : -1;
        hostsLight = hostsLight && share >= 0 && share < 2;
        std::printf("  host %d (port %u, session %d): %s, transfer %.2f s, %.2f MB/s, zt32host %.2f%% of a core%s%s\n",
                    l.index + 1, l.port, l.session, whole ? "file intact" : "FILE BROKEN", span,
                    span > 0 ? double(l.data.size()) / 1048576.0 / span : 0.0, share,
                    l.failure.empty() ? "" : ": ", l.failure.c_str());
      }
      const double together = ztCpu + hostsCpu;
      const bool underWall = together < wall;
      std::printf("%d callers, %zu MB each by ZMODEM at once: wall %.2f s, CPU ZT32 %.2f s + hosts %.2f s = %.2f s "
                  "(%.0f%% of a core; target below one core) %s; each host under 2%% of a core during its transfer "
                  "%s; files %s\n",
                  count, megabytes, wall, ztCpu, hostsCpu, together, wall > 0 ? 100 * together / wall : 0.0,
                  underWall ? "PASS" : "FAIL", hostsLight ? "PASS" : "FAIL", intact ? "intact" : "BROKEN");
      if (dataStart != Clock::time_point{} && last > dataStart) {
        const double span = seconds(dataStart, last);
        std::printf("  (from the first file byte to the last transfer's end: %.2f s, %.0f MB/s in all, ZT32 %.2f s of "
                    "processor time, %.0f%% of a core)\n",
                    span, double(count) * double(megabytes) / span, zt1 - dataZt0, 100 * (zt1 - dataZt0) / span);
      }
      if (!intact && programPid > 0 && !running(pid_t(programPid))) std::printf("  ZT32 ended during the run\n");
      status = intact && underWall && hostsLight ? 0 : 1;
    }
    tvTerminate(h, 0);
  }
  for (const Line& l : lines)
    if (l.hostPid > 0) {
      kill(l.hostPid, SIGKILL);
      waitpid(l.hostPid, nullptr, 0);
    }
  if (programPid > 0) {  // ZT32 ends as it does on a SIGTERM
    kill(pid_t(programPid), SIGTERM);
    for (int i = 0; i < 400 && kill(pid_t(programPid), 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return status;
}
