// The message-loop hooks: keys that the active session's key map defines, or that its
// emulation claims, become the program's 16-bit key codes (private message 1444 in place of
// the keyboard message); F1 inside dialogs and menus reaches the frame as message 1424,
// which has no effect.
#pragma once
#include <cstdint>

class QObject;
class QKeyEvent;

namespace shell {

constexpr uint32_t TWM_MAPPED_KEY = 1444;

// The key code of a key press: 0x8000 plus the virtual-key code, 0x100 Alt, 0x200 Ctrl,
// 0x400 Shift, 0x800 an extended key; 0 for a key with no virtual-key code.
uint16_t keyCodeOf(const QKeyEvent* e);
uint16_t virtualKeyOf(int qtKey, bool* extended = nullptr);
// True for the keys whose following character is kept (Pause, paging and arrow keys,
// Insert, Delete, F1-F12, Num Lock, Scroll Lock).
bool keyKeepsChar(uint16_t vk);

// What the filter does with a mapped key: to the target's 1444 handler (a widget property
// "telvaneMappedKey" slot), or the program context's action.
using MappedKeySink = void (*)(QObject* target, uint16_t keyCode);
void setMappedKeySink(MappedKeySink sink);

QObject* installKeyFilter(QObject* app);
void removeKeyFilter(QObject* filter);

}  // namespace shell
