// Many sessions in one program: N Telnet sessions (16) against Debian's telnetd on 127.0.0.1,
// each in its session window (offscreen), put together as ZT32 puts itself together.
//   idle: every host waits; the wake-ups of the program's threads a second and a session
//         (/proc/self/task/*/status, context switches) and the program's CPU share.
//         Targets: under 1 wake-up a second a session, under 0.5% CPU.
//   busy: every host prints MEGABYTES of text at once; the throughput of all sessions, the
//         user-interface thread's CPU share and how long a menu takes to open (a posted request
//         that pops a menu up, every 100 ms), median and worst.
//         Targets: the thread under 50%, the menu under 100 ms (median) and 300 ms (worst).
// Exits 1 when a target is missed.
// Usage: sessions_bench [SESSIONS] [MEGABYTES] [IDLE-SECONDS]   (16, 32 and 5)
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "phonebook/install.h"
#include "platform/msgbox.h"
#include "progsettings/install.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "sessionui/install.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "settings/props.h"
#include "shell/globals.h"
#include "shell/startup.h"
#include "telnetd_host.h"
#include "thread_wakes.h"
#include "terminal/install.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double cpuOf(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}


// Qt's loop until done() holds (looked at every 50 ms) or MS pass.
bool waitFor(const std::function<bool()>& done, int ms) {
  if (done()) return true;
  QDeadlineTimer deadline(ms);
  QEventLoop loop;
  QTimer look;
  bool met = false;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if ((met = done()) || deadline.hasExpired()) loop.quit();
  });
  look.start(50);
  loop.exec();
  return met;
}

// Qt's loop for MS with nothing of the bench's own waking it.
void idleFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Session {
  std::unique_ptr<telnettest::TelnetdHost> host;
  session::SessionContext* c = nullptr;
};

session::SessionContext* openSession(const std::string& home, int i, uint16_t port) {
  const std::string path = home + "/s" + std::to_string(i) + ".zts";
  SFHANDLE h = sfOpenSessionFile(path.c_str());
  auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
  put(session::ITEM_NAME, "Host " + std::to_string(i));
  put(session::ITEM_DEVICE, "Telnet");
  put(session::ITEM_DESTINATION, "127.0.0.1 " + std::to_string(port));
  put(23, "ANSI");
  sfCloseSessionFile(h);
  session::SessionContext* c = sessionui::sessOpen(shell::g_hwndMainFrame, {}, path, false, 1, 0);
  if (c) sessionui::sessDocument(c)->GetSessionFrame()->onCommand(sessionui::ID_CONNECT);
  return c;
}

void closeAll(std::vector<Session>& all) {
  for (Session& s : all) {
    if (!s.c) continue;
    if (s.c->connection) ztutil::cnctHangUp(s.c->connection);
  }
  waitFor([&] { return std::all_of(all.begin(), all.end(), [](Session& s) { return !s.c || s.c->connState == 0; }); }, 20000);
  for (Session& s : all) {
    if (!s.c) continue;
    sessionui::CSessFrame* f = sessionui::sessDocument(s.c)->GetSessionFrame();
    delete f;
    delete sessionui::sessDocument(s.c);
    s.c = nullptr;
  }
  all.clear();
}

bool allConnected(std::vector<Session>& all) {
  return std::all_of(all.begin(), all.end(), [](Session& s) { return s.c && sessionui::sessConnectionState(*s.c) == 2; });
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qapp(argc, argv);
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16;
  const long megabytes = argc > 2 ? std::max(1L, std::atol(argv[2])) : 32;
  const int idleSeconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  char tmpl[] = "/tmp/telvane-sessions-bench-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    const std::string p = home + "/" + v;
    fs::create_directories(p);
    fs::permissions(p, fs::perms::owner_all);
    setenv(v, p.c_str(), 1);
  }
  // Text lines of 79 printable characters, as a busy host prints them.
  const std::string text = home + "/text.txt";
  {
    std::mt19937 rng(44);
    std::ofstream f(text, std::ios::binary);
    std::string line(80, '\n');
    for (long done = 0; done < (megabytes << 20); done += 80) {
      for (int k = 0; k < 79; ++k) line[size_t(k)] = char(' ' + rng() % 95);
      f << line;
    }
  }
  plat::setMessageBoxService([](const plat::MessageBoxRequest& r) { return plat::defaultButton(r.style); });
  sessionui::installSessionServices();
  phonebook::install();
  progsettings::install();
  settings::install();
  terminal::installTerminal();
  shell::CZT32App app;
  app.instanceFolder = QString::fromStdString(home + "/instance");
  app.useQtMessageBoxes = false;
  if (!app.InitInstance({"ZT32"})) {
    std::fprintf(stderr, "sessions_bench: the program did not start\n");
    return 1;
  }
  bool ok = true;

  // ---- idle
  std::vector<Session> all(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    all[size_t(i)].host = std::make_unique<telnettest::TelnetdHost>();
    if (!all[size_t(i)].host->start("stty -echo\nexec sleep 100000\n")) return 1;
    all[size_t(i)].c = openSession(home, i, all[size_t(i)].host->port);
  }
  if (!waitFor([&] { return allConnected(all); }, 60000)) {
    std::fprintf(stderr, "sessions_bench: the idle sessions did not connect\n");
    return 1;
  }
  idleFor(1000);  // what the connects left to do
  const auto sw0 = telnettest::threadSwitches();
  const double cpu0 = cpuOf(RUSAGE_SELF);
  const auto i0 = Clock::now();
  idleFor(idleSeconds * 1000);
  const double idleWall = seconds(Clock::now() - i0);
  const auto sw1 = telnettest::threadSwitches();
  long wakes = 0;
  std::vector<std::pair<long, int>> busiest;
  for (const auto& [tid, count] : sw1) {
    auto it = sw0.find(tid);
    const long d = count - (it == sw0.end() ? 0 : it->second);
    wakes += d;
    busiest.emplace_back(d, tid);
  }
  std::sort(busiest.rbegin(), busiest.rend());
  const double wakesPerSession = double(wakes) / idleWall / n;
  const double idleCpu = (cpuOf(RUSAGE_SELF) - cpu0) / idleWall;
  std::printf("%d idle Telnet sessions over %.1f s: %.2f wake-ups a second a session (target under 1), CPU %.2f%% (target under 0.5%%)\n",
              n, idleWall, wakesPerSession, idleCpu * 100);
  std::printf("  the threads that woke most:");
  for (size_t k = 0; k < std::min<size_t>(4, busiest.size()); ++k)
    std::printf(" %s %.1f/s", telnettest::threadName(busiest[k].second).c_str(), double(busiest[k].first) / idleWall);
  std::printf(" (%zu threads)\n", sw1.size());
  ok &= wakesPerSession < 1 && idleCpu < 0.005;
  closeAll(all);

  // ---- busy
  all.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    all[size_t(i)].host = std::make_unique<telnettest::TelnetdHost>();
    if (!all[size_t(i)].host->start("stty -echo\nhead -c 1 >/dev/null\nexec cat " + text + "\n")) return 1;
    all[size_t(i)].c = openSession(home, i, all[size_t(i)].host->port);
  }
  if (!waitFor([&] { return allConnected(all); }, 60000)) {
    std::fprintf(stderr, "sessions_bench: the busy sessions did not connect\n");
    return 1;
  }
  idleFor(500);
  QMenu menu;
  for (int k = 0; k < 12; ++k) menu.addAction(QString("Command %1").arg(k + 1));
  std::vector<double> menuMs;
  // The user's clicks come from outside the user-interface thread, every 100 ms whatever it
  // does: each asks for the menu, and the time until it is shown is the menu's opening time.
  std::atomic<bool> probing{false};
  std::thread prober;
  auto startProbing = [&] {
    probing = true;
    prober = std::thread([&] {
      while (probing) {
        const auto posted = Clock::now();
        QMetaObject::invokeMethod(&menu, [&menu, &menuMs, posted] {
          menu.popup(QPoint(10, 10));
          menu.repaint();
          menuMs.push_back(seconds(Clock::now() - posted) * 1000);
          menu.hide();
        }, Qt::QueuedConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  };
  const double ui0 = cpuOf(RUSAGE_THREAD);
  const auto b0 = Clock::now();
  for (Session& s : all) {
    const uint8_t go[2] = {'x', '\r'};
    ztutil::portWrite(ztutil::linkPort(s.c->link), go, 2, 50);
  }
  startProbing();
  const bool ended = waitFor([&] {
    return std::all_of(all.begin(), all.end(), [](Session& s) { return s.c->connState == 0; });
  }, 600000);
  const double busyWall = seconds(Clock::now() - b0);
  const double uiShare = (cpuOf(RUSAGE_THREAD) - ui0) / busyWall;
  probing = false;
  prober.join();
  idleFor(200);  // the last clicks are served
  if (!ended) {
    std::fprintf(stderr, "sessions_bench: the hosts did not finish\n");
    ok = false;
  }
  const double worst = menuMs.empty() ? 0 : *std::max_element(menuMs.begin(), menuMs.end());
  const double mb = double(megabytes) * n;
  std::printf("%d busy Telnet sessions, %ld MB each: %.1f MB/s together in %.2f s; user-interface thread %.0f%% (target under 50%%)\n",
              n, megabytes, mb / busyWall, busyWall, uiShare * 100);
  std::printf("  a menu opens in %.1f ms (median, target under 100) and %.1f ms at worst (target under 300), %zu probes\n",
              median(menuMs), worst, menuMs.size());
  ok &= ended && uiShare < 0.5 && median(menuMs) < 100 && worst < 300;
  closeAll(all);
  app.ExitInstance();
  fs::remove_all(home);
  std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
  return ok ? 0 : 1;
}
