// The message-loop hooks: keys that the active session's key map defines, or that its
// emulation claims, become the program's 16-bit key codes (private message 1444 in place of
// the keyboard message); F1 inside dialogs and menus reaches the frame as message 1424,
// which has no effect.
#pragma once
#include <cstdint>

#include "shell/keycode.h"

class QObject;
class QKeyEvent;

namespace shell {

constexpr uint32_t TWM_MAPPED_KEY = 1444;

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
