// Sessions of the program under load and at rest, over a real line (telnetd on 127.0.0.1): a
// flooded session's window fetches and paints by display frames, serves typed keys and commands
// meanwhile and does nothing while minimised; a flood leaves every line in the backscroll once
// and in order; an idle session's threads sleep.
#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/bytes.h"
#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/initserv.h"
#include "session/record.h"
#include "telnetd_host.h"
#include "terminal/backscroll.h"
#include "terminal/pane.h"
#include "terminal/temu.h"
#include "thread_wakes.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

namespace {

struct BusySession : zt32test::ProgramFixture {
  // A VT100 session of the test's Telnet host, opened and connected by the program.
  session::SessionContext* connect(const telnettest::TelnetdHost& host, uint32_t backscrollLines = 250) {
    const std::string path = homePath("busy.zts");
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Local host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1 " + std::to_string(host.port));
    put(23, "VT100");
    uint8_t lines[4];
    plat::putU32(lines, backscrollLines);
    sfPutSessionItem(h, session::ITEM_BS_LINES, 4, lines);
    sfCloseSessionFile(h);
    return openSession(path, true);
  }
  // Row R (1-based) of what the session's window holds, without trailing blanks.
  static std::string row(session::SessionContext* c, int r) {
    terminal::TerminalEmulation* t = terminal::temuOf(*c);
    if (!t || !t->hasArrays()) return {};
    const auto& v = t->chars[size_t(t->screenRowIndex(r))];
    std::string s(v.begin(), v.begin() + t->displayColumns);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Hangs up, so the host's flood stops before the program closes the window.
  void hangUp(session::SessionContext* c) {
    if (c->connection) ztutil::cnctHangUp(c->connection);
    waitFor([&] { return c->connState == 0; });
  }
};

// Counts the key presses a widget is given.
struct KeyCounter : QObject {
  int keys = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) ++keys;
    return false;
  }
};

TEST_F(BusySession, AFloodedWindowFollowsFramesAndServesInputFirst) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("stty -echo\nexec yes 'a host that never stops printing this line'\n"));
  ASSERT_TRUE(start());
  session::SessionContext* c = connect(host);
  ASSERT_NE(c, nullptr);
  terminal::TerminalPane* p = terminalOf(c)->topView()->pane();
  KeyCounter keys;
  p->installEventFilter(&keys);
  ASSERT_TRUE(waitFor([&] { return c->screenNotes > 50; })) << c->screenNotes;

  const uint64_t notes0 = c->screenNotes, fetches0 = c->screenFetches, paints0 = p->paintCount();
  const uint64_t t0 = plat::nowMs();
  bool served = false;
  QCoreApplication::postEvent(p, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, {}, "a"));
  QMetaObject::invokeMethod(qApp, [&] { served = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(waitFor([&] { return keys.keys > 0 && served; }));
  // Served while the host still floods the session: its notifications go on coming.
  const uint64_t notesAtInput = c->screenNotes;
  ASSERT_TRUE(waitFor([&] { return c->screenNotes > notesAtInput + 20 && c->screenFetches > fetches0 + 30; }));
  const uint64_t frames = (plat::nowMs() - t0) / 16 + 1;
  const uint64_t fetches = c->screenFetches - fetches0, paints = p->paintCount() - paints0;
  const uint64_t notes = c->screenNotes - notes0;
  // At most one fetch a frame (and a paint a frame, give or take the show and a resize).
  EXPECT_LE(fetches, frames + frames / 2 + 3) << "frames " << frames << ", notifications " << notes;
  EXPECT_LE(paints, 2 * frames + 5) << "frames " << frames;
  EXPECT_GE(notes, fetches);

  // Minimised, the flooded session fetches and paints nothing; restored, its next frame brings
  // the screen up to date.
  sessionui::CSessFrame* f = frameOf(c);
  f->showMinimized();
  ASSERT_TRUE(waitFor([&] { return f->isMinimized(); }));
  ASSERT_TRUE(waitFor([&] { return c->screenHidden; }));
  const uint64_t hiddenNotes = c->screenNotes, hiddenFetches = c->screenFetches, hiddenPaints = p->paintCount();
  ASSERT_TRUE(waitFor([&] { return c->screenNotes > hiddenNotes + 20; }));
  EXPECT_EQ(c->screenFetches, hiddenFetches);
  EXPECT_EQ(p->paintCount(), hiddenPaints);
  f->showNormal();
  ASSERT_TRUE(waitFor([&] { return c->screenFetches > hiddenFetches && p->paintCount() > hiddenPaints; }));
  hangUp(c);
}

TEST_F(BusySession, EveryFloodedLineIsInTheBackscrollOnceAndInOrder) {
  constexpr int kLines = 20000;
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("stty -echo\nseq -f 'L%06g' 1 " + std::to_string(kLines) + "\nprintf 'END-OF-STREAM'\nsleep 60\n"));
  ASSERT_TRUE(start());
  session::SessionContext* c = connect(host, kLines + 1000);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(waitFor([&] { return row(c, 24) == "END-OF-STREAM"; }, 120000)) << row(c, 24);
  // Far fewer fetches than lines: the notifications between frames only marked the screen.
  EXPECT_LT(c->screenFetches, uint64_t(kLines / 10));

  std::vector<std::string> lines;
  std::vector<uint8_t> q(12, 0);
  plat::putU32(q.data() + 4, 2);
  ASSERT_EQ(session::engSendRequest(c->channel, q.data(), q.size(), q.data()), 0);
  const int32_t stored = int32_t(plat::getU32(q.data() + 8));
  // Read oldest first; an answer may hold fewer lines than asked for.
  for (int32_t first = -stored; first < 0;) {
    terminal::BackscrollRead r = terminal::bscReadEngineLines(c->channel, first, std::min<int32_t>(500, -first));
    ASSERT_FALSE(r.lines.empty()) << first;
    lines.insert(lines.end(), r.lines.begin(), r.lines.end());
    first += int32_t(r.lines.size());
  }
  for (int r = 1; r <= 24; ++r) lines.push_back(row(c, r));
  int next = 1;
  for (std::string l : lines) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (l.size() != 7 || l[0] != 'L') continue;
    ASSERT_EQ(l, QString::asprintf("L%06d", next).toStdString()) << "line " << next;
    ++next;
  }
  EXPECT_EQ(next, kLines + 1);
  hangUp(c);
}

TEST_F(BusySession, AnIdleSessionsThreadsSleepWhileNothingComes) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("stty -echo\nprintf 'READY'\nexec sleep 120\n"));
  ASSERT_TRUE(start());
  session::SessionContext* c = connect(host);
  ASSERT_NE(c, nullptr);
  // The session's own "Connected" line may come before or after the host's text.
  const auto shown = [&] {
    for (int r = 1; r <= 4; ++r)
      if (row(c, r) == "READY") return true;
    return false;
  };
  ASSERT_TRUE(waitFor(shown)) << row(c, 1) << "|" << row(c, 2) << "|" << row(c, 3);
  ASSERT_TRUE(waitFor([&] { return !c->screenDirty; }));
  // A thread that polled even ten times a second would wake 30 times in 3 s.
  EXPECT_EQ(telnettest::threadsAwakeOver(3, 6), "");
  hangUp(c);
}

}  // namespace
