// Screen arrays (a ring of rows), the display operations, the colour model and the change
// tracker behind the screen-update record.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/bytes.h"
#include "terminal.h"

namespace engine {

// ---------------- change tracker ----------------

void UpdateTracker::reset() {
  // The text channel restarts with empty text, the screen channel as kind 2 with no changed row.
  // The flags and scroll counters of kind 1 are left stale here, because toKind1 zeroes them when
  // the tracker next leaves kind 2.
  if (channel_ == 3) {
    ripText.clear();
    kind = 3;
  } else {
    changedRow = -1;
    kind = 2;
  }
  limitReached = 0;
  sizeChanged = 0;
  fullRedraw = false;
}

// Flags are indexed by row plus flagOffset, so marks survive a whole-screen scroll. Row 13 marked
// at offset 0 sets flag 13; after a scroll by 3 the same text is on row 10, and 3 + 10 is flag 13
// again.
void UpdateTracker::setFlag(int row) {
  int i = flagOffset + row;
  // A row beyond the record's 100 flags (screens of more than 51 rows) cannot be named:
  // the update becomes a full redraw instead of writing past the record.
  if (i < 0 || i >= kFlags) {
    fullRedraw = true;
    return;
  }
  flags[size_t(i)] = 1;
}

// Kind 2 describes one row with a column range, kind 1 a flag per row. The switch carries the row
// marked so far over as a flag and loses its columns. It must return early in kind 1, or the flags
// gathered there would be wiped.
void UpdateTracker::toKind1() {
  if (kind == 1) return;
  flags.fill(0);
  int keep = changedRow;
  kind = 1;
  wsTop = wsBottom = wsCount = regionCount = flagOffset = scrollMarked = 0;
  if (keep >= 0) setFlag(keep);
}

void UpdateTracker::markCells(int row, int first, int last) {
  if (first > last) std::swap(first, last);
  if (kind == 1) {
    setFlag(row);
    return;
  }
  // Ranges on the same row merge into one span: cells 5 to 8 and then 2 to 3 give 2 to 8, so
  // untouched cells between them are repainted too. A mark on a second row forces kind 1.
  if (changedRow < 0) {
    changedRow = row;
    firstCol = first;
    lastCol = last;
  } else if (changedRow == row) {
    firstCol = std::min(firstCol, first);
    lastCol = std::max(lastCol, last);
  } else {
    toKind1();
    setFlag(row);
  }
}

void UpdateTracker::markRows(int first, int last) {
  toKind1();
  for (int r = first; r <= last; ++r) setFlag(r);
}

// A scroll up of the whole screen only moves flagOffset and adds to wsCount. A partial region, or
// a count of zero or less, cannot be expressed that way, so each of its rows is flagged instead;
// only positive counts enter regionCount.
void UpdateTracker::markScroll(int top, int bottom, int count, int org, int lastRow) {
  toKind1();
  origin = org;
  scrollMarked = 1;
  if (top == 0 && bottom == lastRow && count > 0) {
    wsTop = 0;
    wsBottom = bottom;
    wsCount += count;
    // On a 25-row screen one full erase counts as a scroll by 25 and gives offset 25; a second one
    // before the reset would give 50, which is cut to 49 with a full redraw.
    int off = flagOffset + count;
    // The flag offset stops at 49; rows marked before no longer line up: repaint all.
    if (off > 49) {
      off = 49;
      fullRedraw = true;
    }
    flagOffset = off;
  } else {
    if (count > 0) regionCount += count;
    for (int r = top; r <= bottom; ++r) setFlag(r);
  }
  // The sum is taken in 64 bits so that two large counts cannot wrap. A limit of zero or less
  // switches the check off.
  if (int64_t(wsCount) + regionCount >= scrollLimit && scrollLimit > 0) limitReached = 1;
}

// The kinds share the bytes from 36 on, so a reader must look at byte 0 first. Clearing the record
// beforehand makes fields the current kind does not use read as zero. Nothing is reset here; that
// is left to reset().
void UpdateTracker::write(uint8_t* out, int32_t backscrollLines) const {
  ByteView v(out, kSize);
  std::memset(out, 0, kSize);
  v.put8(0, kind);
  v.putI32(4, origin);
  v.putI32(8, backscrollLines);
  v.putI32(12, cursorRow);
  v.putI32(16, cursorCol);
  v.putI32(24, scrollLimit);
  v.putI32(28, limitReached || fullRedraw ? 1 : 0);
  v.putI32(32, sizeChanged);
  if (kind == 2) {
    v.putI32(36, changedRow);
    v.putI32(40, firstCol);
    v.putI32(44, lastCol);
  } else if (kind == 1) {
    v.putI32(36, wsTop);
    v.putI32(40, wsBottom);
    v.putI32(44, wsCount);
    v.putI32(48, regionCount);
    // A full redraw overrides the single flags by setting them all. limitReached alone raises only
    // the field at 28 and leaves the row flags as gathered.
    if (fullRedraw)
      std::memset(out + 52, 1, kFlags);
    else
      v.copyIn(52, flags.data(), kFlags);
    v.putI32(152, flagOffset);
    v.putI32(156, scrollMarked);
  } else {
    // moveToChannel keeps within this limit: a cut piece is at most 195 bytes plus an escaped
    // byte, a bar and the two-byte continuation, 199 in all.
    size_t n = std::min<size_t>(ripText.size(), 199);
    v.copyIn(36, ripText.data(), n);
  }
}

// ---------------- screen arrays ----------------

bool Terminal::allocArrays(int r, int c) {
  // Zero rows means the present row count. Existing arrays are resized with their contents kept;
  // only a first allocation starts from cleared rows.
  if (r == 0) r = rows;
  if (hasArrays()) {
    return resizeArrays(r, c);
  }
  freeArrays();
  if (r <= 0 || c <= 0) return false;
  try {
    // Each row has two cells more than its columns, which hold the NULs that end a full row's
    // text.
    chars.assign(size_t(r) * size_t(c + 2), 0);
    attrs.assign(size_t(r) * size_t(c + 2), 0);
  } catch (const std::bad_alloc&) {
    // If the second array fails the first is given back too, so chars and attrs never exist one
    // without the other.
    freeArrays();
    return false;
  }
  clearedRows_.assign(size_t(r), 0);
  rows = r;
  columns = c;
  arrayRows = r;
  arrayCols = c;
  origin = 0;
  tracker.origin = 0;
  for (int i = 0; i < rows; ++i) clearRow(i);
  return true;
}

void Terminal::freeArrays() {
  arrayRows = arrayCols = 0;
  // Swapping with an empty temporary releases the memory; clear() would keep the capacity.
  std::vector<uint64_t>().swap(clearedRows_);
  std::vector<uint8_t>().swap(chars);
  std::vector<uint32_t>().swap(attrs);
}

// Moves rows from one width to another inside one array.
template <class T>
static void repitch(std::vector<T>& a, T fill, int rowCount, int oldW, int newW) {
  size_t op = size_t(oldW + 2), np = size_t(newW + 2);
  // Growing rows move to higher addresses, so the last goes first. From 80 to 132 columns row 1
  // moves to cells 134 to 215, which would overwrite row 2 at 164 if that had not moved yet.
  // Shrinking runs the other way for the same reason. The vector must already be large enough for
  // the wider pitch.
  if (np > op) {
    for (int r = rowCount - 1; r >= 0; --r) {
      T* src = a.data() + size_t(r) * op;
      T* dst = a.data() + size_t(r) * np;
      std::memmove(dst, src, op * sizeof(T));
      std::fill(dst + op, dst + np, fill);
    }
  } else {
    for (int r = 0; r < rowCount; ++r) std::memmove(a.data() + size_t(r) * np, a.data() + size_t(r) * op, np * sizeof(T));
  }
}

// The new contents are built in separate vectors and swapped in at the end, so running out of
// memory leaves the old text and size in force. Rows are kept from the top: a smaller screen loses
// its bottom rows.
bool Terminal::resizeArrays(int newRows, int newCols) {
  if (!hasArrays()) return false;
  if (newRows == 0) newRows = rows;
  // The arrays are moved by the size they really have, never by a caller's idea of it.
  const int oldRows = arrayRows, oldCols = arrayCols;
  if (oldRows == newRows && oldCols == newCols && chars.size() == size_t(newRows) * size_t(newCols + 2))
    return true;
  // Bring the ring into screen order first, so rows keep their places.
  if (origin != 0 && oldRows > 0) {
    // With origin 3, array row 3 is screen row 0 and is rotated to the front. Origin becomes 0 at
    // once, so the arrays stay consistent even if the allocation below fails.
    size_t p = size_t(oldCols + 2);
    std::rotate(chars.begin(), chars.begin() + ptrdiff_t(size_t(origin % oldRows) * p), chars.begin() + ptrdiff_t(size_t(oldRows) * p));
    std::rotate(attrs.begin(), attrs.begin() + ptrdiff_t(size_t(origin % oldRows) * p), attrs.begin() + ptrdiff_t(size_t(oldRows) * p));
    touchAllRows();
    origin = 0;
  }
  tracker.origin = 0;
  std::vector<uint8_t> nc;
  std::vector<uint32_t> na;
  try {
    size_t keepRows = size_t(std::min(oldRows, newRows));
    size_t cells = size_t(newRows) * size_t(newCols + 2);
    // The old rows are first copied at their old pitch, which can need more room than the result.
    // Going from 132 to 80 columns with 25 rows, the result has 2050 cells but the copy needs
    // 3350; the excess is cut off after the repitch.
    nc.assign(std::max(cells, keepRows * size_t(std::max(oldCols, newCols) + 2)), 0);
    na.assign(nc.size(), 0);
    std::memcpy(nc.data(), chars.data(), keepRows * size_t(oldCols + 2));
    std::memcpy(na.data(), attrs.data(), keepRows * size_t(oldCols + 2) * sizeof(uint32_t));
    if (newCols != oldCols) {
      repitch<uint8_t>(nc, blank, int(keepRows), oldCols, newCols);
      repitch<uint32_t>(na, curAttr, int(keepRows), oldCols, newCols);
      // Keep each row a terminated text.
      for (size_t r = 0; r < keepRows; ++r) {
        uint8_t* row = nc.data() + r * size_t(newCols + 2);
        if (newCols > oldCols) {
          // The old end cells become visible columns when a row widens, so everything from the end
          // of the text to the new width is blanked. A NUL left there would hide whatever is later
          // written behind it.
          size_t len = strnlen(reinterpret_cast<char*>(row), size_t(oldCols + 1));
          for (size_t c = len; c < size_t(newCols); ++c) row[c] = blank;
          row[newCols] = row[newCols + 1] = 0;
        } else {
          // These two cells held ordinary characters of the wider row, or whatever followed them,
          // and must become the terminator.
          row[newCols] = row[newCols + 1] = 0;
        }
      }
    }
    nc.resize(cells);
    na.resize(cells);
  } catch (const std::bad_alloc&) {
    host->notify(ENG_NOTIFY_NO_MEMORY, 0);
    return false;
  }
  chars.swap(nc);
  attrs.swap(na);
  clearedRows_.assign(size_t(newRows), 0);
  arrayRows = newRows;
  arrayCols = newCols;
  // From 25 to 43 rows, 18 are added and rows 25 to 42 are cleared. This has to follow the new
  // dimensions and the zeroed clearedRows_, since clearRow relies on both.
  int added = newRows - int(std::min(oldRows, newRows));
  rows = newRows;
  columns = newCols;
  for (int r = newRows - added; r < newRows; ++r) clearRow(r);
  sizeChanged(true);
  return true;
}

// One counter per thread, so threads need no lock and do not mix their counts. The initial-exec
// model reads it without a function call, at the price of needing static TLS space if the code is
// loaded at run time.
thread_local uint64_t g_screenWork __attribute__((tls_model("initial-exec"))) = 0;
uint64_t screenWork() { return g_screenWork; }

// The length of a row's text: up to its first NUL, or the whole pitch w.
static size_t textLength(const uint8_t* p, size_t w) {
  if (p[0] == 0) return 0;
  const void* z = std::memchr(p, 0, w);
  return z ? size_t(static_cast<const uint8_t*>(z) - p) : w;
}

size_t Terminal::rowLength(int r) {
  noteScreenWork(1);
  return textLength(peekRowText(r), size_t(pitch()));
}

// Takes an array row, not a screen row: callers map through arrayRow first. The end cells are
// cleared along with the visible ones.
void Terminal::clearArrayRow(int ar) {
  const size_t at = size_t(ar) * size_t(pitch());
  std::memset(&chars[at], 0, size_t(pitch()));
  fillWords(&attrs[at], size_t(pitch()), eraseAttr);
  // Bit 32 says the row is cleared and the low bits with which attribute. An erase attribute of 0
  // therefore still differs from the 0 that stands for no record.
  if (size_t(ar) < clearedRows_.size()) clearedRows_[size_t(ar)] = (uint64_t(1) << 32) | eraseAttr;
}

void Terminal::clearRow(int r) {
  noteScreenWork(1);
  const int ar = arrayRow(r);
  if (!rowIsCleared(ar)) clearArrayRow(ar);
}

// Fills the gap between the end of the text and col with blanks, since a NUL there would end the
// row before a character put at col. With 5 characters and col 10, cells 5 to 9 are filled;
// attributes stay as they are.
void Terminal::padRow(int r, int col) {
  if (col > columns) col = columns;
  if (col <= 0) return;
  // Under the default put-character operation a row's text has no gaps: when the cell before
  // col holds a character, the row reaches it. Other emulations can end a row's text inside
  // it (an unshown character, a selective erase): their rows are measured.
  if (slots.putChar == trmPutChar && peekRowText(r)[col - 1] != 0) {
    noteScreenWork(1);
    return;
  }
  const size_t len = rowLength(r);
  if (len < size_t(col)) std::memset(rowText(r) + len, blank, size_t(col) - len);
}

void Terminal::sizeChanged(bool flag) {
  tracker.sizeChanged = flag ? 1 : 0;
  if (!ripTracker.ripText.empty()) host->notify(ENG_NOTIFY_SCREEN_UPDATE, ripTracker.kind);
  host->notify(ENG_NOTIFY_SCREEN_UPDATE, tracker.kind);
}

// Each row from first to last to the backscroll (and to capture and print echo as they take
// scrolled lines), then cleared: an erase of the whole display, a row at a time.
void Terminal::handOnAndClearRows(int first, int last) {
  // Asked once for the whole erase instead of for each row.
  const bool capture = capWants(CAP_SCROLLED), echo = echoMayWant(kEchoScrolled);
  const size_t w = size_t(pitch());
  size_t empty = 0;
  for (int r = first; r <= last; ++r) {
    noteScreenWork(2);
    const int ar = arrayRow(r);
    if (rowIsCleared(ar)) {
      ++empty;
      continue;
    }
    // A run of cleared rows is reported as one count, and before the next text line so the order
    // is kept. Rows 0 to 2 cleared, text on row 3 and rows 4 to 24 cleared give a count of 3, the
    // line, then a count of 21.
    if (empty) host->emptyRowsHandedOn(empty);
    empty = 0;
    const uint8_t* p = &chars[size_t(ar) * w];
    const size_t len = textLength(p, w);
    const char* text = reinterpret_cast<const char*>(p);
    host->backscrollLine(text, std::min(size_t(lastCol + 1), len));
    if (capture) host->captureLine(CAP_SCROLLED, text, len);
    if (echo) {
      host->echoScrolledLine(text, len);
      host->echoScrolledLine("\r\n", 2);
    }
    // Cleared only after every receiver has had the row, because text points straight into the
    // array.
    clearArrayRow(ar);
  }
  if (empty) host->emptyRowsHandedOn(empty);
}

void Terminal::recolourScreen() {
  touchAllRows();
  // Fills the whole store, end cells included, so the ring's origin does not matter. The
  // characters stay.
  std::fill(attrs.begin(), attrs.end(), eraseAttr);
}

// Besides marking the rows this selects colour entry 7, so a caller that needs another entry must
// select it again afterwards.
void Terminal::repaintAll() {
  if (rows > 0) markRows(0, lastRow);
  setColourEntry(7);
}

void Terminal::reverseScreen() {
  colours[8].cur ^= REND_REVERSE;
  colours[7].cur ^= REND_REVERSE;
  eraseAttr = computeAttr(8, colours[8].cur);
  curAttr = computeAttr(7, colours[7].cur);
  touchAllRows();
  // Swaps the two low nibbles of each cell and keeps the upper bits: 0x1F becomes 0xF1. A second
  // call restores everything, as the rendition bits above are toggled too.
  for (uint32_t& a : attrs) a = (a & ~0xFFu) | ((a & 0xF) << 4) | ((a >> 4) & 0xF);
}

// ---------------- display operations ----------------

void dispSetCursor(Terminal& t, int row, int col) {
  t.textCursor(row, col);
  // The inner max keeps the upper bound from going below 0, for which std::clamp is undefined.
  t.curRow = std::clamp(row, 0, std::max(t.lastRow, 0));
  t.curCol = std::clamp(col, 0, std::max(t.lastCol, 0));
  if (t.hasArrays() && t.curRow < t.rows) t.padRow(t.curRow, t.curCol);
}

void dispEraseDisplay(Terminal& t, int mode) {
  if (!t.hasArrays()) return;
  int last = std::min(t.lastRow, t.rows - 1);
  switch (mode) {
    case 0:
      // Erasing from the home position empties the whole screen, so its text goes to the
      // backscroll as in mode 2. From any other position the erased text is not handed on.
      if (t.curRow == 0 && t.curCol == 0) {
        t.handOnAndClearRows(0, last);
        t.tracker.markScroll(0, last, last + 1, t.origin, t.lastRow);
      } else {
        for (int r = t.curRow + 1; r <= last; ++r) t.clearRow(r);
        uint8_t* p = t.rowText(t.curRow);
        uint32_t* a = t.rowAttrs(t.curRow);
        for (int c = t.curCol; c < t.pitch(); ++c) {
          p[c] = 0;
          a[c] = t.eraseAttr;
        }
        t.markRows(t.curRow, last);
      }
      t.bgAttr = t.eraseAttr;
      t.host->notify(ENG_NOTIFY_SCREEN_RESET, 0);
      // The cursor is set again at its own place because the erase may have removed the text
      // before it; dispSetCursor pads the row up to the cursor.
      t.slots.setCursor(t, t.curRow, t.curCol);
      break;
    case 1: {
      for (int r = 0; r < t.curRow; ++r) t.clearRow(r);
      uint8_t* p = t.rowText(t.curRow);
      uint32_t* a = t.rowAttrs(t.curRow);
      // Measured before the blanks are written, since they would change the result.
      size_t len = t.rowLength(t.curRow);
      for (int c = 0; c <= t.curCol && c <= t.columns; ++c) {
        p[c] = t.blank;
        a[c] = t.eraseAttr;
      }
      // Text that ended at or before the cursor now ends just behind the blanks: with length 5 and
      // the cursor at 10, cells 0 to 10 are blank and cell 11 is the NUL. Longer text continues
      // unchanged after the cursor.
      if (size_t(t.curCol) >= len) p[std::min(t.curCol + 1, t.columns)] = 0;
      t.markRows(0, t.curRow);
      t.slots.setCursor(t, t.curRow, t.curCol);
      break;
    }
    case 2:
      t.handOnAndClearRows(0, last);
      t.tracker.markScroll(0, last, last + 1, t.origin, t.lastRow);
      t.bgAttr = t.eraseAttr;
      t.host->notify(ENG_NOTIFY_SCREEN_RESET, 0);
      t.slots.setCursor(t, t.curRow, t.curCol);
      break;
    default:
      t.clearParams();
  }
}

void dispEraseLine(Terminal& t, int mode) {
  if (!t.hasArrays()) return;
  uint8_t* p = t.rowText(t.curRow);
  uint32_t* a = t.rowAttrs(t.curRow);
  switch (mode) {
    case 0:
      // Keeps the subtraction from going negative, which as a size_t would be an enormous length.
      if (t.curCol < t.pitch()) {
        std::memset(p + t.curCol, 0, size_t(t.pitch() - t.curCol));
        fillWords(a + t.curCol, size_t(t.pitch() - t.curCol), t.eraseAttr);
      }
      break;
    case 1: {
      size_t len = t.rowLength(t.curRow);
      for (int c = 0; c <= t.curCol && c <= t.columns; ++c) {
        p[c] = t.blank;
        a[c] = t.eraseAttr;
      }
      if (size_t(t.curCol) >= len) p[std::min(t.curCol + 1, t.columns)] = 0;
      break;
    }
    case 2:
      t.clearRow(t.curRow);
      break;
    default:
      t.clearParams();
      // An unknown mode leaves before the row is marked, as nothing was changed.
      return;
  }
  t.markRows(t.curRow, t.curRow);
}

// ---------------- colour model ----------------


int Terminal::setColourEntry(int index) {
  // The former index is returned so a caller can select it again. An index outside 0 to 15 changes
  // nothing.
  int prev = selected;
  if (index < 0 || index > 15) return prev;
  selected = index;
  curRend = colours[size_t(index)].cur;
  selAttr = computeAttr(index, curRend);
  return prev;
}

void Terminal::setEntryValues(int index, int fg, int third, int bg, int base) {
  if (index < 0 || index > 15) return;
  ColourEntry& e = colours[size_t(index)];
  e.fg = uint8_t(fg & 15);
  e.third = uint8_t(third & 15);
  e.bg = uint8_t(bg & 15);
  e.base = uint8_t(base);
  e.cur = 0;
  if (index == selected) curRend = 0;
}

// The rendition is stored in the selected entry as well as in curRend, so it comes back when that
// entry is selected again.
uint8_t Terminal::setRendition(uint8_t f) {
  uint8_t before = colours[size_t(selected)].cur;
  colours[size_t(selected)].cur = f;
  curRend = f;
  selAttr = computeAttr(selected, f);
  return before;
}

uint8_t Terminal::toggleRendition(uint8_t f) { return setRendition(colours[size_t(selected)].cur ^ f); }

void Terminal::recomputeCurrent() { curAttr = computeAttr(7, colours[7].cur); }

std::array<uint8_t, 4> Terminal::dispGetEntryValues(int index) const {
  if (index < 0 || index > 15) return {0, 0, 0, 0};
  const ColourEntry& e = colours[size_t(index)];
  return {e.fg, e.third, e.bg, e.base};
}

// Computed straight from the entry: going through the save slots would, with a save already
// pending, consume that save and leave the model changed by a mere query.
uint32_t Terminal::dispGetAttr(int index, uint8_t rend) const {
  if (index < -1 || index > 15) return selAttr;
  return computeAttr(index == -1 ? selected : index, rend);
}

void Terminal::dispSelectSaved(int index) {
  if (index == selected || index < 0 || index > 15) return;
  // A saved rendition belongs to the entry selected now. It must go back before the selection
  // changes, or it would later be written into the wrong entry.
  dispRestoreRendition();
  // Only the first save counts: selecting 3 and then 5 from entry 7 still returns to 7.
  if (!savedEntry.full) savedEntry = {true, selected, selAttr};
  setColourEntry(index);
}

void Terminal::dispRestoreSaved() {
  dispRestoreRendition();
  if (!savedEntry.full) return;
  setColourEntry(savedEntry.index);
  // Must follow setColourEntry, which computes selAttr anew; the saved value is to win.
  selAttr = savedEntry.attr;
  savedEntry.full = false;
}

void Terminal::dispSetRenditionSaved(uint8_t rend) {
  // Repeated calls keep the first saved rendition, so one restore undoes them all.
  if (!savedRendition.full) savedRendition = {true, curRend, selAttr};
  setRendition(rend);
}

void Terminal::dispRestoreRendition() {
  if (!savedRendition.full) return;
  colours[size_t(selected)].cur = savedRendition.rend;
  curRend = savedRendition.rend;
  selAttr = savedRendition.attr;
  savedRendition.full = false;
}

void Terminal::setColours(uint32_t fg, uint32_t bg, uint32_t third) {
  uint8_t rend = curRend;
  auto apply = [&](ColourEntry& e) {
    // Bit 0x8000 means leave this colour alone: fg 0x8000 with bg 4 changes only the background.
    if (!(fg & 0x8000)) e.fg = uint8_t(fg & 15);
    if (!(bg & 0x8000)) e.bg = uint8_t(bg & 15);
    if (!(third & 0x8000)) e.third = uint8_t(third & 15);
  };
  apply(colours[8]);
  colours[8].cur = 0;
  eraseAttr = bgAttr = computeAttr(8, rend);
  apply(colours[7]);
  // Entry 7 takes the current rendition only while it is selected; otherwise it keeps its own, and
  // curAttr is computed from that.
  if (selected == 7) {
    colours[7].cur = rend;
    selAttr = computeAttr(7, rend);
  }
  curAttr = computeAttr(7, colours[7].cur);
}

}  // namespace engine
