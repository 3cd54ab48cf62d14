// A terminal pane ("terminal32"): one scrolled picture of a session's terminal: backscroll lines
// above the screen, the separator band, an optional 3-D frame, the host cursor and the caret of
// the selection. It paints the terminal object in runs of equal attributes, selects with the
// mouse and the keyboard, and sends typed keys to the host. Its platform window takes the
// terminal window's private messages in order with the session's notifications.
#pragma once
#include <QFont>
#include <QRawFont>
#include <QElapsedTimer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "platform/types.h"
#include "shell/keys.h"
#include "terminal/layout.h"

class QScrollBar;

namespace session {
struct SessionContext;
}

namespace terminal {

class BackscrollCache;
class CSessView;
class TerminalEmulation;
struct SessionTerminal;

enum : uint32_t {
  TWM_ACTIVATE_PANE = 1425, TWM_PANE_ACTIVATED = 1426, TWM_VIEW_SIZE = 1427, TWM_INVALIDATE_ROWS = 1428,
  TWM_CLEAR_SELECTION = 1429, TWM_HAS_SELECTION = 1430, TWM_PANE_SIZE = 1431, TWM_FONT_CHANGED = 1432,
  TWM_REFRESH = 1433, TWM_SPLIT_HORZ = 1438, TWM_SPLIT_VERT = 1439, TWM_TRACK_CURSOR = 1440,
  TWM_SELECT_ALL = 1441, TWM_SELECT_SCREEN = 1442, TWM_LIVE_QUERY = 1443,
  TWM_FRAME_CHANGED = 1445, TWM_SCROLL = 1446, TWM_ENABLE = 1447, TWM_SCREEN_CHANGED = 30000,
};
using shell::TWM_MAPPED_KEY;  // a key the key map or the emulation claims (the shell's key filter)

// The 256 glyphs of a font for the PC character set, with a fallback font for the ones it lacks.
struct GlyphCache {
  QRawFont raw, fallback;
  std::array<quint32, 256> glyph{};
  std::array<bool, 256> fromFallback{};
  qreal ascent = 0;
  static std::shared_ptr<GlyphCache> forFont(const QFont& f);
};

// The colours a run of screen cells paints with, by the pane's rules (bold per emulation,
// reverse, bright background, invisible, blink phase).
struct RunColours {
  int fg = 7, bg = 0;
};
RunColours cellColours(uint32_t attr, int emulationId, int boldSetting, int blinkPhase);

// The program's key code of a key press outside a session's pane (the shell's key reading): a
// character when the press carries text (PC character set; Shift+Tab 0x8409), else the key.
uint16_t paneKeyCode(const class QKeyEvent* e);

class TerminalPane : public QWidget {
  Q_OBJECT
 public:
  struct CreateParams {
    int vMin = 1, vMax = 1, vPos = 1, hMin = 0, hMax = 0, hPos = 0;
  };
  TerminalPane(session::SessionContext* c, CSessView* view, QScrollBar* vbar, QScrollBar* hbar,
               const CreateParams& params, QWidget* parent);
  ~TerminalPane() override;
  plat::HWND hwnd() const { return hwnd_; }
  plat::LRESULT windowProc(uint32_t msg, plat::WPARAM w, plat::LPARAM l);

  // The messages, as calls.
  void screenChanged();
  void paneSize(int cx, int cy);
  void fontChanged();
  void refresh();
  void trackCursor(bool forced);
  void clearSelection();
  bool hasSelection() const { return selectionPresent_; }
  bool isLive() const { return !scrolledBack_; }
  void selectAll(bool screenOnly);
  // Selects A to B (clamped to what the pane can show) and scrolls A's row into view.
  void selectRange(TermPos a, TermPos b);
  void invalidateRows(int first, int last);
  void frameChanged();
  void setAttached(bool on);
  // Key code handling of the pane: local keys, else to the host. True when consumed.
  bool handleKey(uint16_t code);
  int handleLocalKey(uint16_t code);
  void mappedKey(uint16_t code);
  void vscroll(int delta);
  void hscroll(int delta);
  void markSelection(TermPos a, TermPos b, int value, int mode);
  void parkCaret();
  void moveCaret(int dx, int dy, bool extend);

  // Geometry and state, for the view and the tests.
  int topRow() const { return topRow_; }
  int topLimit() const { return topLimit_; }
  int bottomLimit() const { return bottomLimit_; }
  int page() const { return page_; }
  int hPos() const { return hPos_; }
  int hMax() const { return hMax_; }
  int cellWidth() const { return cellW_; }
  int cellHeight() const { return cellH_; }
  int frameWidth() const { return frameWidth_; }
  int leftMargin() const { return leftMargin_; }
  TermPos caret() const { return caret_; }
  QPoint cellOrigin(int column, int row) const;
  TermPos cellAt(const QPoint& p, int offset) const;
  BackscrollCache* lineCache() const { return cache_; }
  session::SessionContext* context() const { return c_; }
  CreateParams scrollState() const;
  QRect blockCursorRect() const;
  QRect caretRect() const;
  uint64_t paintCount() const { return paints_; }  // paint events served
  // The graphics emulation's picture: its object (emulation 123 only) and its place in the pane.
  class GraphicsEmulation* graphics() const;
  QPoint pictureOrigin() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a key for the host

 private:
  SessionTerminal* st() const;
  TerminalEmulation* temu() const;
  SessionWindowLayout* layout() const;
  int displayRows() const;
  int displayColumns() const;
  int emulationId() const;
  void setVScrollBar();
  void setHScrollBar();
  void loadCacheFor(int row);
  const std::string* backscrollLine(int row);
  void drawRow(class QPainter& p, int row, const QRect& update);
  void drawRuns(class QPainter& p, int x, int y, const uint8_t* chars, const uint32_t* attrs, int count, int row,
                int firstColumn);
  void drawText(class QPainter& p, int x, int y, const uint8_t* chars, int count, const QColor& fg, const QColor& bg,
                bool underline, bool hidden);
  void drawBand(class QPainter& p);
  void drawFrame(class QPainter& p);
  void cursorTick();
  void blinkStep();
  void autoScrollTick();
  void dragTo(const QPoint& p);
  std::string lineText(int row);
  void sendText(const std::string& bytes, uint32_t flags);
  void updateCursorRects();
  void updateSelectionFlag();
  void rowRect(int first, int last, QRect* out) const;
  bool graphicsMouse(QMouseEvent* e, bool down);
  void showPicture(const QRegion& r);
  void showWaitingPicture();

  session::SessionContext* c_;
  CSessView* view_;
  QScrollBar* vbar_;
  QScrollBar* hbar_;
  plat::HWND hwnd_ = 0;
  int clientW_ = 0, clientH_ = 0;
  int cellW_ = 8, cellH_ = 16;
  int page_ = 32767;
  int topLimit_ = 1, bottomLimit_ = 1, topRow_ = 1;
  int hMin_ = 0, hMax_ = 0, hPos_ = 0;
  int blinkPhase_ = 0;
  int cursorHeight_ = 2;
  int leftMargin_ = 3;
  int frameWidth_ = 0;
  bool scrolledBack_ = false;
  bool blockShown_ = false, caretShown_ = false;
  bool dragging_ = false, selectionPresent_ = false, hasFocus_ = false;
  bool caretParked_ = false, wordDrag_ = false;
  bool attached_ = true;
  uint64_t paints_ = 0;
  bool settingBars_ = false;
  QFont font_, underlineFont_;
  std::shared_ptr<GlyphCache> glyphs_;
  BackscrollCache* cache_ = nullptr;
  int cacheFirst_ = 0;
  bool cacheValid_ = false;
  TermPos hostCursor_;
  TermPos caret_;
  QTimer cursorTimer_, autoScrollTimer_;
  // The picture's changes that wait for the frame, and when it was last shown.
  static constexpr qint64 kPictureFrameMs = 16;
  QTimer pictureTimer_;
  QElapsedTimer pictureShown_;
  QRegion pictureWaiting_;
  QPoint lastMouse_;
};

}  // namespace terminal
