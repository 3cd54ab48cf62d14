// Opens and closes a session's engine link again and again: the time until the link stands and
// until the engine thread is joined (medians), the resident memory after 10 and after all cycles,
// and the time of one CommObj mailbox pass with sessions transferring.
// Usage: session_bench [CYCLES]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include "platform/system.h"
#include "platform/window.h"
#include "session/connect.h"
#include "session/connsettings.h"
#include "ztutil/conn.h"
#include "session/context.h"
#include "session/link.h"
#include "session/mailbox.h"
#include "session/msgwindow.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The first two numbers in statm are the total and the resident pages. With 4096-byte pages each
// counts 4 kB, so 2500 resident pages give 10000. An unreadable file gives 0.
long residentKb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

extern "C" char** environ;

// A Telnet host for every call: telnetd behind socat, forking per connection, on 127.0.0.1.
struct TelnetdServer {
  // Stays -1 when start() returns before the spawn, and the destructor then signals nothing.
  pid_t pid = -1;
  uint16_t port = 0;
  std::string prog;
  // Binds a socket to port 0 to learn a free port, closes it, and hands the number to socat. False
  // means that no port was found, socat could not be run, or it did not listen in time; in the
  // last case the destructor still ends the child.
  bool start(const std::string& dir) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The zeroed port lets the kernel choose one. getsockname writes the choice back into a, which
    // the connect loop below uses again.
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(s);
      return false;
    }
    port = ntohs(a.sin_port);
    ::close(s);
    prog = dir + "/host.sh";
    std::ofstream(prog) << "#!/bin/sh\nprintf 'ready\\r\\n'\nsleep 5\n";
    std::filesystem::permissions(prog, std::filesystem::perms::owner_all);
    std::vector<std::string> args = {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                                     "EXEC:/usr/sbin/telnetd -h -E " + prog};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must stay unchanged until the spawn. The
    // list has to end with a null.
    for (auto& x : args) argv.push_back(x.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);  // telnetd ends each call with 1
    int rc = posix_spawnp(&pid, "socat", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    // Up to 200 tries with 10 ms between them, about two seconds in all. Each successful try is a
    // real connection, closed at once.
    for (int i = 0; i < 200; ++i) {  // until it listens
      int t = ::socket(AF_INET, SOCK_STREAM, 0);
      bool up = ::connect(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(t);
      if (up) return true;
      usleep(10000);
    }
    return false;
  }
  ~TelnetdServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      // Reaps the child after the signal so that no zombie is left.
      waitpid(pid, nullptr, 0);
    }
  }
};

// Dispatches the context's window messages while it waits, as nothing else on this thread would.
// The condition is tested before the deadline, so one that already holds returns true even with no
// time left.
bool pumpUntil(session::SessionContext& c, const std::function<bool()>& done, int ms) {
  uint64_t end = plat::nowMs() + uint64_t(ms);
  while (!done()) {
    if (plat::nowMs() >= end) return false;
    plat::Msg m;
    while (plat::peekMessage(m, c.msgWindow)) plat::dispatchMessage(m);
    plat::waitMessage(5);
  }
  return true;
}

// Stands in for real sessions with fixed answers: every number is open and transferring, so each
// mailbox pass has running transfers to report on.
struct FixedSessions : session::MailboxSessions {
  bool isOpen(uint32_t) override { return true; }
  bool transferRunning(uint32_t) override { return true; }
  bool knowsPercent(uint32_t) override { return true; }
  // Stays within 1 to 100 and is never 0: session 1 gives 2, 99 gives 100, and 100 gives 1.
  uint32_t percentDone(uint32_t s) override { return s % 100 + 1; }
  uint32_t kilobytesDone(uint32_t s) override { return s; }
  std::string sessionName(uint32_t) override { return "bench"; }
  void bringDisplayToFront(uint32_t) override {}
};

}  // namespace

int main(int argc, char** argv) {
  // At least ten cycles are needed, because the first memory reading is taken after the tenth.
  int cycles = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  std::string dir = "/tmp/telvane-session-bench-" + std::to_string(getpid());
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  std::filesystem::create_directories(dir);
  TelnetdServer server;
  const bool telnet = server.start(dir);
  if (!telnet) std::printf("(no telnetd behind socat here: the cycles do not connect)\n");
  std::vector<double> up, down, connect;
  long rss10 = 0;
  for (int i = 0; i < cycles; ++i) {
    auto c = session::sessCreateContext(0, "", false);
    if (!c) return std::fprintf(stderr, "no context\n"), 1;
    // Only the link start lies between t0 and t1; creating the context is left out.
    auto t0 = Clock::now();
    if (!session::sessStartLink(*c)) return std::fprintf(stderr, "the link did not stand\n"), 1;
    auto t1 = Clock::now();
    if (telnet) {
      session::ConnectionSettings s;
      s.device = "Telnet";
      s.destination = "127.0.0.1 " + std::to_string(server.port);
      session::sessSetConnectionSettings(*c, s);
      auto c0 = Clock::now();
      // A nonzero result from sessConnect ends the bench at once. Otherwise the messages are
      // pumped for up to ten seconds until connState leaves 0.
      if (session::sessConnect(*c) != 0 || !pumpUntil(*c, [&] { return c->connState != 0; }, 10000))
        return std::fprintf(stderr, "cycle %d: the call did not come up\n", i), 1;
      connect.push_back(ms(Clock::now() - c0));
      ztutil::cnctHangUp(c->connection);
      // Gives the hang-up up to ten seconds before the link is stopped, so the call's end is not
      // part of the join time measured next.
      pumpUntil(*c, [&] { return c->connState == 0; }, 10000);
    }
    auto t2a = Clock::now();
    session::sessStopLink(*c);
    auto t2 = Clock::now();
    // The message window and the context go only after the link's thread has been joined.
    session::sessDestroyMsgWindow(*c);
    session::sessFreeContext(c);
    up.push_back(ms(t1 - t0));
    down.push_back(ms(t2 - t2a));
    // The tenth cycle is the base line, so what the first cycles allocate once and keep does not
    // count as growth.
    if (i == 9) rss10 = residentKb();
  }
  long rssEnd = residentKb();
  std::printf("link cycles            %d\n", cycles);
  std::printf("link standing, median  %.2f ms   (target under 20 ms)\n", median(up));
  std::printf("thread joined, median  %.2f ms   (target under 20 ms)\n", median(down));
  if (telnet) std::printf("call up (telnetd), median %.2f ms\n", median(connect));
  std::printf("resident after 10      %ld kB\n", rss10);
  std::printf("resident after %-4d    %ld kB   (growth %ld kB, target under 2048 kB)\n", cycles, rssEnd,
              rssEnd - rss10);

  FixedSessions sessions;
  session::CommObjMailbox box(sessions);
  // The process number in the name keeps two benches running at once from sharing a block.
  if (box.create("CommObjBench-" + std::to_string(getpid()))) {
    // Sessions 1 and 3 queue event 1, and session 2 queues event 3.
    for (uint32_t s = 1; s <= 3; ++s) box.queueTransferEvent(s % 2 ? 1 : 3, s);
    const int passes = 100000;
    auto t0 = Clock::now();
    for (int i = 0; i < passes; ++i) {
      box.poll();
      // The watcher takes what the pass published.
      uint8_t* b = box.block().data();
      // Bytes 6 to 9 here and 16 to 19 below are cleared, while bytes 5 and 15 are left alone.
      // Clearing them lets the next pass publish again; its small cost is part of the measured
      // time.
      b[1 * 5 + 1] = b[1 * 5 + 2] = b[1 * 5 + 3] = b[1 * 5 + 4] = 0;
      b[3 * 5 + 1] = b[3 * 5 + 2] = b[3 * 5 + 3] = b[3 * 5 + 4] = 0;
    }
    double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / passes;
    std::printf("mailbox pass           %.3f us   (target under 20 us)\n", us);
    plat::SharedMemory::unlink("CommObjBench-" + std::to_string(getpid()));
  }
  // With the error code, a failed removal does not throw at the end of the run.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
