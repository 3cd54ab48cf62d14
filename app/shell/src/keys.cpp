#include "shell/keys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>

#include "platform/window.h"
#include "shell/globals.h"
#include "shell/neighbours.h"

namespace shell {
namespace {

MappedKeySink g_sink = nullptr;

class KeyFilter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    QWidget* w = qobject_cast<QWidget*>(o);
    QWidget* focus = QApplication::focusWidget();
    // Each key once: at the focus widget (or the window when nothing has the focus).
    if (!w || (focus ? o != focus : !w->isWindow())) return false;
    // F1 in a dialog or a menu: message 1424 to the frame, and the key goes no further.
    if (k->key() == Qt::Key_F1 && k->modifiers() == Qt::NoModifier) {
      QWidget* top = w->window();
      bool inDialog = qobject_cast<QDialog*>(top) || qobject_cast<QMenu*>(top);
      if (inDialog && top->windowTitle() != "Help" && !neighbours().temuIsEmulationKey(112)) {
        if (g_hwndMainFrame) plat::postMessage(g_hwndMainFrame, 1424, 0, 0);
        return qobject_cast<QMenu*>(top) != nullptr;  // dialogs still get their own help
      }
    }
    uint16_t code = keyCodeOf(k);
    if (!code) return false;
    if (neighbours().kbmIsMapped(g_activeContext, code)) {
      if (g_activeContext && g_sink)
        g_sink(o, code);
      else
        neighbours().kbmRunMappedKey(nullptr, code);
      return true;  // the following character is not delivered: Qt gives none apart
    }
    if (neighbours().temuIsEmulationKey(code)) {
      if (g_sink) g_sink(o, code);
      return true;
    }
    return false;
  }
};

}  // namespace

uint16_t virtualKeyOf(int key, bool* extended) {
  bool ext = false;
  uint16_t vk = 0;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) vk = uint16_t(0x70 + (key - Qt::Key_F1));
  else if (key >= Qt::Key_A && key <= Qt::Key_Z) vk = uint16_t(key);
  else if (key >= Qt::Key_0 && key <= Qt::Key_9) vk = uint16_t(key);
  else {
    switch (key) {
      case Qt::Key_Backspace: vk = 8; break;
      case Qt::Key_Tab: vk = 9; break;
      case Qt::Key_Return: vk = 13; break;
      case Qt::Key_Enter: vk = 13; ext = true; break;
      case Qt::Key_Pause: vk = 19; break;
      case Qt::Key_Escape: vk = 27; break;
      case Qt::Key_Space: vk = 32; break;
      case Qt::Key_PageUp: vk = 33; ext = true; break;
      case Qt::Key_PageDown: vk = 34; ext = true; break;
      case Qt::Key_End: vk = 35; ext = true; break;
      case Qt::Key_Home: vk = 36; ext = true; break;
      case Qt::Key_Left: vk = 37; ext = true; break;
      case Qt::Key_Up: vk = 38; ext = true; break;
      case Qt::Key_Right: vk = 39; ext = true; break;
      case Qt::Key_Down: vk = 40; ext = true; break;
      case Qt::Key_Insert: vk = 45; ext = true; break;
      case Qt::Key_Delete: vk = 46; ext = true; break;
      case Qt::Key_NumLock: vk = 144; ext = true; break;
      case Qt::Key_ScrollLock: vk = 145; break;
      default: break;
    }
  }
  if (extended) *extended = ext;
  return vk;
}

uint16_t keyCodeOf(const QKeyEvent* e) {
  bool ext = false;
  uint16_t vk = virtualKeyOf(e->key(), &ext);
  if (!vk) return 0;
  uint16_t code = uint16_t(0x8000 | vk);
  Qt::KeyboardModifiers m = e->modifiers();
  if (m & Qt::AltModifier) code |= 0x100;
  if (m & Qt::ControlModifier) code |= 0x200;
  if (m & Qt::ShiftModifier) code |= 0x400;
  if (ext) code |= 0x800;
  return code;
}

bool keyKeepsChar(uint16_t vk) {
  return vk == 19 || (vk >= 33 && vk <= 40) || vk == 45 || vk == 46 || (vk >= 112 && vk <= 123) || vk == 144 || vk == 145;
}

void setMappedKeySink(MappedKeySink sink) { g_sink = sink; }

QObject* installKeyFilter(QObject* app) {
  auto* f = new KeyFilter;
  app->installEventFilter(f);
  return f;
}

void removeKeyFilter(QObject* filter) {
  if (qApp) qApp->removeEventFilter(filter);
  delete filter;
}

}  // namespace shell
