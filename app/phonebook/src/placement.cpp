/*
 * Restores a phone book window's geometry, show state and splitter from stored settings, and
 * writes them back as they change. restorePhonebookPlacement reads and clamps the values before
 * applying them; savePhonebookPlacement writes the same keys. keepPhonebookPlacement attaches a
 * PlacementKeeper, which calls the save on window events and splitter moves.
 */
#include "phonebook/placement.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <cstdio>

#include "phonebook/details.h"
#include "ztmutili/dstring.h"
#include "ztmutili/settings.h"

namespace phonebook {

namespace {

constexpr uint32_t kSection = 5100;
enum : int { SW_NORMAL = 1, SW_MINIMIZED = 2, SW_MAXIMIZED = 3 };

bool readPair(uint32_t key, long* a, long* b) {
  DString s;
  if (!duReadString(s, DU_TEXT_TYPE, kSection, key)) return false;
  return std::sscanf(s.c_str(), "%ld,%ld", a, b) == 2;
}

}  // namespace

void restorePhonebookPlacement(QMdiSubWindow* w, PhoneFrameContent* c, QMdiArea* area) {
  long left = 0, top = 0, width = 0, height = 0;
  readPair(5122, &left, &top);
  readPair(5133, &width, &height);
  int32_t show = 0;
  duReadInt(&show, 4, kSection, 5143);
  QSize client = area ? area->viewport()->size() : QSize(640, 440);
  // Zeros mean nothing is stored, since a missing setting leaves them untouched; the window then
  // fills the area, or 640 by 440 without one.
  if (left == 0 && top == 0 && width == 0 && height == 0) {
    width = client.width();
    height = client.height();
    show = SW_NORMAL;
  }
  // A stored size is kept within sane bounds: a damaged setting must not hide the window.
  width = std::clamp<long>(width, 120, 20000);
  height = std::clamp<long>(height, 90, 20000);
  left = std::clamp<long>(left, -10000, 10000);
  top = std::clamp<long>(top, -10000, 10000);
  w->setGeometry(int(left), int(top), int(width), int(height));
  uint16_t list = 0;
  duReadWord(&list, 2, kSection, 5152);
  // With no stored list height the list gets about seven twelfths: height 440 gives 7 * 36 = 252,
  // and a pane of 440 leaves 188 below.
  if (list == 0) list = uint16_t(7 * (height / 12));
  int pane = c->height() > 0 && c->isVisible() ? c->height() : int(height);
  int first = std::min<int>(list, std::max(0, pane - 20));
  c->setSizes({first, std::max(0, pane - first)});
  if (show == SW_MAXIMIZED) w->showMaximized();
  if (show == SW_MINIMIZED) w->showMinimized();
}

int savePhonebookPlacement(QMdiSubWindow* w, PhoneFrameContent* c) {
  if (!w || !c) return 0;
  QList<int> sizes = c->sizes();
  if (!sizes.isEmpty() && sizes[0] > 0) duWriteWord(uint16_t(std::min(sizes[0], 65535)), 2, kSection, 5152);
  int show = w->isMaximized() ? SW_MAXIMIZED : w->isMinimized() ? SW_MINIMIZED : SW_NORMAL;
  // A maximized or minimized window stores its normal geometry, so that un-maximizing after a
  // restore brings back the usual size.
  QRect r = w->isMaximized() || w->isMinimized() ? w->normalGeometry() : w->geometry();
  if (!r.isValid()) r = w->geometry();
  char pos[32], size[32];
  std::snprintf(pos, sizeof pos, "%d,%d", r.left(), r.top());
  std::snprintf(size, sizeof size, "%d,%d", r.width(), r.height());
  bool ok = duWriteInt(show, 4, kSection, 5143) != 0;
  // The write stands left of && so that it runs even when an earlier one failed.
  ok = duWriteString(DU_TEXT_TYPE, kSection, 5122, pos) != 0 && ok;
  ok = duWriteString(DU_TEXT_TYPE, kSection, 5133, size) != 0 && ok;
  return ok ? 1 : 0;
}

namespace {

class PlacementKeeper : public QObject {
 public:
  // As a child of w the keeper is deleted with it, which also ends the splitter connection.
  PlacementKeeper(QMdiSubWindow* w, PhoneFrameContent* c) : QObject(w), w_(w), c_(c) {
    w->installEventFilter(this);
    connect(c, &QSplitter::splitterMoved, this, [this] { savePhonebookPlacement(w_, c_); });
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::WindowStateChange)
      savePhonebookPlacement(w_, c_);
    return false;
  }

 private:
  QMdiSubWindow* w_;
  PhoneFrameContent* c_;
};

}  // namespace

// Attach after restoring: an event during the restore could otherwise overwrite 5152 before it is
// read.
void keepPhonebookPlacement(QMdiSubWindow* w, PhoneFrameContent* c) { new PlacementKeeper(w, c); }

}  // namespace phonebook
