// Calls of the connection layer that drivers use when the layer offers them: the session's
// link-object state (Telnet), the line override (serial port set-up) and the port query that
// enables the buffer-size fields of the settings pages. They are weak: without them the
// drivers go on without that service.
#pragma once
#include <cstdint>

#include "ztutil/driver_interface.h"

extern "C" {
// Tells the session's link object a state: 0 idle, 1 connecting, 2 connected, 5 waiting for
// a call, 14 host lookup failed.
void portSetLinkState(PortObject* port, uint16_t state) __attribute__((weak));
// Line override flags: 1 forces 8 data bits and no parity, 2 turns XON/XOFF on output off.
uint32_t portLineOverride(PortObject* port) __attribute__((weak));
// Non-zero when the buffer sizes of the port may be changed on the settings page.
uint16_t portBufferSizesEditable(PortObject* port) __attribute__((weak));
// 1 when the connection layer handed fd to this port (it becomes the driver's), else 0.
int portClaimHandedDescriptor(PortObject* port, int fd) __attribute__((weak));
}

namespace drv {
inline void tellLinkState(PortObject* port, uint16_t state) {
  if (portSetLinkState) portSetLinkState(port, state);
}
inline uint32_t lineOverride(PortObject* port) { return portLineOverride ? portLineOverride(port) : 0; }
inline bool bufferSizesEditable(PortObject* port) {
  return portBufferSizesEditable ? portBufferSizesEditable(port) != 0 : true;
}
// Without the layer's table no descriptor is taken: a number from elsewhere is never used.
inline bool claimHandedDescriptor(PortObject* port, int fd) {
  return portClaimHandedDescriptor ? portClaimHandedDescriptor(port, fd) == 1 : false;
}
}  // namespace drv
