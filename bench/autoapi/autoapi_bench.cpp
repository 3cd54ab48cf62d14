// The automation library against the scripted server in a process of its own (this program
// started again with --serve): a GetVersion round trip through tvGetVersion and, for
// comparison, the bare DDE request and answer through the transport; tvInitialize with
// tvTerminate; and the processor time of a silent wait.
// Targets: round trip median under 150 us, 99th percentile under 500 us; connect and
// disconnect under 50 ms median; a 10 s silent wait under 50 ms of processor time.
// Usage: autoapi_bench [CALLS [WAIT_SECONDS]]   (defaults 5000 and 10)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "dde_test_support.h"
#include "script_server.h"
#include "zt32auto/hooks.h"
#include "zt32auto/zt32auto.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps fractions of a microsecond; every timing below passes through here, and the silent wait
// divides the result by 1e6 to get seconds.
double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Stats {
  double median, p99, max;
};
// Takes the samples by value, so sorting leaves the caller's vector in its measured order. A
// quantile is the element at q times the count, cut to an integer and capped at the last index:
// 5000 samples give indexes 2500 and 4950. The vector must not be empty, since both the cap and
// back() need an element.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
  return {at(0.5), at(0.99), v.back()};
}

int serve() {
  if (!plat::ddeTransportStart()) return 2;
  autotest::ScriptServer server;
  // Matching is by prefix, so these rules also cover commands with arguments after the name. Any
  // other command gets the positive acknowledgement. The silent rule is what makes the timed wait
  // in main run to its limit.
  server.rules = {{"GetVersion", "text:7.00"}, {"WaitForString", "silent"}};
  autotest::startScriptServer(&server);
  ddetest::serveUntilInputCloses();
  autotest::stopScriptServer(&server);
  plat::ddeTransportStop();
  return 0;
}

// The bare transport: one request and its data answer between plain windows.
struct Bare {
  // Cleared before each request and set by bareProc when the data arrives; the loop in main waits
  // on it.
  bool answered = false;
  plat::HWND server = 0;
};
plat::LRESULT bareProc(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  auto* b = static_cast<Bare*>(plat::getWindowUserPtr(h));
  // Messages that come before main has set the user pointer take the default path.
  if (!b) return plat::defWindowProc(h, msg, w, l);
  uint32_t lo = 0, hi = 0;
  // Here the acknowledgement answers the initiate, so its parameter holds the application and
  // topic atoms. The receiver releases both and keeps the sender as the window to send requests
  // to.
  if (msg == plat::WM_DDE_ACK && l) {
    if (plat::ddeInitApp(l)) plat::globalDeleteAtom(plat::ddeInitApp(l));
    if (plat::ddeInitTopic(l)) plat::globalDeleteAtom(plat::ddeInitTopic(l));
    b->server = static_cast<plat::HWND>(w);
  } else if (msg == plat::WM_DDE_DATA) {
    plat::unpackDDElParam(msg, l, &lo, &hi);
    // The answer hands over its data block and item atom. Freeing both here keeps thousands of
    // calls from piling up blocks and atom references.
    if (lo) plat::globalFree(lo);
    if (hi) plat::globalDeleteAtom(static_cast<plat::ATOM>(hi));
    b->answered = true;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) return serve();
  // Text that is not a number becomes 0 and so counts as 100 calls.
  int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
  int waitSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

  char tmpl[] = "/tmp/autoapi-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  // Set before the fork, so that the server process inherits the same runtime folder.
  setenv("XDG_RUNTIME_DIR", tmpl, 1);
  // No program exists at this path, so a failed connection cannot start a real ZT32 and measure
  // that instead.
  zt32auto::setProgramPath("/nonexistent/ZT32");
  int in[2], out[2];
  if (pipe(in) || pipe(out)) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The child must drop its own copy of the write end, or its standard input would never reach
    // end of file when the parent closes in[1].
    close(in[1]);
    close(out[0]);
    execl("/proc/self/exe", argv[0], "--serve", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  // With this copy closed, a child that dies early ends the read loop below with end of file
  // instead of leaving it blocked.
  close(out[1]);
  char c;
  std::string line;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  if (line != "ready") {
    std::fprintf(stderr, "autoapi_bench: the server did not start\n");
    return 1;
  }
  if (!plat::isClassRegistered("BenchOwner")) plat::registerClass({"BenchOwner", plat::defWindowProc, 0});
  plat::HWND owner = plat::createWindow("BenchOwner");
  int status = 0;

  // Round trips.
  int32_t h = tvInitialize(owner, 0, 0, nullptr);
  if (h <= 0) {
    std::fprintf(stderr, "autoapi_bench: no connection (%d)\n", h);
    return 1;
  }
  std::vector<double> t;
  char buf[32];
  for (int i = 0; i < calls; ++i) {
    auto t0 = Clock::now();
    if (tvGetVersion(h, sizeof buf, buf) != 0) {
      std::fprintf(stderr, "autoapi_bench: GetVersion failed\n");
      return 1;
    }
    t.push_back(us(Clock::now() - t0));
  }
  Stats s = stats(t);
  bool ok = s.median < 150 && s.p99 < 500;
  std::printf("%-34s calls %6d  median %7.1f us  p99 %7.1f us  max %8.1f us  %s\n", "GetVersion round trip", calls,
              s.median, s.p99, s.max, ok ? "(within target)" : "(OVER TARGET)");
  // A missed target is only recorded, so the remaining measurements still run.
  status |= ok ? 0 : 1;

  // The same request without the library.
  {
    if (!plat::isClassRegistered("BenchBare")) plat::registerClass({"BenchBare", bareProc, 0});
    plat::HWND client = plat::createWindow("BenchBare");
    Bare state;
    plat::setWindowUserPtr(client, &state);
    plat::ATOM app = plat::globalAddAtom("Telvane-MAX-DDE"), topic = plat::globalAddAtom("Telvane-MAX-SCRIPT");
    // The loop below starts without pumping messages first, so bareProc must have stored the
    // server window by the time this send returns.
    plat::sendMessage(plat::HWND_BROADCAST, plat::WM_DDE_INITIATE, client, plat::makeDDEInitLParam(app, topic));
    plat::globalDeleteAtom(app);
    plat::globalDeleteAtom(topic);
    t.clear();
    // Without a server window no request is made, t stays empty and the statistics are skipped.
    for (int i = 0; state.server && i < calls; ++i) {
      auto t0 = Clock::now();
      state.answered = false;
      // Each request needs a fresh atom reference, because bareProc deletes the one that comes
      // back with the answer.
      plat::ATOM item = plat::globalAddAtom("GetVersion");
      plat::postMessage(state.server, plat::WM_DDE_REQUEST, client,
                        plat::packDDElParam(plat::WM_DDE_REQUEST, plat::CF_TEXT, item));
      while (!state.answered) {
        plat::Msg m;
        while (plat::peekMessage(m)) plat::dispatchMessage(m);
        // Checked again after the queue is drained, so an answer just dispatched does not lead to
        // another wait.
        if (!state.answered) plat::waitMessage(1000);
      }
      t.push_back(us(Clock::now() - t0));
    }
    if (!t.empty()) {
      s = stats(t);
      std::printf("%-34s calls %6d  median %7.1f us  p99 %7.1f us  max %8.1f us\n", "bare DDE request (comparison)", calls,
                  s.median, s.p99, s.max);
    }
    if (state.server) plat::postMessage(state.server, plat::WM_DDE_TERMINATE, client, 0);
    plat::Msg m;
    while (plat::peekMessage(m)) plat::dispatchMessage(m);
    plat::destroyWindow(client);
  }

  // Connecting and disconnecting.
  t.clear();
  // The connection h stays open throughout, so each round adds and removes a further conversation.
  for (int i = 0; i < 200; ++i) {
    auto t0 = Clock::now();
    int32_t k = tvInitialize(owner, 0, 0, nullptr);
    if (k <= 0 || tvTerminate(k, 0) != 0) {
      std::fprintf(stderr, "autoapi_bench: connect failed\n");
      return 1;
    }
    t.push_back(us(Clock::now() - t0));
  }
  s = stats(t);
  ok = s.median < 50000;
  std::printf("%-34s times  %6d  median %7.1f us  p99 %7.1f us  max %8.1f us  %s\n", "tvInitialize + tvTerminate", 200,
              s.median, s.p99, s.max, ok ? "(within target)" : "(OVER TARGET)");
  status |= ok ? 0 : 1;

  // A silent wait: the server never answers, the limit ends it.
  zt32auto::Limits l = zt32auto::limits();
  // Removes the extra allowance on top of the requested time; the other limits keep their values.
  l.waitExtraMs = 0;
  zt32auto::setLimits(l);
  rusage r0{}, r1{};
  // Counts this process with all its threads, but not the server child.
  getrusage(RUSAGE_SELF, &r0);
  auto w0 = Clock::now();
  int16_t r = tvWaitForString(h, 1, "never", waitSeconds * 1000);
  double wall = us(Clock::now() - w0) / 1e6;
  getrusage(RUSAGE_SELF, &r1);
  // User and system time together in milliseconds: 1 s and 20000 us give 1020.
  auto cpu = [](const rusage& x) {
    return double(x.ru_utime.tv_sec + x.ru_stime.tv_sec) * 1e3 + double(x.ru_utime.tv_usec + x.ru_stime.tv_usec) / 1e3;
  };
  double cpuMs = cpu(r1) - cpu(r0);
  // The allowance scales with the wait: 50 ms for 10 s, 10 ms for 2 s.
  double target = 50.0 * waitSeconds / 10.0;
  // The result must be the time-out as well, or a call that failed at once would pass for using
  // little processor time.
  ok = r == TV_ERR_DDE_TIMED_OUT && cpuMs < target;
  std::printf("%-34s %5.1f s  processor %6.2f ms (result %d)  %s\n", "silent wait", wall, cpuMs, r,
              ok ? "(within target)" : "(OVER TARGET)");
  status |= ok ? 0 : 1;
  std::printf("%-34s not measured: ZT32 does not serve the automation conversation yet\n", "round trip to ZT32");

  tvTerminate(h, 0);
  plat::destroyWindow(owner);
  // Closing the pipe ends the server's input and lets it finish; waiting for the child before this
  // would block forever.
  close(in[1]);
  waitpid(pid, nullptr, 0);
  plat::ddeTransportStop();
  std::string dir = tmpl;
  // rmdir removes only empty folders, so the inner one has to go first.
  rmdir((dir + "/telvane").c_str());
  rmdir(tmpl);
  return status;
}
