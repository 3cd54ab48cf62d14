// The RIPscrip window's figures: 10 MB of RIPscrip text with text lines between, from a socket
// pair line through the engine, the graphics-text channel and the window to the last picture
// (target at least 1 MB/s), with the fetches per MB and the hold round trips it took.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "rip/install.h"
#include "rip/window.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "terminal/graphics.h"
#include "terminal/install.h"
#include "terminal/session_terminal.h"
#include "terminal/view.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

using Clock = std::chrono::steady_clock;

// Everything runs on this one thread: it plays the host by writing to one end of the socket pair,
// and between writes it pumps the messages and events that let the window keep up.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  std::string t = (std::filesystem::temp_directory_path() / "ripbench-XXXXXX").string();
  const std::string dir = mkdtemp(t.data());
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  plat::setMessageBoxService([](const plat::MessageBoxRequest&) { return plat::IDOK; });
  terminal::installTerminalCore();
  rip::installRip();
  session::sessionServices().hasView = [](session::SessionContext&) { return true; };
  const std::string path = dir + "/b.zts";
  SFHANDLE h = sfOpenSessionFile(path.c_str());
  // The length 9 counts the eight letters and the closing null.
  sfPutSessionItem(h, 23, 9, "RIPscrip");
  sfCloseSessionFile(h);
  auto c = session::sessCreateContext(0, path, false);
  session::sessStartLink(*c);
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  ztutil::portAttachFds(ztutil::linkPort(c->link), sv[0], sv[0], true);
  ztutil::portActivate(ztutil::linkPort(c->link), "");
  const int host = sv[1];
  {
    terminal::TerminalWindow w(c.get(), nullptr);
    w.resize(w.terminalSizeHint());
    w.show();
    auto serve = [&] {
      plat::Msg m;
      while (plat::peekMessage(m, c->msgWindow)) plat::dispatchMessage(m);
      QApplication::processEvents();
    };
    // Lines, boxes, text and a cursor move, with a line of text between the commands.
    std::string text;
    int n = 0;
    // TELVANE_RIP_BENCH_MB: another amount (a debug build's quick look).
    const char* mbEnv = std::getenv("TELVANE_RIP_BENCH_MB");
    // The shift turns megabytes into bytes, so 2 gives 2097152. An unset, zero, negative or
    // non-numeric value falls back to 10.
    const size_t total = size_t(mbEnv && std::atoi(mbEnv) > 0 ? std::atoi(mbEnv) : 10) << 20;
    while (text.size() < total) {
      ++n;
      // The remainder picks one of fifteen digits, so colour 0 is never used: scene 1 gets '2',
      // scene 15 gets '1'. Whole scenes are added, so the text ends slightly over the total.
      text += "!|c0" + std::string(1, "123456789ABCDEF"[n % 15]) + "|L0A0A" + "2S2S|R0B0B3C3C|@1010label " +
              std::to_string(n) + "|H\r\nline " + std::to_string(n) + " of text between the commands\r\n";
    }
    // The closing line is the end marker that finished() looks for. Its numbers are base 36: HR is
    // 17*36+27 = 639, 9P is 9*36+25 = 349, and 0F is 15. The scenes' own lines and boxes reach
    // only to 3C = 120, far from that corner.
    text += "!|c0F|L0000HR9P\r\nTHE END";
    auto* rt = dynamic_cast<rip::RipTerminal*>(terminal::temuOf(*c)->graphics.get());
    if (!rt) {
      std::fprintf(stderr, "rip_window_bench: no RIPscrip window\n");
      return 1;
    }
    const uint64_t fetchesBefore = c->screenFetches;
    const auto start = Clock::now();
    size_t done = 0;
    while (done < text.size()) {
      // The send must not block: the thread that would wait for room is the one that serves the
      // window. A refused or partial send just leaves the rest for the next turn, after serve().
      ssize_t k = send(host, text.data() + done, std::min<size_t>(65536, text.size() - done), MSG_DONTWAIT);
      if (k > 0) done += size_t(k);
      serve();
    }
    terminal::TerminalEmulation* te = terminal::temuOf(*c);
    auto finished = [&] { return rt->core().canvas().egaAt(639, 349) == 15 && terminal::temuOf(*c) == te; };
    // The ten minutes start once all the text is sent; the time spent sending is not counted
    // against them.
    const auto limit = Clock::now() + std::chrono::seconds(600);
    while (!finished() && Clock::now() < limit) {
      serve();
      plat::waitMessage(1);
    }
    // The last repaint happens before the clock is read, so painting the final picture is part of
    // the time.
    w.topView()->pane()->repaint();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    const double mb = double(text.size()) / (1 << 20);
    std::printf("%.0f MB RIPscrip text with text lines (%d scenes) to the last picture: %.2f MB/s (target 1)%s; "
                "fetches per MB %.0f, hold round trips %llu\n",
                mb, n, mb / secs, finished() ? "" : " (did not finish)", double(c->screenFetches - fetchesBefore) / mb,
                static_cast<unsigned long long>(te->holdReleases));
    // The window lets go of the context and is destroyed at the end of this block, while the
    // context still exists; the link, message window and context are taken down after it.
    w.detach();
  }
  close(host);
  session::sessStopLink(*c);
  session::sessDestroyMsgWindow(*c);
  session::sessFreeContext(c);
  std::filesystem::remove_all(dir);
  return 0;
}
