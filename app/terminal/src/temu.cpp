#include "terminal/temu.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "session/context.h"
#include "session/initserv.h"
#include "terminal/backscroll.h"
#include "terminal/layout.h"
#include "utility/termset.h"

namespace terminal {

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

SystemColours& systemColours() {
  static SystemColours colours;
  return colours;
}

namespace {

std::vector<uint8_t> termRequest(uint32_t sub, size_t size) {
  std::vector<uint8_t> r(size, 0);
  plat::putU32(r.data(), 1);
  plat::putU32(r.data() + 4, sub);
  return r;
}

bool engineUp(const TerminalEmulation* t) { return t && t->channel && t->channel->engineWindow; }

int send(TerminalEmulation* t, std::vector<uint8_t>& r) {
  if (!t || !t->channel) return 1;
  return session::engSendRequest(t->channel, r.data(), r.size(), r.data());
}

uint8_t shown(uint8_t ch) { return ch == 0 || ch == 0xFF ? uint8_t(' ') : ch; }

}  // namespace

TerminalEmulation::TerminalEmulation() = default;
TerminalEmulation::~TerminalEmulation() = default;

int TerminalEmulation::engineRowIndex(int i) const {
  if (allocRows <= 0) return 0;
  int64_t r = (int64_t(origin) + i) % allocRows;
  if (r < 0) r += allocRows;
  return int(r);
}

bool temuCreate(std::unique_ptr<TerminalEmulation>* out, session::SessionContext* session,
                utility::TerminalSettings* settings) {
  auto t = std::make_unique<TerminalEmulation>();
  t->session = session;
  t->settings = settings;
  if (settings) t->emulationId = settings->working.emulationId();
  *out = std::move(t);
  return true;
}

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
  if (!engineUp(t)) return 1;
  if (t->settings) {
    t->emulationId = t->runningId = t->settings->working.emulationId();
    auto r = termRequest(20, 16);
    plat::putU32(r.data() + 8, t->settings->working.rows());
    plat::putU32(r.data() + 12, t->settings->working.columns());
    if (int rc = send(t, r); rc != 0) return rc;
  }
  if (t->hasArrays()) {
    temuResizeRows(t);
    return 0;
  }
  int rows = 0, cols = 0;
  if (temuQueryScreenSize(t, &rows, &cols) != 0 || rows <= 0 || cols <= 0) return 1;
  temuAllocRows(t, rows, cols, 0);
  if (t->session && t->session->screenUpdate.size() >= SU_SIZE) plat::putU32(t->session->screenUpdate.data() + 4, 0);
  t->cache.reset(bscCreate(t->session, t->allocColumns));
  if (temuUpdateColors(t) != 0) return 1;
  return 0;
}

int temuStop(TerminalEmulation* t) {
  if (!t) return 0;
  int rc = 0;
  if (engineUp(t)) {
    auto r = termRequest(3, 8);
    rc = send(t, r);
  }
  t->chars.clear();
  t->attrs.clear();
  t->blinkFlags.clear();
  t->cache.reset();
  return rc;
}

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
  if (rows == oldRows && cols == oldCols && t->hasArrays()) return 0;
  uint32_t attr = 0;
  temuQueryAttribute(t, &attr);
  // Rows keep their ring place: the screen order is rebuilt from the old origin, so the engine's
  // next update (which names its own origin) finds full rows everywhere.
  std::vector<std::vector<uint8_t>> nc(size_t(rows), std::vector<uint8_t>(size_t(cols), ' '));
  std::vector<std::vector<uint32_t>> na(size_t(rows), std::vector<uint32_t>(size_t(cols), attr));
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
  if (t->origin >= rows) t->origin = 0;
  if (cols != oldCols && t->cache) bscSetLineWidth(t->cache.get(), oldCols, cols);
  if (t->resized) t->resized(oldCols, cols);
  return 0;
}

void temuApplyUpdate(TerminalEmulation* t, const uint8_t* u, size_t usize, const uint8_t* ec, size_t csize,
                     const uint8_t* ea, size_t asize) {
  if (!t || !u || usize < SU_SIZE || !t->hasArrays()) return;
  const int rows = t->allocRows, cols = t->allocColumns;
  const size_t pitch = size_t(cols) + 2;
  auto i32 = [&](size_t off) { return int32_t(plat::getU32(u + off)); };
  // Copies cells FIRST..LAST of ring row P from the engine's buffers, inside every bound.
  auto copyRow = [&](int p, int first, int last) {
    if (p < 0 || p >= rows || !ec) return;
    first = std::max(first, 0);
    last = std::min(last, cols - 1);
    if (first > last) return;
    for (int c = first; c <= last; ++c) {
      size_t cell = size_t(p) * pitch + size_t(c);
      if (cell < csize) t->chars[size_t(p)][size_t(c)] = shown(ec[cell]);
      if (ea && (cell + 1) * 4 <= asize) t->attrs[size_t(p)][size_t(c)] = plat::getU32(ea + cell * 4);
    }
  };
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
    const int32_t c = std::clamp(i32(SU_SCROLL), -rows, rows);
    const int64_t n = int64_t(c) + std::max<int64_t>(0, i32(SU_EXTRA_LINES));
    if (n > 0 && t->cache) bscSetNewLines(t->cache.get(), int(std::min<int64_t>(n, 1 << 20)));
    if (c > 0) {
      for (int i = std::max(0, bottom - c + 1); i <= bottom; ++i) copyRow(ringOf(newOrigin, i), 0, cols - 1);
    } else if (c < 0) {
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
      if (l->selStart.row < 0 || l->selEnd.row < 0) {
        l->selStart.row -= c;
        l->selEnd.row -= c;
      }
    }
    t->origin = ringOf(newOrigin, 0);
  }
  if (kind == 1 || kind == 2) t->origin = ringOf(newOrigin, 0);
  if (t->layout) t->layout->cursor = TermPos{i32(SU_CURSOR_COL), i32(SU_CURSOR_ROW)};
}

int temuUpdateScreen(TerminalEmulation* t, uint8_t channelByte) {
  if (!t || !t->channel) return 1;
  auto r = termRequest(2, 20 + SU_SIZE + 4);
  r[20] = channelByte;
  int rc = send(t, r);
  if (rc != 0) return 1;
  std::memcpy(t->lastUpdate.data(), r.data() + 20, SU_SIZE);
  if (t->session && t->session->screenUpdate.size() >= SU_SIZE)
    std::memcpy(t->session->screenUpdate.data(), r.data() + 20, SU_SIZE);
  if (plat::getU32(t->lastUpdate.data() + SU_SIZE_CHANGED) != 0 || !t->hasArrays()) {
    if (!t->hasArrays()) {
      if (temuStartEmulation(t) != 0) return 1;
    } else {
      temuResizeRows(t);
    }
  }
  plat::HGLOBAL hc = plat::getU32(r.data() + 12), ha = plat::getU32(r.data() + 16);
  const uint8_t* pc = hc ? plat::globalLock(hc) : nullptr;
  const uint8_t* pa = ha ? plat::globalLock(ha) : nullptr;
  if (t->lastUpdate[SU_KIND] != 3)
    temuApplyUpdate(t, t->lastUpdate.data(), SU_SIZE, pc, pc ? plat::globalSize(hc) : 0, pa,
                    pa ? plat::globalSize(ha) : 0);
  if (pc) plat::globalUnlock(hc);
  if (pa) plat::globalUnlock(ha);
  return 0;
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
  utility::TermSettingsBlock defaults;
  const utility::TermSettingsBlock& w = t->settings ? t->settings->working : defaults;
  auto pick = [&](uint8_t index, Rgb system) { return index > 15 ? system : kPalette[index]; };
  t->backscrollBackground = pick(w.byteAt(14), s.buttonFace);
  t->backscrollText = pick(w.byteAt(13), s.buttonText);
  int text = w.byteAt(10) > 15 ? colorNearestIndex(kPalette, s.windowText) : w.byteAt(10);
  int back = w.byteAt(11) > 15 ? colorNearestIndex(kPalette, s.window) : w.byteAt(11);
  int bold = w.byteAt(12) > 15 ? colorNearestIndex(kPalette, s.activeCaption) : w.byteAt(12);
  temuSendColors(t, text, back, bold);
  return 0;
}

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
  temuRefreshAttributes(t);
  return rc;
}

int temuRefreshAttributes(TerminalEmulation* t) {
  auto r = termRequest(5, 8);
  int rc = send(t, r);
  uint32_t attr = 0;
  if (temuQueryAttribute(t, &attr) == 0) {
    temuSetBackgroundBrush(t, attr);
    for (auto& row : t->attrs) std::fill(row.begin(), row.end(), attr);
  }
  return rc;
}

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

int temuSendKey(TerminalEmulation* t, uint16_t keyCode) {
  if (!engineUp(t)) return 0;
  auto r = termRequest(15, 16);
  plat::putU32(r.data() + 8, keyCode);
  if (send(t, r) != 0) return 0;
  return plat::getU32(r.data() + 12) != 0 ? 1 : 0;
}

int temuCursorShape(const TerminalEmulation* t) {
  return t && t->settings ? int(t->settings->working.bits(0, 3, 2)) : 1;
}

bool temuCursorBlinks(const TerminalEmulation* t) {
  return t && t->settings && (t->settings->working.word(0) & utility::TS_CURSOR_BLINK);
}

int temuBoldSetting(const TerminalEmulation* t) {
  if (!t || !t->settings) return -1;
  uint8_t b = t->settings->working.byteAt(12);
  return b > 15 ? -1 : b;
}

}  // namespace terminal
