// The exported calls of the serial port driver ZTCWSTD.
#include <cstdio>
#include <cstring>
#include <new>

#include "drvcommon/command.h"
#include "drvcommon/exports.h"
#include "drvcommon/page.h"
#include "platform/window.h"
#include "serial/serial_device.h"
#include "serial_texts.h"

namespace serial {

namespace {
constexpr drv::TextEntry kTexts[] = {
    {30015, "Standard Com Port"},
    {30016, "The Windows Com Driver does not support the current baud rate"},
    {30017, "Enter the ASCII value of a character in decimal or hex (i.e. 13 or 0Dh)"},
    {30018, "The Windows Com Driver does not support one of the current communications settings"},
    {30019, "Not enough memory for Standard Com Port Driver"},
    {30020, "Could not open port %s"},
    {30022, "Standard Com Port driver could not create a timer"},
    {30024, "Parity %d\nOverruns %d\nFraming %d\nOverflow %d"},
};
constexpr drv::TextTable kTable(kTexts);

SerialDevice* dev(DeviceHandle h) { return static_cast<SerialDevice*>(h); }

// One try of COMn for DeviceFindPorts: true when it counts.
bool counts(const std::vector<std::string>& ports, uint32_t n, bool skipInUse) {
  if (n == 0 || n > ports.size()) return false;
  Presence p = probePort(ports[n - 1]);
  return p == Presence::Free || (p == Presence::InUse && !skipInUse);
}

void reportPort(DevicePortIterator* it, uint32_t n) {
  std::snprintf(it->portName, sizeof it->portName, "COM%u", n);
  it->lastNumber = n;
}
}  // namespace

const drv::TextTable& serialTexts() { return kTable; }

}  // namespace serial

using serial::dev;

extern "C" {

uint16_t DeviceInitialize(PortObject* port, uint16_t version, DeviceHandle* out) {
  if (version != DEVICE_INTERFACE_VERSION) return DEV_BAD_VERSION;
  if (!out) return DEV_BAD_ARG;
  auto* d = new (std::nothrow) serial::SerialDevice(port);
  if (!d) return DEV_NO_MEMORY;
  *out = d;
  return DEV_OK;
}

uint16_t DeviceGetInfo(uint16_t* version, char* name, uint32_t nameSize) {
  if (version) *version = DEVICE_INTERFACE_VERSION;
  return serial::serialTexts().load(30015, name, nameSize) ? uint16_t(DEV_OK) : uint16_t(DEV_FAILED);
}

uint16_t DeviceClose(DeviceHandle h) {
  delete dev(h);  // the destructor deactivates first
  return DEV_OK;
}

uint16_t DeviceFindPorts(DevicePortIterator* it) {
  if (!it) return DEV_BAD_ARG;
  const uint16_t mode = it->mode & 0x7FFF;
  const bool skipInUse = (it->mode & 0x8000) != 0;
  if (mode == 2) return DEV_NO_MORE;
  if (mode != 0 && mode != 1) return DEV_BAD_ARG;
  const auto ports = serial::listPorts();
  const uint32_t top = std::min<uint32_t>(serial::kMaxComNumber, static_cast<uint32_t>(ports.size()));
  if (mode == 0) {
    it->count = 0;
    it->lastNumber = 0;
    it->lastIndex = 0;
    uint32_t first = 0;
    for (uint32_t n = 1; n <= top; ++n) {
      if (!serial::counts(ports, n, skipInUse)) continue;
      ++it->count;
      if (!first) first = n;
    }
    if (!first) return DEV_NO_MORE;
    serial::reportPort(it, first);
    it->lastIndex = 1;
    return DEV_OK;
  }
  // Every counted port is reachable, the last number (COM32) included.
  for (uint32_t n = it->lastNumber + 1; it->lastIndex < it->count && n <= top; ++n) {
    if (!serial::counts(ports, n, skipInUse)) continue;
    serial::reportPort(it, n);
    ++it->lastIndex;
    return DEV_OK;
  }
  return DEV_NO_MORE;
}

uint16_t DeviceGetCommon(DeviceHandle h, DeviceCommonSettings* s) {
  if (!h || !s) return DEV_BAD_ARG;
  dev(h)->getCommon(s);
  return DEV_OK;
}

uint16_t DeviceSetCommon(DeviceHandle h, const DeviceCommonSettings* s) {
  if (!h || !s) return DEV_BAD_ARG;
  dev(h)->setCommon(s);
  return DEV_OK;
}

uint16_t DeviceGetPrivate(DeviceHandle h, uint32_t flags, uint32_t* size, void* dest) {
  return h ? dev(h)->getPrivate(flags, size, dest) : uint16_t(DEV_FAILED);
}

uint16_t DeviceSetPrivate(DeviceHandle h, uint32_t flags, uint32_t size, const void* src) {
  return h ? dev(h)->setPrivate(flags, size, src) : uint16_t(DEV_FAILED);
}

uint16_t DeviceReadSysFile(DeviceHandle h, uint32_t sf) { return h ? dev(h)->readSysFile(sf) : uint16_t(DEV_BAD_ARG); }
uint16_t DeviceUpdateSysFile(DeviceHandle h, uint32_t sf) { return h ? dev(h)->updateSysFile(sf) : uint16_t(DEV_BAD_ARG); }
uint16_t DeviceCheckSysFile(DeviceHandle h) { return h && dev(h)->changed() ? 1 : 0; }
uint16_t DeviceClearSysFile(DeviceHandle h) {
  if (h) dev(h)->markSaved();
  return 1;
}
uint16_t DeviceDialog(DeviceHandle h, uint32_t parent) { return h ? dev(h)->dialog(parent) : uint16_t(DEV_FAILED); }

uint16_t DeviceSpecial(DeviceHandle h, const char* command, char* answer, uint32_t answerSize) {
  if (!h) return DEV_BAD_ARG;
  return dev(h)->deviceSpecial(command, answer, answerSize);
}

uint16_t PortActivate(DeviceHandle h, const char* portName) { return h ? dev(h)->portActivate(portName) : uint16_t(DEV_BAD_ARG); }
uint16_t PortConfigure(DeviceHandle h) { return h ? dev(h)->portConfigure() : uint16_t(DEV_BAD_ARG); }
uint16_t PortDeactivate(DeviceHandle h) { return h ? dev(h)->portDeactivate() : uint16_t(DEV_OK); }
uint16_t PortConnected(DeviceHandle) { return 1; }
int16_t RcvRefill(DeviceHandle h, uint32_t flag) { return h ? dev(h)->rcvRefill(flag) : -1; }
uint16_t RcvClear(DeviceHandle h) { return h ? dev(h)->rcvClear() : uint16_t(DEV_BAD_ARG); }
uint16_t SndBufrSend(DeviceHandle h, const uint8_t* data, uint16_t length) {
  return h ? dev(h)->sndBufrSend(data, length) : uint16_t(DEV_FAILED);
}
uint16_t SndBufrIsBusy(DeviceHandle h) { return h ? dev(h)->sndBufrIsBusy() : uint16_t(DEV_OK); }
uint16_t SndBufrQuery(DeviceHandle h, uint16_t* flags, uint32_t* time) {
  return h ? dev(h)->sndBufrQuery(flags, time) : uint16_t(DEV_BAD_ARG);
}
uint16_t SndBufrClear(DeviceHandle h) { return h ? dev(h)->sndBufrClear() : uint16_t(DEV_BAD_ARG); }

plat::LRESULT DeviceWndProc(plat::HWND hwnd, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  return plat::defWindowProc(hwnd, msg, w, l);
}

void DeviceBreakTimerProc(uintptr_t data, uint32_t) {
  if (data) reinterpret_cast<drv::CommDevice*>(data)->breakTimerFired();
}

// The GUI's page host for this driver's settings page (null removes it).
void DeviceSetPageHost(drv::PageHost* host) { drv::setPageHost(host); }

}  // extern "C"
