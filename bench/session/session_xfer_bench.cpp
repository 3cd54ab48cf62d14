// A ZMODEM download of a random file from the host's sz through Debian's telnetd on 127.0.0.1,
// once with zt-xfer --line (the engine alone) and once from a session window of the program
// with its status dialog shown (offscreen). Reports both times, their ratio (target: at most
// 1.25) and the user-interface thread's CPU time as a share of the session's transfer (target:
// under 10%); exits 1 when a target is missed or a copy differs.
// Usage: session_xfer_bench [MEGABYTES] [ROUNDS]   (50 and 3)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>

#include "platform/msgbox.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "sessionui/download.h"
#include "sessionui/install.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "sessionui/xferdisplay.h"
#include "shell/globals.h"
#include "shell/neighbours.h"
#include "shell/startup.h"
#include "telnetd_host.h"
#include "ztsf/ztsf.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Adds user and system time of the calling thread alone, so both readings of a difference must be
// taken on the user-interface thread.
double threadCpu() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One event loop that looks at the condition every 10 ms: the bench's own share of the
// user-interface thread stays small.
bool waitFor(const std::function<bool()>& done, int ms) {
  // A condition that already holds returns without starting a loop.
  if (done()) return true;
  QDeadlineTimer deadline(ms);
  QEventLoop loop;
  QTimer look;
  bool met = false;
  QObject::connect(&look, &QTimer::timeout, [&] {
    // The condition is tested before the deadline, so one that comes true on the last look still
    // counts. The deadline is noticed only on a timer tick, so the wait can run slightly over.
    if ((met = done()) || deadline.hasExpired()) loop.quit();
  });
  look.start(10);
  loop.exec();
  return met;
}

// The four-iterator form also compares the lengths, so a truncated copy differs. A missing copy
// reads as empty and differs from the payload.
bool sameFile(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

// zt-xfer beside this program, receiving from the host into DIR: the wall time, or -1.
double runZtXfer(const std::string& dir, uint16_t port) {
  // applicationDirPath needs the QApplication, so main must have built it before this is called.
  const std::string prog = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "zt-xfer";
  std::vector<std::string> args = {prog, "receive", "--protocol", "zmodem", "--line",
                                   "telnet:127.0.0.1:" + std::to_string(port), "--dir", dir};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The clock covers the whole life of the process: its start, the call and the transfer.
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a normal exit with status 0 yields a time; a nonzero status or death by a signal gives
  // -1.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds(Clock::now() - start) : -1;
}

struct SessionRun {
  // Stays -1 on every early return of runSession, and main takes a negative time as a failed
  // round.
  double wall = -1, uiCpu = 0;
  bool dialogSeen = false;
};

// Writes a session file, opens it in a window, connects, and starts the download through the
// dialog as a user would. It must run on the user-interface thread, whose CPU time it measures.
SessionRun runSession(const std::string& home, const std::string& dir, uint16_t port) {
  SessionRun out;
  const std::string path = home + "/bench.zts";
  SFHANDLE h = sfOpenSessionFile(path.c_str());
  // The size counts the closing null.
  auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
  put(session::ITEM_NAME, "Bench host");
  put(session::ITEM_DEVICE, "Telnet");
  put(session::ITEM_DESTINATION, "127.0.0.1 " + std::to_string(port));
  sfCloseSessionFile(h);
  session::SessionContext* c = sessionui::sessOpen(shell::g_hwndMainFrame, {}, path, false, 1, 0);
  if (!c) return out;
  sessionui::CSessFrame* f = sessionui::sessDocument(c)->GetSessionFrame();
  session::srecSetReceiveProtocol(*c->record, 8);
  // Only a directory is entered as the target below, and main looks for payload.bin in it, so the
  // file has to keep the name the sender gives.
  session::srecSetUseReceivedNames(*c->record, 1);
  f->onCommand(sessionui::ID_CONNECT);
  if (!waitFor([&] { return sessionui::sessConnectionState(*c) == 2; }, 30000)) return out;
  f->onCommand(sessionui::ID_DOWNLOAD);
  sessionui::DownloadDialog* d = sessionui::sessDownloadDialog(*c);
  if (!d) return out;
  d->target()->setEditText(QString::fromStdString(dir));
  // Both readings start after the connection is up and the dialog is filled in, so neither the
  // login nor opening the dialog is counted.
  const double cpu0 = threadCpu();
  const auto start = Clock::now();
  if (!d->download()) return out;
  const bool ended = waitFor([&] {
    // The flag sticks: seeing the dialog visible in one of the looks is enough, even if it has
    // closed by the end.
    if (sessionui::XferStatusDialog* s = sessionui::xferStatusDialog(*c)) out.dialogSeen |= s->isVisible();
    return c->transfer->state == 0;
  }, 600000);
  // A timeout or a nonzero final status leaves the time at -1.
  if (ended && c->transfer->finalStatus == 0) out.wall = seconds(Clock::now() - start);
  // Read before the window is torn down, so closing it does not add to the share.
  out.uiCpu = threadCpu() - cpu0;
  // The frame goes before the document it was obtained from.
  delete f;
  delete sessionui::sessDocument(c);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qapp(argc, argv);
  const long megabytes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 50;
  // At least one round, so the lists given to median are never empty.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  char tmpl[] = "/tmp/telvane-xfer-bench-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  // The directories must be in the environment before the program starts below. They are open to
  // the owner alone, as the runtime directory is required to be.
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    const std::string p = home + "/" + v;
    fs::create_directories(p);
    fs::permissions(p, fs::perms::owner_all);
    setenv(v, p.c_str(), 1);
  }
  const std::string source = home + "/payload.bin";
  {
    // The fixed seed gives the same payload in every run.
    std::mt19937_64 rng(15);
    // The shift by 17 counts 8-byte words: 50 MB is 6553600 words, or 52428800 bytes.
    std::vector<uint64_t> data(size_t(megabytes) << 17);
    for (uint64_t& x : data) x = rng();
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * 8));
  }
  // Each box is answered with its default button, so none can hold up the run.
  plat::setMessageBoxService([](const plat::MessageBoxRequest& r) { return plat::defaultButton(r.style); });
  shell::CZT32App app;
  app.instanceFolder = QString::fromStdString(home + "/instance");
  app.useQtMessageBoxes = false;
  sessionui::installSessionServices();
  if (!app.InitInstance({"ZT32"})) {
    std::fprintf(stderr, "session_xfer_bench: the program did not start\n");
    return 1;
  }
  std::vector<double> alone, windowed, cpuShare;
  bool ok = true;
  for (int r = 0; r < rounds; ++r) {
    // Both ways run in every round, so a slow spell of the machine tends to touch both rather than
    // one.
    for (int which = 0; which < 2; ++which) {
      const std::string dir = home + "/in-" + std::to_string(r) + "-" + std::to_string(which) + "/";
      fs::create_directories(dir);
      telnettest::TelnetdHost host;
      // zt-xfer and the session's receive each speak first; sz waits for that first byte, so the
      // session's ZMODEM autostart never meets the sender before the Download dialog has asked.
      if (!host.start("stty raw -echo\nhead -c 1 >/dev/null\nexec sz -q " + source + "\n")) {
        std::fprintf(stderr, "session_xfer_bench: telnetd did not start\n");
        return 1;
      }
      if (which == 0) {
        const double t = runZtXfer(dir, host.port);
        // The -1 still goes into the list, but ok stays false from here on, so the run cannot
        // pass.
        if (t < 0) ok = false;
        alone.push_back(t);
      } else {
        SessionRun s = runSession(home, dir, host.port);
        if (s.wall < 0 || !s.dialogSeen) ok = false;
        windowed.push_back(s.wall);
        // A failed run counts as a full share, which misses the target.
        cpuShare.push_back(s.wall > 0 ? s.uiCpu / s.wall : 1);
      }
      if (!sameFile(source, dir + "payload.bin")) {
        std::fprintf(stderr, "session_xfer_bench: the received copy differs (round %d, %s)\n", r + 1,
                     which ? "session" : "zt-xfer");
        ok = false;
      }
      // Each copy is removed before the next run, so the disk holds one received copy at a time
      // besides the source.
      fs::remove_all(dir);
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Three rounds give the second value in order; four give the third, the upper of the middle
    // two.
    return v[v.size() / 2];
  };
  const double a = median(alone), w = median(windowed), share = median(cpuShare);
  // A failed zt-xfer median gives 0, which the check for a positive ratio below turns into a miss.
  // With 2.0 s alone and 2.4 s in the window the ratio is 1.20, within the target.
  const double ratio = a > 0 ? w / a : 0;
  std::printf("ZMODEM download of %ld MB from sz through telnetd (median of %d):\n", megabytes, rounds);
  std::printf("  zt-xfer --line:             %.2f s (%.1f MB/s)\n", a, a > 0 ? double(megabytes) / a : 0.0);
  std::printf("  session with status dialog: %.2f s (%.1f MB/s)\n", w, w > 0 ? double(megabytes) / w : 0.0);
  std::printf("  ratio %.2f (target at most 1.25), user-interface thread CPU %.1f%% of the transfer (target under 10%%)\n",
              ratio, share * 100);
  // The program is shut down before its directories are deleted.
  app.ExitInstance();
  fs::remove_all(home);
  const bool met = ok && ratio > 0 && ratio <= 1.25 && share < 0.10;
  std::printf("%s\n", met ? "targets met" : "TARGET MISSED");
  return met ? 0 : 1;
}
