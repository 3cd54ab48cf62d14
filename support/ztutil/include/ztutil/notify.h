// Notifications to a session's client window. Each is posted as WM_DDE_DATA with the sending
// window in wParam and lParam packed as (low 32 bits: value or block handle, high 32 bits:
// the notification code in the item word), the form the client's dispatcher unpacks.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace ztutil {

// The packed parameter of a notification, and its two halves.
inline plat::LPARAM notifyPack(uint16_t code, uint32_t value) { return plat::makeLParam32(value, code); }
inline uint16_t notifyCode(plat::LPARAM l) { return static_cast<uint16_t>(plat::hiWord32(l)); }
inline uint32_t notifyValue(plat::LPARAM l) { return plat::loWord32(l); }

// 229: a code and a 16-bit value. True when it was posted (false: no or a dead client).
bool NotifyClient(plat::HWND client, plat::HWND sender, uint16_t code, uint16_t value);
// The same, but nothing is posted while an identical notification still waits in the client's
// queue (the client fetches the state it names once, whenever it comes to it).
bool NotifyClientUnlessQueued(plat::HWND client, plat::HWND sender, uint16_t code, uint16_t value);
// A code with a shareable block that from now on belongs to the client, which frees it.
// When the notification cannot be posted the block is freed here, so it never leaks.
bool NotifyClientEx(plat::HWND client, plat::HWND sender, uint16_t code, plat::HGLOBAL block);

}  // namespace ztutil
