// Commands the terminal's panes raise, served by the session frame of the started program,
// against telnetd on 127.0.0.1: Ctrl+Insert and the pop-up menu's Copy put the selection on the
// clipboard and send nothing to the host; the scratch pad's Send Lines reaches the host and the
// frame closes the pad. Keys pressed in the program reach the host once: a typed character, a
// key the VT100 claims as its sequence, a key of the session's key map as its macro text; with
// no session the program-wide map's menu command reaches the main window.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <memory>

#include "keymap/keymap.h"
#include "keymap/sesskeymap.h"
#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "telnetd_host.h"
#include "terminal/pane.h"
#include "terminal/textsvc.h"
#include "ztmutilc/propsheet.h"
#include "ztsf/ztsf.h"

namespace {

struct TerminalCommands : zt32test::ProgramFixture {
  session::SessionContext* call(telnettest::TelnetdHost& host, const std::string& file,
                                const std::string& keyMap = {}, bool connect = true) {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Commands host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1:" + std::to_string(host.port));
    put(23, "VT100");
    if (!keyMap.empty()) put(session::ITEM_KEYBOARD, keyMap);
    sfCloseSessionFile(h);
    return openSession(path, connect);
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
  // A key map file holding one key.
  std::string keyMapFile(const std::string& name, std::unique_ptr<keymap::SessMappedKey> key) {
    keymap::ZTKBMapping m;
    keymap::KeyList keys;
    keys.push_back(std::move(key));
    m.setKeys(std::move(keys));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(m.store(bytes));
    const std::string path = homePath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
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

// The scratch pad's send buttons show with the pad and are usable once the line is up. Send
// Paragraph joins the lines with one blank; Send Lines ends every line but the last with CR, as
// the host reads them; after each the pad is emptied and the frame closes it.
TEST_F(TerminalCommands, SendLinesReachesTheHostAndThePadCloses) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("stty raw -echo\nprintf 'ready\\r\\n'\n"
                         "k=$(dd bs=1 count=27 2>/dev/null | od -An -tx1 | tr -d ' \\n')\n"
                         "printf 'got:%s\\r\\n' \"$k\"\nwhile :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(start());
  session::SessionContext* c = call(host, "pad.zts", {}, false);
  ASSERT_NE(c, nullptr);
  terminal::TerminalWindow* w = terminalOf(c);
  ASSERT_NE(w, nullptr);
  QPushButton* lines = w->topView()->sendButton(terminal::CSessView::ID_SEND_LINES);
  QPushButton* paragraph = w->topView()->sendButton(terminal::CSessView::ID_SEND_PARAGRAPH);
  ASSERT_NE(lines, nullptr);
  ASSERT_NE(paragraph, nullptr);
  EXPECT_EQ(lines->text(), "Send &Lines");
  EXPECT_EQ(paragraph->text(), "Send &Paragraph");
  EXPECT_TRUE(lines->isHidden());
  auto showPad = [&] {
    command(c, sessionui::ID_SCRATCH_PAD);
    return waitFor([&] { return w->scratchPad() && w->scratchPad()->isVisible() && lines->isVisible(); });
  };
  ASSERT_TRUE(showPad());
  EXPECT_TRUE(paragraph->isVisible());
  EXPECT_FALSE(lines->isEnabled()) << "no line yet";
  EXPECT_FALSE(paragraph->isEnabled());
  EXPECT_LT(paragraph->x(), lines->x());

  command(c, sessionui::ID_CONNECT);
  ASSERT_TRUE(waitFor([&] { return screen(c).find("ready") != std::string::npos; })) << screen(c);
  for (QPushButton* b : {paragraph, lines}) {
    SCOPED_TRACE(b->text().toStdString());
    if (!w->scratchPad()->isVisible()) {
      ASSERT_TRUE(showPad());
    }
    ASSERT_TRUE(waitFor([&] { return b->isEnabled(); }));
    w->scratchPad()->setPlainText("one\ntwo \nthree");
    b->click();
    EXPECT_EQ(w->scratchPad()->toPlainText(), "");
    EXPECT_TRUE(waitFor([&] { return !w->scratchPad()->isVisible(); }));
    EXPECT_TRUE(lines->isHidden());
  }
  ASSERT_TRUE(waitFor([&] { return screen(c).find("got:") != std::string::npos; })) << screen(c);
  EXPECT_NE(screen(c).find("got:6f6e652074776f207468726565" "6f6e650d74776f200d7468726565"), std::string::npos)
      << screen(c);
}

// The host prints the 12 bytes it reads in hexadecimal: "a", Up as the VT100 sends it, F2 as the
// session's key map has it, keypad 5 (numeric keypad mode). Before that, with no session, the
// program-wide map's Ctrl+F5 gives File New, which shows a new session's properties.
TEST_F(TerminalCommands, KeysReachTheHostOnceAndMappedKeysAsTheMapSays) {
  ASSERT_TRUE(start());
  const std::string global =
      keyMapFile("global.kbm", std::make_unique<keymap::SessMappedKey>(int16_t(0x8274), keymap::MKA_MENU_COMMAND,
                                                                       "&File|&New", int(shell::ID_FILE_NEW)));
  ASSERT_EQ(keymap::kbmGlobalMap()->Load(global), 1);
  ASSERT_TRUE(session::sessOpenSessions().empty());
  QWidget* pb = frame()->phonebookWindow();
  ASSERT_NE(pb, nullptr);
  frame()->activateWindow();
  // File New shows the new session's properties (modal): seen, then cancelled.
  bool sheetShown = false;
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* sheet = qobject_cast<ztmutilc::CTvcPropertySheet*>(QApplication::activeModalWidget())) {
      sheetShown = true;
      sheet->reject();
    }
  });
  closer.start();
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : pb, Qt::Key_F5, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return sheetShown; }));
  closer.stop();
  closeAllSessions();

  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("stty raw -echo\nprintf 'ready\\r\\n'\n"
                         "k=$(dd bs=1 count=12 2>/dev/null | od -An -tx1 | tr -d ' \\n')\n"
                         "printf 'got:%s\\r\\n' \"$k\"\nwhile :; do sleep 1 & wait $!; done\n"));
  const std::string map = keyMapFile(
      "keys.kbm", std::make_unique<keymap::SessMappedKey>(int16_t(0x8071), keymap::MKA_SEND_TEXT, "mapped\r", -1));
  session::SessionContext* c = call(host, "keys.zts", map);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen(c).find("ready") != std::string::npos; })) << screen(c);
  terminal::TerminalWindow* w = terminalOf(c);
  ASSERT_NE(w, nullptr);
  terminal::TerminalPane* p = w->topView()->pane();
  ASSERT_TRUE(focus(p));
  QTest::keyClick(p, Qt::Key_A);
  QTest::keyClick(p, Qt::Key_Up);
  QTest::keyClick(p, Qt::Key_F2);
  QTest::keyClick(p, Qt::Key_5, Qt::KeypadModifier);
  ASSERT_TRUE(waitFor([&] { return screen(c).find("got:") != std::string::npos; })) << screen(c);
  EXPECT_NE(screen(c).find("got:611b5b416d61707065640d35"), std::string::npos) << screen(c);
}

}  // namespace
