/*
 * Turns Qt key events into 16-bit key codes: a Windows-style virtual-key number with flag bits, or
 * a CP437 character with flag bits. The event is first reduced to a virtual key, by keypad
 * meaning, then by physical position, then by Qt's key value. keyCodeOf adds the modifiers for
 * key-map lookups. keyReadEvent decides whether the same press counts as a key-down or as a typed
 * character and fills at most one of the two. Zero means there is nothing to act on.
 */
#include "shell/keycode.h"

#include <QKeyEvent>
#include <QVariant>

#include "shell/globals.h"
#include "ztutil/cp437.h"
#include "ztutil/keypos.h"

namespace shell {
namespace {

// The punctuation keys of the US layout by the characters on them, for events without a
// key position (synthetic ones).
uint16_t oemOfUsKey(int key) {
  // Both characters of a key give one number, so ';' and ':' are 186 whichever of them Shift made
  // Qt report.
  switch (key) {
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: case Qt::Key_Plus: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    default: return 0;
  }
}

// A key of the numeric keypad (the event has the keypad modifier).
uint16_t keypadKeyOf(int key, bool* ext) {
  *ext = false;
  // The keypad's digits have numbers apart from the main row's: keypad 5 gives 96 + 5 = 101, while
  // the main 5 stays 53.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return uint16_t(96 + (key - Qt::Key_0));
  switch (key) {
    case Qt::Key_Asterisk: return 106;
    case Qt::Key_Plus: return 107;
    case Qt::Key_Minus: return 109;
    case Qt::Key_Period: case Qt::Key_Comma: return 110;  // the decimal key types either
    case Qt::Key_Slash: *ext = true; return 111;
    case Qt::Key_Enter: case Qt::Key_Return: *ext = true; return 13;
    case Qt::Key_Clear: return 12;
    // With Num Lock off the keypad's digits are the cursor keys, not the extended grey ones.
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_NumLock: *ext = true; return 144;
    default: return 0;
  }
}

// The session's address is compared as a plain integer and never followed. Without an active
// session no widget counts as its pane.
bool isPaneOfActiveSession(const QObject* window) {
  if (!window || !g_activeContext) return false;
  QVariant v = window->property(kPaneSessionProperty);
  return v.isValid() && v.value<quintptr>() == reinterpret_cast<quintptr>(g_activeContext);
}

}  // namespace

// Maps by Qt's key value alone, for callers without an event and as the last resort of the event
// overload. An unknown key gives 0, and extended may be null.
uint16_t virtualKeyOf(int key, bool* extended) {
  bool ext = false;
  uint16_t vk = 0;
  // Qt numbers F1 to F24 in sequence, so F5 gives 0x70 + 4 = 116. Letters and digits below need no
  // table because Qt's values equal the virtual keys.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) vk = uint16_t(0x70 + (key - Qt::Key_F1));
  else if (key >= Qt::Key_A && key <= Qt::Key_Z) vk = uint16_t(key);
  else if (key >= Qt::Key_0 && key <= Qt::Key_9) vk = uint16_t(key);
  else if (uint16_t oem = oemOfUsKey(key)) vk = oem;
  else {
    switch (key) {
      case Qt::Key_Cancel: vk = 3; ext = true; break;
      case Qt::Key_Backspace: vk = 8; break;
      case Qt::Key_Tab: case Qt::Key_Backtab: vk = 9; break;
      case Qt::Key_Clear: vk = 12; break;
      case Qt::Key_Return: vk = 13; break;
      case Qt::Key_Enter: vk = 13; ext = true; break;
      case Qt::Key_Shift: vk = 16; break;
      case Qt::Key_Control: vk = 17; break;
      case Qt::Key_Alt: vk = 18; break;
      case Qt::Key_Pause: vk = 19; break;
      case Qt::Key_CapsLock: vk = 20; break;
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
      case Qt::Key_Print: vk = 44; ext = true; break;
      case Qt::Key_Insert: vk = 45; ext = true; break;
      case Qt::Key_Delete: vk = 46; ext = true; break;
      case Qt::Key_Help: vk = 47; break;
      case Qt::Key_Super_L: case Qt::Key_Meta: vk = 91; ext = true; break;
      case Qt::Key_Super_R: vk = 92; ext = true; break;
      case Qt::Key_Menu: vk = 93; ext = true; break;
      case Qt::Key_NumLock: vk = 144; ext = true; break;
      case Qt::Key_ScrollLock: vk = 145; break;
      default: break;
    }
  }
  if (extended) *extended = ext;
  return vk;
}

// Each source is tried only while vk is still 0, so the order sets the priority: keypad, Break,
// position, then Qt's key value.
uint16_t virtualKeyOf(const QKeyEvent* e, bool* extended) {
  bool ext = false;
  uint16_t vk = 0;
  const int key = e->key();
  const quint32 native = e->nativeScanCode();
  if (e->modifiers() & Qt::KeypadModifier) vk = keypadKeyOf(key, &ext);
  if (!vk && key == Qt::Key_Pause && (e->modifiers() & Qt::ControlModifier)) {
    vk = 3;  // Ctrl+Pause is Break, an extended key
    ext = true;
  }
  // X11 key codes are the key's position plus 8, so native code 20 is looked up as position 12.
  // Letters and digits skip this lookup and follow the active layout instead.
  if (!vk && native >= 8 && !(key >= Qt::Key_A && key <= Qt::Key_Z) && !(key >= Qt::Key_0 && key <= Qt::Key_9)) {
    vk = ztutil::oemVirtualKeyAt(uint16_t(native - 8));
    // A punctuation character typed elsewhere than on a punctuation key has no key of its own.
    if (!vk && oemOfUsKey(key)) {
      // Returning here keeps the fallback below from treating the character as a US key: a '/'
      // typed on a digit key would otherwise become 191.
      if (extended) *extended = false;
      return 0;
    }
  }
  if (!vk) vk = virtualKeyOf(key, &ext);
  if (extended) *extended = ext;
  return vk;
}

// Gives the code the key map is asked with, also for keys that type text. Shift or Ctrl alone
// gives 0, while Alt alone has a code of its own.
uint16_t keyCodeOf(const QKeyEvent* e) {
  bool ext = false;
  uint16_t vk = virtualKeyOf(e, &ext);
  if (!vk) return 0;
  if (vk == 16 || vk == 17) return 0;
  if (vk == 18) return KEY_ALT_ALONE;
  uint16_t code = uint16_t(KEY_VIRTUAL | vk);
  Qt::KeyboardModifiers m = e->modifiers();
  if (m & Qt::AltModifier) code |= KEY_ALT;
  if (m & Qt::ControlModifier) code |= KEY_CTRL;
  if (m & Qt::ShiftModifier) code |= KEY_SHIFT;
  if (ext) code |= KEY_EXTENDED;
  return code;
}

// ASCII, control codes included, passes unchanged, and é (U+00E9) becomes 130. A result of -1
// means the character cannot be sent.
int cp437FromUnicode(char32_t c) {
  if (c < 0x80) return int(c);
  const int b = ztutil::unicodeToCp437(c);
  return b >= 0x80 ? b : -1;  // the PC glyphs of the controls are not typed
}

// Fills either keyDown or character, or neither for a null event or a character outside CP437.
KeyMessages keyReadEvent(const QObject* window, const QKeyEvent* e) {
  KeyMessages m;
  if (!e) return m;
  bool ext = false;
  const uint16_t vk = virtualKeyOf(e, &ext);
  const uint16_t down = keyCodeOf(e);
  const Qt::KeyboardModifiers mods = e->modifiers();
  // Shift+Tab is a character with the Shift and virtual bits.
  if (vk == 9 && (mods & Qt::ShiftModifier)) {
    // Ctrl is not carried into this code; Alt and the extended flag are.
    m.character = keyDownCode(VK_TAB, uint16_t(KEY_SHIFT | (ext ? KEY_EXTENDED : 0) | ((mods & Qt::AltModifier) ? KEY_ALT : 0)));
    return m;
  }
  // In a pane of the active session these keys go as key-downs, so keypad 5 arrives as 101;
  // elsewhere it types '5'. Keypad divide (111) is not in the set and is handled as text.
  const bool padKey = vk == 3 || vk == 8 || (vk >= 96 && vk <= 107) || vk == 109 || vk == 110;
  if (padKey && isPaneOfActiveSession(window)) {
    m.keyDown = down;
    return m;
  }
  QString text = e->text();
  // Delete types no character here: it is a key for the emulation.
  if (vk == 46) text.clear();
  if (text.isEmpty()) {
    m.keyDown = down;
    return m;
  }
  // Taking the first UCS-4 value keeps a surrogate pair together as one character; further
  // characters of the text are not used.
  const char32_t c = text.toUcs4().value(0);
  const int byte = cp437FromUnicode(c);
  if (byte < 0) return m;  // a character the terminal's set lacks: nothing is sent
  m.character = uint16_t(byte | (ext ? KEY_EXTENDED : 0) | ((mods & Qt::AltModifier) ? KEY_ALT : 0));
  return m;
}

// The first argument is not used. The character is preferred over the key-down, and 0 means
// neither was produced.
uint16_t keyTranslateMessage(void*, const QObject* window, const QKeyEvent* e) {
  KeyMessages m = keyReadEvent(window, e);
  return m.character ? m.character : m.keyDown;
}

}  // namespace shell
