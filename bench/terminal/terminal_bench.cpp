// Terminal window figures: a full 24x80 screen of coloured runs repainted offscreen; 10 MB of
// scrolling text from a socket pair through the engine, the terminal object and the pane until
// the last line is painted; a key press on the pane to the byte readable at the line's far end.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/bytes.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "session/record.h"
#include "terminal/install.h"
#include "terminal/session_terminal.h"
#include "terminal/view.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"
#include "socket_session.h"

using namespace terminal;
using Clock = std::chrono::steady_clock;

namespace {

// Times three paths of the terminal window and prints one line of figures for each. The repaint
// run writes its cells straight into the emulation and needs no link, while the scroll and key
// runs each open a socket session and handle its messages on this same thread through serve().
// Repaint and key samples are sorted so that the median and the 99th percentile can be read by
// index; the scroll run gives one overall rate. Each run detaches its window before the session
// context under it goes away.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sees the pane's events before the pane does. It answers false so that the pane still gets each
// event and paints as usual.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void repaintBench() {
  session::SessionContext c;
  SessionTerminal* st = sessionTerminal(c, true);
  temuCreate(&st->temu, &c, nullptr);
  TerminalEmulation* t = st->temu.get();
  temuAllocRows(t, 24, 80, 0x07);
  std::mt19937 rng(1234);
  for (int r = 0; r < 24; ++r) {
    int col = 0;
    while (col < 80) {
      // A run is 1 to 16 columns long and is cut at the right edge: at column 75 a length of 10
      // fills only columns 75 to 79.
      int len = 1 + int(rng() % 16);
      uint32_t attr = uint32_t(rng() % 256) | ((rng() % 4 == 0) ? ATTR_BOLD : 0);
      for (int i = 0; i < len && col < 80; ++i, ++col) {
        // The codes run from 33 to 122, so no cell is blank.
        t->chars[size_t(r)][size_t(col)] = uint8_t(33 + rng() % 90);
        t->attrs[size_t(r)][size_t(col)] = attr;
      }
    }
  }
  TerminalWindow w(&c, nullptr);
  w.resize(w.terminalSizeHint());
  w.show();
  QApplication::processEvents();
  TerminalPane* p = w.topView()->pane();
  // The image takes its size from the pane, so the window has to be resized and shown first.
  QImage img(p->size(), QImage::Format_RGB32);
  std::vector<double> times;
  for (int i = 0; i < 200; ++i) {
    auto start = Clock::now();
    // render() paints before it returns, so a sample holds the painting alone and no event
    // handling.
    p->render(&img);
    times.push_back(ms(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  // Of 200 sorted samples, index 197 leaves the two slowest above it.
  std::printf("repaint 24x80 coloured runs: median %.3f ms, 99th %.3f ms (target under 2 ms)\n", times[100],
              times[197]);
  w.detach();
}

using Session = benchline::SocketSession;

void scrollBench() {
  Session s;
  int fetches = 0, notes = 0;
  auto apply = session::sessionServices().applyScreenUpdate;
  session::sessionServices().applyScreenUpdate = [&](session::SessionContext& c) {
    ++fetches;
    return apply(c);
  };
  auto repaint = session::sessionServices().repaintView;
  session::sessionServices().repaintView = [&](session::SessionContext& c) {
    ++notes;
    repaint(c);
  };
  TerminalWindow w(s.c.get(), nullptr);
  w.resize(w.terminalSizeHint());
  w.show();
  PaintCounter counter;
  w.topView()->pane()->installEventFilter(&counter);
  std::string text;
  const size_t total = 10u << 20;
  int lines = 0;
  while (text.size() < total) {
    text += "line " + std::to_string(++lines) + " of scrolling text for the terminal window benchmark\r\n";
  }
  // The marker has no line end, so the cursor stays on its row and the text does not scroll on.
  text += "THE END";
  auto start = Clock::now();
  size_t done = 0;
  while (done < text.size()) {
    // This thread also has to serve the window, so the send must not block. When the socket is
    // full it returns -1, done stays as it is, and the same bytes are tried again after serve().
    ssize_t n = send(s.host, text.data() + done, std::min<size_t>(65536, text.size() - done), MSG_DONTWAIT);
    if (n > 0) done += size_t(n);
    s.serve();
  }
  TerminalEmulation* t = temuOf(*s.c);
  auto shown = [&] {
    const auto& row = t->chars[size_t(t->screenRowIndex(t->displayRows))];
    return std::string(row.begin(), row.begin() + 7) == "THE END";
  };
  // The wait ends after two minutes even if the marker never shows.
  const auto limit = Clock::now() + std::chrono::seconds(120);
  while (!shown() && Clock::now() < limit) {
    s.serve();
    plat::waitMessage(1);
  }
  const int paintsBefore = counter.paints;
  // repaint() paints at once where update() would only queue a request, so the last painting falls
  // inside the measured time.
  w.topView()->pane()->repaint();
  (void)paintsBefore;
  double secs = ms(Clock::now() - start) / 1000.0;
  std::printf("10 MB scrolling text (%d lines) to the painted pane: %.1f MB/s (target 50); notifications %d, "
              "fetches %d, paints %d\n",
              lines, double(text.size()) / (1 << 20) / secs, notes, fetches, counter.paints);
  w.detach();
}

void keyBench() {
  Session s;
  TerminalWindow w(s.c.get(), nullptr);
  w.resize(w.terminalSizeHint());
  w.show();
  TerminalPane* p = w.topView()->pane();
  std::vector<double> times;
  for (int i = 0; i < 500; ++i) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_A, {}, "a");
    auto start = Clock::now();
    // sendEvent() calls the pane directly, past the event queue.
    QApplication::sendEvent(p, &e);
    char b;
    // Polling without a sleep adds no timer delay to the sample. No messages are served meanwhile,
    // so the byte has to reach the socket without this thread's message loop.
    while (recv(s.host, &b, 1, MSG_DONTWAIT) != 1) {
    }
    times.push_back(ms(Clock::now() - start));
    // What the key press left waiting is handled after the sample is taken, so it does not count
    // towards the next one.
    s.serve();
  }
  std::sort(times.begin(), times.end());
  std::printf("key press to the byte on the line: median %.3f ms, 99th %.3f ms (target under 1 ms)\n",
              times[250], times[495]);
  w.detach();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  repaintBench();
  scrollBench();
  keyBench();
  return 0;
}
