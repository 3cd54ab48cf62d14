/*
 * Implements a bar that the user drags between two areas by mouse or arrow keys, and that can
 * collapse into a small park box at a corner of its limits. While a move runs, only a thin track
 * line follows it; the bar itself is moved at the end by place(), and only with SW_SELF_MOVE.
 * Otherwise the owner learns of the result through the command signal. The drag flag and the key
 * mode are shared by all bars, so every path that ends a move has to reset them.
 */
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "shell/controls.h"

namespace shell {
namespace {
// One drag at a time for all bars.
bool g_dragging = false;
int g_keyMode = 0;  // 0 idle, 1 moving, -1 cancelling

int scrollExtent(const QWidget* w) { return w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w); }
}  // namespace

SplitterBar::SplitterBar(int controlId, uint32_t creationWord, QWidget* parent)
    : QWidget(parent), id_(controlId), word_(creationWord ? creationWord : SW_VERTICAL) {
  setObjectName(QString::number(controlId));
  setProperty("telvaneClass", "Splitterbar32");
  setFocusPolicy((word_ & SW_FOCUS) ? Qt::ClickFocus : Qt::NoFocus);
  thickness_ = 5 * kBorder;
  setCursor(barCursor());
  // A parkable bar starts parked: the flag must stand before setLimits() below, which then parks
  // it instead of placing it.
  parked_ = word_ & SW_PARKABLE;
  // The line is a child of the parent, not of the bar, so it can be shown anywhere within the
  // limits.
  line_ = new QWidget(parent);
  line_->setObjectName("SplitterTrackLine");
  line_->setAttribute(Qt::WA_TransparentForMouseEvents);
  line_->setAutoFillBackground(true);
  QPalette pal = line_->palette();
  pal.setColor(QPalette::Window, Qt::darkGray);
  line_->setPalette(pal);
  line_->hide();
  setLimits(parent ? parent->rect() : QRect());
}

SplitterBar::~SplitterBar() {
  // A bar destroyed in mid-drag gets no release event; a flag left set would make every other bar
  // refuse a press.
  if (g_dragging && mouseGrabber() == this) g_dragging = false;
}

QCursor SplitterBar::barCursor() const { return QCursor(vertical() ? Qt::SplitHCursor : Qt::SplitVCursor); }
// This and keyboardMode() return the shared state, so they do not tell which bar is moving.
bool SplitterBar::dragging() const { return g_dragging; }
int SplitterBar::keyboardMode() const { return g_keyMode; }

int SplitterBar::extent() const { return vertical() ? lim_.right - lim_.left : lim_.bottom - lim_.top; }

// A posted code arrives from the event loop, after the current handler has finished, and is
// dropped if the bar is destroyed first. A direct one runs the connected slots before returning.
void SplitterBar::notify(int code, bool post) {
  if (post)
    QMetaObject::invokeMethod(this, [this, code] { emit command(id_, code); }, Qt::QueuedConnection);
  else
    emit command(id_, code);
}

void SplitterBar::setLimits(const QRect& r) {
  // Right and bottom are exclusive here, unlike QRect::right(): a 300 by 200 parent gives 0, 0,
  // 300, 200.
  Limits l{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  if (l.left < 0) l.left = 0;
  if (l.top < 0) l.top = 0;
  if (l.right < l.left) l.right = l.left;
  if (l.bottom < l.top) l.bottom = l.top;
  lim_ = l;
  // The park box comes first, because place() tests the bar against it.
  calcParkBox();
  if (parked_)
    park(true);
  else
    place(pos_, true);
}

// The box is one scroll bar extent long and a quarter of it thick: with an extent of 16 it is 16
// wide and 4 high at the top right, or 4 wide and 16 high at the bottom left.
void SplitterBar::calcParkBox() {
  int sb = scrollExtent(this), arrow = sb;
  if (word_ & SW_PARK_TOP_RIGHT)
    park_ = {lim_.right - sb, lim_.top, lim_.right, lim_.top + arrow / 4};
  else
    park_ = {lim_.left, lim_.bottom - sb, lim_.left + arrow / 4, lim_.bottom};
}

// Only stores the value; the bar's geometry follows at the next place().
void SplitterBar::setThickness(int count) { thickness_ = count * kBorder; }

void SplitterBar::park(bool quietly) {
  if (!(word_ & SW_PARKABLE)) return;
  setGeometry(park_.left, park_.top, park_.right - park_.left, park_.bottom - park_.top);
  parked_ = true;
  pos_ = 0;
  update();
  if (!quietly) notify(N_PARKED, true);
}

// Position -1 means the middle; other values are clamped to the extent. With an extent of 300, -1
// gives 150 and 500 gives 300. A self-moving, parkable bar that would touch the park box, or whose
// limits are empty, is parked instead.
void SplitterBar::place(int p, bool noticeOnPark) {
  int ext = extent();
  p = p == -1 ? ext / 2 : std::clamp(p, 0, std::max(ext, 0));
  pos_ = p;
  QRect r = vertical() ? QRect(lim_.left + p, lim_.top, thickness_, lim_.bottom - lim_.top)
                       : QRect(lim_.left, lim_.top + p, lim_.right - lim_.left, thickness_);
  r = QRect(std::max(r.x(), 0), std::max(r.y(), 0), std::max(r.width(), 0), std::max(r.height(), 0));
  QRect pb(park_.left, park_.top, park_.right - park_.left, park_.bottom - park_.top);
  bool emptyLimits = lim_.right == lim_.left || lim_.bottom == lim_.top;
  if ((word_ & SW_SELF_MOVE) && (word_ & SW_PARKABLE) && (r.intersects(pb) || emptyLimits)) {
    park(!noticeOnPark);
  } else {
    parked_ = false;
    setGeometry(r);
  }
  update();
  // Taken from pos_ and not from p, since park() may have reset it to 0.
  trackPos_ = pos_;
}

void SplitterBar::setPos(int p) { place(p, true); }

// A parked bar has only the geometry of its small box, so the full bar length is rebuilt from the
// limits.
QRect SplitterBar::trackRectStart() const {
  QRect r = geometry();
  if (parked_) {
    if (vertical())
      r = QRect(r.x(), lim_.top, thickness_, lim_.bottom - lim_.top);
    else
      r = QRect(lim_.left, r.y(), lim_.right - lim_.left, thickness_);
  }
  return r;
}

void SplitterBar::drawTrack(bool show) {
  if (!show) {
    line_->hide();
    return;
  }
  if (vertical())
    line_->setGeometry(track_.x() + thickness_ / 2, track_.y(), 1, track_.height());
  else
    line_->setGeometry(track_.x(), track_.y() + thickness_ / 2, track_.width(), 1);
  line_->show();
  line_->raise();
}

void SplitterBar::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || fromPark_ || g_dragging) return;
  if (word_ & SW_FOCUS) {
    setFocus(Qt::MouseFocusReason);
    // An unfinished keyboard move is dropped before the drag sets its own track, or both would
    // share trackPos_ and the line.
    if (g_keyMode == 1) cancelMove();
  }
  g_dragging = true;
  trackPos_ = pos_;
  track_ = trackRectStart();
  drawTrack(true);
  notify(N_DRAG_START, false);
}

void SplitterBar::mouseMoveEvent(QMouseEvent* e) {
  setCursor(barCursor());
  if (!g_dragging || !(e->buttons() & Qt::LeftButton)) return;
  // The pointer is held inside the limits, as the cursor clip does.
  QPoint pt = mapToParent(e->position().toPoint());
  pt.setX(std::clamp(pt.x(), lim_.left, std::max(lim_.left, lim_.right - 1)));
  pt.setY(std::clamp(pt.y(), lim_.top, std::max(lim_.top, lim_.bottom - 1)));
  // The distance is measured from the track's middle, which moves along with each event. At
  // thickness 5 and track x 100 the reference is 103: a pointer at 110 gives 7, and a second event
  // at the same point gives 0.
  int delta = vertical() ? pt.x() - (track_.x() + thickness_ / 2 + 1) : pt.y() - (track_.y() + thickness_ / 2 + 1);
  trackPos_ = std::max(0, std::min(trackPos_ + delta, extent()));
  if (vertical())
    track_.translate(delta, 0);
  else
    track_.translate(0, delta);
  drawTrack(true);
  notify(N_TRACK, false);
}

void SplitterBar::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !g_dragging) return;
  // Cleared before the notices, so that slots called directly already see dragging() as false.
  g_dragging = false;
  drawTrack(false);
  notify(N_END, false);
  if (word_ & SW_SELF_MOVE) {
    if (trackPos_ != pos_) place(trackPos_, true);
    // If place() parked the bar, N_PARKED has been posted and takes the place of N_SETTLED.
    if (!parked_) notify(N_SETTLED, false);
  } else if (trackPos_ != pos_ || pos_ == 0) {
    notify(N_SETTLED, false);
  }
}

// Qt delivers the second press here and not to mousePressEvent(), so it starts no drag.
void SplitterBar::mouseDoubleClickEvent(QMouseEvent*) {
  if ((word_ & SW_SELF_MOVE) && (word_ & SW_PARKABLE)) {
    if (parked_)
      place(-1, true);
    else
      park(false);
  } else {
    notify(N_DBLCLK, true);
  }
}

void SplitterBar::cancelMove() {
  // The mode is reset before focus is handed back, because focusOutEvent() would otherwise call
  // this method again.
  g_keyMode = 0;
  drawTrack(false);
  trackPos_ = pos_;
  if (fromPark_) {
    fromPark_ = false;
    // Only a keyboard move out of the park box sets the drag flag, in step(), so only that case
    // clears it here.
    g_dragging = false;
    if (savedFocus_) savedFocus_->setFocus();
  }
}

void SplitterBar::endKeyboardMove() {
  notify(N_END, false);
  if (word_ & SW_SELF_MOVE) {
    if (trackPos_ != pos_) place(trackPos_, true);
    if (!parked_) notify(N_SETTLED, false);
  } else if (trackPos_ != pos_) {
    notify(N_SETTLED, false);
  }
  // Kept in a copy because the state must be cleared before setFocus(): focusOutEvent() would take
  // a mode still at 1 for an abandoned move and cancel it.
  bool wasFromPark = fromPark_;
  fromPark_ = false;
  g_keyMode = 0;
  g_dragging = false;
  drawTrack(false);
  if (wasFromPark && savedFocus_) savedFocus_->setFocus();
}

// The first call opens the move; outside the park box it also applies its delta. With an extent of
// 300, a step of 2 from 100 gives 102, while one from 298 would reach 300 and changes nothing.
void SplitterBar::step(int delta) {
  if (g_keyMode == 0) {
    g_keyMode = 1;
    trackPos_ = pos_;
    track_ = trackRectStart();
    if (fromPark_) {
      // The first step from the park box goes to the middle of the limits.
      int half = extent() / 2;
      trackPos_ = half;
      track_ = vertical() ? QRect(lim_.left + half, lim_.top, thickness_, lim_.bottom - lim_.top)
                          : QRect(lim_.left, lim_.top + half, lim_.right - lim_.left, thickness_);
      g_dragging = true;
      drawTrack(true);
      return;
    }
  }
  int next = trackPos_ + delta;
  if (next <= 0 || next >= extent()) return;  // a step that reaches either end is ignored
  trackPos_ = next;
  if (vertical())
    track_.translate(delta, 0);
  else
    track_.translate(0, delta);
  drawTrack(true);
}

void SplitterBar::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (g_keyMode == 1) endKeyboardMove();
      return;
    case Qt::Key_Escape:
      if (g_keyMode == 1) cancelMove();
      return;
    case Qt::Key_Home:
      // A pending move is cancelled first, so the toggle starts from the real position. Without
      // SW_PARKABLE, park() returns at once and the key has no effect.
      if (g_keyMode == 1) cancelMove();
      if (parked_)
        place(-1, true);
      else
        park(false);
      return;
    case Qt::Key_Left:
    case Qt::Key_Up:
      step(-2);
      return;
    case Qt::Key_Right:
    case Qt::Key_Down:
      step(2);
      return;
    default:
      QWidget::keyPressEvent(e);
  }
}

void SplitterBar::keyboardSplit() {
  if (!parked_) {
    park(false);
    return;
  }
  fromPark_ = true;
  // Must be read before setFocus() makes this bar the focus widget; the end of the move returns
  // focus there.
  savedFocus_ = QApplication::focusWidget();
  setFocusPolicy(Qt::StrongFocus);
  setFocus(Qt::OtherFocusReason);
  // With no move open, this only shows the line at the middle; the 2 is not added.
  step(2);
}

void SplitterBar::focusInEvent(QFocusEvent*) {
  if (word_ & SW_FOCUS) notify(N_FOCUS, true);
}

void SplitterBar::focusOutEvent(QFocusEvent*) {
  if (g_keyMode == 1) cancelMove();
  fromPark_ = false;
  // Undoes the focus policy that keyboardSplit() widened for the length of the move.
  if (!(word_ & SW_FOCUS)) setFocusPolicy(Qt::NoFocus);
  notify(N_KILLFOCUS, true);
}

void SplitterBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (parked_) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  p.fillRect(rect(), palette().color(QPalette::Base));
  if (hasFocus() && (word_ & SW_FOCUS)) {
    // The grey caret of a focused bar.
    QRect c = vertical() ? QRect(thickness_ / 2, 0, 1, height()) : QRect(0, thickness_ / 2, width(), 1);
    p.fillRect(c, Qt::gray);
  }
  p.setPen(palette().color(QPalette::Shadow));
  if (vertical()) {
    p.drawLine(0, 0, 0, height() - 1);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
  } else {
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
  }
}

}  // namespace shell
