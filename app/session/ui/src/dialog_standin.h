// The platform window that stands for an open transfer dialog in the session's transfer state:
// the engine and the session find the dialog through it, and its Cancel command closes the
// dialog. One table of open dialogs and one window class per dialog type.
#pragma once
#include <map>

#include "platform/window.h"

namespace sessionui {

template <class Dialog>
struct DialogStandIns {
  static std::map<plat::HWND, Dialog*>& open() {
    static std::map<plat::HWND, Dialog*> m;
    return m;
  }
  // A stand-in of CLASS_NAME (registered on first use) for D; 0 when none could be made.
  static plat::HWND make(Dialog* d, const char* className, const char* title) {
    if (!plat::isClassRegistered(className)) {
      plat::WindowClass cls;
      cls.name = className;
      cls.proc = [](plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
        auto it = open().find(h);
        if (msg == plat::WM_COMMAND && (w & 0xFFFF) == plat::IDCANCEL && it != open().end()) {
          it->second->close();
          return 0;
        }
        return plat::defWindowProc(h, msg, w, l);
      };
      plat::registerClass(cls);
    }
    plat::HWND h = plat::createWindow(className, title);
    if (h) open()[h] = d;
    return h;
  }
};

}  // namespace sessionui
