// The IBM3101 emulation: character mode, and block mode with fields (field marks, protected
// and modified fields) that the terminal edits locally and transmits as a page, a line or a
// message ended by the turnaround character.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>

#include "vt100.h"
#include "ztutil/texts.h"

namespace engine {

// Keeps a form on the screen by storing field marks as codes 5 to 20 in the text cells, beside a
// map of protected cells. Received bytes run through a state table to the actions, and the typing
// flag, set around the default key handling, makes the put routine respect protection and tag the
// field as modified. Block mode enables local editing and the sending of a page, line or message,
// read back from the cells and closed by the turnaround character. Marks, map and format flag must
// change together, or editing and sending would disagree about the fields.
struct Ibm3101State {
  // A set cell refuses typed and inserted characters; the prot() helper fits the map to the
  // terminal before use.
  CellMap prot;
  // True once a field mark has been written; clearAll and init reset it.
  bool format = false;
  // 0 sends all fields, 1 the unprotected ones, 2 the modified ones.
  int fieldFormat = 0;
  // Where the next message starts: set by ESC E and moved to the cursor by each sendMessage.
  int msgRow = 0, msgCol = 0;
  // Both are true only during one call: typing around keyDefault, insertChar around the put slot.
  bool typing = false, insertChar = false;
  // The blank byte in use before init replaced it with 0xFF; shutdown gives it back.
  uint8_t savedBlank = 32;
  // Wrap state from before block mode, which forces both on.
  bool savedWrapRequest = false, savedAutoWrap = false;
};

namespace {

Ibm3101State& ibm(Terminal& t) {
  if (!t.ibm) t.ibm = std::make_shared<Ibm3101State>();
  return *t.ibm;
}
CellMap& prot(Terminal& t) { return fitted(t, ibm(t).prot); }
// These are the attribute characters '@' to 'O' less 59: 64 gives 5 and 79 gives 20.
bool isMark(uint8_t c) { return c >= 5 && c <= 20; }
// This emulation keeps its block mode flag in tvDisplay1.
bool blockMode(const Terminal& t) { return t.tvDisplay1; }
void moveTo(Terminal& t, int r, int c) { t.slots.setCursor(t, r, c); }
int cols(const Terminal& t) { return t.lastCol + 1; }
// Positions run row by row: with 80 columns, 165 is row 2, column 5.
int cells(const Terminal& t) { return (t.lastRow + 1) * cols(t); }
uint8_t cellAt(Terminal& t, int p) { return t.rowText(p / cols(t))[p % cols(t)]; }
uint8_t attrChar(uint8_t mark) { return uint8_t(mark + 59); }
// Tests bit 1 of the attribute character: 'B' is mark 7, and 6 & 2 is set; 'A' is mark 6, and 5 &
// 2 is clear.
bool markProtected(uint8_t mark) { return ((mark - 1) & 2) != 0; }

// The field mark at or before position p (-1: none).
int markBefore(Terminal& t, int p) {
  // A negative p skips the loop and gives -1.
  for (int i = std::min(p, cells(t) - 1); i >= 0; --i)
    if (isMark(cellAt(t, i))) return i;
  return -1;
}

void setModifiedTag(Terminal& t) {
  int p = markBefore(t, t.curRow * cols(t) + t.curCol);
  if (p < 0) return;
  uint8_t& m = t.rowText(p / cols(t))[p % cols(t)];
  // The detour through the attribute character is needed because subtracting the odd 59 flips bit
  // 0: mark 5 is 64, becomes 65 and is stored as 6. A tagged mark stays as it is.
  m = uint8_t((attrChar(m) | 1) - 59);  // bit 0 of the attribute character is the tag
}

// Shifts the cells from p on one cell towards the end, up to the first blank (or field mark
// with stopAtMark); false when that run reaches a field mark or the end of the screen.
bool shiftRight(Terminal& t, int p, bool stopAtMark) {
  int total = cells(t), end = -1;
  for (int i = p; i < total; ++i) {
    uint8_t c = cellAt(t, i);
    if (isMark(c)) return false;
    if (c == t.blank || c == 0 || (stopAtMark && isMark(c))) {
      end = i;
      break;
    }
  }
  if (end < 0) return false;
  // Copying from the end backwards reads each cell before it is overwritten. With text in cells 10
  // and 11 and a blank at 12, 11 goes to 12 and 10 to 11, leaving cell 10 for the new character.
  for (int i = end; i > p; --i) {
    int r = i / cols(t), c = i % cols(t), pr = (i - 1) / cols(t), pc = (i - 1) % cols(t);
    t.padRow(r, c);
    t.rowText(r)[c] = t.rowText(pr)[pc];
    t.rowAttrs(r)[c] = t.rowAttrs(pr)[pc];
  }
  t.markRows(p / cols(t), end / cols(t));
  return true;
}

void ibmPutChar(Terminal& t) {
  if (!t.hasArrays()) return;
  Ibm3101State& v = ibm(t);
  CellMap& m = prot(t);
  // Plain host output may write over protected cells; only typed and inserted characters are
  // refused.
  if ((v.typing || v.insertChar) && m.test(t.curRow, t.curCol)) return;
  int col = std::min(t.curCol, t.lastCol), row = t.curRow;
  // Room is made first, and if there is none the new character is dropped.
  if ((t.insertMode || v.insertChar) && !shiftRight(t, row * cols(t) + col, v.insertChar)) return;
  uint8_t code = t.charMap[t.rxChar];
  if (code == 0) return;
  if (t.setUppercase && code >= 'a' && code <= 'z') code = uint8_t(code - 'a' + 'A');
  uint8_t* text = t.rowText(row);
  for (int c = int(t.rowLength(row)); c < col; ++c) text[c] = t.blank;
  text[col] = code;
  t.rowAttrs(row)[col] = t.curAttr;
  // Only typed data tags the field; host output leaves the tag alone.
  if (v.typing && v.format && !isMark(code)) setModifiedTag(t);
  t.notePending(col);
  ++col;
  if (col > t.lastCol) {
    col = t.lastCol;
    if (t.autoWrap) {
      finishWrappedRow(t);
      // Block mode ignores the scrolling option. On a formatted screen the cursor stays in the
      // last column, as a wrap or scroll would break up the form.
      bool scrolls = blockMode(t) ? !v.format : t.setScrolling;
      if (!(blockMode(t) && v.format)) {
        if (row < t.scrollBottom && row < t.lastRow) {
          moveTo(t, row + 1, 0);
          col = 0;
        } else if (scrolls) {
          t.slots.scrollLines(t, 1, true);
          moveTo(t, row, 0);
          col = 0;
        }
      }
    }
  }
  t.curCol = col;
  t.result = 1;
  t.flushPending();
}

// ---------------- motion ----------------

void cursorUp(Terminal& t) { moveTo(t, t.curRow == 0 ? t.lastRow : t.curRow - 1, t.curCol); }
// Wraps from the last row to the first without scrolling, unlike a line feed.
void cursorDown(Terminal& t) { moveTo(t, t.curRow == t.lastRow ? 0 : t.curRow + 1, t.curCol); }
// Also serves backspace. With auto-wrap, column 0 leads to the end of the row above, and the top
// left corner to the bottom right; without it, the cleared parameters keep an old count from being
// used.
void cursorLeft(Terminal& t) {
  if (!t.autoWrap) {
    t.clearParams();
    act::cursorBack(t);
  } else if (t.curCol > 0) {
    moveTo(t, t.curRow, t.curCol - 1);
  } else {
    moveTo(t, t.curRow == 0 ? t.lastRow : t.curRow - 1, t.lastCol);
  }
  t.result = 1;
}
void cursorRight(Terminal& t) {
  if (!t.autoWrap) {
    t.clearParams();
    act::cursorForward(t);
  } else if (t.curCol < t.lastCol) {
    moveTo(t, t.curRow, t.curCol + 1);
  } else {
    // The mirror of cursorLeft: the bottom right corner leads to the top left.
    moveTo(t, t.curRow == t.lastRow ? 0 : t.curRow + 1, 0);
  }
}
void home(Terminal& t) { moveTo(t, 0, 0); }

// Start of the next (or previous) unprotected field: the cell after an unprotected mark.
int fieldStart(Terminal& t, int from, int step) {
  int total = cells(t);
  for (int i = 1; i < total; ++i) {
    int p = from + step * i;
    if (p < 0 || p >= total) return -1;
    // A mark in the very last cell has no cell after it and so starts no field.
    if (isMark(cellAt(t, p)) && !markProtected(cellAt(t, p)) && p + 1 < total) return p + 1;
  }
  return -1;
}

void tab(Terminal& t) {
  Ibm3101State& v = ibm(t);
  int last = cells(t) - 1, pos = t.curRow * cols(t) + t.curCol;
  if (v.format) {
    if (pos == last) return home(t);
    int p = fieldStart(t, pos, 1);
    // Without a further field the cursor goes to the last cell, from where the next tab goes home.
    if (p < 0) p = last;
    moveTo(t, p / cols(t), p % cols(t));
    return;
  }
  int c = t.curCol + 1;
  while (c <= t.lastCol && !t.tabStops[size_t(c)]) ++c;
  if (c <= t.lastCol) return moveTo(t, t.curRow, c);
  if (!t.autoWrap) {
    // With no stop left and no wrapping, the first tab goes to the last column and the next one to
    // column 0 of the same row.
    if (t.curCol == t.lastCol) moveTo(t, t.curRow, 0);
    else moveTo(t, t.curRow, t.lastCol);
    return;
  }
  if (pos == last) return home(t);
  int row = t.curRow + 1;
  // Reached from the last row at any column but the last, since the last cell has already gone
  // home.
  if (row > t.lastRow) {
    t.slots.scrollLines(t, 1, true);
    row = t.lastRow;
  }
  moveTo(t, row, 0);
}

void backTab(Terminal& t) {
  if (!blockMode(t)) return;
  if (ibm(t).format) {
    // The search begins two cells before the cursor, so a cursor already at a field's start goes
    // to the previous field. With a mark at 100, a cursor at 105 goes to 101, but at 101 the first
    // cell tested is 99.
    int p = fieldStart(t, t.curRow * cols(t) + t.curCol - 1, -1);
    if (p < 0) p = 0;
    moveTo(t, p / cols(t), p % cols(t));
    return;
  }
  act::backTab(t);
}

void setTab(Terminal& t) { act::setTab(t); }
// The clamp keeps the index inside the tab array even if the cursor column is out of range.
void clearTab(Terminal& t) { t.tabStops[size_t(std::clamp(t.curCol, 0, Terminal::kMaxCols))] = 0; }

void cursorAddress(Terminal& t) {
  act::collectCoordinate(t);
  int r = t.paramAt(0), c = t.paramAt(1);
  if (r >= 1 && r <= t.rows && c >= 1 && c <= t.lastCol + 1) moveTo(t, r - 1, c - 1);
}

// ---------------- reports ----------------

void readCursor(Terminal& t) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%c%c%c%c%c", 0x1B, 'Y', '0' + t.curRow, '0' + std::min(t.curCol, t.lastCol),
                t.turnaround);
  t.sendToHost(reinterpret_cast<const uint8_t*>(buf), 5);
}

void readStatus(Terminal& t) {
  // A locked keyboard in character mode answers ESC, '6', 'B', '@' and the turnaround.
  const uint8_t r[5] = {0x1B, '6', uint8_t(t.keyboardLocked ? 'B' : 0x40), uint8_t(blockMode(t) ? ' ' : 0x40),
                        t.turnaround};
  t.sendToHost(r, 5);
}

// ---------------- transmission ----------------

// Sends cells [from, to] of the live screen as the terminal does, then the turnaround.
void transmitRange(Terminal& t, int from, int to, bool lineOrMessage) {
  Ibm3101State& v = ibm(t);
  CellMap& m = prot(t);
  int width = cols(t);
  to = std::min(to, cells(t) - 1);
  std::string out;
  bool startSent = false;
  if (v.format && from <= to && !isMark(cellAt(t, from))) {
    int mk = lineOrMessage ? markBefore(t, from) : -1;
    out += "\033" "3";
    out.push_back(char(mk >= 0 ? attrChar(cellAt(t, mk)) : 'A'));
    startSent = true;
  }
  size_t blanks = 0;
  bool skipping = false;
  for (int r = from / width; from <= to && r <= to / width; ++r) {
    std::string row;  // one row's output: at most four bytes a cell
    // Only the first and last rows are cut: with 80 columns, 85 to 170 gives row 1 from column 5
    // and row 2 up to column 10.
    int c0 = r == from / width ? from % width : 0, c1 = r == to / width ? to % width : t.lastCol;
    for (int c = c0; c <= c1; ++c) {
      uint8_t ch = t.rowText(r)[c];
      // A zero cell ends the row's text. The rest goes out as spaces, or with null suppression as
      // a single 0x1E for an unformatted page and as nothing for a line or message.
      if (ch == 0) {
        if (!t.setNullSuppress) {
          row.append(size_t(c1 - c + 1), ' ');
        } else if (!v.format && !lineOrMessage) {
          row.push_back(0x1E);
        }
        break;
      }
      if (v.format && isMark(ch)) {
        bool p = markProtected(ch);
        skipping = false;
        if (v.fieldFormat == 0 || (v.fieldFormat == 1 && !p)) {
          row += "\033" "3";
          row.push_back(char(attrChar(ch)));
        } else if ((v.fieldFormat == 1 && p) || (v.fieldFormat == 2 && (ch & 1))) {
          skipping = true;
        } else {
          int q = r * width + c + 1;
          row += "\033X";
          row.push_back(char(q / width + 32));
          row.push_back(char(q % width + 33));
        }
        continue;
      }
      // The flag lives outside the row loop, so a skipped field stays skipped across rows until
      // the next mark.
      if (skipping) continue;
      (void)m;
      if (ch == t.blank || ch == ' ') {
        // Held blanks go out only when a later character follows: A, three blanks and B send all
        // five cells, but A and three blanks at the end of the range send just A.
        if (t.setNullSuppress)
          ++blanks;
        else
          row.push_back(' ');
        continue;
      }
      if (blanks) row.append(blanks, ' ');
      blanks = 0;
      row.push_back(char(ch));
    }
    if (r == from / width && row.empty() && !startSent) row = "\033" "3A";
    if (!row.empty()) t.sendToHost(reinterpret_cast<const uint8_t*>(row.data()), row.size());
  }
  // Sent even for an empty range, so the host always sees the end of the transmission.
  t.sendToHost(&t.turnaround, 1);
}

void sendPage(Terminal& t) {
  if (!blockMode(t) || !t.hasArrays()) return;
  transmitRange(t, 0, cells(t) - 1, false);
  home(t);
}
void sendLine(Terminal& t) {
  if (!blockMode(t) || !t.hasArrays()) return;
  // The whole row is sent, wherever the cursor stands in it.
  transmitRange(t, t.curRow * cols(t), t.curRow * cols(t) + t.lastCol, true);
  moveTo(t, t.curRow == t.lastRow ? t.lastRow : t.curRow + 1, 0);
}
void sendMessage(Terminal& t) {
  if (!blockMode(t) || !t.hasArrays() || prot(t).test(t.curRow, t.curCol)) return;
  Ibm3101State& v = ibm(t);
  int cursor = t.curRow * cols(t) + t.curCol, start = v.msgRow * cols(t) + v.msgCol;
  // A start that lies after the cursor is dropped, and the message runs from the top of the
  // screen.
  if (start > cursor) start = 0;
  // The cursor cell itself is left out: start 80 and cursor 95 send 80 to 94, and 95 becomes the
  // next start.
  if (cursor > start) transmitRange(t, start, cursor - 1, true);
  else t.sendToHost(&t.turnaround, 1);
  v.msgRow = t.curRow;
  v.msgCol = t.curCol;
  moveTo(t, t.curRow == t.lastRow ? t.lastRow : t.curRow + 1, 0);
}

// ---------------- editing ----------------

void setMessageStart(Terminal& t) {
  ibm(t).msgRow = t.curRow;
  ibm(t).msgCol = t.curCol;
}

void eraseField(Terminal& t) {
  if (!t.hasArrays() || prot(t).test(t.curRow, t.curCol)) return;
  uint8_t* p = t.rowText(t.curRow);
  int len = int(t.rowLength(t.curRow));
  // Erasing stops at the next mark or at the end of this row's text; it does not go on to the next
  // row.
  for (int c = t.curCol; c < len && !isMark(p[c]); ++c) p[c] = ' ';
  t.markCells(t.curRow, t.curCol, t.lastCol);
}

void eraseUnprotected(Terminal& t) {
  if (!t.hasArrays()) return;
  CellMap& m = prot(t);
  for (int r = t.curRow; r <= t.lastRow; ++r) {
    uint8_t* p = t.rowText(r);
    int len = int(t.rowLength(r));
    // Marks are kept even where they are unprotected, so the form survives the erase.
    for (int c = (r == t.curRow ? t.curCol : 0); c < len; ++c)
      if (!m.test(r, c) && !isMark(p[c])) p[c] = t.blank;
    // Blanks at the end of the row are its end again.
    int n = len;
    while (n > 0 && p[n - 1] == t.blank) p[--n] = 0;
    t.markRows(r, r);
  }
}
void homeErase(Terminal& t) {
  home(t);
  eraseUnprotected(t);
}

void clearAll(Terminal& t) {
  t.slots.eraseDisplay(t, 2);
  home(t);
  // The erase takes the marks away, so the protection and the format flag have to go with them.
  prot(t).clear();
  std::fill(t.tabStops.begin(), t.tabStops.end(), 0);
  ibm(t).format = false;
}

void insertOrDeleteLine(Terminal& t, bool insert) {
  if (!blockMode(t)) return;
  Ibm3101State& v = ibm(t);
  if (v.format && prot(t).test(t.curRow, t.curCol)) return;
  // The margins are kept because a formatted screen narrows the bottom one for this operation.
  int top = t.scrollTop, bottom = t.scrollBottom;
  if (v.format) {
    // Only the rows of this field below the cursor move.
    int end = t.lastRow;
    for (int r = t.curRow + 1; r <= t.lastRow; ++r) {
      bool mark = false;
      for (int c = 0; c <= t.lastCol; ++c) mark = mark || isMark(t.rowText(r)[c]);
      if (mark) {
        end = r - 1;
        break;
      }
    }
    // With the cursor in row 5 and the next mark in row 9, rows 5 to 8 move. The maximum keeps the
    // region from ending above the cursor when the very next row holds a mark.
    t.scrollBottom = std::max(end, t.curRow);
  }
  // No parameters are left, so an old count cannot move several lines.
  t.clearParams();
  if (insert) {
    if (t.curRow < t.scrollBottom) act::insertLines(t);
    else t.slots.eraseLine(t, 2);
    // The protection map shifts over the same rows as the text, so it must run before the bottom
    // margin is put back.
    prot(t).insertRow(t.curRow, t.curRow, t.scrollBottom);
  } else {
    act::deleteLines(t);
    prot(t).deleteRow(t.curRow, t.curRow, t.scrollBottom);
  }
  t.scrollTop = top;
  t.scrollBottom = bottom;
  moveTo(t, t.curRow, 0);
  if (v.format) setModifiedTag(t);
}
void insertLine(Terminal& t) { insertOrDeleteLine(t, true); }
void deleteLine(Terminal& t) { insertOrDeleteLine(t, false); }

void insertCharacter(Terminal& t) {
  if (!blockMode(t)) return;
  Ibm3101State& v = ibm(t);
  // Makes the put slot shift the text for this one character, even with insert mode off.
  v.insertChar = true;
  t.slots.putChar(t);
  v.insertChar = false;
}

void deleteCharacter(Terminal& t) {
  if (!blockMode(t) || !t.hasArrays()) return;
  uint8_t* p = t.rowText(t.curRow);
  if (prot(t).test(t.curRow, t.curCol) || isMark(p[t.curCol])) return;
  int len = int(t.rowLength(t.curRow)), c = t.curCol;
  while (c + 1 < len && p[c + 1] != t.blank && !isMark(p[c + 1])) {
    p[c] = p[c + 1];
    t.rowAttrs(t.curRow)[c] = t.rowAttrs(t.curRow)[c + 1];
    ++c;
  }
  // In ABCD with the cursor on B, C and D move left and the freed last cell becomes 0, the row's
  // new end; before further text it becomes a blank instead.
  p[c] = (c + 1 >= len) ? 0 : t.blank;
  t.markCells(t.curRow, t.curCol, t.lastCol);
}

void writeFieldMark(Terminal& t) {
  Ibm3101State& v = ibm(t);
  uint8_t c = t.rxChar;
  if (!blockMode(t) || v.typing || c < 0x40 || c > 'O' || !t.hasArrays()) return;
  uint8_t mark = uint8_t(c - 59);
  uint16_t hold = t.modeWord;
  // The mode word is 1 for the put and is put back at the end.
  t.modeWord = 1;
  int row = t.curRow, col = t.curCol;
  uint32_t keep = t.curAttr;
  // The mark's own cell is hidden; the previous attribute returns before the field's rendition is
  // worked out.
  t.curAttr = t.computeAttr(7, uint8_t(REND_HIDDEN | (t.reverseScreenMode ? REND_REVERSE : 0)));
  t.rxChar = mark;
  t.slots.putChar(t);
  t.curAttr = keep;
  // The parameters are filled in as if a rendition sequence had arrived: 'H' gives 0 and 5, while
  // '@' to 'C' give a lone 0.
  t.codedParams.fill(0);
  t.codedIndex = 0;
  if (c >= 'D' && c <= 'G') t.codedParams[1] = 1, t.codedIndex = 1;
  if (c >= 'H' && c <= 'K') t.codedParams[1] = 5, t.codedIndex = 1;
  if (c >= 'L' && c <= 'O') t.codedParams[1] = 8, t.codedIndex = 1;
  act::rendition(t);
  t.codedIndex = 0;
  // The field from the mark to the next mark takes the attribute and the protection.
  CellMap& m = prot(t);
  // Without a later mark the field runs to the last cell of the screen.
  int start = row * cols(t) + col, total = cells(t), end = total - 1;
  for (int p = start + 1; p < total; ++p)
    if (isMark(cellAt(t, p))) {
      end = p - 1;
      break;
    }
  for (int p = start + 1; p <= end; ++p) t.rowAttrs(p / cols(t))[p % cols(t)] = t.curAttr;
  bool protect = markProtected(mark);
  if (protect != m.test(row, col)) m.setRange(row, col, end / cols(t), end % cols(t), protect);
  v.format = true;
  t.modeWord = hold;
  t.markRows(row, end / cols(t));
}

void turnaroundChar(Terminal& t) {
  static constexpr uint8_t kChars[4] = {3, 13, 4, 19};
  // The mask keeps the index within the four entries: '1' selects 13 and '2' selects 4.
  t.turnaround = kChars[(t.rxChar - '0') & 3];
}

void fieldFormat(Terminal& t) {
  bool b4 = t.rxChar & 0x10, b5 = t.rxChar & 0x20;
  // Both bits give 2, one gives 1 and none gives 0: '0' (0x30) selects 2, space (0x20) 1 and '@'
  // (0x40) 0.
  ibm(t).fieldFormat = (b4 && b5) ? 2 : (b4 || b5) ? 1 : 0;
}

int keyIbm3101(Terminal& t, uint16_t code, bool query);
int keyLocked(Terminal& t, uint16_t code, bool) {
  // This key alone ends the lock; other keys are swallowed.
  if (code == 0x8179) {
    t.keyboardLocked = false;
    t.slots.keyPress = keyIbm3101;
  }
  return -1;
}
// Flag and key slot change together, since readStatus reports the flag while the slot does the
// blocking.
void lockKeyboard(Terminal& t) {
  t.keyboardLocked = true;
  t.slots.keyPress = keyLocked;
}
void unlockKeyboard(Terminal& t) {
  t.keyboardLocked = false;
  t.slots.keyPress = keyIbm3101;
}

void blockOn(Terminal& t) {
  Ibm3101State& v = ibm(t);
  // A second call must not save the forced values over the real ones.
  if (blockMode(t)) return;
  v.savedWrapRequest = t.wrapRequest;
  v.savedAutoWrap = t.autoWrap;
  t.wrapRequest = true;
  t.autoWrap = true;
  t.tvDisplay1 = true;
}
void blockOff(Terminal& t) {
  Ibm3101State& v = ibm(t);
  // Block mode cannot be left while the screen is formatted; clearAll lifts that.
  if (!blockMode(t) || v.format) return;
  t.wrapRequest = v.savedWrapRequest;
  t.autoWrap = v.savedAutoWrap;
  t.tvDisplay1 = false;
}

void option(Terminal& t) {
  switch (t.rxChar) {
    case '!': t.setUppercase = false; break;
    case '"': t.setUppercase = true; break;
    case '#': t.setNullSuppress = true; break;
    case '$': t.setNullSuppress = false; break;
    case '%': t.host->setLineEndMode(false); break;
    case '&': t.host->setLineEndMode(true); break;
    case '\'': t.setScrolling = true; break;
    case '(': t.setScrolling = false; break;
    case ')': blockOn(t); break;
    case '*': blockOff(t); break;
    default: break;
  }
}

// ---------------- keys, reset, init ----------------

int keyIbm3101(Terminal& t, uint16_t code, bool query) {
  code = reverseDelBs(t, code);
  int i = t.kmapFind(code, t.keyTables[0]);
  if (i >= 0) {
    if (!query) {
      t.sendKeyString(i, t.keyTables[0]);
      if (code >= 0x8070 && code <= 0x8077) t.sendToHost(&t.turnaround, 1);
    }
    return i;
  }
  // Block keys count as handled in character mode too, where they do nothing and do not reach
  // keyDefault.
  bool block = blockMode(t);
  switch (code) {
    case 0x802D: if (!query && block) t.insertMode = !t.insertMode; return 1;
    case 0x802E: if (!query && block) deleteCharacter(t); return 1;
    case 0x8225: if (!query && block) deleteLine(t); return 1;
    case 0x8227: if (!query && block) insertLine(t); return 1;
    case 0x8270: if (!query && block) sendPage(t); return 1;
    case 0x8271: if (!query && block) sendLine(t); return 1;
    case 0x8272: if (!query && block) sendMessage(t); return 1;
    case 0x8409: if (!query && block) backTab(t); return 1;
    case 0x8179: case 0x8279: case 0x8470: case 0x8471: case 0x8472: return 1;
    default: break;
  }
  Ibm3101State& v = ibm(t);
  // Set just for this call, so characters that keyDefault puts on the screen obey field
  // protection.
  v.typing = true;
  int r = keyDefault(t, code, query);
  v.typing = false;
  return r;
}

int ibmReset(Terminal& t) {
  t.scrollTop = 0;
  t.scrollBottom = t.lastRow;
  clearTerminalModes(t);
  t.newLineMode = t.keypadApp = false;
  t.turnaround = 13;
  t.autoWrap = (t.settingsWord0() & utility::TS_LINE_WRAP) != 0;
  t.clearParams();
  defaultTabStops(t, 80);
  // Without screen arrays there is no cursor to place yet.
  if (t.hasArrays()) home(t);
  return 0;
}

void ibmShutdown(Terminal& t, bool freeArrays) {
  dispShutdown(t, freeArrays);
  if (t.ibm) {
    t.blank = t.ibm->savedBlank;
    // Releasing the map makes the next init start afresh and save the blank byte again.
    t.ibm->prot.release();
  }
}

constexpr uint8_t ESC = 0x1B;
#define MARK {kMarker, 0, 0, act::nop}
// After ESC, '3', '9', 'F' and 'P' each lead to a state that takes one argument byte, while 'X'
// and 'Y' share the two-byte address in states 2 and 3. The ignored range 0x00 to 0x7F must stay
// below the specific rows.
const SeqEntry kIbmTable[] = {
    MARK,  // 0
    {0, '.', '.', act::print},
    {0, ' ', '~', act::print},
    {1, ESC, ESC, act::nop},
    {9, 0x01, 0x01, act::zezuvDetect},
    {0, 0x07, 0x07, act::bell},
    {0, 0x08, 0x08, cursorLeft},
    {0, 0x09, 0x09, tab},
    {0, 0x0A, 0x0C, act::lineFeed},
    {0, 0x0D, 0x0D, act::carriageReturn},
    {8, 0x18, 0x18, act::zmodemDetect},
    {0, 0x00, 0x7F, act::nop},
    {0, 0x80, 0xFF, act::nop},
    MARK,  // 1
    {0, '0', '0', setTab},
    {0, '1', '1', clearTab},
    {0, '2', '2', backTab},
    {4, '3', '3', act::nop},
    {0, '5', '5', readCursor},
    {0, '6', '6', readStatus},
    {0, '7', '7', act::nop},
    {0, '8', '8', sendPage},
    {6, '9', '9', act::nop},
    {0, 'A', 'A', cursorUp},
    {0, 'B', 'B', cursorDown},
    {0, 'C', 'C', cursorRight},
    {0, 'D', 'D', cursorLeft},
    {0, 'E', 'E', setMessageStart},
    {5, 'F', 'F', act::nop},
    {0, 'H', 'H', home},
    {0, 'I', 'I', eraseField},
    {0, 'J', 'J', eraseUnprotected},
    {0, 'K', 'K', homeErase},
    {0, 'L', 'L', clearAll},
    {0, 'N', 'N', insertLine},
    {0, 'O', 'O', deleteLine},
    {7, 'P', 'P', act::nop},
    {0, 'Q', 'Q', deleteCharacter},
    {0, 'S', 'S', act::nop},
    {0, 'U', 'W', act::nop},
    {0, 'Z', 'Z', act::nop},
    {2, 'X', 'Y', act::clearParams},
    {0, ':', ':', lockKeyboard},
    {0, ';', ';', unlockKeyboard},
    {0, '!', '*', option},
    MARK,  // 2
    {3, 0x00, 0x7E, act::collectCoordinate},
    MARK,  // 3
    {0, ' ', 'o', cursorAddress},
    MARK,  // 4
    {0, 0x00, 0x7E, writeFieldMark},
    MARK,  // 5
    {0, '0', '3', turnaroundChar},
    MARK,  // 6
    {0, 0x00, 0x7E, fieldFormat},
    MARK,  // 7
    {0, 0x00, 0x7E, insertCharacter},
    MARK,  // 8
    {8, 0x00, 0xFF, act::zmodemDetect},
    MARK,  // 9
    {9, 0x00, 0xFF, act::zezuvDetect},
};
#undef MARK

// The length leaves out the closing zero: ESC and a letter count as 2.
#define K(code, s) {code, s, sizeof(s) - 1}
// What the IBM 3101 keyboard sends: cursor keys as ESC and a letter, PF1-PF8 on F1-F8 as
// ESC a .. ESC h (the turnaround follows), the home key as ESC H.
const KeyDef kIbmKeys[] = {
    K(0x8826, "\033A"), K(0x8828, "\033B"), K(0x8827, "\033C"), K(0x8825, "\033D"), K(0x8026, "\033A"),
    K(0x8028, "\033B"), K(0x8027, "\033C"), K(0x8025, "\033D"), K(0x8824, "\033H"), K(0x8024, "\033H"),
    K(0x8070, "\033a"), K(0x8071, "\033b"), K(0x8072, "\033c"), K(0x8073, "\033d"), K(0x8074, "\033e"),
    K(0x8075, "\033f"), K(0x8076, "\033g"), K(0x8077, "\033h"),
};
#undef K

void registerIbmKeys() {
  static std::once_flag once;
  // Several terminals may start this emulation, but the resource is registered once, and before
  // init loads it.
  std::call_once(once, [] {
    ztutil::utilRegisterResource(3400, keyTableResource(kIbmKeys, std::size(kIbmKeys)));
  });
}

}  // namespace

bool initIbm3101(Terminal& t, bool) {
  registerIbmKeys();
  // The reset homes the cursor, so its position is kept here and put back at the end.
  int r = t.curRow, c = t.curCol;
  t.loadTable(kIbmTable, std::size(kIbmTable));
  // Without a protection map this is a first start, or one after shutdown; otherwise the earlier
  // state is kept.
  bool fresh = !t.ibm || !t.ibm->prot.present();
  Ibm3101State& v = ibm(t);
  if (fresh) v = Ibm3101State{};
  t.kmapLoad(3400, t.keyTables[0]);
  if (!t.slots.allocScreen(t, t.rows, t.lastCol + 1)) return false;
  if (!v.prot.present()) v.prot.allocate(t.rows, t.lastCol + 1);
  t.slots.keyPress = keyIbm3101;
  t.slots.putChar = ibmPutChar;
  t.setCharMap(true);
  ibmReset(t);
  t.highestPrintable = 0x7F;
  // On a repeated init the blank is already 0xFF, and saving it would lose the original.
  if (fresh) v.savedBlank = t.blank;
  t.blank = 0xFF;
  t.slots.shutdown = ibmShutdown;
  v.format = false;
  t.slots.setCursor(t, r, c);
  return true;
}

}  // namespace engine
