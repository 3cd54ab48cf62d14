// A new user's first hour with the program as it puts itself together, against telnetd on
// 127.0.0.1: typed arrow keys reach the host in the default key mode, the host learns the
// terminal, a session opened again comes to the front instead of a second copy.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "telnetd_host.h"
#include "terminal/pane.h"
#include "terminal/temu.h"
#include "ztsf/ztsf.h"

namespace {

struct FirstHour : zt32test::ProgramFixture {
  // A Telnet session file in the test's home.
  std::string telnetSession(const std::string& file, const std::string& destination) {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "First hour host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, destination);
    put(23, "VT100");
    sfCloseSessionFile(h);
    return path;
  }
  static std::string screen(session::SessionContext* c) {
    std::string all;
    for (const std::string& row : session::termScreenRows(*c)) all += row + "\n";
    return all;
  }
};

TEST_F(FirstHour, ArrowKeysReachTheHostThatKnowsTheTerminal) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start(
      "i=0; while [ \"$(stty size)\" = '0 0' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
      "printf 'term=%s size=%s\\r\\n' \"$TERM\" \"$(stty size)\"\n"
      "stty raw -echo\n"
      "k=$(dd bs=1 count=6 2>/dev/null | od -An -tx1 | tr -d ' \\n')\n"
      "printf 'keys:%s\\r\\n' \"$k\"\n"
      "while :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  session::SessionContext* c = openSession(telnetSession("keys.zts", "127.0.0.1:" + std::to_string(host.port)), true);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen(c).find("term=") != std::string::npos; })) << screen(c);
  EXPECT_NE(screen(c).find("term=vt100 size=24 80"), std::string::npos) << screen(c);
  // Typed into the session's terminal as a user types: the program's key filter hands the
  // keys the emulation claims to the pane; Up and Home go as the VT100 sends them.
  terminal::TerminalWindow* w = terminalOf(c);
  ASSERT_NE(w, nullptr);
  terminal::TerminalPane* p = w->topView()->pane();
  frame()->activateWindow();
  p->setFocus();
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == p; }, 10000));
  QTest::keyClick(p, Qt::Key_Up);
  QTest::keyClick(p, Qt::Key_Down);
  ASSERT_TRUE(waitFor([&] { return screen(c).find("keys:") != std::string::npos; })) << screen(c);
  EXPECT_NE(screen(c).find("keys:1b5b411b5b42"), std::string::npos) << screen(c);
}

TEST_F(FirstHour, TheSameSessionOpenedAgainComesToTheFront) {
  ASSERT_TRUE(start());
  const std::string path = telnetSession("twice.zts", "127.0.0.1:1");
  session::SessionContext* c = openSession(path);
  ASSERT_NE(c, nullptr);
  QMdiArea* area = frame()->mdiClient();
  QMdiSubWindow* pb = frame()->phonebookWindow();
  ASSERT_NE(pb, nullptr);
  area->setActiveSubWindow(pb);
  ASSERT_EQ(area->activeSubWindow(), pb);
  EXPECT_EQ(openSession(path), c);  // the open one, not a copy
  EXPECT_EQ(session::sessOpenSessions().size(), 1u);
  EXPECT_EQ(area->activeSubWindow(), frameOf(c));
  // The Window menu's choice of the session brings it in front of the phonebook again.
  area->setActiveSubWindow(pb);
  pb->raise();
  QMenu* win = frame()->windowMenu();
  ASSERT_NE(win, nullptr);
  emit win->aboutToShow();
  QAction* entry = nullptr;
  for (QAction* a : win->actions())
    if (a->text().contains("First hour host") || a->text().contains("twice")) entry = a;
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  EXPECT_EQ(area->activeSubWindow(), frameOf(c));
  // Raised: the session window is the last (top) of the area's stacking order.
  EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).back(), frameOf(c));
}

}  // namespace
