// RcvRefill and RcvRun of a device whose received bytes wait in its port's receive ring and
// go out through a read-ahead run (read_ahead.h). When a call finds neither the run nor the
// ring holding anything, markEmpty runs under the port lock and answers whether the empty
// ring is to be reported (DEV_EVENT_RX_EMPTY, sent once the lock is let go).
#pragma once
#include <cstddef>
#include <cstdint>

#include "ztutil/circbuf.h"
#include "ztutil/driver_interface.h"
#include "ztutil/read_ahead.h"

namespace ztutil {

template <class Ahead, class MarkEmpty>
int16_t refillFromRing(PortObject* port, Ahead& ahead, uint32_t flag, MarkEmpty&& markEmpty) {
  // Bytes of the read-ahead run go out without any lock; the port lock is taken once a run.
  const bool single = (flag & (REFILL_NO_READ_AHEAD | REFILL_RETURN_ONLY)) != 0;
  if (!single) {
    int b = ahead.next();
    if (b >= 0) return static_cast<int16_t>(b);
  }
  int b = -1;
  bool reportEmpty = false;
  portLock(port);
  CircBuffSync** slot = portRxBufferSlot(port);
  if (CircBuffSync* ring = slot ? *slot : nullptr) {
    if (single) {
      ahead.returnLocked(*ring);
      // A give-back call takes no byte: one waiting when a transfer begins stays for it.
      if (flag & REFILL_RETURN_ONLY) {
        portUnlock(port);
        return -1;
      }
      b = ring->getByte();
    } else {
      b = ahead.takeLocked(*ring);
    }
    // Empty only when both the run and the ring are.
    if (b < 0 && ring->count() == 0) reportEmpty = markEmpty();
  }
  portUnlock(port);
  if (reportEmpty) portReportEvent(port, DEV_EVENT_RX_EMPTY, 0, 0);
  return static_cast<int16_t>(b);
}

// Up to most bytes. What is left of the read-ahead run, then straight from the ring under one
// hold of the port lock (the bytes are copied once). The ring counts as empty only when a call
// finds nothing: the caller takes until a call answers 0, and what arrives while it works on a
// run is found by its next call without another data event.
template <class Ahead, class MarkEmpty>
size_t runFromRing(PortObject* port, Ahead& ahead, uint8_t* out, size_t most, uint32_t flag, MarkEmpty&& markEmpty) {
  size_t n = 0;
  if (flag & (REFILL_NO_READ_AHEAD | REFILL_RETURN_ONLY)) {
    // A transfer reads the ring too: a byte at a time, as RcvRefill hands them out.
    for (int b; n < most && (b = refillFromRing(port, ahead, flag, markEmpty)) >= 0;) out[n++] = static_cast<uint8_t>(b);
    return n;
  }
  n = ahead.take(out, most);
  if (n >= most) return n;
  bool reportEmpty = false;
  portLock(port);
  CircBuffSync** slot = portRxBufferSlot(port);
  if (CircBuffSync* ring = slot ? *slot : nullptr) {
    n += ahead.takeRingLocked(*ring, out + n, most - n);
    if (n == 0) reportEmpty = markEmpty();
  }
  portUnlock(port);
  if (reportEmpty) portReportEvent(port, DEV_EVENT_RX_EMPTY, 0, 0);
  return n;
}

}  // namespace ztutil
