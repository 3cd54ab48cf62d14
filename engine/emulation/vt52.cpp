// The VT52 emulation: its own table, init, reset and key operation, entered by selection or
// from a VT100/VT220 session by CSI ? 2 l and left again by ESC <.
#include <algorithm>
#include <iterator>

#include "vt100.h"

namespace engine {

namespace {

// Runs a terminal from kVt52Table, whose rows pair a byte range with an action and the next state,
// with marker rows opening the states. initVt52 installs the table and keyVt52, then prepares the
// shared VtState, the screen and the key tables. Received bytes then reach the small handlers
// through the table, and ESC < hands a VT100-family session back to initVt100.
void vt52CharSets(Terminal& t) {
  vtInitCharSets(t);
  // G1 takes the line-drawing set that ESC F shifts to. This must come after the defaults and
  // before the rebuild, or the maps would miss it.
  vtState(t).g[1] = '0';
  vtRebuildMaps(t);
}

int vt52Reset(Terminal& t, int) {
  vtModeClear(t);
  t.autoWrap = (t.settingsWord0() & utility::TS_LINE_WRAP) != 0;
  vt52CharSets(t);
  return 0;
}

int keyVt52(Terminal& t, uint16_t code, bool query) {
  bool pf = t.settingsWord0() & 0x2000;
  // Key tables in order of preference, with -1 for an unused place: bit 0x2000 and the application
  // keypad together give 2, 1, 0; neither leaves only 0.
  const int order[3] = {pf ? 2 : -1, t.keypadApp ? 1 : -1, 0};
  return keyFromTables(t, reverseDelBs(t, code), order, 3, query);
}

void leaveVt52(Terminal& t) {
  switch (t.emulationId) {
    case EMU_VT100: case EMU_VT102: case EMU_VT220: case EMU_VT320: initVt100(t, false); break;
    default: break;
  }
}

// Ends ESC Y: state 2 has collected the row and this call collects the column. Both count from 1,
// so 1 and 1 address row 0, column 0. The table admits 25 row bytes (' ' to '8') and 80 column
// bytes (' ' to 'o').
void cursorAddress(Terminal& t) {
  act::collectCoordinate(t);
  t.slots.setCursor(t, t.paramAt(0) - 1, t.paramAt(1) - 1);
}

void eraseBelow(Terminal& t) { t.slots.eraseDisplay(t, 0); }
void eraseToEnd(Terminal& t) { t.slots.eraseLine(t, 0); }
void graphicsOn(Terminal& t) { vtact::shiftOut(t); }
void graphicsOff(Terminal& t) { vtact::shiftIn(t); }
void identify(Terminal& t) { t.sendToHost("\033/Z"); }

void printRow(Terminal& t) {
  if (t.hasArrays()) printLine(t, reinterpret_cast<const char*>(t.rowText(t.curRow)), t.rowLength(t.curRow));
}
void printScreen(Terminal& t) {
  for (int r = 0; r <= t.lastRow && t.hasArrays(); ++r)
    printLine(t, reinterpret_cast<const char*>(t.rowText(r)), t.rowLength(r));
  printLine(t, "\f", 1);
}
void autoPrintOn(Terminal& t) { t.autoPrint = true; }
void autoPrintOff(Terminal& t) { t.autoPrint = false; }
// Bytes left from an earlier print must not run into this one.
void transparentStart(Terminal& t) { vtState(t).printBuf.clear(); }

void transparentPrint(Terminal& t) { transparentPrintUntilEsc(t, vtState(t).printBuf, 'X', 37); }

constexpr uint8_t ESC = 0x1B;
#define MARK {kMarker, 0, 0, act::nop}
const SeqEntry kVt52Table[] = {
    MARK,  // 0
    {0, '.', '.', act::print},
    {0, ' ', '~', vtPutChar},
    {1, ESC, ESC, act::nop},
    {6, 0x01, 0x01, act::zezuvDetect},
    {0, 0x07, 0x07, act::bell},
    {0, 0x08, 0x08, act::backspace},
    {0, 0x09, 0x09, act::tabInterval},
    {0, 0x0A, 0x0A, act::lineFeed},
    {0, 0x0D, 0x0D, act::carriageReturn},
    {5, 0x18, 0x18, act::zmodemDetect},
    MARK,  // 1
    {2, 'Y', 'Y', act::clearParams},
    {0, '<', '<', leaveVt52},
    {0, '=', '=', vtact::keypadApp},
    {0, '>', '>', vtact::keypadNumeric},
    {0, 'A', 'A', act::cursorUp},
    {0, 'B', 'B', act::cursorDown},
    {0, 'C', 'C', act::cursorForward},
    {0, 'D', 'D', act::cursorBack},
    {0, 'F', 'F', graphicsOn},
    {0, 'G', 'G', graphicsOff},
    {0, 'H', 'H', act::cursorPosition},
    {0, 'I', 'I', act::reverseIndex},
    {0, 'J', 'J', eraseBelow},
    {0, 'K', 'K', eraseToEnd},
    {0, 'V', 'V', printRow},
    {4, 'W', 'W', transparentStart},
    {0, 'X', 'X', act::nop},
    {0, 'Z', 'Z', identify},
    {0, ']', ']', printScreen},
    {0, '^', '^', autoPrintOn},
    {0, '_', '_', autoPrintOff},
    MARK,  // 2
    {3, ' ', '8', act::collectCoordinate},
    MARK,  // 3
    {0, ' ', 'o', cursorAddress},
    MARK,  // 4
    {4, 0x00, 0xFF, transparentPrint},
    MARK,  // 5
    {5, 0x00, 0xFF, act::zmodemDetect},
    MARK,  // 6
    {6, 0x00, 0xFF, act::zezuvDetect},
};
#undef MARK

}  // namespace

// On a failed screen allocation it answers false before the key tables, the vt220 flag and the
// cursor are set.
bool initVt52(Terminal& t, bool first) {
  int r = t.curRow, c = t.curCol;
  vtInitStart(t, kVt52Table, std::size(kVt52Table), keyVt52);
  // ESC and both cursor-address bytes of ESC Y: controls inside them act.
  t.c0InSequence = 0x0E;
  if (first) {
    // vt52Reset works on this state, so it has to exist first.
    t.vt = std::make_shared<VtState>();
    t.slots.putChar = vtPutChar;
    vt52Reset(t, 0);
  } else if (vtState(t).vt220) {
    vtRestartModes(t);
    t.printExtent = t.protectNew = false;
    vt52CharSets(t);
  } else {
    vt52CharSets(t);
    t.slots.shutdown(t, false);
  }
  if (!t.slots.allocScreen(t, t.rows, t.lastCol + 1)) return false;
  t.kmapLoad(3387, t.keyTables[0]);
  t.kmapLoad(3388, t.keyTables[1]);
  t.kmapLoad(5386, t.keyTables[2]);
  // Cleared only here, since the branch above reads it to recognise a session coming from VT220.
  vtState(t).vt220 = false;
  t.slots.setCursor(t, r, c);
  return true;
}

}  // namespace engine
