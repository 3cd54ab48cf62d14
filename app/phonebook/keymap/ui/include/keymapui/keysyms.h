// The Keyboard Editor's link between the keyboard layout and the shell's key filter: the Qt
// key and the program's virtual key of an XKB keysym (so each key cap stands for the code the
// filter reports for that key), and the layout in use (the X server's keymap under xcb, else
// the system layout).
#pragma once
#include <cstdint>
#include <memory>

#include "keymap/kbdlayout.h"

namespace keymapui {

// Qt's key for a keysym as Qt reports it on a key press (letters as capitals); 0 for none.
int qtKeyOfKeysym(uint32_t keysym);
// The virtual key the shell's filter gives the key of that keysym.
uint16_t vkOfKeysym(uint32_t keysym, bool* extended);
// The layout of the X server's core keyboard when the program runs under xcb; otherwise the
// system layout (XKB_DEFAULT_LAYOUT, or US English).
std::unique_ptr<keymap::KbdLayout> layoutInUse();

}  // namespace keymapui
