// The receive ring in the port object's slot.
#include "drvcommon/rx_ring.h"

#include "ztutil/circbuf.h"

namespace drv {

// Publishes a receive ring in the port object's slot and later withdraws and deletes it, changing
// the slot only under the port lock.
void attachRxRing(PortObject* port, ztutil::CircBuffSync* ring) {
  portLock(port);
  if (ztutil::CircBuffSync** slot = portRxBufferSlot(port)) *slot = ring;
  portUnlock(port);
}

void releaseRxRing(PortObject* port, ztutil::CircBuffSync*& ring) {
  if (!ring) return;
  portLock(port);
  ztutil::CircBuffSync** slot = portRxBufferSlot(port);
  // Another ring may have taken the slot; that one is left alone.
  if (slot && *slot == ring) *slot = nullptr;
  portUnlock(port);
  delete ring;
  ring = nullptr;
}

}  // namespace drv
