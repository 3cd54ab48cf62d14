// A script's WaitForString on a session of the program (offscreen, private folders), the line a
// socket pair whose far end the bench holds as the host:
// - prompts: the host sends "prompt N> " and waits for the script's answer; the time from the
//   prompt's last byte written to the answer's byte read (the return of WaitForString plus the
//   script's TypeText and the line back). Targets: median under 5 ms, 99th percentile under 20 ms.
// - throughput: 10 MB of text lines and a closing line received, first with no script, then
//   while a script waits for a string that is not in them. Target: under 10% more time.
// Usage: wait_bench [PROMPTS [MEGABYTES [ROUNDS]]]   (1000 10 3)
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/scripthost.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "shell/globals.h"
#include "shell/neighbours.h"
#include "shell/startup.h"
#include "zt32/install.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"
#include "../private_home.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the program's loop until DONE answers true or the time-out passes.
bool loopUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > end) return false;
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Reads one byte from the host's end within 60 s; 0 when none came.
char readByte(int fd) {
  pollfd p{fd, POLLIN, 0};
  char b = 0;
  if (poll(&p, 1, 60000) != 1 || read(fd, &b, 1) != 1) return 0;
  return b;
}

bool writeAll(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w, n -= size_t(w);
  }
  return true;
}

int scripts() { return automation::CScriptHost::instance().ThreadCount(); }

bool screenHas(session::SessionContext* c, const std::string& text) {
  for (const std::string& row : session::termScreenRows(*c))
    if (row.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int prompts = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int megabytes = argc > 2 ? std::atoi(argv[2]) : 10;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string home = benchsupport::usePrivateHome("wait-bench");
  if (home.empty()) return 2;
  const std::string file = home + "/bench.zts";
  {
    SFHANDLE h = sfOpenSessionFile(file.c_str());
    const std::string name = "Bench host";
    sfPutSessionItem(h, session::ITEM_NAME, uint32_t(name.size() + 1), name.c_str());
    sfCloseSessionFile(h);
  }
  QApplication qapp(argc, argv);
  zt32::installProgram();
  auto app = std::make_unique<shell::CZT32App>();
  app->instanceFolder = QString::fromStdString(home + "/instance");
  app->useQtMessageBoxes = false;
  if (!app->InitInstance({"ZT32"})) return 2;

  // The session, its line a socket pair, the call up.
  auto* c = static_cast<session::SessionContext*>(shell::neighbours().sessOpen(file, {}, false));
  if (!c || !loopUntil([&] { return c->link != nullptr; })) return 3;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 3;
  if (ztutil::portAttachFds(ztutil::linkPort(c->link), sv[0], sv[0], true) != 0) return 3;
  const int host = sv[1];
  sessionui::CSessDoc* doc = sessionui::sessDocument(c);
  if (!doc || !doc->GetSessionFrame()) return 3;
  plat::postMessage(doc->GetSessionFrame()->hwnd(), plat::WM_COMMAND, plat::WPARAM(sessionui::ID_CONNECT), 0);
  if (!loopUntil([&] { return c->connState == 2; })) return 3;
  auto writeScript = [&](const std::string& name, const std::string& text) {
    std::ofstream(shell::g_dataFolder + "/" + name, std::ios::binary) << text;
  };
  const std::string open = "  Session.OpenSession \"" + file + "\"\n";
  // The binding holds received data between the script's waits; the script lets it go at its end.
  const std::string release = "  Session.ReleaseRemoteInput\nEnd Sub\n";
  int status = 0;

  // Prompts answered.
  writeScript("prompts.qbs", "Sub Main\n" + open + "  Session.TypeText \"r\"\n  For i = 1 To " + std::to_string(prompts) +
                                 "\n    n = Session.WaitForString(\"prompt \" & i & \"> \" & Chr$(0), 60000)\n"
                                 "    If Session.error <> 0 Then Exit For\n    Session.TypeText \"k\"\n  Next\n" + release);
  std::vector<double> ms;
  std::atomic<bool> hostDone{false};
  std::thread promptHost([&] {
    if (readByte(host) == 'r')
      for (int i = 1; i <= prompts; ++i) {
        const std::string p = "\r\nprompt " + std::to_string(i) + "> ";
        if (!writeAll(host, p.data(), p.size())) break;
        const auto a = Clock::now();
        if (readByte(host) != 'k') break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
      }
    hostDone = true;
  });
  shell::neighbours().runScriptOrProgram(nullptr, "prompts.qbs");
  loopUntil([&] { return hostDone.load() && scripts() == 0; }, 600000);
  promptHost.join();
  if (int(ms.size()) != prompts) {
    std::printf("prompts: only %zu of %d answered\n", ms.size(), prompts);
    status = 1;
  } else {
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2], p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("prompt's last byte to the script's answer after WaitForString, %d prompts: median %.3f ms "
                "(target < 5), 99th percentile %.3f ms (target < 20), max %.3f ms\n",
                prompts, median, p99, ms.back());
    if (median >= 5 || p99 >= 20) status = 1;
  }

  // 10 MB received, with no wait and while a wait runs.
  std::string data;
  for (int n = 0; data.size() < size_t(megabytes) * 1000000; ++n)
    data += "line " + std::to_string(n) + " of the host's listing: the quick brown fox jumps over the lazy dog\r\n";
  writeScript("waiting.qbs", "Sub Main\n" + open +
                                 "  Session.TypeText \"w\"\n"
                                 "  n = Session.WaitForString(\"a string the host never sends\" & Chr$(0), 600000)\n" +
                                 release);
  // One round: the data and a closing line, timed from the first byte written to the closing
  // line on the screen.
  auto receive = [&](int round, bool waiting) -> double {
    if (waiting) {
      shell::neighbours().runScriptOrProgram(nullptr, "waiting.qbs");
      std::atomic<char> got{0};
      std::thread ready([&] { got = readByte(host); });
      loopUntil([&] { return got != 0 || scripts() == 0; }, 60000);
      ready.join();
      if (got != 'w') return -1;
    }
    const std::string closing = "end of round " + std::to_string(round) + (waiting ? " waiting" : " alone") + ".";
    const auto a = Clock::now();
    std::thread sender([&] {
      if (writeAll(host, data.data(), data.size())) writeAll(host, closing.data(), closing.size());
    });
    const bool seen = loopUntil([&] { return screenHas(c, closing); }, 600000);
    const double s = std::chrono::duration<double>(Clock::now() - a).count();
    sender.join();
    if (waiting) {
      const std::string end = "\r\na string the host never sends\r\n";
      writeAll(host, end.data(), end.size());
      loopUntil([&] { return scripts() == 0; }, 60000);
    }
    return seen ? s : -1;
  };
  std::vector<double> alone, waiting;
  for (int r = 0; r < rounds; ++r) {
    alone.push_back(receive(2 * r, false));
    waiting.push_back(receive(2 * r + 1, true));
  }
  std::sort(alone.begin(), alone.end());
  std::sort(waiting.begin(), waiting.end());
  if (alone.front() < 0 || waiting.front() < 0) {
    std::printf("throughput: a round did not reach its closing line\n");
    status = 1;
  } else {
    const double a = alone[alone.size() / 2], w = waiting[waiting.size() / 2];
    std::printf("%d MB received, median of %d rounds: no wait %.3f s (%.1f MB/s), WaitForString waiting %.3f s "
                "(%.1f MB/s): %+.1f%% (target < +10%%)\n",
                megabytes, rounds, a, megabytes / a, w, megabytes / w, (w / a - 1) * 100);
    if (w >= a * 1.10) status = 1;
  }

  ::close(host);
  c->noAsk = 1;
  app->ExitInstance();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return status;
}
