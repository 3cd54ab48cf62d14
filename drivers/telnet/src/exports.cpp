// The exported calls of the Telnet driver ZTCWWS.
#include <cstring>

#include "drvcommon/plugin_exports.h"
#include "telnet/telnet_device.h"
#include "telnet_texts.h"

namespace telnet {
namespace {
// Answers the exported calls of the Telnet driver, which has a single port, mostly with fixed
// values and with texts from one constant table. Texts are found by number: 22 to 93 are socket
// errors, numbered as the Winsock-style code less 10000, and those from 31000 are names, labels
// and messages. PortActivate is passed on to the TelnetDevice behind the handle, while the other
// calls written out here need no device and keep no state between calls.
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
    {31001, "Not enough memory for the Telnet driver"},
    {31003, "Unknown socket error %d (0x%x)"},
    {31004, "Cannot load WINSOCK.DLL"},
    {31005, "Mo&dem Setup..."},
    {31006, "&Modem:"},
    {31007, "Telnet"},
    {31008, "P&ort Setup..."},
    {31009, "Port &name:"},
    {31010, "Winsock"},
};
constexpr drv::TextTable kTable(kTexts);
// The handle is the device pointer itself and the cast checks nothing, so a caller must test for
// null first, as PortActivate does.
TelnetDevice* dev(DeviceHandle h) { return static_cast<TelnetDevice*>(h); }
constexpr uint16_t kOk = DEV_OK, kFailed = DEV_FAILED, kBadArg = DEV_BAD_ARG;

// Either pointer may be null to skip that text; otherwise the buffers must hold 26 and 18 bytes. A
// failed first load does not stop the second, but the result is still kFailed.
uint16_t labels(uint32_t labelText, uint32_t buttonText, char* label26, char* button18) {
  uint16_t st = kOk;
  if (label26 && !kTable.load(labelText, label26, 26)) st = kFailed;
  if (button18 && !kTable.load(buttonText, button18, 18)) st = kFailed;
  return st;
}
}  // namespace
// The table has internal linkage, so this accessor is how the socket error texts reach it from
// their own source file.
const drv::TextTable& telnetTexts() { return kTable; }
}  // namespace telnet

using telnet::dev;
using telnet::kBadArg;
using telnet::kFailed;
using telnet::kOk;

extern "C" {

// The macro is expanded inside the extern "C" block so that the calls it defines get unmangled
// names, like those below.
DRV_PLUGIN_EXPORTS(telnet::TelnetDevice, telnet::telnetTexts(), 31000)

uint16_t DeviceFindPorts(DevicePortIterator* it) {
  if (!it) return DEV_BAD_ARG;
  // Only the low 15 bits choose the step, so a mode of 0x8001 is handled as 1.
  switch (it->mode & 0x7FFF) {
    case 0:
      if (!telnet::telnetTexts().load(31007, it->portName, sizeof it->portName)) return DEV_BAD_ARG;
      it->count = 1;
      it->lastNumber = 1;
      it->lastIndex = 1;
      return DEV_OK;
    case 1:
      // Step 0 has already given the only port, so the first request for another ends the search.
      return DEV_NO_MORE;
    case 2:
      return DEV_OK;
    default:
      return DEV_BAD_ARG;
  }
}

uint16_t DeviceGetCommon(DeviceHandle, DeviceCommonSettings* s) {
  if (!s) return DEV_BAD_ARG;
  // The mask is written before the text is loaded, so it is set even when kFailed is returned.
  // Fields other than these two keep what the caller had in them.
  s->validMask = 32;
  return telnet::telnetTexts().load(31010, s->deviceType, sizeof s->deviceType) ? kOk : kFailed;
}
uint16_t DeviceSetCommon(DeviceHandle, const DeviceCommonSettings*) { return DEV_OK; }
// The port name is ignored: the device connects by host and TCP port, not by a named port.
uint16_t PortActivate(DeviceHandle h, const char*) { return h ? dev(h)->portActivate() : kBadArg; }
uint16_t PortConfigure(DeviceHandle) { return DEV_OK; }
// Either pointer may be null. The zeros are constants and say nothing about bytes still queued in
// the device.
uint16_t SndBufrQuery(DeviceHandle, uint16_t* flags, uint32_t* time) {
  if (flags) *flags = 0;
  if (time) *time = 0;
  return DEV_OK;
}

uint16_t DeviceGetCnctLinkID(uint32_t* id) {
  if (!id) return DEV_BAD_ARG;
  *id = 2;
  return DEV_OK;
}
// Both outputs are optional; a name buffer must have room for 16 bytes.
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

}  // extern "C"
