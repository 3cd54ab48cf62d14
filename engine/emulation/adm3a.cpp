// The ADM3A emulation: single control characters for cursor motion, ESC = row column
// cursor addressing, optional remote screen clearing and an upper-case-only display.
#include <algorithm>
#include <iterator>

#include "terminal.h"

namespace engine {

namespace {

// Maps received bytes to screen actions through a state table whose rows hold the next state, a
// byte range and an action. State 0 prints or moves the cursor; ESC, '=' and a row byte lead
// through states 1 to 3, where the column byte completes the address. Init allocates the screen,
// loads the table and resets the modes, and only then installs the put, key and shutdown slots.
bool remoteClear(const Terminal& t) { return t.setRemoteClear; }

void admPutChar(Terminal& t) {
  if (!t.hasArrays()) return;
  uint8_t code = t.charMap[t.rxChar];
  // Folding acts on the mapped code: 0x61 becomes 0x41.
  if (t.setUppercase && code >= 'a' && code <= 'z') code = uint8_t(code - 'a' + 'A');
  int row = t.curRow, col = std::min(t.curCol, t.lastCol);
  uint8_t* text = t.rowText(row);
  // With a row length of 3 and the cursor at column 6, columns 3 to 5 get the blank, so no zero
  // cell cuts the text short.
  for (int c = int(t.rowLength(row)); c < col; ++c) text[c] = t.blank;
  text[col] = code;
  t.rowAttrs(row)[col] = t.curAttr;
  if (code == 0) {
    // An unshown character ends the row's text here: report what was pending.
    t.flushPending();
  } else {
    t.notePending(col);
  }
  ++col;
  if (col > t.lastCol) {
    if (t.autoWrap) {
      t.flushPending();
      row = rowAfterLineEnd(t, row);
      col = 0;
      t.slots.setCursor(t, row, col);
    } else {
      // Without wrapping the cursor stays in the last column, and the next character overwrites
      // this one.
      col = t.lastCol;
    }
  }
  t.curCol = col;
  t.result = 1;
  t.flushPending();
}

void clearAll(Terminal& t) {
  t.slots.eraseDisplay(t, 2);
  t.slots.setCursor(t, 0, 0);
}

void subClear(Terminal& t) {
  if (remoteClear(t)) clearAll(t);
}

void home(Terminal& t) { t.slots.setCursor(t, 0, 0); }
void forwardOne(Terminal& t) {
  // Parameters left by an earlier address must not serve as the count.
  t.clearParams();
  act::cursorForward(t);
}

void cursorAddress(Terminal& t) {
  act::collectCoordinate(t);
  int r = t.paramAt(0), c = t.paramAt(1);
  // Parameters count from 1 and the cursor from 0; an address off the screen leaves the cursor
  // where it was.
  if (r >= 1 && r <= t.rows && c >= 1 && c <= t.lastCol + 1) t.slots.setCursor(t, r - 1, c - 1);
}

int admReset(Terminal& t) {
  t.scrollTop = 0;
  t.scrollBottom = t.lastRow;
  clearTerminalModes(t);
  // Set after the general mode clear, which could otherwise undo it.
  t.newLineMode = true;
  t.autoWrap = (t.settingsWord0() & utility::TS_LINE_WRAP) != 0;
  defaultTabStops(t, 80);
  t.setCharMap(true);
  return 0;
}

// With query set, the keys handled here return 1 without acting.
int keyAdm3a(Terminal& t, uint16_t code, bool query) {
  if (t.keyboardLocked) return 0;
  switch (code) {
    case 0x143:
      if (!query) clearAll(t);
      return 1;
    case 0x149:
      if (!query) act::enquiry(t);
      return 1;
    case 0x820D:
      if (!query) {
        // The line feed may move the cursor, so its position is kept and put back.
        int r = t.curRow, c = t.curCol;
        act::lineFeed(t);
        t.slots.setCursor(t, r, c);
      }
      return 1;
    default:
      return keyDefault(t, code, query);
  }
}

void admShutdown(Terminal& t, bool freeArrays) {
  t.slots.shutdown = dispShutdown;
  dispShutdown(t, freeArrays);
}

constexpr uint8_t ESC = 0x1B;
#define MARK {kMarker, 0, 0, act::nop}
const SeqEntry kAdm3aTable[] = {
    MARK,  // 0
    {0, '.', '.', act::print},
    {0, ' ', '~', admPutChar},
    {5, 0x01, 0x01, act::zezuvDetect},
    {0, 0x03, 0x03, act::nop},
    {0, 0x05, 0x05, act::enquiry},
    {0, 0x07, 0x07, act::bell},
    {0, 0x08, 0x08, act::backspace},
    {0, 0x0A, 0x0A, act::lineFeed},
    {0, 0x0B, 0x0B, act::reverseIndex},
    {0, 0x0C, 0x0C, forwardOne},
    {0, 0x0D, 0x0D, act::carriageReturn},
    {0, 0x0E, 0x0F, act::nop},
    {4, 0x18, 0x18, act::zmodemDetect},
    {0, 0x1A, 0x1A, subClear},
    {1, ESC, ESC, act::nop},
    {0, 0x1E, 0x1E, home},
    {0, 0x80, 0xFF, act::nop},
    MARK,  // 1
    {2, '=', '=', act::clearParams},
    MARK,  // 2
    {3, ' ', '7', act::collectCoordinate},
    MARK,  // 3
    {0, ' ', 'o', cursorAddress},
    MARK,  // 4
    {4, 0x00, 0xFF, act::zmodemDetect},
    MARK,  // 5
    {5, 0x00, 0xFF, act::zezuvDetect},
};
#undef MARK

}  // namespace

bool initAdm3a(Terminal& t, bool) {
  if (!t.slots.allocScreen(t, t.rows, t.lastCol + 1)) return false;
  t.loadTable(kAdm3aTable, std::size(kAdm3aTable));
  admReset(t);
  t.highestPrintable = 0x7F;
  t.slots.putChar = admPutChar;
  t.slots.keyPress = keyAdm3a;
  t.slots.shutdown = admShutdown;
  return true;
}

}  // namespace engine
