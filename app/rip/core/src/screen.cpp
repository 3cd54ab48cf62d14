// The text window's cells: the ring of cells, cursor, region, erasing, cell painting with the
// attribute caches, the engine's cell runs, the dotted frame and area scrolling.
#include <algorithm>
#include <cstring>

#include "ripcore/ripcore.h"

namespace rip {

// Converts a screen attribute to the packed form that SplitColors and the painters read. The low
// byte holds the colours, bits 8 to 15 come from the old packed value, and the flags go on top:
// input bit 10 becomes 0x20000 (intense), bit 14 becomes 0x40000 (both colours 0), bit 13 becomes
// 0x100000 (swapped) and bit 9 becomes bit 21 (underline).
uint32_t PackCellAttr(uint32_t packed, uint32_t a) {
  auto bit = [&](int n) { return (a >> n) & 1u; };
  uint32_t flags = bit(12) | (bit(10) << 1) | (bit(14) << 2) | (bit(13) << 4) | (bit(9) << 5);
  if (((a >> 16) & 3u) == 2u) flags |= 2u << 13;
  flags |= bit(15) << 15;
  flags |= (packed >> 16) & 0x80u;  // bit 7 keeps its old value
  return (a & 0xFFu) | (packed & 0xFF00u) | (flags << 16);
}

// The order matters: the swap comes first, so the bright bit goes to whatever ends up as
// foreground. Colours 0x17 give foreground 7 on 1; swapped, 1 on 7; swapped and intense, 9 on 7.
// The 0x40000 flag comes last and overrides both.
void SplitColors(uint32_t attr, int& background, int& foreground) {
  int fg = static_cast<int>(attr & 15), bg = static_cast<int>((attr >> 4) & 15);
  if (attr & 0x100000u) std::swap(fg, bg);
  if (attr & 0x20000u) fg |= 8;  // intense: the bright form of the foreground
  if (attr & 0x40000u) fg = bg = 0;
  background = bg;
  foreground = fg;
}

// State 3 hides and state 2 shows; other values do nothing. Hiding tells the host only if the
// cursor was drawn, so it can be repeated. Showing is ignored while the window is hidden or the
// cursor suppressed.
void RipCore::SetCursorState(int state) {
  if (state == 3) {
    if (cursorDrawn_) host_.cursorVisible(false);
    cursorDrawn_ = false;
  } else if (state == 2) {
    if (tw_.shown && !cursorSuppressed_) {
      host_.cursorVisible(true);
      cursorDrawn_ = true;
    }
  }
}

// Discards all cells and the scroll region. Negative sizes become 0.
void RipCore::SetScreenSize(int columns, int rows) {
  host_.screenSizeChanged(columns, rows);
  cols_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  regionTop_ = 0;
  regionBottom_ = std::max(rows_ - 1, 0);
  // With at least one screen of history, the ring holds two screens or more, so EraseInDisplay can
  // move on by a full screen without landing on the rows it leaves behind.
  history_ = std::max(history_, rows_);
  ring_.assign(static_cast<size_t>(rows_ + history_) * cols_, RipCell{curAttr_ & 0xFFu, 0});
  screenStart_ = 0;
}

// Row and column must lie within the screen. screenStart_ and the offset are then each below the
// ring size, so one subtraction is enough to wrap.
RipCell& RipCore::CellAt(int row, int column) {
  size_t i = screenStart_ + static_cast<size_t>(row) * cols_ + column;
  if (i >= ring_.size()) i -= ring_.size();
  return ring_[i];
}

// With withSize the cell takes the whole current attribute; without it the top three bits of the
// old one survive. EraseInDisplay uses the first form, EraseInLine the second.
void RipCore::PutCellAt(int row, int column, uint16_t ch, bool withSize) {
  RipCell& c = CellAt(row, column);
  if (withSize)
    c.attr = curAttr_;
  else
    c.attr = (curAttr_ & ~0xE0000000u) | (c.attr & 0xE0000000u);  // size field and bit 15 kept
  c.ch = ch;
}

// Column first, then row, the reverse of CellAt. Positions off the screen are clamped, and the
// host is told of the move between hiding and showing the cursor.
void RipCore::MoveCursor(int column, int row) {
  SetCursorState(3);
  curRow_ = std::clamp(row, 0, std::max(rows_ - 1, 0));
  curCol_ = std::clamp(column, 0, std::max(cols_ - 1, 0));
  host_.cursorMoved(curCol_, curRow_);
  SetCursorState(2);
}

// Both ends are inclusive, and -1 selects the screen's own edge. On 25 rows, (-1, -1) gives 0 to
// 24, while the reversed (10, 5) gives the single row 10.
void RipCore::SetScrollRegion(int top, int bottom) {
  int last = std::max(rows_ - 1, 0);
  if (top == -1) top = 0;
  if (bottom == -1) bottom = last;
  top = std::clamp(top, 0, last);
  bottom = std::clamp(bottom, 0, last);
  if (bottom < top) bottom = top;
  regionTop_ = top;
  regionBottom_ = bottom;
}

// Turns an inclusive cell rectangle into inclusive pixels: with cells 8 wide and the window at
// column 0, columns 0 to 9 become pixels 0 to 79.
void RipCore::addCellRect(int left, int top, int right, int bottom) {
  int ox = tw_.x0 * cellW_, oy = tw_.y0 * cellH_;
  AddUpdateRect(left * cellW_ + ox, top * cellH_ + oy, (right + 1) * cellW_ + ox - 1, (bottom + 1) * cellH_ + oy - 1);
}

void RipCore::EraseInDisplay(bool scroll) {
  SetCursorState(3);
  // Moving the start by a whole screen leaves the old rows in the ring as history, and the loop
  // below blanks the new ones. With 25 rows and 25 of history, the start alternates between rows 0
  // and 25.
  if (scroll && !ring_.empty()) screenStart_ = (screenStart_ + static_cast<size_t>(rows_) * cols_) % ring_.size();
  savedAttr_ = curAttr_;
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < cols_; ++c) PutCellAt(r, c, ' ', true);
  curAttr_ = savedAttr_;
  if (rows_ > 0 && cols_ > 0) {
    // Mask 8 loads the current background into brushCache_, which the fill below paints with.
    SelectAttr(curAttr_, 8);
    int ox = tw_.x0 * cellW_, oy = tw_.y0 * cellH_;
    // The fill writes straight to the canvas, so the rectangle must first be cut to the picture.
    RipRect px = RipRect{ox, oy, ox + cols_ * cellW_ - 1, oy + rows_ * cellH_ - 1}.intersect(
        {0, 0, kRipWidth - 1, kRipHeight - 1});
    for (int y = px.y0; y <= px.y1; ++y)
      std::fill_n(canvas_.bits() + static_cast<size_t>(y) * kRipWidth + px.x0, px.x1 - px.x0 + 1,
                  static_cast<uint8_t>(brushCache_));
    addCellRect(0, 0, cols_ - 1, rows_ - 1);
  }
  SetCursorState(2);
}

// Blanks from the cursor's own column to the right edge, then repaints just those cells from the
// ring.
void RipCore::EraseInLine() {
  if (rows_ > 0 && cols_ > 0) {
    savedAttr_ = curAttr_;
    for (int c = curCol_; c < cols_; ++c) PutCellAt(curRow_, c, ' ', false);
    curAttr_ = savedAttr_;
    PaintCells(RipRect{curCol_, curRow_, cols_ - 1, curRow_});
  }
  SetCursorState(2);
}

// Mask bits: 1 compares the pen, 8 the brush, 2 both text colours, and 4 bits 21 to 31 of the
// attribute with those of selectedAttr_. SelectAttr uses the same bits.
bool RipCore::AttrChanged(uint32_t attr, int mask) const {
  int bg, fg;
  SplitColors(attr, bg, fg);
  if ((mask & 1) && fg != penCache_) return true;
  if ((mask & 8) && bg != brushCache_) return true;
  if ((mask & 2) && (fg != textFgCache_ || bg != textBgCache_)) return true;
  if ((mask & 4) && ((attr >> 21) & 0x7FFu) != ((selectedAttr_ >> 21) & 0x7FFu)) return true;
  return false;
}

// Loads the caches the mask names. The result is the attribute if mask 4 found bits 21 to 31
// changed, otherwise 0.
int RipCore::SelectAttr(uint32_t attr, int mask) {
  int bg, fg;
  SplitColors(attr, bg, fg);
  if (mask & 8) brushCache_ = bg;
  if (mask & 1) penCache_ = fg;
  // The text colours are the cell's own: the caches follow, so the painter makes progress.
  if (mask & 2) {
    textFgCache_ = fg;
    textBgCache_ = bg;
  }
  if (mask & 4) {
    if (((attr >> 21) & 0x7FFu) == ((selectedAttr_ >> 21) & 0x7FFu)) return 0;
    selectedAttr_ = attr;
    return static_cast<int>(attr);
  }
  return 0;
}

void RipCore::drawCellGlyph(int px, int py, uint8_t ch, int fg, int bg, bool underline) {
  const RipCellFont& f = cellH_ == 14 ? cell14_ : cell8_;
  RipRect area = RipRect{tw_.x0 * cellW_, tw_.y0 * cellH_, (tw_.x1 + 1) * cellW_ - 1, (tw_.y1 + 1) * cellH_ - 1}.intersect(
      {0, 0, kRipWidth - 1, kRipHeight - 1});
  // The part of the cell inside the text window, found once for all its dots.
  const int c0 = std::max(0, area.x0 - px), c1 = std::min(cellW_ - 1, area.x1 - px);
  const int r0 = std::max(0, area.y0 - py), r1 = std::min(cellH_ - 1, area.y1 - py);
  if (c0 > c1 || r0 > r1) return;
  const uint8_t on = static_cast<uint8_t>(fg), off = static_cast<uint8_t>(bg);
  uint8_t* b = canvas_.bits();
  for (int r = r0; r <= r1; ++r) {
    // The leftmost dot is bit 15. An underline replaces the cell's bottom row with a solid line.
    const uint16_t mask = (underline && r == cellH_ - 1) ? 0xFFFF : f.row(ch, r, cellW_);
    uint8_t* out = b + static_cast<size_t>(py + r) * kRipWidth + px;
    for (int c = c0; c <= c1; ++c) out[c] = (mask & (0x8000 >> c)) ? on : off;
  }
}

void RipCore::PaintCells(const RipRect& cells) {
  RipRect r = cells.intersect({0, 0, cols_ - 1, rows_ - 1});
  if (r.empty()) return;
  const int ox = tw_.x0 * cellW_, oy = tw_.y0 * cellH_;
  for (int row = r.y0; row <= r.y1; ++row) {
    for (int col = r.x0; col <= r.x1; ++col) {
      RipCell c = CellAt(row, col);
      uint8_t ch = c.ch & 0xFF ? static_cast<uint8_t>(c.ch & 0xFF) : ' ';  // a NUL is drawn as a blank
      // Mask 6 covers the text colours and the upper attribute bits, among them underline. The
      // glyph below is drawn from these caches, not from the cell, so they must be brought up to
      // date first.
      if (AttrChanged(c.attr, 6)) SelectAttr(c.attr, 6);
      drawCellGlyph(ox + col * cellW_, oy + row * cellH_, ch, textFgCache_, textBgCache_, (selectedAttr_ >> 21) & 1);
    }
  }
  addCellRect(r.x0, r.y0, r.x1, r.y1);
}

// Paints from the caller's arrays alone: the ring and the attribute caches stay as they are. Each
// array needs count entries, but selected may be null. Selected cells swap their colours.
void RipCore::DrawCells(const uint8_t* chars, const uint32_t* screenAttrs, const uint8_t* fg, const uint8_t* bg,
                        const uint8_t* selected, int row, int column, int count) {
  if (!tw_.shown || count <= 0 || row < 0 || column < 0) return;
  for (int i = 0; i < count; ++i) {
    int f = fg[i] & 15, b = bg[i] & 15;
    if (selected && selected[i]) std::swap(f, b);
    // PackCellAttr moves the underline flag from bit 9 to bit 21.
    bool underline = (PackCellAttr(0, screenAttrs[i]) >> 21) & 1;
    drawCellGlyph((column + i + tw_.x0) * cellW_, (row + tw_.y0) * cellH_, chars[i], f, b, underline);
  }
  AddUpdateRect((column + tw_.x0) * cellW_, (row + tw_.y0) * cellH_, (column + count + tw_.x0) * cellW_ - 1,
                (row + 1 + tw_.y0) * cellH_ - 1);
}

void RipCore::DrawDottedFrame(const RipRect& r) {
  // r: left, top, right, bottom with right and bottom outside the frame.
  uint8_t* b = canvas_.bits();
  // Flipping all four colour bits means that drawing the same frame a second time restores the
  // picture.
  auto inv = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= kRipWidth || y >= kRipHeight) return;
    b[static_cast<size_t>(y) * kRipWidth + x] ^= 15;
  };
  for (int x = r.x0; x <= r.x1 - 1; x += 2) {
    inv(x, r.y0);
    inv(x, r.y1 - 1);
  }
  for (int y = r.y0; y <= r.y1 - 1; y += 2) {
    inv(r.x0, y);
    inv(r.x1 - 1, y);
  }
  // Both loops flip the top left dot, which cancels out; this third flip leaves it inverted.
  inv(r.x0, r.y0);
  inv(r.x1 - 1, r.y1 - 1);
  AddUpdateRect(r.x0, r.y0, r.x1 - 1, r.y1 - 1);
}

// Positive dx moves the picture right and positive dy down; whatever leaves the area is lost.
// Reading from a copy matters because source and target overlap.
void RipCore::ScrollArea(int dx, int dy, const RipRect& area) {
  if (!tw_.shown) return;
  RipRect a = area.intersect({0, 0, kRipWidth - 1, kRipHeight - 1});
  if (a.empty()) return;
  int w = a.x1 - a.x0 + 1, h = a.y1 - a.y0 + 1;
  std::vector<uint8_t> tmp(static_cast<size_t>(w) * h);
  uint8_t* b = canvas_.bits();
  for (int y = 0; y < h; ++y) std::memcpy(&tmp[static_cast<size_t>(y) * w], b + static_cast<size_t>(a.y0 + y) * kRipWidth + a.x0, w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = x - dx, sy = y - dy;
      // With dy = -8, row 0 takes row 8 and the bottom eight rows become 0.
      b[static_cast<size_t>(a.y0 + y) * kRipWidth + a.x0 + x] =
          (sx >= 0 && sx < w && sy >= 0 && sy < h) ? tmp[static_cast<size_t>(sy) * w + sx] : 0;
    }
  AddUpdateRect(a.x0, a.y0, a.x1, a.y1);
}

}  // namespace rip
