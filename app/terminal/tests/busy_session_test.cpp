// Sessions under load and at rest, over a real line (telnetd on 127.0.0.1): a flooded session's
// window fetches and paints by display frames, serves typed keys and commands meanwhile and
// does nothing while hidden; a flood leaves every line in the backscroll once and in order; an
// idle session's threads sleep.
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/qt_bridge.h"
#include "qt_env.h"
#include "session/connect.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "telnetd_host.h"
#include "thread_wakes.h"
#include "term_fixture.h"
#include "terminal/backscroll.h"
#include "terminal/view.h"

using namespace terminal;

namespace {

// A session of a Telnet host (its file in a private folder), its link started.
struct TelnetSession {
  termtest::SessionHome home{"busy"};
  std::unique_ptr<session::SessionContext> c;
  explicit TelnetSession(uint16_t port, int backscrollLines = 250) {
    testenv::app();
    c = home.create("host.zts", {{session::ITEM_NAME, "Local host"},
                                 {session::ITEM_DEVICE, "Telnet"},
                                 {session::ITEM_DESTINATION, "127.0.0.1 " + std::to_string(port)},
                                 {23, "VT100"}});
    if (!c) return;
    session::srecSetBackscrollLines(*c->record, backscrollLines);
    ok = session::sessStartLink(*c) == 1;
  }
  ~TelnetSession() {
    if (c) {
      if (c->connection) ztutil::cnctHangUp(c->connection);
      termtest::pumpSessionUntil(*c, [&] { return c->connState == 0; }, 10000);
    }
    termtest::closeSession(c);
  }
  std::string row(int r) {
    TerminalEmulation* t = temuOf(*c);
    if (!t || !t->hasArrays()) return {};
    const auto& v = t->chars[size_t(t->screenRowIndex(r))];
    std::string s(v.begin(), v.begin() + t->displayColumns);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  bool ok = false;
};

// Runs Qt's own event loop (the platform queue served through the bridge, as in the program)
// until done() holds; a generous time-out is only the safety net.
bool runLoopUntil(const std::function<bool()>& done, int ms = 60000) {
  QEventLoop loop;
  QTimer look, limit;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  QObject::connect(&limit, &QTimer::timeout, [&] { loop.quit(); });
  look.start(5);
  limit.setSingleShot(true);
  limit.start(ms);
  if (!done()) loop.exec();
  return done();
}

// Counts the key presses a widget is given.
struct KeyCounter : QObject {
  int keys = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) ++keys;
    return false;
  }
};

}  // namespace

TEST(BusySession, AFloodedWindowFollowsFramesAndServesInputFirst) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("stty -echo\nexec yes 'a host that never stops printing this line'\n"));
  testenv::app();
  const bool bridged = plat::qt::attachUiThread();
  {
    TelnetSession s(host.port);
    ASSERT_TRUE(s.ok);
    TerminalWindow w(s.c.get(), nullptr);
    w.resize(w.terminalSizeHint());
    w.show();
    TerminalPane* p = w.topView()->pane();
    KeyCounter keys;
    p->installEventFilter(&keys);
    session::SessionContext& c = *s.c;
    EXPECT_EQ(session::sessConnect(c), 0);
    ASSERT_TRUE(runLoopUntil([&] { return c.screenNotes > 50; })) << c.screenNotes;

    const uint64_t notes0 = c.screenNotes, fetches0 = c.screenFetches, paints0 = p->paintCount();
    const uint64_t t0 = plat::nowMs();
    bool command = false;
    QCoreApplication::postEvent(p, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, {}, "a"));
    QMetaObject::invokeMethod(qApp, [&] { command = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(runLoopUntil([&] { return keys.keys > 0 && command; }));
    // Served while the host still floods the session: its notifications go on coming.
    const uint64_t notesAtInput = c.screenNotes;
    ASSERT_TRUE(runLoopUntil([&] { return c.screenNotes > notesAtInput + 20 && c.screenFetches > fetches0 + 30; }));
    const uint64_t frames = (plat::nowMs() - t0) / 16 + 1;
    const uint64_t fetches = c.screenFetches - fetches0, paints = p->paintCount() - paints0;
    const uint64_t notes = c.screenNotes - notes0;
    // At most one fetch a frame (and a paint a frame, give or take the show and a resize).
    EXPECT_LE(fetches, frames + frames / 2 + 3) << "frames " << frames << ", notifications " << notes;
    EXPECT_LE(paints, 2 * frames + 5) << "frames " << frames;
    EXPECT_GE(notes, fetches);

    // Hidden (as a minimised window is), the flooded session fetches and paints nothing; shown
    // again, its next frame brings the screen up to date.
    w.hide();
    const uint64_t hiddenNotes = c.screenNotes, hiddenFetches = c.screenFetches, hiddenPaints = p->paintCount();
    ASSERT_TRUE(runLoopUntil([&] { return c.screenNotes > hiddenNotes + 20; }));
    EXPECT_EQ(c.screenFetches, hiddenFetches);
    EXPECT_EQ(p->paintCount(), hiddenPaints);
    w.show();
    ASSERT_TRUE(runLoopUntil([&] { return c.screenFetches > hiddenFetches && p->paintCount() > hiddenPaints; }));
    w.detach();
  }
  if (bridged) plat::qt::detachUiThread();
}

TEST(BusySession, EveryFloodedLineIsInTheBackscrollOnceAndInOrder) {
  constexpr int kLines = 20000;
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("stty -echo\nseq -f 'L%06g' 1 " + std::to_string(kLines) + "\nprintf 'END-OF-STREAM'\nsleep 60\n"));
  testenv::app();
  const bool bridged = plat::qt::attachUiThread();
  {
    TelnetSession s(host.port, kLines + 1000);
    ASSERT_TRUE(s.ok);
    TerminalWindow w(s.c.get(), nullptr);
    w.resize(w.terminalSizeHint());
    w.show();
    session::SessionContext& c = *s.c;
    EXPECT_EQ(session::sessConnect(c), 0);
    ASSERT_TRUE(runLoopUntil([&] { return s.row(24) == "END-OF-STREAM"; }, 120000)) << s.row(24);
    // Far fewer fetches than lines: the notifications between frames only marked the screen.
    EXPECT_LT(c.screenFetches, uint64_t(kLines / 10));

    std::vector<std::string> lines;
    std::vector<uint8_t> q(12, 0);
    plat::putU32(q.data() + 4, 2);
    ASSERT_EQ(session::engSendRequest(c.channel, q.data(), q.size(), q.data()), 0);
    const int32_t stored = int32_t(plat::getU32(q.data() + 8));
    // Read oldest first; an answer may hold fewer lines than asked for.
    for (int32_t first = -stored; first < 0;) {
      BackscrollRead r = bscReadEngineLines(c.channel, first, std::min<int32_t>(500, -first));
      ASSERT_FALSE(r.lines.empty()) << first;
      lines.insert(lines.end(), r.lines.begin(), r.lines.end());
      first += int32_t(r.lines.size());
    }
    for (int r = 1; r <= 24; ++r) lines.push_back(s.row(r));
    int next = 1;
    for (std::string l : lines) {
      while (!l.empty() && l.back() == ' ') l.pop_back();
      if (l.size() != 7 || l[0] != 'L') continue;
      ASSERT_EQ(l, QString::asprintf("L%06d", next).toStdString()) << "line " << next;
      ++next;
    }
    EXPECT_EQ(next, kLines + 1);
    w.detach();
  }
  if (bridged) plat::qt::detachUiThread();
}

TEST(IdleSession, ItsThreadsSleepWhileNothingComes) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("stty -echo\nprintf 'READY'\nexec sleep 120\n"));
  TelnetSession s(host.port);
  ASSERT_TRUE(s.ok);
  session::SessionContext& c = *s.c;
  TerminalWindow w(s.c.get(), nullptr);
  w.resize(w.terminalSizeHint());
  w.show();
  EXPECT_EQ(session::sessConnect(c), 0);
  // The session's own "Connected" line may come before or after the host's text.
  const auto shown = [&] {
    for (int r = 1; r <= 4; ++r)
      if (s.row(r) == "READY") return true;
    return false;
  };
  ASSERT_TRUE(termtest::pumpSessionUntil(c, shown))
      << s.row(1) << "|" << s.row(2) << "|" << s.row(3) << "| notes " << c.screenNotes << " fetches " << c.screenFetches
      << " state " << c.connState;
  termtest::pumpSessionUntil(c, [] { return false; }, 300);  // what the connect left queued
  const auto before = telnettest::threadSwitches();
  // The measuring thread itself blocks for the whole span: the others' wake-ups are the count.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto after = telnettest::threadSwitches();
  const int self = int(gettid());
  for (const auto& [tid, n] : after) {
    auto it = before.find(tid);
    if (tid == self || it == before.end()) continue;
    // A thread that polled even ten times a second would show 30 here.
    EXPECT_LE(n - it->second, 6) << "thread " << tid << " (" << telnettest::threadName(tid) << ") woke " << (n - it->second)
                                 << " times in 3 s";
  }
  w.detach();
}
