// The terminal framework: emulation registry and selection, settings, size, the terminal
// request operations and the screen-update fetch.
#include "terminal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "ztutil/texts.h"

namespace engine {

namespace {
// Registry order as the engine keeps it; entries without an init are not built here.
const std::vector<EmulationInfo> kRegistry = {
    {"ADM3A", EMU_ADM3A, initAdm3a},       {"ANSI", EMU_ANSI, initAnsi},
    {"CompuServe", EMU_COMPUSERVE, initCompuServe}, {"IBM3101", EMU_IBM3101, initIbm3101},
    {"IBM3278", EMU_IBM3278, initIbm3278},   {"RENX3278", EMU_RENX3278, initRenx3278},
    {"RIPscrip", EMU_RIPSCRIP, initRipscrip}, {"TV925", EMU_TV925, initTeleVideo},
    {"TV950", EMU_TV950, initTeleVideo},       {"VT100", EMU_VT100, initVt100},
    {"VT102", EMU_VT102, initVt100},       {"VT220", EMU_VT220, initVt220},
    {"VT320", EMU_VT320, initVt220},       {"VT52", EMU_VT52, initVt52},
    {"WANG", EMU_WANG, initWang},         {"TTY", EMU_TTY, initTty},
};
}  // namespace

const std::vector<EmulationInfo>& emulationTable() { return kRegistry; }

const EmulationInfo* findEmulationByName(const char* name) {
  if (!name) return nullptr;
  for (auto& e : kRegistry)
    if (strcasecmp(e.name, name) == 0) return &e;
  return nullptr;
}

const EmulationInfo* findEmulationById(int32_t id) {
  for (auto& e : kRegistry)
    if (e.id == id) return &e;
  return nullptr;
}

Terminal::Terminal(TerminalHost* h) : host(h) {
  ztutil::utilOpenResources(&resModule);
  registerKeyTables();
  tabStops.assign(kMaxCols + 2, 0);
  colours[1].base = REND_BOLD;
  colours[2].base = REND_REVERSE;
  setCharMap(false);
  utility::temuDefaultSettings(&settings);
  tracker.scrollLimit = 0;
  slots = EmulatorSlots{trmPutChar,    trmParseChar,       keyDefault, dispSetCursor,
                        dispEraseDisplay, dispEraseLine,   actScrollLines, dispShutdown,
                        resetNone,     afterSelectDefault, allocScreenDefault};
  curAttr = computeAttr(7, 0);
  eraseAttr = bgAttr = computeAttr(8, 0);
}

Terminal::~Terminal() { ztutil::utilReleaseResources(resModule); }

bool Terminal::selectEmulation(int32_t id, const char* name) {
  nameText.fill(0);
  if (name) std::memcpy(nameText.data(), name, strnlen(name, nameText.size() - 1));
  const EmulationInfo* info = findEmulationById(id);
  if (!info) return false;
  emulationId = id;
  if (!selectByName(info->name, true)) return false;
  tracker.scrollLimit = 32767;
  noteTerminalSize();
  return true;
}

void Terminal::noteTerminalSize() {
  if (host) host->terminalChanged(uint32_t(emulationId), lastCol + 1, rows);
}

bool Terminal::selectByName(const char* name, bool resetFlag) {
  const EmulationInfo* info = findEmulationByName(name);
  if (!info || !info->init) return false;
  if (resetFlag && slots.shutdown) slots.shutdown(*this, false);
  slots = EmulatorSlots{trmPutChar,    trmParseChar,       keyDefault, dispSetCursor,
                        dispEraseDisplay, dispEraseLine,   actScrollLines, dispShutdown,
                        resetNone,     afterSelectDefault, allocScreenDefault};
  lastCol = 79;
  lastRow = rows - 1;
  limitCols = 80;
  limitRows = rows;
  curAttr = computeAttr(7, 0);
  eraseAttr = computeAttr(8, 0);
  highestPrintable = 127;
  state = 0;
  if (!info->init(*this, resetFlag)) return false;
  slots.afterSelect(*this);
  return true;
}

void afterSelectDefault(Terminal& t) {
  int wrap = (t.settingsWord0() & utility::TS_LINE_WRAP) ? 1 : 0;
  if (wrap != t.lineWrapSetting) {
    t.lineWrapSetting = wrap;
    t.autoWrap = wrap != 0;
  }
}

void Terminal::resetOnConnect() {
  insertMode = keyboardLocked = newLineMode = cursorKeyMode = keypadApp = originMode = false;
  wideMode = printFormFeed = printExtent = reverseScreenMode = protectNew = mode7 = mode10 = false;
  autoWrap = false;
  cursorVisible = true;
  tvDisplay1 = tvDisplay2 = false;
  slots.shutdown = dispShutdown;
  for (int c = 0; c <= 72; c += 8) tabStops[size_t(c)] = 1;
  curAttr = computeAttr(7, 0);
  eraseAttr = computeAttr(8, 0);
  origin = 0;
  lastCol = 79;
  lastRow = rows - 1;
  curRow = curCol = 0;
  setCharMap(false);
  scrollTop = 0;
  scrollBottom = lastRow;
  tracker.wsCount = 0;
  // The display layer: text cursor home, colour entry 0 selected.
  textCursor(0, 0);
  setColourEntry(0);
}

void Terminal::applySettings(const uint8_t* block) {
  std::memcpy(settings.bytes.data(), block, utility::kTermSettingsSize);
  uint32_t w0 = settings.word(0);
  setKeypadApp = w0 & (1u << 12);
  setCursorKeypad = w0 & (1u << 11);
  set8bit = w0 & (1u << 10);
  autoWrap = (w0 & utility::TS_LINE_WRAP) != 0;
  lineWrapSetting = autoWrap ? 1 : 0;
  int rowByte = settings.byteAt(8);
  int newRows = rowByte == 1 ? 24 : rowByte;
  // A row count of 0 (or beyond what the screen holds) keeps the present size.
  if (newRows >= 1 && newRows <= kMaxRows && newRows != rows) {
    int oldRows = rows;
    rows = newRows;
    lastRow = rows - 1;
    scrollTop = 0;
    scrollBottom = lastRow;
    limitRows = rows;
    // The arrays follow the new row count, so no row index ever passes them.
    if (hasArrays() && !resizeArrays(rows, columns)) {
      rows = oldRows;
      lastRow = rows - 1;
      scrollBottom = lastRow;
      limitRows = rows;
    }
    if (curRow > lastRow) slots.setCursor(*this, lastRow, curCol);
  }
  if (emulationId == EMU_VT100 || emulationId == EMU_VT102 || emulationId == EMU_VT220 || emulationId == EMU_VT320)
    vtApplySettings(*this);
  if (emulationId == EMU_TV925 || emulationId == EMU_TV950) {
    tvDisplay1 = tvDisplay2 = false;
    uint32_t m = (w0 >> 7) & 3;
    if (m == 1) tvDisplay1 = true;
    if (m == 2) tvDisplay2 = true;
    insertMode = !(w0 & 0x200);
  }
  turnaround = uint8_t(w0 >> 23);
  setNullSuppress = w0 & (1u << 17);
  setUppercase = w0 & (1u << 16);
  setScrolling = w0 & (1u << 18);
  setRemoteClear = w0 & (1u << 15);
  noteTerminalSize();
}

int Terminal::resize(int newRows, int newCols) {
  if (newRows <= 0 || newCols <= 0 || int64_t(newRows) * newCols == 0) {
    newRows = 43;
    newCols = 80;
  }
  // A size beyond what the arrays are built for gets the largest they hold; the request is
  // still done (0), as every resize is.
  newRows = std::min(newRows, kMaxRows);
  newCols = std::min(newCols, kMaxCols);
  int dr = lastRow - curRow, dc = lastCol - curCol;
  bool keep = curRow != 0;
  int oldRows = rows, oldCols = columns, oldLastCol = lastCol;
  lastRow = newRows - 1;
  rows = newRows;
  lastCol = newCols - 1;
  columns = newCols;
  scrollTop = 0;
  scrollBottom = newRows - 1;
  limitRows = newRows;
  limitCols = newCols;
  (void)oldLastCol;
  if (hasArrays()) {
    if (!resizeArrays(newRows, newCols)) {
      rows = oldRows;
      columns = oldCols;
      lastRow = rows - 1;
      lastCol = columns - 1;
      scrollBottom = lastRow;
      limitRows = rows;
      limitCols = columns;
      return 0;
    }
  }
  if (curRow > lastRow || curCol > lastCol || keep) {
    int r = keep ? std::max(0, lastRow - dr) : std::min(curRow, lastRow);
    int c = keep ? std::max(0, lastCol - dc) : std::min(curCol, lastCol);
    if (hasArrays())
      slots.setCursor(*this, r, c);
    else {
      curRow = r;
      curCol = c;
    }
  }
  if (ripPendingResize) {
    clearScreen(2);
    ripRelease(*this, 64);
    ripPendingResize = false;
    ripFlush(*this);
  }
  noteTerminalSize();
  return 0;
}

void Terminal::receive(uint8_t c) {
  noteScreenWork(1);
  if (capWants(CAP_RAW)) host->captureChar(CAP_RAW, c);
  slots.receiveChar(*this, c);
}

void Terminal::receive(const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n;) i += receiveStep(data + i, n - i);
}

size_t Terminal::receiveStep(const uint8_t* data, size_t n) {
  if (n == 0) return 0;
  // Runs of printable characters, whole sequences and parameter characters go through in one
  // step each, one after another, while nothing watches each byte; any other byte ends the
  // step and goes through the parser alone (the caller looks at the line between steps).
  size_t i = 0;
  // A byte that can start none of the runs goes straight to the parser.
  const uint8_t first = data[0];
  if (state == 0 ? !((first >= 32 && first <= highestPrintable) || first == 0x1B || first == 13 || first == 10)
                 : !(first >= '0' && first <= ';')) {
    receive(first);
    return 1;
  }
  uint32_t watch = watchedBytes();
  if (!(watch & kWatchBytes)) {
    bool print = !watch;
    while (i < n) {
      const uint8_t c = data[i];
      size_t k = 0;
      if (state == 0) {
        if (c >= 32 && c <= highestPrintable) {
          if (print && (k = printRun(data + i, n - i)) != 0) noteScreenWork(1);
        } else if (c == 0x1B && n - i > 1) {
          k = sequenceRun(data + i, n - i);
          if (k != 0) {
            // An action may have started a capture or changed the parser.
            watch = watchedBytes();
            if (watch & kWatchBytes) {
              i += k;
              break;
            }
            print = !watch;
          }
        } else if ((c == 13 || c == 10) && print && !chatMode) {
          // A line end as the parser takes it in the ground state (nothing to capture or
          // echo character by character, no chat): it never holds the line.
          noteScreenWork(1);
          result = 0;
          rxChar = c;
          if (pendingFlag) flushPending();
          if (c == 13) {
            act::carriageReturn(*this);
          } else {
            act::lineFeed(*this);
            addLines(1);
          }
          k = 1;
        }
      } else if (c >= '0' && c <= ';' && n - i > 1) {
        k = sequenceRun(data + i, n - i);  // the rest of a sequence that began before this run
      }
      if (k == 0) break;
      i += k;
    }
    if (i > 0) return i;
  }
  receive(data[0]);
  return 1;
}

namespace {

// How many of the first `limit` bytes are printable (32 to hi), sixteen at a time while
// `avail` bytes (limit or more) can be read.
size_t printableSpan(const uint8_t* data, size_t limit, size_t avail, uint8_t hi) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i base = _mm_set1_epi8(32);
  const __m128i top = _mm_set1_epi8(char(uint8_t(hi - 32)));
  for (; i < limit && i + 16 <= avail; i += 16) {
    const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), base);
    const unsigned ok = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, top), top)));
    if (ok != 0xFFFF) return std::min(limit, i + size_t(__builtin_ctz(~ok)));
  }
  if (i >= limit) return limit;
#endif
  (void)avail;
  while (i < limit && data[i] >= 32 && data[i] <= hi) ++i;
  return i;
}

// Copies n bytes (a run of text, mostly short) with a few overlapping moves of its own size
// class, without the library call.
inline void copySmall(uint8_t* out, const uint8_t* in, size_t n) {
#ifdef __SSE2__
  if (n >= 16) {
    for (size_t k = 0; k + 16 < n; k += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n - 16)));
    return;
  }
#endif
  if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, in, 8);
    std::memcpy(&b, in + n - 8, 8);
    std::memcpy(out, &a, 8);
    std::memcpy(out + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, in, 4);
    std::memcpy(&b, in + n - 4, 4);
    std::memcpy(out, &a, 4);
    std::memcpy(out + n - 4, &b, 4);
  } else {
    for (size_t k = 0; k < n; ++k) out[k] = in[k];
  }
}

// Does the character map leave the printable characters (32 to hi) as they are?
bool identityMap(const uint8_t* map, uint8_t hi) {
  static const std::array<uint8_t, 256> kSame = [] {
    std::array<uint8_t, 256> a{};
    for (int c = 0; c < 256; ++c) a[size_t(c)] = uint8_t(c);
    return a;
  }();
  return hi < 32 || std::memcmp(map + 32, kSame.data() + 32, size_t(hi) - 31) == 0;
}

}  // namespace

// A run of printable characters on one row, written as the parser and the default
// put-character operation would write them one by one, when nothing else watches each
// character (the step checks capture and print echo; no chat, no insert mode). Answers how many it took.
size_t Terminal::printRun(const uint8_t* data, size_t n) {
  if (n == 0 || data[0] < 32 || data[0] > highestPrintable) return 0;  // not a printable: no run
  if (state != 0 || chatMode || insertMode || (slots.putChar != trmPutChar && !vtPrintRunAllowed(*this)) ||
      !hasArrays())
    return 0;
  int col = curCol;
  if ((col >= lastCol) | (curRow >= rows)) return 0;
  const int ar = arrayRow(curRow);
  uint8_t* text = &chars[size_t(ar) * size_t(pitch())];
  uint32_t* at = &attrs[size_t(ar) * size_t(pitch())];
  touchArrayRow(ar);
  // A cursor beyond the row's text (after a line feed onto a cleared row) pads with blanks,
  // as the put-character operation does.
  if (slots.putChar == trmPutChar)
    padText(curRow, text, col);
  else if ((col > 0) & (text[std::max(col, 1) - 1] == 0))
    return 0;  // the emulation's own put-character operation pads its rows
  if (pendingFlag) flushPending();
  const int start = col;
  const uint8_t hi = highestPrintable;
  const uint8_t* map = charMap.data();
  // Stops before the last column, so wrapping stays with the put-character operation.
  const size_t limit = std::min(n, size_t(lastCol - col));
  uint8_t* out = text + col;
  size_t i = printableSpan(data, limit, n, hi);
  if (identityVersion_ != charMapVersion || identityHi_ != hi) {
    identity_ = identityMap(map, hi);
    identityVersion_ = charMapVersion;
    identityHi_ = hi;
  }
  if (identity_) {
    copySmall(out, data, i);
  } else {
    for (size_t k = 0; k < i; ++k) {
      const uint8_t code = map[data[k]];
      if (code == 0) {
        i = k;
        break;
      }
      out[k] = code;
    }
  }
  if (i == 0) return 0;
  fillWords(at + col, i, curAttr);
  col += int(i);
  if (slots.putChar != trmPutChar) vtPrintRunDone(*this, curRow, start, col - 1);
  rxChar = data[i - 1];
  result = 1;
  curCol = col;
  // What flushing the pending cells does, for a run that is known to be on the screen.
  markCells(curRow, start, std::min(col, lastCol));
  textCursor(curRow, col);
  pendingFlag = false;
  pendingStart = col;
  return i;
}

void Terminal::clearAndNotify() {
  if (pendingFlag) flushPending();
  lineCounter = 0;
  host->notify(ENG_NOTIFY_SCREEN_UPDATE, tracker.kind);
}

void Terminal::addLines(int n) {
  lineCounter += n;
  if (lineCounter >= jumpScroll) clearAndNotify();
}

void Terminal::clearScreen(int mode) {
  if (!hasArrays()) return;
  slots.eraseDisplay(*this, mode);
  if (mode == 2) slots.setCursor(*this, 0, 0);
  clearAndNotify();
}

void Terminal::reset() {
  slots.resetEmulation(*this, 0);
  lastRow = rows - 1;
  if (rows == 1) lastRow = 23;
}

void Terminal::moveCursorByKeys(int col, int row) {
  // The target comes from a request block: it is held to the screen, so the presses stay few.
  col = std::clamp(col, 0, std::max(lastCol, 0));
  row = std::clamp(row, 0, std::max(lastRow, 0) + 1);
  int dc = col - curCol;
  for (int i = 0; i < dc; ++i) slots.keyPress(*this, KEY_RIGHT, false);
  for (int i = 0; i < -dc; ++i) slots.keyPress(*this, KEY_LEFT, false);
  int dr = row - curRow - 1;
  for (int i = 0; i < dr; ++i) slots.keyPress(*this, KEY_DOWN, false);
  for (int i = 0; i < -dr; ++i) slots.keyPress(*this, KEY_UP, false);
}

void Terminal::stop() {
  slots.shutdown(*this, true);
}

void Terminal::fetchUpdate(int channel, uint8_t* out) {
  UpdateTracker& tr = channel == 3 ? ripTracker : tracker;
  tr.write(out, host->backscrollCount());
  if (channel == 3) ripRelease(*this, 256);
  tr.reset();
}

void Terminal::peekUpdate(uint8_t* out) const { tracker.write(out, host->backscrollCount()); }

void dispShutdown(Terminal& t, bool freeArrays) {
  if (freeArrays) t.freeArrays();
}

int resetNone(Terminal&, int) { return 0; }

bool allocScreenDefault(Terminal& t, int rows, int cols) { return t.allocArrays(rows, cols); }

int Terminal::param() const { return decParams[size_t(std::clamp(decIndex, 0, 9))]; }

}  // namespace engine
