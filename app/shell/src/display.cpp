/*
 * Paints two widgets that show a value, a one-line text field and a two-value block meter, both
 * framed by the same sunken edge. Their setters store state, and paintEvent later draws from it;
 * where the change can be narrowed to a strip, just that strip is invalidated. The meter's setters
 * keep first_ <= second_ <= range_, and the block colouring depends on that order.
 */
#include <QMouseEvent>
#include <QPainter>

#include "shell/controls.h"

namespace shell {

// Draws cy one-pixel rows at top and bottom and cx one-pixel columns at the sides. A QRect made
// from two points includes both, hence the -1 terms against the exclusive r and b. The shift by i
// mitres the corners: in a box 10 pixels wide, shadow row 0 covers x 0 to 9 and row 1 covers 0 to
// 8, leaving x 9 to the highlight.
void drawSunkenEdge(QPainter& p, const QRect& R, int cx, int cy, QColor shadow, QColor hilite) {
  const int l = R.left(), t = R.top(), r = R.left() + R.width(), b = R.top() + R.height();
  for (int i = 0; i < cy; ++i) p.fillRect(QRect(QPoint(l, t + i), QPoint(r - i - 1, t + i)), shadow);
  for (int i = 0; i < cx; ++i) p.fillRect(QRect(QPoint(l + i, t), QPoint(l + i, b - i - 1)), shadow);
  for (int i = 0; i < cy; ++i) p.fillRect(QRect(QPoint(l + i + 1, b - i - 1), QPoint(r - 1, b - i - 1)), hilite);
  for (int i = 0; i < cx; ++i) p.fillRect(QRect(QPoint(r - i - 1, t + i + 1), QPoint(r - i - 1, b - 1)), hilite);
}

// ---- text field

TextField::TextField(int controlId, uint32_t style, QWidget* parent) : QWidget(parent), style_(style) {
  setObjectName(QString::number(controlId));
  setProperty("telvaneClass", "NewStaticTextDisplayClass");
  setFocusPolicy(Qt::NoFocus);  // dialogs skip it when tabbing
  if ((style & 0xF00) == 0x100) {
    bk_ = Qt::black;
    fg_ = QColor(0, 255, 0);
  } else {
    bk_ = palette().color(QPalette::Button);
    fg_ = palette().color(QPalette::ButtonText);
  }
  shadow_ = palette().color(QPalette::Dark);
  hilite_ = palette().color(QPalette::Light);
}
TextField::~TextField() = default;

// Bit 2 wins when both low bits are set. The result is 2 for right, 1 for centred and 0 for left.
int TextField::alignment() const { return (style_ & 2) ? 2 : (style_ & 1) ? 1 : 0; }

void TextField::setFieldText(const QString& text) {
  QString old = text_;
  text_ = text;
  if (text.isEmpty()) return;  // shown at the next paint
  // Left-aligned text keeps its common prefix in place, so the repaint can start near the first
  // difference. A prefix 50 pixels wide gives edge 30, with 20 pixels of slack. The strip runs to
  // the right border, which also wipes the tail of a longer old text. With other alignments the
  // whole text moves, so everything is repainted.
  if (alignment() == 0) {
    int common = 0;
    while (common < old.size() && common < text.size() && old[common] == text[common]) ++common;
    int w = QFontMetrics(font()).horizontalAdvance(text.left(common));
    int edge = w < 20 ? 0 : w - 20;
    lastInvalid_ = QRect(edge, 0, width() - edge, height());
  } else {
    lastInvalid_ = rect();
  }
  update(lastInvalid_);
}

// Copies at most size - 1 bytes and always terminates the copy. Returns the byte count without the
// terminator; a null buffer or a size below 1 gives 0 and writes nothing.
int TextField::getText(int size, char* buffer) const {
  if (size <= 0 || !buffer) return 0;
  QByteArray t = text_.toLocal8Bit();
  int n = std::min<int>(int(t.size()), size - 1);
  std::memcpy(buffer, t.constData(), size_t(n));
  buffer[n] = 0;
  return n;
}

// Counts bytes in the local 8-bit encoding, not characters, so textLength() + 1 is the buffer size
// that getText needs for the full text.
int TextField::textLength() const { return int(text_.toLocal8Bit().size()); }

void TextField::setFieldFont(const QFont& f) {
  hasFont_ = true;
  setFont(f);
}

void TextField::setBkColor(QColor c) {
  bk_ = c;
  update();
}
void TextField::setTextColor(QColor c) {
  fg_ = c;
  update();
}
void TextField::setShadowColor(QColor c) {
  shadow_ = c;
  update();
}
void TextField::setHiliteColor(QColor c) {
  hilite_ = c;
  update();
}
// Accepts 0 to 6; a refused value leaves the old depth in place.
bool TextField::setDepth(int d) {
  if (d < 0 || d >= 7) return false;
  depth_ = d;
  update();
  return true;
}
void TextField::setPaintHook(PaintHook hook) { hook_ = std::move(hook); }

// Right clicks are signalled only while a paint hook is set: true on press, false on release.
void TextField::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton && hook_) emit rightButton(true);
}
void TextField::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton && hook_) emit rightButton(false);
}

void TextField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  int cx = depth_ * kBorder, cy = depth_ * kBorder;
  drawSunkenEdge(p, rect(), cx, cy, shadow_, hilite_);
  QRect in = rect().adjusted(cx, cy, -cx, -cy);
  // The clip keeps long text from running over the edge just drawn.
  p.setClipRect(in);
  p.fillRect(in, bk_);
  p.setPen(fg_);
  QFontMetrics fm(font());
  int y = (in.height() - fm.height() - 1) / 2 + cy;
  QRect tr(in.left(), y, in.width(), fm.height());
  switch (alignment()) {
    // The text box ends 2 * cx before the inner right side, so the gap to the widget's border is 3
    // * cx, the same as for left-aligned text.
    case 2: tr.setRight(in.right() - 2 * cx); p.drawText(tr, Qt::AlignRight | Qt::AlignTop, text_); break;
    case 1: p.drawText(QRect(cx, y, in.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, text_); break;
    default: tr.setLeft(3 * cx); p.drawText(tr, Qt::AlignLeft | Qt::AlignTop, text_); break;
  }
  p.setClipping(false);
  // Runs last and unclipped, so the hook can draw over the text and the edge.
  if (hook_) hook_(this, p);
}

// ---- meter

Meter::Meter(int controlId, QWidget* parent) : QWidget(parent) {
  setObjectName(QString::number(controlId));
  setProperty("telvaneClass", "NewVuMeterDisplayClass");
  setFocusPolicy(Qt::NoFocus);
}
Meter::~Meter() = default;

QRect Meter::innerRect() const { return rect().adjusted(depth_, depth_, -depth_, -depth_); }

// Scales a value to a pixel offset inside the edge: 50 of 200 on a width of 100 gives 25. The zero
// test avoids a division by zero.
int Meter::markOf(uint32_t v) const {
  if (range_ == 0) return 0;
  // 64-bit product: a value times the width overflows 32 bits for large transfers.
  return int(uint64_t(v) * uint64_t(std::max(innerRect().width(), 0)) / range_);
}

void Meter::setRange(uint32_t range) {
  range_ = range;
  first_ = second_ = 0;
  update();
}

// Caps the value at range_ and pulls first_ down with it to keep the order.
void Meter::setSecond(uint32_t v) {
  second_ = std::min(v, range_);
  if (first_ > second_) first_ = second_;
  update();
}

void Meter::setFirst(uint32_t v) {
  if (range_ == 0) return;
  uint32_t old = first_;
  first_ = std::min(v, range_);
  // The second value is pushed up when the first overtakes it.
  if (second_ < first_) second_ = first_;
  // second_ was at least the old first_, so two zeros here mean that nothing was shown before
  // either.
  if (first_ || second_) {
    QRect in = innerRect();
    int a = markOf(std::min(old, first_)), b = markOf(std::max(old, first_));
    lastInvalid_ = QRect(in.left() + a, in.top(), b - a, in.height());
    update(lastInvalid_.adjusted(-1, 0, 1, 0));
  }
}

bool Meter::setDepth(int d) {
  if (d < 0 || d >= 7) return false;
  depth_ = d;
  update();
  return true;
}

// Lays out square-ish blocks from the inner height. With H = 24, bw is 12, shrinkX 4 and shrinkY
// 8, so a block is 4 wide and 8 high, and the step of 8 leaves a gap as wide as a block.
std::vector<Meter::Block> Meter::blocks() const {
  std::vector<Block> out;
  if (!range_ || !first_ || !second_) return out;
  QRect in = innerRect();
  int W = in.width(), H = in.height();
  if (W <= 0 || H <= 0) return out;
  int p1 = markOf(first_), p2 = markOf(second_);
  int bw = H / 2, shrinkX = (H / 2) / 3, shrinkY = H / 3;
  QRect block(in.left() + shrinkX, in.top() + shrinkY, bw - 2 * shrinkX, H - 2 * shrinkY);
  int step = 2 * block.width();
  // A height of 1 gives a block width of 0, and a zero step would loop forever.
  if (step <= 0) step = 2;
  for (int x = 0; x < W; x += step) {
    // Level 1 reaches up to the first mark, level 2 from there to the second, and 0 is left
    // unpainted.
    int level = x <= p1 ? 1 : x <= p2 ? 2 : 0;
    out.push_back({block.translated(x, 0), level});
  }
  return out;
}

void Meter::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // The background goes first because it would otherwise cover the edge and the blocks.
  p.fillRect(e->rect(), bk_);
  drawSunkenEdge(p, rect(), depth_ * kBorder, depth_ * kBorder, shadow_, hilite_);
  for (const auto& b : blocks()) {
    if (!b.rect.intersects(e->rect()) || b.level == 0) continue;
    p.fillRect(b.rect, b.level == 1 ? c1_ : c2_);
  }
}

}  // namespace shell
