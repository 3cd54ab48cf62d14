// The script recorder's cost on the received path: 10 MB of host text (lines, a prompt now and
// then and a typed key after it) from a socket pair through the engine into the terminal, with
// recording off and on, round after round. Target: with recording on within 10% of the time
// with it off (the median rounds).
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/bytes.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "terminal/install.h"
#include "terminal/temu.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"
#include "../terminal/socket_session.h"

using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Line : benchline::SocketSession {
  size_t recorderEvents = 0;
  Line() {
    // The recorder's events are counted.
    auto automation = session::sessionServices().automation;
    session::sessionServices().automation = [this, automation](session::SessionContext& s, uint16_t code,
                                                               uint32_t value, const std::vector<uint8_t>& block) {
      if (code == 30019) ++recorderEvents;
      if (automation) automation(s, code, value, block);
    };
  }
  // The recorder's request to the engine: sub-code 1 starts, 2 stops and 9 ends the watch.
  void recorder(uint32_t sub) {
    std::vector<uint8_t> b(12, 0);
    plat::putU32(b.data(), 18);
    plat::putU32(b.data() + 4, sub);
    session::engSendRequest(c->channel, b.data(), b.size());
  }
  bool endShown() {
    terminal::TerminalEmulation* t = terminal::temuOf(*c);
    for (int r = 1; r <= t->displayRows; ++r) {
      const auto& row = t->chars[size_t(t->screenRowIndex(r))];
      if (std::string(row.begin(), row.begin() + 7) == "THE END") return true;
    }
    return false;
  }
  // One round: the text to the screen, a key typed after every prompt; the milliseconds.
  double round(const std::string& text, int round) {
    const std::string end = "THE END " + std::to_string(round) + "\r\n";
    const std::string all = text + end;
    const auto start = Clock::now();
    size_t done = 0;
    while (done < all.size()) {
      const size_t piece = std::min<size_t>(65536, all.size() - done);
      ssize_t n = send(host, all.data() + done, piece, MSG_DONTWAIT);
      if (n > 0) {
        // A prompt in the piece: the user answers it.
        if (std::string_view(all.data() + done, size_t(n)).find("$ ") != std::string_view::npos)
          ztutil::linkSendText(c->link, reinterpret_cast<const uint8_t*>("y\r"), 2, ztutil::LINK_SRC_TEXT);
        done += size_t(n);
      }
      serve();
      char sink[4096];
      while (recv(host, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
    }
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (!endShown() && Clock::now() < limit) {
      serve();
      plat::waitMessage(1);
    }
    const double took = ms(Clock::now() - start);
    // The screen is cleared for the next round's end mark.
    const char clear[] = "\x1b[2J\x1b[H";
    send(host, clear, sizeof clear - 1, 0);
    const auto cleared = Clock::now() + std::chrono::seconds(30);
    while (endShown() && Clock::now() < cleared) {
      serve();
      plat::waitMessage(1);
    }
    return took;
  }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string text;
  int lines = 0;
  while (text.size() < (10u << 20)) {
    text += "line " + std::to_string(++lines) + " of host text the recorder watches go by on the screen\r\n";
    if (lines % 2000 == 0) text += "Continue? $ ";
  }
  Line l;
  std::vector<double> off, on;
  for (int i = 0; i < rounds; ++i) {
    off.push_back(l.round(text, 2 * i));
    l.recorder(1);
    on.push_back(l.round(text, 2 * i + 1));
    l.recorder(2);
    l.recorder(9);
  }
  for (int i = 0; i < rounds; ++i) std::printf("round %d: off %.0f ms, on %.0f ms\n", i + 1, off[size_t(i)], on[size_t(i)]);
  std::sort(off.begin(), off.end());
  std::sort(on.begin(), on.end());
  const double a = off[off.size() / 2], b = on[on.size() / 2];
  const bool ok = b <= a * 1.10;
  std::printf("10 MB received, recording off: median %.0f ms; on: median %.0f ms (%+.1f%%, %zu recorder events; "
              "target within 10%%)%s\n",
              a, b, (b / a - 1) * 100, l.recorderEvents, ok ? "" : " MISSED");
  return ok ? 0 : 1;
}
