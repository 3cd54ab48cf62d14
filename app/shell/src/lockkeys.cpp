/*
 * Reads whether Caps Lock, Num Lock and Scroll Lock are on. A source set by the program takes
 * precedence; otherwise, where XKB support is built in, the X server is asked, and elsewhere the
 * default states are returned. The XKB reader keeps its keymap between calls but takes the key
 * states anew on each read.
 */
#include "shell/lockkeys.h"

#include <QGuiApplication>

#ifdef TV_HAVE_XKB_X11
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>
#endif

namespace shell {
namespace {

// A local static is built on first use, so a source can be set even during static initialisation.
std::function<LockStates()>& source() {
  static std::function<LockStates()> s;
  return s;
}

#ifdef TV_HAVE_XKB_X11
// The keyboard's state as the X server keeps it; the keymap is fetched once per connection.
struct XkbReader {
  xcb_connection_t* conn = nullptr;
  xkb_context* ctx = nullptr;
  xkb_keymap* map = nullptr;
  int32_t device = -1;
  // After one failure the reader stops trying, and later reads give the default states at once.
  bool failed = false;
  ~XkbReader() {
    if (map) xkb_keymap_unref(map);
    if (ctx) xkb_context_unref(ctx);
  }
  bool ready(xcb_connection_t* c) {
    if (failed) return false;
    if (map && c == conn) return true;
    conn = c;
    if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
      failed = true;
      return false;
    }
    device = xkb_x11_get_core_keyboard_device_id(c);
    if (!ctx) ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (device < 0 || !ctx) {
      failed = true;
      return false;
    }
    map = xkb_x11_keymap_new_from_device(ctx, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!map) failed = true;
    return map != nullptr;
  }
  LockStates read(xcb_connection_t* c) {
    LockStates s;
    if (!ready(c)) return s;
    // A fresh state each time: it carries the server's current locks and modifiers.
    xkb_state* st = xkb_x11_state_new_from_device(map, c, device);
    if (!st) return s;
    // The call returns -1 when the keymap has no such indicator; testing for more than 0 counts
    // that as off.
    s.caps = xkb_state_led_name_is_active(st, XKB_LED_NAME_CAPS) > 0;
    s.num = xkb_state_led_name_is_active(st, XKB_LED_NAME_NUM) > 0;
    s.scroll = xkb_state_led_name_is_active(st, XKB_LED_NAME_SCROLL) > 0;
    xkb_state_unref(st);
    return s;
  }
};
#endif

LockStates platformStates() {
#ifdef TV_HAVE_XKB_X11
  auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!gui) return {};
  auto* x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return {};
  static XkbReader reader;
  return reader.read(x11->connection());
#else
  return {};
#endif
}

}  // namespace

LockStates readLockStates() {
  if (source()) return source()();
  return platformStates();
}

// An empty function restores the platform's own reading.
void setLockStateSource(std::function<LockStates()> s) { source() = std::move(s); }

}  // namespace shell
