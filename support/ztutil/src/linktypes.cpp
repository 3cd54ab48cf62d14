#include <unistd.h>

#include "platform/system.h"
#include "ztutil/conn.h"

namespace ztutil {

uint32_t ComGetDataMask(uint32_t linkType) {
  switch (linkType) {
    case 2: return 0x0200;  // Telnet: no port data of its own
    case 4: return 0x0100;  // the system's modem: the telephony layer owns the port
    default: return 0;      // direct serial (1) and unknown types show their own data
  }
}

int ComEnumDrivers(uint32_t index, std::string* displayName) {
  static const struct {
    const char* display;
    const char* module;
  } kDrivers[] = {
      {"Standard Com Port", "ZTCWSTD.DLL"},
      {"Windows Modem", "ZTCWTAPI.DLL"},
      {"Telnet", "ZTCWWS.DLL"},
  };
  uint32_t n = 0;
  for (const auto& d : kDrivers) {
    if (::access(plat::moduleFileName(d.module).c_str(), R_OK) != 0) continue;  // not installed
    if (n++ == index) {
      if (displayName) *displayName = d.display;
      return 0;
    }
  }
  return 1;
}

}  // namespace ztutil
