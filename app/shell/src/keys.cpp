#include "shell/keys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>

#include "platform/window.h"
#include "shell/globals.h"
#include "shell/keycode.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"

namespace shell {
namespace {

MappedKeySink g_sink = nullptr;

class KeyFilter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    QWidget* w = qobject_cast<QWidget*>(o);
    QWidget* focus = QApplication::focusWidget();
    // Each key once: at the focus widget (or the window when nothing has the focus).
    if (!w || (focus ? o != focus : !w->isWindow())) return false;
    // A key that the key map defines beats a menu command's shortcut on the same key (F1 is
    // Help's): it comes on as a key press for the map.
    if (e->type() == QEvent::ShortcutOverride) {
      const uint16_t code = keyCodeOf(k);
      if (!code || !neighbours().kbmIsMapped(g_activeContext, code)) return false;
      e->accept();
      return true;
    }
    // F1 in a dialog or a menu: message 1424 to the frame, and the key goes no further.
    if (k->key() == Qt::Key_F1 && k->modifiers() == Qt::NoModifier) {
      QWidget* top = w->window();
      bool inDialog = qobject_cast<QDialog*>(top) || qobject_cast<QMenu*>(top);
      if (inDialog && top->windowTitle() != "Help" && !neighbours().temuIsEmulationKey(VK_F1)) {
        if (g_hwndMainFrame) plat::postMessage(g_hwndMainFrame, WM_FRAME_HELP_KEY, 0, 0);
        return qobject_cast<QMenu*>(top) != nullptr;  // dialogs still get their own help
      }
    }
    // The key map is asked with the key-down code (also for keys that type a character).
    uint16_t code = keyCodeOf(k);
    if (code && neighbours().kbmIsMapped(g_activeContext, code)) {
      if (g_activeContext && g_sink)
        g_sink(o, code);
      else
        neighbours().kbmRunMappedKey(g_activeContext, code);  // the global map with no session
      return true;  // the following character is not delivered: Qt gives none apart
    }
    // The emulation with the codes of the key-down and the character messages.
    KeyMessages m = keyReadEvent(o, k);
    for (uint16_t c : {m.keyDown, m.character}) {
      if (c && neighbours().temuIsEmulationKey(c)) {
        if (g_sink) g_sink(o, c);
        return true;
      }
    }
    return false;
  }
};

}  // namespace

bool keyKeepsChar(uint16_t vk) {
  return vk == VK_PAUSE || (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE ||
         (vk >= VK_F1 && vk <= VK_F12) || vk == VK_NUMLOCK || vk == VK_SCROLL;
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
