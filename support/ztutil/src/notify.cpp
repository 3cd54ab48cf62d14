// Notifications to the client window as posted WM_DDE_DATA messages.
#include "ztutil/notify.h"

#include "platform/memory.h"
#include "platform/window.h"

namespace ztutil {

bool NotifyClient(plat::HWND client, plat::HWND sender, uint16_t code, uint16_t value) {
  if (client == 0) return false;
  return plat::postMessage(client, plat::WM_DDE_DATA, sender, notifyPack(code, value));
}

bool NotifyClientUnlessQueued(plat::HWND client, plat::HWND sender, uint16_t code, uint16_t value) {
  if (client == 0) return false;
  return plat::postMessageUnlessQueued(client, plat::WM_DDE_DATA, sender, notifyPack(code, value));
}

bool NotifyClientEx(plat::HWND client, plat::HWND sender, uint16_t code, plat::HGLOBAL block) {
  if (client != 0 && plat::postMessage(client, plat::WM_DDE_DATA, sender, notifyPack(code, block))) return true;
  // Nobody took the block: it is ours again, and freed rather than leaked.
  if (block != 0) plat::globalFree(block);
  return false;
}

}  // namespace ztutil
