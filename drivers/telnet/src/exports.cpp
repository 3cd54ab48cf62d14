// The exported calls of the Telnet driver ZTCWWS.
#include <cstring>
#include <new>

#include "drvcommon/exports.h"
#include "drvcommon/page.h"
#include "platform/window.h"
#include "telnet/telnet_device.h"
#include "telnet_texts.h"

namespace telnet {
namespace {
constexpr drv::TextEntry kTexts[] = {
    {22, "Connection attempt already in progress."},
    {35, "Process would block."},
    {36, "Call already in progress."},
    {37, "Socket is already active."},
    {38, "Bad socket handle."},
    {39, "Destination address required."},
    {40, "Bad message size."},
    {41, "Bad protocol type."},
    {42, "No protocol option specified."},
    {43, "Protocol is not supported."},
    {44, "Socket not supported."},
    {45, "Protocol option is not supported."},
    {46, "PF not supported."},
    {47, "AF not supported."},
    {48, "Address in use."},
    {49, "Address not available."},
    {50, "Network is down."},
    {51, "Network is unreachable."},
    {52, "Network reset."},
    {53, "Connection aborted."},
    {54, "Connection reset."},
    {55, "No buffers available."},
    {56, "Socket is alrady connected."},
    {57, "Socket is not connected."},
    {58, "Socket is shutdown."},
    {59, "Too many references."},
    {60, "Operation timed out."},
    {61, "Connection was refused."},
    {62, "Socket loop error."},
    {63, "Name too long."},
    {64, "Host is down."},
    {65, "Host is unreachable."},
    {66, "Error not empty."},
    {67, "Process limit error."},
    {68, "Socket user error."},
    {69, "DQUOT error."},
    {70, "Stale socket error."},
    {71, "Remote socket error."},
    {91, "System was not ready."},
    {92, "Version not supported."},
    {93, "Device not initialized."},
    {31000, "Telnet"},
    {31001, "Not enough memory for Winsock Com Driver"},
    {31003, "Unknown Winsock error %d (0x%x)"},
    {31004, "Cannot load WINSOCK.DLL"},
    {31005, "Mo&dem Setup..."},
    {31006, "&Modem:"},
    {31007, "Telnet"},
    {31008, "P&ort Setup..."},
    {31009, "Port &name:"},
    {31010, "Winsock"},
};
constexpr drv::TextTable kTable(kTexts);
TelnetDevice* dev(DeviceHandle h) { return static_cast<TelnetDevice*>(h); }
constexpr uint16_t kOk = DEV_OK, kFailed = DEV_FAILED, kBadArg = DEV_BAD_ARG;

uint16_t labels(uint32_t labelText, uint32_t buttonText, char* label26, char* button18) {
  uint16_t st = kOk;
  if (label26 && !kTable.load(labelText, label26, 26)) st = kFailed;
  if (button18 && !kTable.load(buttonText, button18, 18)) st = kFailed;
  return st;
}
}  // namespace
const drv::TextTable& telnetTexts() { return kTable; }
}  // namespace telnet

using telnet::dev;
using telnet::kBadArg;
using telnet::kFailed;
using telnet::kOk;

extern "C" {

uint16_t DeviceInitialize(PortObject* port, uint16_t version, DeviceHandle* out) {
  if (version != DEVICE_INTERFACE_VERSION) return DEV_BAD_VERSION;
  if (!out) return DEV_BAD_ARG;
  auto* d = new (std::nothrow) telnet::TelnetDevice(port);
  if (!d) return DEV_NO_MEMORY;
  *out = d;
  return DEV_OK;
}

uint16_t DeviceGetInfo(uint16_t* version, char* name, uint32_t nameSize) {
  if (version) *version = DEVICE_INTERFACE_VERSION;
  return telnet::telnetTexts().load(31000, name, nameSize) ? kOk : kFailed;
}

uint16_t DeviceClose(DeviceHandle h) {
  delete dev(h);
  return DEV_OK;
}

uint16_t DeviceFindPorts(DevicePortIterator* it) {
  if (!it) return DEV_BAD_ARG;
  switch (it->mode & 0x7FFF) {
    case 0:
      if (!telnet::telnetTexts().load(31007, it->portName, sizeof it->portName)) return DEV_BAD_ARG;
      it->count = 1;
      it->lastNumber = 1;
      it->lastIndex = 1;
      return DEV_OK;
    case 1:
      return DEV_NO_MORE;
    case 2:
      return DEV_OK;
    default:
      return DEV_BAD_ARG;
  }
}

uint16_t DeviceGetCommon(DeviceHandle, DeviceCommonSettings* s) {
  if (!s) return DEV_BAD_ARG;
  s->validMask = 32;
  return telnet::telnetTexts().load(31010, s->deviceType, sizeof s->deviceType) ? kOk : kFailed;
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
  return h ? dev(h)->special(command, answer, answerSize) : kBadArg;
}
uint16_t PortActivate(DeviceHandle h, const char*) { return h ? dev(h)->portActivate() : kBadArg; }
uint16_t PortConfigure(DeviceHandle) { return DEV_OK; }
uint16_t PortDeactivate(DeviceHandle h) { return h ? dev(h)->portDeactivate() : kOk; }
uint16_t PortConnected(DeviceHandle) { return 1; }
int16_t RcvRefill(DeviceHandle h, uint32_t flag) { return h ? dev(h)->rcvRefill(flag) : -1; }
uint16_t RcvClear(DeviceHandle h) { return h ? dev(h)->rcvClear() : kBadArg; }
uint16_t SndBufrSend(DeviceHandle h, const uint8_t* data, uint16_t length) {
  return h ? dev(h)->sndBufrSend(data, length) : kFailed;
}
uint16_t SndBufrIsBusy(DeviceHandle h) { return h ? dev(h)->sndBufrIsBusy() : kOk; }
uint16_t SndBufrQuery(DeviceHandle, uint16_t* flags, uint32_t* time) {
  if (flags) *flags = 0;
  if (time) *time = 0;
  return DEV_OK;
}
uint16_t SndBufrClear(DeviceHandle h) { return h ? dev(h)->sndBufrClear() : kBadArg; }

uint16_t DeviceGetCnctLinkID(uint32_t* id) {
  if (!id) return DEV_BAD_ARG;
  *id = 2;
  return DEV_OK;
}
uint16_t DeviceGetType(uint16_t* type, char* name) {
  if (type) *type = 3;
  if (name) telnet::telnetTexts().load(31010, name, 16);
  return DEV_OK;
}
uint16_t DeviceGetPortLabels(char* label26, char* button18) { return telnet::labels(31009, 31008, label26, button18); }
uint16_t DeviceGetConnectionLabels(char* label26, char* button18) {
  return telnet::labels(31006, 31005, label26, button18);
}
void DeviceTimerProc(uintptr_t, uint32_t) {}
// Socket events come from the driver's own I/O thread; the window procedure only does the
// default handling.
plat::LRESULT WndSockWndProc(plat::HWND hwnd, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  return plat::defWindowProc(hwnd, msg, w, l);
}
void DeviceSetPageHost(drv::PageHost* host) { drv::setPageHost(host); }

}  // extern "C"
