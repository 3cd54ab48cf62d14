// The TeleVideo TV925 and TV950 emulations: edit modes, protect mode with a per-cell
// protected map, video attributes stored in field marks, a graphics set, send delimiters and
// the transmission of lines, pages and messages. TV950 adds its own receive and
// put-character operations (protected fields, write protect, replacement characters).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "vt100.h"
#include "ztutil/texts.h"

namespace engine {

// Turns host bytes into screen changes through a state table whose handlers move the cursor, edit
// cells and send text back, while a key handler sends key strings, edits locally or transmits the
// screen. initTeleVideo must run first: it loads the table and keys, creates this state and
// allocates the protected map. The 950 model also puts its own receive and put-character functions
// in front of the table. Handlers share the Terminal and this struct. A cell's text, its attribute
// and its entry in the map describe the same position, so code that moves or clears cells has to
// keep the three in step.
struct TvState {
  int model = 925;
  // One flag per cell, set for protected. It moves with the text on line and character inserts and
  // deletes, and is released in tvShutdown.
  CellMap prot;
  // While set, each character tv950PutChar stores also becomes protected.
  bool writeProtect = false;
  // What clears and erases write in protect mode. recomputeReplacements derives both, so set them
  // nowhere else.
  uint8_t spaceRepl = 32, nullRepl = 255;
  bool attrSpace = false;
  // Set when tv950PutChar wraps; it makes tv950Receive ignore a line feed that comes as the very
  // next character.
  bool lineEndAfterWrap = false;
  // True after a field mark with a rendition other than plain; eraseLineCommon then erases with
  // the mark's attribute.
  bool attrCarry = false;
  // The transmit commands bound to the two send keys, as the letter or digit that transmit()
  // takes. By default they send the line and the page up to the cursor.
  uint8_t sendKey[2] = {'4', '5'};
  // Pairs of bytes that transmit() inserts: 0 stands for a skipped protected run, 1 ends a row, 2
  // and 3 open and close a protected run that is sent, 4 ends the transmission. A zero byte is not
  // sent.
  uint8_t delim[5][2] = {};
  // The slot chosen by the first byte of a two-step command, kept until the following bytes bring
  // the value.
  int sendKeyWhich = 0, delimWhich = 0;
  uint8_t delimFirst = 0;
  // Characters swallowed so far by the current skipping sequence; skipStart zeroes it.
  int skip = 0;
  std::string printBuf;
  // The Terminal's padding byte from before this emulation, put back by tvShutdown.
  uint8_t savedBlank = 32;
};

namespace {

// Indexed by the low four bits of the character: 'I' is 0x49, so index 9, code 197. Codes 192,
// 218, 191 and 217 occur twice, so a reverse search finds the lower index.
constexpr uint8_t kGraphics[16] = {32, 192, 218, 191, 217, 192, 218, 191, 217, 197, 179, 196, 180, 195, 194, 193};
// An ESC | key definition or an ESC f status text longer than this ends by itself.
constexpr int kMaxSwallow = 256;

// Creates the state on first use, so handlers never meet a null pointer. Code that must not create
// it, such as tvReset, tests t.tv itself.
TvState& tv(Terminal& t) {
  if (!t.tv) t.tv = std::make_shared<TvState>();
  return *t.tv;
}
// Handlers take the map through here, not from the struct, so that fitted() sees the terminal
// before they index cells.
CellMap& prot(Terminal& t) { return fitted(t, tv(t).prot); }
bool protectMode(const Terminal& t) { return t.protectNew; }
// A field mark is the attribute character minus 43: '0' (48) is stored as 5 and '?' (63) as 20.
bool isMark(uint8_t c) { return c >= 5 && c <= 20; }

// Call this after any change to attrSpace, the reverse screen or writeProtect, the three inputs.
// The alternative codes 250 and 249 apply only with the first two on and write protect off;
// transmit() sends 250 as a space and drops 249 and 255.
void recomputeReplacements(Terminal& t) {
  TvState& v = tv(t);
  bool alt = v.attrSpace && t.reverseScreenMode && !v.writeProtect;
  v.spaceRepl = alt ? 250 : 32;
  v.nullRepl = alt ? 249 : 255;
}

void moveTo(Terminal& t, int r, int c) { t.slots.setCursor(t, r, c); }

// The first unprotected cell at or after (r, c) in reading order, wrapping at the end of
// the screen. False when every cell is protected: the search never runs for ever.
bool nextUnprotected(Terminal& t, int& r, int& c) {
  CellMap& m = prot(t);
  long cols = t.lastCol + 1, total = long(t.lastRow + 1) * cols;
  // The cursor is clamped because its column may stand past the last one. Positions are row times
  // columns plus column, so with 80 columns position 165 is row 2, column 5.
  long pos = std::clamp(r, 0, t.lastRow) * cols + std::clamp(c, 0, t.lastCol);
  long p = m.firstClear(pos, total);
  if (p < 0) p = m.firstClear(0, pos);
  if (p < 0) return false;
  r = int(p / cols);
  c = int(p % cols);
  return true;
}

// Leaves the cursor where it is when it stands on an unprotected cell or when no such cell exists.
void toNextUnprotected(Terminal& t) {
  int r = t.curRow, c = t.curCol;
  if (nextUnprotected(t, r, c)) moveTo(t, r, c);
}

void homeUnprotected(Terminal& t) {
  moveTo(t, 0, 0);
  if (protectMode(t)) toNextUnprotected(t);
}

// Start of the next unprotected field after the cursor (a protected cell followed by an
// unprotected one); the first unprotected cell from a protected home.
void nextField(Terminal& t) {
  CellMap& m = prot(t);
  long cols = t.lastCol + 1, total = long(t.lastRow + 1) * cols;
  long pos = long(t.curRow) * cols + t.curCol;
  // Starts one past the cursor, so a field that begins at the cursor is not found again; the
  // second search wraps to the top of the screen.
  long p = m.firstFieldStart(pos + 1, total);
  if (p < 0) p = m.firstFieldStart(0, pos);
  if (p >= 0) {
    moveTo(t, int(p / cols), int(p % cols));
    return;
  }
  // No field start was found, as on a screen without protected cells, so any unprotected cell will
  // do.
  toNextUnprotected(t);
}

// Moves to the last field start before the cursor, wrapping to the last one on the screen. Unlike
// nextField it has no fallback: without another field the cursor stays.
void previousField(Terminal& t) {
  CellMap& m = prot(t);
  long cols = t.lastCol + 1, total = long(t.lastRow + 1) * cols;
  long pos = long(t.curRow) * cols + t.curCol;
  long p = m.lastFieldStart(pos);
  if (p < 0) {
    p = m.lastFieldStart(total);
    // The wrapped search covers the whole screen, so a start at or before the cursor is no wrap
    // and is dropped.
    if (p <= pos) p = -1;
  }
  if (p >= 0) moveTo(t, int(p / cols), int(p % cols));
}

// Pads a short row with blanks up to column c first, since a row ends at its first empty cell and
// the new character would otherwise lie beyond the end. Only the written cell gets the attribute.
void writeCell(Terminal& t, int r, int c, uint8_t ch, uint32_t attr) {
  uint8_t* p = t.rowText(r);
  for (int i = int(t.rowLength(r)); i < c; ++i) p[i] = t.blank;
  p[c] = ch;
  t.rowAttrs(r)[c] = attr;
}

// Paints the field from (r, c) with attr: stops at a field mark or at a cell that already
// has the attribute; protected cells show their protection (bits 0x800 and 0x2000).
void paintField(Terminal& t, int r, int c, uint32_t attr, bool useMap) {
  CellMap& m = prot(t);
  int cols = t.lastCol + 1, total = (t.lastRow + 1) * cols;
  int first = r * cols + c;
  int lastRowMarked = -1;
  for (int p = first; p < total; ++p) {
    int rr = p / cols, cc = p % cols;
    uint8_t ch = t.rowText(rr)[cc];
    if (isMark(ch)) break;
    uint32_t a = attr;
    // Toggles both protection bits at once, so the comparison below is made with the value this
    // particular cell should have.
    if (useMap && m.test(rr, cc)) a ^= 0x2800;
    uint32_t& cell = t.rowAttrs(rr)[cc];
    // An equal cell is taken as the start of a stretch already painted, which ends the walk early.
    if (cell == a) break;
    cell = a;
    // Each row is marked for repaint once, and not at all while output is held: holdOff repaints
    // the whole screen.
    if (t.modeWord == 0 && rr != lastRowMarked) {
      t.markRows(rr, rr);
      lastRowMarked = rr;
    }
  }
}

// ---------------- put and receive (TV950) ----------------

void tv950PutChar(Terminal& t) {
  if (!t.hasArrays()) return;
  TvState& v = tv(t);
  CellMap& m = prot(t);
  // The cursor may have been addressed onto a protected cell; the character then goes to the next
  // unprotected one.
  if (protectMode(t) && m.test(t.curRow, t.curCol)) {
    int r = t.curRow, c = t.curCol;
    if (!nextUnprotected(t, r, c)) return;  // nothing on the screen may be written
    moveTo(t, r, c);
  }
  // The active character set translates the byte; a zero entry means there is nothing to show.
  uint8_t code = t.charMap[t.rxChar];
  if (code == 0) return;
  int row = t.curRow, col = std::min(t.curCol, t.lastCol);
  uint8_t* text = t.rowText(row);
  uint32_t* at = t.rowAttrs(row);
  if (t.insertMode) {
    // The insert ends before the next protected cell of the row.
    int end = t.lastCol;
    const uint8_t* cells = m.rowCells(row);
    const int width = cells ? std::min(m.cols(), t.lastCol + 1) : 0;
    noteScreenWork(1);
    if (col < width)
      if (const void* one = std::memchr(cells + col, 1, size_t(width - col)))
        end = int(static_cast<const uint8_t*>(one) - cells) - 1;
    int len = int(t.rowLength(row));
    // If the cursor's own cell is protected, end is col - 1 and nothing shifts.
    if (col < len && end > col) {
      // One cell moves per step from col up to last. With col 4 and a row of 10 characters, cells
      // 4 to 9 move to 5 to 10; if column 8 is protected, end is 7, so 4 to 6 move to 5 to 7 and
      // the old cell 7 is lost.
      int last = std::min(end, len);
      if (last > t.lastCol) last = t.lastCol;
      std::memmove(text + col + 1, text + col, size_t(last - col));
      std::memmove(at + col + 1, at + col, size_t(last - col) * sizeof(uint32_t));
      text[t.lastCol + 1] = 0;
    }
  }
  // Fills the gap between the row's end and the cursor, so that the new character is part of the
  // row.
  for (int c = int(t.rowLength(row)); c < col; ++c) text[c] = t.blank;
  uint8_t old = text[col];
  text[col] = code;
  at[col] = t.curAttr;
  // Overwriting a mark joins its field to the one before it, so the cells after it take the
  // attribute of the preceding cell. For column 0 that is the last cell of the row above, and at
  // the top left the erase attribute. The protection bits are stripped because paintField adds
  // them again cell by cell.
  if (isMark(old) && !isMark(code)) {
    uint32_t before = col > 0 ? at[col - 1] : (row > 0 ? t.rowAttrs(row - 1)[t.lastCol] : t.eraseAttr);
    if (col < t.lastCol) paintField(t, row, col + 1, before & ~0x2800u, true);
  }
  // Write protect marks the new cell protected and shows it so. Otherwise, outside protect mode,
  // writing over a protected cell frees it.
  if (v.writeProtect) {
    m.set(row, col, true);
    at[col] ^= 0x2800;
  } else if (!protectMode(t) && m.test(row, col)) {
    m.set(row, col, false);
  }
  t.notePending(col);
  ++col;
  if (col > t.lastCol) {
    if (t.autoWrap) {
      finishWrappedRow(t);
      // Scrolling would shift a protected form, so in protect mode the screen never scrolls here
      // and the search below finds the next place to write.
      if (row == t.scrollBottom && !protectMode(t))
        t.slots.scrollLines(t, 1, true);
      else if (row < t.lastRow)
        ++row;
      col = 0;
      v.lineEndAfterWrap = true;
      moveTo(t, row, col);
    } else {
      col = t.lastCol;
    }
  }
  // The column is stored before the flush; only then may the cursor skip on over protected cells.
  t.curCol = col;
  t.flushPending();
  if (protectMode(t)) toNextUnprotected(t);
  t.result = 1;
}

void lineFeed(Terminal& t);

// Handles CR, LF, 0x1F and the space itself, but only in state 0. Inside an escape sequence these
// bytes are data and go to the table like the rest.
void tv950Receive(Terminal& t, uint8_t c) {
  TvState& v = tv(t);
  if (t.state == 0) {
    // The flag is read and cleared for each character in state 0, so it affects only the one right
    // after the wrap. After a wrap, LF alone is ignored, but CR and then LF still feeds a line.
    bool afterWrap = v.lineEndAfterWrap;
    v.lineEndAfterWrap = false;
    if (c == 10 || c == 13 || c == 0x1F) {
      // Buffered characters must reach the screen before the cursor leaves their row.
      if (t.pendingFlag) t.flushPending();
      t.rxChar = c;
      if (c == 13 || c == 0x1F) {
        act::carriageReturn(t);
        if (protectMode(t)) toNextUnprotected(t);
      }
      // 0x1F is a carriage return and line feed in one and feeds a line even right after a wrap.
      if (c == 0x1F || (c == 10 && !afterWrap)) {
        lineFeed(t);
        t.addLines(1);
      }
      captureAndEchoChar(t, c);
      return;
    }
    if (c == ' ') {
      t.result = 0;
      // A space is stored as the current replacement code, while capture and echo get the byte
      // that was received.
      t.rxChar = v.spaceRepl;
      t.slots.putChar(t);
      captureAndEchoChar(t, c);
      return;
    }
  }
  trmParseChar(t, c);
}

// ---------------- motion ----------------

void lineFeed(Terminal& t) {
  if (protectMode(t) && t.curRow == t.lastRow) {
    homeUnprotected(t);
    return;
  }
  act::lineFeed(t);
}

// Does nothing on the top row in protect mode, where a reverse index would scroll the form down.
void reverseLineFeed(Terminal& t) {
  if (protectMode(t) && t.curRow == 0) return;
  act::reverseIndex(t);
}

// Steps back over row ends and stops at the top left. On a protected cell it goes to the start of
// the preceding field, not to that field's last cell.
void cursorLeft(Terminal& t) {
  if (t.curCol > 0)
    moveTo(t, t.curRow, t.curCol - 1);
  else if (t.curRow > 0)
    moveTo(t, t.curRow - 1, t.lastCol);
  if (protectMode(t) && prot(t).test(t.curRow, t.curCol)) previousField(t);
  t.result = 1;
}

// At the bottom right it scrolls outside protect mode, and in protect mode returns to the top
// left, from where it seeks an unprotected cell.
void cursorRight(Terminal& t) {
  if (t.curCol < t.lastCol) {
    moveTo(t, t.curRow, t.curCol + 1);
  } else if (t.curRow < t.lastRow) {
    moveTo(t, t.curRow + 1, 0);
  } else if (!protectMode(t)) {
    t.slots.scrollLines(t, 1, true);
    moveTo(t, t.curRow, 0);
  } else {
    moveTo(t, 0, 0);
  }
  if (protectMode(t)) toNextUnprotected(t);
}

// Vertical moves stop at the screen edge and do not skip protected cells; tv950PutChar does that
// when a character arrives.
void cursorUp(Terminal& t) {
  if (t.curRow > 0) moveTo(t, t.curRow - 1, t.curCol);
}
void cursorDown(Terminal& t) {
  if (t.curRow < t.lastRow) moveTo(t, t.curRow + 1, t.curCol);
}
void home(Terminal& t) { homeUnprotected(t); }
void newLine(Terminal& t) {
  act::carriageReturn(t);
  lineFeed(t);
}

void tab(Terminal& t) {
  if (protectMode(t)) {
    nextField(t);
  } else {
    // The search starts after the cursor, so a stop at the cursor does not hold it. Without a
    // further stop the cursor stays.
    int c = t.curCol + 1;
    while (c <= t.lastCol && !t.tabStops[size_t(c)]) ++c;
    if (c <= t.lastCol) moveTo(t, t.curRow, c);
  }
  t.result = 1;
}
void escTab(Terminal& t) {
  if (protectMode(t)) nextField(t);
}
void backTab(Terminal& t) {
  if (protectMode(t))
    previousField(t);
  else
    act::backTab(t);
}

// In protect mode this sets no tab stop: it writes replacement spaces down the cursor's column
// until it meets a protected cell or the last row.
void setColumnTab(Terminal& t) {
  if (!protectMode(t)) {
    act::setTab(t);
    return;
  }
  TvState& v = tv(t);
  for (int r = t.curRow; r <= t.lastRow && !prot(t).test(r, t.curCol); ++r) {
    writeCell(t, r, t.curCol, v.spaceRepl, t.curAttr);
    t.markCells(r, t.curCol, t.curCol);
  }
}
// Clamped to the size of the stop array, since the cursor column is used directly as an index.
void clearTabAtCursor(Terminal& t) { t.tabStops[size_t(std::clamp(t.curCol, 0, Terminal::kMaxCols))] = 0; }
void clearAllTabs(Terminal& t) { std::fill(t.tabStops.begin(), t.tabStops.end(), 0); }

// ---------------- clears and erases ----------------

void clearCommon(Terminal& t, uint8_t which) {
  TvState& v = tv(t);
  CellMap& m = prot(t);
  bool fromCursor = which == 'Y' || which == 'y';
  // In protect mode '*' also ends protect mode and write protect and empties the map. The
  // replacements are recomputed last, after write protect has gone off.
  if (protectMode(t) && which == '*') {
    t.protectNew = false;
    t.curAttr = t.eraseAttr;
    moveTo(t, 0, 0);
    t.slots.eraseDisplay(t, 2);
    m.clear();
    v.writeProtect = false;
    v.attrCarry = false;
    recomputeReplacements(t);
    return;
  }
  if (protectMode(t)) {
    uint8_t repl = (which == ':' || which == 'y') ? v.nullRepl : v.spaceRepl;
    int r0 = fromCursor ? t.curRow : 0, c0 = fromCursor ? t.curCol : 0;
    for (int r = r0; r <= t.lastRow && t.hasArrays(); ++r) {
      // The row's length is read once: each written cell pads the row up to itself.
      uint8_t* text = t.rowText(r);
      uint32_t* at = t.rowAttrs(r);
      int len = int(t.rowLength(r));
      const uint8_t* cells = m.rowCells(r);
      // Without map cells for the row the width is 0, so the whole row counts as one unprotected
      // run.
      const int width = cells ? m.cols() : 0;
      int c = r == r0 ? c0 : 0;
      // Fills whole runs at a time. With 80 columns and 10 to 19 protected, the first pass fills 0
      // to 9 and jumps to 20, the second fills 20 to 79 and leaves the loop.
      while (c <= t.lastCol) {
        // A run of unprotected cells from c: up to the next protected one.
        int e = t.lastCol + 1;
        if (c < width) {
          const void* one = std::memchr(cells + c, 1, size_t(std::min(width, e) - c));
          if (one) e = int(static_cast<const uint8_t*>(one) - cells);
        }
        if (e > c) {
          // A row that ends before this run is padded first; otherwise the filled cells would lie
          // behind an empty one and not count as part of the row.
          for (; len < c; ++len) text[len] = t.blank;
          std::memset(text + c, repl, size_t(e - c));
          std::fill(at + c, at + e, t.eraseAttr);
          len = std::max(len, e);
        }
        // On past the protected run, to the next unprotected cell.
        if (e >= std::min(width, t.lastCol + 1)) break;
        const void* zero = std::memchr(cells + e, 0, size_t(width - e));
        c = zero ? int(static_cast<const uint8_t*>(zero) - cells) : width;
      }
    }
    // Comes after the fill, which would skip every cell if they were protected already. The homing
    // below then finds no free cell and leaves the cursor at the top left.
    if (which == ',') m.setRange(0, 0, t.lastRow, t.lastCol, true);
    if (!fromCursor) homeUnprotected(t);
    t.markRows(0, t.lastRow);
    return;
  }
  t.curAttr = t.eraseAttr;
  // Outside protect mode protection is removed together with the text, so no protected cells stay
  // behind under erased ones.
  if (fromCursor) {
    m.setRange(t.curRow, t.curCol, t.lastRow, t.lastCol, false);
    t.slots.eraseDisplay(t, 0);
  } else {
    m.clear();
    moveTo(t, 0, 0);
    t.slots.eraseDisplay(t, 2);
  }
  // The erased text no longer supplies a field for later line erases to continue.
  v.attrCarry = false;
}

void clearSub(Terminal& t) { clearCommon(t, 0x1A); }
void clearEsc(Terminal& t) { clearCommon(t, t.rxChar); }

// The attribute of the field mark before the cursor (the erase attribute when none).
uint32_t markAttrBefore(Terminal& t) {
  // Walks backwards from the cell left of the cursor, then through the rows above from their last
  // column. The hidden bit is removed because videoAttribute writes the mark itself hidden.
  for (int r = t.curRow; r >= 0; --r) {
    uint8_t* p = t.rowText(r);
    for (int c = (r == t.curRow ? t.curCol - 1 : t.lastCol); c >= 0; --c)
      if (isMark(p[c])) return t.rowAttrs(r)[c] & ~uint32_t(ATTR_HIDDEN);
  }
  return t.eraseAttr;
}

// In protect mode it stops at the first protected cell, so only the current field is erased.
// Outside it, the whole rest of the line goes and the choice of nulls has no effect.
void eraseLineCommon(Terminal& t, bool nulls) {
  TvState& v = tv(t);
  CellMap& m = prot(t);
  if (protectMode(t)) {
    uint8_t repl = nulls ? v.nullRepl : v.spaceRepl;
    for (int c = t.curCol; c <= t.lastCol && !m.test(t.curRow, c); ++c) writeCell(t, t.curRow, c, repl, t.eraseAttr);
    t.markCells(t.curRow, t.curCol, t.lastCol);
    return;
  }
  // The erase attribute is lent to eraseLine for this one call and then restored, so later erases
  // keep their own colours.
  uint32_t keep = t.eraseAttr;
  if (v.attrCarry) t.eraseAttr = markAttrBefore(t);
  t.slots.eraseLine(t, 0);
  t.eraseAttr = keep;
  m.setRange(t.curRow, t.curCol, t.curRow, t.lastCol, false);
}
void eraseLineSpaces(Terminal& t) { eraseLineCommon(t, false); }
void eraseLineNulls(Terminal& t) { eraseLineCommon(t, true); }

void insertLine(Terminal& t) {
  if (!protectMode(t) && t.curRow < t.scrollBottom) {
    // The map rows shift within the same region as the text, or protection would stay at the old
    // positions. Clearing the parameters keeps values of an earlier sequence out of insertLines.
    prot(t).insertRow(t.curRow, t.curRow, t.scrollBottom);
    t.clearParams();
    act::insertLines(t);
  }
  // The cursor goes to column 0 even when protect mode or the cursor's row prevented the insert.
  moveTo(t, t.curRow, 0);
}
void deleteLine(Terminal& t) {
  if (!protectMode(t) && t.curRow <= t.scrollBottom) {
    // As in insertLine, the map must lose the same row as the text.
    prot(t).deleteRow(t.curRow, t.curRow, t.scrollBottom);
    t.clearParams();
    act::deleteLines(t);
  }
  moveTo(t, t.curRow, 0);
}

// The end of the unprotected run that starts at the cursor (last cell of the run).
int runEnd(Terminal& t) {
  int c = t.curCol;
  while (c < t.lastCol && !prot(t).test(t.curRow, c + 1)) ++c;
  return c;
}

// Inserts or deletes the character at the cursor: across the row outside protect mode; in
// protect mode only within the unprotected run at the cursor, whose freed cell takes the
// replacement space.
void insertOrDeleteChar(Terminal& t, bool insert) {
  int row = t.curRow, col = t.curCol;
  // Outside protect mode the map shifts along with the characters, using the cursor position saved
  // before the call.
  if (!protectMode(t)) {
    t.clearParams();
    if (insert) {
      act::insertChars(t);
      prot(t).insertCell(row, col, t.lastCol);
    } else {
      act::deleteChars(t);
      prot(t).deleteCell(row, col, t.lastCol);
    }
    return;
  }
  if (!t.hasArrays() || prot(t).test(row, col)) return;
  int end = runEnd(t);
  // Pads the row through the end of the run, so the moves below copy real cells and not what lies
  // behind a short row.
  t.padRow(row, end + 1);
  uint8_t* p = t.rowText(row);
  uint32_t* a = t.rowAttrs(row);
  // With col 4 and end 9, an insert moves cells 4 to 8 to 5 to 9 and loses the last; a delete
  // moves 5 to 9 to 4 to 8 and frees cell 9.
  int to = insert ? col + 1 : col, from = insert ? col : col + 1;
  std::memmove(p + to, p + from, size_t(end - col));
  std::memmove(a + to, a + from, size_t(end - col) * sizeof(uint32_t));
  // Only the character is replaced; the freed cell keeps the attribute it had.
  p[insert ? col : end] = tv(t).spaceRepl;
  t.markCells(row, col, end);
}
void insertChar(Terminal& t) { insertOrDeleteChar(t, true); }
void deleteChar(Terminal& t) { insertOrDeleteChar(t, false); }

// ---------------- modes and attributes ----------------

void unlockKeyboard(Terminal& t) { t.keyboardLocked = false; }
void lockKeyboard(Terminal& t) { t.keyboardLocked = true; }

// Replaces the map for codes 33 to 127, leaving the space and the control codes alone; normalSet
// brings the usual map back.
void graphicsSet(Terminal& t) {
  for (int pos = 33; pos <= 127; ++pos) t.charMap[size_t(pos)] = kGraphics[pos & 15];
  t.charMapChanged();
}
void normalSet(Terminal& t) { t.setCharMap(true); }

// Ignored without an allocated map, since the mode's searches and tests all rest on it.
void protectOn(Terminal& t) {
  if (tv(t).prot.present()) t.protectNew = true;
}
void protectOff(Terminal& t) { t.protectNew = false; }
void writeProtectOff(Terminal& t) {
  tv(t).writeProtect = false;
  recomputeReplacements(t);
}
void writeProtectOn(Terminal& t) {
  // Write protect is one of the inputs of the replacement codes, hence the recomputation.
  tv(t).writeProtect = true;
  recomputeReplacements(t);
}

// The table collected the row one state earlier; this collects the column and then moves.
// Parameters count from 1 and the cursor from 0.
void cursorAddress(Terminal& t) {
  act::collectCoordinate(t);
  int n = t.decIndex;  // the row and the column are the last two collected
  t.slots.setCursor(t, t.paramAt(n - 2) - 1, t.paramAt(n - 1) - 1);
}

void cursorShape(Terminal& t) { t.cursorVisible = t.rxChar != '0'; }

void readCursor(Terminal& t, const char* prefix) {
  char buf[8];
  // Row and column go out as printable characters offset by 32: row 4, column 9 gives "$)" and a
  // CR. The column is limited because the cursor may stand past the last one.
  std::snprintf(buf, sizeof buf, "%s%c%c\r", prefix, t.curRow + 32, std::min(t.curCol, t.lastCol) + 32);
  t.sendToHost(buf);
}
void readCursorPlain(Terminal& t) { readCursor(t, ""); }
void readCursorPage(Terminal& t) { readCursor(t, "0"); }

// Only the 950 model answers; the 925 stays silent.
void identify(Terminal& t) {
  if (tv(t).model == 950) t.sendToHost("2.0,0\r");
}

// This flag and the one localMode sets exclude each other. keyTv treats either as local editing.
void blockMode(Terminal& t) {
  t.tvDisplay1 = true;
  t.tvDisplay2 = false;
}
void localMode(Terminal& t) {
  t.tvDisplay2 = true;
  t.tvDisplay1 = false;
}
void conversationMode(Terminal& t) { t.tvDisplay1 = t.tvDisplay2 = false; }
// The table accepts any byte here, but only 'F' and 'H' on the 950 have an effect.
void duplex(Terminal& t) {
  if (tv(t).model == 950 && (t.rxChar == 'F' || t.rxChar == 'H')) conversationMode(t);
}

void videoAttribute(Terminal& t) {
  TvState& v = tv(t);
  uint8_t c = t.rxChar;
  // These two only switch the replacement codes and store no mark.
  if (c == '(' || c == ')') {
    v.attrSpace = c == '(';
    recomputeReplacements(t);
    return;
  }
  if (c < '0' || c > '?' || !t.hasArrays()) return;
  int bits = c - '0';
  uint32_t keep = t.curAttr;
  (void)keep;
  // The mark occupies a cell but must not be seen, so it is written with a hidden attribute before
  // the field's own is computed.
  t.curAttr = t.computeAttr(7, uint8_t(REND_HIDDEN | (t.reverseScreenMode ? REND_REVERSE : 0)));
  t.rxChar = uint8_t(c - 43);
  // Taken before putChar moves the cursor; the field starts in the cell after this one.
  int row = t.curRow, col = t.curCol;
  t.slots.putChar(t);
  // The field's rendition: reverse, underline, blink and blank as SGR 7, 4, 5 and 8.
  t.codedParams.fill(0);
  // Codes are stored from index 1. For '6' the bits are 4 and 2, giving 7 and 5: reverse and
  // blink.
  int n = 0;
  if (bits & 4) t.codedParams[size_t(++n)] = 7;
  if (bits & 8) t.codedParams[size_t(++n)] = 4;
  if (bits & 2) t.codedParams[size_t(++n)] = 5;
  if (bits & 1) t.codedParams[size_t(++n)] = 8;
  t.codedIndex = n;
  act::rendition(t);
  // Reset so that the next sequence does not see these codes as its own.
  t.codedIndex = 0;
  // A mark in the last column starts its field on the next row; after the last cell of the screen
  // there is nothing to paint.
  int r = row, cc = col + 1;
  if (cc > t.lastCol) {
    cc = 0;
    ++r;
  }
  if (r <= t.lastRow) paintField(t, r, cc, t.curAttr, true);
  // '0' ends the carried attribute; any other digit or sign lets line erases pick it up.
  v.attrCarry = bits != 0;
}

void reverseOn(Terminal& t) {
  setReverseScreen(t, true);
  recomputeReplacements(t);
}
void reverseOff(Terminal& t) {
  setReverseScreen(t, false);
  recomputeReplacements(t);
}

// While held, paintField changes cells without marking rows, so holdOff has to repaint everything.
void holdOn(Terminal& t) { t.modeWord = 1; }
void holdOff(Terminal& t) {
  t.modeWord = 0;
  t.repaintAll();
  t.clearAndNotify();
}
void insertModeOn(Terminal& t) { t.insertMode = true; }
void insertModeOff(Terminal& t) { t.insertMode = false; }

void sendKeyWhich(Terminal& t) { tv(t).sendKeyWhich = t.rxChar == '2' ? 1 : 0; }
void sendKeyCode(Terminal& t) {
  uint8_t c = t.rxChar;
  // Only letters and digits that transmit() knows are stored; another byte leaves the key as it
  // was.
  if ((c >= '4' && c <= '7') || c == 'S' || c == 's') tv(t).sendKey[tv(t).sendKeyWhich] = c;
}

void delimWhich(Terminal& t) {
  if (t.rxChar < '0' || t.rxChar > '4') {
    // Overrides the table's step to state 18, so the next bytes are not taken as a delimiter.
    t.state = 0;
    return;
  }
  tv(t).delimWhich = t.rxChar - '0';
}
void delimFirst(Terminal& t) { tv(t).delimFirst = t.rxChar; }
// The pair is stored only when both bytes are in, so an unfinished command leaves the old
// delimiter intact.
void delimSecond(Terminal& t) {
  TvState& v = tv(t);
  v.delim[v.delimWhich][0] = v.delimFirst;
  v.delim[v.delimWhich][1] = t.rxChar;
}

// Resets the count for all the skipping sequences that share it; without this one would end early
// after another.
void skipStart(Terminal& t) { tv(t).skip = 0; }
// ESC { and ESC }: the next four characters are taken without effect.
void skipFour(Terminal& t) {
  // Characters one to three stay in state 23; with the fourth the table's own return to state 0
  // stands.
  if (++tv(t).skip < 4) t.state = 23;
}
// ESC f: the status text up to CR (bounded).
void skipToCr(Terminal& t) {
  if (t.rxChar != 13 && ++tv(t).skip < kMaxSwallow) t.state = 16;
}
// ESC |: a function-key definition ends with Ctrl+Y as on the terminal, at a CAN or ESC,
// or after kMaxSwallow characters, so later output is never swallowed.
void keyDefinition(Terminal& t) {
  uint8_t c = t.rxChar;
  if (c == 0x19 || c == 0x18) return;
  // The ESC already belongs to the next sequence, so parsing goes on in state 1 as if it had just
  // arrived.
  if (c == 0x1B) {
    t.state = 1;
    return;
  }
  if (++tv(t).skip < kMaxSwallow) t.state = 21;
}

// ---------------- print and transmission ----------------

void printToCursor(Terminal& t) {
  // Prints the rows above in full and the cursor's row up to, but not including, the cursor, then
  // sends an ACK to the host.
  if (!t.hasArrays()) return;
  for (int r = 0; r < t.curRow; ++r) printLine(t, reinterpret_cast<const char*>(t.rowText(r)), t.rowLength(r));
  size_t len = std::min(t.rowLength(t.curRow), size_t(t.curCol));
  printLine(t, reinterpret_cast<const char*>(t.rowText(t.curRow)), len);
  t.sendToHost("\x06");
}

void transparentStart(Terminal& t) { tv(t).printBuf.clear(); }
// State 24 leads back to itself and passes one byte per call, so the text so far is kept in
// printBuf.
void transparentPrint(Terminal& t) { transparentPrintUntilEsc(t, tv(t).printBuf, 'a', 35); }

void addDelim(std::string& out, const uint8_t* d) {
  if (d[0]) out.push_back(char(d[0]));
  if (d[1]) out.push_back(char(d[1]));
}

// Sends screen text as the terminal does. Only cells of the live screen are read.
// The first cell at or after index `from` (row-major, `cols` a row) that holds ch, or -1.
int findCell(Terminal& t, int from, int total, int cols, uint8_t ch) {
  // Only the first row starts in mid-row. With 80 columns and from 165, row 2 is searched from
  // column 5 and later rows from column 0.
  for (int r = from / cols; r * cols < total; ++r) {
    int c0 = r == from / cols ? from % cols : 0;
    noteScreenWork(1);
    const uint8_t* text = t.rowText(r);
    if (const void* hit = std::memchr(text + c0, ch, size_t(cols - c0)))
      return r * cols + int(static_cast<const uint8_t*>(hit) - text);
  }
  return -1;
}

// '4' and '6' send the cursor's line up to the cursor, '5' and '7' the screen up to the cursor,
// 'S' and 's' the message between STX and ETX. '6', '7' and 's' include protected text, and all
// but '4' and '6' add row delimiters.
void transmit(Terminal& t, uint8_t which) {
  if (!t.hasArrays()) return;
  TvState& v = tv(t);
  CellMap& m = prot(t);
  bool withProtected = which == '6' || which == '7' || which == 's';
  bool rowsDelimited = which == '5' || which == '7' || which == 'S' || which == 's';
  int cols = t.lastCol + 1, total = (t.lastRow + 1) * cols;
  int cursor = t.curRow * cols + std::min(t.curCol, t.lastCol);
  int from = 0, to = cursor;  // [from, to)
  int etx = -1;
  if (which == '4' || which == '6') {
    from = t.curRow * cols;
  } else if (which == 'S' || which == 's') {
    // STX and ETX can be screen cells because ESC followed by either byte prints it. An STX at or
    // after the cursor is ignored and the message then starts at the top; without an ETX it runs
    // to the end of the screen.
    int stx = findCell(t, 0, total, cols, 0x02);
    from = (stx >= 0 && stx < cursor) ? stx + 1 : 0;
    to = total;
    etx = findCell(t, from, total, cols, 0x03);
    if (etx >= 0) to = etx;
  }
  std::string out;
  bool inGraphics = false, inProtected = false;
  // Row by row: each row ends at its first empty cell; a new row may bring a delimiter.
  for (int r = from / cols; from < to && r * cols < to; ++r) {
    if (r != from / cols && rowsDelimited) addDelim(out, v.delim[1]);
    // The end is exclusive: with 80 columns and to = 185, row 2 is read up to column 24.
    const int c0 = r == from / cols ? from % cols : 0, c1 = std::min(cols, to - r * cols);
    const uint8_t* text = t.rowText(r);
    const uint8_t* cells = m.rowCells(r);
    const int width = cells ? m.cols() : 0;
    noteScreenWork(1);
    for (int c = c0; c < c1; ++c) {
      uint8_t ch = text[c];
      if (ch == 0) break;
      bool isProt = c < width && cells[c];
      // A change of protection is noted before the cell is skipped or sent. Without protected
      // text, delimiter 0 is sent once in place of the whole run. The state carries across rows,
      // so a run over a row end is not split.
      if (isProt != inProtected) {
        if (isProt)
          addDelim(out, withProtected ? v.delim[2] : v.delim[0]);
        else if (withProtected)
          addDelim(out, v.delim[3]);
        inProtected = isProt;
      }
      if (isProt && !withProtected) continue;
      // Codes 249 and 255 stand for nulls, and 255 is also the padding byte set by initTeleVideo,
      // so neither is sent.
      if (ch == 249 || ch == 255) continue;
      if (ch == 250) ch = ' ';
      bool graphic = ch >= 0x80 && ch != 249 && ch != 250 && ch != 255;
      // In protect mode the text goes out as the escape sequences that would rebuild it: line
      // graphics as letters after ESC $, a mark as ESC G and its character. Code 197 becomes 'I',
      // and mark 9 becomes '4'.
      if (protectMode(t)) {
        if (graphic) {
          const uint8_t* g = std::find(kGraphics + 1, kGraphics + 16, ch);
          if (!inGraphics) out += "\033$";
          inGraphics = true;
          out.push_back(char(g < kGraphics + 16 ? 0x40 + (g - kGraphics) : 'P'));
          continue;
        }
        if (inGraphics) out += "\033%";
        inGraphics = false;
        if (isMark(ch)) {
          out += "\033G";
          out.push_back(char(ch + 43));
        } else {
          out.push_back(char(ch));
        }
      } else if (graphic) {
        const uint8_t* g = std::find(kGraphics + 1, kGraphics + 16, ch);
        // Outside protect mode a graphic is sent as its bare table index, 1 to 15, or 0 when it is
        // not in the table.
        out.push_back(char(g < kGraphics + 16 ? g - kGraphics : 0));
      } else {
        // Marks 5 to 20 go out as the control codes 16 to 31.
        out.push_back(char(isMark(ch) ? ch + 11 : ch));
      }
    }
  }
  // Closes a protected run that reached the end of the range.
  if (inProtected && withProtected) addDelim(out, v.delim[3]);
  if (rowsDelimited && to > from) addDelim(out, v.delim[1]);
  addDelim(out, v.delim[4]);
  if (!out.empty()) t.sendToHost(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  // After a message the cursor stands on the ETX, or at the top left when there was none.
  if (which == 'S' || which == 's') {
    if (etx >= 0)
      moveTo(t, etx / cols, etx % cols);
    else
      moveTo(t, 0, 0);
  }
}

void transmitEsc(Terminal& t) { transmit(t, t.rxChar); }

// ---------------- table ----------------

constexpr uint8_t ESC = 0x1B;
// Each MARK opens the entries of the next state, so the states are numbered by their order in the
// table.
#define MARK {kMarker, 0, 0, act::nop}
// An entry holds the next state, a byte range and the handler. Handlers such as skipFour assign
// t.state to override the next state, using these numbers directly, so a state inserted in the
// middle means changing them as well.
const SeqEntry kTvTable[] = {
    MARK,  // 0
    {0, '.', '.', act::print},
    {0, ' ', '~', act::print},
    {1, ESC, ESC, act::nop},
    {26, 0x01, 0x01, act::zezuvDetect},
    {0, 0x07, 0x07, act::bell},
    {0, 0x08, 0x08, cursorLeft},
    {0, 0x09, 0x09, tab},
    {0, 0x0A, 0x0A, lineFeed},
    {0, 0x0B, 0x0B, cursorUp},
    {0, 0x0C, 0x0C, cursorRight},
    {0, 0x0D, 0x0D, act::carriageReturn},
    {0, 0x0E, 0x0F, act::nop},
    {0, 0x12, 0x12, act::nop},
    {0, 0x14, 0x14, act::nop},
    {0, 0x16, 0x16, cursorDown},
    {25, 0x18, 0x18, act::zmodemDetect},
    {0, 0x1A, 0x1A, clearSub},
    {0, 0x1E, 0x1E, home},
    {0, 0x1F, 0x1F, newLine},
    {0, 0x7F, 0xFF, act::nop},
    MARK,  // 1
    {0, 0x02, 0x03, act::print},
    {2, '!', '!', act::nop},
    {0, '"', '"', unlockKeyboard},
    {0, '#', '#', lockKeyboard},
    {0, '$', '$', graphicsSet},
    {0, '%', '%', normalSet},
    {0, '&', '&', protectOn},
    {0, '\'', '\'', protectOff},
    {0, '(', '(', writeProtectOff},
    {0, ')', ')', writeProtectOn},
    {0, '*', ',', clearEsc},
    {3, '-', '-', act::clearParams},
    {6, '.', '.', act::nop},
    {0, '/', '/', readCursorPage},
    {7, '0', '0', act::nop},
    {0, '1', '1', setColumnTab},
    {0, '2', '2', clearTabAtCursor},
    {0, '3', '3', clearAllTabs},
    {0, '4', '7', transmitEsc},
    {0, '8', '9', act::nop},
    {0, ':', ';', clearEsc},
    {0, '<', '<', act::nop},
    {9, '=', '=', act::clearParams},
    {0, '>', '>', act::nop},
    {0, '?', '?', readCursorPlain},
    {0, '@', 'A', act::nop},
    {0, 'B', 'B', blockMode},
    {0, 'C', 'C', conversationMode},
    {11, 'D', 'D', act::nop},
    {0, 'E', 'E', insertLine},
    {22, 'F', 'F', act::nop},
    {12, 'G', 'G', act::nop},
    {0, 'I', 'I', backTab},
    {0, 'J', 'K', act::nop},
    {0, 'L', 'L', printToCursor},
    {0, 'M', 'M', identify},
    {0, 'N', 'O', act::nop},
    {0, 'P', 'P', printToCursor},
    {0, 'Q', 'Q', insertChar},
    {0, 'R', 'R', deleteLine},
    {0, 'S', 'S', transmitEsc},
    {0, 'T', 'T', eraseLineSpaces},
    {0, 'U', 'U', act::nop},
    {0, 'W', 'W', deleteChar},
    {0, 'X', 'X', act::nop},
    {0, 'Y', 'Y', clearEsc},
    {13, 'Z', 'Z', act::nop},
    {14, '\\', '\\', act::nop},
    {24, '`', '`', transparentStart},
    {0, 'a', 'a', act::nop},
    {0, 'b', 'b', reverseOn},
    {0, 'c', 'c', localMode},
    {0, 'd', 'd', reverseOff},
    {15, 'e', 'e', act::nop},
    {16, 'f', 'f', skipStart},
    {0, 'g', 'h', act::nop},
    {0, 'i', 'i', escTab},
    {0, 'j', 'j', reverseLineFeed},
    {0, 'k', 'l', act::nop},
    {0, 'n', 'n', holdOff},
    {0, 'o', 'o', holdOn},
    {0, 'q', 'q', insertModeOn},
    {0, 'r', 'r', insertModeOff},
    {0, 's', 's', transmitEsc},
    {0, 't', 't', eraseLineNulls},
    {0, 'u', 'w', act::nop},
    {17, 'x', 'x', act::nop},
    {0, 'y', 'y', clearEsc},
    {20, 'z', 'z', act::nop},
    {23, '{', '{', skipStart},
    {23, '}', '}', skipStart},
    {21, '|', '|', skipStart},
    MARK,  // 2
    {0, '1', '2', act::nop},
    MARK,  // 3: page
    {4, '0', '3', act::nop},
    MARK,  // 4: row
    {5, 0x00, 0xFF, act::collectCoordinate},
    MARK,  // 5: column
    {0, 0x00, 0xFF, cursorAddress},
    MARK,  // 6
    {0, '0', '4', cursorShape},
    MARK,  // 7
    {8, '1', '2', sendKeyWhich},
    MARK,  // 8
    {0, 0x00, 0xFF, sendKeyCode},
    MARK,  // 9: row
    {10, 0x00, 0xFF, act::collectCoordinate},
    MARK,  // 10: column
    {0, 0x00, 0xFF, cursorAddress},
    MARK,  // 11
    {0, 0x00, 0xFF, duplex},
    MARK,  // 12
    {0, 0x00, 0xFF, videoAttribute},
    MARK,  // 13
    {0, '0', '1', act::nop},
    MARK,  // 14
    {0, '1', '3', act::nop},
    MARK,  // 15
    {0, 0x00, 0xFF, act::nop},
    MARK,  // 16
    {0, 0x00, 0xFF, skipToCr},
    MARK,  // 17
    {18, 0x00, 0xFF, delimWhich},
    MARK,  // 18
    {19, 0x00, 0xFF, delimFirst},
    MARK,  // 19
    {0, 0x00, 0xFF, delimSecond},
    MARK,  // 20
    {0, 0x00, 0xFF, act::nop},
    MARK,  // 21
    {0, 0x00, 0xFF, keyDefinition},
    MARK,  // 22
    {0, '0', '1', act::nop},
    MARK,  // 23
    {0, 0x00, 0xFF, skipFour},
    MARK,  // 24
    {24, 0x00, 0xFF, transparentPrint},
    MARK,  // 25
    {25, 0x00, 0xFF, act::zmodemDetect},
    MARK,  // 26
    {26, 0x00, 0xFF, act::zezuvDetect},
};
#undef MARK

// ---------------- reset, keys, init ----------------

int tvReset(Terminal& t, int) {
  // Restores modes, margins, tab stops and the cursor. The protected map is not cleared here;
  // initTeleVideo does that itself.
  t.scrollTop = 0;
  t.scrollBottom = t.lastRow;
  setReverseScreen(t, false);  // the colours go back with the mode
  t.originMode = t.newLineMode = t.mode7 = t.mode10 = t.insertMode = t.keyboardLocked = false;
  t.modeWord = 0;
  t.cursorVisible = true;
  t.autoWrap = (t.settingsWord0() & utility::TS_LINE_WRAP) != 0;
  std::fill(t.tabStops.begin(), t.tabStops.end(), 0);
  // An interval of 0 means no stops, and without this test the loop would never advance. With 8
  // the stops are 0, 8 and so on up to 72.
  if (t.tabInterval != 0)
    for (int c = 0; c < 80; c += t.tabInterval) t.tabStops[size_t(c)] = 1;
  plainRendition(t);
  if (t.hasArrays()) t.slots.setCursor(t, 0, 0);
  // Needed because the reverse screen was switched off above. The test keeps a reset from creating
  // the state.
  if (t.tv) recomputeReplacements(t);
  return 0;
}

void tvShutdown(Terminal& t, bool freeArrays) {
  dispShutdown(t, freeArrays);
  if (t.tv) {
    t.tv->prot.release();
    t.blank = t.tv->savedBlank;  // the next emulation pads with its own blank again
  }
}

void localEdit(Terminal& t, uint16_t code) {
  // Dropping bit 0x0800 lets two codes share a case: 0x8825 is handled as 0x8025.
  switch (code & ~0x0800) {
    case 0x8008: case 0x8025: case 0x8208: cursorLeft(t); break;
    case 0x8009: tab(t); break;
    case 0x800D: case 0x820D: act::carriageReturn(t); break;
    case 0x8021: case 0x8026: cursorUp(t); break;
    case 0x8022: case 0x8028: cursorDown(t); break;
    case 0x8027: cursorRight(t); break;
    case 0x802E: deleteChar(t); break;
    case 0x8409: backTab(t); break;
    default: break;
  }
  t.clearAndNotify();
}

// Returns a value of 0 or more when the key is handled and -1 otherwise. With query set it only
// answers and sends or edits nothing.
int keyTv(Terminal& t, uint16_t code, bool query) {
  bool d1 = t.tvDisplay1, d2 = t.tvDisplay2;
  bool local = d1 || d2;
  // Both local flags are off while the key is looked up and are put back before returning; only
  // the edit or send from the second map runs with their real values.
  t.tvDisplay1 = t.tvDisplay2 = false;
  int answer = -1;
  code = reverseDelBs(t, code, false);
  int i = t.kmapFind(code, t.keyTables[1]);
  if (i >= 0) {
    // A locked keyboard sends nothing, but the key still counts as found.
    if (!t.keyboardLocked && !query) t.sendKeyString(i, t.keyTables[1]);
    answer = i;
  } else if ((i = t.kmapFind(code, t.keyTables[0])) >= 0 && !t.keyboardLocked) {
    if (!query) {
      t.tvDisplay1 = d1;
      t.tvDisplay2 = d2;
      if (local)
        localEdit(t, code);
      else
        t.sendKeyString(i, t.keyTables[0]);
      t.tvDisplay1 = t.tvDisplay2 = false;
    }
    answer = i;
  } else if (t.settingsWord0() & utility::TS_KEY_MODE_MASK) {
    switch (code) {
      case 0x8278: case 0x8178:
        // 0x8278 uses the first stored transmit command and 0x8178 the second.
        if (!query) transmit(t, tv(t).sendKey[code == 0x8178 ? 1 : 0]);
        answer = 1;
        break;
      case 0x8279: case 0x8179:
        if (!query) printToCursor(t);
        answer = 1;
        break;
      default:
        break;
    }
  }
  // Testing i as well keeps a key that was found in a map, but is locked, away from the default
  // handling.
  if (answer < 0 && i < 0 && !t.keyboardLocked) answer = keyDefault(t, code, query);
  t.tvDisplay1 = d1;
  t.tvDisplay2 = d2;
  return answer;
}

// Takes the length from the literal, without its final zero, so s must be a string literal.
// Entries such as "\x01" "A\r" are split because a hex escape would otherwise swallow the A.
#define K(code, s) {code, s, sizeof(s) - 1}
// What the TV925/TV950 keyboard sends: cursor keys as single controls, function keys as
// SOH, a letter and CR, the editing keys as their ESC sequences.
const KeyDef kTvKeys[] = {
    K(0x8008, "\b"),      K(0x8009, "\t"),      K(0x800D, "\r"),       K(0x820D, "\n"),      K(0x8208, "\b"),
    K(0x8825, "\b"),      K(0x8827, "\x0c"),    K(0x8826, "\x0b"),     K(0x8828, "\x16"),    K(0x8025, "\b"),
    K(0x8027, "\x0c"),    K(0x8026, "\x0b"),    K(0x8028, "\x16"),     K(0x8824, "\x1e"),    K(0x8024, "\x1e"),
    K(0x8821, "\033J"),   K(0x8822, "\033K"),   K(0x8021, "\033J"),    K(0x8022, "\033K"),   K(0x882D, "\033Q"),
    K(0x802E, "\033W"),   K(0x882E, "\033W"),   K(0x8409, "\033I"),    K(0x8823, "\033T"),   K(0x8070, "\x01@\r"),
    K(0x8071, "\x01" "A\r"), K(0x8072, "\x01" "B\r"), K(0x8073, "\x01" "C\r"), K(0x8074, "\x01" "D\r"),
    K(0x8075, "\x01" "E\r"), K(0x8076, "\x01" "F\r"), K(0x8077, "\x01" "G\r"), K(0x8078, "\x01" "H\r"),
    K(0x8079, "\x01" "I\r"), K(0x807A, "\x01" "J\r"), K(0x8470, "\x01`\r"), K(0x8471, "\x01" "a\r"),
    K(0x8472, "\x01" "b\r"), K(0x8473, "\x01" "c\r"), K(0x8474, "\x01" "d\r"),
};
#undef K

void registerTvKeys() {
  static std::once_flag once;
  // Registers the table once per process, under the number that initTeleVideo loads.
  std::call_once(once, [] {
    ztutil::utilRegisterResource(3396, keyTableResource(kTvKeys, std::size(kTvKeys)));
  });
}

}  // namespace

// Runs when the emulation is selected or set up again. Unless first is set, existing state such as
// delimiters and send keys is kept. Returns false when the screen cannot be allocated.
bool initTeleVideo(Terminal& t, bool first) {
  registerTvKeys();
  // Saved because tvReset homes the cursor; it is put back at the end.
  int r = t.curRow, c = t.curCol;
  t.loadTable(kTvTable, std::size(kTvTable));
  if (!t.slots.allocScreen(t, t.rows, t.lastCol + 1)) return false;
  t.kmapLoad(3396, t.keyTables[0]);
  // Map 2 is searched first: it holds nothing of an emulation selected before.
  Terminal::kmapFree(t.keyTables[1]);
  t.slots.keyPress = keyTv;
  t.setCharMap(true);
  if (first || !t.tv) {
    t.tv = std::make_shared<TvState>();
    // Has to be read before blank is changed below, or tvShutdown would restore the wrong byte.
    t.tv->savedBlank = t.blank;
  }
  tvReset(t, 0);
  t.highestPrintable = 0x7E;
  t.slots.shutdown = tvShutdown;
  t.slots.resetEmulation = tvReset;
  TvState& v = tv(t);
  // The map is missing on first use and after a shutdown released it; protectOn refuses to work
  // without it.
  if (!v.prot.present()) v.prot.allocate(t.rows, t.lastCol + 1);
  v.prot.clear();
  v.model = t.emulationId == EMU_TV950 ? 950 : 925;
  // The 925 keeps the receive and put-character functions already in the slots.
  if (v.model == 950) {
    t.slots.receiveChar = tv950Receive;
    t.slots.putChar = tv950PutChar;
  }
  // Padding cells now hold 255, which transmit() leaves out, so gaps the host never wrote are not
  // sent back.
  if (first) t.blank = 0xFF;
  t.slots.setCursor(t, r, c);
  return true;
}

}  // namespace engine
