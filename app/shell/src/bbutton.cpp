/*
 * Draws a picture button and turns mouse clicks and the Space key into command(id_, 0). state_
 * holds the pushed and focus bits for painting, and capture_ marks a press in progress on this
 * button. g_spacePress is shared by all the buttons and keeps mouse moves and releases from acting
 * during a Space press. setBitmap keeps the source image and prepare derives the drawn one from
 * it, again after each resize. Painting goes from the face to the outline and then, for raised
 * buttons, the two shaded edges.
 */
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyleOptionFocusRect>

#include "shell/controls.h"

namespace shell {
namespace {
bool g_spacePress = false;  // one flag for all bitmap buttons
BitmapButton::PaintChoice& paintChoice() {
  static BitmapButton::PaintChoice fn;
  return fn;
}
}  // namespace

BitmapButton::BitmapButton(int controlId, QWidget* parent, bool defaultButton)
    : QWidget(parent), id_(controlId), default_(defaultButton) {
  setObjectName(QString::number(controlId));
  setProperty("telvaneClass", "bitMapButton32");
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}
BitmapButton::~BitmapButton() {
  // A button destroyed in the middle of a press must not leave the shared flag set, or the other
  // buttons would ignore mouse releases.
  if (capture_) g_spacePress = false;
}

bool BitmapButton::spacePressActive() { return g_spacePress; }
void BitmapButton::setPaintChoice(PaintChoice fn) { paintChoice() = std::move(fn); }

// Starts from nothing each time, so no image or style bit of an earlier call survives. A null
// bitmap removes the picture and counts as success.
int BitmapButton::setBitmap(uint32_t flags, const QImage& bitmap) {
  source_ = QImage();
  prepared_ = QImage();
  style_ = (flags & BS_FLAT) ? BS_FLAT : BS_RAISED;
  style_ |= BS_CONVERTED;
  if (flags & BS_AND) style_ |= BS_AND;
  if (!bitmap.isNull()) source_ = (flags & 0x02) ? bitmap.convertToFormat(QImage::Format_RGB32) : bitmap;
  return prepare();
}

int BitmapButton::prepare() {
  // The inset is counted in border widths: one for the flat outline, three for the outline plus
  // the raised edge.
  int inset = (style_ & BS_FLAT) ? 1 : 3;
  QRect r = rect().adjusted(inset * kBorder, inset * kBorder, -inset * kBorder, -inset * kBorder);
  if (!source_.isNull()) {
    prepared_ = QImage();
    if (style_ & BS_CONVERTED)
      prepared_ = source_.convertToFormat(QImage::Format_RGB32);
    else if (r.width() > 0 && r.height() > 0)
      prepared_ = source_.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // Reads as (source present and result missing) ? 1 : 0, so having no picture at all is not an
  // error.
  return !source_.isNull() && prepared_.isNull() ? 1 : 0;
}

void BitmapButton::setCaption(const QString& text) {
  // The caption is a copy: the sender's text may go away after the call.
  caption_ = text;
}

// Returns whether the pushed bit changed and repaints just in that case, so repeated mouse moves
// inside the button cost no redraw.
bool BitmapButton::setState(bool pushed) {
  uint16_t old = state_;
  if (pushed)
    state_ |= ST_PUSHED;
  else
    state_ &= uint16_t(~ST_PUSHED);
  if (old == state_) return false;
  update();
  return true;
}

void BitmapButton::setDefault(bool on) {
  default_ = on;
  update();
}

void BitmapButton::resizeEvent(QResizeEvent*) { prepare(); }

void BitmapButton::focusInEvent(QFocusEvent*) {
  state_ |= ST_FOCUS;
  update();
}
void BitmapButton::focusOutEvent(QFocusEvent*) {
  state_ &= uint16_t(~ST_FOCUS);
  update();
}

void BitmapButton::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space) {
    // A held Space repeats; without this test each repeat would start the press again.
    if (e->isAutoRepeat()) return;
    g_spacePress = true;
    capture_ = true;
    grabMouse();
    setState(true);
  }
  e->accept();  // other keys are eaten
}

void BitmapButton::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
    g_spacePress = false;
    if (capture_ && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
      capture_ = false;
      // The capture and the pushed look are ended before the signal, so a slot that opens a dialog
      // does not leave the button down.
      releaseMouse();
      setState(false);
      emit command(id_, 0);
    }
  }
  e->accept();
}

void BitmapButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  if (e->buttons() & Qt::RightButton) return;  // with the right button held a left click does nothing
  setFocus(Qt::MouseFocusReason);
  capture_ = true;
  setState(true);
}

void BitmapButton::mouseMoveEvent(QMouseEvent* e) {
  // Dragging out of the button pops it up and dragging back pushes it again. Any other button held
  // as well stops this tracking.
  if (!capture_ || g_spacePress || e->buttons() != Qt::LeftButton) return;
  setState(rect().contains(e->position().toPoint()));
}

void BitmapButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !capture_ || g_spacePress) return;
  // The press ends here whatever follows. With the right button held, or with the pointer outside,
  // it ends without a command.
  capture_ = false;
  setState(false);
  if (e->buttons() & Qt::RightButton) return;
  if (rect().contains(e->position().toPoint())) emit command(id_, 0);
}

void BitmapButton::paintFace(QPainter& p, int inset, bool drawBitmap, bool drawCaption, bool pushOffset) {
  QRect r = rect().adjusted(inset * kBorder, inset * kBorder, -inset * kBorder, -inset * kBorder);
  bool pushed = state_ & ST_PUSHED;
  if (pushOffset && pushed) r.translate(kBorder, kBorder);
  QColor face = palette().color(QPalette::Button);
  bool drew = false;
  p.fillRect(r, face);
  if (drawBitmap && !prepared_.isNull()) {
    int x = r.left() + (r.width() - prepared_.width()) / 2;
    // The picture sits high to leave room for the caption: with a face 60 high and a picture 40
    // high, 20 are spare and it starts 4 below the top. One that is too large starts at the left
    // or top edge.
    int spare = r.height() - prepared_.height();
    int y = r.top() + (spare > 0 ? spare / 5 : 0);
    if (x < r.left()) x = r.left();
    if (style_ & BS_AND) {
      p.save();
      // ANDing the pixels lets white parts of the picture take on the face colour, while black
      // stays black.
      p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
      p.drawImage(QPoint(x, y), prepared_);
      p.restore();
    } else {
      p.drawImage(QPoint(x, y), prepared_);
    }
    drew = true;
  }
  QString cap = caption_;
  // These two captions stand in for a missing picture, so they are dropped once a picture has been
  // drawn.
  if (drew && (cap == "<<" || cap == ">>")) cap.clear();
  if (drawCaption && !cap.isEmpty()) {
    // The caption band is the bottom 24 pixels of the whole widget, not of the inset face.
    QRect cr(0, height() - 24, width(), 24);
    if (pushed) cr.translate(2 * kBorder, 2 * kBorder);
    p.setPen(Qt::black);
    p.drawText(cr, Qt::AlignCenter | Qt::TextSingleLine, cap);
  }
  if (state_ & ST_FOCUS) {
    QStyleOptionFocusRect o;
    o.initFrom(this);
    o.rect = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    QWidget::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
  }
}

void BitmapButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  bool bitmap = true, cap = false;
  // The hook can change both choices for this paint; without one the picture is drawn and the
  // caption is not.
  if (paintChoice()) paintChoice()(this, &bitmap, &cap);
  const int l = 0, t = 0, r = width(), b = height(), cx = kBorder, cy = kBorder;
  bool pushed = state_ & ST_PUSHED;
  QColor frame = palette().color(QPalette::Shadow);
  if (style_ & BS_FLAT) {
    // A flat button has no edges to swap, so it shows the press by leaving out its picture.
    paintFace(p, 1, bitmap && !pushed, cap, false);
  } else {
    paintFace(p, 3, bitmap, cap, true);
  }
  // The corners are cut by one border width. With kBorder 1 and width 40, the top runs from x 1 to
  // 38 and the right side lies at x 39.
  QPolygon outline({QPoint(l + cx, t), QPoint(r - 2 * cx, t), QPoint(r - cx, t + cy), QPoint(r - cx, b - 2 * cy),
                    QPoint(r - 2 * cx, b - cy), QPoint(l + cx, b - cy), QPoint(l, b - 2 * cy), QPoint(l, t + cy),
                    QPoint(l + cx, t)});
  p.setPen(QPen(frame, kBorder));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(outline);
  if (style_ & BS_FLAT) return;
  QPolygon ul({QPoint(l + cx, t + cy), QPoint(r - 2 * cx, t + cy), QPoint(r - 2 * cx, t + 2 * cy), QPoint(l + 2 * cx, t + 2 * cy),
               QPoint(l + 2 * cx, b - 2 * cy), QPoint(l + cx, b - 2 * cy), QPoint(l + cx, t + cy)});
  QPolygon lr({QPoint(r - 2 * cx, t + cy), QPoint(r - 2 * cx, b - 2 * cy), QPoint(l + cx, b - 2 * cy), QPoint(l + 2 * cx, b - 3 * cy),
               QPoint(r - 3 * cx, b - 3 * cy), QPoint(r - 3 * cx, t + 2 * cy), QPoint(r - 2 * cx, t + cy)});
  QColor hi = palette().color(QPalette::Light), sh = palette().color(QPalette::Dark);
  // Swapping light and dark makes the same two polygons look sunken. The lower right one is drawn
  // second and so wins at the two corners they share.
  QColor a = pushed ? sh : hi, c = pushed ? hi : sh;
  p.setPen(QPen(a, kBorder));
  p.setBrush(a);
  p.drawPolygon(ul);
  p.setPen(QPen(c, kBorder));
  p.setBrush(c);
  p.drawPolygon(lr);
}

}  // namespace shell
