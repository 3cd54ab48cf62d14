// The terminal of one session: the emulation state, the escape-sequence parser, the screen
// (a ring of rows), the colour model, the change tracker the main program reads, the key
// tables and the shared control actions of the character-cell emulations. Everything runs on
// the session's engine thread; the outside (port, notifications, capture, print echo,
// backscroll) is reached through TerminalHost.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "utility/termset.h"
#include "ztutil/notify.h"

namespace engine {

class Terminal;
// State of the emulations that keep more than the shared fields (kept in their own files).
struct VtState;
struct TvState;
struct Ibm3101State;
struct RipState;

// Capture classes.
enum : uint32_t { CAP_CHARS = 0x100, CAP_LINES = 0x200, CAP_SCROLLED = 0x400, CAP_RAW = 0x1000 };

// What the terminal needs of its session. Every call comes from the engine thread.
class TerminalHost {
 public:
  virtual ~TerminalHost() = default;
  virtual void putByte(uint8_t b) = 0;  // port object: put a byte (not flushed)
  virtual void flushPort() = 0;
  virtual void textCommand(const char* command) = 0;  // link object: command to the driver
  // The emulation or the screen size changed: the line learns them (a Telnet host's terminal
  // type and window size).
  virtual void terminalChanged(uint32_t emulationId, int cols, int rows) {
    (void)emulationId, (void)cols, (void)rows;
  }
  virtual void notify(uint32_t code, uint32_t value) = 0;
  virtual void notifyValue(uint32_t code, int32_t result, int32_t requestId) = 0;
  virtual void setLinkStatus(uint32_t bit, bool on) = 0;
  virtual void setLineEndMode(bool addLineFeed) = 0;
  // Capture (class 256, 512, 1024, 4096) and the two print echo records.
  virtual bool captureWants(uint32_t cls) const = 0;
  virtual void captureChar(uint32_t cls, uint8_t c) = 0;
  virtual void captureLine(uint32_t cls, const char* text, size_t len) = 0;
  virtual bool echoWantsChars() const = 0;
  virtual void echoChar(uint8_t c) = 0;
  virtual void echoLine(const char* text, size_t len) = 0;
  virtual void echoScrolledLine(const char* text, size_t len) = 0;
  virtual void controllerLine(const char* text, size_t len) = 0;  // print controller job
  virtual void controllerPassThrough(const uint8_t* data, size_t len) = 0;
  virtual void controllerEnd() = 0;
  // A row's text that leaves the screen: len characters, none of them NUL.
  virtual void backscrollLine(const char* text, size_t len) = 0;
  // count empty rows handed on as a row with text is (backscroll, capture 1024, print echo).
  virtual void emptyRowsHandedOn(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      backscrollLine("", 0);
      if (captureWants(CAP_SCROLLED)) captureLine(CAP_SCROLLED, "", 0);
      echoScrolledLine("", 0);
      echoScrolledLine("\r\n", 2);
    }
  }
  virtual int32_t backscrollCount() const = 0;
  // The capture mode word and the print echo flags, when the host can show them as they
  // change: the receive path then tests them without a call per byte.
  virtual const uint16_t* captureModeWord() const { return nullptr; }
  // The line's speed, data bits and parity ('N', 'O', 'E', 'M', 'S') when the session's port
  // knows them; false when it does not (no device, or a device without line settings).
  virtual bool lineSettings(int32_t* speed, int* dataBits, char* parity) {
    (void)speed, (void)dataBits, (void)parity;
    return false;
  }
  virtual const uint32_t* echoFlagsWord() const { return nullptr; }
};

// Emulation ids.
enum : int32_t {
  EMU_ANSI = 101, EMU_COMPUSERVE = 102, EMU_IBM3101 = 104, EMU_IBM3278 = 105, EMU_RENX3278 = 106,
  EMU_TV925 = 107, EMU_TV950 = 108, EMU_TTY = 110, EMU_VT100 = 111, EMU_VT102 = 112, EMU_VT220 = 113,
  EMU_VT320 = 114, EMU_VT52 = 115, EMU_WANG = 116, EMU_ADM3A = 118, EMU_RIPSCRIP = 123,
};

// The notification codes the terminal sends.
using enum ztutil::NotifyCode;


// Cell attribute bits.
enum : uint32_t {
  ATTR_UNDERLINE = 0x200, ATTR_BOLD = 0x400, ATTR_BLINK = 0x1000, ATTR_REVERSE = 0x2000, ATTR_HIDDEN = 0x4000,
};
// Rendition flags of the colour model.
enum : uint8_t { REND_REVERSE = 1, REND_BOLD = 2, REND_BLINK = 4, REND_UNDERLINE = 8, REND_HIDDEN = 0x10 };

// Key codes the engine knows by value.
enum : uint16_t {
  KEY_BACKSPACE = 0x8008, KEY_DELETE = 0x802E, KEY_DELETE_EXT = 0x882E, KEY_LEFT = 0x8825, KEY_UP = 0x8826,
  KEY_RIGHT = 0x8827, KEY_DOWN = 0x8828, KEY_CTRL_BREAK = 0x8203, KEY_CTRL_BREAK_EXT = 0x8A03,
};

using Action = void (*)(Terminal&);

struct SeqEntry {
  uint8_t next;
  uint8_t first;
  uint8_t last;
  Action action;
};
constexpr uint8_t kMarker = 0xFF;

// Fills n attribute words with v. The C library's wide-character fill is a word fill on this
// platform, and it uses the widest stores the processor has.
inline void fillWords(uint32_t* p, size_t n, uint32_t v) {
  static_assert(sizeof(wchar_t) == sizeof(uint32_t));
  std::wmemset(reinterpret_cast<wchar_t*>(p), wchar_t(v), n);
}

// A count of the screen work done on this thread: cells and rows written, scanned or moved by
// the screen and cell-map operations. Cost tests compare it between screen sizes.
extern thread_local uint64_t g_screenWork __attribute__((tls_model("initial-exec")));
inline void noteScreenWork(uint64_t units) { g_screenWork += units; }
uint64_t screenWork();

struct ColourEntry {
  uint8_t fg = 7, third = 15, bg = 0, base = 0, cur = 0;
};

// The 240-byte screen-update record, kept as fields and written out with its exact offsets.
class UpdateTracker {
 public:
  static constexpr size_t kSize = 240;
  static constexpr int kFlags = 100;
  explicit UpdateTracker(int channel) : channel_(channel) { reset(); }

  int channel() const { return channel_; }
  uint8_t kind = 2;
  int32_t origin = 0;
  int32_t cursorRow = 0, cursorCol = 0;
  int32_t scrollLimit = 0;
  int32_t limitReached = 0;
  int32_t sizeChanged = 0;
  // kind 2
  int32_t changedRow = -1, firstCol = 0, lastCol = 0;
  // kind 1
  int32_t wsTop = 0, wsBottom = 0, wsCount = 0, regionCount = 0, flagOffset = 0, scrollMarked = 0;
  std::array<uint8_t, kFlags> flags{};
  bool fullRedraw = false;  // a row's flag fell outside the record: the client repaints all
  // kind 3
  std::string ripText;

  void reset();
  void toKind1();
  void markCells(int row, int first, int last);
  void markRows(int first, int last);
  void markScroll(int top, int bottom, int count, int origin, int lastRow);
  // Writes the record (backscroll line count at +8).
  void write(uint8_t* out, int32_t backscrollLines) const;
  bool hasChanges() const { return kind == 1 || changedRow >= 0; }

 private:
  void setFlag(int row);
  int channel_;
};

// A key table: items sorted by key code.
struct KeyItem {
  uint32_t code = 0;
  std::string bytes;
};
struct KeyTable {
  std::vector<KeyItem> items;
};
// One key of a built-in key table and the bytes it sends.
struct KeyDef {
  uint16_t code;
  const char* bytes;
  size_t len;
};
// A built-in key table as a numbered resource: the item count, then each key code (low byte
// first), its bytes and an 0xFF.
std::vector<uint8_t> keyTableResource(const KeyDef* defs, size_t n);

struct EmulatorSlots {
  void (*putChar)(Terminal&);
  void (*receiveChar)(Terminal&, uint8_t);
  int (*keyPress)(Terminal&, uint16_t code, bool query);
  void (*setCursor)(Terminal&, int row, int col);
  void (*eraseDisplay)(Terminal&, int mode);
  void (*eraseLine)(Terminal&, int mode);
  void (*scrollLines)(Terminal&, int count, bool up);
  void (*shutdown)(Terminal&, bool freeArrays);
  int (*resetEmulation)(Terminal&, int full);
  void (*afterSelect)(Terminal&);
  bool (*allocScreen)(Terminal&, int rows, int cols);
};

// One registry entry: name and init operation (first-start / reset flag).
struct EmulationInfo {
  const char* name;
  int32_t id;
  bool (*init)(Terminal&, bool reset);  // null: not built into this engine
};
const EmulationInfo* findEmulationByName(const char* name);
const EmulationInfo* findEmulationById(int32_t id);
const std::vector<EmulationInfo>& emulationTable();

class Terminal {
 public:
  using KeyFn = int (*)(Terminal&, uint16_t code, bool query);
  static constexpr int kMaxRows = 200;
  static constexpr int kMaxCols = 255;

  explicit Terminal(TerminalHost* host);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  TerminalHost* host;

  // ---- framework ----
  // Tells the host the emulation and the screen size (after a select, a resize, new settings).
  void noteTerminalSize();
  bool selectEmulation(int32_t id, const char* nameText);  // false: id or name unknown
  bool selectByName(const char* name, bool reset);
  void resetOnConnect();
  void applySettings(const uint8_t* block280);
  int resize(int rows, int cols);
  void receive(uint8_t c);  // trmReceiveChar: capture raw, then the emulation
  void receive(const uint8_t* data, size_t n);
  // One step of a run: a row's worth of printable characters, or else one byte. Answers how
  // many it took (at least one when n > 0).
  size_t receiveStep(const uint8_t* data, size_t n);
  int key(uint16_t code, bool query) { return slots.keyPress(*this, code, query); }
  void clearAndNotify();
  void clearScreen(int mode);
  void reset();
  void addLines(int n);
  void moveCursorByKeys(int col, int row);
  void stop();
  // Screen-update fetch: copies the tracker of the channel into out (240 bytes) and resets it.
  void fetchUpdate(int channel, uint8_t* out);
  // The screen's update record as it stands, left to the window's next fetch (a reader of the
  // screen's text must not take the changes the window has yet to paint).
  void peekUpdate(uint8_t* out) const;

  // Takes the host's live capture and echo words (once the host is fully made).
  void bindHostWords() {
    capMode_ = host->captureModeWord();
    echoFlags_ = host->echoFlagsWord();
  }
  bool capWants(uint32_t cls) const {
    return capMode_ ? ((*capMode_ & 0xC000) == 0x8000 && (*capMode_ & cls)) : host->captureWants(cls);
  }
  bool echoChars() const { return echoFlags_ ? echoMayWant(kEchoChars) : host->echoWantsChars(); }
  // Would print echo take characters, lines or scrolled lines? Without the host's word it may:
  // the host decides.
  enum : uint32_t { kEchoChars = 0x10, kEchoLines = 0x20, kEchoScrolled = 0x40 };
  bool echoMayWant(uint32_t kind) const { return !echoFlags_ || ((*echoFlags_ & 0x300) == 0x100 && (*echoFlags_ & kind)); }

  // ---- parser (received characters) ----
  void loadTable(const SeqEntry* rows, size_t count);
  void buildSeqIndex();
  void parseChar(uint8_t c);
  void clearParams();
  void flushPending();
  // Cells were written from col on: the next report starts there at the latest.
  void notePending(int col) {
    if (!pendingFlag || pendingStart > col) pendingStart = col;
    pendingFlag = true;
  }
  void setCharMap(bool full);
  void applyCharSet(int half, uint8_t designator);
  void sendToHost(const uint8_t* bytes, size_t n);
  void sendToHost(const char* s);

  // ---- screen ----
  bool allocArrays(int rows, int cols);
  void freeArrays();
  // The arrays to a new size (0 rows: the current count), keeping what fits; needs arrays.
  bool resizeArrays(int newRows, int newCols);
  bool hasArrays() const { return !chars.empty(); }
  int pitch() const { return columns + 2; }
  int arrayRow(int screenRow) const {
    // The origin and the row are both inside the screen, so one wrap is all it takes.
    int r = origin + screenRow;
    r -= rows & -int(r >= rows);  // without a branch: which way it goes follows the scrolling
    if (unsigned(r) < unsigned(rows)) [[likely]]
      return r;
    return rows ? ((origin + screenRow) % rows + rows) % rows : 0;
  }
  // The row's text and attributes for writing: the row no longer counts as cleared.
  uint8_t* rowText(int screenRow) {
    const int ar = arrayRow(screenRow);
    touchArrayRow(ar);
    return &chars[size_t(ar) * size_t(pitch())];
  }
  uint32_t* rowAttrs(int screenRow) {
    const int ar = arrayRow(screenRow);
    touchArrayRow(ar);
    return &attrs[size_t(ar) * size_t(pitch())];
  }
  // The row's text for reading only.
  const uint8_t* peekRowText(int screenRow) const { return &chars[size_t(arrayRow(screenRow)) * size_t(pitch())]; }
  // Every row may have changed (an operation on the whole arrays).
  void touchAllRows() { std::fill(clearedRows_.begin(), clearedRows_.end(), 0); }
  size_t rowLength(int screenRow);
  void clearRow(int screenRow);
  void padRow(int screenRow, int col);
  // Before a character goes to column col of screen row r (text is that row's): a row whose
  // text ends before col is padded with blanks up to it. Under the default put-character
  // operation a row's text has no gaps, so only a free cell just before col calls for a look
  // at the row's length (other emulations can end a row's text inside it and use padRow).
  void padText(int r, const uint8_t* text, int col) {
    if ((col > 0) & (text[std::max(col, 1) - 1] == 0)) padRow(r, col);
  }
  // Where the text cursor stands in the update record (held to the screen's limits).
  void textCursor(int row, int col) {
    if (row >= 0) textRow = std::min(row, std::max(limitRows - 1, 0));
    if (col >= 0) textCol = std::min(col, std::max(limitCols, 0));
    tracker.cursorRow = textRow;
    tracker.cursorCol = textCol;
  }
  void markCells(int row, int first, int last) { tracker.markCells(row, first, last); }
  void markRows(int first, int last) { tracker.markRows(first, last); }
  // Each row to backscroll, capture 1024 and print echo, then cleared (erase of the display);
  // empty rows are handed on in one go.
  void handOnAndClearRows(int first, int last);
  void sizeChanged(bool flag);
  void recolourScreen();
  void repaintAll();
  void reverseScreen();

  // ---- colour model ----
  uint32_t computeAttr(int index, uint8_t rend) const;
  int setColourEntry(int index);
  void setEntryValues(int index, int fg, int third, int bg, int base);
  uint8_t setRendition(uint8_t f);
  uint8_t toggleRendition(uint8_t f);
  void setColours(uint32_t fg, uint32_t bg, uint32_t third);
  void recomputeCurrent();
  // The entry's foreground, third colour, background and base rendition flags (zeros for an
  // index outside 0-15).
  std::array<uint8_t, 4> dispGetEntryValues(int index) const;
  // The attribute of an entry (-1: the selected one) with the given rendition flags; the
  // selection, the flags and both save slots stay as they are.
  uint32_t dispGetAttr(int index, uint8_t rend) const;
  // The one-level save slots: selecting an entry with its selection saved, and setting the
  // selected entry's rendition with the flags saved; the restores put them back.
  void dispSelectSaved(int index);
  void dispRestoreSaved();
  void dispSetRenditionSaved(uint8_t rend);
  void dispRestoreRendition();
  struct SavedEntry {
    bool full = false;
    int index = 0;
    uint32_t attr = 0;
  } savedEntry;
  struct SavedRendition {
    bool full = false;
    uint8_t rend = 0;
    uint32_t attr = 0;
  } savedRendition;

  // ---- keys ----
  int kmapLoad(uint32_t resource, KeyTable& table);
  int kmapFind(uint16_t code, const KeyTable& table) const;
  bool kmapReplace(uint16_t code, const uint8_t* lengthPrefixed, KeyTable& table);
  void sendKeyString(int index, const KeyTable& table);
  static void kmapFree(KeyTable& table) { table.items.clear(); }

  // ---- emulation state ----
  EmulatorSlots slots{};
  int32_t emulationId = 0;
  int rows = 24, lastRow = 24, lastCol = 79, columns = 80;
  int curRow = 0, curCol = 0;
  int scrollTop = 0, scrollBottom = 23;
  int origin = 0;
  int textRow = 0, textCol = 0;  // display layer's text cursor
  int limitRows = 24, limitCols = 80;
  int arrayRows = 0, arrayCols = 0;  // the size the screen arrays really have
  int tabInterval = 5;
  std::vector<uint8_t> tabStops;
  uint8_t highestPrintable = 127;
  uint8_t blank = 32;
  uint32_t curAttr = 0, eraseAttr = 0, bgAttr = 0;
  std::array<ColourEntry, 16> colours{};
  int selected = 0;
  uint8_t curRend = 0;
  uint32_t selAttr = 0;
  // parser
  std::vector<SeqEntry> seqRows;
  std::vector<std::array<uint16_t, 256>> seqIndex;  // per state: first row holding a character, or 0xFFFF
  // Per state, what each character's row does: kSeqNone (no row), kSeqDigit and kSeqNext (it
  // collects a parameter character or starts the next parameter and stays in the state),
  // kSeqEnter and kSeqBegin (it only goes to its next state, or clears the parameters on the
  // way there) or kSeqAction (any other row).
  enum : uint8_t { kSeqNone = 0, kSeqDigit = 1, kSeqNext = 2, kSeqEnter = 3, kSeqBegin = 4, kSeqAction = 5 };
  std::vector<std::array<uint8_t, 256>> seqClass;
  std::vector<uint8_t> seqPlainDigits;  // per state: 0-9 collect and ';' starts the next parameter
  int csiState = -1;  // the state ESC [ leads to when both only go there (ESC clearing), or -1
  std::array<uint16_t, 35> stateStart{};
  std::array<uint8_t, 35> stateCount{};
  int stateGroups = 0;
  int state = 0;
  // States (one bit each) in which a C0 control is carried out and the sequence goes on, as
  // the DEC terminals do; CAN, SUB and ESC still end it.
  uint64_t c0InSequence = 0;
  uint8_t rxChar = 0;
  int32_t result = 0;
  std::array<uint8_t, 256> charMap{};
  // Counts the changes to charMap: whoever writes it calls charMapChanged() (setCharMap and
  // applyCharSet do), so a run of text knows when to look at the map again.
  uint32_t charMapVersion = 1;
  void charMapChanged() { ++charMapVersion; }
  int pendingStart = 0;
  bool pendingFlag = false;
  std::array<uint16_t, 10> decParams{};
  std::array<uint32_t, 10> codedParams{};
  int decIndex = 0, codedIndex = 0;
  bool privateMarker = false;
  // modes
  bool autoWrap = false;
  int lineWrapSetting = -1;  // the last applied settings value (none yet)
  bool wrapRequest = false;
  bool insertMode = false, keyboardLocked = false, newLineMode = false, cursorKeyMode = false;
  bool keypadApp = false, originMode = false, wideMode = false, printFormFeed = false, printExtent = false;
  bool reverseScreenMode = false, cursorVisible = true, protectNew = false, mode7 = false, mode10 = false;
  bool autoPrint = false;
  uint16_t modeWord = 0;
  bool tvDisplay1 = false, tvDisplay2 = false;
  bool set8bit = false, setCursorKeypad = false, setKeypadApp = false, setRemoteClear = false;
  bool setUppercase = false, setNullSuppress = false, setScrolling = false;
  uint8_t turnaround = 0;
  bool bellOn = true;
  uint32_t resModule = 0;  // resource module of the key tables
  std::string answerback;
  // chat
  bool chatMode = false;
  std::vector<uint8_t> typed;  // typed-text buffer (oldest first), at most 512
  int chatRow = 0, chatCol = 0, chatPendingStart = 0;
  bool chatPendingFlag = false;
  // ANSI
  int savedRow = 0, savedCol = 0;
  uint32_t savedKeyMode = 0;
  // detectors
  int zmodemStep = 0;
  bool zmodemShowCan = false;
  int zezuvPos = 0;
  // key tables
  std::array<KeyTable, 4> keyTables;
  // terminal object
  int32_t jumpScroll = 0, lineCounter = 0;
  std::array<char, 32> nameText{};
  utility::TermSettingsBlock settings;
  bool ripPendingResize = false, ripPendingFlush = false;
  std::shared_ptr<VtState> vt;
  std::shared_ptr<TvState> tv;
  std::shared_ptr<Ibm3101State> ibm;
  std::shared_ptr<RipState> rip;

  // screen arrays and trackers
  std::vector<uint8_t> chars;
  std::vector<uint32_t> attrs;
  UpdateTracker tracker{2};
  UpdateTracker ripTracker{3};

 private:
  // The runs below are taken only while this is false: raw capture or another parser sees
  // every byte.
  bool bytesWatched() const;
  // Who looks at received bytes one at a time: kWatchBytes (raw capture or another parser: no
  // runs at all), kWatchChars (capture or print echo of characters: no runs of text).
  enum : uint32_t { kWatchBytes = 1, kWatchChars = 2 };
  uint32_t watchedBytes() const;
  size_t printRun(const uint8_t* data, size_t n);
  size_t sequenceRun(const uint8_t* data, size_t n);
  // Whether the character map leaves the printable characters as they are, as found for a
  // version of the map and a highest printable character.
  uint32_t identityVersion_ = 0;
  uint8_t identityHi_ = 0;
  bool identity_ = false;
  // Per array row: the erase attribute it was last cleared with (bit 32 set), or 0 once it may
  // have been written since. A row cleared again with the same attribute is left as it is.
  std::vector<uint64_t> clearedRows_;
  void touchArrayRow(int ar) {
    if (size_t(ar) < clearedRows_.size()) clearedRows_[size_t(ar)] = 0;
  }
  void clearArrayRow(int ar);  // clearRow of an array row, whether or not it was clear
  bool rowIsCleared(int ar) const {
    return size_t(ar) < clearedRows_.size() && clearedRows_[size_t(ar)] == ((uint64_t(1) << 32) | eraseAttr);
  }
  const uint16_t* capMode_ = nullptr;
  const uint32_t* echoFlags_ = nullptr;

 public:

  uint32_t settingsWord0() const { return settings.word(0); }
  int param() const;       // the decimal parameter at the current index
  // The parameter actions (a digit or marker collected, the next parameter begun), here so
  // the parser's own loops take them without a call.
  void collectParamDigit() {
    const uint8_t c = rxChar;
    const size_t di = size_t(std::clamp(decIndex, 0, 9)), ci = size_t(std::clamp(codedIndex, 0, 9));
    decParams[di] = uint16_t(decParams[di] * 10 + (c - '0'));
    if (c == '?' && ci == 0) privateMarker = true;
    uint32_t& cv = codedParams[ci];
    if (privateMarker && c != '?' && cv == 0) cv = 15;
    cv = cv * 16 + uint32_t(c - '0');
  }
  void beginNextParam() {
    decIndex = (decIndex + 1) % 10;
    codedIndex = (codedIndex + 1) % 10;
    decParams[size_t(decIndex)] = 0;
    codedParams[size_t(codedIndex)] = 0;
  }
  int paramAt(int i) const { return (i >= 0 && i < 10) ? decParams[size_t(i)] : 0; }
  uint32_t coded() const { return codedParams[0]; }
};

// The attribute bits of each set of rendition flags.
inline constexpr std::array<uint32_t, 32> kRenditionBits = [] {
  std::array<uint32_t, 32> a{};
  for (uint32_t f = 0; f < 32; ++f) {
    if (f & REND_UNDERLINE) a[f] |= ATTR_UNDERLINE;
    if (f & REND_BOLD) a[f] |= ATTR_BOLD;
    if (f & REND_BLINK) a[f] |= ATTR_BLINK;
    if (f & REND_REVERSE) a[f] |= ATTR_REVERSE;
    if (f & REND_HIDDEN) a[f] |= ATTR_HIDDEN;
  }
  return a;
}();

inline uint32_t Terminal::computeAttr(int index, uint8_t rend) const {
  const ColourEntry& e = colours[size_t(index & 15)];
  return uint32_t(e.fg & 15) | uint32_t(e.bg & 15) << 4 | kRenditionBits[uint8_t(e.base ^ rend) & 31];
}

// Defaults installed by the select operation.
void trmPutChar(Terminal& t);
void trmParseChar(Terminal& t, uint8_t c);
inline bool Terminal::bytesWatched() const { return slots.receiveChar != trmParseChar || capWants(CAP_RAW); }
inline uint32_t Terminal::watchedBytes() const {
  return (bytesWatched() ? uint32_t(kWatchBytes) : 0u) | (capWants(CAP_CHARS) || echoChars() ? uint32_t(kWatchChars) : 0u);
}
int keyDefault(Terminal& t, uint16_t code, bool query);
int keyNone(Terminal& t, uint16_t code, bool query);
void dispSetCursor(Terminal& t, int row, int col);
void dispEraseDisplay(Terminal& t, int mode);
void dispEraseLine(Terminal& t, int mode);
void actScrollLines(Terminal& t, int count, bool up);
void dispShutdown(Terminal& t, bool freeArrays);
int resetNone(Terminal& t, int full);
void afterSelectDefault(Terminal& t);
bool allocScreenDefault(Terminal& t, int rows, int cols);

// Table actions shared by the emulations.
namespace act {
void nop(Terminal&);
void print(Terminal&);
void collectDigit(Terminal&);
void nextParam(Terminal&);
void clearParams(Terminal&);
void collectCoordinate(Terminal&);
void cursorUp(Terminal&);
void cursorDown(Terminal&);
void cursorForward(Terminal&);
void cursorBack(Terminal&);
void cursorPosition(Terminal&);
void index(Terminal&);
void nextLine(Terminal&);
void reverseIndex(Terminal&);
void backspace(Terminal&);
void destructiveBackspace(Terminal&);
void carriageReturn(Terminal&);
void tabStops(Terminal&);
void tabInterval(Terminal&);
void backTab(Terminal&);
void setTab(Terminal&);
void clearTabs(Terminal&);
void lineFeed(Terminal&);
void formFeed(Terminal&);
void bell(Terminal&);
void enquiry(Terminal&);
void eraseInDisplay(Terminal&);
void eraseInLine(Terminal&);
void deleteChars(Terminal&);
void insertChars(Terminal&);
void insertLines(Terminal&);
void deleteLines(Terminal&);
void setScrollRegion(Terminal&);
void statusReport(Terminal&);
void rendition(Terminal&);
void mediaCopy(Terminal&);
void zmodemDetect(Terminal&);
void zezuvDetect(Terminal&);
}  // namespace act

void downAndReturn(Terminal& t, int n);
// A line ends at row: its text goes to the printer (auto print), the print echo and the line
// capture; a form feed goes after it (and to the printer) in place of CR LF.
// A row's text as a line that ended: to auto print (unless mayPrint is false), print echo and
// capture, with a form feed or a line end.
void handOnLine(Terminal& t, int row, bool formFeed = false, bool mayPrint = true);
// The cursor's row ends by a wrap: the pending cells are reported, then the row is handed on.
void finishWrappedRow(Terminal& t);
// The row a line end leads to from row: at the bottom of the region the region scrolls up,
// the last row stays where it is.
int rowAfterLineEnd(Terminal& t, int row);
// Rendition back to plain (SGR 0) with the parameters cleared.
void plainRendition(Terminal& t);
// Reverse screen on or off; the colours change only when the mode does.
void setReverseScreen(Terminal& t, bool on);
// The modes every character-cell reset clears (not the line-end mode, the keypad mode or the
// scroll region).
void clearTerminalModes(Terminal& t);
// Tab stops every tabInterval columns (8 when none is set) across width columns.
void defaultTabStops(Terminal& t, int width);
// One byte of transparent print held in buf: with an end sequence of endLen bytes just
// received (0: none) the text before it goes to the print job and the job ends; otherwise a
// buffer of 39 bytes passes its first chunk bytes on.
void transparentPrintByte(Terminal& t, std::string& buf, size_t endLen, size_t chunk);
// The received byte of a transparent print that ESC and final end.
void transparentPrintUntilEsc(Terminal& t, std::string& buf, char final, size_t chunk);
// The key code with Backspace and Delete exchanged when the settings ask for it (ctrlH: a
// plain code 8 counts as Backspace too).
uint16_t reverseDelBs(const Terminal& t, uint16_t code, bool ctrlH = true);
// The first of the key tables in order (a negative entry is skipped) that holds code: its
// string is sent unless query; no table: the default key operation.
int keyFromTables(Terminal& t, uint16_t code, const int* order, size_t n, bool query);
void carriageReturnChat(Terminal& t);
void lineFeedChat(Terminal& t);
void screenReset(Terminal& t);  // the shared screen reset of the resets
void answerZezuvStart(Terminal& t);
void printLine(Terminal& t, const char* text, size_t len);

// The emulations of this engine.
bool initAnsi(Terminal& t, bool reset);
bool initCompuServe(Terminal& t, bool reset);
bool initTty(Terminal& t, bool reset);
int ansiReset(Terminal& t, int full);
int ttyReset(Terminal& t, int full);
int keyAnsi(Terminal& t, uint16_t code, bool query);
bool initVt100(Terminal& t, bool first);
bool initVt52(Terminal& t, bool first);
bool initVt220(Terminal& t, bool first);
bool initWang(Terminal& t, bool first);
bool initIbm3278(Terminal& t, bool first);
bool initRenx3278(Terminal& t, bool first);
bool initTeleVideo(Terminal& t, bool first);
bool initIbm3101(Terminal& t, bool first);
bool initAdm3a(Terminal& t, bool first);
bool initRipscrip(Terminal& t, bool first);
// The VT put-character operation in the print run: whether a run may be written for it, and
// what follows a run written (the protected bits of its cells).
bool vtPrintRunAllowed(Terminal& t);
void vtPrintRunDone(Terminal& t, int row, int first, int last);
// VT100 to VT320: the 132-column setting of the settings block.
void vtApplySettings(Terminal& t);
// RIPscrip: moves collected command text towards the client (sub-codes 17, 20, 22).
void ripFlush(Terminal& t);
// RIPscrip: the client released link hold bits (64 resize, 128 flush, 256 text).
void ripRelease(Terminal& t, uint32_t bits);
// Registers the key-table resources of the emulations with the utility library (once).
void registerKeyTables();

// Character set names to UTF-8 (the PC character set).
const char* cp437ToUtf8(uint8_t c);

}  // namespace engine
