/*
 * Builds the widgets of the terminal window: a tree of views that can split into panes, with a
 * scratch pad below them. A split view keeps its own pane hidden and shows two child views; the
 * leaves of the tree show text, and calls from the window fan out to them. Activation climbs to
 * the top view and comes back down, so that the former active leaf gives up its scroll bars. The
 * window and its views share the session's layout record, which holds the font, cell height and
 * pad state. Detaching clears their session pointers, so later calls must cope with null.
 */
#include "terminal/view.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cstring>

#include "platform/window.h"
#include "session/context.h"
#include "session/msgwindow.h"
#include "shell/controls.h"
#include "terminal/backscroll.h"
#include "terminal/graphics.h"
#include "ztutil/texts.h"

namespace terminal {

namespace {

constexpr const char* kViewClass = "zt_view32";

int scrollExtent(const QWidget* w) { return w->style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

}  // namespace

// One set of hooks serves every view. A hook may be unset, so callers test it before the call.
ViewHooks& viewHooks() {
  static ViewHooks hooks;
  return hooks;
}

// An empty face name selects the system's fixed font. The sign of the height is ignored, so -16
// and 16 both give 16 pixels, and 0 keeps the font's default size.
QFont fontFromLogFont(const LogFont& lf) {
  QFont f;
  if (lf.faceName[0]) {
    // The length is capped at 32 because a name that fills the field has no terminator.
    f = QFont(QString::fromLatin1(lf.faceName, qsizetype(strnlen(lf.faceName, 32))));
    f.setStyleHint(QFont::Monospace);
  } else {
    f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  }
  if (lf.height != 0) f.setPixelSize(std::max(1, std::abs(lf.height)));
  if (lf.weight > 0) f.setWeight(QFont::Weight(std::clamp(lf.weight, 1, 1000)));
  f.setItalic(lf.italic != 0);
  f.setFixedPitch(true);
  return f;
}

// The height is written as a negative number, the LOGFONT way of giving character height rather
// than cell height. A font sized in points reports a pixelSize of -1, so the resolved size from
// QFontInfo is used for it.
LogFont logFontFromFont(const QFont& f) {
  LogFont lf;
  QFontInfo info(f);
  lf.height = -(f.pixelSize() > 0 ? f.pixelSize() : info.pixelSize());
  lf.weight = int(f.weight());
  lf.italic = f.italic() ? 1 : 0;
  lf.underline = f.underline() ? 1 : 0;
  lf.pitchAndFamily = 1;  // fixed pitch
  // Cut to 31 bytes so that a long family name leaves the field's last byte alone.
  QByteArray face = f.family().toLatin1().left(31);
  std::memcpy(lf.faceName, face.constData(), size_t(face.size()));
  return lf;
}

// ---- the view

CSessView::CSessView(session::SessionContext* c, QWidget* parent, CSessView* parentView, bool maySplitV,
                     bool maySplitH, bool active, const TerminalPane::CreateParams& params)
    : QWidget(parent), c_(c), parentView_(parentView) {
  setObjectName(kViewClass);
  // The class is registered once, by the first view made; later views, split children included,
  // find it there.
  if (!plat::isClassRegistered(kViewClass)) {
    plat::WindowClass cls;
    cls.name = kViewClass;
    cls.proc = plat::objectWindowProc<CSessView>;
    cls.extraBytes = 4;
    plat::registerClass(cls);
  }
  hwnd_ = plat::createWindow(kViewClass, {}, parentView ? parentView->hwnd() : 0);
  // Ties the handle to this object, so that messages sent to the handle can reach windowProc.
  if (hwnd_) plat::setWindowUserPtr(hwnd_, this);
  // A view that may not split along an axis has no bar for it, and the null pointer is what later
  // makes split() refuse.
  if (maySplitV) {
    vsplit_ = new shell::SplitterBar(ID_VSPLIT, shell::SplitterBar::SW_VERTICAL | shell::SplitterBar::SW_PARKABLE, this);
    connect(vsplit_, &shell::SplitterBar::command, this, [this](int id, int code) { splitterCommand(id, code); });
  }
  if (maySplitH) {
    hsplit_ = new shell::SplitterBar(ID_HSPLIT, shell::SplitterBar::SW_PARK_TOP_RIGHT | shell::SplitterBar::SW_PARKABLE, this);
    connect(hsplit_, &shell::SplitterBar::command, this, [this](int id, int code) { splitterCommand(id, code); });
  }
  corner_ = new shell::BitmapButton(ID_CORNER, this);
  corner_->setObjectName(QString::number(ID_CORNER));
  connect(corner_, &shell::BitmapButton::command, this, [this](int, int) {
    if (viewHooks().frameCommand && c_) viewHooks().frameCommand(*c_, 33256);
  });
  // The scratch pad's send buttons sit in the horizontal scroll bar's row of the active view.
  sendLines_ = new QPushButton(QString::fromLatin1(ztutil::utilText(3424)), this);
  sendLines_->setObjectName(QString::number(ID_SEND_LINES));
  sendParagraph_ = new QPushButton(QString::fromLatin1(ztutil::utilText(3423)), this);
  sendParagraph_->setObjectName(QString::number(ID_SEND_PARAGRAPH));
  for (QPushButton* b : {sendLines_, sendParagraph_}) {
    // Without a focus policy, a click on a send button leaves the keyboard where it was, for
    // instance in the scratch pad.
    b->setFocusPolicy(Qt::NoFocus);
    b->hide();
    // The one difference between the two buttons' actions: 1 for lines, 0 for paragraph.
    const int crFlag = b == sendLines_ ? 1 : 0;
    connect(b, &QPushButton::clicked, this, [this, crFlag] {
      if (c_ && viewHooks().sendScratchPad) viewHooks().sendScratchPad(*c_, crFlag);
    });
  }
  vbar_ = new QScrollBar(Qt::Vertical, this);
  vbar_->setObjectName(QString::number(ID_VSCROLL));
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  hbar_->setObjectName(QString::number(ID_HSCROLL));
  // The pane is given both scroll bars, so they must be made first. It must in turn exist before
  // showBars, which lays out the children and sets the pane's geometry.
  pane_ = new TerminalPane(c, this, vbar_, hbar_, params, this);
  active_ = active;
  showBars(active);
  attached_ = true;
}

CSessView::~CSessView() {
  if (hwnd_) {
    // The pointer is cleared before the window is destroyed, so that messages sent during the
    // destruction don't find a half-destroyed view.
    plat::setWindowUserPtr(hwnd_, nullptr);
    plat::destroyWindow(hwnd_);
  }
}

CSessView* CSessView::topView() {
  CSessView* v = this;
  while (v->parentView_) v = v->parentView_;
  return v;
}

// Any id but ID_VSPLIT gives the horizontal bar, and the result may be null.
shell::SplitterBar* CSessView::splitter(int id) const { return id == ID_VSPLIT ? vsplit_ : hsplit_; }

plat::LRESULT CSessView::windowProc(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  switch (msg) {
    case TWM_ACTIVATE_PANE: activate(); return 0;
    case TWM_PANE_ACTIVATED: paneActivated(reinterpret_cast<CSessView*>(w)); return 0;
    // Two signed 16 bit rows are packed in l, the first in the low half. The casts keep negative
    // rows: 0x0005FFFF means rows -1 to 5.
    case TWM_INVALIDATE_ROWS: invalidateRows(int16_t(l & 0xFFFF), int16_t((l >> 16) & 0xFFFF)); return 0;
    case TWM_REFRESH: refreshPanes(); return 0;
    case TWM_SCREEN_CHANGED: screenChanged(); return 0;
    case TWM_CLEAR_SELECTION: clearSelection(); return 0;
    case TWM_HAS_SELECTION: return hasSelection() ? 1 : 0;
    case TWM_SPLIT_HORZ: case TWM_SPLIT_VERT: {
      const int id = msg == TWM_SPLIT_VERT ? ID_VSPLIT : ID_HSPLIT;
      // Climbs from this view to the nearest one whose bar for that axis is in use, since a child
      // may have been made without that bar or have it hidden.
      for (CSessView* v = this; v; v = v->parentView_)
        if (shell::SplitterBar* b = v->splitter(id); b && !b->isHidden()) {
          b->keyboardSplit();
          break;
        }
      return 0;
    }
    case TWM_TRACK_CURSOR: case TWM_SELECT_ALL: case TWM_SELECT_SCREEN: case TWM_FRAME_CHANGED:
      return pane_ ? pane_->windowProc(msg, w, l) : 0;
    default: return plat::defWindowProc(hwnd_, msg, w, l);
  }
}

// Scroll bars belong to an active leaf and can be turned off in the layout; with no layout they
// count as on. A split view hides them but keeps the bar that divides it.
void CSessView::showBars(bool on) {
  const bool bars = on && !isSplit();
  SessionTerminal* st = c_ ? sessionTerminal(*c_) : nullptr;
  const bool scrollBars = bars && (!st || !st->layout || st->layout->working.scrollBarsShown);
  vbar_->setVisible(scrollBars);
  hbar_->setVisible(scrollBars);
  corner_->setVisible(scrollBars);
  if (vsplit_) vsplit_->setVisible(scrollBars || (isSplit() && splitAxis_ == ID_VSPLIT));
  if (hsplit_) hsplit_->setVisible(scrollBars || (isSplit() && splitAxis_ == ID_HSPLIT));
  layoutChildren();
}

void CSessView::resizeEvent(QResizeEvent*) { layoutChildren(); }

// Passes down to the leaves, whose layout pass shows, places and enables the buttons.
void CSessView::updateSendButtons() {
  if (isSplit()) {
    child1_->updateSendButtons();
    child2_->updateSendButtons();
  } else {
    layoutChildren();
  }
}

// The view takes no keys itself, so focus goes on to its pane. A split view does nothing, because
// its own pane is hidden.
void CSessView::focusInEvent(QFocusEvent*) {
  if (attached_ && pane_ && !isSplit()) pane_->setFocus();
}

// A split view divides its area between the two children and returns early. A leaf places its
// pane, scroll bars, corner and send buttons. For example, a width of 800 split at 300 by a bar 5
// thick gives children 300 and 495 wide.
void CSessView::layoutChildren() {
  const int cx = width(), cy = height();
  if (isSplit()) {
    shell::SplitterBar* bar = splitter(splitAxis_);
    const int t = bar ? bar->thickness() : 5;
    if (bar) {
      bar->setLimits(QRect(0, 0, cx, cy));
      bar->setPos(splitPos_);
      bar->show();
      bar->raise();
    }
    if (splitAxis_ == ID_VSPLIT) {
      child1_->setGeometry(0, 0, splitPos_, cy);
      child2_->setGeometry(splitPos_ + t, 0, std::max(0, cx - splitPos_ - t), cy);
    } else {
      child1_->setGeometry(0, 0, cx, splitPos_);
      child2_->setGeometry(0, splitPos_ + t, cx, std::max(0, cy - splitPos_ - t));
    }
    return;
  }
  // isHidden tells whether the bar itself was hidden, even before the window is on screen, when
  // isVisible would still be false.
  const bool bars = !vbar_->isHidden();
  const int sx = bars ? scrollExtent(this) : 0, sy = bars ? scrollExtent(this) : 0;
  SessionTerminal* st = c_ ? sessionTerminal(*c_) : nullptr;
  const bool sendShown = bars && attached_ && st && st->layout && st->layout->scratchShown;
  int sendWidth = 0;
  // The buttons are packed from the right: sendWidth grows with each, so sendLines_ lies next to
  // the corner and sendParagraph_ to its left. The horizontal bar gives up the total width.
  for (QPushButton* b : {sendLines_, sendParagraph_}) {
    b->setVisible(sendShown);
    if (!sendShown) continue;
    // The ampersand marks the shortcut key and isn't drawn, so it is left out of the measured
    // width. Six pixels of room go on either side.
    const int w = b->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))) + 6 * 2;
    sendWidth += w;
    b->setGeometry(cx - sx - sendWidth, cy - sy, w, sy);
    b->setEnabled(viewHooks().connected && viewHooks().connected(*c_));
  }
  if (bars) {
    corner_->setGeometry(cx - sx, cy - sy, sx, sy);
    // Leaves a strip a quarter of a scroll bar wide for the splitter bar, 4 pixels when the bar is
    // 16.
    int hLeft = vsplit_ ? sx / 4 : 0;
    int vTop = hsplit_ ? sy / 4 : 0;
    hbar_->setGeometry(hLeft, cy - sy, std::max(0, cx - sx - hLeft - sendWidth), sy);
    vbar_->setGeometry(cx - sx, vTop, sx, std::max(0, cy - sy - vTop));
  }
  if (vsplit_) vsplit_->setLimits(QRect(0, 0, cx, cy));
  if (hsplit_) hsplit_->setLimits(QRect(0, 0, cx, cy));
  pane_->setGeometry(0, 0, std::max(0, cx - sx), std::max(0, cy - sy));
  // The bars overlap the pane and scroll bars, so they are raised to stay reachable.
  if (vsplit_) vsplit_->raise();
  if (hsplit_) hsplit_->raise();
}

// Refusal returns false and changes nothing, so the caller can park the bar again. With arrows of
// 16 and a bar of 5, an extent of 400 accepts positions 16 to 379.
bool CSessView::split(int barId, int pos) {
  if (isSplit() || !splitter(barId)) return false;
  const int extent = barId == ID_VSPLIT ? width() : height();
  const int arrow = scrollExtent(this);
  const int t = splitter(barId)->thickness();
  // A split stands only with room for two panes and the bar clear of both edges.
  if (extent < 2 * arrow + t || pos < arrow || pos > extent - arrow - t) return false;
  // Both children start from this pane's scroll state, which the second then shifts.
  TerminalPane::CreateParams p = pane_->scrollState();
  splitAxis_ = barId;
  splitPos_ = pos;
  // The children may not split along the same axis again: four panes at most.
  const bool childV = barId == ID_HSPLIT && vsplit_ != nullptr;
  const bool childH = barId == ID_VSPLIT && hsplit_ != nullptr;
  if (barId == ID_VSPLIT && hsplit_) hsplit_->hide();
  if (barId == ID_HSPLIT && vsplit_) vsplit_->hide();
  pane_->hide();
  vbar_->hide();
  hbar_->hide();
  corner_->hide();
  sendLines_->hide();
  sendParagraph_->hide();
  // This view stops being a leaf, so it must not count as active; the second child takes over.
  active_ = false;
  child1_ = new CSessView(c_, this, this, childV, childH, false, p);
  child1_->setObjectName(QStringLiteral("%1").arg(ID_CHILD1));
  // The second pane starts where the first is cut off, so the text seems to run on across the bar.
  // A split at 400 pixels with cells 8 wide adds 50 columns to hPos, capped at hMax.
  TerminalPane::CreateParams p2 = p;
  if (barId == ID_VSPLIT)
    p2.hPos = std::min(p.hMax, p.hPos + pos / std::max(pane_->cellWidth(), 1));
  else
    p2.vPos = std::min(p.vMax, p.vPos + pos / std::max(pane_->cellHeight(), 1));
  child2_ = new CSessView(c_, this, this, childV, childH, true, p2);
  child2_->setObjectName(QStringLiteral("%1").arg(ID_CHILD2));
  // Qt doesn't show widgets added to a parent that is already visible, so both need an explicit
  // show.
  child1_->show();
  child2_->show();
  layoutChildren();
  // The child was made active but hasn't told the others. This takes the active state from any
  // other leaf and sets the focus.
  child2_->activate();
  return true;
}

// Goes back to this view's own pane, at the scroll position of the child that held the active
// leaf, or of the second child if neither did. A child that is itself split is represented by its
// first leaf.
void CSessView::unsplit() {
  if (!isSplit()) return;
  const bool secondActive = child2_->activeLeaf() != nullptr;
  const bool firstActive = child1_->activeLeaf() != nullptr;
  CSessView* keep = secondActive || !firstActive ? child2_ : child1_;
  // Copied out before the deletes, after which keep points to a deleted view.
  TerminalPane::CreateParams p = keep->leaves().front()->pane()->scrollState();
  delete child1_;
  delete child2_;
  child1_ = child2_ = nullptr;
  // Must come before splitAxis_ is reset, as that value picks the bar to park.
  if (shell::SplitterBar* b = splitter(splitAxis_)) b->park(true);
  splitAxis_ = 0;
  pane_->show();
  active_ = true;
  CSessView* top = topView();
  top->paneActivated(this);
  showBars(true);
  // The size is settled before scrolling. The scroll calls take distances, not positions: a saved
  // vPos of 40 with topRow at 10 scrolls by 30.
  pane_->paneSize(pane_->width(), pane_->height());
  pane_->vscroll(p.vPos - pane_->topRow());
  pane_->hscroll(p.hPos - pane_->hPos());
  pane_->setFocus();
  pane_->update();
}

void CSessView::splitterCommand(int id, int code) {
  shell::SplitterBar* bar = splitter(id);
  if (!bar) return;
  switch (code) {
    case shell::SplitterBar::N_SETTLED:
      // The bar does not move itself: the dragged position is taken here.
      if (!isSplit()) {
        // When split() refuses the position, the bar goes back to its parked place.
        if (!split(id, bar->trackPos())) bar->park(true);
      } else {
        // Released too near an edge, the bar parks and the split is undone.
        const int pos = bar->trackPos();
        const int extent = id == ID_VSPLIT ? width() : height();
        const int arrow = scrollExtent(this);
        // The same room test as in split(), so a bar can't be dragged to a place where a new split
        // would be refused.
        if (extent < 2 * arrow + bar->thickness() || pos < arrow || pos > extent - arrow - bar->thickness()) {
          unsplit();
        } else {
          splitPos_ = pos;
          layoutChildren();
        }
      }
      break;
    case shell::SplitterBar::N_PARKED: unsplit(); break;
    // A double click splits in the middle, or removes an existing split.
    case shell::SplitterBar::N_DBLCLK:
      if (!isSplit()) split(id, (id == ID_VSPLIT ? width() : height()) / 2);
      else unsplit();
      break;
    // Screen updates are held from the start of the drag and released at N_END; the two calls must
    // stay paired.
    case shell::SplitterBar::N_DRAG_START:
      if (c_) session::sessHoldScreenUpdates(*c_);
      break;
    case shell::SplitterBar::N_END:
      if (c_) session::sessReleaseScreenUpdates(*c_);
      break;
    default: break;
  }
}

// Does nothing on a split view, as only a leaf can be active. The message goes out from the top
// view first, so the former active leaf drops its bars before this one shows its own.
void CSessView::activate() {
  if (isSplit()) return;
  CSessView* top = topView();
  top->paneActivated(this);
  // The bars are already showing, so just the keyboard focus may need to move.
  if (active_) {
    pane_->setFocus();
    return;
  }
  active_ = true;
  showBars(true);
  update();
  pane_->setFocus();
}

// Travels down to the leaves and switches off any active one other than v. It doesn't switch v on;
// the caller does that.
void CSessView::paneActivated(CSessView* v) {
  if (isSplit()) {
    child1_->paneActivated(v);
    child2_->paneActivated(v);
    return;
  }
  if (v != this && active_) {
    active_ = false;
    showBars(false);
  }
}

// Lists the views that show a pane, first child before second, so left to right or top to bottom.
// switchPane steps through them in this order.
std::vector<CSessView*> CSessView::leaves() {
  if (!isSplit()) return {this};
  std::vector<CSessView*> out = child1_->leaves();
  for (CSessView* v : child2_->leaves()) out.push_back(v);
  return out;
}

// Null when no leaf below this view is active, which unsplit() uses to tell which child held the
// active one.
CSessView* CSessView::activeLeaf() {
  for (CSessView* v : leaves())
    if (v->isActive()) return v;
  return nullptr;
}

TerminalPane* CSessView::findLivePane() {
  for (CSessView* v : leaves())
    if (v->pane()->isLive()) return v->pane();
  return nullptr;
}

void CSessView::screenChanged() {
  for (CSessView* v : leaves()) v->pane()->screenChanged();
}
void CSessView::invalidateRows(int first, int last) {
  for (CSessView* v : leaves()) v->pane()->invalidateRows(first, last);
}
void CSessView::clearSelection() {
  for (CSessView* v : leaves()) v->pane()->clearSelection();
}
bool CSessView::hasSelection() {
  bool any = false;
  for (CSessView* v : leaves()) any |= v->pane()->hasSelection();
  return any;
}
void CSessView::refreshPanes() {
  for (CSessView* v : leaves()) v->pane()->refresh();
}
// Visits the hidden panes of split views as well, which leaves() would skip, so that a pane
// brought back by unsplit() has the right font.
void CSessView::fontChanged() {
  pane_->fontChanged();
  if (isSplit()) {
    child1_->fontChanged();
    child2_->fontChanged();
  }
}
// Reaches hidden panes too, since they come back when a split is undone.
void CSessView::setSessionAttached(bool on) {
  attached_ = on;
  pane_->setAttached(on);
  if (isSplit()) {
    child1_->setSessionAttached(on);
    child2_->setSessionAttached(on);
  }
  // From here on c_ is null, and code that uses the session has to test it.
  if (!on) c_ = nullptr;
}

// ---- scratch pad

ScratchPad::ScratchPad(SessionWindowLayout* layout, QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("11");
  // Loaded before textChanged is connected, so filling the pad isn't taken for an edit.
  if (layout) setPlainText(QString::fromUtf8(layout->scratchText.data(), qsizetype(layout->scratchText.size())));
  connect(this, &QPlainTextEdit::textChanged, this, [this, layout] {
    if (!layout) return;
    // Each edit copies the whole text to the layout. The handler keeps the raw layout pointer, so
    // the layout must live as long as the pad can change.
    layout->scratchText = toPlainText().toStdString();
    // The pad counts as changed while its text differs from what was loaded or saved.
    layout->scratchModified = layout->scratchText != layout->scratchSavedText;
  });
}

int ScratchPad::lineCount() const { return std::max(1, document()->blockCount()); }

// ---- the terminal window

TerminalWindow::TerminalWindow(session::SessionContext* c, QWidget* parent) : QWidget(parent), c_(c) {
  setObjectName("TerminalWindow");
  SessionTerminal* st = c ? sessionTerminal(*c, true) : nullptr;
  // Registers the window as the session's view, which is how terminalWindowOf finds it. detach()
  // and the destructor take it back.
  if (st) st->view = this;
  TerminalPane::CreateParams p;
  view_ = new CSessView(c, this, nullptr, true, true, true, p);
  pad_ = new ScratchPad(st ? st->layout.get() : nullptr, this);
  pad_->hide();
  padBar_ = new shell::SplitterBar(15, shell::SplitterBar::SW_PARK_TOP_RIGHT, this);
  padBar_->hide();
  connect(padBar_, &shell::SplitterBar::command, this, [this](int, int code) {
    if (code != shell::SplitterBar::N_SETTLED && code != shell::SplitterBar::N_DBLCLK) return;
    SessionWindowLayout* l = c_ ? sessionTerminal(*c_)->layout.get() : nullptr;
    if (!l) return;
    const int ch = std::max(l->cellHeight, 1);
    // The bar's position counts from the top of its limits, which layoutWindow sets 2 * ch + the
    // scroll bar extent down. With height 600, ch and extent 16, thickness 5 and trackPos 400,
    // dragged is 448 and lines is 147 / 16 = 9.
    const int dragged = padBar_->trackPos() + 2 * ch + scrollExtent(this);  // from the top of the window
    // A double click counts as zero lines, and zero or less hides the pad.
    int lines = code == shell::SplitterBar::N_DBLCLK ? 0 : (height() - dragged - padBar_->thickness()) / ch;
    if (lines <= 0) {
      showScratchPad(false);
      view_->activate();
      return;
    }
    l->scratchLinesWanted = lines;
    layoutWindow();
  });
  connect(pad_, &QPlainTextEdit::textChanged, this, [this] {
    SessionWindowLayout* l = c_ ? sessionTerminal(*c_)->layout.get() : nullptr;
    // Typing within a line leaves the layout alone; just a changed line count can alter the pad's
    // automatic height.
    if (l && pad_->lineCount() != l->scratchLineCount) layoutWindow();
  });
  if (st && st->layout) applyFont(fontFromLogFont(st->layout->working.font));
  // Records whether the pad or one of this window's panes last had the keyboard. Focus going
  // anywhere else, such as a menu or dialog, changes nothing, so a command started there still
  // knows where the user was.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == pad_)
      padFocused_ = true;
    else if (qobject_cast<TerminalPane*>(now) && isAncestorOf(now))
      padFocused_ = false;
  });
}

// With no active leaf the first one takes the selection.
void TerminalWindow::selectRange(TermPos a, TermPos b) {
  CSessView* v = view_->activeLeaf();
  if (!v) v = view_->leaves().empty() ? nullptr : view_->leaves().front();
  if (v) v->pane()->selectRange(a, b);
}

TerminalWindow::~TerminalWindow() {
  disconnect(focusWatch_);  // the children going may move the focus
  if (c_) {
    // Cleared only if it still names this window, so that a view registered since then isn't lost.
    if (SessionTerminal* st = sessionTerminal(*c_); st && st->view == this) st->view = nullptr;
  }
}

// The session pointer is dropped last because the steps before it need it. Afterwards the window
// stays usable as a widget, with its session calls taking their null branches.
void TerminalWindow::detach() {
  if (c_) {
    if (SessionTerminal* st = sessionTerminal(*c_); st && st->view == this) st->view = nullptr;
  }
  view_->setSessionAttached(false);
  c_ = nullptr;
}

void TerminalWindow::applyFont(const QFont& f) { pad_->setFont(f); }

// A wanted height of 5 lines with ch 16 gives 4 * 16 + 32 = 96 pixels, cut to the room available
// but never below 32. With linesWanted 0 and 400 available, 3 lines of text give 64, and 30 lines
// stop at 200.
int TerminalWindow::scratchPadHeight(int available, int linesWanted, int count, int ch) {
  if (linesWanted > 0) {
    int p = (linesWanted - 1) * ch + 2 * ch;
    if (available < p) p = available - 2 * ch <= 0 ? 2 * ch : available;
    return p;
  }
  // Automatic: the pad grows with its text up to half the room.
  return std::min((count - 1) * ch, std::max(0, available / 2 - 2 * ch)) + 2 * ch;
}

bool TerminalWindow::scratchPadShown() const {
  SessionWindowLayout* l = c_ ? sessionTerminal(*c_)->layout.get() : nullptr;
  return l && l->scratchShown;
}

// The flag is stored first because the layout and the send buttons both read it. Hiding the pad
// returns the keyboard to the active pane.
void TerminalWindow::showScratchPad(bool on) {
  SessionWindowLayout* l = c_ ? sessionTerminal(*c_)->layout.get() : nullptr;
  if (!l) return;
  l->scratchShown = on;
  layoutWindow();
  view_->updateSendButtons();
  if (on)
    pad_->setFocus();
  else if (CSessView* v = view_->activeLeaf())
    v->pane()->setFocus();
}

void TerminalWindow::layoutWindow() {
  SessionWindowLayout* l = c_ ? sessionTerminal(*c_)->layout.get() : nullptr;
  const int W = width(), H = height();
  const int ch = l ? std::max(l->cellHeight, 1) : 16;
  // A pad that is hidden and empty forgets the height it was dragged to and opens at its automatic
  // height next time.
  if (l && !l->scratchShown && pad_->toPlainText().isEmpty()) l->scratchLinesWanted = 0;
  const int count = pad_->lineCount();
  // Remembered so that the textChanged handler can tell when the line count differs.
  if (l) l->scratchLineCount = count;
  const int sy = scrollExtent(this);
  if (!l || !l->scratchShown) {
    pad_->hide();
    padBar_->hide();
    view_->setGeometry(0, 0, W, H);
    return;
  }
  // The room for the pad after setting aside two text rows, a scroll bar, one pixel and the bar
  // for the view. With H 600, ch and sy 16 and a bar of 5, A is 546.
  const int A = H - 2 * ch - sy - 1 - padBar_->thickness();
  const int P = scratchPadHeight(A, l->scratchLinesWanted, count, ch);
  const int barTop = H - P - padBar_->thickness();
  view_->setGeometry(0, 0, W, std::max(0, barTop));
  padBar_->setLimits(QRect(0, 2 * ch + sy, W, std::max(0, H - 2 * ch - sy)));
  // The position is relative to the top of the limits, hence the subtraction; the drag handler
  // adds the same offset back.
  padBar_->setPos(barTop - (2 * ch + sy));
  padBar_->show();
  pad_->setGeometry(0, H - P, W, P);
  pad_->show();
}

// The layout goes first, since the font is fitted to the view's new size.
void TerminalWindow::resizeEvent(QResizeEvent*) {
  layoutWindow();
  fitFontToWindow();
}

// Finds the largest font from 4 to 72 points at which the whole screen fits the view, and returns
// true just when the font changed. Without a terminal it assumes 24 rows of 80 columns.
bool TerminalWindow::fitFontToWindow() {
  SessionWindowLayout* l = c_ ? sessionTerminal(*c_)->layout.get() : nullptr;
  if (!l || !l->working.autoFont || view_->width() <= 0 || view_->height() <= 0) return false;
  TerminalPane* p = view_->pane();
  TerminalEmulation* t = temuOf(*c_);
  const int rows = t ? t->displayRows : 24, cols = t ? t->displayColumns : 80;
  const int sb = scrollExtent(this);
  const int W = view_->width() - sb - 2 * (p->frameWidth() + p->leftMargin());
  const int H = view_->height() - sb;
  QFont f = fontFromLogFont(l->working.font);
  // The smallest size stands even if it doesn't fit.
  int best = 4;
  for (int pt = 4; pt <= 72; ++pt) {
    f.setPointSize(pt);
    QFontMetrics fm(f);
    // Measuring four letters and dividing evens out a fractional cell width.
    const int cw = std::max(1, fm.horizontalAdvance(QStringLiteral("MMMM")) / 4);
    const int chh = std::max(1, fm.height());
    // A frame takes two more rows, so 24 rows need the height of 26. Larger sizes won't fit
    // either, so the search ends here.
    if (cols * cw > W || (rows + (p->frameWidth() ? 2 : 0)) * chh > H) break;
    best = pt;
  }
  f.setPointSize(best);
  const LogFont fitted = logFontFromFont(f);
  // Stops an unchanged font from causing another round of layout on every resize.
  if (fitted == l->working.font) return false;
  l->working.font = fitted;
  view_->fontChanged();
  applyFont(f);
  relayout();
  return true;
}

// Steps through the leaves without wrapping round. Past either end the focus goes to the scratch
// pad if it is shown, and from the pad forward enters the first leaf and backward the last.
void TerminalWindow::switchPane(bool forward) {
  std::vector<CSessView*> leaves = view_->leaves();
  if (leaves.empty()) return;
  if (pad_->hasFocus()) {
    (forward ? leaves.front() : leaves.back())->activate();
    return;
  }
  CSessView* active = view_->activeLeaf();
  auto it = std::find(leaves.begin(), leaves.end(), active);
  long i = it == leaves.end() ? 0 : long(it - leaves.begin());
  long next = i + (forward ? 1 : -1);
  if (next >= 0 && next < long(leaves.size())) {
    leaves[size_t(next)]->activate();
  } else if (scratchPadShown()) {
    pad_->setFocus();
  }
}

void TerminalWindow::setFrameShown(bool on) {
  SessionWindowLayout* l = c_ ? sessionTerminal(*c_)->layout.get() : nullptr;
  // Acts on a real change only, so the panes aren't told again for the same state.
  if (!l || bool(l->working.frameShown) == on) return;
  l->working.frameShown = on ? 1 : 0;
  for (CSessView* v : view_->leaves()) v->pane()->frameChanged();
}

// With cells of 8 by 16, no frame or margin and a scroll bar of 16, 80 by 24 gives 656 by 400. A
// pane with graphics uses the fixed graphics size in place of the text size.
QSize TerminalWindow::terminalSizeHint() const {
  TerminalPane* p = view_->pane();
  TerminalEmulation* t = c_ ? temuOf(*c_) : nullptr;
  const int rows = t ? t->displayRows : 24, cols = t ? t->displayColumns : 80;
  int w = cols * p->cellWidth() + 2 * (p->frameWidth() + p->leftMargin());
  int h = rows * p->cellHeight();
  if (p->frameWidth()) h += 2 * p->cellHeight();
  if (p->graphics()) {
    w = kGraphicsWidth + 2 * (p->frameWidth() + p->leftMargin());
    h = kGraphicsHeight + (p->frameWidth() ? 2 * p->cellHeight() : 0);
  }
  const int sb = scrollExtent(this);
  return QSize(w + sb, h + sb);
}

void TerminalWindow::clearSelection() { view_->clearSelection(); }
void TerminalWindow::invalidateRows(int first, int last) { view_->invalidateRows(first, last); }

void TerminalWindow::screenChanged() {
  view_->screenChanged();
  if (scratchPadShown()) view_->updateSendButtons();
  // The new line count is reset after the panes have been told of the change, so it is still in
  // place while they handle it.
  if (TerminalEmulation* t = c_ ? temuOf(*c_) : nullptr; t && t->cache) bscSetNewLines(t->cache.get(), 0);
}

// A forced call goes to the first live pane, whether or not it is active; otherwise the active
// leaf follows the cursor.
void TerminalWindow::trackCursor(bool forced) {
  if (forced) {
    if (TerminalPane* p = view_->findLivePane()) p->trackCursor(true);
    return;
  }
  if (CSessView* v = view_->activeLeaf()) v->pane()->trackCursor(false);
}

void TerminalWindow::refresh() { view_->refreshPanes(); }

// isVisible alone isn't enough: it stays true for a widget in a minimised window or one clipped
// away entirely.
bool TerminalWindow::shown() const {
  const QWidget* w = window();
  return isVisible() && !(w && w->isMinimized()) && !visibleRegion().isEmpty();
}

// Passes each pane its present size again, because a new font or column count changes what fits
// without any resize event. The line cache keeps its width but takes the terminal's current column
// allocation.
void TerminalWindow::relayout() {
  for (CSessView* v : view_->leaves()) {
    v->pane()->paneSize(v->pane()->width(), v->pane()->height());
    if (BackscrollCache* b = v->pane()->lineCache(); b && c_) {
      if (TerminalEmulation* t = temuOf(*c_)) bscSetLineWidth(b, b->lineWidth, t->allocColumns);
    }
    v->pane()->update();
  }
  updateGeometry();
}

// Null when there is no terminal, no view, or a view of another type.
TerminalWindow* terminalWindowOf(session::SessionContext& c) {
  SessionTerminal* st = sessionTerminal(c);
  return st ? dynamic_cast<TerminalWindow*>(st->view) : nullptr;
}

}  // namespace terminal
