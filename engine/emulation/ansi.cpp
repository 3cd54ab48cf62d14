// The ANSI, CompuServe and TTY emulations: their escape-sequence tables, inits, resets and
// the ANSI key operation.
#include <iterator>

#include "terminal.h"
#include "ztutil/conn.h"

namespace engine {

namespace {

// Drives three emulations from state tables, in which a row gives the next state, a byte range and
// the action to run. Digits and separators build up parameters in the terminal, and the final
// letter's action reads them. ANSI and CompuServe share one set of bracket sequences and one
// reset, while TTY has no escape sequences. Each init loads its table before it allocates the
// screen and stops there if that fails; the reset runs afterwards, since it works on the prepared
// terminal.
void defaultPut(Terminal& t) { trmPutChar(t); }

// ANSI set and reset mode: only auto-wrap changes; the rest is accepted without effect.
void ansiMode(Terminal& t, bool on) {
  // The index names the last parameter, so the cap of 9 allows ten entries.
  int n = std::min(t.codedIndex, 9);
  for (int i = 0; i <= n; ++i) {
    uint32_t p = t.codedParams[size_t(i)];
    switch (p) {
      case 0xD7: case 0xF6: case 0xF7:
        t.autoWrap = on;
        break;
      case 0x2: case 0x4: case 0x7: case 0x10: case 0x12: case 0x18: case 0x19: case 0x20:
      case 0xF1: case 0xF2: case 0xF3: case 0xF4: case 0xF5: case 0xF8: case 0xF18: case 0xF19:
        break;
      default:
        // An unknown code ends the list, but earlier entries keep their effect: 0xF7 followed by
        // 0x99 still changes auto-wrap.
        t.clearParams();
        return;
    }
  }
}
void ansiSetMode(Terminal& t) { ansiMode(t, true); }
void ansiResetMode(Terminal& t) { ansiMode(t, false); }

// There is one saved position, so a second save replaces the first.
void ansiSaveCursor(Terminal& t) {
  t.savedRow = t.curRow;
  t.savedCol = t.curCol;
}
void ansiRestoreCursor(Terminal& t) { t.slots.setCursor(t, t.savedRow, t.savedCol); }

void keyModeSwitch(Terminal& t) {
  // State 5 of the table accepts any run of 2s and 5s, so a value such as 25 also gets here and is
  // ignored.
  if (t.param() != 255) return;
  uint32_t w0 = t.settings.word(0);
  if (t.rxChar == 'h') {
    // The old key mode bits are kept before 0x4 replaces them, so that 'l' can put them back.
    // keyAnsi uses its second key table while the bits equal 0x4.
    t.savedKeyMode = w0 & utility::TS_KEY_MODE_MASK;
    t.settings.setWord(0, (w0 & ~utility::TS_KEY_MODE_MASK) | 0x4);
  } else {
    t.settings.setWord(0, (w0 & ~utility::TS_KEY_MODE_MASK) | t.savedKeyMode);
  }
  t.host->notify(ENG_NOTIFY_MODES_CHANGED, 0);
}

// The link's status bit 16 says a B transfer is under way until the transfer ends.
void bProtocolStart(Terminal& t) {
  t.host->setLinkStatus(ztutil::LINK_B_TRANSFER, true);
  // The link is marked first, so the transfer state is already set when the host hears of the
  // start.
  t.host->notifyValue(ENG_NOTIFY_AUTOSTART, 2, 0);
}

constexpr uint8_t ESC = 0x1B;

#define MARK {kMarker, 0, 0, act::nop}
// The digit and ';' rows name state 2 as their next state, so a table that uses this macro must
// keep its bracket sequences in state 2.
#define CSI_COMMON                                                                                 \
  {2, '0', '9', act::collectDigit}, {2, ';', ';', act::nextParam}, {0, 'A', 'A', act::cursorUp},   \
      {0, 'B', 'B', act::cursorDown}, {0, 'C', 'C', act::cursorForward}, {0, 'D', 'D', act::cursorBack}, \
      {0, 'H', 'H', act::cursorPosition}, {0, 'f', 'f', act::cursorPosition},                     \
      {0, 'J', 'J', act::eraseInDisplay}, {0, 'K', 'K', act::eraseInLine},                         \
      {0, 'L', 'L', act::insertLines}, {0, 'M', 'M', act::deleteLines},                            \
      {0, 'P', 'P', act::deleteChars}, {0, 'g', 'g', act::clearTabs}, {0, 'h', 'h', ansiSetMode},   \
      {0, 'l', 'l', ansiResetMode}, {0, 'i', 'i', act::mediaCopy}, {0, 'm', 'm', act::rendition},   \
      {0, 'n', 'n', act::statusReport}, {0, 'p', 'p', act::nop}, {0, 's', 's', ansiSaveCursor},     \
      {0, 'u', 'u', ansiRestoreCursor}

// State numbers follow the order of the markers, so a state added in the middle renumbers the ones
// after it. Narrow rows stand before the ranges that contain them: '=' (0x3D) precedes ':' to '?'
// (0x3A to 0x3F), and the control codes precede 0x00 to 0x1F.
const SeqEntry kAnsiTable[] = {
    MARK,  // 0
    {4, 0x01, 0x01, act::zezuvDetect},
    {0, '.', '.', act::print},
    {0, ' ', 0xFF, defaultPut},
    {1, ESC, ESC, act::nop},
    {0, 0x05, 0x05, act::enquiry},
    {0, 0x07, 0x07, act::bell},
    {0, 0x08, 0x08, act::backspace},
    {0, 0x09, 0x09, act::tabInterval},
    {0, 0x0A, 0x0B, act::lineFeed},
    {0, 0x0C, 0x0C, act::formFeed},
    {0, 0x0D, 0x0D, act::carriageReturn},
    {3, 0x18, 0x18, act::zmodemDetect},
    {0, 0x00, 0x1F, defaultPut},
    MARK,  // 1
    {2, '[', '[', act::clearParams},
    {0, 'D', 'D', act::index},
    {0, 'E', 'E', act::nextLine},
    {0, 'H', 'H', act::setTab},
    {0, 'M', 'M', act::reverseIndex},
    MARK,  // 2
    {2, '0', '9', act::collectDigit},
    {2, ';', ';', act::nextParam},
    {5, '=', '=', act::nop},
    {2, ':', '?', act::collectDigit},
    CSI_COMMON,
    {0, 'r', 'r', act::setScrollRegion},
    MARK,  // 3
    {3, 0x00, 0xFF, act::zmodemDetect},
    MARK,  // 4
    {4, 0x00, 0xFF, act::zezuvDetect},
    MARK,  // 5
    {5, '2', '2', act::collectDigit},
    {5, '5', '5', act::collectDigit},
    {0, 'h', 'h', keyModeSwitch},
    {0, 'l', 'l', keyModeSwitch},
};

// Differs from the ANSI table in that backspace erases, 0x0C is a plain line feed, and 0x05 has no
// row of its own and falls to the put action of the last range.
const SeqEntry kCompuServeTable[] = {
    MARK,  // 0
    {5, 0x01, 0x01, act::zezuvDetect},
    {0, '.', '.', act::print},
    {0, ' ', 0xFF, defaultPut},
    {1, ESC, ESC, act::nop},
    {0, 0x07, 0x07, act::bell},
    {0, 0x08, 0x08, act::destructiveBackspace},
    {0, 0x09, 0x09, act::tabInterval},
    {0, 0x0A, 0x0C, act::lineFeed},
    {0, 0x0D, 0x0D, act::carriageReturn},
    {3, 0x18, 0x18, act::zmodemDetect},
    // DLE 'B' is the leader of a B protocol packet: the host starts a transfer with it.
    {4, 0x10, 0x10, act::nop},
    {0, 0x00, 0x1F, defaultPut},
    MARK,  // 1
    {2, '[', '[', act::clearParams},
    MARK,  // 2
    {2, '0', '9', act::collectDigit},
    {2, ';', ';', act::nextParam},
    {2, ':', '?', act::collectDigit},
    CSI_COMMON,
    MARK,  // 3
    {3, 0x00, 0xFF, act::zmodemDetect},
    MARK,  // 4
    {0, 'B', 'B', bProtocolStart},
    MARK,  // 5
    {5, 0x00, 0xFF, act::zezuvDetect},
};

// ESC (0x1B) falls into the ignored range 0x00 to 0x1F, so the rest of an escape sequence appears
// as text. The 0x08 row is only a default, which initTty may replace.
const SeqEntry kTtyTable[] = {
    MARK,  // 0
    {0, ' ', '~', defaultPut},
    {2, 0x01, 0x01, act::zezuvDetect},
    {0, 0x05, 0x05, act::enquiry},
    {0, 0x07, 0x07, act::bell},
    {0, 0x08, 0x08, act::backspace},
    {0, 0x09, 0x09, act::tabInterval},
    {0, 0x0A, 0x0A, act::lineFeed},
    {0, 0x0D, 0x0D, act::carriageReturn},
    {1, 0x18, 0x18, act::zmodemDetect},
    {0, 0x00, 0x1F, act::nop},
    {0, 0x80, 0xFE, defaultPut},
    MARK,  // 1
    {1, 0x00, 0xFF, act::zmodemDetect},
    MARK,  // 2
    {2, 0x00, 0xFF, act::zezuvDetect},
};
#undef MARK
#undef CSI_COMMON

void clearModes(Terminal& t) {
  clearTerminalModes(t);
  // ttyReset turns this on again, so it must call clearModes before it sets its own modes.
  t.newLineMode = false;
  t.host->setLineEndMode(false);
}

bool settingsWrap(const Terminal& t) { return (t.settingsWord0() & utility::TS_LINE_WRAP) != 0; }

}  // namespace

int ansiReset(Terminal& t, int full) {
  clearModes(t);
  // initAnsi sets the wrap request, so ANSI wraps even when the user setting is off.
  t.autoWrap = settingsWrap(t) || t.wrapRequest;
  // The inits pass 0 and so leave the rendition and the screen contents alone.
  if (full) {
    plainRendition(t);
    screenReset(t);
  }
  return 0;
}

int ttyReset(Terminal& t, int) {
  t.scrollTop = 0;
  t.scrollBottom = t.lastRow;
  clearModes(t);
  t.newLineMode = true;
  // Unlike ansiReset, this follows the user setting alone and ignores the wrap request.
  t.autoWrap = settingsWrap(t);
  defaultTabStops(t, 80);
  t.setCharMap(true);
  return 0;
}

int keyAnsi(Terminal& t, uint16_t code, bool query) {
  if (t.settingsWord0() & utility::TS_REVERSE_DEL_BS) {
    // The swap works both ways: 8 becomes delete, and either delete code becomes 8.
    if (code == 8)
      code = KEY_DELETE;
    else if (code == KEY_DELETE || code == KEY_DELETE_EXT)
      code = 8;
  }
  const KeyTable& map = ((t.settingsWord0() & utility::TS_KEY_MODE_MASK) == 0x4) ? t.keyTables[1] : t.keyTables[0];
  int i = t.kmapFind(code, map);
  if (i < 0) return keyDefault(t, code, query);
  if (!query) t.sendKeyString(i, map);
  // The result is the index in the key table, so 0 is a valid match here; a query gets it without
  // anything being sent.
  return i;
}

bool initAnsi(Terminal& t, bool) {
  t.loadTable(kAnsiTable, std::size(kAnsiTable));
  t.slots.resetEmulation = ansiReset;
  t.wrapRequest = true;
  // With another emulation id, only the sequence table, reset slot, wrap request and screen are
  // set up; keys, character map and modes stay as they were.
  if (t.emulationId == EMU_ANSI) {
    t.kmapLoad(3385, t.keyTables[0]);
    t.kmapLoad(3401, t.keyTables[1]);
  }
  if (!t.slots.allocScreen(t, t.rows, t.lastCol + 1)) return false;
  if (t.emulationId == EMU_ANSI) {
    t.slots.keyPress = keyAnsi;
    t.setCharMap(true);
    ansiReset(t, 0);
    t.highestPrintable = 0xFF;
  }
  return true;
}

bool initCompuServe(Terminal& t, bool first) {
  t.loadTable(kCompuServeTable, std::size(kCompuServeTable));
  t.slots.resetEmulation = ansiReset;
  if (!t.slots.allocScreen(t, t.rows, t.lastCol + 1)) return false;
  // A repeated init reloads the table and the screen but keeps the current modes and key handler.
  if (first) {
    t.slots.keyPress = keyDefault;
    t.setCharMap(true);
    ansiReset(t, 0);
    t.highestPrintable = 0xFF;
  }
  return true;
}

bool initTty(Terminal& t, bool) {
  t.loadTable(kTtyTable, std::size(kTtyTable));
  Terminal::kmapFree(t.keyTables[0]);
  t.slots.resetEmulation = ttyReset;
  t.wrapRequest = false;
  if (!t.slots.allocScreen(t, t.rows, t.lastCol + 1)) return false;
  ttyReset(t, 0);
  t.highestPrintable = 0xFF;
  if (t.emulationId == EMU_TTY) {
    // The static table is constant, so the choice is made in the terminal's own rows, which must
    // already be loaded.
    for (SeqEntry& r : t.seqRows)
      if (r.first == 0x08 && r.last == 0x08)
        r.action = (t.settingsWord0() & utility::TS_DESTRUCTIVE_BS) ? act::destructiveBackspace : act::backspace;
  }
  return true;
}

}  // namespace engine
