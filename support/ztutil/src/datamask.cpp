#include "ztutil/conn.h"

namespace ztutil {

uint32_t ComGetDataMask(uint32_t linkType) {
  switch (linkType) {
    case 2: return 0x0200;  // Telnet: no port data of its own
    case 4: return 0x0100;  // the system's modem: the telephony layer owns the port
    default: return 0;      // direct serial (1) and unknown types show their own data
  }
}

}  // namespace ztutil
