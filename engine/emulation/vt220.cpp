// The VT220 and VT320 emulations: 8-bit controls, four character sets with locking and
// single shifts, protected characters with selective erase, user-defined keys, soft reset,
// conformance levels and their device-attribute replies.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "vt100.h"

namespace engine {

namespace {

// Runs a terminal as a VT220 or VT320. Received characters go through the state table, whose rows
// name the next state and the action; the actions change the screen, the modes, the character sets
// or the key table, or send replies. The display operations installed as slots first do the
// ordinary screen work and then make the same change to the map of protected cells, which
// selective erase reads. The flags vt220 and vt320 in the shared VtState select the behaviour and
// the replies. initVt220 must run first with first set, because it creates that state and loads
// the key tables.
bool isVt220Id(const Terminal& t) { return t.emulationId == EMU_VT220 || t.emulationId == EMU_VT320; }

// Use this rather than the bare member before touching cells: it brings the map to the terminal's
// present size first, so the row and column numbers match.
CellMap& prot(Terminal& t) { return fitted(t, vtState(t).prot); }

// ---------------- display operations ----------------

void eraseLineSlot(Terminal& t, int mode) {
  dispEraseLine(t, mode);
  // Mode 0 covers the cursor to the last column, mode 1 column 0 to the cursor, mode 2 the whole
  // row. An ordinary erase ignores protection, so the flags of the erased cells are dropped with
  // the text.
  int first = mode == 0 ? t.curCol : 0, last = mode == 1 ? t.curCol : t.lastCol;
  if (mode >= 0 && mode <= 2) prot(t).setRange(t.curRow, first, t.curRow, last, false);
}

void eraseDisplaySlot(Terminal& t, int mode) {
  // Taken before the erase, so that the map ranges below start or end at the cursor position the
  // erase was asked for.
  int row = t.curRow, col = t.curCol;
  dispEraseDisplay(t, mode);
  CellMap& m = prot(t);
  switch (mode) {
    case 0: m.setRange(row, col, t.lastRow, t.lastCol, false); break;
    case 1: m.setRange(0, 0, row, col, false); break;
    case 2: m.clear(); break;
    default: break;
  }
}

void scrollSlot(Terminal& t, int n, bool up) {
  // The region is read before the screen scrolls and its bottom is held to the last existing row,
  // so the map shifts exactly the rows that are on the screen.
  int top = t.scrollTop, bottom = std::min(t.scrollBottom, t.rows - 1);
  actScrollLines(t, n, up);
  CellMap& m = prot(t);
  int height = bottom - top + 1;
  // A count below 1 scrolls once, and a count above the region's height stops at the height, when
  // every flag in it has been shifted out. With rows 5 to 10 and n = 20, height is 6 and k is 6;
  // an empty region gives k = 0.
  int k = std::min(std::max(n, 1), std::max(height, 0));
  for (int i = 0; i < k; ++i) {
    if (up)
      m.deleteRow(top, top, bottom);
    else
      m.insertRow(top, top, bottom);
  }
}

void shutdownVt220(Terminal& t, bool freeArrays) {
  // Releases the member directly, since fitting a map that is about to go would be wasted work.
  if (isVt220Id(t)) vtState(t).prot.release();
  dispShutdown(t, freeArrays);
}

// Clears the unprotected cells of one row between first and last. A run of cells that
// reaches the end of the row's text becomes empty; other cells become blanks.
void selectiveRow(Terminal& t, int row, int first, int last) {
  if (!t.hasArrays()) return;
  CellMap& m = prot(t);
  uint8_t* p = t.rowText(row);
  uint32_t* a = t.rowAttrs(row);
  int len = int(t.rowLength(row));
  // Cells beyond the row's text are already empty and are left alone. An empty row has len 0, so
  // end is -1 and the function returns without marking anything.
  int end = std::min(last, len - 1);
  if (first > end) return;
  // Blanks every unprotected cell first; the trailing run is turned into empty cells afterwards.
  // With 10 characters of text, an erase of 4 to 9 and cell 6 protected, cells 4 and 5 stay blanks
  // and 7 to 9 become empty.
  for (int c = first; c <= end; ++c) {
    if (m.test(row, c)) continue;
    p[c] = t.blank;
    a[c] = t.eraseAttr;
  }
  // The unprotected run that ends the row's text becomes empty cells.
  if (end == len - 1)
    for (int c = end; c >= first && !m.test(row, c); --c) p[c] = 0;
  t.markCells(row, first, std::min(last, t.lastCol));
}

// Accepts the coded parameter of a private erase: 0xF alone and 0xF0 both give mode 0, 0xF1 gives
// 1 and 0xF2 gives 2. Any other value returns false and leaves *mode untouched.
bool privateForm(uint32_t p, int* mode) {
  switch (p) {
    case 0xF: case 0xF0: *mode = 0; return true;
    case 0xF1: *mode = 1; return true;
    case 0xF2: *mode = 2; return true;
    default: return false;
  }
}

void eraseInLine(Terminal& t) {
  int mode = 0;
  // All three conditions must hold for a selective erase; otherwise the ordinary erase runs, and
  // that one does not spare protected cells.
  if (vtState(t).vt220 && t.privateMarker && privateForm(t.coded(), &mode)) {
    int first = mode == 0 ? t.curCol : 0, last = mode == 1 ? t.curCol : t.lastCol;
    selectiveRow(t, t.curRow, first, last);
    t.slots.setCursor(t, t.curRow, t.curCol);
    return;
  }
  act::eraseInLine(t);
}

void eraseInDisplay(Terminal& t) {
  int mode = 0;
  if (vtState(t).vt220 && t.privateMarker) {
    // An unrecognised private form erases nothing; its parameters are discarded.
    if (!privateForm(t.coded(), &mode)) {
      t.clearParams();
      return;
    }
    // Selective erase keeps protected characters and their protection.
    int row = t.curRow, col = t.curCol;
    // The cursor's row is cleared in part and the rows after it in full: with the cursor at row 5,
    // column 10, row 5 goes from column 10 and rows 6 to lastRow go whole. Mode 1 mirrors this
    // above the cursor.
    if (mode == 0) {
      selectiveRow(t, row, col, t.lastCol);
      for (int r = row + 1; r <= t.lastRow; ++r) selectiveRow(t, r, 0, t.lastCol);
    } else if (mode == 1) {
      for (int r = 0; r < row; ++r) selectiveRow(t, r, 0, t.lastCol);
      selectiveRow(t, row, 0, col);
    } else {
      for (int r = 0; r <= t.lastRow; ++r) selectiveRow(t, r, 0, t.lastCol);
    }
    t.slots.setCursor(t, row, col);
    return;
  }
  act::eraseInDisplay(t);
}

void eraseChars(Terminal& t) {
  if (!t.hasArrays()) return;
  // A missing or zero count erases one character.
  int n = std::max<int>(t.param(), 1);
  // The range stops at the last column and never runs into the next row: column 70 with n = 20 and
  // lastCol 79 erases 70 to 79.
  int row = t.curRow, first = t.curCol, last = std::min(t.curCol + n - 1, t.lastCol);
  uint8_t* p = t.rowText(row);
  uint32_t* a = t.rowAttrs(row);
  int len = int(t.rowLength(row));
  // When the cursor stands past the end of the row's text, the gap is filled with blanks so that
  // no empty cells separate the text from the erased ones.
  for (int c = len; c < first; ++c) p[c] = t.blank;
  for (int c = first; c <= last; ++c) {
    p[c] = t.blank;
    a[c] = t.eraseAttr;
  }
  // This erase takes protected characters too, so their flags go with them.
  prot(t).setRange(row, first, row, last, false);
  t.markCells(row, first, last);
}

void insertChars(Terminal& t) {
  int n = std::max<int>(t.param(), 1);
  // Kept from before the insertion, so the map is shifted from the same cell as the text.
  int row = t.curRow, col = t.curCol;
  act::insertChars(t);
  CellMap& m = prot(t);
  // Each pass moves the flags one cell right and leaves the cell at the cursor unprotected. More
  // passes than the row has columns would change nothing further.
  for (int i = 0; i < std::min(n, t.lastCol + 1); ++i) m.insertCell(row, col, t.lastCol);
}

void primaryAttributes(Terminal& t) {
  // The reply follows the current level, not the emulation id: a VT320 session set to level 62 has
  // vt320 cleared and answers with 62.
  t.sendToHost(vtState(t).vt320 ? "\033[?63;1;2;6;8;9;14c" : "\033[?62;1;2;6;8;9;14c");
}

void secondaryAttributes(Terminal& t) { t.sendToHost(vtState(t).vt320 ? "\033[>24;14;0c" : "\033[>1;23;0c"); }

// Returns modes, scroll region, cursor, rendition and character sets to their starting values
// without calling any erase, so the protection map keeps its flags.
void softReset(Terminal& t) {
  VtState& v = vtState(t);
  t.keypadApp = false;
  t.wrapRequest = false;
  t.originMode = t.cursorKeyMode = t.insertMode = t.keyboardLocked = t.autoWrap = false;
  t.slots.keyPress = keyVt220;  // the keyboard is unlocked again
  t.scrollTop = 0;
  t.scrollBottom = t.lastRow;
  t.slots.setCursor(t, 0, 0);
  plainRendition(t);
  // A fresh record has valid false, so a cursor saved before the reset no longer counts as saved.
  v.saved = VtSavedCursor{};
  vtInitCharSets(t);
  t.protectNew = v.savedProtect = false;
}

void selectAttributes(Terminal& t) {
  // Only parameter 1 turns protection on; every other value turns it off.
  bool on = t.paramAt(0) == 1;
  t.protectNew = on;
  // The second copy lets vt220Restart bring the setting back after the modes were cleared.
  vtState(t).savedProtect = on;
}

void singleShift2(Terminal& t) { vtact::singleShift2(t); }
void singleShift3(Terminal& t) { vtact::singleShift3(t); }
// Clears the parameters so that digits collected in state 5 do not join those of an earlier
// sequence.
void dcsStart(Terminal& t) { act::clearParams(t); }

// ---------------- user-defined keys ----------------

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Maps the number in a definition to the key whose default sequence carries that number: 17 to 21
// are Shift+F6 to F10, 23 to 34 are Alt+F1 to F10. The gaps 22, 27 and 30, like other numbers,
// give 0, which udkDecode treats as a refusal.
uint16_t udkCode(int n) {
  switch (n) {
    case 17: return 0x8475;
    case 18: return 0x8476;
    case 19: return 0x8477;
    case 20: return 0x8478;
    case 21: return 0x8479;
    case 23: return 0x8170;
    case 24: return 0x8171;
    case 25: return 0x8172;
    case 26: return 0x8173;
    case 28: return 0x8174;
    case 29: return 0x8175;
    case 31: return 0x8176;
    case 32: return 0x8177;
    case 33: return 0x8178;
    case 34: return 0x8179;
    default: return 0;
  }
}

void udkStart(Terminal& t) {
  VtState& v = vtState(t);
  v.udkStep = 0;
  v.udkDef.clear();
}

void udkEnd(Terminal& t) {
  VtState& v = vtState(t);
  v.udkDef.clear();
  v.udkStep = 0;
  // The only row of state 10 leads back to state 10, so the decoder leaves the string solely
  // through this assignment.
  t.state = 0;
}

bool udkStore(Terminal& t) {
  VtState& v = vtState(t);
  // The buffer holds one length byte and the definition, so at most 126 bytes are stored and a
  // longer definition is refused.
  if (v.udkDef.size() >= 127) return false;
  uint8_t s[128];
  s[0] = uint8_t(v.udkDef.size());
  std::memcpy(s + 1, v.udkDef.data(), v.udkDef.size());
  // Definitions replace entries in table 0, the normal table, which keyVt220 searches last.
  return t.kmapReplace(v.udkKey, s, t.keyTables[0]);
}

// Takes one character per call and keeps its place in udkStep. For 17/41; the steps read 1, then 7
// (key 0x8475), then the slash, then 4 and 1 as the byte 0x41, and the semicolon stores it and
// returns to step 0 for the next key. A wrong character ends the string and drops the definition
// in progress; those already stored remain.
void udkDecode(Terminal& t) {
  VtState& v = vtState(t);
  uint8_t c = t.rxChar;
  switch (v.udkStep) {
    case 0:
      if (c < '1' || c > '3') return udkEnd(t);
      v.udkDef.clear();
      v.udkHigh = c - '0';
      v.udkStep = 1;
      return;
    case 1:
      // The assignment sits last in the condition, so udkKey changes only after a valid digit, and
      // a key number without a key ends the string.
      if (c < '0' || c > '9' || !(v.udkKey = udkCode(v.udkHigh * 10 + (c - '0')))) return udkEnd(t);
      v.udkStep = 2;
      return;
    case 2:
      if (c != '/') return udkEnd(t);
      v.udkStep = 3;
      return;
    case 3:
      if (hexValue(c) >= 0) {
        // udkHigh held the tens digit of the key number until now; from here it holds the upper
        // half of a byte.
        v.udkHigh = hexValue(c);
        v.udkStep = 4;
      } else if (c == ';') {
        if (!udkStore(t)) return udkEnd(t);
        v.udkDef.clear();
        v.udkStep = 0;
      } else if (c == 0x9C) {
        // 0x9C is the 8-bit string terminator, so the last definition needs no semicolon.
        udkStore(t);
        udkEnd(t);
      } else if (c == 0x1B) {
        // ESC begins the two-character terminator; step 5, the default branch, consumes the
        // character after it and stores the definition.
        v.udkStep = 5;
      } else {
        udkEnd(t);
      }
      return;
    case 4:
      if (hexValue(c) < 0 || v.udkDef.size() >= 127) return udkEnd(t);
      v.udkDef.push_back(char(v.udkHigh * 16 + hexValue(c)));
      v.udkStep = 3;
      return;
    default:
      udkStore(t);
      udkEnd(t);
      return;
  }
}

// ---------------- reset and table ----------------

void vt220InitFlags(Terminal& t) {
  VtState& v = vtState(t);
  t.set8bit = false;
  v.vt220 = true;
  v.vt320 = t.emulationId == EMU_VT320;
  vtInitCharSets(t);
  t.keypadApp = false;
}

int vt220Reset(Terminal& t, int full) {
  vtModeClear(t);
  vtState(t).savedProtect = false;
  t.printExtent = true;
  // Must follow vtModeClear so that the configured line wrap is what remains. A full reset
  // overrides it below and leaves wrap off.
  t.autoWrap = (t.settingsWord0() & utility::TS_LINE_WRAP) != 0;
  t.slots.keyPress = keyVt220;  // a locked keyboard is unlocked with the mode
  if (full) {
    plainRendition(t);
    screenReset(t);
    t.autoWrap = false;
  }
  vt220InitFlags(t);
  return 0;
}

constexpr uint8_t ESC = 0x1B;
#define MARK {kMarker, 0, 0, act::nop}
// Each row gives next state, lowest and highest character, and action; each MARK opens the next
// state. ESC [ 5 A goes from state 0 to 1 to 2, stays in 2 for the digit, and returns to 0 with
// cursorUp. State numbers are positions, so a section put in the middle renumbers those after it,
// and with them the bits of c0InSequence: 0xB9E covers states 1 to 4, 7 to 9 and 11.
const SeqEntry kVt220Table[] = {
    MARK,  // 0
    {0, '.', '.', act::print},
    {0, ' ', '~', vtPutChar},
    {0, 0xA0, 0xFF, vtPutChar},
    {1, ESC, ESC, act::nop},
    {2, 0x9B, 0x9B, act::clearParams},
    {0, 0x84, 0x84, act::index},
    {0, 0x85, 0x85, act::nextLine},
    {0, 0x88, 0x88, act::setTab},
    {0, 0x8D, 0x8D, act::reverseIndex},
    {0, 0x8E, 0x8E, singleShift2},
    {0, 0x8F, 0x8F, singleShift3},
    {5, 0x90, 0x90, dcsStart},
    {0, 0x00, 0x00, act::nop},
    {0, 0x1A, 0x1A, act::nop},
    {0, 0x7F, 0x7F, act::nop},
    {0, 0x9C, 0x9C, act::nop},
    {13, 0x01, 0x01, act::zezuvDetect},
    {0, 0x05, 0x05, act::enquiry},
    {0, 0x07, 0x07, act::bell},
    {0, 0x08, 0x08, act::backspace},
    {0, 0x09, 0x09, act::tabStops},
    {0, 0x0A, 0x0C, act::lineFeed},
    {0, 0x0D, 0x0D, act::carriageReturn},
    {0, 0x0E, 0x0E, vtact::shiftOut},
    {0, 0x0F, 0x0F, vtact::shiftIn},
    {12, 0x18, 0x18, act::zmodemDetect},
    MARK,  // 1
    {2, '[', '[', act::clearParams},
    {3, '#', '#', act::nop},
    {4, '(', '(', vtact::designateG0},
    {4, ')', ')', vtact::designateG1},
    {4, '*', '*', vtact::designateG2},
    {4, '+', '+', vtact::designateG3},
    {0, '7', '7', vtact::saveCursor},
    {0, '8', '8', vtact::restoreCursor},
    {1, ';', ';', act::nextParam},
    {0, '=', '=', vtact::keypadApp},
    {0, '>', '>', vtact::keypadNumeric},
    {0, 'D', 'D', act::index},
    {0, 'E', 'E', act::nextLine},
    {0, 'H', 'H', act::setTab},
    {0, 'M', 'M', act::reverseIndex},
    {0, 'N', 'N', singleShift2},
    {0, 'O', 'O', singleShift3},
    {0, 'n', 'n', vtact::lockG2},
    {0, 'o', 'o', vtact::lockG3},
    {0, '}', '}', vtact::lockG2Right},
    {0, '~', '~', vtact::lockG1Right},
    {7, ' ', ' ', act::nop},
    {5, 'P', 'P', dcsStart},
    {0, '\\', '\\', act::nop},
    {0, 'Z', 'Z', primaryAttributes},
    {0, 'c', 'c', vtact::fullReset},
    MARK,  // 2
    {8, '!', '!', act::nop},
    {9, '>', '>', act::nop},
    {11, '"', '"', act::nop},
    {2, ';', ';', act::nextParam},
    {2, '0', '?', act::collectDigit},
    {0, 'A', 'A', act::cursorUp},
    {0, 'B', 'B', act::cursorDown},
    {0, 'C', 'C', act::cursorForward},
    {0, 'D', 'D', act::cursorBack},
    {0, 'H', 'H', act::cursorPosition},
    {0, 'f', 'f', act::cursorPosition},
    {0, 'J', 'J', eraseInDisplay},
    {0, 'K', 'K', eraseInLine},
    {0, 'L', 'L', vtact::insertLines},
    {0, 'M', 'M', vtact::deleteLines},
    {0, 'P', 'P', vtact::deleteChars},
    {0, '@', '@', insertChars},
    {0, 'X', 'X', eraseChars},
    {0, 'c', 'c', primaryAttributes},
    {0, 'g', 'g', act::clearTabs},
    {0, 'h', 'h', vtact::setMode},
    {0, 'l', 'l', vtact::resetMode},
    {0, 'i', 'i', vtact::mediaCopy},
    {0, 'm', 'm', act::rendition},
    {0, 'n', 'n', act::statusReport},
    {0, 'q', 'q', act::nop},
    {0, 'r', 'r', act::setScrollRegion},
    {0, 'u', 'u', act::nop},
    {0, 'y', 'y', act::nop},
    MARK,  // 3
    {0, '3', '6', act::nop},
    {0, '8', '8', vtact::screenAlignment},
    MARK,  // 4
    {0, 0x01, 0xFF, vtact::designate},
    MARK,  // 5
    {5, ';', ';', act::nextParam},
    {5, '0', '?', act::collectDigit},
    {10, '|', '|', udkStart},
    MARK,  // 6
    {6, 0x00, 0xFF, vtact::printerController},
    MARK,  // 7
    {0, 'F', 'G', act::nop},
    MARK,  // 8
    {0, 'p', 'p', softReset},
    MARK,  // 9
    {0, 'c', 'c', secondaryAttributes},
    MARK,  // 10
    {10, 0x00, 0xFF, udkDecode},
    MARK,  // 11
    {0, 'p', 'p', vt220SetConformance},
    {0, 'q', 'q', selectAttributes},
    MARK,  // 12
    {12, 0x00, 0xFF, act::zmodemDetect},
    MARK,  // 13
    {13, 0x00, 0xFF, act::zezuvDetect},
};
#undef MARK

}  // namespace

void vt220Restart(Terminal& t) {
  VtState& v = vtState(t);
  t.set8bit = false;
  v.vt220 = true;
  vtRestartModes(t);
  t.printExtent = true;
  vtInitCharSets(t);
  // Comes last so that the protection chosen earlier applies to new characters again after the
  // modes restart.
  t.protectNew = v.savedProtect;
}

int keyVt220(Terminal& t, uint16_t code, bool query) {
  code = reverseDelBs(t, code);
  bool pf = t.settingsWord0() & 0x2000;
  // Tables are tried in this order, -1 marking one whose mode is off, and the first match wins.
  // Keypad minus, 0x806D, is in both the PF and the keypad table, so with both active it sends
  // PF4. A key missing from a mode's table falls through to the normal one.
  const int order[4] = {pf ? 3 : -1, t.cursorKeyMode ? 2 : -1, t.keypadApp ? 1 : -1, 0};
  for (int m : order) {
    if (m < 0) continue;
    const KeyTable& table = t.keyTables[size_t(m)];
    int i = t.kmapFind(code, table);
    if (i < 0) continue;
    // A query only reports the index; nothing is sent.
    if (query) return i;
    std::string s = table.items[size_t(i)].bytes;
    // Without 8-bit controls, a leading C1 control goes as its ESC form.
    if (!t.set8bit && !s.empty()) {
      // Only the first byte is examined: 0x9B followed by 17~ goes out as ESC [ 17~.
      uint8_t lead = uint8_t(s[0]);
      if (lead == 0x84)
        s.replace(0, 1, "\033D");
      else if (lead == 0x8F)
        s.replace(0, 1, "\033O");
      else if (lead == 0x9B)
        s.replace(0, 1, "\033[");
    }
    t.sendToHost(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    return i;
  }
  return keyDefault(t, code, query);
}

// DECSCL. Only a VT220 or VT320 session changes its level: a VT100 has no other level.
void vt220SetConformance(Terminal& t) {
  if (!isVt220Id(t)) return;
  VtState& v = vtState(t);
  int level = t.paramAt(0);
  // An omitted second parameter counts as 0, which selects 8-bit controls below.
  int controls = t.decIndex >= 1 ? t.paramAt(1) : 0;
  if (level == 61) {
    if (v.vt220) initVt100(t, false);
  } else if (level == 62 || level == 63) {
    // Needed when the session currently runs at VT100 level. It also turns 8-bit controls off, so
    // the requested control form has to be applied after it.
    if (!vtState(t).vt220) initVt220(t, false);
    if (controls == 1)
      t.set8bit = false;
    else if (controls == 0 || controls == 2)
      t.set8bit = true;
    // initVt220 sets vt320 again from the emulation id, so level 62 can clear it only after that
    // call.
    if (level == 62) vtState(t).vt320 = false;
  }
}

bool initVt220(Terminal& t, bool first) {
  // The cursor is remembered here and put back at the end, after the restart and the screen
  // allocation.
  int r = t.curRow, c = t.curCol;
  vtInitStart(t, kVt220Table, std::size(kVt220Table), keyVt220);
  // ESC, CSI, ESC #, the designations, ESC SP and CSI with '!', '>' or '"': controls inside
  // them act (the device control strings keep their own rules).
  t.c0InSequence = 0xB9E;
  t.slots.resetEmulation = vt220Reset;
  if (first) {
    // Must precede vt220Reset and the map code, which work on this state. A later call with first
    // false keeps the existing state and its saved protection.
    t.vt = std::make_shared<VtState>();
    // The indexes are the ones keyVt220 relies on: 0 normal, 1 keypad application, 2 cursor-key
    // mode, 3 PF keys on the keypad.
    t.kmapLoad(3392, t.keyTables[0]);
    t.kmapLoad(3394, t.keyTables[1]);
    t.kmapLoad(3393, t.keyTables[2]);
    t.kmapLoad(3395, t.keyTables[3]);
    t.slots.putChar = vtPutChar;
    vt220Reset(t, 0);
    t.slots.shutdown = shutdownVt220;
    t.slots.eraseLine = eraseLineSlot;
    t.slots.eraseDisplay = eraseDisplaySlot;
    t.slots.scrollLines = scrollSlot;
  } else {
    vtState(t).vt320 = false;
    vt220Restart(t);
  }
  VtState& v = vtState(t);
  // The map is made again when a switch to VT100 or VT52 mode gave it up.
  if (!v.prot.present()) v.prot.allocate(t.rows, t.lastCol + 1);
  if (first) v.prot.clear();
  // On failure the caller gets false and the cursor is not put back.
  if (!t.slots.allocScreen(t, t.rows, t.lastCol + 1)) return false;
  v.vt220 = true;
  v.vt320 = t.emulationId == EMU_VT320;
  t.slots.setCursor(t, r, c);
  return true;
}

}  // namespace engine
