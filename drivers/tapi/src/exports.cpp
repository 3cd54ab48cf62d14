// The exported calls of the modem-line driver ZTCWTAPI.
#include <cstring>
#include <new>

#include "drvcommon/exports.h"
#include "drvcommon/page.h"
#include "platform/window.h"
#include "tapi/tapi_device.h"
#include "tapi_texts.h"

namespace tapi {
namespace {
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
TapiDevice* dev(DeviceHandle h) { return static_cast<TapiDevice*>(h); }
constexpr uint16_t kOk = DEV_OK, kFailed = DEV_FAILED, kBadArg = DEV_BAD_ARG;
}  // namespace
const drv::TextTable& tapiTexts() { return kTable; }
}  // namespace tapi

using tapi::dev;
using tapi::kBadArg;
using tapi::kFailed;
using tapi::kOk;

extern "C" {

// This system always has its modem line (there is no older platform family to refuse).
uint16_t DeviceInitialize(PortObject* port, uint16_t version, DeviceHandle* out) {
  if (version != DEVICE_INTERFACE_VERSION) return DEV_BAD_VERSION;
  if (!out) return DEV_BAD_ARG;
  auto* d = new (std::nothrow) tapi::TapiDevice(port);
  if (!d) return DEV_NO_MEMORY;
  *out = d;
  return DEV_OK;
}

uint16_t DeviceGetInfo(uint16_t* version, char* name, uint32_t nameSize) {
  if (version) *version = DEVICE_INTERFACE_VERSION;
  return tapi::tapiTexts().load(30500, name, nameSize) ? kOk : kFailed;
}

uint16_t DeviceClose(DeviceHandle h) {
  delete dev(h);
  return DEV_OK;
}

uint16_t DeviceFindPorts(DevicePortIterator* it) {
  if (!it) return DEV_BAD_ARG;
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
uint16_t DeviceGetPrivate(DeviceHandle h, uint32_t flags, uint32_t* size, void* dest) {
  return h ? dev(h)->getPrivate(flags, size, dest) : kFailed;
}
uint16_t DeviceSetPrivate(DeviceHandle h, uint32_t flags, uint32_t size, const void* src) {
  return h ? dev(h)->setPrivate(flags, size, src) : kFailed;
}
uint16_t DeviceReadSysFile(DeviceHandle h, uint32_t sf) { return h ? dev(h)->readSysFile(sf) : kBadArg; }
uint16_t DeviceUpdateSysFile(DeviceHandle h, uint32_t sf) { return h ? dev(h)->updateSysFile(sf) : kBadArg; }
uint16_t DeviceCheckSysFile(DeviceHandle h) { return h && dev(h)->changed() ? 1 : 0; }
uint16_t DeviceClearSysFile(DeviceHandle h) {
  if (h) dev(h)->markSaved();
  return 1;
}
uint16_t DeviceDialog(DeviceHandle h, uint32_t parent) { return h ? dev(h)->dialog(parent) : kFailed; }
uint16_t DeviceSpecial(DeviceHandle h, const char* command, char* answer, uint32_t answerSize) {
  return h ? dev(h)->deviceSpecial(command, answer, answerSize) : kBadArg;
}
uint16_t PortActivate(DeviceHandle h, const char* name) { return h ? dev(h)->portActivate(name) : kBadArg; }
uint16_t PortConfigure(DeviceHandle h) { return h ? dev(h)->portConfigure() : kBadArg; }
uint16_t PortDeactivate(DeviceHandle h) { return h ? dev(h)->portDeactivate() : kOk; }
uint16_t PortConnected(DeviceHandle) { return 1; }
int16_t RcvRefill(DeviceHandle h, uint32_t flag) { return h ? dev(h)->rcvRefill(flag) : -1; }
uint16_t RcvClear(DeviceHandle h) { return h ? dev(h)->rcvClear() : kBadArg; }
uint16_t SndBufrSend(DeviceHandle h, const uint8_t* data, uint16_t length) {
  return h ? dev(h)->sndBufrSend(data, length) : kFailed;
}
uint16_t SndBufrIsBusy(DeviceHandle h) { return h ? dev(h)->sndBufrIsBusy() : kOk; }
uint16_t SndBufrQuery(DeviceHandle h, uint16_t* flags, uint32_t* time) {
  return h ? dev(h)->sndBufrQuery(flags, time) : kBadArg;
}
uint16_t SndBufrClear(DeviceHandle h) { return h ? dev(h)->sndBufrClear() : kBadArg; }

plat::LRESULT DeviceWndProc(plat::HWND hwnd, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  return plat::defWindowProc(hwnd, msg, w, l);
}
void DeviceBreakTimerProc(uintptr_t data, uint32_t) {
  if (data) reinterpret_cast<drv::CommDevice*>(data)->breakTimerFired();
}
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
void DeviceSetPageHost(drv::PageHost* host) { drv::setPageHost(host); }

}  // extern "C"
