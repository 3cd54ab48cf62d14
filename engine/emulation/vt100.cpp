// The VT100 and VT102 emulations: table, init, reset, key operation, and the operations the
// whole VT family shares (VT put-character with the wrap-pending column, character sets and
// shifts, modes, saved cursor, reports, the printer controller, the per-cell bit map).
#include "vt100.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace engine {

// ---------------- per-cell bit map ----------------

void CellMap::allocate(int rows, int cols) {
  // Negative sizes count as zero, so the product below cannot wrap around to a huge size. All
  // cells start clear, which is why the count of set cells restarts at 0.
  rows_ = std::max(rows, 0);
  cols_ = std::max(cols, 0);
  cells_.assign(size_t(rows_) * size_t(cols_), 0);
  setCount_ = 0;
  present_ = true;
}

void CellMap::release() {
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  std::vector<uint8_t>().swap(cells_);
  present_ = false;
  rows_ = cols_ = 0;
  setCount_ = 0;
}

void CellMap::clear() {
  noteScreenWork(size_t(rows_));
  std::fill(cells_.begin(), cells_.end(), 0);
  setCount_ = 0;
}

// Keeps the part that the old and new sizes share; cells beyond it start clear. The set count is
// rebuilt from the copied cells alone, because set cells in rows or columns that are cut off no
// longer count. rows_ and cols_ change only after the copy, as the old cells must still be
// addressed by the old width.
void CellMap::refit(int rows, int cols) {
  std::vector<uint8_t> n(size_t(std::max(rows, 0)) * size_t(std::max(cols, 0)), 0);
  setCount_ = 0;
  for (int r = 0; r < std::min(rows, rows_); ++r)
    for (int c = 0; c < std::min(cols, cols_); ++c) {
      n[size_t(r) * size_t(cols) + size_t(c)] = *at(r, c);
      setCount_ += *at(r, c);
    }
  cells_.swap(n);
  rows_ = std::max(rows, 0);
  cols_ = std::max(cols, 0);
}

bool CellMap::test(int r, int c) const {
  noteScreenWork(1);
  if (!present_ || r < 0 || c < 0 || r >= rows_ || c >= cols_) return false;
  return cells_[size_t(r) * size_t(cols_) + size_t(c)] != 0;
}

void CellMap::set(int r, int c, bool on) {
  if (!present_ || r < 0 || c < 0 || r >= rows_ || c >= cols_) return;
  uint8_t& cell = *at(r, c);
  // Takes the old value off and adds the new one. This needs cells to hold exactly 0 or 1: setting
  // a cell that is already set gives count - 1 + 1 and so leaves the count alone.
  setCount_ = setCount_ - cell + (on ? 1 : 0);
  cell = on ? 1 : 0;
}

// The range runs in reading order from (r1, c1) to (r2, c2) inclusive; it is not a rectangle. On
// 80 columns, (1, 70) to (2, 5) covers indexes 150 to 165, which is 16 cells across two rows.
void CellMap::setRange(int r1, int c1, int r2, int c2, bool on) {
  if (!present_ || cols_ == 0) return;
  long first = long(r1) * cols_ + c1, last = long(r2) * cols_ + c2;
  // Only the linear index is clamped to the map. A column beyond the row width is not cut at the
  // row's end but reaches into the next row.
  first = std::max(first, 0L);
  last = std::min(last, long(cells_.size()) - 1);
  if (first > last) return;
  noteScreenWork(size_t((last - first) / cols_ + 1));  // the rows the range spans
  uint8_t* p = cells_.data() + first;
  const size_t n = size_t(last - first + 1);
  // The set cells in the range must be counted before memset overwrites them.
  setCount_ -= size_t(std::count(p, p + n, uint8_t(1)));
  std::memset(p, on ? 1 : 0, n);
  if (on) setCount_ += n;
}

// Moves cells c to last - 1 one place right and leaves c clear; cells after last stay put. With no
// cell set the shift would change nothing, so it is skipped.
void CellMap::insertCell(int r, int c, int last) {
  if (!present_ || r < 0 || r >= rows_ || c < 0 || setCount_ == 0) return;  // nothing set: nothing moves
  last = std::min(last, cols_ - 1);
  if (c > last) return;
  noteScreenWork(1);
  setCount_ -= *at(r, last);  // the last cell drops off
  // Runs from the right end down, so each cell is read before it is overwritten.
  for (int i = last; i > c; --i) *at(r, i) = *at(r, i - 1);
  *at(r, c) = 0;
}

void CellMap::deleteCell(int r, int c, int last) {
  if (!present_ || r < 0 || r >= rows_ || c < 0 || setCount_ == 0) return;  // nothing set: nothing moves
  last = std::min(last, cols_ - 1);
  if (c > last) return;
  noteScreenWork(1);
  setCount_ -= *at(r, c);  // the cell at c goes
  for (int i = c; i < last; ++i) *at(r, i) = *at(r, i + 1);
  *at(r, last) = 0;
}

// Rows r to bottom - 1 move down one and row r becomes clear. top serves only as a limit: a row
// outside top to bottom is left alone. The bottom row's set cells leave the count before they are
// overwritten.
void CellMap::insertRow(int r, int top, int bottom) {
  bottom = std::min(bottom, rows_ - 1);
  if (!present_ || r < top || r > bottom || r < 0 || setCount_ == 0) return;  // nothing set: nothing moves
  noteScreenWork(size_t(bottom - r + 1));
  setCount_ -= size_t(std::count(at(bottom, 0), at(bottom, 0) + cols_, uint8_t(1)));  // the bottom row goes
  for (int i = bottom; i > r; --i) std::memcpy(at(i, 0), at(i - 1, 0), size_t(cols_));
  std::memset(at(r, 0), 0, size_t(cols_));
}

void CellMap::deleteRow(int r, int top, int bottom) {
  bottom = std::min(bottom, rows_ - 1);
  if (!present_ || r < top || r > bottom || r < 0 || setCount_ == 0) return;  // nothing set: nothing moves
  noteScreenWork(size_t(bottom - r + 1));
  setCount_ -= size_t(std::count(at(r, 0), at(r, 0) + cols_, uint8_t(1)));  // row r goes
  // Runs upwards from r, so each row is copied before the one below it replaces it.
  for (int i = r; i < bottom; ++i) std::memcpy(at(i, 0), at(i + 1, 0), size_t(cols_));
  std::memset(at(bottom, 0), 0, size_t(cols_));
}

// Gives the linear index of the first clear cell in from to end - 1, or -1. Cells past the map, or
// all cells when there is no map, count as clear: with 1920 cells all set and end 2000, the answer
// is 1920.
long CellMap::firstClear(long from, long end) const {
  from = std::max(from, 0L);
  if (from >= end) return -1;
  const long n = present_ ? long(cells_.size()) : 0;
  if (from >= n) return from;
  if (allSet()) return n < end ? n : -1;
  const long stop = std::min(end, n);
  const uint8_t* base = cells_.data();
  const void* z = std::memchr(base + from, 0, size_t(stop - from));
  long hit = z ? long(static_cast<const uint8_t*>(z) - base) : -1;
  noteScreenWork(1 + size_t(((hit < 0 ? stop : hit) - from) / std::max(cols_, 1)));
  if (hit >= 0) return hit;
  // The searched part held only set cells. If end lies further on, stop is the map's size, and
  // that first cell past the map counts as clear.
  return stop < end ? stop : -1;
}

// A field starts at a clear cell that is cell 0 or directly follows a set cell. For cells 1 1 0 0
// 1 0, a search from 2 gives 2, while a search from 3 gives 5, since cell 3 follows a clear one.
long CellMap::firstFieldStart(long from, long end) const {
  from = std::max(from, 0L);
  if (from >= end) return -1;
  const long n = present_ ? long(cells_.size()) : 0;
  auto setAt = [&](long i) { return i >= 0 && i < n && cells_[size_t(i)] != 0; };
  if (from == 0 && !setAt(0)) return 0;
  if (allSet()) return n < end && n > 0 ? n : -1;
  if (setCount_ == 0 || from > n) return -1;  // no set cell to follow
  // A set cell followed by a clear one, looked for from the cell before `from`.
  const uint8_t* base = cells_.data();
  // Begins one cell early, because a set cell just before from makes from itself a start.
  long i = std::max(from - 1, 0L);
  const long stop = std::min(end - 1, n);  // index of the set cell, below this
  while (i < stop) {
    const void* one = std::memchr(base + i, 1, size_t(stop - i));
    if (!one) break;
    long k = long(static_cast<const uint8_t*>(one) - base);
    const void* zero = std::memchr(base + k, 0, size_t(n - k));
    // With no clear cell left in the map, the run of set cells ends at n, the first cell past it.
    long z = zero ? long(static_cast<const uint8_t*>(zero) - base) : n;
    if (z >= from && z < end) {
      noteScreenWork(1 + size_t((z - from) / std::max(cols_, 1)));
      return z;
    }
    if (z >= end) break;
    i = z;
  }
  noteScreenWork(1 + size_t((stop - from) / std::max(cols_, 1)));
  return -1;
}

// Finds the last field start below before, using the same meaning of a start as firstFieldStart,
// or returns -1.
long CellMap::lastFieldStart(long before) const {
  const long n = present_ ? long(cells_.size()) : 0;
  // Past the map every cell is clear: only cell n can start a field there.
  before = std::min(before, n + 1);
  if (before <= 0) return -1;
  if (n == 0 || setCount_ == 0) return 0;  // cell 0 is the only start
  const uint8_t* base = cells_.data();
  auto setAt = [&](long i) { return i >= 0 && i < n && base[i] != 0; };
  long j = before - 1;
  // Here before is n + 1, so cell n is a candidate too. It is a start only if the map's last cell
  // is set; otherwise the search goes on inside the map.
  if (j >= n) {
    if (setAt(n - 1)) return n;
    j = n - 1;
  }
  noteScreenWork(1 + size_t((before - 1) / std::max(cols_, 1)));
  // Find the last clear cell, then walk back to the beginning of its clear run. For cells 1 0 0 0
  // with before = 4, the clear cell is 3, the last set cell ahead of it is 0, and the result is 1.
  // A run with no set cell ahead of it begins at 0.
  const void* zero = memrchr(base, 0, size_t(j + 1));
  if (!zero) return -1;
  long z = long(static_cast<const uint8_t*>(zero) - base);
  if (z == 0 || setAt(z - 1)) return z;
  const void* one = memrchr(base, 1, size_t(z));
  return one ? long(static_cast<const uint8_t*>(one) - base) + 1 : 0;
}

// Code that pairs map cells with screen cells goes through here first, so that the map has the
// screen's present size and (row, col) means the same cell in both.
CellMap& fitted(Terminal& t, CellMap& m) {
  m.follow(t.rows, t.lastCol + 1);
  return m;
}

// ---------------- shared helpers ----------------

VtState& vtState(Terminal& t) {
  // The state is created on first use. Code that only wants to look at it without creating it
  // tests t.vt directly.
  if (!t.vt) t.vt = std::make_shared<VtState>();
  return *t.vt;
}

// Returns the first row of state st whose range holds c, so row order matters: in state 2 the
// entry for ';' stands before '0' to '?', which also covers it. An unknown state or an unmatched
// byte gives null.
const SeqEntry* findStateRow(const Terminal& t, int st, uint8_t c) {
  if (st < 0 || st >= t.stateGroups) return nullptr;
  const SeqEntry* r = t.seqRows.data() + t.stateStart[size_t(st)];
  for (int i = 0, n = t.stateCount[size_t(st)]; i < n; ++i)
    if (c >= r[i].first && c <= r[i].last) return &r[i];
  return nullptr;
}

void captureAndEchoChar(Terminal& t, uint8_t c) {
  if (t.host->captureWants(CAP_CHARS)) t.host->captureChar(CAP_CHARS, c);
  if (t.host->echoWantsChars()) t.host->echoChar(c);
}

// Moving the cursor through this operation cancels a pending wrap. Code that wants the wrap to
// stay pending must set it again after the move, as restoreCursor does.
void vtSetCursor(Terminal& t, int row, int col) {
  if (t.vt) t.vt->pending = false;
  dispSetCursor(t, row, col);
}

// Must run after a change to g, gl or gr, since vtPutChar translates through charMap and not
// through those fields. The mask keeps the index within the four sets.
void vtRebuildMaps(Terminal& t) {
  VtState& v = vtState(t);
  t.setCharMap(false);
  t.applyCharSet(0, v.g[v.gl & 3]);
  t.applyCharSet(1, v.g[v.gr & 3]);
}

// The national set the settings block names for this emulation (VT220 and VT320: word 1 byte 0,
// the others: byte 1), as a designator the character map knows; 0 for the default sets.
static uint8_t settingsCharSet(Terminal& t, const VtState& v) {
  if (t.emulationId == EMU_VT52) return 0;
  const uint8_t d = t.settings.byteAt((v.vt220 || v.vt320) ? 4 : 5);
  switch (d) {
    case 'A': case 'K': case 'R': case 'Q': return d;
    default: return 0;
  }
}

void vtInitCharSets(Terminal& t) {
  VtState& v = vtState(t);
  const uint8_t national = settingsCharSet(t, v);
  // Remembered so that vtApplySettings can tell a changed setting from an unchanged one and leave
  // the host's designations alone in the latter case.
  v.settingsSet = national;
  if (v.vt220 || v.vt320) {
    const uint8_t g[4] = {'B', 'B', '<', '<'};
    std::memcpy(v.g, g, 4);
    v.gl = 0;
    v.gr = 2;
  } else {
    const uint8_t g[4] = {'B', '0', 'B', 'B'};
    std::memcpy(v.g, g, 4);
    v.gl = 0;
    v.gr = 1;
  }
  if (national) v.g[0] = national;
  vtRebuildMaps(t);
}

void vtFinishRow(Terminal& t) {
  finishWrappedRow(t);
  t.slots.setCursor(t, rowAfterLineEnd(t, t.curRow), 0);
}

// The VT put-character operation. The cursor column is the real column: after a character
// in the last column with auto-wrap on, the cursor stays there with the wrap pending, and
// the next printable character first moves to the next line.
void vtPutChar(Terminal& t) {
  if (!t.hasArrays()) return;
  VtState& v = vtState(t);
  uint8_t code = t.charMap[t.rxChar];
  // A character that maps to 0 is dropped before the pending wrap is looked at, so it neither
  // prints nor moves to the next line.
  if (code == 0) return;
  if (v.pending) {
    // Auto-wrap may have been switched off since the wrap became pending. Then the wrap is
    // forgotten and this character overwrites the last column.
    if (t.autoWrap) vtFinishRow(t);
    v.pending = false;
  }
  if (t.curCol > t.lastCol) t.curCol = t.lastCol;
  int row = t.curRow, col = t.curCol, width = t.lastCol + 1;
  uint8_t* text = t.rowText(row);
  uint32_t* at = t.rowAttrs(row);
  CellMap& prot = fitted(t, v.prot);
  if (t.insertMode) {
    int len = std::min(int(t.rowLength(row)), width);
    if (col < len) {
      // At most the cells up to the last column move. With width 80 and the cursor at column 10, a
      // text of 20 moves 10 cells and its end mark goes to 21; a full row moves 69, and its last
      // character drops off.
      int moved = std::min(len - col, width - col - 1);
      std::memmove(text + col + 1, text + col, size_t(moved));
      std::memmove(at + col + 1, at + col, size_t(moved) * sizeof(uint32_t));
      text[std::min(len + 1, width)] = 0;
    }
    // Protection moves along with the characters, otherwise the marks would stay behind on the
    // wrong cells.
    prot.insertCell(row, col, t.lastCol);
  }
  // A zero byte ends the row's text, so the gap between that end and the cursor is filled with
  // blanks; without this the new character would lie beyond the end.
  for (int c = int(t.rowLength(row)); c < col; ++c) text[c] = t.blank;
  text[col] = code;
  at[col] = t.curAttr;
  prot.set(row, col, t.protectNew);
  t.notePending(col);
  if (col < t.lastCol) {
    t.curCol = col + 1;
    t.result = 1;
  } else if (t.autoWrap) {
    // The cursor stays on the last column. The line change waits for the next printable character,
    // so a cursor movement in between cancels it.
    v.pending = true;
  } else {
    t.result = 1;
  }
  t.flushPending();
}

// A run may bypass vtPutChar only while that is the active operation and no wrap is pending,
// because the pending line change is made inside vtPutChar.
bool vtPrintRunAllowed(Terminal& t) { return t.slots.putChar == vtPutChar && !(t.vt && t.vt->pending); }

// Printing a run does not go through vtPutChar's marking of each cell, so the whole run gets its
// protection here.
void vtPrintRunDone(Terminal& t, int row, int first, int last) {
  if (t.vt && t.vt->prot.present()) fitted(t, t.vt->prot).setRange(row, first, row, last, t.protectNew);
}

void vtModeClear(Terminal& t) {
  // The colours of a reversed screen go back with the mode, so a later ?5 h does not swap
  // them a second time.
  setReverseScreen(t, false);
  clearTerminalModes(t);
  t.newLineMode = false;
  t.host->setLineEndMode(false);
}

void vtRestartModes(Terminal& t) {
  t.keyboardLocked = t.insertMode = t.mode7 = t.mode10 = t.autoWrap = t.cursorKeyMode = false;
  t.originMode = t.keypadApp = false;
  t.cursorVisible = true;
  t.scrollTop = 0;
  t.scrollBottom = t.lastRow;
  vtState(t).saved = VtSavedCursor{};
}

// The key operation that belongs to the session's emulation id in the VT family.
using KeyFn = int (*)(Terminal&, uint16_t, bool);
// Reads the vt220 flag at the moment of the call, so a key operation chosen earlier does not
// follow a later change of the flag.
static KeyFn vtKeyOperation(Terminal& t) {
  switch (t.emulationId) {
    case EMU_ANSI: case EMU_COMPUSERVE: case EMU_RIPSCRIP: return keyAnsi;
    case EMU_IBM3278: case EMU_RENX3278: case EMU_WANG: return keyMap1Only;
    default: return (t.vt && t.vt->vt220) ? keyVt220 : keyVt100;
  }
}

// Both forms reset modes, character sets and keys; only a full reset also touches the rendition
// and the screen.
int vtReset(Terminal& t, int full) {
  vtModeClear(t);
  vtInitCharSets(t);
  if (full) {
    plainRendition(t);
    screenReset(t);
  }
  t.keypadApp = false;
  // Mode 2 may have put keyNone in this slot, so the emulation's own key operation is installed
  // again.
  t.slots.keyPress = vtKeyOperation(t);
  t.autoWrap = false;
  t.wrapRequest = false;
  return 0;
}

void vtSetColumns(Terminal& t, int cols) {
  t.wideMode = cols == 132;
  if (t.hasArrays()) {
    if (!t.resizeArrays(t.rows, cols)) return;  // keeps the former width
  } else {
    t.columns = cols;
  }
  // Changed only once the arrays have the new width. After a failed resize lastCol must still
  // match the old arrays, as row writes rely on it. For 132 columns it becomes 131.
  t.lastCol = cols - 1;
  t.limitCols = cols;
  t.scrollTop = 0;
  t.scrollBottom = t.lastRow;
  t.noteTerminalSize();
  if (!t.hasArrays()) return;
  t.slots.setCursor(t, 0, 0);
  t.slots.eraseDisplay(t, 2);
}

void vtApplySettings(Terminal& t) {
  bool want = (t.settingsWord0() & utility::TS_132_COLUMNS) != 0;
  // Acts only on a difference, because vtSetColumns homes the cursor, resets the scroll region and
  // erases the display.
  if (want != t.wideMode) vtSetColumns(t, want ? 132 : 80);
  // A character set chosen in the settings takes effect at once; the host's own designations
  // stay while the setting is unchanged.
  VtState& v = vtState(t);
  if (v.settingsSet != settingsCharSet(t, v)) vtInitCharSets(t);
}

// ---------------- keys ----------------

int keyVt100(Terminal& t, uint16_t code, bool query) {
  bool pf = t.settingsWord0() & 0x2000;
  // Lists the key tables in order of preference, with -1 for one not in use and the base table 0
  // last. With only the cursor key mode on, the list is -1, 2, -1, 0.
  const int order[4] = {pf ? 3 : -1, t.cursorKeyMode ? 2 : -1, t.keypadApp ? 1 : -1, 0};
  return keyFromTables(t, reverseDelBs(t, code), order, 4, query);
}

// Uses table 0 alone, so the cursor key and keypad modes do not alter the keys. initVt100Family
// loads its own map into that table.
int keyMap1Only(Terminal& t, uint16_t code, bool query) {
  const int order[1] = {0};
  return keyFromTables(t, reverseDelBs(t, code), order, 1, query);
}

// ---------------- actions ----------------

namespace vtact {

// Parameters are compared as the hex digits of their characters, where '?' is F and '=' is D:
// "?25" arrives as 0xF25 and "=7" as 0xD7. At most ten are handled.
static void mode(Terminal& t, bool on) {
  int n = std::clamp(t.codedIndex, 0, 9);
  for (int i = 0; i <= n; ++i) {
    switch (t.codedParams[size_t(i)]) {
      case 0x2:
        t.keyboardLocked = on;
        t.slots.keyPress = on ? keyNone : vtKeyOperation(t);
        break;
      case 0x4: t.insertMode = on; break;
      // Accepted without effect, so that the parameters after them are still carried out; an
      // unlisted one ends the whole list.
      case 0x7: case 0x10: case 0x12: case 0xF4: case 0xF8: break;
      case 0x18: case 0xF18: t.printFormFeed = on; break;
      case 0x19: case 0xF19: t.printExtent = on; break;
      case 0x20:
        t.newLineMode = on;
        t.host->setLineEndMode(on);
        break;
      case 0xD7: case 0xF7: t.autoWrap = on; break;
      case 0xF1: t.cursorKeyMode = on; break;
      case 0xF2:
        if (!on) {
          // Resetting ?2 hands the session to the VT52 emulation, so the remaining parameters are
          // dropped. Setting ?2 does nothing.
          initVt52(t, false);
          t.clearParams();
          return;
        }
        break;
      case 0xF3: vtSetColumns(t, on ? 132 : 80); break;
      case 0xF5: setReverseScreen(t, on); break;
      case 0xF6:
        t.originMode = on;
        // The cursor goes to the new home position, as on the terminal.
        t.slots.setCursor(t, on ? t.scrollTop : 0, 0);
        break;
      case 0xF25: t.cursorVisible = on; break;
      default:
        // Modes already handled from this sequence stay in force; only the rest of the list is
        // given up.
        t.clearParams();
        return;
    }
  }
}
void setMode(Terminal& t) { mode(t, true); }
void resetMode(Terminal& t) { mode(t, false); }

void saveCursor(Terminal& t) {
  VtState& v = vtState(t);
  VtSavedCursor& s = v.saved;
  s.valid = true;
  s.row = t.curRow;
  s.col = t.curCol;
  s.pending = v.pending;
  s.slot = t.selected;
  s.rend = t.colours[7].cur;
  s.attr = t.curAttr;
  std::memcpy(s.g, v.g, 4);
  s.gl = v.gl;
  s.gr = v.gr;
  s.wrap = t.autoWrap;
  s.origin = t.originMode;
  s.protect = t.protectNew;
}

void restoreCursor(Terminal& t) {
  VtState& v = vtState(t);
  // Works on a copy, so the defaults filled in below do not turn into a saved cursor: a further
  // restore with nothing saved goes home again.
  VtSavedCursor s = v.saved;
  if (!s.valid) {
    // Nothing saved: home, plain rendition, the initial character sets.
    s = VtSavedCursor{};
    s.attr = t.computeAttr(7, 0);
    // Writes the initial sets into v, and these are then copied to s so that the common path below
    // puts the same values back.
    vtInitCharSets(t);
    std::memcpy(s.g, v.g, 4);
    s.gl = v.gl;
    s.gr = v.gr;
  }
  t.slots.setCursor(t, s.row, s.col);
  // Comes after setCursor, which clears the flag. If the cursor did not land on the saved column,
  // for example column 131 saved and the screen now 80 wide, the wrap is not restored.
  v.pending = s.pending && t.curCol == s.col;
  t.colours[7].cur = s.rend;
  t.curAttr = s.attr;
  // curRend and selAttr belong to the selected colour slot, so they change only if that is slot 7.
  if (t.selected == 7) {
    t.curRend = s.rend;
    t.selAttr = s.attr;
  }
  std::memcpy(v.g, s.g, 4);
  v.gl = s.gl;
  v.gr = s.gr;
  vtRebuildMaps(t);
  t.autoWrap = s.wrap;
  t.originMode = s.origin;
  t.protectNew = s.protect;
}

void keypadApp(Terminal& t) { t.keypadApp = true; }
void keypadNumeric(Terminal& t) { t.keypadApp = false; }

static void invokeLeft(Terminal& t, int g) {
  vtState(t).gl = g;
  vtRebuildMaps(t);
}
static void invokeRight(Terminal& t, int g) {
  vtState(t).gr = g;
  vtRebuildMaps(t);
}
void shiftOut(Terminal& t) { invokeLeft(t, 1); }
void shiftIn(Terminal& t) { invokeLeft(t, 0); }
void lockG2(Terminal& t) { invokeLeft(t, 2); }
void lockG3(Terminal& t) { invokeLeft(t, 3); }
void lockG1Right(Terminal& t) { invokeRight(t, 1); }
void lockG2Right(Terminal& t) { invokeRight(t, 2); }
void lockG3Right(Terminal& t) { invokeRight(t, 3); }
void designateG0(Terminal& t) { vtState(t).target = 0; }
void designateG1(Terminal& t) { vtState(t).target = 1; }
void designateG2(Terminal& t) { vtState(t).target = 2; }
void designateG3(Terminal& t) { vtState(t).target = 3; }
// Second half of a designation: the character before it chose the target, and this final byte is
// stored as the set. ESC ( 0 selects target 0 and then puts '0' in G0.
void designate(Terminal& t) {
  VtState& v = vtState(t);
  v.g[v.target & 3] = t.rxChar;
  vtRebuildMaps(t);
}

static void singleShift(Terminal& t, int g) {
  VtState& v = vtState(t);
  // Saves the left set only if no single shift is under way. Otherwise a second shift in a row
  // would save the temporary set 2 or 3, and the return would lock it in.
  if (t.slots.receiveChar != vtSingleShiftReceive) v.savedGl = v.gl;
  v.gl = g;
  vtRebuildMaps(t);
  t.slots.receiveChar = vtSingleShiftReceive;
}
void singleShift2(Terminal& t) { singleShift(t, 2); }
void singleShift3(Terminal& t) { singleShift(t, 3); }

// Fills the screen's real width (also a screen of another size than 80 or 132 columns).
void screenAlignment(Terminal& t) {
  if (!t.hasArrays()) return;
  for (int r = 0; r < t.rows; ++r) {
    uint8_t* p = t.rowText(r);
    uint32_t* a = t.rowAttrs(r);
    for (int c = 0; c <= t.lastCol; ++c) {
      p[c] = 'E';
      a[c] = t.eraseAttr;
    }
    // The end mark goes one past the last column, so a row's text needs room for lastCol + 2
    // bytes.
    p[t.lastCol + 1] = 0;
  }
  t.markRows(0, t.lastRow);
  // The position does not change, but the call still drops a pending wrap.
  t.slots.setCursor(t, t.curRow, t.curCol);
}

void deviceAttributes(Terminal& t) { t.sendToHost(t.emulationId == EMU_VT102 ? "\033[?6c" : "\033[?1;2c"); }

void fullReset(Terminal& t) { t.slots.resetEmulation(t, 1); }

// DECREPTPARM: solicited or unsolicited, parity, data bits, the speed code, then the clock
// multiplier and the flags. The line's own settings are taken when the port has them.
void parametersReport(Terminal& t) {
  // Request 0 is answered with 2 and request 1 with 3; other values get no reply.
  int p = t.paramAt(0);
  if (p != 0 && p != 1) return;
  VtState& v = vtState(t);
  int32_t speed = 0;
  int bits = 0;
  char parity = 0;
  if (t.host->lineSettings(&speed, &bits, &parity)) {
    v.speed = speed;
    v.dataBits = bits;
    v.parity = parity;
  }
  static constexpr int32_t kSpeeds[15] = {50, 75, 110, 135, 150, 200, 300, 600, 1200, 1800, 2000, 2400, 2600, 4800, 9600};
  // The code is eight times the index of the first listed speed that is not below the line's
  // speed: 1200 is entry 8 and gives 64, 9600 gives 112, and anything faster keeps 120.
  int code = 120;
  for (int i = 0; i < 15; ++i)
    if (kSpeeds[i] >= v.speed) {
      code = 8 * i;
      break;
    }
  int par = v.parity == 'O' ? 4 : v.parity == 'E' ? 5 : 1;
  char buf[48];
  std::snprintf(buf, sizeof buf, "\033[%d;%d;%d;%d;1;0x", p == 0 ? 2 : 3, par, v.dataBits == 8 ? 1 : 2, code);
  t.sendToHost(buf);
}

void mediaCopy(Terminal& t) {
  // Plain parameter 5 starts the printer controller: in state 6 every byte goes to
  // printerController, not to the screen. The buffer is emptied first so that old bytes cannot
  // form part of an end sequence.
  if (t.coded() == 5) {
    vtState(t).printBuf.clear();
    t.clearParams();
    t.state = 6;
    return;
  }
  act::mediaCopy(t);
}

void printerController(Terminal& t) {
  VtState& v = vtState(t);
  std::string& b = v.printBuf;
  b.push_back(char(t.rxChar));
  // The end of the buffer is compared after each byte, so the closing sequence is found even when
  // it arrives in pieces. cut is its length, or 0 while it is incomplete.
  auto endsWith = [&](const char* e, size_t n) { return b.size() >= n && std::memcmp(b.data() + b.size() - n, e, n) == 0; };
  size_t cut = 0;
  if (endsWith("\033[4i", 4))
    cut = 4;
  else if (t.emulationId == EMU_VT220 && endsWith("\x9b" "4i", 3))
    cut = 3;
  transparentPrintByte(t, b, cut, 35);
}

void insertLines(Terminal& t) { act::insertLines(t); }
void deleteLines(Terminal& t) { act::deleteLines(t); }

void deleteChars(Terminal& t) {
  // Count and position are read before the shared action runs, since the protection map must be
  // shifted with the same values.
  int n = std::max<int>(t.param(), 1);
  int row = t.curRow, col = t.curCol;
  act::deleteChars(t);
  CellMap& m = fitted(t, vtState(t).prot);
  if (!m.present()) return;
  // More deletions than the row has columns change nothing further, so a count of 500 on 80
  // columns makes 80 passes.
  for (int i = 0; i < std::min(n, t.lastCol + 1); ++i) m.deleteCell(row, col, t.lastCol);
}

}  // namespace vtact

// ---------------- single shift ----------------

void vtEndSingleShift(Terminal& t) {
  VtState& v = vtState(t);
  v.gl = v.savedGl;
  vtRebuildMaps(t);
  // The character's action may have installed another receiver; only the single-shift one is
  // replaced.
  if (t.slots.receiveChar == vtSingleShiftReceive) t.slots.receiveChar = trmParseChar;
}

void vtSingleShiftReceive(Terminal& t, uint8_t c) {
  // Printable bytes outside a sequence use up the shift at once. Bytes 0x80 to 0x9F are left to
  // the parser below.
  if (t.state == 0 && ((c >= 0x20 && c <= 0x7F) || c >= 0xA0)) {
    t.result = 0;
    t.rxChar = c;
    t.slots.putChar(t);
    captureAndEchoChar(t, c);
    vtEndSingleShift(t);
    return;
  }
  // Carriage return and line feed act normally and leave the shift waiting for its character.
  if (t.state == 0 && (c == 13 || c == 10)) {
    trmParseChar(t, c);
    return;
  }
  // Looked up before parsing, because the parser can change the state or load another table, which
  // would leave this pointer invalid. Sequences that print nothing leave the shift in force.
  const SeqEntry* row = findStateRow(t, t.state, c);
  bool ends = row && (row->action == vtPutChar || row->action == act::print);
  trmParseChar(t, c);
  if (ends) vtEndSingleShift(t);
}

// ---------------- table and init ----------------

namespace {

constexpr uint8_t ESC = 0x1B;
#define MARK {kMarker, 0, 0, act::nop}

const SeqEntry kVt100Table[] = {
    MARK,  // 0
    {0, '.', '.', act::print},
    {0, ' ', '~', vtPutChar},
    {1, ESC, ESC, act::nop},
    {8, 0x01, 0x01, act::zezuvDetect},
    {0, 0x05, 0x05, act::enquiry},
    {0, 0x07, 0x07, act::bell},
    {0, 0x08, 0x08, act::backspace},
    {0, 0x09, 0x09, act::tabStops},
    {0, 0x0A, 0x0C, act::lineFeed},
    {0, 0x0D, 0x0D, act::carriageReturn},
    {0, 0x0E, 0x0E, vtact::shiftOut},
    {0, 0x0F, 0x0F, vtact::shiftIn},
    {7, 0x18, 0x18, act::zmodemDetect},
    MARK,  // 1
    {2, '[', '[', act::clearParams},
    {3, '#', '#', act::nop},
    {4, '(', '(', vtact::designateG0},
    {4, ')', ')', vtact::designateG1},
    {0, '7', '7', vtact::saveCursor},
    {0, '8', '8', vtact::restoreCursor},
    {1, ';', ';', act::nextParam},
    {0, '=', '=', vtact::keypadApp},
    {0, '>', '>', vtact::keypadNumeric},
    {0, 'D', 'D', act::index},
    {0, 'E', 'E', act::nextLine},
    {0, 'H', 'H', act::setTab},
    {0, 'M', 'M', act::reverseIndex},
    {0, 'Z', 'Z', vtact::deviceAttributes},
    {0, 'c', 'c', vtact::fullReset},
    MARK,  // 2
    {2, ';', ';', act::nextParam},
    {2, '0', '?', act::collectDigit},
    {5, '"', '"', act::nop},
    {0, 'A', 'A', act::cursorUp},
    {0, 'B', 'B', act::cursorDown},
    {0, 'C', 'C', act::cursorForward},
    {0, 'D', 'D', act::cursorBack},
    {0, 'H', 'H', act::cursorPosition},
    {0, 'f', 'f', act::cursorPosition},
    {0, 'J', 'J', act::eraseInDisplay},
    {0, 'K', 'K', act::eraseInLine},
    {0, 'L', 'L', vtact::insertLines},
    {0, 'M', 'M', vtact::deleteLines},
    {0, 'P', 'P', vtact::deleteChars},
    {0, 'c', 'c', vtact::deviceAttributes},
    {0, 'g', 'g', act::clearTabs},
    {0, 'h', 'h', vtact::setMode},
    {0, 'l', 'l', vtact::resetMode},
    {0, 'i', 'i', vtact::mediaCopy},
    {0, 'm', 'm', act::rendition},
    {0, 'n', 'n', act::statusReport},
    {0, 'q', 'q', act::nop},
    {0, 'r', 'r', act::setScrollRegion},
    {0, 'x', 'x', vtact::parametersReport},
    MARK,  // 3
    {0, '3', '7', act::nop},
    {0, '8', '8', vtact::screenAlignment},
    MARK,  // 4
    {0, 0x01, 0xFF, vtact::designate},
    MARK,  // 5
    {0, 'p', 'p', vt220SetConformance},
    MARK,  // 6
    {6, 0x00, 0xFF, vtact::printerController},
    MARK,  // 7
    {7, 0x00, 0xFF, act::zmodemDetect},
    MARK,  // 8
    {8, 0x00, 0xFF, act::zezuvDetect},
};
#undef MARK

}  // namespace

// Common start for the family: the sequence table, the key operation and the cursor operation that
// cancels a pending wrap.
void vtInitStart(Terminal& t, const SeqEntry* rows, size_t count, Terminal::KeyFn key) {
  registerVtKeyTables();
  t.loadTable(rows, count);
  t.slots.keyPress = key;
  t.slots.setCursor = vtSetCursor;
  t.highestPrintable = 0x7E;
  t.setCharMap(true);
}

// A first selection starts from fresh state; a return from VT220 restarts the modes, and any other
// return shuts the running emulation down first. The cursor position is taken at the start and set
// again at the end, as the steps between can move it. The mask 0x3E has bits 1 to 5 set, for
// states 1 to 5, so the data states 6 to 8 are left out.
bool initVt100(Terminal& t, bool first) {
  int r = t.curRow, c = t.curCol;
  vtInitStart(t, kVt100Table, std::size(kVt100Table), keyVt100);
  // ESC, CSI, ESC #, the designations and CSI ... ": controls inside them act.
  t.c0InSequence = 0x3E;
  t.slots.resetEmulation = vtReset;
  if (first) {
    t.vt = std::make_shared<VtState>();  // a selection starts from the power-on state
    t.slots.putChar = vtPutChar;
    vtReset(t, 0);
  } else if (vtState(t).vt220) {
    vtRestartModes(t);
    t.printExtent = t.protectNew = false;
    t.modeWord = 0;
    t.tvDisplay1 = t.tvDisplay2 = false;
    vtInitCharSets(t);
  } else {
    t.slots.shutdown(t, false);
    vtInitCharSets(t);
  }
  // On failure the key tables, the vt220 flag and the cursor position are not set, and the caller
  // gets false.
  if (!t.slots.allocScreen(t, t.rows, t.lastCol + 1)) return false;
  t.kmapLoad(3389, t.keyTables[0]);
  t.kmapLoad(3391, t.keyTables[1]);
  t.kmapLoad(3390, t.keyTables[2]);
  t.kmapLoad(3386, t.keyTables[3]);
  // Cleared only now, because the choice of branch above depends on the former value.
  vtState(t).vt220 = false;
  t.slots.setCursor(t, r, c);
  return true;
}

namespace {
bool initVt100Family(Terminal& t, bool first, uint32_t keyMap) {
  if (!initVt100(t, first)) return false;
  // Must follow initVt100, which fills table 0 with the VT100 map and sets keyVt100 as the key
  // operation; both are replaced here.
  t.kmapLoad(keyMap, t.keyTables[0]);
  if (t.emulationId == EMU_WANG) {
    t.autoWrap = false;
    t.wrapRequest = false;
  }
  t.slots.keyPress = keyMap1Only;
  return true;
}
}  // namespace

bool initWang(Terminal& t, bool first) { return initVt100Family(t, first, 3397); }
bool initIbm3278(Terminal& t, bool first) { return initVt100Family(t, first, 3398); }
bool initRenx3278(Terminal& t, bool first) { return initVt100Family(t, first, 3399); }

}  // namespace engine
