// RIPscrip sessions over a real engine and a line whose far end the test holds as the host: the
// picture the pane shows against the renderer alone, text between commands, the line's holds,
// escapes, the version query, and the pane's mouse, keys and Copy offscreen.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <filesystem>

#include "platform/system.h"
#include "qt_env.h"
#include "rip/install.h"
#include "rip/window.h"
#include "scene_support.h"
#include "shell/dialogs.h"
#include "session/terminal_standin.h"
#include "term_fixture.h"
#include "terminal/graphics.h"
#include "terminal/install.h"
#include "terminal/commands.h"
#include "terminal/options.h"
#include "terminal/view.h"
#include "termsvc/entry.h"
#include "ztutil/conn.h"

using riptest::b36;
using terminal::TerminalPane;
using terminal::TerminalWindow;

namespace {

// A file that cannot be opened gives an empty string, so a caller that needs content must check
// for it.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

termtest::SessionSpec ripSpec() {
  termtest::SessionSpec s;
  s.emulation = "RIPscrip";
  // The terminal module and the RIPscrip window as the program installs them.
  s.install = [] {
    terminal::installTerminal();
    rip::installRip();
  };
  return s;
}

// The renderer alone, fed the same bytes, with the program's fonts.
struct Alone {
  rip::RipRecordingHost host;
  rip::RipMemoryFolder ripFolder, base, temp;
  rip::RipDiskFolder fonts{TV_RIP_FONTS_DIR};
  // Declared last because it is handed the addresses of the host and the folders above.
  rip::RipCore core{host, rip::RipFolders{&ripFolder, &base, &temp, &fonts}};
  explicit Alone(const std::string& bytes) {
    core.Open();
    core.PutHostText(bytes);
  }
};

// Builds the button style command that governs the buttons after it. Take care with the order: the
// parameters are flags, flags2, group, but the bytes carry group before flags2.
std::string style(int flags, int flags2 = 0, int group = 0) {
  return "1B" + b36(0) + b36(0) + b36(2) + b36(flags, 4) + b36(0) + b36(15) + b36(0) + b36(15) + b36(8) + b36(7) +
         b36(group) + b36(flags2) + b36(12) + b36(9) + "000000";
}
// The text has the label and the host command after "<>" marks: "<>Quit<>bye" shows Quit and sends
// bye.
std::string button(int x0, int y0, int x1, int y1, int hot, int flags, const std::string& text) {
  return "1U" + b36(x0) + b36(y0) + b36(x1) + b36(y1) + b36(hot) + b36(flags, 1) + "0" + text;
}
// A mouse region without a look of its own; the command is whatever follows the fixed digits, so
// it goes last.
std::string field(int x0, int y0, int x1, int y1, const std::string& cmd) {
  return "1M00" + b36(x0) + b36(y0) + b36(x1) + b36(y1) + "1000000" + cmd;
}

// One session with its window, while the test plays the host at the far end of the line. The
// session is declared before the window, so the window is destroyed first.
struct RipRig {
  termtest::TermSession s{ripSpec()};
  std::unique_ptr<TerminalWindow> w;
  std::string got;  // what reached the host end

  RipRig() {
    testenv::app();
    w = std::make_unique<TerminalWindow>(s.c.get(), nullptr);
    w->resize(w->terminalSizeHint());
    w->show();
    QApplication::processEvents();
    // Hot keys and field tabbing are off in new settings: these sessions turn them on.
    terminal::temuSetButtonHotKeys(s.temu(), 1);
    terminal::temuSetFieldTabbing(s.temu(), 1);
    // The two switches above change only the settings; this call puts them into effect.
    session::temuApplySettings(*s.c);
  }
  ~RipRig() { w->detach(); }
  // Null when the emulation has no graphics or graphics of another kind, so tests check it before
  // use.
  rip::RipTerminal* rt() { return dynamic_cast<rip::RipTerminal*>(s.temu()->graphics.get()); }
  TerminalPane* pane() { return w->topView()->pane(); }
  // A write may take only part of the bytes, hence the loop. It ends quietly on an error, which
  // then shows as a wait that fails. The call can block while nobody reads the line.
  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(s.host, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
  }
  bool until(const std::function<bool()>& done) { return termtest::pumpSessionUntil(*s.c, done, 30000); }
  // Takes what is there without blocking: with nothing waiting, recv returns -1 and the loop ends.
  void drain() {
    char b[4096];
    ssize_t n;
    while ((n = recv(s.host, b, sizeof b, MSG_DONTWAIT)) > 0) got.append(b, size_t(n));
  }
  // What the host received up to the answer of a cursor report asked now: everything that was
  // sent before it is in, nothing after it.
  std::string receivedBeforeMarker() {
    // The answer has the form ESC [ row ; column R and is sent after whatever the test caused
    // before. With "new" sent by a click, got begins "new" followed by ESC [, and "new" is
    // returned. Text that holds ESC [ itself would be cut there.
    send("\x1b[6n");
    bool ok = until([&] {
      drain();
      return got.find('R') != std::string::npos && got.find("\x1b[") != std::string::npos;
    });
    std::string out = ok ? got.substr(0, got.find("\x1b[")) : "(no cursor report) " + got;
    got.clear();
    return out;
  }
  // Zero means that no hold in the mask is on, whatever its reason.
  uint32_t holds() { return ztutil::linkStatus(s.c->link) & ztutil::LINK_HOLD_MASK; }
  // Compares colour indexes, not shown colours. Without a RIP terminal it is false, so a wait
  // simply goes on.
  bool pictureIs(const rip::RipCore& want) {
    return rt() && std::equal(want.pixels(), want.pixels() + rip::kRipWidth * rip::kRipHeight, rt()->core().pixels());
  }
  // Turns a place in the picture into one in the pane, which may show the picture away from its
  // corner.
  QPoint at(int x, int y) { return pane()->pictureOrigin() + QPoint(x, y); }
  void click(int x, int y) {
    QTest::mouseClick(pane(), Qt::LeftButton, {}, at(x, y));
    QApplication::processEvents();
  }
};

// The pictures are for looking at; a failed save fails no test.
void shot(QWidget* w, const char* name) {
  QDir().mkpath(TV_SCREENSHOT_DIR);
  w->grab().save(QString(TV_SCREENSHOT_DIR) + "/" + name);
}

}  // namespace

TEST(RipSession, EachSceneShowsInThePaneAsTheRendererDrawsIt) {
  for (const char* name : {"lines", "shapes", "arcs", "polygons", "palette", "fonts", "buttons", "textblock", "copy"}) {
    SCOPED_TRACE(name);
    const std::string bytes = readFile(std::string(TV_TEST_DATA_DIR) + "/" + name + ".rip");
    // Without this check a missing scene would pass, as two empty pictures are equal.
    ASSERT_FALSE(bytes.empty());
    Alone alone(bytes);
    // A new session for each scene, so colours, fonts and fields of the last one cannot leak in.
    RipRig r;
    ASSERT_TRUE(r.s.ok);
    ASSERT_TRUE(r.rt());
    r.send(bytes);
    ASSERT_TRUE(r.until([&] { return r.pictureIs(alone.core); }));
    // The pane shows the picture pixel for pixel at its place.
    r.until([&] {
      QApplication::processEvents();
      return true;
    });
    // Both images are brought to the same format, so the comparison is of colours as shown.
    QImage shown = r.pane()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage want = r.rt()->picture().convertToFormat(QImage::Format_RGB32);
    const QPoint o = r.pane()->pictureOrigin();
    // Every third dot of every third row is compared, as far as the pane reaches; one wrong dot
    // among them is enough to fail.
    int differ = 0;
    for (int y = 0; y < rip::kRipHeight && o.y() + y < shown.height(); y += 3)
      for (int x = 0; x < rip::kRipWidth && o.x() + x < shown.width(); x += 3)
        differ += shown.pixel(o.x() + x, o.y() + y) != want.pixel(x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(r.holds(), 0u);
  }
}

TEST(RipSession, TextBetweenCommandsShowsInTheTextWindow) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  // Numbers in commands are base 36: 0F is colour 15, and 0A2S2S3C is a line from 10,100 to
  // 100,120, since 2S is 2 * 36 + 28. The dot at 10,100 is therefore its start.
  r.send("!|*\r\nHello\r\n!|c0F|L0A2S2S3C\r\nWorld");
  ASSERT_TRUE(r.until([&] { return r.s.rowTrimmed(1) == "Hello" && r.s.rowTrimmed(2) == "World"; }));
  // Text cells are drawn into the picture's text window (8 x 8 cells at its top left).
  auto lit = [&](int row, int firstColumn, int count) {
    // Rows count from 0 here but from 1 in rowTrimmed and attr, so lit(0, ...) looks at "Hello"
    // and lit(1, ...) at "World". A dot counts when its index is not 0.
    int n = 0;
    for (int y = row * 8; y < row * 8 + 8; ++y)
      for (int x = firstColumn * 8; x < (firstColumn + count) * 8; ++x) n += r.rt()->core().pixels()[y * 640 + x] != 0;
    return n;
  };
  // The line command was drawn, not shown as text.
  ASSERT_TRUE(r.until([&] { return lit(1, 0, 5) > 0 && r.rt()->core().canvas().egaAt(10, 100) == 15; }));

  EXPECT_GT(lit(0, 0, 5), 0);
  EXPECT_EQ(lit(0, 10, 5), 0);
  // Text cells are light grey on black.
  EXPECT_EQ(r.s.attr(1, 0) & 0xFF, 0x07u);
}

TEST(RipSession, NoHoldOutlivesItsCommand) {
  struct Case {
    const char* name;
    std::string commands;
  };
  // A text window of all zeros is the hidden one. In the refused window 9Z is 9 * 36 + 35 = 359
  // for both the right and the bottom cell.
  const Case cases[] = {
      {"cursor home with the text window hidden", "!|w0000000010\r\n!|H\r\n"},
      {"erase text window while hidden", "!|w0000000010\r\n!|e\r\n"},
      {"go to with the text window hidden", "!|w0000000010\r\n!|g0101\r\n"},
      {"a refused text window", "!|w00009Z9Z10\r\n"},
      {"reset", "!|*\r\n"},
      {"reset in the middle of held commands", "!|w0000000010|H|*\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RipRig r;
    ASSERT_TRUE(r.s.ok);
    // Read before anything is sent, so that the check at the end sees only the releases of this
    // case.
    const uint64_t before = r.s.temu()->holdReleases;
    // The word can only appear once the engine reads on, so its arrival shows that the line was
    // let go.
    r.send(k.commands + "after");
    ASSERT_TRUE(r.until([&] { return r.s.rowTrimmed(1).find("after") != std::string::npos; }))
        << r.s.rowTrimmed(1);
    EXPECT_TRUE(r.until([&] { return r.holds() == 0; }));
    // The window answered the hold itself (the engine's stall timer did not end it).
    EXPECT_GT(r.s.temu()->holdReleases, before);
  }
}

TEST(RipSession, SwitchingToAnsiLeavesNoHold) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  r.send("!|w0000000010\r\n!|H\r\nbefore");
  // Waits until the RIP commands have been worked through, so the switch happens in a settled
  // session.
  ASSERT_TRUE(r.until([&] { return r.s.rowTrimmed(1).find("before") != std::string::npos; }));
  ASSERT_EQ(terminal::temuSetEmulationByName(r.s.temu(), "ANSI"), 0);
  ASSERT_EQ(session::temuApplySettings(*r.s.c), 1);
  terminal::terminalSettingsApplied(*r.s.c);  // what the program does once settings were applied
  EXPECT_EQ(r.s.temu()->graphics, nullptr);
  // The screen is cleared and the cursor sent home first, so the same "!|H" must now stand on row
  // 1 as plain text.
  r.send("\x1b[2J\x1b[H!|H\r\nplain");
  ASSERT_TRUE(r.until([&] { return r.s.rowTrimmed(2) == "plain"; })) << r.s.rowTrimmed(1);
  EXPECT_EQ(r.s.rowTrimmed(1), "!|H");
  EXPECT_EQ(r.holds(), 0u);
}

TEST(RipSession, EscapedBarAndBackslashStayInTheCommand) {
  const std::string bytes = "!|*|@0A2Shello\\|wor\\\\ld\r\n";
  Alone alone(bytes);
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  r.send(bytes);
  EXPECT_TRUE(r.until([&] { return r.pictureIs(alone.core); }));
  r.send("next");
  ASSERT_TRUE(r.until([&] { return r.s.rowTrimmed(1).find("next") != std::string::npos; }));
  EXPECT_EQ(r.s.rowTrimmed(1), "next");  // nothing of the command shows as text
}

TEST(RipSession, VersionQueryIsAnsweredOnce) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  r.send("\x1b[!");
  // The marker comes after any reply, so a second answer would show here as the same text twice.
  EXPECT_EQ(r.receivedBeforeMarker(), "RIPSCRIP015400");
}

TEST(RipPane, ClicksReachTheNewestFieldRadioAndCheckBoxes) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  // The two regions overlap from 50,50 to 100,100. The click at 75,75 lies in both and must reach
  // the newer one, while 20,20 lies only in the older.
  std::string scene = "!|" + field(10, 10, 100, 100, "old") + "|" + field(50, 50, 150, 150, "new") + "|" +
                      style(256 | 1024 | 2 | 16384, 0, 1);
  for (int i = 0; i < 2; ++i)
    scene += "|" + button(200 + 50 * i, 10, 240 + 50 * i, 30, 0, 0, "<>R<>radio" + std::to_string(i));
  // A new style replaces the radio style for the buttons after it, so only the last button is a
  // check box.
  scene += "|" + style(256 | 1024 | 2, 1) + "|" + button(200, 100, 240, 120, 0, 0, "<>C<>check") + "\r\n";
  r.send(scene);
  // Two regions, two radio buttons and one check box make five.
  ASSERT_TRUE(r.until([&] { return r.rt()->core().fields().size() == 5; }));
  struct Click {
    int x, y;
    const char* sent;
  } clicks[] = {{75, 75, "new"}, {20, 20, "old"}, {400, 300, ""}, {210, 20, "radio0"}, {260, 20, "radio1"},
                {260, 20, ""},   {210, 110, "check"}, {210, 110, ""}, {210, 110, "check"}};
  // The clicks build on each other. A radio button that is already chosen sends nothing, and the
  // check box sends when it is set but not when it is cleared, so its three clicks give "check",
  // nothing, "check".
  for (const Click& k : clicks) {
    r.click(k.x, k.y);
    EXPECT_EQ(r.receivedBeforeMarker(), k.sent) << k.x << "," << k.y;
  }
  // A click a field took starts no text selection.
  EXPECT_FALSE(r.pane()->hasSelection());
}

TEST(RipPane, HotKeysTabAndEnterAreTakenNotSent) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  // The first button has the hot key Q; the second has none, but carries the flag 2 that makes it
  // answer Enter when no field is selected.
  r.send("!|" + style(256 | 1024) + "|" + button(10, 10, 50, 30, 'Q', 0, "<>Quit<>bye") + "|" +
         button(60, 10, 100, 30, 0, 2, "<>Ok<>default") + "\r\n");
  ASSERT_TRUE(r.until([&] { return r.rt()->core().fields().size() == 2; }));
  r.pane()->setFocus();
  QTest::keyClick(r.pane(), Qt::Key_Q, Qt::ShiftModifier);
  EXPECT_EQ(r.receivedBeforeMarker(), "bye");
  // The hot key works in either case, because handleChar turns letters into capitals before the
  // core compares them.
  QTest::keyClick(r.pane(), Qt::Key_Q);
  EXPECT_EQ(r.receivedBeforeMarker(), "bye");
  // Alt with a hot key is not the field's.
  QTest::keyClick(r.pane(), Qt::Key_Q, Qt::AltModifier);
  EXPECT_EQ(r.receivedBeforeMarker().find("bye"), std::string::npos);
  // Tab walks from the oldest field; Enter activates the selected one; neither is sent.
  QTest::keyClick(r.pane(), Qt::Key_Tab);
  // The first Tab selects Quit and this one Ok, so Enter must send "default" and not "bye".
  QTest::keyClick(r.pane(), Qt::Key_Tab);
  QTest::keyClick(r.pane(), Qt::Key_Return);
  EXPECT_EQ(r.receivedBeforeMarker(), "default");
  // With no field selected, Enter is the default field's.
  QTest::keyClick(r.pane(), Qt::Key_Return);
  EXPECT_EQ(r.receivedBeforeMarker(), "default");
  // A key no field takes goes to the host.
  QTest::keyClick(r.pane(), Qt::Key_Z);
  // The core refuses the key, so the terminal sends it as typed, in lower case, and not as
  // handleChar's capital.
  EXPECT_EQ(r.receivedBeforeMarker(), "z");
}

TEST(RipPane, QueriesOfTheViewportAndTheTextWindow) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  // The viewport reaches from 0,0 to 72,72, as 20 is 2 * 36. The digit after the escape character
  // says where a click asks: 1 the viewport, 2 the text window. The literals are split because the
  // hex escape would otherwise swallow the digits that follow it.
  r.send("!|v00002020|1\x1b" "1000graphics|1\x1b" "2000text\r\n");
  // The text window's query is the last command, so once it is there the viewport's is too.
  ASSERT_TRUE(r.until([&] { return !r.rt()->core().textQuery().empty(); }));
  r.click(10, 10);
  EXPECT_EQ(r.receivedBeforeMarker(), "graphics");
  r.click(300, 200);
  EXPECT_EQ(r.receivedBeforeMarker(), "text");
}

TEST(RipPane, MarkedImageIsCopied) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  const std::string scene = readFile(std::string(TV_TEST_DATA_DIR) + "/shapes.rip");
  Alone alone(scene);
  r.send(scene);
  ASSERT_TRUE(r.until([&] { return r.pictureIs(alone.core); }));
  // Copy is off before anything is marked, which gives the later check that it is on its meaning.
  EXPECT_FALSE(termsvc::termsvcCommandEnabled(*r.s.c, 33148));
  // Marked from bottom right to top left.
  QTest::mousePress(r.pane(), Qt::LeftButton, {}, r.at(150, 130));
  QTest::mouseMove(r.pane(), r.at(120, 110));
  QTest::mouseMove(r.pane(), r.at(100, 100));
  QTest::mouseRelease(r.pane(), Qt::LeftButton, {}, r.at(100, 100));
  QApplication::processEvents();
  EXPECT_FALSE(r.pane()->hasSelection());
  // The mark keeps the order of the drag, start corner first, so its x0 and y0 may be the larger
  // ones.
  EXPECT_EQ(r.rt()->core().markedRect(), (rip::RipRect{150, 130, 100, 100}));
  ASSERT_TRUE(termsvc::termsvcCommandEnabled(*r.s.c, 33148));
  shot(r.w.get(), "rip-image-mark.png");
  // Emptied so that an image left from before cannot pass for the copied one.
  QApplication::clipboard()->clear();
  EXPECT_EQ(termsvc::txtCmdCopy(*r.s.c, r.w.get()), 1);
  QImage copied = QApplication::clipboard()->image();
  // Both edges count: 150 - 100 + 1 is 51 and 130 - 100 + 1 is 31.
  EXPECT_EQ(copied.size(), QSize(51, 31));
  // The mark's frame is gone from the copy and from the picture.
  QImage want = QImage(alone.core.pixels(), 640, 350, 640, QImage::Format_Indexed8).copy(100, 100, 51, 31);
  // A null image has no dots to read; the size check above has already failed then.
  if (!copied.isNull()) {
    int differ = 0;
    QImage pic = r.rt()->picture().copy(100, 100, 51, 31).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 31; ++y)
      for (int x = 0; x < 51; ++x) differ += copied.convertToFormat(QImage::Format_RGB32).pixel(x, y) != pic.pixel(x, y);
    EXPECT_EQ(differ, 0);
  }
  // Copying takes the mark away, so the picture equals the plain renderer's again and the command
  // goes off.
  EXPECT_TRUE(r.pictureIs(alone.core));
  EXPECT_FALSE(termsvc::termsvcCommandEnabled(*r.s.c, 33148));
  (void)want;
}

TEST(RipPane, HostBytesReadAtTheFarEnd) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  // A host command with control characters: ^M is carriage return, ^[ escape.
  r.send("!|" + field(10, 10, 100, 100, "one^mtwo") + "\r\n");
  ASSERT_TRUE(r.until([&] { return r.rt()->core().fields().size() == 1; }));
  r.click(20, 20);
  // The caret and its letter arrive as one byte.
  EXPECT_EQ(r.receivedBeforeMarker(), "one\rtwo");
}

TEST(RipPane, SettingsChangeHotKeysAtOnce) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  r.send("!|" + style(256 | 1024) + "|" + button(10, 10, 50, 30, 'Q', 0, "<>Quit<>bye") + "\r\n");
  ASSERT_TRUE(r.until([&] { return r.rt()->core().fields().size() == 1; }));
  EXPECT_EQ(terminal::temuIsButtonHotKeys(r.s.temu()), 1);
  terminal::temuSetButtonHotKeys(r.s.temu(), 0);
  ASSERT_EQ(session::temuApplySettings(*r.s.c), 1);
  terminal::terminalSettingsApplied(*r.s.c);
  EXPECT_EQ(r.rt()->core().GetOptions().buttonHotKeys, 0);
  r.pane()->setFocus();
  QTest::keyClick(r.pane(), Qt::Key_Q);
  // With hot keys off the button no longer takes Q, and the host gets the plain letter.
  EXPECT_EQ(r.receivedBeforeMarker(), "q");
  // The button itself was kept meanwhile, so it answers again without being sent anew.
  terminal::temuSetButtonHotKeys(r.s.temu(), 1);
  ASSERT_EQ(session::temuApplySettings(*r.s.c), 1);
  QTest::keyClick(r.pane(), Qt::Key_Q);
  EXPECT_EQ(r.receivedBeforeMarker(), "bye");
}

namespace {

// Acts on the next modal dialog once READY holds (checked as the dialog's own loop runs, which
// serves the session's messages as the program's loop does).
void whenDialog(session::SessionContext* c, const std::function<bool()>& ready, const std::function<void(QDialog*)>& act) {
  // Set this up before the command or click that opens the dialog, since that call does not return
  // while the dialog is open. The timer outlives this function and deletes itself after acting, so
  // each call serves one dialog. Locals that the callbacks hold by reference must live until then.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [c, timer, ready, act] {
    plat::Msg m;
    while (plat::peekMessage(m, c->msgWindow)) plat::dispatchMessage(m);
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Tried again at the next tick, so READY may be called many times and must bear it.
    if (!d || !d->isVisible() || !ready()) return;
    // Stopped before act runs, so a loop started from there cannot call it a second time.
    timer->stop();
    timer->deleteLater();
    act(d);
  });
  timer->start();
}

// Finds a control by its object name; null when the dialog has none of that name and type, so
// callers test the result.
template <class T>
T* control(QDialog* d, const char* id) {
  return d->findChild<T*>(id);
}

}  // namespace

TEST(RipDialogs, ADefinedVariableAsksWithTheHostsWidthAndLaterTextWaits) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  std::string prompt, format;
  int width = -1, depth = -1;
  size_t waitingSeen = 0;
  bool sentLater = false;
  whenDialog(r.s.c.get(), [&] {
               // Sent once, though this runs at every tick. HR is 17 * 36 + 27 = 639 and 9P is
               // 349, so the line crosses the picture from corner to corner and passes 320,175,
               // the dot checked at the end.
               if (!sentLater) r.send("!|c0F|L0000HR9P\r\n");  // while the dialog is open
               sentLater = true;
               // Holds the answer back until the terminal has queued the text; otherwise the
               // dialog could close before it came.
               return r.rt()->waitingText() > 0;
             },
             [&](QDialog* d) {
               depth = shell::uiModalDepth();
               waitingSeen = r.rt()->waitingText();
               auto* label = control<QLabel>(d, "14");
               auto* edit = control<QLineEdit>(d, "13");
               prompt = label ? label->text().toStdString() : "";
               format = label && label->textFormat() == Qt::PlainText ? "plain" : "rich";
               width = edit ? edit->maxLength() : -1;
               // Nothing of the later text is drawn while the dialog is open.
               EXPECT_EQ(r.rt()->core().canvas().egaAt(320, 300), 0);
               shot(d, "rip-text-query.png");
               // Longer than the field on purpose: with a width of 8 only "Annabell" stays.
               if (edit) edit->setText("Annabelle and more");
               d->accept();
             });
  // NAME is the variable, 8 its width, the text between the question marks the prompt and Bob the
  // offered answer. The tags must appear as typed, not as bold text.
  r.send("!|1D00000NAME,8:?<b>Your</b> name?Bob\r\n");
  // depth starts at -1 and is set only by the dialog's callback, so this waits until the dialog
  // was handled.
  ASSERT_TRUE(r.until([&] { return depth >= 0; }));
  EXPECT_EQ(prompt, "<b>Your</b> name");
  EXPECT_EQ(format, "plain");
  EXPECT_EQ(width, 8);
  EXPECT_EQ(depth, 1);  // an automation CloseSession sees the dialog
  EXPECT_GT(waitingSeen, 0u);
  ASSERT_TRUE(r.until([&] { return r.rt()->core().userDatabase().Lookup("NAME") != nullptr; }));
  EXPECT_EQ(*r.rt()->core().userDatabase().Lookup("NAME"), "Annabell");
  EXPECT_EQ(shell::uiModalDepth(), 0);
  // The text that waited is drawn after the dialog.
  EXPECT_TRUE(r.until([&] { return r.rt()->core().canvas().egaAt(320, 175) == 15; }));
}

TEST(RipDialogs, PickListKeepsTheHostsOrderAndAnswersTheValue) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  std::string items;
  for (int i = 1; i <= 21; ++i) items += (i > 1 ? "," : "") + std::to_string(i);
  // In an item the part before @ is what is sent and the part after it is what is listed. The
  // marks _ and ~ do not show in the list, and the star before the title takes away Cancel.
  r.send("!|" + field(10, 10, 100, 100, "((*Choose::zed@_Zebra,apple@Apple,~mid))") + "|" +
         field(200, 10, 300, 100, "((Many::" + items + "))") + "\r\n");
  ASSERT_TRUE(r.until([&] { return r.rt()->core().fields().size() == 2; }));
  std::vector<std::string> lines;
  // Starts as true so that the check below fails if no dialog ever came.
  bool cancelShown = true;
  whenDialog(r.s.c.get(), [] { return true; }, [&](QDialog* d) {
    auto* list = control<QListWidget>(d, "14");
    for (int i = 0; list && i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    auto* cancel = control<QPushButton>(d, "2");
    cancelShown = cancel && cancel->isVisible();
    shot(d, "rip-pick-list.png");
    // Row 1 is the second item: listed as "Apple", answered as "apple".
    if (list) list->setCurrentRow(1);
    d->accept();
  });
  // The dialog opens and ends inside this click, so the list can be checked straight after it.
  r.click(50, 50);
  EXPECT_EQ(lines, (std::vector<std::string>{"Zebra", "Apple", "mid"}));
  EXPECT_FALSE(cancelShown);
  EXPECT_EQ(r.receivedBeforeMarker(), "apple");
  // Twenty-one items give twenty; closing the window ends it empty.
  int count = 0;
  whenDialog(r.s.c.get(), [] { return true; }, [&](QDialog* d) {
    auto* list = control<QListWidget>(d, "14");
    count = list ? list->count() : -1;
    // Closing is not accepting: queryPick gives -1 and nothing is sent.
    d->close();
  });
  r.click(250, 50);
  EXPECT_EQ(count, 20);
  EXPECT_EQ(r.receivedBeforeMarker(), "");
}

TEST(RipDialogs, CancelledUploadSendsTenCtrlX) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  // Protected mode is the option that reaches the core as confirm.
  terminal::temuSetProtectedMode(r.s.temu(), 1);
  std::string name;
  whenDialog(r.s.c.get(), [] { return true; }, [&](QDialog* d) {
    auto* label = control<QLabel>(d, "12");
    name = label ? label->text().toStdString() : "";
    shot(d, "rip-upload-confirm.png");
    d->reject();
  });
  r.send("!|9\x1b" "17000000doc.txt\r\n");
  ASSERT_TRUE(r.until([&] { return !name.empty(); }));
  EXPECT_EQ(name, "doc.txt");
  // Ctrl-X is byte 0x18, and the comparison is exact: nine or eleven of them would fail.
  EXPECT_EQ(r.receivedBeforeMarker(), std::string(10, '\x18'));
}

TEST(RipDialogs, MuchTextDuringADialogHoldsTheLineAndNothingIsLost) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  std::string lots;
  // Builds a little over 2 MiB of short lines from 10,10 to 100,100. Their colours run from 1 to
  // 13 and never reach 14, so the last line, in colour 14, marks the end of the text.
  for (int i = 0; lots.size() < (2u << 20); ++i) lots += "!|c0" + std::string(1, "123456789ABCD"[i % 13]) + "|L0A0A2S2S\r\n";
  lots += "!|c0E|L0000HR9P\r\n";
  bool held = false, writing = true;
  // The text needs its own thread: once the line is held nobody reads it, and a write on this
  // thread would block the loop that has to close the dialog.
  std::thread writer;
  whenDialog(r.s.c.get(), [&] {
               if (!writer.joinable())
                 writer = std::thread([&] {
                   r.send(lots);
                   writing = false;
                 });
               // The dialog is refused only when the hold bit is seen, so the test cannot pass
               // without the line having been held.
               held = ztutil::linkStatus(r.s.c->link) & ztutil::LINK_RIP_DIALOG;
               return held;
             },
             [&](QDialog* d) { d->reject(); });
  r.send("!|1D00000ASK:?Wait?x\r\n");
  ASSERT_TRUE(r.until([&] { return held; }));
  // The corner 639,349 belongs to the last line alone, so its colour shows that everything before
  // it was worked through.
  ASSERT_TRUE(r.until([&] { return r.rt()->core().canvas().egaAt(639, 349) == 14; }));
  // Joined before writing is read, as the flag is a plain bool set by the other thread.
  if (writer.joinable()) writer.join();
  EXPECT_FALSE(writing);
  EXPECT_EQ(r.holds(), 0u);
  EXPECT_EQ(r.rt()->waitingText(), 0u);
}

TEST(RipFolders, TwoSessionsKeepTheirFilesApartAndShareTheDatabase) {
  // Both orders are tried because the one that closes last releases the shared database.
  for (bool firstClosesFirst : {true, false}) {
    SCOPED_TRACE(firstClosesFirst ? "first closes first" : "second closes first");
    // Held by pointers so that each session can be closed at a chosen moment.
    auto a = std::make_unique<RipRig>();
    auto b = std::make_unique<RipRig>();
    ASSERT_TRUE(a->s.ok && b->s.ok);
    const std::string ta = a->rt()->tempFolder(), tb = b->rt()->tempFolder();
    ASSERT_FALSE(ta.empty());
    // The two terminals run at once, so equal paths would mean that they share their saved
    // screens.
    EXPECT_NE(ta, tb);
    struct stat st{};
    ASSERT_EQ(::stat(ta.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Both define a saved variable (flag 1); the user takes the offered value.
    auto takeDefault = [](QDialog* d) { d->accept(); };
    whenDialog(a->s.c.get(), [] { return true; }, takeDefault);
    a->send("!|1D00100ALPHA:one\r\n");
    ASSERT_TRUE(a->until([&] { return a->rt()->core().userDatabase().Lookup("ALPHA") != nullptr; }));
    whenDialog(b->s.c.get(), [] { return true; }, takeDefault);
    b->send("!|1D00100BETA:two\r\n");
    ASSERT_TRUE(b->until([&] { return b->rt()->core().userDatabase().Lookup("BETA") != nullptr; }));
    const std::string file = plat::dataFolder() + "/rip/database.dat";
    if (firstClosesFirst) {
      a.reset();
      EXPECT_NE(b->rt()->core().userDatabase().Lookup("ALPHA"), nullptr);  // still there for the other
      b.reset();
    } else {
      b.reset();
      a.reset();
    }
    EXPECT_FALSE(std::filesystem::exists(ta));
    EXPECT_FALSE(std::filesystem::exists(tb));
    // Read after both have closed; the two variables must be there whichever session went first.
    const std::string saved = readFile(file);
    EXPECT_NE(saved.find("ALPHA"), std::string::npos);
    EXPECT_NE(saved.find("BETA"), std::string::npos);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Removed so that the second round cannot find the first round's variables in the file.
    std::filesystem::remove(file);
  }
}

TEST(RipFolders, NamesStayInTheFolderAsPlainFiles) {
  const std::string dir = (std::filesystem::temp_directory_path() / "ripfolder-XXXXXX").string();
  std::string t = dir;
  ASSERT_NE(mkdtemp(t.data()), nullptr);
  {
    std::ofstream(t + "/button.icn") << "icon";
    // The file really exists outside the folder, so refusing it cannot be mistaken for not finding
    // it.
    std::ofstream(t + "/../ripfolder-outside.txt") << "secret";
    ASSERT_EQ(::symlink((t + "/../ripfolder-outside.txt").c_str(), (t + "/link.icn").c_str()), 0);
    // Opening a pipe for reading blocks until somebody writes, so the folder must refuse it
    // without opening it.
    ASSERT_EQ(::mkfifo((t + "/pipe.rip").c_str(), 0600), 0);
  }
  rip::RipDiskFolder f(t);
  // The name is found although its case differs from that on disk.
  auto found = f.read("BUTTON.ICN");
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(found->begin(), found->end()), "icon");
  struct Case {
    const char* name;
  } refused[] = {{"../ripfolder-outside.txt"}, {"/etc/passwd"}, {"link.icn"}, {"pipe.rip"}, {".."}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(f.read(c.name));
    EXPECT_FALSE(f.stat(c.name));
  }
  EXPECT_FALSE(f.write("link.icn", {'x'}));
  // Writing through the link must fail and must also leave its target as it was.
  EXPECT_EQ(readFile(t + "/../ripfolder-outside.txt"), "secret");
  // This file lies beside the folder, so remove_all on the folder would not reach it.
  std::filesystem::remove(t + "/../ripfolder-outside.txt");
  std::filesystem::remove_all(t);
}

TEST(RipBuiltins, MouseButtonsAndPositionAreThePanesLast) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  // Pressed without a release, so the button is still down when the host asks.
  QTest::mousePress(r.pane(), Qt::MiddleButton, {}, r.at(100, 60));
  QApplication::processEvents();
  // The host's command goes out when the window runs it: wait for the reply itself.
  auto reply = [&](size_t n) {
    // A timeout is not checked here: what came is returned, and the comparison then shows how much
    // was missing.
    r.until([&] {
      r.drain();
      return r.got.size() >= n;
    });
    std::string out = r.got;
    r.got.clear();
    return out;
  };
  r.send("!|1\x1b" "0000$M$ $X$ $Y$\r\n");
  // The middle digit is the middle button; the place is given in dots with four digits each, 13
  // characters in all.
  EXPECT_EQ(reply(13), "010 0100 0060");
  QTest::mouseRelease(r.pane(), Qt::MiddleButton, {}, r.at(100, 60));
  QApplication::processEvents();
  r.send("!|1\x1b" "0000$M$\r\n");
  EXPECT_EQ(reply(3), "000");
}

TEST(RipDialogs, AnUnknownVariableIsAskedFor) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  std::string prompt;
  whenDialog(r.s.c.get(), [] { return true; }, [&](QDialog* d) {
    auto* label = control<QLabel>(d, "14");
    prompt = label ? label->text().toStdString() : "";
    if (auto* edit = control<QLineEdit>(d, "13")) edit->setText("bar");
    d->accept();
  });
  r.send("!|1\x1b" "0000<$FOO$>\r\n");
  // "<bar>" has five characters: the answer takes the place of $FOO$ and the brackets around it
  // stay.
  ASSERT_TRUE(r.until([&] {
    r.drain();
    return r.got.size() >= 5;
  }));
  EXPECT_EQ(prompt, "Please enter: \"FOO\"");
  EXPECT_EQ(r.got, "<bar>");
}

TEST(RipFolders, SavedScreensStayWithTheirSession) {
  RipRig a, b;
  ASSERT_TRUE(a.s.ok && b.s.ok);
  // Sends a step and waits for its effect, so that the next step starts from a known picture.
  auto run = [](RipRig& r, const std::string& bytes, const std::function<bool()>& done) {
    r.send(bytes);
    return r.until(done);
  };
  auto at = [](RipRig& r, int x, int y) { return r.rt()->core().canvas().egaAt(x, y); };
  // A draws, saves all, draws over it; B saves its own empty screen in the same slots.
  ASSERT_TRUE(run(a, "!|c0F|L0A0A2S0A|1\x1b" "0000$SAVEALL$$SAVE3$\r\n", [&] { return at(a, 50, 10) == 15; }));
  // B saves while its screen is still empty and draws only then, so its own restore must make the
  // line vanish.
  ASSERT_TRUE(run(b, "!|1\x1b" "0000$SAVEALL$\r\n!|c0E|L00001010\r\n", [&] { return at(b, 0, 0) == 14; }));
  ASSERT_TRUE(run(a, "!|*\r\n", [&] { return at(a, 50, 10) == 0; }));
  ASSERT_TRUE(run(a, "!|1\x1b" "0000$RESTOREALL$\r\n", [&] { return at(a, 50, 10) == 15; }));
  // B restores its own: its line goes, A's does not come.
  ASSERT_TRUE(run(b, "!|1\x1b" "0000$RESTOREALL$\r\n", [&] { return at(b, 0, 0) == 0; }));
  EXPECT_EQ(at(b, 50, 10), 0);
  // Slot 3 is restored once; a second RESTORE3 changes nothing.
  ASSERT_TRUE(run(a, "!|*\r\n", [&] { return at(a, 50, 10) == 0; }));
  ASSERT_TRUE(run(a, "!|1\x1b" "0000$RESTORE3$\r\n", [&] { return at(a, 50, 10) == 15; }));
  // The reset clears the restored line, and the new one from corner to corner is well below 50,10
  // at that column, so the dot there is 0 again.
  ASSERT_TRUE(run(a, "!|*|c0F|L0000HR9P\r\n", [&] { return at(a, 639, 349) == 15; }));
  // The line in colour 14 comes after the restore, so seeing it at the corner shows that the
  // restore has been dealt with, even though that leaves no trace.
  a.send("!|1\x1b" "0000$RESTORE3$\r\n!|c0E|L9P9PHR9P\r\n");
  ASSERT_TRUE(a.until([&] { return at(a, 639, 349) == 14; }));
  EXPECT_EQ(at(a, 50, 10), 0);
}

TEST(RipBuiltins, MousePositionIsInCellsInTheTextWindowAndInPixelsElsewhere) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  ASSERT_EQ(r.rt()->cellWidth(), 8);
  ASSERT_EQ(r.rt()->cellHeight(), 8);
  // A viewport query and a text window query, each reporting where the click was.
  r.send("!|v00002020|1\x1b" "1000$X$,$Y$ $XY$|1\x1b" "2000$X$,$Y$ $XYM$\r\n");
  ASSERT_TRUE(r.until([&] { return !r.rt()->core().textQuery().empty(); }));
  r.click(10, 20);
  // Inside the viewport the answer is in dots, padded to four digits.
  EXPECT_EQ(r.receivedBeforeMarker(), "0010,0020 0010:0020");
  r.click(300, 203);
  // In the text window the dots are divided by the cell size: 300 / 8 gives 37 and 203 / 8 gives
  // 25. The last part is the buttons, with the left one down.
  EXPECT_EQ(r.receivedBeforeMarker(), "37,25 37:25:100");
}

TEST(RipFolders, FileQueryOfAPipeAnswersNoFile) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  // An empty setting names the folder that the terminal itself starts with.
  const std::string folder = rip::ripFolderPath({});
  std::filesystem::create_directories(folder);
  { std::ofstream(folder + "/plain.dat") << "12345"; }
  ASSERT_EQ(::mkfifo((folder + "/pipe.dat").c_str(), 0600), 0);
  // The pipe is never opened: the session answers at once and goes on.
  r.send("!|1F020000plain.dat|1F000000pipe.dat|1F020000PIPE.DAT\r\n");
  // Three answers run together: "1.5" with a carriage return for the five bytes of plain.dat, a
  // bare "0" for the pipe in the short form, and "0" with a carriage return for it in the long
  // form.
  const std::string want = "1.5\r00\r";
  r.until([&] {
    r.drain();
    return r.got.size() >= want.size();
  });
  EXPECT_EQ(r.got, want);
  // The folder is the one every new terminal starts with, so nothing may stay behind in it.
  std::filesystem::remove(folder + "/plain.dat");
  std::filesystem::remove(folder + "/pipe.dat");
}

TEST(RipDialogs, ARequiredAnswerKeepsTheDialogOpenUntilOneIsGiven) {
  RipRig r;
  ASSERT_TRUE(r.s.ok);
  bool stayedOpen = false;
  whenDialog(r.s.c.get(), [] { return true; }, [&](QDialog* d) {
    auto* edit = control<QLineEdit>(d, "13");
    auto* ok = control<QPushButton>(d, "1");
    ASSERT_TRUE(edit && ok);
    edit->clear();
    ok->click();
    // Noted between the two clicks: OK on an empty field must neither hide the dialog nor accept
    // it.
    stayedOpen = d->isVisible() && d->result() != QDialog::Accepted;
    edit->setText("blue");
    ok->click();
  });
  // Flags: saved (1) and required (2).
  r.send("!|1D00300COLOUR:?Favourite colour??\r\n");
  // The variable appears only after the second OK, so this also waits for the dialog to end.
  ASSERT_TRUE(r.until([&] { return r.rt()->core().userDatabase().Lookup("COLOUR") != nullptr; }));
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(*r.rt()->core().userDatabase().Lookup("COLOUR"), "blue");
}
