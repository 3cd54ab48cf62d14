/*
 * Draws a row of text panes and maps points back to them for double clicks and tooltips. The
 * layout is not stored: GetItemRect works it out from the current width and pane list at each
 * call, and painting, hit testing and partial repaints all go through it, so they agree. Methods
 * taking an index accept any value and give an empty or neutral result when it is out of range,
 * except PaintPane, which needs a valid one.
 */
#include "ztmutilc/statusbar.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace ztmutilc {

namespace {
constexpr int kGap = 2;
}

CTVStatusBar::CTVStatusBar(QWidget* parent) : QWidget(parent) {
  setObjectName("59393");
  setMouseTracking(true);
}
CTVStatusBar::~CTVStatusBar() = default;

// Rebuilds the panes from scratch, so earlier texts, styles and widths are lost.
bool CTVStatusBar::SetIndicators(const std::vector<uint32_t>& ids) {
  panes_.clear();
  for (uint32_t id : ids) panes_.push_back(Pane{id, 0, 60, {}});
  updateGeometry();
  update();
  return true;
}

void CTVStatusBar::SetPaneInfo(int index, uint32_t id, uint32_t style, int width) {
  if (index < 0 || index >= paneCount()) return;
  auto& p = panes_[size_t(index)];
  p.id = id;
  p.style = style;
  p.width = width < 0 ? 0 : width;
  update();
}

uint32_t CTVStatusBar::paneId(int i) const { return i >= 0 && i < paneCount() ? panes_[size_t(i)].id : 0; }
uint32_t CTVStatusBar::paneStyle(int i) const { return i >= 0 && i < paneCount() ? panes_[size_t(i)].style : 0; }
int CTVStatusBar::paneWidth(int i) const { return i >= 0 && i < paneCount() ? panes_[size_t(i)].width : 0; }

int CTVStatusBar::CommandToIndex(uint32_t id) const {
  for (int i = 0; i < paneCount(); ++i)
    if (panes_[size_t(i)].id == id) return i;
  return -1;
}

bool CTVStatusBar::SetPaneText(int index, const QString& text, bool upd) {
  if (index < 0 || index >= paneCount()) return false;
  panes_[size_t(index)].text = text;
  if (upd) update(GetItemRect(index));
  return true;
}

QString CTVStatusBar::GetPaneText(int index) const {
  return index >= 0 && index < paneCount() ? panes_[size_t(index)].text : QString();
}

// The first pane with SBPS_STRETCH takes the spare width; further ones count as fixed. With a bar
// 300 wide, a stretch pane first and fixed panes of 50 and 40, spare is 300 - 90 - 2 * 4 = 202, so
// the panes start at x = 2, 206 and 258 and the last ends 2 short of the edge. In a narrow bar the
// stretch pane keeps its own width and later panes run past the right edge.
QRect CTVStatusBar::GetItemRect(int index) const {
  if (index < 0 || index >= paneCount()) return {};
  int fixed = 0, stretch = -1;
  for (int i = 0; i < paneCount(); ++i) {
    if ((panes_[size_t(i)].style & SBPS_STRETCH) && stretch < 0)
      stretch = i;
    else
      fixed += panes_[size_t(i)].width;
  }
  int spare = width() - fixed - kGap * (paneCount() + 1);
  int x = kGap;
  for (int i = 0; i < paneCount(); ++i) {
    int w = i == stretch ? std::max(spare, panes_[size_t(i)].width) : panes_[size_t(i)].width;
    if (i == index) return QRect(x, 2, w, height() - 4);
    x += w + kGap;
  }
  return {};
}

int CTVStatusBar::paneAt(const QPoint& p) const {
  for (int i = 0; i < paneCount(); ++i)
    if (GetItemRect(i).contains(p)) return i;
  return -1;
}

// Uses the same gaps as GetItemRect: two panes of 60 need 2 + 62 + 62 = 126, at which a stretch
// pane gets exactly its own width.
QSize CTVStatusBar::sizeHint() const {
  int w = kGap;
  for (auto& p : panes_) w += p.width + kGap;
  return QSize(w, fontMetrics().height() + 8);
}

void CTVStatusBar::PaintPane(QPainter& painter, int index, const QRect& r) {
  const auto& p = panes_[size_t(index)];
  // Dark top and left edges with light bottom and right ones make the pane look sunken.
  if (!(p.style & SBPS_NOBORDERS)) {
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }
  painter.setPen(palette().color((p.style & SBPS_DISABLED) ? QPalette::Mid : QPalette::WindowText));
  painter.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, p.text);
}

void CTVStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  for (int i = 0; i < paneCount(); ++i) {
    QRect r = GetItemRect(i);
    painter.save();
    // Keeps a long text from running into the next pane; restore() lifts the clip again.
    painter.setClipRect(r);
    PaintPane(painter, i, r);
    painter.restore();
  }
}

void CTVStatusBar::OnPaneDoubleClick(int index) { emit paneDoubleClicked(index); }

void CTVStatusBar::mouseDoubleClickEvent(QMouseEvent* e) {
  int i = paneAt(e->position().toPoint());
  if (i >= 0) OnPaneDoubleClick(i);
}

// A pane without text gives -1 like a miss, so it shows no tooltip.
int CTVStatusBar::ToolHitTest(const QPoint& p, QRect* toolRect) {
  int i = paneAt(p);
  if (i < 0 || panes_[size_t(i)].text.isEmpty()) return -1;
  if (toolRect) *toolRect = GetItemRect(i);
  return int(panes_[size_t(i)].id);
}

QString CTVStatusBar::ToolTipText(int toolId) { return QString::number(toolId); }

bool CTVStatusBar::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    QRect r;
    int id = ToolHitTest(he->pos(), &r);
    if (id < 0)
      QToolTip::hideText();
    else
      QToolTip::showText(he->globalPos(), ToolTipText(id), this, r);
    return true;
  }
  return QWidget::event(e);
}

}  // namespace ztmutilc
