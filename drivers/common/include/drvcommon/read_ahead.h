// The read-ahead of a driver's RcvRefill (ztutil/read_ahead.h): a short run of received bytes
// handed out one at a time without any lock.
#pragma once
#include "ztutil/driver_interface.h"
#include "ztutil/read_ahead.h"

namespace drv {

// The RcvRefill flag bits (REFILL_NO_READ_AHEAD, REFILL_RETURN_ONLY) come from driver_interface.h.
using ::REFILL_NO_READ_AHEAD;
using ::REFILL_RETURN_ONLY;

using ReadAhead = ztutil::BasicReadAhead<512>;

}  // namespace drv
