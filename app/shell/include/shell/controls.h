// The program's own controls: the bitmap push-button ("bitMapButton32"), the splitter bar
// ("Splitterbar32"), the sunken text field ("NewStaticTextDisplayClass") and the block
// meter ("NewVuMeterDisplayClass"). The Win32-style messages of each control are methods
// here; notices to the parent are the command signal (control id, notice code).
#pragma once
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWidget;

namespace shell {

constexpr int kBorder = 1;  // the system's border width and height

// ---- bitmap push-button

class BitmapButton : public QWidget {
  Q_OBJECT
 public:
  enum : uint16_t { ST_FOCUS = 1, ST_PUSHED = 2 };
  enum : uint16_t { BS_RAISED = 0x04, BS_FLAT = 0x08, BS_CONVERTED = 0x10, BS_AND = 0x20 };
  BitmapButton(int controlId, QWidget* parent, bool defaultButton = false);
  ~BitmapButton() override;
  int controlId() const { return id_; }
  int setBitmap(uint32_t flags, const QImage& bitmap);  // BBM_SETBITMAP: 1 when none was prepared
  int prepare();                                        // BBM_PREPARE
  void setCaption(const QString& text);                 // BBM_SETTEXT (the text is copied)
  QString caption() const { return caption_; }
  uint16_t state() const { return state_; }             // BM_GETSTATE
  bool setState(bool pushed);                           // BM_SETSTATE: true when it changed
  uint16_t style() const { return style_; }
  const QImage& prepared() const { return prepared_; }
  bool isDefault() const { return default_; }
  void setDefault(bool on);                             // BM_SETSTYLE 1 / 0
  static bool spacePressActive();
  // What to paint: the session window's choice (bitmap, caption); installed by the terminal
  // window module. Without a hook: the bitmap and no caption.
  using PaintChoice = std::function<void(const BitmapButton*, bool* bitmap, bool* caption)>;
  static void setPaintChoice(PaintChoice fn);

 signals:
  void command(int controlId, int code);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void paintFace(QPainter& p, int inset, bool drawBitmap, bool drawCaption, bool pushOffset);
  int id_;
  bool default_;
  uint16_t state_ = 0;
  uint16_t style_ = 0;
  QImage source_, prepared_;
  QString caption_;
  bool capture_ = false;
};

// ---- splitter bar

class SplitterBar : public QWidget {
  Q_OBJECT
 public:
  enum : uint32_t { SW_VERTICAL = 0x01, SW_PARK_TOP_RIGHT = 0x02, SW_SELF_MOVE = 0x04, SW_PARKABLE = 0x08, SW_FOCUS = 0x10 };
  enum Notice { N_SETTLED = 0, N_TRACK = 1, N_PARKED = 2, N_DBLCLK = 3, N_FOCUS = 4, N_KILLFOCUS = 5, N_DRAG_START = 6, N_END = 7 };
  SplitterBar(int controlId, uint32_t creationWord, QWidget* parent);
  ~SplitterBar() override;
  int controlId() const { return id_; }
  uint32_t creationWord() const { return word_; }
  bool vertical() const { return word_ & SW_VERTICAL; }
  void setLimits(const QRect& limits);  // SBM_SETLIMITS (left, top, right, bottom as a QRect's edges)
  void setPos(int pos);                 // SBM_SETPOS (-1 the middle)
  void setThickness(int count);         // SBM_SETTHICKNESS
  void calcParkBox();                   // SBM_CALCPARKBOX
  void park(bool quietly);              // SBM_PARK
  int thickness() const { return thickness_; }
  struct Limits {
    int left = 0, top = 0, right = 0, bottom = 0;
  };
  Limits limits() const { return lim_; }
  Limits parkBox() const { return park_; }
  bool isParked() const { return parked_; }
  int pos() const { return pos_; }
  int trackPos() const { return trackPos_; }
  void keyboardSplit();                 // SBM_KEYBOARDSPLIT
  bool dragging() const;
  int keyboardMode() const;             // 0 idle, 1 moving, -1 cancelling
  QCursor barCursor() const;
  QString cursorName() const { return vertical() ? "CursorVSplit" : "CursorHSplit"; }
  int extent() const;

 signals:
  void command(int controlId, int code);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;

 private:
  void notify(int code, bool post);
  void place(int pos, bool noticeOnPark);
  QRect trackRectStart() const;
  void drawTrack(bool show);
  void step(int delta);
  void endKeyboardMove();
  void cancelMove();
  int id_;
  uint32_t word_;
  Limits lim_, park_;
  int pos_ = 0, trackPos_ = 0, thickness_ = 5;
  bool parked_ = false;
  bool fromPark_ = false;
  QPointer<QWidget> savedFocus_;
  QRect track_;
  QWidget* line_ = nullptr;  // the tracking line on the parent
};

// ---- text field

class TextField : public QWidget {
  Q_OBJECT
 public:
  // style: bits 0-1 alignment (2 right, 1 centred), 0x100 in bits 8-11 green on black.
  TextField(int controlId, uint32_t style, QWidget* parent);
  ~TextField() override;
  void setFieldText(const QString& text);       // WM_SETTEXT
  int getText(int size, char* buffer) const;    // WM_GETTEXT
  int textLength() const;                       // WM_GETTEXTLENGTH
  QString fieldText() const { return text_; }
  void setFieldFont(const QFont& f);            // WM_SETFONT (no repaint)
  void setBkColor(QColor c);                    // TFM_SETBKCOLOR ...
  void setTextColor(QColor c);
  void setShadowColor(QColor c);
  void setHiliteColor(QColor c);
  bool setDepth(int depth);                     // taken only below 7
  using PaintHook = std::function<void(TextField*, QPainter&)>;
  void setPaintHook(PaintHook hook);
  QColor bkColor() const { return bk_; }
  QColor textColor() const { return fg_; }
  int depth() const { return depth_; }
  int alignment() const;                        // 0 left, 1 centred, 2 right
  QRect lastInvalidated() const { return lastInvalid_; }

 signals:
  void rightButton(bool down);  // posted on to the parent while a paint hook is set

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  uint32_t style_;
  QColor bk_, fg_, shadow_, hilite_;
  int depth_ = 2;
  QString text_;
  bool hasFont_ = false;
  PaintHook hook_;
  QRect lastInvalid_;
};

// The sunken edge that both display controls draw.
void drawSunkenEdge(QPainter& p, const QRect& r, int depthX, int depthY, QColor shadow, QColor hilite);

// ---- meter

class Meter : public QWidget {
  Q_OBJECT
 public:
  Meter(int controlId, QWidget* parent);
  ~Meter() override;
  void setRange(uint32_t range);    // VUM_SETRANGE
  void setSecond(uint32_t value);   // VUM_SETSECOND
  void setFirst(uint32_t value);    // VUM_SETFIRST
  bool setDepth(int depth);         // VUM_SETDEPTH
  uint32_t range() const { return range_; }
  uint32_t first() const { return first_; }
  uint32_t second() const { return second_; }
  QRect innerRect() const;
  // The mark of a value across the inner width (64-bit arithmetic).
  int markOf(uint32_t value) const;
  struct Block {
    QRect rect;
    int level;  // 1 first colour, 2 second colour, 0 background
  };
  std::vector<Block> blocks() const;
  QRect lastInvalidated() const { return lastInvalid_; }
  QColor firstColor() const { return c1_; }
  QColor secondColor() const { return c2_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor bk_{0, 0, 0}, c1_{0, 255, 0}, c2_{255, 255, 0}, shadow_{128, 128, 128}, hilite_{255, 255, 255};
  uint32_t range_ = 0, second_ = 0, first_ = 0;
  int depth_ = 2;
  QRect lastInvalid_;
};

}  // namespace shell
