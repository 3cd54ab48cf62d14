// Terminal panes offscreen over a real engine: the colours of the cells, the band, the frame,
// the cursor, the selection with the mouse, keys through the pane to a line end this test
// holds, splits and the scratch pad; screenshots of what they show.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <sys/socket.h>
#include <unistd.h>

#include "qt_env.h"
#include "term_fixture.h"
#include "shell/controls.h"
#include "terminal/backscroll.h"
#include "terminal/textsvc.h"
#include "terminal/fontsetup.h"
#include "terminal/view.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTimer>
#include "ztutil/conn.h"

using namespace terminal;
using termtest::TermSession;
using termtest::tput;

namespace {

QApplication* app() { return testenv::app(); }

void shot(QWidget* w, const char* name) {
  QDir().mkpath(TV_SCREENSHOT_DIR);
  w->grab().save(QString(TV_SCREENSHOT_DIR) + "/" + name);
}

QColor paletteColour(int i) { return QColor(red(kPalette[size_t(i)]), green(kPalette[size_t(i)]), blue(kPalette[size_t(i)])); }

// The colour in the middle of a cell of a pane.
QColor cellColour(TerminalPane* p, int column, int row) {
  QImage img = p->grab().toImage();
  QPoint o = p->cellOrigin(column, row);
  return img.pixelColor(o.x() + p->cellWidth() / 2, o.y() + p->cellHeight() / 2);
}

std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + (i == to ? "" : "\r\n");
  return s;
}

struct Window {
  TermSession& s;
  std::unique_ptr<TerminalWindow> w;
  explicit Window(TermSession& session, QSize size = {}) : s(session) {
    app();
    w = std::make_unique<TerminalWindow>(s.c.get(), nullptr);
    w->resize(size.isValid() ? size : w->terminalSizeHint());
    w->show();
    QApplication::processEvents();
  }
  ~Window() { w->detach(); }
  TerminalPane* pane() { return w->topView()->pane(); }
  void settle() {
    s.pump(100);
    QApplication::processEvents();
  }
};

}  // namespace

TEST(CellColours, ByTheRules) {
  struct Case {
    uint32_t attr;
    int emulation, boldSetting, phase;
    int fg, bg;
  };
  const Case cases[] = {
      {0x47 | ATTR_BOLD, 101, -1, 0, 15, 4},     // ANSI bold brightens
      {0x77 | ATTR_BOLD, 101, -1, 0, 15, 7},     // fg 7 on 7, bold: 15 on 7
      {0x33 | ATTR_BOLD, 111, 3, 0, 4, 3},       // bold colour equal to the background: the next one
      {0x12 | ATTR_BOLD, 111, 12, 0, 12, 1},     // other emulations take the bold colour setting
      {0x14 | ATTR_REVERSE, 101, -1, 0, 1, 4},   // reverse exchanges
      {0x14 | ATTR_BRIGHT_BG, 101, -1, 0, 4, 9},
      {0x19 | ATTR_BRIGHT_BG, 101, -1, 0, 9, 10},  // bright background equal to the text: the next
      {0x14 | ATTR_INVISIBLE, 101, -1, 0, 1, 1},
      {0x14 | ATTR_BLINK, 101, -1, 1, 4, 1},     // blinking text shown
      {0x14 | ATTR_BLINK, 101, -1, -1, 1, 1},    // and hidden
  };
  for (const Case& k : cases) {
    RunColours c = cellColours(k.attr, k.emulation, k.boldSetting, k.phase);
    EXPECT_EQ(c.fg, k.fg) << std::hex << k.attr;
    EXPECT_EQ(c.bg, k.bg) << std::hex << k.attr;
  }
}

TEST(Pane, PaintsTheCellsInTheirColours) {
  termtest::SessionSpec spec;
  spec.emulation = "ANSI";
  TermSession s(spec);
  ASSERT_TRUE(s.ok);
  Window win(s);
  // Full blocks (byte 219) show the text colour, blanks the background.
  s.feed("\x1b[2J\x1b[H\x1b[0;31;44m\xdb \x1b[0;1;31;44m\xdb \x1b[0;31;44;7m\xdb \x1b[0;1;37;47m\xdb \x1b[0m");
  ASSERT_TRUE(s.waitFor([&] { return s.row(1)[0] == char(0xdb); }));
  win.settle();
  struct Case {
    int column, colour;
  };
  const Case cases[] = {{0, 4}, {1, 1}, {2, 12}, {3, 1}, {4, 1}, {5, 4}, {6, 15}, {7, 7}};
  for (const Case& k : cases) EXPECT_EQ(cellColour(win.pane(), k.column, 1), paletteColour(k.colour)) << k.column;
  // A screen of colours for the eye.
  std::string colours = "\x1b[H\r\n\r\n";
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 8; ++fg)
      colours += "\x1b[0;" + std::to_string(30 + fg) + ";" + std::to_string(40 + bg) + "m Ab \x1b[1m Ab ";
    colours += "\x1b[0m\r\n";
  }
  colours += "\x1b[0m\xb0\xb1\xb2\xdb\xdc\xdd\xde\xdf \xc9\xcd\xbb \x01\x02\x03 \x1b[4munderlined\x1b[0m \x1b[5mblinking\x1b[0m";
  colours += "\r\nunderlined";  // the same word plain, on the row below
  s.feed(colours);
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(12) == "underlined"; }));
  win.settle();
  shot(win.w.get(), "terminal-ansi-colours.png");
  // Underlined text has a line of the text's colour across every cell; the plain word has none.
  const int ucol = int(s.rowTrimmed(11).find("underlined"));
  QImage img = win.pane()->grab().toImage();
  auto fullRows = [&](int column, int row) {
    const QPoint o = win.pane()->cellOrigin(column, row);
    int rows = 0;
    for (int y = 0; y < win.pane()->cellHeight(); ++y) {
      bool all = true;
      for (int x = 0; x < win.pane()->cellWidth() && all; ++x) all = img.pixelColor(o.x() + x, o.y() + y) == paletteColour(7);
      rows += all;
    }
    return rows;
  };
  for (int k = 0; k < 10; ++k) {
    EXPECT_GE(fullRows(ucol + k, 11), 1) << "underlined, cell " << k;
    EXPECT_EQ(fullRows(k, 12), 0) << "plain, cell " << k;
  }
}

TEST(Pane, BandBackscrollAndScrollBar) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  Window win(s);
  s.feed(tput("vt100", "clear") + numbered(1, 60));
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(24) == "line 60"; }));
  win.settle();
  TerminalPane* p = win.pane();
  win.w->setFrameShown(false);  // the band in its three colours
  win.settle();
  // The scroll range reaches up to the oldest line the engine holds.
  const int held = bscQueryEngineLines(s.temu()->cache.get());
  EXPECT_GE(held, 36);
  EXPECT_EQ(p->topLimit(), -held);
  EXPECT_EQ(win.w->topView()->vScrollBar()->minimum(), -held);
  // Scroll back by the scroll bar: ten lines up shows the band and backscroll.
  win.w->topView()->vScrollBar()->setValue(p->topRow() - 10);
  win.settle();
  EXPECT_EQ(p->topRow(), p->bottomLimit() - 10);
  const int bandY = (0 - p->topRow()) * p->cellHeight();
  QImage img = p->grab().toImage();
  // The band's middle third is the caption colour (no frame).
  ASSERT_EQ(p->frameWidth(), 0);
  {
    EXPECT_EQ(img.pixelColor(p->width() / 2, bandY + p->cellHeight() / 2),
              QColor(red(systemColours().activeCaption), green(systemColours().activeCaption),
                     blue(systemColours().activeCaption)));
  }
  std::string text;
  // The line just above the band is the newest backscroll line.
  TermPos a{0, -1}, b{7, -1};
  ASSERT_TRUE(txtCopyRange(*s.c, a, b, false, &text));
  EXPECT_EQ(text, "line 36");
  shot(win.w.get(), "terminal-band.png");
  // A page up more: scrolled back entirely; new lines keep its text in place.
  win.w->topView()->vScrollBar()->setValue(-30);
  win.settle();
  ASSERT_FALSE(p->isLive());
  const int top = p->topRow();
  s.feed("\r\nmore 1\r\nmore 2");
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(24) == "more 2"; }));
  win.settle();
  EXPECT_EQ(p->topRow(), top - 2);
}

TEST(Pane, FrameBorderByCellSize) {
  struct Case {
    int cellW, cellH, frameShown, emulation, border;
  };
  const Case cases[] = {{8, 16, 1, 111, 8}, {3, 6, 1, 111, 1}, {5, 9, 1, 111, 4}, {8, 16, 0, 111, 0}, {8, 16, 1, 123, 4}};
  for (const Case& k : cases) {
    SessionWindowLayout l;
    l.cellWidth = k.cellW;
    l.cellHeight = k.cellH;
    l.working.frameShown = k.frameShown;
    EXPECT_EQ(swCalcFrameBorder(&l, k.emulation), k.border);
  }
}

TEST(Pane, MouseSelectsAndCopies) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  Window win(s);
  s.feed(tput("vt100", "clear") + numbered(1, 30));
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(24) == "line 30"; }));
  win.settle();
  TerminalPane* p = win.pane();
  p->setFocus();
  QApplication::processEvents();
  auto at = [&](int col, int row) {
    QPoint o = p->cellOrigin(col, row);
    return QPoint(o.x() + 1, o.y() + p->cellHeight() / 2);
  };
  // A drag from row 2 column 0 to row 3 column 4 selects "line 8\r" and "line".
  QTest::mousePress(p, Qt::LeftButton, {}, at(0, 2));
  QTest::mouseMove(p, at(4, 3));
  QTest::mouseRelease(p, Qt::LeftButton, {}, at(4, 3));
  SessionWindowLayout* l = s.layout();
  EXPECT_EQ(l->selStart, (TermPos{0, 2}));
  EXPECT_EQ(l->selEnd, (TermPos{4, 3}));
  EXPECT_TRUE(p->hasSelection());
  std::string text;
  ASSERT_TRUE(txtCopyRange(*s.c, l->selStart, l->selEnd, false, &text));
  EXPECT_EQ(text, "line 8\rline");
  // The screen's cells carry the mark: row 2 from column 0, the last row counted right.
  EXPECT_TRUE(s.attr(2, 0) & ATTR_SELECTED);
  EXPECT_TRUE(s.attr(3, 3) & ATTR_SELECTED);
  EXPECT_FALSE(s.attr(3, 4) & ATTR_SELECTED);
  EXPECT_FALSE(s.attr(1, 79) & ATTR_SELECTED);
  // Shift+click moves the end to the clicked row.
  QTest::mouseClick(p, Qt::LeftButton, Qt::ShiftModifier, at(2, 5));
  EXPECT_EQ(l->selEnd.row, 5);
  // A double click on a word selects it.
  QTest::mouseDClick(p, Qt::LeftButton, {}, at(1, 10));
  QTest::mouseRelease(p, Qt::LeftButton, {}, at(1, 10));
  EXPECT_EQ(l->selStart, (TermPos{0, 10}));
  EXPECT_EQ(l->selEnd, (TermPos{4, 10}));
  // A click on a space beyond the text selects nothing.
  p->clearSelection();
  QTest::mouseDClick(p, Qt::LeftButton, {}, at(40, 10));
  QTest::mouseRelease(p, Qt::LeftButton, {}, at(40, 10));
  EXPECT_EQ(l->selStart, l->selEnd);
}

TEST(Pane, KeysGoToTheHostOnce) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  Window win(s);
  TerminalPane* p = win.pane();
  p->setFocus();
  auto readAll = [&](size_t want) { return s.received(want); };
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;
    std::string sent;
  };
  const Case cases[] = {
      {Qt::Key_A, {}, "a", "a"},
      {Qt::Key_Return, {}, "\r", "\r"},
      {Qt::Key_C, Qt::ControlModifier, QString(QChar(3)), "\x03"},
  };
  for (const Case& k : cases) {
    QKeyEvent e(QEvent::KeyPress, k.key, k.mods, k.text);
    QApplication::sendEvent(p, &e);
    EXPECT_EQ(readAll(k.sent.size()), k.sent);
  }
  // Ctrl+Insert with a selection is the pane's (the frame's Copy: the program's test) and sends
  // nothing; Pause Text Scroll keeps keys back.
  s.layout()->selStart = TermPos{0, 1};
  s.layout()->selEnd = TermPos{3, 1};
  p->markSelection(s.layout()->selStart, s.layout()->selEnd, 1, 2);
  EXPECT_EQ(p->handleLocalKey(0x822D), 1);
  p->clearSelection();
  EXPECT_EQ(p->handleLocalKey(0x822D), 0);  // without one it is the host's
  swSetScrollPaused(s.layout(), true);
  QKeyEvent b(QEvent::KeyPress, Qt::Key_B, {}, "b");
  QApplication::sendEvent(p, &b);
  swSetScrollPaused(s.layout(), false);
  QKeyEvent c(QEvent::KeyPress, Qt::Key_C, {}, "c");
  QApplication::sendEvent(p, &c);
  EXPECT_EQ(readAll(1), "c");
}

TEST(Pane, KeyCodesOfKeyPresses) {
  app();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;
    uint16_t code;
  };
  const Case cases[] = {
      {Qt::Key_A, {}, "a", 0x0061},
      {Qt::Key_Tab, Qt::ShiftModifier, "\t", 0x8409},
      {Qt::Key_Backtab, Qt::ShiftModifier, "", 0x8409},
      {Qt::Key_F8, {}, "", 0x8077},
      {Qt::Key_Insert, Qt::ControlModifier, "", 0x822D | 0x800},
      {Qt::Key_E, {}, QString(QChar(0x00E9)), 0x0082},  // é is byte 130 of the PC set
      {Qt::Key_unknown, {}, QString(QChar(0x4E00)), 0},  // no such character: nothing
  };
  for (const Case& k : cases) {
    QKeyEvent e(QEvent::KeyPress, k.key, k.mods, k.text);
    EXPECT_EQ(paneKeyCode(&e), k.code) << k.key;
  }
}

TEST(Views, SplitIntoFourPanesAtMostAndParkBack) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  Window win(s, QSize(900, 600));
  s.feed(tput("vt100", "clear") + numbered(1, 50));
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(24) == "line 50"; }));
  win.settle();
  CSessView* top = win.w->topView();
  ASSERT_TRUE(top->split(CSessView::ID_VSPLIT, 450));
  ASSERT_EQ(top->leaves().size(), 2u);
  // The children of a side-by-side split split one above the other, not side by side again.
  EXPECT_EQ(top->child(0)->splitter(CSessView::ID_VSPLIT), nullptr);
  ASSERT_TRUE(top->child(0)->split(CSessView::ID_HSPLIT, 300));
  ASSERT_TRUE(top->child(1)->split(CSessView::ID_HSPLIT, 300));
  std::vector<CSessView*> leaves = top->leaves();
  ASSERT_EQ(leaves.size(), 4u);
  for (CSessView* v : leaves) {
    EXPECT_EQ(v->splitter(CSessView::ID_VSPLIT), nullptr);
    EXPECT_EQ(v->splitter(CSessView::ID_HSPLIT), nullptr);
  }
  // A bar released within one arrow of an edge splits nothing.
  TermSession s2;
  ASSERT_TRUE(s2.ok);
  Window win2(s2, QSize(600, 400));
  EXPECT_FALSE(win2.w->topView()->split(CSessView::ID_VSPLIT, 3));
  EXPECT_FALSE(win2.w->topView()->isSplit());
  // F6 goes round the four panes in order, then to the scratch pad when it is shown.
  leaves[0]->activate();
  for (size_t i = 1; i < 4; ++i) {
    win.w->switchPane(true);
    EXPECT_EQ(top->activeLeaf(), leaves[i]) << i;
  }
  win.w->switchPane(true);
  EXPECT_EQ(top->activeLeaf(), leaves[3]);  // no scratch pad: the last pane stays
  win.w->showScratchPad(true);
  leaves[3]->activate();
  win.w->switchPane(true);
  EXPECT_EQ(win.w->focusWidget(), win.w->scratchPad());
  win.w->showScratchPad(false);
  // A selection from the backscroll into the screen shows in every pane.
  for (CSessView* v : leaves) v->pane()->vscroll(-10);
  s.layout()->selStart = TermPos{2, -2};
  s.layout()->selEnd = TermPos{6, 3};
  leaves[0]->pane()->markSelection(s.layout()->selStart, s.layout()->selEnd, 1, 2);
  win.settle();
  shot(win.w.get(), "terminal-four-panes.png");
  // Parking the bars undoes the splits.
  top->child(1)->unsplit();
  top->child(0)->unsplit();
  top->unsplit();
  EXPECT_FALSE(top->isSplit());
  EXPECT_EQ(top->leaves().size(), 1u);
}

TEST(Views, ScratchPadHalfRuleAndModifiedText) {
  struct Case {
    int available, wanted, count, height;
  };
  const int ch = 10;
  const Case cases[] = {
      {400, 0, 1, 20},    // one line: two cell heights
      {400, 0, 5, 60},    // grows with its text
      {400, 0, 100, 200}, // never more than half the room
      {400, 3, 1, 40},    // lines wanted by the user
      {30, 3, 1, 30},     // less room than wanted
  };
  for (const Case& k : cases)
    EXPECT_EQ(TerminalWindow::scratchPadHeight(k.available, k.wanted, k.count, ch), k.height)
        << k.available << " " << k.wanted << " " << k.count;
  TermSession s;
  ASSERT_TRUE(s.ok);
  Window win(s);
  EXPECT_FALSE(swIsModified(s.layout()));
  win.w->showScratchPad(true);
  QTest::keyClicks(win.w->scratchPad(), "notes");
  EXPECT_TRUE(swIsModified(s.layout()));
  EXPECT_EQ(swSaveSettings(s.layout()), 0);
  EXPECT_FALSE(swIsModified(s.layout()));
}

TEST(Pane, WideScreen) {
  termtest::SessionSpec spec;
  spec.columns = 132;
  TermSession s(spec);
  ASSERT_TRUE(s.ok);
  Window win(s);
  std::string ruler;
  for (int i = 0; i < 132; ++i) ruler += char('0' + i % 10);
  s.feed(tput("vt100", "clear") + "132 columns\r\n" + ruler + "\r\n" + tput("vt100", "cup 5 120") + "far right");
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(6).find("far right") != std::string::npos; }));
  win.settle();
  EXPECT_GE(win.w->width(), 132 * win.pane()->cellWidth());
  shot(win.w.get(), "terminal-132-columns.png");
}

TEST(FontSetup, SameFontChangesNothing) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  Window win(s);
  FontSetupDialog d(s.layout(), win.w.get());
  EXPECT_EQ(d.objectName(), "1936");
  EXPECT_EQ(d.windowTitle(), "Font Setup");
  // Without any layout item: no automatic font size, Auto snap off.
  EXPECT_FALSE(d.findChild<QCheckBox*>("2066")->isChecked());
  EXPECT_TRUE(d.findChild<QRadioButton*>("2068")->isChecked());
  d.findChild<QCheckBox*>("2066")->setChecked(true);
  d.findChild<QRadioButton*>("2067")->setChecked(true);
  d.storeOptions();
  EXPECT_EQ(s.layout()->working.autoFont, 1);
  EXPECT_EQ(s.layout()->working.autoSize, 2);
  d.resize(d.sizeHint());
  d.show();
  QApplication::processEvents();
  shot(&d, "font-setup.png");
  // The same font again, or a cancel: the font and the window stay.
  const LogFont before = s.layout()->working.font;
  QTimer::singleShot(0, [] {
    if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->reject();
  });
  EXPECT_EQ(fontSetupDialog(win.w.get(), *s.c), 0);
  EXPECT_TRUE(s.layout()->working.font == before);
}

TEST(LayoutItems, LoadDefaultsSaveAndOldFontRecord) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  SessionWindowLayout* l = s.layout();
  // Without any item: shown, shown, on, 0, 0, frame on, no automatic sizing.
  EXPECT_EQ(l->working.statusBarShown, 1);
  EXPECT_EQ(l->working.trackCursor, 1);
  EXPECT_EQ(l->working.dblClickAction, 0);
  EXPECT_EQ(l->working.frameShown, 1);
  EXPECT_EQ(l->working.autoSize, 0);
  EXPECT_EQ(l->working.scrollBarsShown, 1);
  l->working.dblClickAction = 2;
  l->working.rightClickAction = 3;
  l->scratchText = "pad text \xc3\xa9";  // kept as UTF-8
  l->scratchModified = true;
  std::strcpy(l->working.font.faceName, "Mono");
  l->working.font.height = -14;
  ASSERT_EQ(swSaveSettings(l), 0);
  EXPECT_FALSE(swIsModified(l));
  SessionWindowLayout back;
  back.session = s.c.get();
  ASSERT_EQ(swLoadSettings(&back), 0);
  EXPECT_EQ(back.working.dblClickAction, 2);
  EXPECT_EQ(back.working.rightClickAction, 3);
  EXPECT_EQ(back.scratchText, "pad text \xc3\xa9");
  EXPECT_STREQ(back.working.font.faceName, "Mono");
  EXPECT_EQ(back.working.font.height, -14);
  // The older 50-byte record: 16-bit values widened, the face name ended within its field.
  uint8_t old[50] = {};
  plat::putU16(old, uint16_t(-12));
  plat::putU16(old + 8, 700);
  old[10] = 1;
  std::memset(old + 18, 'F', 32);
  LogFont f = LogFont::fromOldRecord(old);
  EXPECT_EQ(f.height, -12);
  EXPECT_EQ(f.weight, 700);
  EXPECT_EQ(f.italic, 1);
  EXPECT_EQ(std::strlen(f.faceName), 31u);
}

#include <QClipboard>

#include "shell/globals.h"
#include "session/terminal_standin.h"
#include "shell/keycode.h"
#include "terminal/options.h"
#include "termsvc/entry.h"
#include "termsvc/textsource.h"

TEST(TextServices, ActOnThePanesScreenSelectionAndScratchPad) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  Window win(s);
  installTextSource();
  s.feed(tput("vt100", "clear") + numbered(1, 30));
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(24) == "line 30"; }));
  win.settle();
  termsvc::TextSource& src = termsvc::textSource(*s.c);
  int rows = 0, cols = 0;
  ASSERT_TRUE(src.screenSize(&rows, &cols));
  EXPECT_EQ(rows, 24);
  EXPECT_EQ(cols, 80);
  EXPECT_EQ(src.screenRow(24), "line 30" + std::string(73, ' '));
  EXPECT_EQ(src.screenRow(25), "");
  // What scrolled off the top: "line 6" the newest of the backscroll.
  ASSERT_GE(src.backscrollCount(), 6);
  std::vector<std::string> back = src.backscrollLines(-1, 1);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].substr(0, 6), "line 6");

  // A selection made by the services is the panes' own; Copy puts it on the clipboard.
  src.selectRange({0, 2}, {4, 3});
  EXPECT_EQ(s.layout()->selStart, (TermPos{0, 2}));
  EXPECT_EQ(s.layout()->selEnd, (TermPos{4, 3}));
  EXPECT_TRUE(win.pane()->hasSelection());
  EXPECT_TRUE(s.attr(2, 0) & ATTR_SELECTED);
  EXPECT_TRUE(termsvc::termsvcCommandEnabled(*s.c, 33148));
  EXPECT_EQ(termsvc::termsvcCommand(*s.c, win.w.get(), 33148), 1);
  EXPECT_EQ(QApplication::clipboard()->text(), "line 8\r\nline");
  EXPECT_FALSE(win.pane()->hasSelection());
  EXPECT_FALSE(s.attr(2, 0) & ATTR_SELECTED);
  EXPECT_FALSE(termsvc::termsvcCommandEnabled(*s.c, 33148));
  // A selection reaching back into the backscroll scrolls there and copies across.
  src.selectRange({0, -1}, {4, 1});
  EXPECT_LE(win.pane()->topRow(), -1);
  EXPECT_EQ(src.copyRange(src.selectionStart(), src.selectionEnd(), false), "line 6\rline");

  // Copy to Scratch Pad, then with the pad focused Copy takes the pad's selection.
  src.selectRange({0, 2}, {4, 3});
  EXPECT_EQ(termsvc::termsvcCommand(*s.c, win.w.get(), 33153), 1);
  EXPECT_EQ(win.w->scratchPad()->toPlainText(), "line 8\nline");
  // The pad shows and takes the keyboard.
  EXPECT_TRUE(win.w->scratchPadShown());
  win.w->activateWindow();
  QApplication::processEvents();
  EXPECT_TRUE(src.scratchPadHasFocus());
  EXPECT_EQ(src.scratchPadLines(), (std::vector<std::string>{"line 8", "line"}));
  src.selectInScratchPad(0, 4);
  EXPECT_EQ(termsvc::termsvcCommand(*s.c, win.w.get(), 33148), 1);
  EXPECT_EQ(QApplication::clipboard()->text(), "line");
  // The pad's send button: every line to the host, each but the last ended by CR; the pad empties.
  EXPECT_EQ(termsvc::txtSendScratchPad(*s.c, 1), 1);
  EXPECT_EQ(s.received(11), "line 8\rline");
  EXPECT_EQ(win.w->scratchPad()->toPlainText(), "");
  // The pane taking the keyboard again makes Copy the terminal's.
  win.pane()->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(src.scratchPadHasFocus());
}

TEST(Pane, KeysOfTheActiveSessionsPaneAndClaimedKeys) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  Window win(s);
  TerminalPane* p = win.pane();
  // In the pane of the active session the keypad gives its keys, elsewhere its characters.
  QKeyEvent five(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, "5");
  shell::g_activeContext = s.c.get();
  EXPECT_EQ(shell::keyTranslateMessage(s.c.get(), p, &five), 0x8065);
  shell::g_activeContext = nullptr;
  EXPECT_EQ(shell::keyTranslateMessage(s.c.get(), p, &five), 0x35);
  // A key the emulation claims reaches it once as message 1444: VT100 Up in both cursor modes
  // (the emulation's keys on).
  temuSetKeyMode(s.temu(), 1);
  ASSERT_EQ(session::temuApplySettings(*s.c), 1);
  struct Case {
    std::string mode;
    std::string sent;
  };
  const Case cases[] = {{"\x1b[?1l", "\x1b[A"}, {"\x1b[?1h", "\x1bOA"}};
  for (const Case& k : cases) {
    s.feed(k.mode);
    p->windowProc(TWM_MAPPED_KEY, 0x8826, 0);
    EXPECT_EQ(s.received(k.sent.size()), k.sent);
  }
  EXPECT_EQ(s.received(1, 200), "");  // nothing more
}

TEST(Views, DraggingTheBarSplitsWhereItIsReleased) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  Window win(s, QSize(700, 500));
  CSessView* top = win.w->topView();
  shell::SplitterBar* bar = top->splitter(CSessView::ID_HSPLIT);
  ASSERT_TRUE(bar && bar->isVisible());
  // From its parked place above the scroll bar down to 200 pixels.
  const QPoint start = bar->geometry().center();
  QTest::mousePress(bar, Qt::LeftButton, {}, bar->mapFromParent(start));
  for (int y = start.y() + 20; y <= 200; y += 20) QTest::mouseMove(bar, bar->mapFromParent(QPoint(start.x(), y)));
  QTest::mouseMove(bar, bar->mapFromParent(QPoint(start.x(), 200)));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromParent(QPoint(start.x(), 200)));
  ASSERT_TRUE(top->isSplit());
  EXPECT_NEAR(top->child(0)->height(), 200, 4);
  // Dragged back to the edge, the split is undone.
  const QPoint at = bar->geometry().center();
  QTest::mousePress(bar, Qt::LeftButton, {}, bar->mapFromParent(at));
  for (int y = at.y() - 20; y >= 0; y -= 20) QTest::mouseMove(bar, bar->mapFromParent(QPoint(at.x(), y)));
  QTest::mouseMove(bar, bar->mapFromParent(QPoint(at.x(), 0)));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromParent(QPoint(at.x(), 0)));
  EXPECT_FALSE(top->isSplit());
}

#include <QMenu>

TEST(Pane, PopupMenusWithAndWithoutASelection) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  Window win(s);
  installTextSource();
  s.feed(tput("vt100", "clear") + numbered(1, 5));
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(5) == "line 5"; }));
  win.settle();
  auto find = [](QMenu* m, uint32_t id) { return m->findChild<QAction*>(QString::number(id)); };
  // Without a selection: Paste and the selection commands, no Copy.
  std::unique_ptr<QMenu> plain(buildTerminalPopup(*s.c, 138, win.w.get()));
  EXPECT_EQ(find(plain.get(), 33148), nullptr);
  ASSERT_NE(find(plain.get(), 33169), nullptr);
  EXPECT_FALSE(find(plain.get(), 33167)->isEnabled());  // not connected
  // With one: Copy, and Copy to under its own submenu, enabled by the selection.
  win.w->selectRange({0, 1}, {4, 2});
  std::unique_ptr<QMenu> sel(buildTerminalPopup(*s.c, 139, win.w.get()));
  QAction* copy = find(sel.get(), 33148);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->isEnabled());
  QAction* toPad = find(sel.get(), 33153);
  ASSERT_NE(toPad, nullptr);
  EXPECT_NE(toPad->parent(), sel.get());  // in "Copy to"
  EXPECT_TRUE(toPad->isEnabled());
  EXPECT_FALSE(find(sel.get(), 33150)->isEnabled());  // to the host needs the connection
}

#include <QTextCursor>

#include "terminal/commands.h"

// What the session window's View and Edit commands call of the terminal window: the scratch
// pad's edits by their state, the frame, Pause, Select All and Clear Screen.
TEST(Views, TheSessionWindowsCommandsReachTheTerminalWindow) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  Window win(s);
  session::SessionContext& c = *s.c;
  enum : uint32_t { UNDO = 33170, CUT = 33157, CLEAR_PAD = 33147, DELETE = 33268, SELECT_ALL = 33169 };
  auto enabled = [&](std::initializer_list<uint32_t> ids) {
    std::string out;
    for (uint32_t id : ids) out += terminalEditEnabled(c, id) ? '1' : '0';
    return out;
  };
  // The pad hidden: none of its edits; Select All works on the pane.
  EXPECT_FALSE(terminalScratchPadShown(c));
  EXPECT_EQ(enabled({UNDO, CUT, DELETE, CLEAR_PAD, SELECT_ALL}), "00001");
  terminalShowScratchPad(c, true);
  EXPECT_TRUE(terminalScratchPadShown(c));
  ScratchPad* pad = win.w->scratchPad();
  pad->setPlainText("one two");
  EXPECT_EQ(enabled({UNDO, CUT, DELETE, CLEAR_PAD}), "0001");  // setPlainText leaves no undo
  pad->moveCursor(QTextCursor::End);
  pad->insertPlainText(" three");
  QTextCursor all = pad->textCursor();
  all.select(QTextCursor::Document);
  pad->setTextCursor(all);
  EXPECT_EQ(enabled({UNDO, CUT, DELETE, CLEAR_PAD}), "1111");
  terminalEditCommand(c, DELETE);
  EXPECT_EQ(pad->toPlainText(), "");
  terminalEditCommand(c, UNDO);
  EXPECT_EQ(pad->toPlainText(), "one two three");
  terminalEditCommand(c, CLEAR_PAD);
  EXPECT_EQ(pad->toPlainText(), "");
  terminalShowScratchPad(c, false);
  EXPECT_FALSE(terminalScratchPadShown(c));
  // Frame and Pause show their state; Select All selects in the pane.
  const bool frame = terminalFrameShown(c);
  terminalShowFrame(c, !frame);
  EXPECT_EQ(terminalFrameShown(c), !frame);
  terminalSetScrollPaused(c, true);
  EXPECT_TRUE(terminalScrollPaused(c));
  terminalSetScrollPaused(c, false);
  EXPECT_FALSE(terminalScrollPaused(c));
  s.feed("text on the screen");
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(1) == "text on the screen"; }));
  terminalEditCommand(c, SELECT_ALL);
  EXPECT_TRUE(win.pane()->hasSelection());
  win.w->clearSelection();  // a selection holds the screen as it is
  // Clear Screen empties the terminal's screen.
  EXPECT_EQ(terminalClearScreen(c, 2), 0);
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(1).empty(); }));
}
