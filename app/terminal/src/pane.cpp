/*
 * Shows one session's terminal in a widget and turns scrolling, keys and mouse into view moves,
 * selections or data for the host. Rows share one numbering: the screen starts at row 1, row 0 is
 * a dividing band and negative rows are backscroll, with topRow_ and hPos_ naming the first
 * visible row and column. Engine changes enter through screenChanged, which moves or invalidates
 * pixels, and paintEvent then draws the rows as runs of equal cells. Keys are offered to the
 * pane's own handling first, and what is left goes to the session's link. The selection lives in
 * the session's shared layout and is mirrored as an attribute bit in the screen cells, so the two
 * must be changed together.
 */
#include "terminal/pane.h"

#include <QApplication>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/bytes.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/msgwindow.h"
#include "shell/globals.h"
#include "shell/keycode.h"
#include "shell/keys.h"
#include "shell/neighbours.h"
#include "terminal/backscroll.h"
#include "terminal/graphics.h"
#include "terminal/session_terminal.h"
#include "terminal/textsvc.h"
#include "terminal/view.h"
#include "ztutil/conn.h"
#include "ztutil/cp437.h"

namespace terminal {

namespace {

constexpr const char* kPaneClass = "terminal32";

QColor qc(Rgb c) { return QColor(red(c), green(c), blue(c)); }

// The block and shade characters of the PC set, drawn as rectangles so neighbours join.
bool isBlockChar(uint8_t ch) { return (ch >= 176 && ch <= 178) || (ch >= 219 && ch <= 223); }

// Mixes in whole percent: 25 with a foreground of 200 and a background of 0 gives 50.
QColor blend(const QColor& fg, const QColor& bg, int percent) {
  auto mix = [&](int a, int b) { return (a * percent + b * (100 - percent)) / 100; };
  return QColor(mix(fg.red(), bg.red()), mix(fg.green(), bg.green()), mix(fg.blue(), bg.blue()));
}

}  // namespace

// ---- colours and glyphs

RunColours cellColours(uint32_t attr, int emulationId, int boldSetting, int blinkPhase) {
  // The order matters: reverse swaps first, so bold then acts on the swapped text colour. Text 7
  // on 0 with reverse becomes 0 on 7, and bold in emulation 101 makes the text 8.
  int f = int(attr & 0xF), b = int((attr >> 4) & 0xF);
  if (attr & ATTR_REVERSE) std::swap(f, b);
  if (attr & ATTR_BOLD) {
    if (emulationId == 101 || emulationId == 123 || boldSetting < 0)
      f = (f + 8) % 16;
    else
      f = boldSetting;
    // Brightening can land on the background, which would hide the text: 7 on 15 becomes 15 on 15,
    // so the text moves on to colour 0.
    if (f == b) f = (f + 1) % 16;
  }
  if (attr & ATTR_BRIGHT_BG) {
    b = (b + 8) % 16;
    if (b == f) b = (b + 1) % 16;
  }
  // Equal colours are the sign for hidden text that drawRuns looks for. This has to follow the
  // steps above, which push equal colours apart.
  if ((attr & ATTR_BLINK) && blinkPhase < 0) f = b;
  if (attr & ATTR_INVISIBLE) f = b;
  return {f, b};
}

// Builds a table from the 256 character codes to glyph indexes once for a font, so that painting
// needs no text shaping. Each entry also records which of the two fonts its glyph belongs to.
std::shared_ptr<GlyphCache> GlyphCache::forFont(const QFont& f) {
  auto g = std::make_shared<GlyphCache>();
  g->raw = QRawFont::fromFont(f);
  g->ascent = g->raw.isValid() ? g->raw.ascent() : 12;
  bool fallbackTried = false;
  for (int i = 0; i < 256; ++i) {
    char32_t u = ztutil::cp437ToUnicode(uint8_t(i));
    QString s = QString::fromUcs4(&u, 1);
    QList<quint32> idx = g->raw.isValid() ? g->raw.glyphIndexesForString(s) : QList<quint32>();
    // Glyph index 0 is the font's missing-glyph entry, so it counts as not found.
    if (!idx.isEmpty() && idx[0] != 0) {
      g->glyph[size_t(i)] = idx[0];
      continue;
    }
    // A glyph the font lacks comes from a font that has the PC set's drawing characters.
    if (!fallbackTried) {
      // Set before the attempt, so a fallback that turns out invalid is not looked up again for
      // each missing character.
      fallbackTried = true;
      QFont fb("DejaVu Sans Mono");
      // A font sized in points reports a pixel size of -1, so the size actually in use is asked
      // for instead.
      fb.setPixelSize(f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize());
      g->fallback = QRawFont::fromFont(fb);
    }
    if (g->fallback.isValid()) {
      QList<quint32> fi = g->fallback.glyphIndexesForString(s);
      g->glyph[size_t(i)] = fi.isEmpty() ? 0 : fi[0];
      g->fromFallback[size_t(i)] = true;
    }
  }
  return g;
}

uint16_t paneKeyCode(const QKeyEvent* e) { return shell::keyTranslateMessage(nullptr, nullptr, e); }

// ---- the pane

TerminalPane::TerminalPane(session::SessionContext* c, CSessView* view, QScrollBar* vbar, QScrollBar* hbar,
                           const CreateParams& params, QWidget* parent)
    : QWidget(parent), c_(c), view_(view), vbar_(vbar), hbar_(hbar) {
  setObjectName(kPaneClass);
  // The shell's key reading gives the keypad, Backspace and Break of the active session's pane
  // as keys (the emulation's keypad modes need them).
  setProperty(shell::kPaneSessionProperty, QVariant::fromValue(reinterpret_cast<quintptr>(c)));
  // Qt does not clear the background of such a widget, so paintEvent has to cover the whole area
  // it is asked to paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  setCursor(emulationId() == 123 ? Qt::ArrowCursor : Qt::IBeamCursor);
  if (!plat::isClassRegistered(kPaneClass)) {
    plat::WindowClass cls;
    cls.name = kPaneClass;
    cls.proc = plat::objectWindowProc<TerminalPane>;
    cls.extraBytes = 4;
    plat::registerClass(cls);
  }
  hwnd_ = plat::createWindow(kPaneClass, {}, view ? view->hwnd() : 0);
  if (hwnd_) plat::setWindowUserPtr(hwnd_, this);
  topLimit_ = params.vMin;
  // The lower limit may not fall below the upper one, since the clamps on topRow_ need an ordered
  // pair.
  bottomLimit_ = std::max(params.vMax, params.vMin);
  topRow_ = params.vPos;
  hMin_ = params.hMin;
  hMax_ = params.hMax;
  hPos_ = params.hPos;
  if (SessionWindowLayout* l = layout()) hostCursor_ = l->cursor;
  // The pane owns this line cache and frees it in its destructor.
  cache_ = bscCreate(c_, std::max(displayColumns(), 1));
  leftMargin_ = 3;
  // Half the system's flash time is one phase, on or off: 1000 ms gives a tick each 500 ms. The
  // floor of 100 ms also covers systems that report 0 for a cursor that does not blink.
  cursorTimer_.setInterval(std::max(100, QGuiApplication::styleHints()->cursorFlashTime() / 2));
  connect(&cursorTimer_, &QTimer::timeout, this, [this] { cursorTick(); });
  autoScrollTimer_.setInterval(100);
  connect(&autoScrollTimer_, &QTimer::timeout, this, [this] { autoScrollTick(); });
  pictureTimer_.setSingleShot(true);
  connect(&pictureTimer_, &QTimer::timeout, this, [this] { showWaitingPicture(); });
  // The bar reports an absolute row, turned here into a distance. settingBars_ is set while the
  // pane writes to the bar itself, which would otherwise come back as a scroll request.
  if (vbar_) connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
      if (!settingBars_) vscroll(v - topRow_);
    });
  if (hbar_) connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
      if (!settingBars_) hscroll(v - hPos_);
    });
  fontChanged();
  // parkCaret returns at once when the caret counts as parked, so the flag is cleared to make it
  // run.
  caretParked_ = false;
  parkCaret();
}

TerminalPane::~TerminalPane() {
  cursorTimer_.stop();
  autoScrollTimer_.stop();
  pictureTimer_.stop();
  // Another pane may have become the active one since, and its session must stay in place.
  if (hasFocus_ && shell::g_activeContext == c_) shell::g_activeContext = nullptr;
  bscFree(cache_);
  if (hwnd_) {
    // The link back to this object is taken away before the window is destroyed, as the object is
    // already being torn down.
    plat::setWindowUserPtr(hwnd_, nullptr);
    plat::destroyWindow(hwnd_);
  }
}

// The other accessors come through here, so a detached pane gets null from all of them and falls
// back to its defaults.
SessionTerminal* TerminalPane::st() const { return c_ && attached_ ? sessionTerminal(*c_) : nullptr; }
TerminalEmulation* TerminalPane::temu() const {
  SessionTerminal* s = st();
  // Null is also given until the cell arrays exist, so code holding this pointer may index rows.
  // emulationId goes round this check and answers earlier.
  return s && s->temu && s->temu->hasArrays() ? s->temu.get() : nullptr;
}
SessionWindowLayout* TerminalPane::layout() const {
  SessionTerminal* s = st();
  return s ? s->layout.get() : nullptr;
}
int TerminalPane::displayRows() const {
  // The picture of the graphics emulation stands in the place of the screen rows.
  if (graphics()) return (kGraphicsHeight + cellH_ - 1) / std::max(cellH_, 1);
  TerminalEmulation* t = temu();
  return t ? t->displayRows : 24;
}
int TerminalPane::displayColumns() const {
  if (graphics()) return kGraphicsWidth / std::max(cellW_, 1);
  TerminalEmulation* t = temu();
  return t ? t->displayColumns : 80;
}
GraphicsEmulation* TerminalPane::graphics() const {
  SessionTerminal* s = st();
  // The id is tested as well as the object, so a graphics object left over after a switch to a
  // text emulation is ignored.
  return s && s->temu && s->temu->emulationId == 123 ? s->temu->graphics.get() : nullptr;
}
QPoint TerminalPane::pictureOrigin() const { return cellOrigin(0, 1); }
int TerminalPane::emulationId() const {
  SessionTerminal* s = st();
  return s && s->temu ? s->temu->emulationId : 0;
}

plat::LRESULT TerminalPane::windowProc(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  switch (msg) {
    // The two row numbers are packed as signed 16-bit halves. Without the casts a backscroll row
    // such as -2, packed as 0xFFFE, would arrive as 65534.
    case TWM_INVALIDATE_ROWS: invalidateRows(int16_t(l & 0xFFFF), int16_t((l >> 16) & 0xFFFF)); return 0;
    case TWM_CLEAR_SELECTION: clearSelection(); return 0;
    case TWM_HAS_SELECTION: return selectionPresent_ ? 1 : 0;
    case TWM_PANE_SIZE: paneSize(int(l & 0xFFFF), int((l >> 16) & 0xFFFF)); return 0;
    case TWM_FONT_CHANGED: fontChanged(); return 0;
    case TWM_REFRESH: refresh(); return 0;
    case TWM_TRACK_CURSOR: trackCursor(w == 1); return 0;
    case TWM_SELECT_ALL: selectAll(false); return 0;
    case TWM_SELECT_SCREEN: selectAll(true); return 0;
    case TWM_LIVE_QUERY: return isLive() ? 1 : 0;
    case TWM_MAPPED_KEY: mappedKey(uint16_t(w)); return 0;
    case TWM_FRAME_CHANGED: frameChanged(); return 0;
    case TWM_SCREEN_CHANGED: screenChanged(); return 0;
    default: return plat::defWindowProc(hwnd_, msg, w, l);
  }
}

void TerminalPane::setAttached(bool on) {
  attached_ = on;
  if (!on) c_ = nullptr;
  update();
}

QPoint TerminalPane::cellOrigin(int column, int row) const {
  // With cells of 8 by 16, a frame of 4, a margin of 3, hPos_ 2 and topRow_ -2, column 5 of row 1
  // starts at x = 3 * 8 + 7 = 31 and y = 3 * 16 = 48.
  return QPoint((column - hPos_) * cellW_ + frameWidth_ + leftMargin_, (row - topRow_) * cellH_);
}

TermPos TerminalPane::cellAt(const QPoint& p, int offset) const {
  TermPos t;
  // The inverse of cellOrigin. An offset of 0 names the cell under the point, while half a cell
  // picks the nearest boundary between cells: with a width of 8, 5 pixels into a cell gives (5 +
  // 4) / 8 = 1, the next column.
  t.column = (p.x() + offset - leftMargin_ - frameWidth_) / std::max(cellW_, 1) + hPos_;
  if (p.x() + offset - leftMargin_ - frameWidth_ < 0) t.column = hPos_;
  int y = p.y();
  // Points above the pane must round away from zero, as plain division would put y = -1 in row 0.
  // With a cell height of 16, -1 and -16 give -1 and -17 gives -2.
  t.row = (y >= 0 ? y / cellH_ : -((cellH_ - 1 - y) / cellH_)) + topRow_;
  return t;
}

TerminalPane::CreateParams TerminalPane::scrollState() const {
  CreateParams p;
  p.vMin = topLimit_;
  p.vMax = bottomLimit_;
  p.vPos = topRow_;
  p.hMin = hMin_;
  p.hMax = hMax_;
  p.hPos = hPos_;
  return p;
}

// ---- size and scrolling

void TerminalPane::resizeEvent(QResizeEvent*) { paneSize(width(), height()); }

void TerminalPane::paneSize(int cx, int cy) {
  if (cx < 0 || cy < 0) return;
  // A new height can shift the rows, so everything is repainted, while extra width alone needs
  // just the new strip.
  if (cy != clientH_) update();
  else if (cx > clientW_) update(QRect(clientW_, 0, cx - clientW_, cy));
  clientW_ = cx;
  clientH_ = cy;
  const int oldPage = page_;
  const bool atBottom = topRow_ == bottomLimit_;
  // A row cut off by the lower edge counts as part of the page: 100 pixels with 16-pixel cells
  // give 7.
  page_ = std::max(0, (cy + cellH_ - 1) / cellH_);
  const bool partial = cy % cellH_ != 0;
  const int fit = displayRows();
  // The upper limit is lowered when the page is taller than the screen, so that the last row can
  // stand at the bottom: 24 rows in a page of 30 give -5.
  topLimit_ = std::min(topLimit_, fit + 1 - page_);
  // The last screen row must be visible in full: with 24 rows and a page of 7 whose last row is
  // cut, the limit is 1 + 24 - 7 + 1 = 19, which shows rows 19 to 24 and part of 25. A frame adds
  // one row for its lower edge.
  bottomLimit_ = std::max(topLimit_, int(partial) + fit + (frameWidth_ ? 1 : 0) - page_ + 1);
  // A page of 32767 stands for no size so far and starts at the bottom, and a view that was at the
  // bottom stays there. Otherwise the row at the lower edge keeps its place: a page shrinking from
  // 10 to 7 moves the top down by 3.
  if (oldPage == 32767 || atBottom)
    topRow_ = bottomLimit_;
  else
    topRow_ += oldPage - page_;
  topRow_ = std::clamp(topRow_, topLimit_, bottomLimit_);
  const int termW = displayColumns() * cellW_;
  // The columns that do not fit, rounded up. 80 columns of 8 pixels with margins of 3 need 646; in
  // 600 pixels that is (646 + 8 - 600 - 1) / 8 = 6 columns to scroll.
  hMax_ = std::max(0, (termW + 2 * (frameWidth_ + leftMargin_) + cellW_ - cx - 1) / cellW_);
  hMin_ = 0;
  hPos_ = std::min(hPos_, hMax_);
  // True when the last row in view is still a backscroll row, so no part of the screen shows.
  scrolledBack_ = topRow_ + page_ <= 0;
  cacheValid_ = false;
  setVScrollBar();
  setHScrollBar();
}

void TerminalPane::setVScrollBar() {
  if (!vbar_) return;
  // setRange and setValue can both emit valueChanged, and the constructor's handler ignores it
  // while this flag is set.
  settingBars_ = true;
  vbar_->setRange(topLimit_, bottomLimit_);
  vbar_->setPageStep(std::max(page_ == 32767 ? 1 : page_, 1));
  vbar_->setSingleStep(1);
  vbar_->setValue(topRow_);
  vbar_->setEnabled(topLimit_ < bottomLimit_);
  settingBars_ = false;
}

void TerminalPane::setHScrollBar() {
  if (!hbar_) return;
  settingBars_ = true;
  hbar_->setRange(hMin_, hMax_);
  hbar_->setPageStep(std::max(1, clientW_ / std::max(cellW_, 1)));
  hbar_->setValue(hPos_);
  hbar_->setEnabled(hMax_ > hMin_);
  settingBars_ = false;
}

void TerminalPane::vscroll(int delta) {
  delta = std::clamp(delta, topLimit_ - topRow_, bottomLimit_ - topRow_);
  if (delta == 0) {
    // A request beyond the limits moves nothing, but the bar is still put back to the real
    // position.
    setVScrollBar();
    return;
  }
  // The cursors are painted over the cells and would be carried along with the moved pixels, so
  // their places are invalidated both before and after the move.
  updateCursorRects();
  topRow_ += delta;
  // Row 1 is where the picture starts, so its offset is counted from there.
  if (GraphicsEmulation* g = graphics()) g->setScrollOffset(0, (1 - topRow_) * cellH_, 2);
  // Moving pixels pays while part of the old page stays in view. Going down by 2 rows moves the
  // contents up by 2 cells.
  if (std::abs(delta) < page_)
    scroll(0, -delta * cellH_);
  else
    update();
  scrolledBack_ = topRow_ + page_ <= 0;
  setVScrollBar();
  updateCursorRects();
}

void TerminalPane::hscroll(int delta) {
  // The lower bound is -hPos_ because paneSize keeps hMin_ at 0.
  delta = std::clamp(delta, -hPos_, hMax_ - hPos_);
  if (delta == 0) return;
  hPos_ += delta;
  // The frame stands beside column 0 and the last column: the whole picture moves with it.
  update();
  setHScrollBar();
}

void TerminalPane::wheelEvent(QWheelEvent* e) {
  // One wheel notch is 120 units, which makes 3 rows. Turning away from the user is positive and
  // goes towards older lines, hence the sign change.
  int steps = e->angleDelta().y() / 40;
  if (steps) vscroll(-steps);
  e->accept();
}

// ---- the engine's screen

void TerminalPane::rowRect(int first, int last, QRect* out) const {
  if (first > last) std::swap(first, last);
  // At column 0 the area reaches out over the frame on the left. Scrolled sideways, it starts at
  // the margin.
  int left = leftMargin_ + (hPos_ == 0 ? 0 : frameWidth_) - frameWidth_;
  int right = std::min(clientW_, cellOrigin(displayColumns(), 0).x() + frameWidth_);
  *out = QRect(QPoint(std::max(0, left), (first - topRow_) * cellH_), QPoint(right, (last - topRow_ + 1) * cellH_ - 1));
}

void TerminalPane::invalidateRows(int first, int last) {
  QRect r;
  rowRect(first, last, &r);
  update(r);
}

// The picture's changes are painted at most once a frame, as the screen's text is fetched: a
// host that draws a scene a line is not painted scene by scene. A change a frame after the last
// paint shows at once; the ones that come sooner wait for the frame timer, all together.
void TerminalPane::showPicture(const QRegion& r) {
  pictureWaiting_ += r;
  // The region has been added by now, so the pending timer will show it together with the rest.
  if (pictureTimer_.isActive()) return;
  // Before the first paint a full frame counts as passed, so the first change is shown without
  // delay.
  const qint64 since = pictureShown_.isValid() ? pictureShown_.elapsed() : kPictureFrameMs;
  if (since >= kPictureFrameMs)
    showWaitingPicture();
  else
    pictureTimer_.start(int(kPictureFrameMs - since));
}

void TerminalPane::showWaitingPicture() {
  if (!pictureWaiting_.isEmpty()) update(pictureWaiting_);
  pictureWaiting_ = QRegion();
  pictureShown_.start();
}

void TerminalPane::screenChanged() {
  TerminalEmulation* t = temu();
  if (!t) {
    update();
    return;
  }
  if (GraphicsEmulation* g = graphics()) {
    // The id test in graphics() can start to succeed at any time in a session, so the hook is
    // checked on each change.
    if (!g->flushed) fontChanged();  // an object made after the pane: its cells and its flushes
    // The object drew what changed into its picture: that region is shown.
    QRegion r = g->takeRegion();
    if (!r.isEmpty()) showPicture(r.translated(pictureOrigin()));
    return;
  }
  const uint8_t* u = t->lastUpdate.data();
  auto i32 = [&](size_t off) { return int32_t(plat::getU32(u + off)); };
  const int rows = t->displayRows;
  const uint8_t kind = u[SU_KIND];
  if (kind == 2) {
    // Kind 2 reports a span of cells in one row. The engine counts rows from 0 and the pane from
    // 1, hence the row + 1 below.
    int row = i32(SU_ROW);
    if (row >= 0 && row < rows) {
      int first = std::clamp(i32(SU_FIRST_COL), 0, t->displayColumns), last = std::clamp(i32(SU_LAST_COL), 0, t->displayColumns);
      if (first > last) std::swap(first, last);
      QPoint a = cellOrigin(first, row + 1);
      update(QRect(a, QSize((last - first + 1) * cellW_, cellH_)));
    }
  } else if (kind == 1) {
    // Kind 1 reports a scroll, with positive counts moving text up. The count is held to the
    // screen's height.
    const int c = std::clamp(i32(SU_SCROLL), -rows, rows);
    const int extra = i32(SU_EXTRA_LINES);
    if (c != 0 || extra != 0) {
      // The oldest line is minus the number of backscroll lines, under the same page rule as in
      // paneSize: 24 rows, a page of 20 and 100 lines give min(5, -100) = -100.
      int newTop = std::min(rows - page_ + 1, -i32(SU_BACKSCROLL_LINES));
      if (newTop != topLimit_) {
        topLimit_ = std::min(newTop, bottomLimit_);
        setVScrollBar();
      }
      // With nothing but backscroll in view there are no screen pixels to move.
      if (!scrolledBack_) {
        int top = std::clamp(i32(SU_TOP), 0, rows - 1) + 1, bottom = std::clamp(i32(SU_BOTTOM), 0, rows - 1) + 1;
        bottom = std::min(bottom, topRow_ + page_ - 1);
        // Pixels are moved just for an upward scroll whose region starts in view. Otherwise the
        // region's rows are painted again from the cells.
        if (c > 0 && top >= topRow_ && bottom >= top) {
          updateCursorRects();
          QRect r;
          rowRect(top, bottom, &r);
          scroll(0, -c * cellH_, r);
        } else {
          invalidateRows(top, bottom);
        }
      }
    }
    const int64_t index = i32(SU_FLAG_INDEX);
    for (int i = 0; i < rows; ++i) {
      int64_t f = index + i;
      // The flags tell which rows changed. A row whose flag would lie outside the table cannot be
      // looked up and is repainted.
      if (f < 0 || f >= int64_t(SU_FLAG_COUNT) || u[SU_FLAGS + size_t(f)]) invalidateRows(i + 1, i + 1);
    }
  }
  if (SessionWindowLayout* l = layout(); l && l->cursor != hostCursor_) {
    // Invalidates the cursor's old place, then, after the new position is taken over, its new one.
    updateCursorRects();
    hostCursor_ = l->cursor;
    updateCursorRects();
  }
  const int newLines = t->cache ? bscGetNewLines(t->cache.get()) : 0;
  if (newLines > 0 && i32(SU_BACKSCROLL_FLAG) != 0) {
    // Lines are numbered back from the screen, so each new one pushes the older ones further away
    // and the cached numbers no longer fit.
    cacheValid_ = false;
    if (scrolledBack_) {
      // Keeps the same text in view for someone reading backscroll: with topRow_ -10 and 3 new
      // lines the view moves to -13, as far as the limit allows.
      topRow_ = std::max(topLimit_, topRow_ - newLines);
      setVScrollBar();
    } else if (topRow_ < 1) {
      update();
    }
  }
}

void TerminalPane::refresh() {
  TerminalEmulation* t = temu();
  if (!t) return;
  temuUpdateScreen(t, uint8_t(t->lastUpdate[SU_KIND] == 3 ? 3 : 2));
  int lines = bscQueryEngineLines(t->cache.get());
  // The upper limit is worked out afresh from the engine's line count, so unlike in paneSize it
  // can also rise when lines have gone.
  topLimit_ = std::min(displayRows() - page_ + 1, -lines);
  topLimit_ = std::min(topLimit_, bottomLimit_);
  topRow_ = std::clamp(topRow_, topLimit_, bottomLimit_);
  cacheValid_ = false;
  setVScrollBar();
  update();
}

void TerminalPane::trackCursor(bool forced) {
  SessionWindowLayout* l = layout();
  if (!l || !(l->working.trackCursor || forced)) return;
  bool moved = false;
  const int cr = l->cursor.row;
  // The cursor's row counts from 0, so it stands in pane row cr + 1. With a page of 10, topRow_ 1
  // and cr 15 the top becomes 7, which puts the cursor in the last row of the page, 16.
  int target = cr >= topRow_ ? std::max(topRow_, cr + 2 - page_) : cr;
  if (target != topRow_ && (isLive() || forced)) {
    int before = topRow_;
    vscroll(target - topRow_);
    moved = before != topRow_;
  }
  const int cc = l->cursor.column;
  int col = hPos_;
  if (cc < hPos_) col = cc;
  else if (cc >= hPos_ + displayColumns() - hMax_) col = cc + hMax_ - displayColumns() + 5;
  if (col != hPos_ && (isLive() || forced)) {
    int before = hPos_;
    hscroll(col - hPos_);
    moved |= before != hPos_;
  }
  if (moved || forced) {
    // Clearing the flag lets parkCaret bring the caret to the host's cursor, which also drops the
    // selection.
    caretParked_ = false;
    parkCaret();
  }
}

void TerminalPane::fontChanged() {
  SessionWindowLayout* l = layout();
  QFont f = l ? fontFromLogFont(l->working.font) : fontFromLogFont(LogFont{});
  font_ = f;
  underlineFont_ = f;
  underlineFont_.setUnderline(true);
  glyphs_ = GlyphCache::forFont(font_);
  QFontMetrics fm(font_);
  // The advance is a whole number, so measuring four letters and dividing spreads the rounding
  // over four cells.
  cellW_ = std::max(1, fm.horizontalAdvance(QStringLiteral("MMMM")) / 4);
  cellH_ = std::max(1, fm.height());
  if (GraphicsEmulation* g = graphics()) {
    // The graphics emulation measures its own cells.
    cellW_ = std::max(1, g->cellWidth());
    cellH_ = std::max(1, g->cellHeight());
    // repaint draws before it returns, so a flush from the graphics object shows at once and does
    // not wait for the frame timer in showPicture.
    g->flushed = [this](const QRegion& r) {
      update(r.translated(pictureOrigin()));
      repaint(r.translated(pictureOrigin()));
    };
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
  }
  if (l) {
    // The layout gets the new cell size before it is handed on for the frame's width.
    l->cellWidth = cellW_;
    l->cellHeight = cellH_;
    frameWidth_ = swCalcFrameBorder(l, emulationId());
  }
  const int shape = temuCursorShape(st() ? st()->temu.get() : nullptr);
  // Shape 1 fills the cell and any other shape but 2 is a line of 2 pixels. Height 0 makes
  // blockCursorRect empty, so no cursor is drawn.
  cursorHeight_ = shape == 1 ? cellH_ : shape == 2 ? 0 : 2;
  cacheValid_ = false;
  // Limits and page depend on the cell size and are worked out again once the pane has a size.
  if (clientW_ || clientH_) paneSize(clientW_, clientH_);
  update();
}

void TerminalPane::frameChanged() {
  if (SessionWindowLayout* l = layout()) frameWidth_ = swCalcFrameBorder(l, emulationId());
  // A frame moves the cells and adds a row to the scroll range, so the limits are worked out
  // again.
  paneSize(clientW_, clientH_);
  update();
}

// ---- backscroll lines

void TerminalPane::loadCacheFor(int row) {
  if (!cache_) return;
  // One line more than a page is loaded.
  const int n = std::max(page_ == 32767 ? 1 : page_, 1) + 1;
  int first = std::max(topRow_, topLimit_);
  // The window normally starts at the top of the view. A row outside it, as asked for when text is
  // copied from elsewhere, becomes the start of the window itself.
  if (row < first || row >= first + n) first = row;
  TerminalEmulation* t = temu();
  if (t && cache_->lineWidth != t->allocColumns) bscSetLineWidth(cache_, cache_->lineWidth, t->allocColumns);
  bscLoad(cache_, n, first);
  cacheFirst_ = first;
  cacheValid_ = true;
}

const std::string* TerminalPane::backscrollLine(int row) {
  // The pointer returned below leads into the cache, so use it before another row is asked for,
  // which may load other lines over it.
  if (row >= 0 || !c_) return nullptr;
  if (!cacheValid_ || row < cacheFirst_ || row >= cacheFirst_ + cache_->inUse) loadCacheFor(row);
  // The load may bring fewer lines than asked for, so the row is checked again.
  if (row < cacheFirst_ || row >= cacheFirst_ + cache_->inUse) return nullptr;
  return &cache_->line(row - cacheFirst_);
}

std::string TerminalPane::lineText(int row) {
  if (!c_) return {};
  std::string s;
  // The end column is the one after the last, as in the selections. Callers compare columns with
  // the size of the result before indexing it.
  TermPos a{0, row}, b{displayColumns(), row};
  txtCopyRange(*c_, a, b, false, &s);
  return s;
}

// ---- painting

void TerminalPane::drawText(QPainter& p, int x, int y, const uint8_t* chars, int count, const QColor& fg,
                            const QColor& bg, bool underline, bool hidden) {
  p.fillRect(QRect(x, y, count * cellW_, cellH_), bg);
  if (hidden || !glyphs_) return;
  // A glyph run has a single font, so glyphs from the main font and from the fallback are gathered
  // apart and drawn in two runs.
  QList<quint32> idx[2];
  QList<QPointF> pos[2];
  for (int i = 0; i < count; ++i) {
    uint8_t ch = chars[i];
    const int cx = x + i * cellW_;
    if (isBlockChar(ch)) {
      QRect cell(cx, y, cellW_, cellH_);
      switch (ch) {
        case 176: p.fillRect(cell, blend(fg, bg, 25)); break;
        case 177: p.fillRect(cell, blend(fg, bg, 50)); break;
        case 178: p.fillRect(cell, blend(fg, bg, 75)); break;
        case 219: p.fillRect(cell, fg); break;
        // The lower half takes the odd pixel, so this and the upper half block fill a cell between
        // them: a height of 17 splits into 8 above and 9 below.
        case 220: p.fillRect(QRect(cx, y + cellH_ / 2, cellW_, cellH_ - cellH_ / 2), fg); break;
        case 221: p.fillRect(QRect(cx, y, cellW_ / 2, cellH_), fg); break;
        case 222: p.fillRect(QRect(cx + cellW_ / 2, y, cellW_ - cellW_ / 2, cellH_), fg); break;
        case 223: p.fillRect(QRect(cx, y, cellW_, cellH_ / 2), fg); break;
      }
      continue;
    }
    if (ch == ' ' || ch == 0 || ch == 255) continue;
    int k = glyphs_->fromFallback[ch] ? 1 : 0;
    if (glyphs_->glyph[ch] == 0) continue;
    idx[k].append(glyphs_->glyph[ch]);
    // A glyph's position is its baseline, which lies the font's ascent below the top of the cell.
    pos[k].append(QPointF(cx, y + glyphs_->ascent));
  }
  p.setPen(fg);
  for (int k = 0; k < 2; ++k) {
    if (idx[k].isEmpty()) continue;
    QGlyphRun run;
    run.setRawFont(k ? glyphs_->fallback : glyphs_->raw);
    run.setGlyphIndexes(idx[k]);
    run.setPositions(pos[k]);
    p.drawGlyphRun(QPointF(0, 0), run);
  }
  // The underline is a line of its own under the whole run (a glyph run's own underline is
  // not drawn by every paint engine).
  if (underline) {
    int uy = y + int(glyphs_->ascent) + 1;
    // The line is held inside the cell, since a row below this one may be painted separately.
    p.fillRect(QRect(x, std::min(uy, y + cellH_ - 1), count * cellW_, 1), fg);
  }
}

void TerminalPane::drawRuns(QPainter& p, int x, int y, const uint8_t* chars, const uint32_t* attrs, int count,
                            int row, int firstColumn) {
  const SystemColours& sys = systemColours();
  TerminalEmulation* t = temu();
  SessionWindowLayout* l = layout();
  const int cols = displayColumns();
  int64_t s0 = 0, s1 = 0;
  if (l) {
    s0 = linearPos(l->selStart, cols);
    s1 = linearPos(l->selEnd, cols);
    // A selection dragged backwards has its end before its start. The order is settled once here,
    // so the test per cell needs one direction.
    if (s1 < s0) std::swap(s0, s1);
  }
  auto selected = [&](int col) {
    // Row and column become one running number, also for negative rows: with 80 columns, row 2
    // column 5 is 165. The cell at the selection's end is not part of it.
    int64_t lp = int64_t(row) * cols + col;
    return lp >= s0 && lp < s1;
  };
  auto highlight = [&](const QColor& background, QColor* hbg, QColor* hfg) {
    *hbg = qc(sys.highlight);
    *hfg = qc(sys.highlightText);
    if (*hbg == background) *hbg = background == QColor(0, 0, 0) ? QColor(127, 127, 127) : QColor(0, 0, 0);
    if (*hbg == *hfg) *hfg = *hbg == QColor(0, 0, 0) ? QColor(255, 255, 255) : QColor(0, 0, 0);
  };
  int i = 0;
  // Neighbouring cells with the same attributes and the same selection state are drawn in one go.
  // Backscroll lines come without attributes and break at the selection's edges alone.
  while (i < count) {
    const int col = firstColumn + i;
    const bool sel = selected(col);
    const uint32_t a = attrs ? attrs[i] : 0;
    int j = i + 1;
    while (j < count && selected(firstColumn + j) == sel && (!attrs || attrs[j] == a)) ++j;
    QColor fg, bg;
    bool underline = false, hidden = false;
    if (!attrs) {
      bg = qc(t ? t->backscrollBackground : sys.buttonFace);
      fg = qc(t ? t->backscrollText : sys.buttonText);
      if (sel) highlight(bg, &bg, &fg);
    } else {
      RunColours rc = cellColours(a, emulationId(), temuBoldSetting(t), blinkPhase_);
      if (a & ATTR_BLINK) {
        // Phase 0 means no blinking text has been met. Painting the first such cell starts the
        // phase, and the row's flag tells blinkStep where to look.
        if (blinkPhase_ == 0) blinkPhase_ = 1;
        if (t && size_t(row - 1) < t->blinkFlags.size()) t->blinkFlags[size_t(t->screenRowIndex(row))] = 1;
      }
      bg = qc(kPalette[size_t(rc.bg)]);
      fg = qc(kPalette[size_t(rc.fg)]);
      underline = (a & ATTR_UNDERLINE) != 0;
      if (sel) highlight(bg, &bg, &fg);
      // Equal colours mean the text is hidden, but a selected cell takes the highlight colours
      // instead and is drawn.
      hidden = rc.fg == rc.bg && !sel;
    }
    drawText(p, x + i * cellW_, y, chars + i, j - i, fg, bg, underline, hidden);
    i = j;
  }
}

void TerminalPane::drawBand(QPainter& p) {
  TerminalEmulation* t = temu();
  const int y = (0 - topRow_) * cellH_;
  const QColor back = qc(t ? t->currentBackground : 0);
  // The frame's upper edge lies in this row, so with a frame the band is plain background.
  if (frameWidth_) {
    p.fillRect(QRect(0, y, clientW_, cellH_), back);
    return;
  }
  SessionWindowLayout* l = layout();
  bool across = false;
  if (l) {
    TermPos a = l->selStart, b = l->selEnd;
    if (linearPos(b, displayColumns()) < linearPos(a, displayColumns())) std::swap(a, b);
    // The band counts as selected when the selection runs from backscroll into the screen.
    across = a.row < 0 && b.row > 0;
  }
  const QColor hl = qc(systemColours().highlight);
  // Rows left over from the division go to the upper part: a height of 17 splits into 7, 5 and 5.
  const int third = cellH_ / 3, top = third + cellH_ % 3;
  p.fillRect(QRect(0, y, clientW_, top), across ? hl : qc(t ? t->backscrollBackground : 0));
  p.fillRect(QRect(0, y + top, clientW_, third), qc(systemColours().activeCaption));
  p.fillRect(QRect(0, y + top + third, clientW_, cellH_ - top - third), across ? hl : back);
}

void TerminalPane::drawFrame(QPainter& p) {
  if (!frameWidth_) return;
  const SystemColours& s = systemColours();
  QPoint o = cellOrigin(0, 1);
  QRect term(o, QSize(displayColumns() * cellW_, displayRows() * cellH_));
  if (graphics()) term = QRect(o, QSize(kGraphicsWidth, kGraphicsHeight));
  // drawRect with a one-pixel pen covers one pixel more to the right and below than the
  // rectangle's size, which the -1 makes up for.
  QRect outer = term.adjusted(-frameWidth_, -frameWidth_, frameWidth_ - 1, frameWidth_ - 1);
  p.setBrush(Qt::NoBrush);
  p.setPen(qc(s.windowFrame));
  p.drawRect(outer);
  if (frameWidth_ == 1) return;
  // One outline and three shades fill the frame: 1 + 3 * 1 = 4 pixels, or 1 + 3 * 2 = 7 for the
  // wide form.
  const int each = frameWidth_ == 4 ? 1 : 2;
  QRect r = outer.adjusted(1, 1, -1, -1);
  const Rgb pens[3] = {s.buttonHighlight, s.buttonFace, s.buttonShadow};
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < each; ++n) {
      p.setPen(qc(pens[k]));
      p.drawRect(r);
      r.adjust(1, 1, -1, -1);
    }
}

void TerminalPane::drawRow(QPainter& p, int row, const QRect&) {
  TerminalEmulation* t = temu();
  const int y = (row - topRow_) * cellH_;
  const int cols = displayColumns();
  // Drawing starts at the first visible column, so x is the frame plus the margin however far the
  // view is scrolled.
  const int x = cellOrigin(hPos_, row).x();
  const int count = cols - hPos_;
  if (count <= 0) return;
  if (row == 0) {
    drawBand(p);
    return;
  }
  if (row < 0) {
    const std::string* line = backscrollLine(row);
    std::string blank(size_t(cols), ' ');
    const std::string& text = line ? *line : blank;
    std::string shown = text;
    // A kept line can be shorter or longer than the present width. Padding or cutting it makes the
    // read from hPos_ for count characters stay inside.
    shown.resize(size_t(cols), ' ');
    drawRuns(p, x, y, reinterpret_cast<const uint8_t*>(shown.data()) + hPos_, nullptr, count, row, hPos_);
    return;
  }
  if (!t || row > t->displayRows) return;
  const int ri = t->screenRowIndex(row);
  const auto& ch = t->chars[size_t(ri)];
  const auto& at = t->attrs[size_t(ri)];
  // The row's array can differ in width from the display, so the shorter of the two sets the
  // count.
  const int n = std::min<int>(count, int(ch.size()) - hPos_);
  if (n > 0) drawRuns(p, x, y, ch.data() + hPos_, at.data() + hPos_, n, row, hPos_);
}

void TerminalPane::paintEvent(QPaintEvent* e) {
  ++paints_;
  // Shown again after frames that found the window hidden: the changes come with the next frame.
  if (c_ && c_->screenHidden && c_->msgWindow) {
    // Cleared before the message is posted, so further paints do not post it again.
    c_->screenHidden = false;
    plat::postMessage(c_->msgWindow, session::MSG_NOTIFY, ztutil::ENG_NOTIFY_SCREEN_UPDATE, 0);
  }
  QPainter p(this);
  TerminalEmulation* t = temu();
  const QRect u = e->rect();
  if (!attached_ || !t) {
    p.fillRect(u, qc(t ? t->currentBackground : systemColours().buttonFace));
    return;
  }
  const int rows = t->displayRows;
  // The rows touched by the update area. One row beyond the screen is allowed for in the test of
  // whether the frame is in view, and the loop below stops before it.
  int first = std::max(topLimit_, topRow_ + u.top() / cellH_);
  int last = std::min(rows + 1, topRow_ + u.bottom() / cellH_);
  // Beside and below the terminal: the backscroll colour beside backscroll rows, else the
  // terminal's background.
  const QColor back = qc(t->currentBackground), bsBack = qc(t->backscrollBackground);
  const int bandY = (0 - topRow_) * cellH_;
  if (bandY > u.top()) p.fillRect(QRect(u.left(), u.top(), u.width(), std::min(bandY, u.bottom() + 1) - u.top()), bsBack);
  if (bandY + cellH_ <= u.bottom()) {
    int top = std::max(u.top(), bandY + cellH_);
    p.fillRect(QRect(u.left(), top, u.width(), u.bottom() + 1 - top), back);
  }
  if (GraphicsEmulation* g = graphics()) {
    // A graphics object made since the last font change has no flush hook, and the cell size is
    // still the text font's.
    if (!g->flushed) fontChanged();
    // The picture, at its place for the frame, margin and scroll; the band above it.
    if (bandY + cellH_ > u.top() && bandY < u.bottom() + 1) drawBand(p);
    g->paint(p, pictureOrigin(), u);
    if (frameWidth_) drawFrame(p);
    // The text selection and the two cursors below have no part in the picture.
    return;
  }
  if (frameWidth_ && last >= 1) drawFrame(p);
  for (int r = first; r <= last; ++r) {
    if (r > rows) break;
    drawRow(p, r, u);
  }
  // The frame is drawn again because its upper edge lies in row 0, which drawBand has just filled
  // across the pane.
  if (frameWidth_ && last >= 1) drawFrame(p);
  // The cursors are shown inverted over what lies under them.
  p.setCompositionMode(QPainter::CompositionMode_Difference);
  if (blockShown_ && !blockCursorRect().isEmpty() && blockCursorRect().intersects(u))
    p.fillRect(blockCursorRect(), Qt::white);
  if (caretShown_ && !caretParked_ && caretRect().intersects(u)) p.fillRect(caretRect(), Qt::white);
}

QRect TerminalPane::blockCursorRect() const {
  if (cursorHeight_ <= 0) return {};
  // The host's cursor row counts from 0, hence the + 1. The caret's row in caretRect is already a
  // pane row.
  QPoint o = cellOrigin(hostCursor_.column, hostCursor_.row + 1);
  QRect r(o.x(), o.y() + cellH_ - cursorHeight_, cellW_, cursorHeight_);
  // setLeft moves the edge without moving the right one, so a cursor scrolled out on the left
  // shrinks and does not cover the margin.
  if (r.left() < leftMargin_) r.setLeft(leftMargin_);
  return r;
}

QRect TerminalPane::caretRect() const {
  QPoint o = cellOrigin(caret_.column, caret_.row);
  return QRect(o.x(), o.y(), 2, cellH_);
}

void TerminalPane::updateCursorRects() {
  update(blockCursorRect());
  update(caretRect());
}

void TerminalPane::cursorTick() {
  if (!hasFocus_) return;
  if (temuCursorBlinks(st() ? st()->temu.get() : nullptr)) {
    // With blinking text on the screen the cursor keeps in step with it: at phase -1 the cursor
    // turns on, and blinkStep then flips the phase to 1, which shows the text. Without it the
    // cursor toggles by itself.
    blockShown_ = blinkPhase_ != 0 ? blinkPhase_ == -1 : !blockShown_;
    update(blockCursorRect());
  }
  blinkStep();
}

void TerminalPane::blinkStep() {
  TerminalEmulation* t = temu();
  if (blinkPhase_ == 0 || !t) return;
  blinkPhase_ = -blinkPhase_;
  bool any = false;
  for (int r = 1; r <= t->displayRows; ++r) {
    const int ri = t->screenRowIndex(r);
    if (!t->blinkFlags[size_t(ri)]) continue;
    bool has = false;
    // The row flag is a hint from painting and can outlive the text, so the cells are checked and
    // the flag corrected.
    for (uint32_t a : t->attrs[size_t(ri)]) has |= (a & ATTR_BLINK) != 0;
    t->blinkFlags[size_t(ri)] = has;
    any |= has;
    if (has) invalidateRows(r, r);
  }
  // With no blinking cell left the phase rests at 0, and the next one painted by drawRuns starts
  // it again.
  if (!any) blinkPhase_ = 0;
}

// ---- focus

void TerminalPane::focusInEvent(QFocusEvent*) {
  if (hasFocus_) return;
  shell::g_activeContext = c_;
  hasFocus_ = true;
  if (!cursorTimer_.isActive()) cursorTimer_.start();
  blockShown_ = caretShown_ = true;
  updateCursorRects();
}

void TerminalPane::focusOutEvent(QFocusEvent*) {
  if (!hasFocus_) return;
  // The newly focused pane may have put its own session here already, which must not be wiped.
  if (shell::g_activeContext == c_) shell::g_activeContext = nullptr;
  hasFocus_ = false;
  cursorTimer_.stop();
  blockShown_ = caretShown_ = false;
  updateCursorRects();
}

// ---- selection

void TerminalPane::updateSelectionFlag() {
  SessionWindowLayout* l = layout();
  selectionPresent_ = l && l->selStart != l->selEnd;
  // The hold is set here but not released. Releasing is left to clearSelection, parkCaret and the
  // end of a drag.
  if (selectionPresent_ && l && !l->scrollPaused) swSetSelectionHold(l, true);
}

void TerminalPane::markSelection(TermPos a, TermPos b, int value, int mode) {
  TerminalEmulation* t = temu();
  const int cols = displayColumns();
  if (t && linearPos(a, cols) != linearPos(b, cols)) {
    const int64_t total = int64_t(t->displayRows) * cols;
    // Screen rows count from 1: row 1 column 0 is the first cell.
    int64_t p0 = std::clamp<int64_t>(int64_t(a.row - 1) * cols + a.column, 0, total);
    // Backscroll rows come out negative and are clamped to 0, so just the screen part of a
    // selection is marked in cells. Backscroll is highlighted from the positions in the layout.
    int64_t p1 = std::clamp<int64_t>(int64_t(b.row - 1) * cols + b.column, 0, total);
    if (p1 < p0) std::swap(p0, p1);
    for (int64_t q = p0; q < p1; ++q) {
      const int ri = t->engineRowIndex(int(q / cols));
      uint32_t& cell = t->attrs[size_t(ri)][size_t(q % cols)];
      // Mode 1 flips the cells between an old and a new end, which serves growing and shrinking
      // alike: an end going back from 20 to 15 flips cells 15 to 19 off. Other modes set or clear
      // the range by value.
      if (mode == 1) {
        if (value) cell ^= ATTR_SELECTED;
      } else {
        cell = value ? (cell | ATTR_SELECTED) : (cell & ~ATTR_SELECTED);
      }
    }
  }
  updateSelectionFlag();
  if (linearPos(a, cols) != linearPos(b, cols)) {
    // The selection belongs to the session, so the repaint goes through the view's top pane when
    // there is a view.
    if (view_)
      view_->topView()->invalidateRows(std::min(a.row, b.row), std::max(a.row, b.row));
    else
      invalidateRows(a.row, b.row);
  }
}

void TerminalPane::clearSelection() {
  SessionWindowLayout* l = layout();
  if (!l) return;
  // The cells are unmarked while the layout still holds the old range, which the next steps give
  // up.
  if (l->selStart != l->selEnd) markSelection(l->selStart, l->selEnd, 0, 2);
  invalidateRows(std::min(l->selStart.row, l->selEnd.row), std::max(l->selStart.row, l->selEnd.row));
  l->selStart = l->selEnd;
  selectionPresent_ = false;
  swSetSelectionHold(l, false);
}

void TerminalPane::selectAll(bool screenOnly) {
  SessionWindowLayout* l = layout();
  if (!l) return;
  if (view_) view_->topView()->clearSelection();
  // Screen selection starts in row 0, the band, and the full one at the oldest backscroll row.
  l->selStart = TermPos{0, screenOnly ? 0 : topLimit_};
  l->selEnd = TermPos{displayColumns(), displayRows()};
  markSelection(l->selStart, l->selEnd, 1, 2);
  update();
}

void TerminalPane::selectRange(TermPos a, TermPos b) {
  SessionWindowLayout* l = layout();
  if (!l) return;
  if (view_) view_->topView()->clearSelection();
  else clearSelection();
  auto clampPos = [&](TermPos p) {
    p.row = std::clamp(p.row, topLimit_, displayRows());
    p.column = std::clamp(p.column, 0, displayColumns());
    return p;
  };
  l->selStart = clampPos(a);
  l->selEnd = clampPos(b);
  markSelection(l->selStart, l->selEnd, 1, 2);
  const int first = std::min(l->selStart.row, l->selEnd.row);
  // The view moves just when the first selected row is out of sight, and that row then becomes the
  // top one.
  if (first < topRow_ || first >= topRow_ + page_) vscroll(first - topRow_);
  update();
}

void TerminalPane::parkCaret() {
  if (caretParked_) return;
  SessionWindowLayout* l = layout();
  update(caretRect());
  if (l) {
    if (l->markMode) {
      l->markMode = false;
      if (viewHooks().statusChanged && c_) viewHooks().statusChanged(*c_);
    }
    if (l->selStart != l->selEnd) {
      // The marks must go before the range is overwritten below, or the cells would stay marked
      // with no range left to find them.
      markSelection(l->selStart, l->selEnd, 0, 2);
      if (view_) view_->topView()->invalidateRows(std::min(l->selStart.row, l->selEnd.row),
                                                   std::max(l->selStart.row, l->selEnd.row));
    }
    swSetSelectionHold(l, false);
    // An empty selection at the host's cursor, changed to pane rows by the + 1, is where the next
    // keyboard selection begins.
    l->selStart = l->selEnd = TermPos{l->cursor.column, l->cursor.row + 1};
    caret_ = l->selEnd;
  }
  caretParked_ = true;
  updateSelectionFlag();
}

void TerminalPane::moveCaret(int dx, int dy, bool extend) {
  SessionWindowLayout* l = layout();
  if (!l) return;
  if (!extend && view_) view_->topView()->clearSelection();
  TermPos from = l->selEnd;
  // When the end is scrolled out of sight, the move starts from the top of the view in place of
  // jumping back to it.
  if (from.row < topRow_ || from.row >= topRow_ + page_) from.row = topRow_;
  TermPos to;
  to.column = std::clamp<int64_t>(int64_t(from.column) + dx, 0, displayColumns());
  to.row = int(std::clamp<int64_t>(int64_t(from.row) + dy, topLimit_, displayRows()));
  const TermPos oldEnd = l->selEnd;
  if (!extend) l->selStart = to;
  l->selEnd = to;
  update(caretRect());
  caret_ = to;
  caretParked_ = false;
  if (to.row < topRow_) vscroll(to.row - topRow_);
  else if (to.row > topRow_ + page_ - 1) vscroll(to.row - (topRow_ + page_ - 1));
  const int visible = std::max(1, clientW_ / std::max(cellW_, 1));
  if (to.column < hPos_) hscroll(to.column - hPos_);
  else if (to.column >= hPos_ + visible) hscroll(to.column - (hPos_ + visible - 1));
  // The flip runs from the real old end, not from the adjusted start of the move, so cells marked
  // before match the new range.
  if (extend) markSelection(oldEnd, to, 1, 1);
  updateSelectionFlag();
  update(caretRect());
}

// ---- keys

int TerminalPane::handleLocalKey(uint16_t code) {
  // A result other than 0 means the key is used up here, and 0 lets handleKey send it to the host.
  SessionWindowLayout* l = layout();
  const bool paused = l && l->scrollPaused;
  const bool sel = selectionPresent_;
  const bool mark = l && l->markMode;
  const bool shift = code & shell::KEY_SHIFT;
  if (code == 0) return 1;
  if (code == 0x001A) return paused || sel;  // Ctrl+Z
  const uint16_t base = code & ~(shell::KEY_SHIFT | shell::KEY_EXTENDED);
  auto moveKey = [&](uint16_t vk) { return base == shell::keyDownCode(vk); };
  // In mark mode the moving keys extend the selection as if Shift were held.
  const bool extend = shift || mark;
  if (moveKey(shell::VK_PRIOR) || moveKey(shell::VK_NEXT)) {
    if (!extend && view_) view_->topView()->clearSelection();
    // Taken before the scroll, which changes topRow_. A caret that was in view moves along by a
    // page, and one that was not lands on the new top row.
    const bool visible = caret_.row >= topRow_ && caret_.row < topRow_ + page_;
    const int step = std::max(page_, 1) * (moveKey(shell::VK_PRIOR) ? -1 : 1);
    vscroll(step);
    TermPos to = caret_;
    if (!visible)
      to.row = topRow_;
    else
      to.row = std::clamp(caret_.row + step, topLimit_, displayRows());
    if (l) {
      TermPos old = l->selEnd;
      l->selEnd = to;
      if (!extend) l->selStart = to;
      if (extend) markSelection(old, to, 1, 1);
    }
    update(caretRect());
    caret_ = to;
    caretParked_ = false;
    update(caretRect());
    return 1;
  }
  if (moveKey(0x23)) {
    int len = int(lineText(l ? l->selEnd.row : topRow_).size());
    // The distance to the end of the row's text: with 12 characters and the end at column 5 the
    // move is 7.
    moveCaret(len - (l ? l->selEnd.column : 0), 0, extend);
    return 1;
  }
  if (moveKey(shell::VK_HOME)) { moveCaret(-displayColumns(), 0, extend); return 1; }
  if (moveKey(shell::VK_LEFT)) { moveCaret(-1, 0, extend); return 1; }
  if (moveKey(shell::VK_UP)) { moveCaret(0, -1, extend); return 1; }
  if (moveKey(shell::VK_RIGHT)) { moveCaret(1, 0, extend); return 1; }
  if (moveKey(shell::VK_DOWN)) { moveCaret(0, 1, extend); return 1; }
  using shell::keyDownCode, shell::KEY_CTRL, shell::KEY_SHIFT, shell::KEY_ALT, shell::KEY_EXTENDED;
  const uint16_t c = code & ~KEY_EXTENDED;
  switch (c) {
    case keyDownCode(shell::VK_F8):
      if (l) l->markMode = !l->markMode;
      if (viewHooks().statusChanged && c_) viewHooks().statusChanged(*c_);
      return 1;
    case keyDownCode(shell::VK_PRIOR, KEY_CTRL): case keyDownCode(shell::VK_NEXT, KEY_CTRL):
      if (view_) view_->topView()->clearSelection();
      hscroll(c == keyDownCode(shell::VK_PRIOR, KEY_CTRL) ? -10 : 10);
      return 1;
    case keyDownCode(shell::VK_END, KEY_CTRL): case keyDownCode(shell::VK_END, KEY_CTRL | KEY_SHIFT):
      // 1 << 20 rows is simply more than enough, as moveCaret clamps to the last row.
      moveCaret(displayColumns(), 1 << 20, (c & KEY_SHIFT) || mark);
      return 1;
    case keyDownCode(shell::VK_HOME, KEY_CTRL): case keyDownCode(shell::VK_HOME, KEY_CTRL | KEY_SHIFT):
      // Even from the last row this distance reaches the oldest line, and moveCaret clamps what is
      // too much.
      moveCaret(-displayColumns(), topLimit_ - displayRows(), (c & KEY_SHIFT) || mark);
      return 1;
    case keyDownCode(shell::VK_INSERT, KEY_CTRL):
      // With a selection or paused scrolling the key is a command for the frame. Otherwise it goes
      // on to the host.
      if (paused || sel) {
        if (viewHooks().frameCommand && c_) viewHooks().frameCommand(*c_, 33148);
        return 1;
      }
      return 0;
    case keyDownCode(shell::VK_INSERT, KEY_SHIFT):
      if (!paused && !sel) {
        if (viewHooks().frameCommand && c_) viewHooks().frameCommand(*c_, 33167);
        return 1;
      }
      return 0;
    case keyDownCode(shell::VK_DELETE, KEY_SHIFT): return paused || sel;
    default: break;
  }
  // Alt+Home, with Shift, with Ctrl and Shift, and extended.
  if (code == keyDownCode(shell::VK_HOME, KEY_ALT) || code == keyDownCode(shell::VK_HOME, KEY_ALT | KEY_SHIFT) ||
      code == keyDownCode(shell::VK_HOME, KEY_ALT | KEY_CTRL | KEY_SHIFT) ||
      code == keyDownCode(shell::VK_HOME, KEY_ALT | KEY_CTRL | KEY_SHIFT | KEY_EXTENDED))
    return 1;
  // While scrolling is paused the remaining keys are swallowed, so nothing typed reaches the host.
  return paused ? 1 : 0;
}

void TerminalPane::sendText(const std::string& bytes, uint32_t flags) {
  if (!c_ || !c_->link || bytes.empty()) return;
  // Key codes take two bytes each and are counted as codes, so a string of 2 bytes is one unit.
  // Text is counted in bytes.
  size_t count = flags == ztutil::LINK_SRC_KEYCODES ? bytes.size() / 2 : bytes.size();
  ztutil::linkSendText(c_->link, reinterpret_cast<const uint8_t*>(bytes.data()), count, flags);
}

bool TerminalPane::handleKey(uint16_t code) {
  if (code == 0) return false;
  if (handleLocalKey(code) != 0) return true;
  uint8_t b[2];
  plat::putU16(b, code);
  sendText(std::string(reinterpret_cast<char*>(b), 2), ztutil::LINK_SRC_KEYCODES);
  // After a key has gone out, the caret returns to the host's cursor and the selection is dropped.
  caretParked_ = false;
  parkCaret();
  return true;
}

void TerminalPane::mappedKey(uint16_t code) {
  uint16_t rest = code;
  // The hook runs what is bound to the key and returns the code still to be sent, with 0 for
  // nothing. Without a hook the code goes out unchanged, and handleLocalKey is not asked in either
  // case.
  if (shell::neighbours().kbmRunMappedKey) rest = shell::neighbours().kbmRunMappedKey(c_, code);
  if (rest) {
    uint8_t b[2];
    plat::putU16(b, rest);
    sendText(std::string(reinterpret_cast<char*>(b), 2), ztutil::LINK_SRC_KEYCODES);
  }
  caretParked_ = false;
  parkCaret();
}

void TerminalPane::keyPressEvent(QKeyEvent* e) {
  // The graphics emulation's fields take their keys first; a key they consume is not sent.
  if (GraphicsEmulation* g = graphics(); g && g->keyPress(*e)) {
    e->accept();
    return;
  }
  // The one place that turns a key press into the program's key code.
  const uint16_t code = shell::keyTranslateMessage(c_, this, e);
  if (code == 0) {
    // Ignoring the event lets Qt offer it to the parent widget.
    e->ignore();
    return;
  }
  handleKey(code);
  e->accept();
}

// ---- mouse

namespace {
int graphicsButtons(Qt::MouseButtons b) {
  return (b & Qt::LeftButton ? GB_LEFT : 0) | (b & Qt::RightButton ? GB_RIGHT : 0) | (b & Qt::MiddleButton ? GB_MIDDLE : 0);
}
}  // namespace

// The graphics emulation gets the mouse first: its fields, queries and image mark. True when
// the event is its own (the picture has no text selection).
bool TerminalPane::graphicsMouse(QMouseEvent* e, bool down) {
  GraphicsEmulation* g = graphics();
  if (!g) return false;
  if (down && !hasFocus_) setFocus(Qt::MouseFocusReason);
  if (down && view_ && !view_->isActive()) view_->activate();
  const int button = graphicsButtons(e->button());
  // button() is the one that changed and buttons() the ones held now. The point is given from the
  // picture's corner, so scrolling and the frame drop out.
  if (button) g->mouseButton(button, down, e->position().toPoint() - pictureOrigin(), graphicsButtons(e->buttons()));
  return true;
}

void TerminalPane::mousePressEvent(QMouseEvent* e) {
  if (graphicsMouse(e, true)) return;
  if (e->button() != Qt::LeftButton) return;
  if (!hasFocus_) {
    setFocus(Qt::MouseFocusReason);
    // A click that activates the view does that alone, so no selection starts by accident.
    if (view_ && !view_->isActive()) {
      view_->activate();
      return;
    }
  }
  if (view_ && !view_->isActive()) {
    view_->activate();
    return;
  }
  SessionWindowLayout* l = layout();
  if (!l) return;
  swSetSelectionHold(l, true);
  // Half a cell of offset puts the start at the boundary nearest to the click.
  TermPos at = cellAt(e->position().toPoint(), cellW_ / 2);
  at.column = std::min(at.column, displayColumns() + hPos_ - hMax_);
  at.column = std::max(at.column, 0);
  at.row = std::min(at.row, topRow_ + page_ - 1);
  if ((e->modifiers() & Qt::ShiftModifier) && selectionPresent_) {
    TermPos old = l->selEnd;
    l->selEnd.row = at.row;
    markSelection(old, l->selEnd, 1, 1);
  } else {
    if (l->selStart != l->selEnd) {
      markSelection(l->selStart, l->selEnd, 0, 2);
      if (view_) view_->topView()->invalidateRows(std::min(l->selStart.row, l->selEnd.row),
                                                   std::max(l->selStart.row, l->selEnd.row));
    }
    l->selStart = l->selEnd = at;
  }
  updateSelectionFlag();
  // Runs for the length of the drag, since a pointer resting outside the pane sends no move
  // events.
  autoScrollTimer_.start();
  update(caretRect());
  caret_ = l->selEnd;
  caretParked_ = false;
  update(caretRect());
  lastMouse_ = e->position().toPoint();
  dragging_ = true;
}

void TerminalPane::dragTo(const QPoint& pt) {
  SessionWindowLayout* l = layout();
  if (!l) return;
  // A word drag counts a cell as reached from its second pixel on, so the word under the pointer
  // is included.
  const int offset = wordDrag_ ? cellW_ - 1 : cellW_ / 2;
  TermPos to = cellAt(pt, offset);
  to.column = std::clamp(to.column, hPos_, displayColumns());
  if (to.row > displayRows()) to = TermPos{displayColumns(), displayRows()};
  else if (to.row < topLimit_) to = TermPos{0, topRow_};
  if (wordDrag_) {
    std::string text = lineText(to.row);
    const bool forward = linearPos(to, displayColumns()) >= linearPos(l->selStart, displayColumns());
    int col = to.column;
    // Forward, the end goes to the end of the word reached, or back to the end of the previous
    // word when on blanks: in "ab cd ef" column 4 looks at character 3 and gives 5.
    if (forward) {
      if (col >= int(text.size())) col = int(text.size());
      else if (pt.x() < 0) col = 0;
      else {
        int i = std::max(col - 1, 0);
        if (std::isspace(uint8_t(text[size_t(i)]))) {
          while (i > 0 && std::isspace(uint8_t(text[size_t(i - 1)]))) --i;
          col = i;
        } else {
          while (i < int(text.size()) && !std::isspace(uint8_t(text[size_t(i)]))) ++i;
          col = i;
        }
      }
    } else if (col < int(text.size())) {
      int i = std::max(col - 1, 0);
      // Backward, the end goes to the start of the word reached, or on to the next word when on
      // blanks: in "ab cd" column 5 looks at character 4 and gives 3.
      if (std::isspace(uint8_t(text[size_t(i)]))) {
        while (i < int(text.size()) && std::isspace(uint8_t(text[size_t(i)]))) ++i;
      } else {
        while (i > 0 && !std::isspace(uint8_t(text[size_t(i - 1)]))) --i;
      }
      col = i;
    } else {
      col = displayColumns();
    }
    to.column = col;
  }
  if (to == l->selEnd) return;
  TermPos old = l->selEnd;
  l->selEnd = to;
  update(caretRect());
  caret_ = to;
  update(caretRect());
  // Flips just the cells between the two ends, so the work follows the pointer's step and not the
  // size of the selection.
  markSelection(old, to, 1, 1);
}

void TerminalPane::mouseMoveEvent(QMouseEvent* e) {
  if (GraphicsEmulation* g = graphics()) {
    g->mouseMove(e->position().toPoint() - pictureOrigin(), graphicsButtons(e->buttons()));
    return;
  }
  if (!dragging_) return;
  lastMouse_ = e->position().toPoint();
  dragTo(lastMouse_);
}

void TerminalPane::mouseReleaseEvent(QMouseEvent* e) {
  if (graphicsMouse(e, false)) return;
  if (e->button() == Qt::RightButton) {
    if (!hasFocus_) setFocus(Qt::MouseFocusReason);
    if (view_ && !view_->isActive()) {
      view_->activate();
      return;
    }
    SessionWindowLayout* l = layout();
    if (!l || !c_) return;
    // No offset here: the cell under the pointer is wanted, not the nearest boundary.
    TermPos at = cellAt(e->position().toPoint(), 0);
    switch (l->working.rightClickAction) {
      case 0:
        if (viewHooks().contextMenu) viewHooks().contextMenu(*c_, l->selStart != l->selEnd ? 139 : 138, e->globalPosition().toPoint());
        break;
      case 1:
        // The emulation counts rows from 0, the pane from 1.
        if (TerminalEmulation* t = temu()) temuSetCursorPos(t, at.column, at.row - 1, 1);
        break;
      case 2: {
        std::string text = lineText(at.row);
        // A click beyond the text of the row sends a space.
        std::string one(1, at.column >= 0 && at.column < int(text.size()) ? text[size_t(at.column)] : ' ');
        sendText(one, ztutil::LINK_SRC_TEXT);
        break;
      }
      default: break;
    }
    return;
  }
  if (e->button() != Qt::LeftButton || !dragging_) return;
  // The last position is taken before wordDrag_ is cleared, as it decides how the end is rounded.
  dragTo(e->position().toPoint());
  autoScrollTimer_.stop();
  dragging_ = false;
  wordDrag_ = false;
  // A click without a drag leaves the selection empty and so gives up the hold taken on the press.
  if (SessionWindowLayout* l = layout()) swSetSelectionHold(l, selectionPresent_);
}

void TerminalPane::autoScrollTick() {
  if (!dragging_) {
    autoScrollTimer_.stop();
    return;
  }
  QPoint p = mapFromGlobal(QCursor::pos());
  // When the pointer is outside, the last reported position is used, which may itself lie beyond
  // an edge and so drives the scrolling.
  if (!rect().contains(p)) p = lastMouse_;
  if (p.x() >= width()) hscroll(1);
  else if (p.x() < 0) hscroll(-1);
  int dir = p.y() >= height() ? 1 : p.y() < 0 ? -1 : 0;
  if (!dir) return;
  // The further out the pointer, the faster: with 16-pixel rows, 20 pixels out scrolls 2 rows a
  // tick and 70 pixels 3. After a scroll other rows lie under the pointer, so dragTo extends the
  // selection to them.
  int beyond = dir > 0 ? p.y() - height() : -p.y();
  vscroll(dir);
  if (beyond > cellH_) {
    vscroll(dir);
    dragTo(p);
  }
  if (beyond > 4 * cellH_) {
    vscroll(dir);
    dragTo(p);
  }
  dragTo(p);
}

void TerminalPane::mouseDoubleClickEvent(QMouseEvent* e) {
  if (graphicsMouse(e, true)) return;
  SessionWindowLayout* l = layout();
  if (!l || !c_ || e->button() != Qt::LeftButton) return;
  QPoint pt = e->position().toPoint();
  TermPos at = cellAt(pt, 0);
  const int action = l->working.dblClickAction;
  auto sendSelection = [&] {
    std::string s;
    // Action 2 sends a carriage return after the word, so a double click can enter a command.
    if (txtCopyRange(*c_, l->selStart, l->selEnd, false, &s)) txtSendToHost(*c_, s);
    if (action == 2) sendText("\r", ztutil::LINK_SRC_TEXT);
  };
  const int cols = displayColumns();
  int64_t a = linearPos(l->selStart, cols), b = linearPos(l->selEnd, cols), p = linearPos(at, cols);
  if (a > b) std::swap(a, b);
  // A double click inside an existing selection sends that selection as it is and does not narrow
  // it to a word.
  if ((action == 1 || action == 2) && p >= a && p < b) {
    sendSelection();
    return;
  }
  std::string text = lineText(at.row);
  if (at.column >= int(text.size())) {
    // Beyond the row's text there is no word to send, but action 2 still sends its carriage
    // return.
    if (action == 2) sendText("\r", ztutil::LINK_SRC_TEXT);
    dragging_ = false;
    return;
  }
  if (at.column < 0 || std::isspace(uint8_t(text[size_t(at.column)]))) {
    dragging_ = false;
    return;
  }
  // Both ends grow to the nearest blanks, with t one past the word: in "ls -l foo" column 4 gives
  // 3 and 5.
  int s = at.column, t = at.column;
  while (s > 0 && !std::isspace(uint8_t(text[size_t(s - 1)]))) --s;
  while (t < int(text.size()) && !std::isspace(uint8_t(text[size_t(t)]))) ++t;
  if (view_) view_->topView()->clearSelection();
  l->selStart = TermPos{s, at.row};
  l->selEnd = TermPos{t, at.row};
  markSelection(l->selStart, l->selEnd, 1, 2);
  if (action == 1 || action == 2) {
    sendSelection();
    return;
  }
  update(caretRect());
  caret_ = l->selEnd;
  caretParked_ = false;
  autoScrollTimer_.start();
  // Moving on with the button held now extends the selection by whole words, until the release
  // clears both flags.
  wordDrag_ = true;
  dragging_ = true;
}

}  // namespace terminal
