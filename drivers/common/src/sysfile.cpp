// Session-file items and program settings of the drivers.
#include "drvcommon/sysfile.h"

#include "drvcommon/bytes.h"
#include "ztmutili/settings.h"
#include "ztsf/ztsf.h"

namespace drv {

// Carries small numbers between variables and session-file items and reads one program setting. A
// failed read leaves the caller's variable untouched, so a default set beforehand survives.
bool readItem(uint32_t sessionFile, uint32_t item, uint32_t width, uint32_t* value) {
  uint8_t buf[4] = {0, 0, 0, 0};
  uint32_t size = width;
  if (width == 0 || width > 4) return false;
  // An item stored with another size counts as a failed read.
  if (sfGetSessionItem(sessionFile, item, &size, buf) != SF_OK || size != width) return false;
  *value = width == 1 ? buf[0] : width == 2 ? getU16(buf) : getU32(buf);
  return true;
}

int writeItem(uint32_t sessionFile, uint32_t item, uint32_t width, uint32_t value) {
  uint8_t buf[4];
  putU32(buf, value);
  return sfPutSessionItem(sessionFile, item, width, buf);
}

int writeItems(uint32_t sessionFile, std::initializer_list<ItemValue> items) {
  for (const ItemValue& it : items) {
    // The first failure ends the run; items already written are not taken back.
    const int rc = writeItem(sessionFile, it.item, it.width, it.value);
    if (rc != 0) return rc;
  }
  return 0;
}

uint16_t readThreadPrioritySetting() {
  uint16_t v = 0;
  if (!duReadWord(&v, sizeof v, 5000, 5004)) v = 0;
  return v;
}

}  // namespace drv
