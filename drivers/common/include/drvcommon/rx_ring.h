// The receive ring a device shares with the connection layer through the port object.
#pragma once
#include "ztutil/driver_interface.h"

namespace drv {

// Puts the ring into the port object's slot (under the port's lock).
void attachRxRing(PortObject* port, ztutil::CircBuffSync* ring);
// Takes the ring out of the slot, when the slot still holds it, and frees it; ring becomes null.
void releaseRxRing(PortObject* port, ztutil::CircBuffSync*& ring);

}  // namespace drv
