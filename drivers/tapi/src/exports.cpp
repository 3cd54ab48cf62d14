// The exported calls of the modem-line driver ZTCWTAPI.
#include <cstring>

#include "drvcommon/plugin_exports.h"
#include "tapi/modem_line.h"
#include "tapi/tapi_device.h"
#include "tapi_texts.h"

namespace tapi {
namespace {
// The numbers are shared with tapi_device.cpp, which gives 30501, 30503, 30504 and 30509 to the
// framework and reports 30503 and 30506 itself, so renumber both together.
constexpr drv::TextEntry kTexts[] = {
    {30500, "Windows Modem"},
    {30501, "Not enough memory for Windows Com Port Driver"},
    {30502, "Windows Port"},
    {30503, "Could not open port %s"},
    {30504, "Windows Com Port driver could not create a timer"},
    {30506, "The Windows Com Driver does not support one of the current communications settings"},
    {30508, "Enter the ASCII value of a character in decimal or hex (i.e. 13 or 0Dh)"},
    {30509, "Parity %d\nOverruns %d\nFraming %d\nOverflow %d"},
};
constexpr drv::TextTable kTable(kTexts);
}  // namespace
const drv::TextTable& tapiTexts() { return kTable; }
}  // namespace tapi

extern "C" {

// This system always has its modem line (there is no older platform family to refuse).
DRV_PLUGIN_EXPORTS(tapi::TapiDevice, tapi::tapiTexts(), 30500)
DRV_COMM_PLUGIN_EXPORTS(tapi::TapiDevice)

uint16_t DeviceFindPorts(DevicePortIterator* it) {
  if (!it) return DEV_BAD_ARG;
  // The top bit of mode is ignored. The position lives in the caller's iterator, so a search must
  // start with mode 0. That sets lastNumber to 1 and returns the single port; a following mode 1
  // raises it to 2, above count, and gives DEV_NO_MORE. Mode 2 returns the current entry again.
  switch (it->mode & 0x7FFF) {
    case 0:
      it->count = 1;
      it->lastNumber = 1;
      break;
    case 1:
      ++it->lastNumber;
      break;
    case 2:
      break;
    default:
      return DEV_BAD_ARG;
  }
  if (it->lastNumber > it->count) return DEV_NO_MORE;
  tapi::tapiTexts().load(30502, it->portName, sizeof it->portName);
  it->lastIndex = it->lastNumber;
  return DEV_OK;
}

// The handle is not looked at: the answer is the same fixed 2400 8N1 for each port, and
// DeviceSetCommon accepts values without storing them.
uint16_t DeviceGetCommon(DeviceHandle, DeviceCommonSettings* s) {
  if (!s) return DEV_BAD_ARG;
  s->validMask = 0;
  s->speed = 2400;
  s->dataBits = 8;
  s->stopBits = 1;
  s->parity = 0;
  return DEV_OK;
}
uint16_t DeviceSetCommon(DeviceHandle, const DeviceCommonSettings*) { return DEV_OK; }
uint16_t DeviceGetModemDriver(const char** name) {
  if (!name) return DEV_BAD_ARG;
  *name = "ZTXWTAPI.DLL";
  return DEV_OK;
}
uint16_t DeviceIsPortDefined() { return 1; }
uint16_t DeviceGetCnctLinkID(uint32_t* id) {
  if (!id) return DEV_BAD_ARG;
  *id = 0x80000004u;
  return DEV_OK;
}

}  // extern "C"

// The connection layer's modem dialler: the modem line of this driver.
extern "C" modem::Dialer* CreateModemDialer(const modem::ModemOptions* options) {
  // The caller owns the new object. Nothing is opened here; that waits for open(), adopt() or
  // useIo().
  return options ? new modem::ModemLine(*options) : nullptr;
}
