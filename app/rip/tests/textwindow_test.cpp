// The text window: sizes, the ring of cells, the engine's cell runs, erasing and the cursor.
#include <gtest/gtest.h>

#include "scene_support.h"

using riptest::b36;
using riptest::Rig;

namespace {

// One run of the engine's cells in colours the window resolved.
void cells(Rig& r, int row, int column, const std::string& text, int fg, int bg, bool selected = false,
           uint32_t screenAttr = 0) {
  // DrawCells takes parallel arrays with one entry per character, so all are sized from the text.
  // Colours are system palette indexes, the order that idx() reads, and the conversion to uint8_t
  // keeps bytes such as 0xB0 intact.
  std::vector<uint8_t> chars(text.begin(), text.end()), f(text.size(), static_cast<uint8_t>(fg)),
      b(text.size(), static_cast<uint8_t>(bg)), sel(text.size(), selected ? 1 : 0);
  std::vector<uint32_t> attrs(text.size(), screenAttr);
  r.core->DrawCells(chars.data(), attrs.data(), f.data(), b.data(), sel.data(), row, column, static_cast<int>(text.size()));
}

std::string window(int x0, int y0, int x1, int y1, int wrap, int size) {
  // The four edges take two digits, wrap and size one each. Every command is a complete line, so
  // several can be joined into one feed.
  return "!|w" + b36(x0) + b36(y0) + b36(x1) + b36(y1) + b36(wrap, 1) + b36(size, 1) + "\r";
}

}  // namespace

TEST(RipTextWindow, SizesTable) {
  struct Case {
    int x1, y1, size;
    int cellW, cellH, columns, rows;
  } cases[] = {
      {79, 42, 0, 8, 8, 80, 43}, {90, 42, 1, 7, 8, 91, 43}, {79, 24, 2, 8, 14, 80, 25},
      {90, 24, 3, 7, 14, 91, 25}, {39, 24, 4, 16, 14, 40, 25}, {79, 24, 0, 8, 8, 80, 25},
  };
  for (const Case& c : cases) {
    Rig r;
    // The window starts at cell (0, 0) and its edges are inclusive, so columns and rows are the
    // last edge plus one: 79 gives 80.
    r.feed(window(0, 0, c.x1, c.y1, 1, c.size));
    EXPECT_EQ(r.core->cellWidth(), c.cellW);
    EXPECT_EQ(r.core->cellHeight(), c.cellH);
    EXPECT_EQ(r.core->columns(), c.columns);
    EXPECT_EQ(r.core->rows(), c.rows);
    EXPECT_EQ(r.host.screenColumns, c.columns);
    // The ring holds 50 rows beyond the visible ones: 80 x 43 needs 80 x 93 = 7440 cells.
    EXPECT_EQ(r.core->ringCells(), static_cast<size_t>(c.columns) * (c.rows + 50));
  }
}

TEST(RipTextWindow, WindowsThatDoNotFitAreIgnored) {
  Rig r;
  // Each window fails for its own reason: 91 columns of 8 pixels need 728 of the 640, size 5 is
  // past the sizes 0 to 4, and the right edge 4 lies left of 5. The default window must remain.
  r.feed(window(0, 0, 90, 42, 1, 0) + window(0, 0, 10, 10, 1, 5) + window(5, 5, 4, 10, 1, 0));
  EXPECT_EQ(r.core->textWindow().x1, 79);
  EXPECT_EQ(r.core->textWindow().size, 0);
}

TEST(RipTextWindow, HiddenWindowDrawsNothing) {
  Rig r;
  // A window of all zeros means hidden, not a window of one cell, so the ring must be empty too.
  r.feed(window(0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(r.core->textWindow().shown);
  EXPECT_EQ(r.core->ringCells(), 0u);
  // Takes away what is already marked as changed, so the next TakeUpdate reports only what the
  // cells below cause.
  r.core->TakeUpdate();
  cells(r, 0, 0, "hidden", 15, 1);
  EXPECT_TRUE(r.core->TakeUpdate().empty());
  EXPECT_EQ(r.at(0, 0), 0);
  // Erase, go-to and home need a shown window; they change nothing here.
  r.feed("!|e|g0505|H|>\r");
  EXPECT_EQ(r.core->cursorColumn(), 0);
}

TEST(RipTextWindow, CellsEraseAndCursor) {
  Rig r;
  // Edges 10 to 49 and 5 to 14 give 40 columns by 10 rows, and 8 x 8 cells put its corner at pixel
  // (80, 40).
  r.feed(window(10, 5, 49, 14, 1, 0));
  cells(r, 0, 0, "Hello", 14, 1);
  // Cell (0, 0) of the window is pixel (80, 40); the blue background fills the cells' blanks.
  EXPECT_EQ(r.idx(80 + 7, 40 + 7), 1);
  cells(r, 1, 0, "XXXXXXXXXX", 15, 4);
  // The column comes before the row: 0301 is column 3 of row 1. The erase includes the cursor's
  // own cell.
  r.feed("!|g0301|>\r");
  EXPECT_EQ(r.host.cursorColumn, 3);
  EXPECT_EQ(r.host.cursorRow, 1);
  // From column 3 of row 1 to the end the cells are erased to background 0.
  EXPECT_EQ(r.idx(80 + 2 * 8 + 7, 48 + 4), 4);
  for (int x = 80 + 3 * 8; x < 80 + 40 * 8; ++x) ASSERT_EQ(r.idx(x, 48 + 4), 0) << x;
  r.feed("!|g4040|H\r");
  EXPECT_EQ(r.host.cursorColumn, 0);
  EXPECT_EQ(r.host.cursorRow, 0);
  // 64 in base 36 is 220, so both values are cut to the last column and row.
  r.feed("!|g6464\r");
  EXPECT_EQ(r.host.cursorColumn, 39);  // limited to the window
  EXPECT_EQ(r.host.cursorRow, 9);
  r.feed("!|e\r");
  EXPECT_EQ(r.idx(80 + 7, 40 + 7), 0);
  EXPECT_EQ(r.host.cursorColumn, 0);
}

TEST(RipTextWindow, SavedTextWindowComesBack) {
  Rig r;
  // The literal is split after \x1b because a hex escape takes every hex digit that follows, and
  // the zeros would become part of it.
  r.feed(window(2, 3, 40, 20, 0, 2) + "!|g0506|1\x1b" "0000$STW$\r");
  // A window with other edges, size and wrap comes between, so each value checked below can only
  // come from the saved one.
  r.feed(window(0, 0, 79, 42, 1, 0));
  r.feed("!|1\x1b" "0000$RTW$\r");
  EXPECT_EQ(r.core->textWindow().x0, 2);
  EXPECT_EQ(r.core->textWindow().size, 2);
  EXPECT_EQ(r.core->cellHeight(), 14);
  EXPECT_EQ(r.core->cursorColumn(), 5);
  EXPECT_EQ(r.core->cursorRow(), 6);
  EXPECT_EQ(r.core->GetOptions().autoWrap, 0);
}

TEST(RipTextWindow, ResetGivesTheDefaultWindow) {
  Rig r;
  r.feed(window(2, 3, 40, 20, 0, 4) + "!|*\r");
  EXPECT_EQ(r.core->textWindow().x1, 79);
  EXPECT_EQ(r.core->textWindow().y1, 42);
  EXPECT_EQ(r.core->cellWidth(), 8);
}

TEST(RipTextWindow, PackedAttributesAndColours) {
  // PackCellAttr: colours from the low byte; blink bit 12, intense 10, concealed 14, reverse 13,
  // underline 9; double height when bits 17-16 are 10; bit 15 copied.
  EXPECT_EQ(rip::PackCellAttr(0, 0x1E), 0x1Eu);
  // All flags at once with colour byte 0 must give 0xC0370000: the flags move to the upper half
  // and the low byte stays clear.
  EXPECT_EQ(rip::PackCellAttr(0, 0x1000 | 0x0400 | 0x4000 | 0x2000 | 0x0200 | 0x8000 | 0x20000),
            (0x01u | 0x02u | 0x04u | 0x10u | 0x20u | (2u << 13) | 0x8000u) << 16);
  // This bit comes from the first argument, so packing a new attribute must not wipe the whole
  // earlier value.
  EXPECT_EQ(rip::PackCellAttr(0x00800000u, 0), 0x00800000u);  // bit 7 kept
  // 0x14 is background 1 and foreground 4. The reverse bit swaps them, and the intense bit then
  // adds 8 to the new foreground, 1 to 9, so the order matters. The concealed bit gives 0 and 0
  // whatever else is set.
  struct Case {
    uint32_t attr;
    int bg, fg;
  } cases[] = {{0x14, 1, 4}, {0x14 | 0x100000, 4, 1}, {0x14 | 0x100000 | 0x20000, 4, 9}, {0x14 | 0x40000 | 0x120000, 0, 0}};
  for (const Case& c : cases) {
    int bg, fg;
    rip::SplitColors(c.attr, bg, fg);
    EXPECT_EQ(bg, c.bg);
    EXPECT_EQ(fg, c.fg);
  }
}

TEST(RipTextWindow, AttributeCachesMakeProgress) {
  Rig r;
  uint32_t a = 0x1E | (0x20u << 16);
  // Selecting must settle the attribute: if AttrChanged stayed true after SelectAttr, a caller
  // repeating the pair until it turns false would never finish.
  EXPECT_TRUE(r.core->AttrChanged(a, 6));
  r.core->SelectAttr(a, 6);
  EXPECT_FALSE(r.core->AttrChanged(a, 6));
  EXPECT_EQ(r.core->SelectAttr(a, 4), 0);
  // After a palette change every attribute needs its pen again.
  r.feed("!|a0102\r");
  EXPECT_TRUE(r.core->AttrChanged(a, 1));
}

TEST(RipTextWindow, EveryWindowSizeDrawsItsCells) {
  Rig r;
  r.feed("!|S0101|B0000" + b36(639) + b36(349) + "\r");
  struct Case {
    int y0, size;
    const char* text;
  } cases[] = {{0, 0, "Size 0: 8 x 8 cells, 80 x 43"},
               {5, 1, "Size 1: 7 x 8 cells, 91 x 43"},
               {6, 2, "Size 2: 8 x 14 cells, 80 x 25"},
               {10, 3, "Size 3: 7 x 14 cells, 91 x 25"},
               {14, 4, "Size 4: 16 x 14, 40 x 25"}};
  static const int kLast[5] = {79, 90, 79, 90, 39};
  for (const Case& c : cases) {
    // y0 counts in cells of the window's own height, which keeps the windows apart: size 1 covers
    // pixel rows 40 to 63, size 2 starts at 6 x 14 = 84 and size 3 at 10 x 14 = 140. The last
    // column comes from kLast, indexed by size.
    r.feed(window(0, c.y0, kLast[c.size], c.y0 + 2, 1, c.size));
    cells(r, 0, 1, c.text, 15, 1);
    cells(r, 1, 1, "Selected", 14, 4, true);
    cells(r, 1, 10, "underlined", 10, 0, false, 0x0200);
    cells(r, 2, 1, "\x01\x02\x03\x04\x05\xb0\xb1\xb2\xdb\xc9\xcd\xbb\xe0\xe1", 11, 0);
  }
  // Hiding the window comes last, so the golden also shows that the earlier windows' pixels stay.
  r.feed(window(0, 0, 0, 0, 0, 0));
  cells(r, 40, 0, "hidden text never shows", 15, 4);
  EXPECT_EQ(riptest::compareGolden(*r.core, "textwindow"), "");
  riptest::writeScreenshot(*r.core, "rip-textwindow.png");
}

TEST(RipTextWindow, EraseOperationsOnTheCellRing) {
  Rig r;
  r.feed("!|S0107|B0000" + b36(639) + b36(349) + "\r");
  // Each operation in its own text window and background colour.
  r.feed(window(2, 2, 30, 8, 1, 0));
  // The high digit is the background and the low one the foreground: 0x17 is 1 and 7. A different
  // background per window shows in the golden which attribute an erase used.
  r.core->setCurrentAttr(0x17);
  r.feed("!|e\r");
  // Background 4 is set first so that the golden would show it if the erase took the current
  // attribute.
  r.core->setCurrentAttr(0x4E);
  r.feed("!|g0A03|>\r");  // erases to background 0 from column 10 of row 3
  r.feed(window(40, 2, 70, 8, 1, 2));
  r.core->setCurrentAttr(0x2F);
  r.feed("!|e|H\r");
  r.feed(window(2, 15, 30, 20, 1, 4));
  r.core->setCurrentAttr(0x5F);
  r.feed("!|e|g0502|>|1\x1b" "0000$STW$\r");
  r.feed(window(0, 0, 79, 42, 1, 0));
  r.core->setCurrentAttr(0x60);
  // The restore runs first in this line, so column 3 and row 4 count in the saved window's 16 x 14
  // cells, not in the full-screen window.
  r.feed("!|1\x1b" "0000$RTW$|g0304|>\r");
  EXPECT_EQ(r.core->textWindow().size, 4);
  EXPECT_EQ(riptest::compareGolden(*r.core, "textops"), "");
}
