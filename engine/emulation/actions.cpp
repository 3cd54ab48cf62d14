// Control actions shared by the character-cell emulations: parameters, cursor motion, line
// ends, erase, insert and delete, scrolling with the backscroll, tab stops, reports,
// rendition, and the two transfer-start detectors.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "terminal.h"

namespace engine {

namespace {
// A missing, zero or negative parameter counts as 1, so a motion without a number moves one step.
int count(const Terminal& t) {
  int n = t.param();
  return n <= 0 ? 1 : n;
}
bool ansiFamily(const Terminal& t) { return t.emulationId == EMU_ANSI || t.emulationId == EMU_RIPSCRIP; }
// Goes through the emulation's own setCursor. Several callers pass positions beyond the screen
// edge, so bringing them into range is left to that slot.
void moveTo(Terminal& t, int row, int col) { t.slots.setCursor(t, row, col); }
}  // namespace

// ---------------- scrolling ----------------

// Hands a row that leaves the top on: a line feed after its text, then backscroll, capture
// and print echo; the caller clears the row.
static void rowLeavesTop(Terminal& t, int r) {
  uint8_t* p = t.rowText(r);
  size_t len = t.rowLength(r);
  // Leaves room for the line feed written at p[len] within the row.
  if (len >= size_t(t.pitch())) len = size_t(t.pitch() - 1);
  t.host->backscrollLine(reinterpret_cast<const char*>(p), len);
  // The line feed goes into the row itself to save a copy. The backscroll has already taken the
  // text without it, and the row must be cleared afterwards.
  p[len] = '\n';
  if (t.capWants(CAP_SCROLLED)) t.host->captureLine(CAP_SCROLLED, reinterpret_cast<const char*>(p), len + 1);
  if (t.echoMayWant(Terminal::kEchoScrolled)) {
    t.host->echoScrolledLine(reinterpret_cast<const char*>(p), len + 1);
    t.host->echoScrolledLine("\r\n", 2);
  }
}

// Copies a full row of text and attributes, including what lies beyond the text end. The two rows
// must differ, as memcpy does not allow overlap.
static void moveRow(Terminal& t, int from, int to) {
  noteScreenWork(1);
  std::memcpy(t.rowText(to), t.rowText(from), size_t(t.pitch()));
  std::memcpy(t.rowAttrs(to), t.rowAttrs(from), size_t(t.pitch()) * sizeof(uint32_t));
}

static void scrollRange(Terminal& t, int top, int bottom, int n, bool up, bool allowRotate) {
  if (!t.hasArrays()) return;
  bottom = std::min(bottom, t.rows - 1);
  top = std::max(top, 0);
  if (bottom < top) return;
  int height = bottom - top + 1;
  if (n < 1) n = 1;
  // Scrolling by more than the region's height just empties it.
  if (n > height) n = height;
  // Only a scroll of the full screen can turn the ring of rows by moving origin; a partial region
  // has to copy its rows.
  bool whole = allowRotate && top == 0 && bottom == t.rows - 1;
  if (up) {
    // Rows are handed on top first, so backscroll and capture keep the reading order, and this
    // must come before any row is overwritten.
    for (int i = 0; i < n; ++i) {
      rowLeavesTop(t, top + i);
      t.clearRow(top + i);
    }
    if (whole) {
      // The cleared top rows become the bottom rows without copying: with 24 rows, origin 23 and n
      // 2 the new origin is 1.
      t.origin = (t.origin + n) % t.rows;
    } else {
      // Ascending order reads each row before it is overwritten. For rows 2 to 6 and n 2, rows 4,
      // 5 and 6 move to 2, 3 and 4, then 5 and 6 are cleared.
      for (int r = top; r + n <= bottom; ++r) moveRow(t, r + n, r);
      for (int r = bottom - n + 1; r <= bottom; ++r) t.clearRow(r);
    }
    t.tracker.markScroll(top, bottom, n, t.origin, t.rows - 1);
  } else {
    if (whole) {
      // Adding rows keeps the result from going negative: origin 1, n 3 and 24 rows give 22.
      t.origin = (t.origin - n % t.rows + t.rows) % t.rows;
    } else {
      // Descending order for the same reason as the ascending one above. Rows pushed off the
      // bottom are not handed on.
      for (int r = bottom; r - n >= top; --r) moveRow(t, r - n, r);
    }
    // After a rotation these are the former bottom rows, after a copy they still hold moved text;
    // both need clearing.
    for (int r = top; r < top + n; ++r) t.clearRow(r);
    t.tracker.markScroll(top, bottom, -n, t.origin, t.rows - 1);
  }
}

void actScrollLines(Terminal& t, int n, bool up) {
  int bottom = t.scrollBottom;
  // In chat mode the upper half scrolls alone: with a bottom of 23 it is rows 0 to 11, and
  // scrollChatUp takes 12 to 23.
  if (up && t.chatMode) bottom = t.scrollBottom / 2;
  scrollRange(t, t.scrollTop, bottom, n, up, true);
}

static void scrollChatUp(Terminal& t, int n) { scrollRange(t, (t.scrollBottom + 1) / 2, t.scrollBottom, n, true, false); }

// ---------------- actions ----------------

namespace act {

void nop(Terminal&) {}
void print(Terminal& t) { t.slots.putChar(t); }

void collectDigit(Terminal& t) { t.collectParamDigit(); }

void nextParam(Terminal& t) { t.beginNextParam(); }

// Only the first entry of each array is zeroed; later entries keep old values, which
// plainRendition therefore fills itself.
void clearParams(Terminal& t) {
  t.decIndex = t.codedIndex = 0;
  t.decParams[0] = 0;
  t.codedParams[0] = 0;
  t.privateMarker = false;
}

void collectCoordinate(Terminal& t) {
  // Coordinates come as one character offset by 31, so a space means 1 and '!' means 2. Control
  // characters count as a space, which keeps the result at least 1.
  int c = t.rxChar < 32 ? 32 : t.rxChar;
  size_t di = size_t(std::clamp(t.decIndex, 0, 9)), ci = size_t(std::clamp(t.codedIndex, 0, 9));
  t.decParams[di] = uint16_t(c - 31);
  t.codedParams[ci] = uint32_t(c - 31);
  nextParam(t);
}

void cursorUp(Terminal& t) {
  int r = t.curRow - count(t);
  // The top margin stops the cursor only if it started at or below it. With the margin at row 5,
  // four up from row 7 ends at 5, but from row 4 ends at 0.
  if (r < t.scrollTop && t.curRow >= t.scrollTop) r = t.scrollTop;
  moveTo(t, r, t.curCol);
}

void cursorDown(Terminal& t) {
  int r = t.curRow + count(t);
  // Mirror of cursorUp: with the margin at 20, five down from 18 stops at 20, while a cursor
  // already below the margin is not held by it.
  if (r > t.scrollBottom && t.curRow <= t.scrollBottom) r = t.scrollBottom;
  moveTo(t, r, t.curCol);
}

void cursorForward(Terminal& t) { moveTo(t, t.curRow, t.curCol + count(t)); }
void cursorBack(Terminal& t) { moveTo(t, t.curRow, t.curCol - count(t)); }

void cursorPosition(Terminal& t) {
  int row = t.paramAt(0);
  int col = t.decIndex >= 1 ? t.paramAt(1) : 1;
  if (row < 1) row = 1;
  if (col < 1) col = 1;
  if (t.originMode) {
    // In origin mode rows count from the top margin: with scrollTop 4, row 3 becomes 7 and the
    // cursor lands on index 6. The bottom margin is the limit.
    row += t.scrollTop;
    row = std::min(row, t.scrollBottom + 1);
  } else {
    row = std::min(row, t.lastRow + 1);
  }
  col = std::min(col, t.lastCol + 1);
  moveTo(t, row - 1, col - 1);
}

// Scrolls only when the cursor is exactly on the bottom margin. Below the region it moves down and
// stays on the last row without scrolling.
void index(Terminal& t) {
  if (t.curRow == t.scrollBottom)
    t.slots.scrollLines(t, 1, true);
  else if (t.curRow < t.lastRow)
    moveTo(t, t.curRow + 1, t.curCol);
}

void nextLine(Terminal& t) { downAndReturn(t, 1); }

void reverseIndex(Terminal& t) {
  if (t.curRow == t.scrollTop)
    t.slots.scrollLines(t, 1, false);
  else if (t.curRow > 0)
    moveTo(t, t.curRow - 1, t.curCol);
}

void backspace(Terminal& t) {
  if (t.curCol > 0) moveTo(t, t.curRow, t.curCol - 1);
  t.result = 1;
}

void destructiveBackspace(Terminal& t) {
  if (t.curCol >= 1) {
    moveTo(t, t.curRow, t.curCol - 1);
    // putChar takes its character from rxChar, so the received one is set aside and restored
    // around the blank.
    uint8_t keep = t.rxChar;
    bool wrap = t.autoWrap;
    t.rxChar = ' ';
    t.autoWrap = false;  // the blank never wraps: it only overwrites the cell to the left
    t.slots.putChar(t);
    t.autoWrap = wrap;
    t.rxChar = keep;
    // Writing the blank moved the cursor right again, so it is stepped back once more.
    moveTo(t, t.curRow, t.curCol - 1);
  }
  t.result = 1;
}

void carriageReturn(Terminal& t) {
  moveTo(t, t.curRow, 0);
  t.result = 1;
}

void tabStops(Terminal& t) {
  // The search starts one column on, so a cursor standing on a stop goes to the next one. Without
  // a further stop it goes to the last column.
  int c = t.curCol + 1;
  while (c <= t.lastCol && !t.tabStops[size_t(c)]) ++c;
  moveTo(t, t.curRow, std::min(c, t.lastCol));
  t.result = 1;
}

void tabInterval(Terminal& t) {
  int iv = t.tabInterval > 0 ? t.tabInterval : 8;
  // Rounds up to the next multiple: with interval 8, both column 8 and column 10 go to 16. The
  // limit is one past the last column, unlike in tabStops.
  int c = (t.curCol / iv + 1) * iv;
  moveTo(t, t.curRow, std::min(c, t.lastCol + 1));
  t.result = 1;
}

void backTab(Terminal& t) {
  int c = t.curCol - 1;
  while (c > 0 && !t.tabStops[size_t(c)]) --c;
  moveTo(t, t.curRow, std::max(c, 0));
  t.result = 1;
}

// The clamp keeps the index inside the table when the cursor stands past the last column.
void setTab(Terminal& t) { t.tabStops[size_t(std::clamp(t.curCol, 0, Terminal::kMaxCols))] = 1; }

void clearTabs(Terminal& t) {
  uint32_t p = t.coded();
  if (p == 0)
    t.tabStops[size_t(std::clamp(t.curCol, 0, Terminal::kMaxCols))] = 0;
  else if (p == 3)
    std::fill(t.tabStops.begin(), t.tabStops.end(), 0);
  else
    t.clearParams();
}

void lineFeed(Terminal& t) {
  // The line is handed on before the cursor moves, because the move may scroll the row away.
  handOnLine(t, t.curRow, t.rxChar == 12);
  if (t.newLineMode)
    downAndReturn(t, 1);
  else
    index(t);
  t.result = 1;
}

void formFeed(Terminal& t) {
  t.slots.eraseDisplay(t, 2);
  moveTo(t, 0, 0);
}

void bell(Terminal& t) {
  if (t.bellOn) t.host->notify(ENG_NOTIFY_BELL, 0);
  t.markCells(t.curRow, t.curCol, t.curCol);
}

void enquiry(Terminal& t) {
  if (!t.answerback.empty()) t.sendToHost(t.answerback.c_str());
}

// Maps the coded parameter to 0, 1 or 2, treating the forms with a leading F like the plain ones;
// -1 makes the callers drop the sequence.
static int eraseMode(uint32_t p) {
  switch (p) {
    case 0: case 0xF: case 0xF0: return 0;
    case 1: case 0xF1: return 1;
    case 2: case 0xF2: return 2;
    default: return -1;
  }
}

void eraseInDisplay(Terminal& t) {
  int m = eraseMode(t.coded());
  if (m < 0) {
    t.clearParams();
    return;
  }
  t.slots.eraseDisplay(t, m);
  // The ANSI family also homes the cursor on a full erase; the other emulations leave it where it
  // is.
  if (m == 2 && ansiFamily(t)) moveTo(t, 0, 0);
}

void eraseInLine(Terminal& t) {
  int m = eraseMode(t.coded());
  if (m < 0) {
    t.clearParams();
    return;
  }
  t.slots.eraseLine(t, m);
}

void deleteChars(Terminal& t) {
  if (!t.hasArrays()) return;
  int n = count(t);
  uint8_t* p = t.rowText(t.curRow);
  uint32_t* a = t.rowAttrs(t.curRow);
  int len = int(t.rowLength(t.curRow));
  if (t.curCol >= len) return;
  int run = len - t.curCol;
  // When nothing would be left to the right of the deleted cells, erasing to the line end does the
  // whole job.
  if (run <= n) {
    t.slots.eraseLine(t, 0);
  } else {
    // With a text length of 10, the cursor at 4 and n 2, four cells move left and cells 8 and 9
    // are zeroed, which shortens the text.
    std::memmove(p + t.curCol, p + t.curCol + n, size_t(run - n));
    std::memmove(a + t.curCol, a + t.curCol + n, size_t(run - n) * sizeof(uint32_t));
    for (int c = len - n; c < len; ++c) {
      p[c] = 0;
      a[c] = t.eraseAttr;
    }
  }
  t.markCells(t.curRow, t.curCol, t.lastCol);
}

void insertChars(Terminal& t) {
  if (!t.hasArrays()) return;
  // At most the cells from the cursor to the right edge can be inserted; a cursor past the edge
  // gives 0 or less and nothing happens.
  int n = std::min(count(t), t.lastCol + 1 - t.curCol);
  if (n <= 0) return;
  uint8_t* p = t.rowText(t.curRow);
  uint32_t* a = t.rowAttrs(t.curRow);
  int keep = t.lastCol + 1;  // the row's text never grows past the screen width
  int len = int(t.rowLength(t.curRow));
  if (len > keep) len = keep;
  // Cells pushed over the right edge are dropped: at width 80 with 78 characters, the cursor at 10
  // and n 5, 65 of the 68 cells move. A cursor beyond the text gives 0.
  int moved = std::max(0, std::min(len - t.curCol, keep - t.curCol - n));
  std::memmove(p + t.curCol + n, p + t.curCol, size_t(moved));
  std::memmove(a + t.curCol + n, a + t.curCol, size_t(moved) * sizeof(uint32_t));
  for (int c = t.curCol; c < t.curCol + n; ++c) {
    p[c] = t.blank;
    a[c] = t.eraseAttr;
  }
  int end = std::max(len, t.curCol) + n;
  // Ends the text behind the shifted cells or at the screen width, whichever comes first.
  p[std::min(end, keep)] = 0;
  if (!t.insertMode) t.markCells(t.curRow, t.curCol, t.lastCol);
}

void insertLines(Terminal& t) {
  if (t.curRow >= t.scrollBottom) return;
  int top = t.scrollTop;
  // Borrows the region scroll by making the cursor row the top margin for one call. The old margin
  // must be put back afterwards.
  t.scrollTop = t.curRow;
  t.slots.scrollLines(t, count(t), false);
  t.scrollTop = top;
}

void deleteLines(Terminal& t) {
  if (t.curRow > t.scrollBottom) return;
  int top = t.scrollTop;
  t.scrollTop = t.curRow;
  t.slots.scrollLines(t, count(t), true);
  t.scrollTop = top;
}

void setScrollRegion(Terminal& t) {
  int top = t.paramAt(0);
  if (top < 1) top = 1;
  int bottom = t.decIndex >= 1 ? t.paramAt(1) : 0;
  // A missing or too large bottom means the last row.
  if (bottom < 1 || bottom > t.lastRow + 1) bottom = t.lastRow + 1;
  // A region needs at least two rows; anything smaller leaves the old margins in place.
  if (bottom <= top) {
    t.clearParams();
    return;
  }
  t.scrollTop = top - 1;
  t.scrollBottom = bottom - 1;
  // With the parameters empty, cursorPosition goes home: the top left corner, or the top margin in
  // origin mode.
  clearParams(t);
  cursorPosition(t);
}

void statusReport(Terminal& t) {
  char buf[32];
  switch (t.coded()) {
    case 5:
      t.sendToHost("\033[0n");
      break;
    case 6:
      // Positions are reported from 1: row 4 and column 9 in the engine give "5;10".
      std::snprintf(buf, sizeof buf, "\033[%d;%dR", t.curRow + 1, std::min(t.curCol, t.lastCol + 1) + 1);
      t.sendToHost(buf);
      break;
    case 0xF15:
      t.sendToHost("\033[?10n");
      break;
    case 0xF25:
      t.sendToHost("\033[?20n");
      break;
    case 0xF26:
      t.sendToHost("\033[?27;1n");
      break;
    default:
      t.clearParams();
  }
}

void rendition(Terminal& t) {
  // ANSI colour numbers to palette numbers; the red and blue bits change places, so 1 becomes 4
  // and 4 becomes 1.
  static constexpr uint8_t kColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  ColourEntry& e = t.colours[7];
  bool ansi = ansiFamily(t);
  int n = std::clamp(t.codedIndex, 0, 9);
  // Parameters apply from left to right on the same entry: 0, 1, 31 resets, sets bold and then
  // picks foreground 4.
  for (int i = 0; i <= n; ++i) {
    uint32_t p = t.codedParams[size_t(i)];
    switch (p) {
      case 0:
        if (ansi) {
          e.cur = 0;
          e.fg = t.reverseScreenMode ? 0 : 7;
          e.bg = t.reverseScreenMode ? 7 : 0;
        } else {
          e.cur = t.reverseScreenMode ? REND_REVERSE : 0;
        }
        break;
      case 1: e.cur |= REND_BOLD; break;
      case 4: e.cur |= REND_UNDERLINE; break;
      case 5: e.cur |= REND_BLINK; break;
      case 7:
        // On a reversed screen the plain rendition outside the ANSI family already carries the
        // reverse bit, so asking for reverse takes it away.
        if (t.reverseScreenMode)
          e.cur &= uint8_t(~REND_REVERSE);
        else
          e.cur |= REND_REVERSE;
        break;
      case 8: e.cur |= REND_HIDDEN; break;
      case 0x22: e.cur &= uint8_t(~REND_BOLD); break;
      case 0x24: e.cur &= uint8_t(~REND_UNDERLINE); break;
      case 0x25: e.cur &= uint8_t(~REND_BLINK); break;
      case 0x27: e.cur &= uint8_t(~REND_REVERSE); break;
      default:
        // Colours exist only in the ANSI family. While reverse is set, the foreground codes change
        // bg and the background codes change fg.
        if (ansi && p >= 0x30 && p <= 0x37) {
          uint8_t c = kColour[p - 0x30];
          (e.cur & REND_REVERSE ? e.bg : e.fg) = c;
        } else if (ansi && p >= 0x40 && p <= 0x47) {
          uint8_t c = kColour[p - 0x40];
          (e.cur & REND_REVERSE ? e.fg : e.bg) = c;
        }
        break;
    }
  }
  // The attribute words follow from where the parameters left the entry: made once.
  if (ansi) {
    e.third = uint8_t((e.fg + 8) % 16);
    // Entry 8 colours erased cells. It takes the colours but only the reverse bit, so blanks get
    // no underline, bold or blink.
    ColourEntry& er = t.colours[8];
    er.fg = e.fg;
    er.bg = e.bg;
    er.third = e.third;
    er.cur = e.cur & REND_REVERSE;
    t.eraseAttr = t.computeAttr(8, er.cur);
  } else {
    t.eraseAttr = t.computeAttr(8, 0);
  }
  t.curAttr = t.computeAttr(7, e.cur);
  // The working copies are refreshed only while entry 7 is the selected one; another selection
  // keeps its own rendition.
  if (t.selected == 7) {
    t.curRend = e.cur;
    t.selAttr = t.curAttr;
  }
}

void mediaCopy(Terminal& t) {
  switch (t.coded()) {
    case 0: {
      // The print extent mode chooses between the full screen and the scroll region.
      int first = t.printExtent ? 0 : t.scrollTop, last = t.printExtent ? t.lastRow : t.scrollBottom;
      for (int r = first; r <= last && t.hasArrays(); ++r)
        printLine(t, reinterpret_cast<const char*>(t.rowText(r)), t.rowLength(r));
      if (t.printFormFeed) printLine(t, "\f", 1);
      break;
    }
    case 0xF1:
      if (t.hasArrays()) printLine(t, reinterpret_cast<const char*>(t.rowText(t.curRow)), t.rowLength(t.curRow));
      break;
    // handOnLine reads this flag at each line end, so the change takes effect with the next
    // finished line.
    case 0xF4: t.autoPrint = false; break;
    case 0xF5: t.autoPrint = true; break;
    default: break;  // 5 (printer controller) needs the controller state of the VT tables
  }
}

void zmodemDetect(Terminal& t) {
  uint8_t c = t.rxChar;
  // Replays what was held back when the sequence breaks off. After "B0" followed by 'X', the two
  // characters are shown and 'X' is processed as normal input.
  auto giveBack = [&](int shown) {
    // The state is reset before receiveChar runs, so the current byte is interpreted afresh and
    // may itself begin a sequence.
    t.state = 0;
    t.zmodemStep = 0;
    if (t.zmodemShowCan) {
      t.rxChar = 0x18;
      t.slots.putChar(t);
    }
    static const uint8_t kSeq[] = {'B', '0'};
    for (int i = 0; i < shown; ++i) {
      t.rxChar = kSeq[i];
      t.slots.putChar(t);
    }
    t.slots.receiveChar(t, c);
  };
  switch (t.zmodemStep) {
    case 0:
      // Decided at the start of the sequence: only these three emulations show the leading control
      // character when it turns out not to be a transfer.
      t.zmodemShowCan = t.emulationId == EMU_ANSI || t.emulationId == EMU_COMPUSERVE || t.emulationId == EMU_RIPSCRIP;
      t.zmodemStep = 1;
      break;
    case 1:
      if (c == 'B')
        t.zmodemStep = 2;
      else
        giveBack(0);
      break;
    case 2:
      if (c == '0')
        t.zmodemStep = 3;
      else
        giveBack(1);
      break;
    default:
      // "B00" opens the hex header with which a ZMODEM sender asks to start, so the client is told
      // to begin and nothing is replayed.
      if (c == '0') {
        t.state = 0;
        t.zmodemStep = 0;
        t.clearAndNotify();
        t.host->notifyValue(ENG_NOTIFY_AUTOSTART, 8, 0);
      } else {
        giveBack(2);
      }
      break;
  }
}

// zezuvDetect tests against the literal 22, so the table and those literals must change together.
static constexpr uint8_t kZezuvSig[22] = {0x01, 8, 'L', 8, '\'', 8, '!', 8, 'A', 8, ';',
                                          8,    'S', 8, ';', 8, '>', 8, '&', 8, ' ', 8};

void zezuvDetect(Terminal& t) {
  uint8_t c = t.rxChar;
  // Matching bytes are swallowed without being shown until the signature is complete or breaks
  // off.
  if (t.zezuvPos < 22 && c == kZezuvSig[t.zezuvPos]) {
    if (++t.zezuvPos == 22) {
      answerZezuvStart(t);
      t.state = 0;
      t.zezuvPos = 0;
    }
    return;
  }
  // The position is saved because it must be zero before the replay, or the replayed bytes would
  // continue the old match.
  int reached = t.zezuvPos;
  t.rxChar = 0x01;
  t.slots.putChar(t);
  t.state = 0;
  t.zezuvPos = 0;
  // The first byte was shown by putChar above; the others go through receiveChar in their original
  // order. With three bytes matched, entries 1 and 2 are replayed and then the current byte.
  for (int i = 1; i < reached; ++i) t.slots.receiveChar(t, kZezuvSig[i]);
  t.slots.receiveChar(t, c);
}

}  // namespace act

void downAndReturn(Terminal& t, int n) {
  int target = t.curRow + std::max(n, 1);
  int row = target;
  // Scrolls by the overshoot only: from row 22 with the bottom margin at 23 and n 3, the target 25
  // scrolls two lines and the cursor ends on 23. Starting below the region never scrolls.
  if (t.curRow <= t.scrollBottom && target > t.scrollBottom) {
    t.slots.scrollLines(t, target - t.scrollBottom, true);
    row = t.scrollBottom;
  }
  moveTo(t, row, 0);
}

void carriageReturnChat(Terminal& t) {
  t.chatCol = 0;
  t.result = 1;
}

// The chat half has its own row and column, so the main cursor does not move.
void lineFeedChat(Terminal& t) {
  handOnLine(t, t.chatRow);
  t.chatCol = 0;
  if (t.chatRow >= t.scrollBottom)
    scrollChatUp(t, 1);
  else
    ++t.chatRow;
  t.result = 1;
}

void handOnLine(Terminal& t, int row, bool formFeed, bool mayPrint) {
  if (!t.hasArrays()) return;
  const bool print = mayPrint && t.autoPrint;
  const bool echo = t.echoMayWant(Terminal::kEchoLines), capture = t.capWants(CAP_LINES);
  // Runs for each finished line, so it leaves before fetching the text when nobody wants it.
  if (!print && !echo && !capture) return;
  const char* text = reinterpret_cast<const char*>(t.peekRowText(row));
  size_t len = t.rowLength(row);
  if (print) {
    printLine(t, text, len);
    if (formFeed) printLine(t, "\f", 1);
  }
  if (echo) {
    t.host->echoLine(text, len);
    // A form feed replaces the CR LF for the echo, while capture gets the bare text in either
    // case.
    t.host->echoLine(formFeed ? "\f" : "\r\n", formFeed ? 1 : 2);
  }
  if (capture) t.host->captureLine(CAP_LINES, text, len);
}

void finishWrappedRow(Terminal& t) {
  // Pending output has to be written to the row first, or the text handed on would lack it.
  t.flushPending();
  handOnLine(t, t.curRow);
}

// Returns the new row instead of moving the cursor, so the caller places it. It stays the same
// after a scroll or on the last row.
int rowAfterLineEnd(Terminal& t, int row) {
  if (row == t.scrollBottom)
    t.slots.scrollLines(t, 1, true);
  else if (row < t.lastRow)
    ++row;
  return row;
}

void plainRendition(Terminal& t) {
  t.clearParams();
  // With every code zero and the index back at 0, rendition sees a single reset parameter.
  t.codedParams.fill(0);
  act::rendition(t);
}

void setReverseScreen(Terminal& t, bool on) {
  // Keeps reverseScreen to one call per real change of the mode.
  if (t.reverseScreenMode == on) return;
  t.reverseScreenMode = on;
  t.reverseScreen();
  t.repaintAll();
}

void clearTerminalModes(Terminal& t) {
  // A screen left reversed by the emulation before gets its colours back with the mode.
  setReverseScreen(t, false);
  t.keyboardLocked = t.insertMode = t.mode7 = t.mode10 = t.cursorKeyMode = t.originMode = false;
  t.wideMode = t.printFormFeed = t.printExtent = t.reverseScreenMode = t.protectNew = false;
  t.modeWord = 0;
  t.tvDisplay1 = t.tvDisplay2 = false;
  t.cursorVisible = true;
}

void defaultTabStops(Terminal& t, int width) {
  // A step of 0 would keep the loop below from ending. Interval 8 at width 80 sets stops at 0, 8
  // and so on up to 72.
  if (t.tabInterval == 0) t.tabInterval = 8;
  std::fill(t.tabStops.begin(), t.tabStops.end(), 0);
  for (int c = 0; c < width; c += t.tabInterval) t.tabStops[size_t(c)] = 1;
}

void screenReset(Terminal& t) {
  t.scrollTop = 0;
  t.scrollBottom = t.lastRow;
  // Homing before the erase matters: mode 0 clears from the cursor to the end, which is then the
  // whole screen.
  t.slots.setCursor(t, 0, 0);
  t.slots.eraseDisplay(t, 0);
  defaultTabStops(t, t.lastCol + 1);
}

// b collects bytes for the printer, and endLen is the length of the terminator found at its end,
// or 0. The terminator is cut off and not printed: 7 bytes with endLen 2 send 5.
void transparentPrintByte(Terminal& t, std::string& b, size_t endLen, size_t chunk) {
  if (endLen) {
    if (b.size() > endLen) t.host->controllerPassThrough(reinterpret_cast<const uint8_t*>(b.data()), b.size() - endLen);
    b.clear();
    t.state = 0;
    t.host->controllerEnd();
    return;
  }
  // Sends only the first chunk bytes and keeps the rest, since they may hold the beginning of the
  // terminator. The chunk must not exceed 39.
  if (b.size() >= 39) {
    t.host->controllerPassThrough(reinterpret_cast<const uint8_t*>(b.data()), chunk);
    b.erase(0, chunk);
  }
}

void transparentPrintUntilEsc(Terminal& t, std::string& b, char final, size_t chunk) {
  b.push_back(char(t.rxChar));
  // The terminator is an escape directly followed by the final character, looked for in the last
  // two bytes and so found even when they arrive separately.
  bool end = b.size() >= 2 && b[b.size() - 2] == '\033' && b.back() == final;
  transparentPrintByte(t, b, end ? 2 : 0, chunk);
}

void answerZezuvStart(Terminal& t) {
  // The fixed bytes and the checksum take 11, which leaves room for a name of up to 53 bytes.
  uint8_t buf[64];
  size_t n = 0;
  for (uint8_t b : {uint8_t(1), uint8_t('L'), uint8_t('_'), uint8_t('!'), uint8_t('I'), uint8_t(';'), uint8_t('S'),
                    uint8_t(',')})
    buf[n++] = b;
  size_t nameLen = strnlen(t.nameText.data(), t.nameText.size());
  std::memcpy(buf + n, t.nameText.data(), nameLen);
  n += nameLen;
  buf[n++] = ';';
  // Replaces the placeholder with the number of bytes after the first, offset by 32: a name of 4
  // gives n 13 and the value 44. It must be set before the sum is taken.
  buf[2] = uint8_t(n + 31);
  uint32_t s = 0;
  for (size_t i = 1; i < n; ++i) s += buf[i];
  // The sum leaves out the first byte and is sent as two groups of six bits, low group first, each
  // raised by 32 to be printable: 1000 gives 72 and 47.
  buf[n++] = uint8_t((s & 63) + 32);
  buf[n++] = uint8_t(((s >> 6) & 63) + 32);
  for (size_t i = 0; i < n; ++i) t.host->putByte(buf[i]);
  t.host->flushPort();
}

void printLine(Terminal& t, const char* text, size_t len) {
  t.host->controllerLine(text, len);
}

}  // namespace engine
