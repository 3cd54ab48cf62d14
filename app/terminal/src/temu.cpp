/*
 * Keeps a local copy of the engine's screen as rows of characters and attributes, and talks to the
 * engine through request blocks that the answer overwrites. A start takes the channel from the
 * session, sends the wanted size, asks for the real one and allocates the rows. Each later fetch
 * goes through takeUpdate, which first adapts the size, then copies changed cells or feeds
 * graphics text. The rows form a ring whose origin is the array index of the top screen row. Under
 * emulation 123 a graphics object is drawn from the same rows.
 */
#include "terminal/temu.h"

#include <algorithm>
#include <cstring>
#include <cstdio>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "session/context.h"
#include "session/initserv.h"
#include "terminal/backscroll.h"
#include "terminal/graphics.h"
#include "terminal/layout.h"
#include "utility/termset.h"

namespace terminal {

// Built at compile time, so static initialisers elsewhere can read it in whatever order they run.
constinit const std::array<Rgb, 16> kPalette = [] {
  std::array<Rgb, 16> p{};
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = rgb(utility::kTermPalette[i].r, utility::kTermPalette[i].g, utility::kTermPalette[i].b);
  return p;
}();

int colorNearestIndex(const std::array<Rgb, 16>& palette, Rgb c) {
  return utility::paletteNearestIndex(palette, [](Rgb e) { return std::array<int, 3>{red(e), green(e), blue(e)}; },
                                      red(c), green(c), blue(c));
}

// One shared, writable set. A change reaches the engine and the backscroll colours only when
// temuUpdateColors runs again.
SystemColours& systemColours() {
  static SystemColours colours;
  return colours;
}

namespace {

// Every block starts with the word 1 and the request number; arguments and answers follow from
// offset 8. The size must be at least 8 and leave room for the answer, and unset arguments go out
// as zero.
std::vector<uint8_t> termRequest(uint32_t sub, size_t size) {
  std::vector<uint8_t> r(size, 0);
  plat::putU32(r.data(), 1);
  plat::putU32(r.data() + 4, sub);
  return r;
}

// The channel is null until temuStartEmulation has copied it from the session, so this is false
// before the first start.
bool engineUp(const TerminalEmulation* t) { return t && t->channel && t->channel->engineWindow; }

// Request and answer share one buffer: after a return of 0 the caller reads its results from r,
// and the arguments it put there may be gone.
int send(TerminalEmulation* t, std::vector<uint8_t>& r) {
  if (!t || !t->channel) return 1;
  return session::engSendRequest(t->channel, r.data(), r.size(), r.data());
}

// Zero bytes become blanks here, so a stored row has none and the string from temuGetRowText does
// not end early.
uint8_t shown(uint8_t ch) { return ch == 0 || ch == 0xFF ? uint8_t(' ') : ch; }

}  // namespace

// Constructor and destructor sit where the headers of the graphics and backscroll types are
// included, because destroying the owning pointers needs complete types.
TerminalEmulation::TerminalEmulation() = default;
TerminalEmulation::~TerminalEmulation() = default;

// Empty until someone assigns a maker; until then startGraphics makes no object and emulation 123
// runs with its text rows alone.
GraphicsMaker& graphicsMaker() {
  static GraphicsMaker maker;
  return maker;
}

namespace {

// The graphics emulation object for emulation 123: cursor Blink on, made from the settings.
void startGraphics(TerminalEmulation* t) {
  // The old object and the half-read command state go first, so they are gone even when the checks
  // below make no new object.
  t->graphics.reset();
  t->graphicsAfterBar = t->graphicsResizePending = false;
  if (!t->settings || t->settings->working.emulationId() != 123 || !graphicsMaker()) return;
  utility::TermSettingsBlock& w = t->settings->working;
  // This changes the working settings themselves, so temuCursorBlinks reports true afterwards as
  // well.
  w.setWord(0, w.word(0) | utility::TS_CURSOR_BLINK);
  GraphicsStart start;
  start.scrolling = (w.word(0) >> 18) & 1;
  start.inverted8BitControls = ((w.word(0) >> 10) & 1) ? 0 : 1;
  start.textColour = w.byteAt(10);
  start.backgroundColour = w.byteAt(11);
  t->graphics = graphicsMaker()(*t, start);
}

void applyGraphicsOptions(TerminalEmulation* t) {
  if (!t->graphics || !t->settings) return;
  // Starts from the object's current options so that the fields not set below keep their values.
  GraphicsOptions o = t->graphics->options();
  const utility::TermSettingsBlock& w = t->settings->working;
  o.fieldTabbing = (w.word(4) >> 9) & 1;
  o.buttonHotKeys = (w.word(4) >> 10) & 1;
  o.protectedMode = (w.word(4) >> 14) & 1;
  o.iconFolder = w.iconFolder();
  t->graphics->setOptions(o);
}

void openGraphics(TerminalEmulation* t) {
  if (!t->graphics || !t->settings) return;
  // The object is opened before its options are set, and temuStartEmulation calls this only after
  // the engine has been sent its size.
  t->graphics->open();
  applyGraphicsOptions(t);
}

// Each piece of graphics text is answered at once for the holds its commands set: a size after
// "*" or "w" (1/20) and the cursor after "H", "e" or "g" (1/17). Whether the command acted or
// not (a hidden text window, a refused size), the line never waits on a hold nobody releases.
void releaseResize(TerminalEmulation* t) {
  int cols = 0, rows = 0;
  t->graphics->textSize(&cols, &rows);
  // A text window with no size of its own answers with the engine's present size, which releases
  // the hold without asking for another screen size.
  if (cols <= 0 || rows <= 0) temuQueryScreenSize(t, &rows, &cols);
  auto r = termRequest(20, 16);
  plat::putU32(r.data() + 8, uint32_t(rows));
  plat::putU32(r.data() + 12, uint32_t(cols));
  send(t, r);
  ++t->holdReleases;
}

void releaseCursor(TerminalEmulation* t) {
  int col = 0, row = 0;
  t->graphics->textCursor(&col, &row);
  // The same block as in temuSetCursorPos, column before row, with the flag at offset 16 left
  // zero. The size request above has rows before columns.
  auto r = termRequest(17, 20);
  plat::putU32(r.data() + 8, uint32_t(col));
  plat::putU32(r.data() + 12, uint32_t(row));
  send(t, r);
  ++t->holdReleases;
}

// Feeds a piece of graphics text to the object. A "*" or "w" command is released as soon as it
// ended, and the engine's screen, which the size clears, is drawn before the commands after it:
// the blank rows of that clear never cover the graphics that follow.
void feedGraphicsText(TerminalEmulation* t, const std::string& piece) {
  // Cursor holds are gathered for the whole piece and released once. The two command flags live in
  // the emulation instead, so a bar ending one piece and the letter opening the next are still
  // read as one command.
  bool cursor = false;
  size_t from = 0;
  // The object is tested on every round because the screen fetch below can restart the emulation,
  // which replaces or drops it.
  for (size_t i = 0; i < piece.size() && t->graphics; ++i) {
    const char ch = piece[i];
    if (t->graphicsAfterBar) {
      t->graphicsResizePending |= ch == '*' || ch == 'w';
      cursor |= ch == 'H' || ch == 'e' || ch == 'g';
    }
    t->graphicsAfterBar = ch == '|';
    // A bar or carriage return ends the command unless a backslash stands before it. In
    // "|w0010|L05" the w at index 1 sets the flag and the bar at 6 ends it: characters 0 to 6 are
    // fed, and from becomes 7 for the rest.
    if (t->graphicsResizePending && (ch == '|' || ch == '\r') && !(i > 0 && piece[i - 1] == '\\')) {
      t->graphics->putHostText(std::string_view(piece).substr(from, i + 1 - from));
      from = i + 1;
      t->graphicsResizePending = false;
      if (!t->graphics) return;
      // Comes after the command was fed, because the size sent is read back from the object.
      releaseResize(t);
      temuUpdateScreen(t, 2);
    }
  }
  if (!t->graphics) return;
  if (from < piece.size()) t->graphics->putHostText(std::string_view(piece).substr(from));
  // A size command the piece did not end is released with it all the same.
  if (t->graphics && t->graphicsResizePending) {
    t->graphicsResizePending = false;
    releaseResize(t);
  }
  // Released last, when all the text has gone in and the cursor stands at its final place.
  if (t->graphics && cursor) releaseCursor(t);
}

// The cells an update changed, drawn into the graphics object's text window.
void drawGraphicsCells(TerminalEmulation* t, const uint8_t* u) {
  if (!t->graphics || !t->hasArrays()) return;
  auto i32 = [&](size_t off) { return int32_t(plat::getU32(u + off)); };
  auto drawRow = [&](int row, int first, int last) {
    if (row < 0 || row >= t->displayRows) return;
    first = std::max(first, 0);
    last = std::min(last, t->displayColumns - 1);
    if (first > last) return;
    // temuApplyUpdate has already stored the new origin, so this index finds the row the update
    // has just filled.
    const int ri = t->engineRowIndex(row);
    t->graphics->drawCells(t->chars[size_t(ri)].data() + first, t->attrs[size_t(ri)].data() + first, row, first,
                           last - first + 1);
  };
  if (u[SU_KIND] == 2) {
    drawRow(i32(SU_ROW), i32(SU_FIRST_COL), i32(SU_LAST_COL));
  } else if (u[SU_KIND] == 1) {
    // After a scroll every row is redrawn: the ring only moves its origin, but the graphics window
    // draws by screen row, and each row may now hold other text.
    const bool scrolled = i32(SU_SCROLL) != 0;
    const int64_t index = i32(SU_FLAG_INDEX);
    for (int i = 0; i < t->displayRows; ++i) {
      int64_t f = index + i;
      // A flag outside the record counts as changed. With index -2, rows 0 and 1 are drawn
      // regardless and row 2 is judged by flag 0.
      bool changed = scrolled || f < 0 || f >= int64_t(SU_FLAG_COUNT) || u[SU_FLAGS + size_t(f)] != 0;
      if (changed) drawRow(i, 0, t->displayColumns - 1);
    }
  }
}

}  // namespace

// True means the object was dropped or its making was tried, false that at most its options
// changed. The wish is read from emulationId, but startGraphics reads the id in the working
// settings, so both must be 123 for an object to appear.
bool temuGraphicsSettingsChanged(TerminalEmulation* t) {
  if (!t) return false;
  const bool wanted = t->emulationId == 123;
  if (wanted && !t->graphics) {
    startGraphics(t);
    openGraphics(t);
    // A new object has seen none of the earlier updates, so the stored rows are drawn into it at
    // once.
    temuRedrawGraphicsCells(t);
    return true;
  }
  if (!wanted && t->graphics) {
    t->graphics.reset();
    return true;
  }
  applyGraphicsOptions(t);
  return false;
}

void temuRedrawGraphicsCells(TerminalEmulation* t) {
  if (!t || !t->graphics || !t->hasArrays()) return;
  for (int i = 0; i < t->displayRows; ++i) {
    const int ri = t->engineRowIndex(i);
    t->graphics->drawCells(t->chars[size_t(ri)].data(), t->attrs[size_t(ri)].data(), i, 0, t->displayColumns);
  }
}

// Turns a screen row into its array index. With 24 rows and origin 20, row 5 gives 25 % 24 = 1;
// with origin 0, row -1 gives 23. The sum is 64 bits wide so that it cannot overflow.
int TerminalEmulation::engineRowIndex(int i) const {
  if (allocRows <= 0) return 0;
  int64_t r = (int64_t(origin) + i) % allocRows;
  if (r < 0) r += allocRows;
  return int(r);
}

bool temuCreate(std::unique_ptr<TerminalEmulation>* out, session::SessionContext* session,
                utility::TerminalSettings* settings) {
  // Only the object is made here: it has no channel and no rows until temuStartEmulation. Session
  // and settings are borrowed, and settings may be null.
  auto t = std::make_unique<TerminalEmulation>();
  t->session = session;
  t->settings = settings;
  if (settings) t->emulationId = settings->working.emulationId();
  *out = std::move(t);
  return true;
}

// Replaces all rows with blanks and puts the ring back to its start. The stored dimensions are set
// together with the arrays, because the copying code takes its index limits from them.
void temuAllocRows(TerminalEmulation* t, int rows, int columns, uint32_t attr) {
  rows = std::max(rows, 0);
  columns = std::max(columns, 0);
  t->chars.assign(size_t(rows), std::vector<uint8_t>(size_t(columns), ' '));
  t->attrs.assign(size_t(rows), std::vector<uint32_t>(size_t(columns), attr));
  t->blinkFlags.assign(size_t(rows), 0);
  temuSetScreenDims(t, rows, columns);
  t->origin = 0;
}

int temuStartEmulation(TerminalEmulation* t) {
  if (!t) return 1;
  if (t->session) t->channel = t->session->channel;
  // Also the way out when the engine's window is gone; nothing has been allocated or sent by then.
  if (!engineUp(t)) return 1;
  if (t->settings) {
    t->emulationId = t->runningId = t->settings->working.emulationId();
    startGraphics(t);
    // The size sent is a wish. The rows are allocated from the size the engine reports afterwards,
    // not from the settings.
    auto r = termRequest(20, 16);
    plat::putU32(r.data() + 8, t->settings->working.rows());
    plat::putU32(r.data() + 12, t->settings->working.columns());
    if (int rc = send(t, r); rc != 0) return rc;
  }
  openGraphics(t);
  // With rows already present the contents are kept and only fitted to the size the engine
  // reports.
  if (t->hasArrays()) {
    temuResizeRows(t);
    return 0;
  }
  int rows = 0, cols = 0;
  if (temuQueryScreenSize(t, &rows, &cols) != 0 || rows <= 0 || cols <= 0) return 1;
  temuAllocRows(t, rows, cols, 0);
  if (t->session && t->session->screenUpdate.size() >= SU_SIZE) plat::putU32(t->session->screenUpdate.data() + 4, 0);
  // The backscroll takes its line width from allocColumns, so the rows have to be allocated first.
  t->cache.reset(bscCreate(t->session, t->allocColumns));
  // Runs last because it ends by writing the engine's attribute into every cell, in place of the 0
  // the rows were allocated with.
  if (temuUpdateColors(t) != 0) return 1;
  return 0;
}

int temuStop(TerminalEmulation* t) {
  if (!t) return 0;
  int rc = 0;
  // The engine is told only while its window exists. The local state is dropped either way, and a
  // failed request changes just the return value.
  if (engineUp(t)) {
    auto r = termRequest(3, 8);
    rc = send(t, r);
  }
  t->graphics.reset();
  t->chars.clear();
  t->attrs.clear();
  t->blinkFlags.clear();
  t->cache.reset();
  return rc;
}

// On failure rows and columns keep what the caller put there, which is why callers set them to 0
// beforehand.
int temuQueryScreenSize(TerminalEmulation* t, int* rows, int* columns) {
  auto r = termRequest(1, 16);
  int rc = send(t, r);
  if (rc == 0) {
    *rows = int32_t(plat::getU32(r.data() + 8));
    *columns = int32_t(plat::getU32(r.data() + 12));
  }
  return rc;
}

void temuSetScreenDims(TerminalEmulation* t, int rows, int columns) {
  t->displayRows = t->allocRows = rows;
  t->allocColumns = columns;
  // Every column shows, also the last of an odd count (81 columns show 81).
  t->displayColumns = columns;
}

int temuResizeRows(TerminalEmulation* t) {
  int rows = 0, cols = 0;
  if (temuQueryScreenSize(t, &rows, &cols) != 0 || rows <= 0 || cols <= 0) return 1;
  // Limits the engine gives no screen beyond; anything larger is a garbled answer.
  rows = std::min(rows, 255);
  cols = std::min(cols, 255);
  const int oldRows = t->allocRows, oldCols = t->allocColumns;
  // An unchanged size keeps every cell and does not call resized.
  if (rows == oldRows && cols == oldCols && t->hasArrays()) return 0;
  uint32_t attr = 0;
  // Cells the new size adds take the engine's current attribute, or 0 if the query fails.
  temuQueryAttribute(t, &attr);
  // Rows keep their ring place: the screen order is rebuilt from the old origin, so the engine's
  // next update (which names its own origin) finds full rows everywhere.
  std::vector<std::vector<uint8_t>> nc(size_t(rows), std::vector<uint8_t>(size_t(cols), ' '));
  std::vector<std::vector<uint32_t>> na(size_t(rows), std::vector<uint32_t>(size_t(cols), attr));
  // Copies by array index, not by screen row: going from 24 to 20 rows drops array rows 20 to 23,
  // wherever they stood on the screen.
  for (int i = 0; i < std::min(rows, oldRows); ++i) {
    const auto& src = t->chars[size_t(i)];
    const auto& sa = t->attrs[size_t(i)];
    std::copy_n(src.begin(), std::min<size_t>(src.size(), size_t(cols)), nc[size_t(i)].begin());
    std::copy_n(sa.begin(), std::min<size_t>(sa.size(), size_t(cols)), na[size_t(i)].begin());
  }
  t->chars = std::move(nc);
  t->attrs = std::move(na);
  t->blinkFlags.assign(size_t(rows), 0);
  temuSetScreenDims(t, rows, cols);
  // An origin of 22 lies outside a ring of 20 rows, so it starts again at 0 until the next update
  // names one.
  if (t->origin >= rows) t->origin = 0;
  if (cols != oldCols && t->cache) bscSetLineWidth(t->cache.get(), oldCols, cols);
  // Called after the arrays and dimensions are in place, because the callback lays out the view
  // from them. A change of rows alone calls it too, with equal column counts.
  if (t->resized) t->resized(oldCols, cols);
  return 0;
}

void temuApplyUpdate(TerminalEmulation* t, const uint8_t* u, size_t usize, const uint8_t* ec, size_t csize,
                     const uint8_t* ea, size_t asize) {
  // All later reads use fixed offsets into the record, so a shorter one is refused whole.
  if (!t || !u || usize < SU_SIZE || !t->hasArrays()) return;
  const int rows = t->allocRows, cols = t->allocColumns;
  // The engine's buffers hold two more cells per row than are shown, so rows must be stepped by
  // this pitch and not by cols.
  const size_t pitch = size_t(cols) + 2;
  auto i32 = [&](size_t off) { return int32_t(plat::getU32(u + off)); };
  // Copies cells FIRST..LAST of ring row P from the engine's buffers, inside every bound.
  auto copyRow = [&](int p, int first, int last) {
    if (p < 0 || p >= rows || !ec) return;
    first = std::max(first, 0);
    last = std::min(last, cols - 1);
    if (first > last) return;
    for (int c = first; c <= last; ++c) {
      // With 80 columns the pitch is 82, so row 3, column 5 is cell 3 * 82 + 5 = 251 and its
      // attribute is at bytes 1004 to 1007. A cell past the end of a buffer keeps its old value.
      size_t cell = size_t(p) * pitch + size_t(c);
      if (cell < csize) t->chars[size_t(p)][size_t(c)] = shown(ec[cell]);
      if (ea && (cell + 1) * 4 <= asize) t->attrs[size_t(p)][size_t(c)] = plat::getU32(ea + cell * 4);
    }
  };
  // Works from the record's origin, since t->origin still holds the previous one while rows are
  // copied.
  auto ringOf = [&](int64_t origin, int64_t i) {
    int64_t r = (origin + i) % rows;
    return int(r < 0 ? r + rows : r);
  };
  const uint8_t kind = u[SU_KIND];
  const int32_t newOrigin = i32(SU_ORIGIN);
  if (kind == 2) {
    int32_t row = i32(SU_ROW);
    if (row >= 0 && row < rows) copyRow(ringOf(newOrigin, row), i32(SU_FIRST_COL), i32(SU_LAST_COL));
  } else if (kind == 1) {
    const int32_t top = std::clamp(i32(SU_TOP), 0, rows - 1), bottom = std::clamp(i32(SU_BOTTOM), 0, rows - 1);
    // A scroll longer than the screen replaces every row anyway, and the limit keeps the row
    // arithmetic below in range.
    const int32_t c = std::clamp(i32(SU_SCROLL), -rows, rows);
    // Lines that went by without being part of the scroll count as new for the backscroll too:
    // scroll 3 with 2 extra gives 5. A downward scroll adds lines only if the extra ones outnumber
    // it.
    const int64_t n = int64_t(c) + std::max<int64_t>(0, i32(SU_EXTRA_LINES));
    if (n > 0 && t->cache) bscSetNewLines(t->cache.get(), int(std::min<int64_t>(n, 1 << 20)));
    if (c > 0) {
      // Only the rows scrolled in are copied here: bottom 23 and scroll 3 give rows 21 to 23. The
      // others keep their array places as the origin moves, unless their flags say they changed.
      for (int i = std::max(0, bottom - c + 1); i <= bottom; ++i) copyRow(ringOf(newOrigin, i), 0, cols - 1);
    } else if (c < 0) {
      // Scrolling down brings rows in at the top: top 0 and scroll -2 give rows 0 and 1.
      for (int i = top; i <= std::min(top - c - 1, rows - 1); ++i) copyRow(ringOf(newOrigin, i), 0, cols - 1);
    }
    // The changed-row flags start at the record's index; a row whose flag lies outside the
    // record cannot be told unchanged, so it is copied.
    const int64_t index = i32(SU_FLAG_INDEX);
    for (int i = 0; i < rows; ++i) {
      int64_t f = index + i;
      bool changed = f < 0 || f >= int64_t(SU_FLAG_COUNT) || u[SU_FLAGS + size_t(f)] != 0;
      if (changed) copyRow(ringOf(newOrigin, i), 0, cols - 1);
    }
    if (t->layout && c != 0) {
      // A selection reaching into the backscroll moves up with the lines that scrolled.
      SessionWindowLayout* l = t->layout;
      // Negative rows lie in the backscroll. Both ends move together, so start -1 and end 2 become
      // -4 and -1 after a scroll of 3; a selection wholly on the screen stays put.
      if (l->selStart.row < 0 || l->selEnd.row < 0) {
        l->selStart.row -= c;
        l->selEnd.row -= c;
      }
    }
    t->origin = ringOf(newOrigin, 0);
  }
  if (kind == 1 || kind == 2) t->origin = ringOf(newOrigin, 0);
  // The cursor is taken from every record applied here, even one whose kind changes no rows.
  if (t->layout) t->layout->cursor = TermPos{i32(SU_CURSOR_COL), i32(SU_CURSOR_ROW)};
}

namespace {

// Takes one fetched update record: a screen record (kind 1 or 2, the arrays' copies hc and ha)
// is applied to the rows and drawn into the graphics object; graphics text (kind 3) is fed to it.
int takeUpdate(TerminalEmulation* t, const uint8_t* record, plat::HGLOBAL hc, plat::HGLOBAL ha) {
  // Kept in the emulation because the record passed in belongs to the caller's request block.
  std::memcpy(t->lastUpdate.data(), record, SU_SIZE);
  if (t->session && t->session->screenUpdate.size() >= SU_SIZE)
    std::memcpy(t->session->screenUpdate.data(), record, SU_SIZE);
  // The size is settled before any cell is copied: the pitch and the ring both depend on it, and
  // cells read with the old width would land in the wrong places.
  if (plat::getU32(t->lastUpdate.data() + SU_SIZE_CHANGED) != 0 || !t->hasArrays()) {
    if (!t->hasArrays()) {
      if (temuStartEmulation(t) != 0) return 1;
    } else {
      temuResizeRows(t);
    }
  }
  const uint8_t* pc = hc ? plat::globalLock(hc) : nullptr;
  const uint8_t* pa = ha ? plat::globalLock(ha) : nullptr;
  // The cells go into the rows first and are drawn second, because drawing reads the rows and not
  // the engine's buffers.
  if (t->lastUpdate[SU_KIND] != 3) {
    temuApplyUpdate(t, t->lastUpdate.data(), SU_SIZE, pc, pc ? plat::globalSize(hc) : 0, pa,
                    pa ? plat::globalSize(ha) : 0);
    drawGraphicsCells(t, t->lastUpdate.data());
  }
  // Both buffers are unlocked before graphics text is fed, since feeding can fetch another update.
  if (pc) plat::globalUnlock(hc);
  if (pa) plat::globalUnlock(ha);
  if (t->lastUpdate[SU_KIND] == 3 && t->graphics) {
    const char* text = reinterpret_cast<const char*>(t->lastUpdate.data() + SU_TEXT);
    // A copy: the record is fetched again while the piece is fed.
    const std::string piece(text, strnlen(text, SU_SIZE - SU_TEXT));
    feedGraphicsText(t, piece);
  }
  return 0;
}

}  // namespace

int temuUpdateScreen(TerminalEmulation* t, uint8_t channelByte) {
  if (!t || !t->channel) return 1;
  auto r = termRequest(2, 20 + SU_SIZE + 4);
  // Byte 20 names the wanted channel on the way out, 2 for the screen and 3 for graphics text. The
  // answer puts its record at the same place, with the character and attribute handles at offsets
  // 12 and 16.
  r[20] = channelByte;
  int rc = send(t, r);
  if (rc != 0) return 1;
  return takeUpdate(t, r.data() + 20, plat::getU32(r.data() + 12), plat::getU32(r.data() + 16));
}

int temuUpdateScreenThenGraphics(TerminalEmulation* t, const std::function<void()>& between) {
  if (!t || !t->channel) return 1;
  constexpr size_t kSecond = 20 + SU_SIZE + 4;
  auto r = termRequest(2, kSecond + SU_SIZE);
  // 4 asks for both records in one answer; the graphics one lies at kSecond, behind the screen
  // record and its four spare bytes.
  r[20] = 4;
  if (send(t, r) != 0) return 1;
  // The graphics text is the engine's no longer: it is taken even when the screen's was not.
  const int rc = takeUpdate(t, r.data() + 20, plat::getU32(r.data() + 12), plat::getU32(r.data() + 16));
  if (rc == 0 && between) between();
  // Graphics text has no cell buffers, hence the zero handles. The result is 0 only if both
  // records were taken.
  return takeUpdate(t, r.data() + kSecond, 0, 0) | rc;
}

int temuGetDisplaySize(const TerminalEmulation* t, int* rows, int* columns) {
  if (!t) return 1;
  *rows = t->displayRows;
  *columns = t->displayColumns;
  return 0;
}

int temuGetOrigin(const TerminalEmulation* t, int* origin) {
  if (!t) return 1;
  *origin = t->origin;
  return 0;
}

int temuGetCharRows(const TerminalEmulation* t, int* rows) {
  if (!t) return 1;
  *rows = t->allocRows;
  return 0;
}

// The text is always terminated and cut to fit: a buffer of 11 takes at most 10 characters. Rows
// outside the screen wrap round the ring.
void temuGetRowText(const TerminalEmulation* t, int row, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  if (!t || !t->hasArrays()) return;
  const auto& r = t->chars[size_t(t->engineRowIndex(row))];
  size_t n = std::min<size_t>(size_t(t->displayColumns), r.size());
  n = std::min(n, size - 1);
  std::memcpy(buffer, r.data(), n);
  buffer[n] = 0;
}

session::EngineChannel* temuGetChannel(const TerminalEmulation* t) { return t ? t->channel : nullptr; }
session::SessionContext* temuGetContext(const TerminalEmulation* t) { return t ? t->session : nullptr; }

int temuUpdateColors(TerminalEmulation* t) {
  if (!t) return 1;
  const SystemColours& s = systemColours();
  // Stands in when there are no settings, so the reads below need no null test.
  utility::TermSettingsBlock defaults;
  const utility::TermSettingsBlock& w = t->settings ? t->settings->working : defaults;
  auto pick = [&](uint8_t index, Rgb system) { return index > 15 ? system : kPalette[index]; };
  // A settings byte above 15 means the system colour. The backscroll keeps that colour exactly,
  // while the engine takes palette indices, so the text colours below are matched to the nearest
  // entry.
  t->backscrollBackground = pick(w.byteAt(14), s.buttonFace);
  t->backscrollText = pick(w.byteAt(13), s.buttonText);
  int text = w.byteAt(10) > 15 ? colorNearestIndex(kPalette, s.windowText) : w.byteAt(10);
  int back = w.byteAt(11) > 15 ? colorNearestIndex(kPalette, s.window) : w.byteAt(11);
  // The graphics emulation's text window stands on its black picture: the system colours there
  // are the picture's own, light grey on black.
  if (t->emulationId == 123) {
    if (w.byteAt(10) > 15) text = 7;
    if (w.byteAt(11) > 15) back = 0;
  }
  int bold = w.byteAt(12) > 15 ? colorNearestIndex(kPalette, s.activeCaption) : w.byteAt(12);
  temuSendColors(t, text, back, bold);
  return 0;
}

// The low four bits are the text colour and the next four the background; reverse swaps them.
// Attribute 0x1F gives index 1, and the same value with the reverse bit gives 15.
int temuSetBackgroundBrush(TerminalEmulation* t, uint32_t attribute) {
  if (!t) return 1;
  int index = (attribute & ATTR_REVERSE) ? int(attribute & 0xF) : int((attribute >> 4) & 0xF);
  t->currentBackground = kPalette[size_t(index)];
  return 0;
}

int temuQueryAttribute(TerminalEmulation* t, uint32_t* attribute) {
  auto r = termRequest(8, 12);
  int rc = send(t, r);
  if (rc == 0) *attribute = plat::getU32(r.data() + 8);
  return rc;
}

int temuSendColors(TerminalEmulation* t, int text, int background, int bold) {
  auto r = termRequest(4, 20);
  plat::putU32(r.data() + 8, uint32_t(text));
  plat::putU32(r.data() + 12, uint32_t(background));
  plat::putU32(r.data() + 16, uint32_t(bold));
  int rc = send(t, r);
  t->boldIndex = bold;
  // Follows the colour request, so the attribute read back and written into the cells is the one
  // in force after it. The return value is still that of the colour request.
  temuRefreshAttributes(t);
  return rc;
}

int temuRefreshAttributes(TerminalEmulation* t) {
  auto r = termRequest(5, 8);
  int rc = send(t, r);
  uint32_t attr = 0;
  if (temuQueryAttribute(t, &attr) == 0) {
    temuSetBackgroundBrush(t, attr);
    // Every stored cell gets this one attribute; colours of single cells come back only with later
    // updates.
    for (auto& row : t->attrs) std::fill(row.begin(), row.end(), attr);
  }
  return rc;
}

// Only the engine is asked to clear. The rows kept here change when a later update is fetched.
int temuClearScreen(TerminalEmulation* t, int mode) {
  if (!engineUp(t)) return 1;
  auto r = termRequest(12, 12);
  plat::putU32(r.data() + 8, uint32_t(mode));
  return send(t, r);
}

int temuReset(TerminalEmulation* t) {
  if (!engineUp(t)) return 1;
  auto r = termRequest(13, 8);
  return send(t, r);
}

int temuSetCursorPos(TerminalEmulation* t, int column, int row, int flag) {
  if (!engineUp(t)) return 1;
  auto r = termRequest(17, 20);
  plat::putU32(r.data() + 8, uint32_t(column));
  plat::putU32(r.data() + 12, uint32_t(row));
  plat::putU32(r.data() + 16, uint32_t(flag));
  return send(t, r);
}

// Overwrites the whole working block with the engine's. emulationId is not touched, so a changed
// emulation has to be taken over by the caller.
int temuFetchSettings(TerminalEmulation* t) {
  if (!engineUp(t)) return 1;
  auto r = termRequest(18, 8 + utility::kTermSettingsSize);
  int rc = send(t, r);
  if (rc == 0 && t->settings) std::memcpy(t->settings->working.bytes.data(), r.data() + 8, utility::kTermSettingsSize);
  return rc;
}

int temuSetJumpScroll(TerminalEmulation* t, int increment) {
  if (!t || !t->channel) return 1;
  auto r = termRequest(10, 12);
  plat::putU32(r.data() + 8, uint32_t(increment));
  return send(t, r);
}

int temuQueryJumpScroll(TerminalEmulation* t, int* increment) {
  auto r = termRequest(11, 12);
  int rc = send(t, r);
  if (rc == 0) *increment = int32_t(plat::getU32(r.data() + 8));
  return rc;
}

int temuRestoreDefaultTabs(TerminalEmulation* t) {
  if (!engineUp(t)) return 1;
  auto r = termRequest(16, 8);
  return send(t, r);
}

// Here 0 means the key was not claimed, which is also the answer while the engine is down, so the
// caller keeps the key for itself.
int temuSendKey(TerminalEmulation* t, uint16_t keyCode) {
  if (!engineUp(t)) return 0;
  return session::engEmulationClaimsKey(t->channel, keyCode) == 1 ? 1 : 0;
}

// Without settings the shape is 1.
int temuCursorShape(const TerminalEmulation* t) {
  return t && t->settings ? int(t->settings->working.bits(0, 3, 2)) : 1;
}

bool temuCursorBlinks(const TerminalEmulation* t) {
  return t && t->settings && (t->settings->working.word(0) & utility::TS_CURSOR_BLINK);
}

// -1 says that no palette entry is chosen for bold, either for lack of settings or because the
// byte is above 15 and means the system colour.
int temuBoldSetting(const TerminalEmulation* t) {
  if (!t || !t->settings) return -1;
  uint8_t b = t->settings->working.byteAt(12);
  return b > 15 ? -1 : b;
}

}  // namespace terminal
