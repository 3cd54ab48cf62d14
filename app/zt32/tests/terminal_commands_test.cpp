// Commands the terminal's panes raise, served by the session frame of the started program,
// against telnetd on 127.0.0.1: Ctrl+Insert and the pop-up menu's Copy put the selection on the
// clipboard and send nothing to the host; the scratch pad's Send Lines reaches the host and the
// frame closes the pad.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "telnetd_host.h"
#include "terminal/pane.h"
#include "terminal/textsvc.h"
#include "ztsf/ztsf.h"

namespace {

struct TerminalCommands : zt32test::ProgramFixture {
  session::SessionContext* call(telnettest::TelnetdHost& host, const std::string& file) {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Commands host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1:" + std::to_string(host.port));
    put(23, "VT100");
    sfCloseSessionFile(h);
    return openSession(path, true);
  }
  static std::string screen(session::SessionContext* c) {
    std::string all;
    for (const std::string& row : session::termScreenRows(*c)) all += row + "\n";
    return all;
  }
  // Gives the pane the keyboard as a click into it does.
  bool focus(terminal::TerminalPane* p) {
    frame()->activateWindow();
    p->setFocus();
    return waitFor([&] { return QApplication::focusWidget() == p; });
  }
};

// The host says what it read first; Ctrl+Insert and the menu's Copy copy "alpha", and the first
// key the host reads is the "x" typed after them.
TEST_F(TerminalCommands, CopyKeysAndTheMenusCopyGoToTheClipboardNotTheHost) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("stty raw -echo\nprintf 'alpha beta\\r\\n'\n"
                         "k=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n')\n"
                         "printf 'first:%s\\r\\n' \"$k\"\nwhile :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  session::SessionContext* c = call(host, "copy.zts");
  ASSERT_NE(c, nullptr);
  // Both the host's line and the session's own "Connected" line are in (either may come first),
  // and the window has taken the last change: the rows stay where they are.
  ASSERT_TRUE(waitFor([&] {
    const std::string s = screen(c);
    return s.find("alpha beta") != std::string::npos && s.find("Connected") != std::string::npos;
  })) << screen(c);
  ASSERT_TRUE(waitFor([&] { return !c->screenDirty; }));
  terminal::TerminalWindow* w = terminalOf(c);
  ASSERT_NE(w, nullptr);
  terminal::TerminalPane* p = w->topView()->pane();
  ASSERT_TRUE(focus(p));
  QClipboard* clip = QApplication::clipboard();

  // The screen row the host's line is on (rows from 1; a selection's end column is not taken).
  // The engine keeps its rows as a ring: the screen's top row is the one at the origin.
  int origin = 0, at = 0;
  const std::vector<std::string> rows = session::termScreenRows(*c, &origin);
  while (at < int(rows.size()) && rows[size_t(at)].rfind("alpha beta", 0) != 0) ++at;
  ASSERT_LT(at, int(rows.size()));
  const int row = (at - origin + int(rows.size())) % int(rows.size()) + 1;
  clip->setText("before");
  w->selectRange({0, row}, {5, row});
  QTest::keyClick(p, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_TRUE(waitFor([&] { return clip->text() == "alpha"; })) << clip->text().toStdString();

  clip->setText("before");
  w->selectRange({6, row}, {10, row});
  std::unique_ptr<QMenu> menu(terminal::buildTerminalPopup(*c, 139, w));
  ASSERT_NE(menu, nullptr);
  QAction* copy = menu->findChild<QAction*>("33148");
  ASSERT_NE(copy, nullptr);
  copy->trigger();
  EXPECT_TRUE(waitFor([&] { return clip->text() == "beta"; })) << clip->text().toStdString();

  ASSERT_TRUE(focus(p));
  QTest::keyClick(p, Qt::Key_X);
  ASSERT_TRUE(waitFor([&] { return screen(c).find("first:") != std::string::npos; })) << screen(c);
  EXPECT_NE(screen(c).find("first:78"), std::string::npos) << screen(c);
}

// Send Lines: every line but the last ended by CR, as the host reads them; the pad is emptied
// and the frame closes it.
TEST_F(TerminalCommands, SendLinesReachesTheHostAndThePadCloses) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("stty raw -echo\nprintf 'ready\\r\\n'\n"
                         "k=$(dd bs=1 count=14 2>/dev/null | od -An -tx1 | tr -d ' \\n')\n"
                         "printf 'got:%s\\r\\n' \"$k\"\nwhile :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  session::SessionContext* c = call(host, "pad.zts");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen(c).find("ready") != std::string::npos; })) << screen(c);
  terminal::TerminalWindow* w = terminalOf(c);
  ASSERT_NE(w, nullptr);
  command(c, sessionui::ID_SCRATCH_PAD);
  ASSERT_TRUE(waitFor([&] { return w->scratchPad() && w->scratchPad()->isVisible(); }));
  QPushButton* lines = w->topView()->sendButton(terminal::CSessView::ID_SEND_LINES);
  ASSERT_NE(lines, nullptr);
  ASSERT_TRUE(waitFor([&] { return lines->isVisible() && lines->isEnabled(); }));
  w->scratchPad()->setPlainText("one\ntwo \nthree");
  lines->click();
  ASSERT_TRUE(waitFor([&] { return screen(c).find("got:") != std::string::npos; })) << screen(c);
  EXPECT_NE(screen(c).find("got:6f6e650d74776f200d7468726565"), std::string::npos) << screen(c);
  EXPECT_EQ(w->scratchPad()->toPlainText(), "");
  EXPECT_TRUE(waitFor([&] { return !w->scratchPad()->isVisible(); }));
}

}  // namespace
