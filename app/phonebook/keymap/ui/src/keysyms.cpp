/*
 * Translates XKB keysyms into key codes and picks the layout that the keyboard is drawn from. A
 * keysym first becomes a Qt key, which the shell's own translation then turns into a virtual key,
 * so caps and key presses share one set of codes. The layout is read from the X server where
 * possible; a failure at one of those steps leads to the lookup by name at the end.
 */
#include "keymapui/keysyms.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QGuiApplication>

#include "shell/keys.h"

namespace keymapui {

int qtKeyOfKeysym(uint32_t sym) {
  struct Pair {
    uint32_t sym;
    int key;
  };
  static const Pair kSpecial[] = {
      {XKB_KEY_BackSpace, Qt::Key_Backspace}, {XKB_KEY_Tab, Qt::Key_Tab},         {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab},
      {XKB_KEY_Return, Qt::Key_Return},       {XKB_KEY_KP_Enter, Qt::Key_Enter},  {XKB_KEY_Pause, Qt::Key_Pause},
      {XKB_KEY_Scroll_Lock, Qt::Key_ScrollLock}, {XKB_KEY_Escape, Qt::Key_Escape}, {XKB_KEY_Home, Qt::Key_Home},
      {XKB_KEY_Left, Qt::Key_Left},           {XKB_KEY_Up, Qt::Key_Up},           {XKB_KEY_Right, Qt::Key_Right},
      {XKB_KEY_Down, Qt::Key_Down},           {XKB_KEY_Page_Up, Qt::Key_PageUp},  {XKB_KEY_Page_Down, Qt::Key_PageDown},
      {XKB_KEY_End, Qt::Key_End},             {XKB_KEY_Insert, Qt::Key_Insert},   {XKB_KEY_Delete, Qt::Key_Delete},
      {XKB_KEY_Print, Qt::Key_Print},         {XKB_KEY_Num_Lock, Qt::Key_NumLock}, {XKB_KEY_Caps_Lock, Qt::Key_CapsLock},
      {XKB_KEY_Shift_L, Qt::Key_Shift},       {XKB_KEY_Shift_R, Qt::Key_Shift},   {XKB_KEY_Control_L, Qt::Key_Control},
      {XKB_KEY_Control_R, Qt::Key_Control},   {XKB_KEY_Alt_L, Qt::Key_Alt},       {XKB_KEY_Alt_R, Qt::Key_Alt},
      {XKB_KEY_ISO_Level3_Shift, Qt::Key_AltGr}, {XKB_KEY_Menu, Qt::Key_Menu},    {XKB_KEY_Super_L, Qt::Key_Super_L},
      {XKB_KEY_KP_Home, Qt::Key_Home},        {XKB_KEY_KP_Left, Qt::Key_Left},    {XKB_KEY_KP_Up, Qt::Key_Up},
      {XKB_KEY_KP_Right, Qt::Key_Right},      {XKB_KEY_KP_Down, Qt::Key_Down},    {XKB_KEY_KP_Page_Up, Qt::Key_PageUp},
      {XKB_KEY_KP_Page_Down, Qt::Key_PageDown}, {XKB_KEY_KP_End, Qt::Key_End},    {XKB_KEY_KP_Insert, Qt::Key_Insert},
      {XKB_KEY_KP_Delete, Qt::Key_Delete},    {XKB_KEY_KP_Begin, Qt::Key_Clear},
  };
  // The table goes first because characters would mislead here: BackSpace types character 8, which
  // the last range test would turn into 0.
  for (const auto& p : kSpecial)
    if (p.sym == sym) return p.key;
  // Both sets number the function keys without gaps, so the distance from F1 carries over: F5 is
  // Qt::Key_F1 + 4.
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F35) return Qt::Key_F1 + int(sym - XKB_KEY_F1);
  // Keypad digits and signs are the characters they type; printable keysyms are their capitals.
  uint32_t c = xkb_keysym_to_utf32(sym);
  // For a, 0x61, the capital 0x41 is taken; for ÿ, 0xFF, the capital 0x178 is refused and 0xFF
  // stays.
  uint32_t up = xkb_keysym_to_utf32(xkb_keysym_to_upper(sym));
  // Qt keeps Latin-1 keys in Latin-1 (ß and ÿ stay, their capitals lie outside it).
  if (up && (c >= 0x100 || up < 0x100)) c = up;
  if (c >= 0x20 && c != 0x7F) return int(c);
  return 0;
}

uint16_t vkOfKeysym(uint32_t sym, bool* extended) {
  if (extended) *extended = false;
  int key = qtKeyOfKeysym(sym);
  // A keysym without a Qt key gives 0 and leaves extended false.
  return key ? shell::virtualKeyOf(key, extended) : 0;
}

std::unique_ptr<keymap::KbdLayout> layoutInUse() {
#if QT_CONFIG(xcb)
  if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
    xcb_connection_t* conn = x11->connection();
    // The extension has to be set up on the connection before the device and its keymap can be
    // asked for.
    if (conn && xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                            nullptr)) {
      int32_t device = xkb_x11_get_core_keyboard_device_id(conn);
      xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
      xkb_keymap* km = device >= 0 && ctx ? xkb_x11_keymap_new_from_device(ctx, conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
      // The keymap holds its own reference to the context, so this one can be dropped at once.
      if (ctx) xkb_context_unref(ctx);
      if (km) {
        const char* name = xkb_keymap_layout_get_name(km, 0);
        // The name is that of the first layout in the keymap. A null result falls through to the
        // lookup by name.
        if (auto l = keymap::KbdLayout::fromKeymap(km, name ? name : "")) return l;
      }
    }
  }
#endif
  return keymap::KbdLayout::fromNames("");
}

}  // namespace keymapui
