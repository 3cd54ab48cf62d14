// The program's 16-bit key code of a key event. 0x8000 plus a virtual-key code for a key press
// (0x100 Alt, 0x200 Ctrl, 0x400 Shift, 0x800 an extended key), a character code (the CP437 byte,
// 0x100 when Alt was down, 0x800 for an extended key) for what a key types; Shift+Tab is 0x8409,
// Alt alone 0xFFFF, 0 no key. One Qt key event stands for both the key-down and the character
// message of the key.
#pragma once
#include <cstdint>
#include <string>

class QKeyEvent;
class QObject;

namespace shell {

enum : uint16_t {
  KEY_VIRTUAL = 0x8000,
  KEY_EXTENDED = 0x800,
  KEY_SHIFT = 0x400,
  KEY_CTRL = 0x200,
  KEY_ALT = 0x100,
  KEY_ALT_ALONE = 0xFFFF,
};

// Virtual-key codes of the keys the program looks at by name.
enum : uint16_t {
  VK_CANCEL = 0x03, VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
  VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_PRIOR = 0x21, VK_NEXT = 0x22,
  VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
  VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_F8 = 0x77, VK_F12 = 0x7B, VK_NUMLOCK = 0x90,
  VK_SCROLL = 0x91,
};

// The key-down code of virtual key VK with MODIFIERS (KEY_SHIFT, KEY_CTRL, KEY_ALT, KEY_EXTENDED).
constexpr uint16_t keyDownCode(uint16_t vk, uint16_t modifiers = 0) { return uint16_t(KEY_VIRTUAL | modifiers | vk); }

// A terminal pane names its session in this property (the context's address as an unsigned
// integer): in the pane of the active session Break, Backspace and the keypad keys give their
// virtual-key codes instead of characters (the emulation's keypad modes need them).
inline constexpr char kPaneSessionProperty[] = "telvanePaneSession";

// The virtual-key code of a Qt key alone (no keypad, no key position); 0 for none.
uint16_t virtualKeyOf(int qtKey, bool* extended = nullptr);
// The virtual-key code of a key event: keypad keys by their keypad codes (with Num Lock off
// the keypad's cursor keys are the unextended ones), the punctuation keys by position, Ctrl with
// Pause as Break.
uint16_t virtualKeyOf(const QKeyEvent* e, bool* extended = nullptr);

// The key-down code of an event as the keyboard step builds it: Shift or Ctrl alone 0, Alt alone
// 0xFFFF, else 0x8000 with the virtual key and the modifier and extended bits.
uint16_t keyCodeOf(const QKeyEvent* e);

struct KeyMessages {
  uint16_t keyDown = 0;    // 0 when the event carries a character (the character message does)
  uint16_t character = 0;  // 0 when it carries none, or one that has no CP437 byte
};
// Reads the event as its two messages. WINDOW is the widget that has the key (may be null).
KeyMessages keyReadEvent(const QObject* window, const QKeyEvent* e);
// The key code of the event: its character when it carries one, else its key-down code. The
// context is the caller's session context (or the program's); the code does not depend on it.
uint16_t keyTranslateMessage(void* context, const QObject* window, const QKeyEvent* e);

// Unicode to the CP437 byte that shows it: code points below 128 are themselves; -1 for none.
int cp437FromUnicode(char32_t c);

}  // namespace shell
