// drivers_bench [MB]: throughput, CPU per MB and latency of the drivers' received-byte path.
//
// Each line runs through the real driver plug-in loaded by the connection layer (ZTCWSTD on a
// pty, ZTCWWS to a TCP peer on 127.0.0.1): a feeder thread writes at the far end; this thread
// is the engine thread, running the link's message loop, which takes the bytes out of the
// receive ring through RcvRefill on event 1235 and hands each to the received-byte hook.
// Latency: from one byte written at the far end to its arrival at that hook.
// A third line runs through a real Telnet host: the host program behind telnetd (socat on
// 127.0.0.1) writes the bytes on its raw terminal, and they come in through the driver's
// Telnet protocol; its figure counts from the first byte, after the negotiation.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"
#include "telnetd_host.h"
#include "ztutil/conn.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Sink {
  size_t target = 0;
  size_t got = 0;
  Clock::time_point first, last;
};

void receiveByte(void* context, uint8_t) {
  auto* s = static_cast<Sink*>(context);
  if (s->got == 0) s->first = Clock::now();
  if (++s->got == s->target) {
    s->last = Clock::now();
    plat::postQuitMessage(0);
  }
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void writeAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t k = write(fd, p, n);
    if (k < 0) {
      if (errno == EAGAIN || errno == EINTR) {
        pollfd pf{fd, POLLOUT, 0};
        poll(&pf, 1, 100);
        continue;
      }
      return;
    }
    p += k;
    n -= size_t(k);
  }
}

// One line under test: a port with its driver open, a link with the hook, the far end.
struct Rig {
  PortObject* port = nullptr;
  ztutil::LinkObject* link = nullptr;
  Sink sink;
  int far = -1;
  ~Rig() {
    if (link) ztutil::linkFree(link);
    if (port) ztutil::portFree(port);
    if (far >= 0) close(far);
  }
  bool make() {
    port = ztutil::portCreate(0);
    ztutil::LinkEngineHooks hooks;
    hooks.context = &sink;
    hooks.receiveByte = receiveByte;
    link = port ? ztutil::linkCreate(port, hooks) : nullptr;
    return link != nullptr;
  }
};

bool openSerial(Rig& rig) {
  int master = -1, slave = -1;
  char name[64];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
  close(slave);
  rig.far = master;
  if (!rig.make() || ztutil::portAttachDriver(rig.port, "ZTCWSTD.DLL") != 0) return false;
  DeviceCommonSettings s{};
  s.validMask = 15;
  s.speed = 115200;
  s.dataBits = 8;
  ztutil::portSetCommon(rig.port, &s);
  return ztutil::portActivate(rig.port, name) == 0;
}

bool waitConnected(Rig& rig) {
  auto end = Clock::now() + std::chrono::seconds(10);
  while (ztutil::portLinkState(rig.port) != 2 && Clock::now() < end) {
    plat::waitMessage(10);
    plat::Msg m;
    while (plat::peekMessage(m, 0, 0, 0, plat::PM_REMOVE)) plat::dispatchMessage(m);
  }
  return ztutil::portLinkState(rig.port) == 2;
}

bool connectTelnet(Rig& rig, unsigned port) {
  if (!rig.make() || ztutil::portAttachDriver(rig.port, "ZTCWWS.DLL") != 0) return false;
  if (ztutil::portActivate(rig.port, "Telnet") != 0) return false;
  char host[64];
  std::snprintf(host, sizeof host, "127.0.0.1 %u", port);
  return ztutil::portSpecial(rig.port, "Connect", host, sizeof host) == 0;
}

bool openTelnet(Rig& rig) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(server, 1) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return false;
  if (!connectTelnet(rig, ntohs(a.sin_port))) return false;
  rig.far = accept(server, nullptr, nullptr);
  close(server);
  return rig.far >= 0 && waitConnected(rig);
}

// The text the feeders send: no 0xFF and no CR, so every byte arrives as one.
std::vector<uint8_t> feedChunk() {
  std::vector<uint8_t> chunk(65536);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t(' ' + i % 90);
  return chunk;
}

// 16 MB from the host program behind telnetd: the call is made, and the bytes are counted
// from the first one that reaches the hook.
bool measureTelnetd(size_t bytes) {
  telnettest::TelnetdHost host;
  const std::string file = host.dir + "/feed.txt";
  {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    const auto chunk = feedChunk();
    for (size_t off = 0; off < bytes; off += chunk.size()) std::fwrite(chunk.data(), 1, std::min(chunk.size(), bytes - off), f);
    std::fclose(f);
  }
  if (!host.start("stty raw -echo\ncat '" + file + "'\nread -r line\n")) return false;
  Rig rig;
  rig.sink.target = bytes;
  const double cpu0 = cpuSeconds();
  if (!connectTelnet(rig, host.port)) return false;
  ztutil::linkRunMessageLoop(rig.link);
  const double cpu = cpuSeconds() - cpu0;
  const double secs = std::chrono::duration<double>(rig.sink.last - rig.sink.first).count();
  const double mb = double(bytes) / (1024.0 * 1024.0);
  std::printf("%-16s %8.1f MB/s  %8.2f ms CPU per MB (this process: driver and engine side)  %zu bytes\n",
              "telnet (telnetd)", mb / secs, cpu * 1000.0 / mb, rig.sink.got);
  ztutil::portDeactivate(rig.port);
  return rig.sink.got == bytes;
}

void measure(const char* what, Rig& rig, size_t bytes) {
  // Throughput: the feeder writes `bytes` (no 0xFF, which Telnet would undouble).
  const std::vector<uint8_t> chunk = feedChunk();
  rig.sink = Sink{};
  rig.sink.target = bytes;
  double cpu0 = cpuSeconds();
  auto t0 = Clock::now();
  std::thread feeder([&] {
    for (size_t off = 0; off < bytes; off += chunk.size()) writeAll(rig.far, chunk.data(), std::min(chunk.size(), bytes - off));
  });
  ztutil::linkRunMessageLoop(rig.link);
  feeder.join();
  double secs = std::chrono::duration<double>(rig.sink.last - t0).count();
  double cpu = cpuSeconds() - cpu0;
  double mb = double(bytes) / (1024.0 * 1024.0);
  std::printf("%-16s %8.1f MB/s  %8.2f ms CPU per MB (whole process, feeder included)  %zu bytes\n", what,
              mb / secs, cpu * 1000.0 / mb, rig.sink.got);

  // Latency: one byte at a time, the loop idle in between.
  std::vector<double> us;
  for (int i = 0; i < 200; ++i) {
    rig.sink = Sink{};
    rig.sink.target = 1;
    Clock::time_point sent;
    std::thread one([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      uint8_t b = 'x';
      sent = Clock::now();
      writeAll(rig.far, &b, 1);
    });
    ztutil::linkRunMessageLoop(rig.link);
    one.join();
    us.push_back(std::chrono::duration<double, std::micro>(rig.sink.last - sent).count());
  }
  std::sort(us.begin(), us.end());
  std::printf("%-16s latency to the received-byte hook (event 1235): median %.0f us, p90 %.0f us, max %.0f us\n",
              what, us[us.size() / 2], us[us.size() * 9 / 10], us.back());
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = argc > 1 ? size_t(std::strtoul(argv[1], nullptr, 10)) : 16;
  if (mb == 0 || mb > 4096) mb = 16;
  {
    Rig rig;
    if (!openSerial(rig)) {
      std::fprintf(stderr, "drivers_bench: the serial line over a pty did not open\n");
      return 1;
    }
    measure("serial (pty)", rig, mb << 20);
    ztutil::portDeactivate(rig.port);
  }
  {
    Rig rig;
    if (!openTelnet(rig)) {
      std::fprintf(stderr, "drivers_bench: the Telnet line over loopback did not open\n");
      return 1;
    }
    measure("telnet (loopback)", rig, mb << 20);
    ztutil::portDeactivate(rig.port);
  }
  if (!measureTelnetd(mb << 20)) {
    std::fprintf(stderr, "drivers_bench: the call through telnetd did not carry every byte\n");
    return 1;
  }
  return 0;
}
