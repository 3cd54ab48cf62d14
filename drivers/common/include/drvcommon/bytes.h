// The drivers read and write their settings images and session-file items with the
// platform's little-endian accessors.
#pragma once
#include "platform/bytes.h"

namespace drv {
using plat::getU16;
using plat::getU32;
using plat::putU16;
using plat::putU32;
}  // namespace drv
