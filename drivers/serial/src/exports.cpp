// The exported calls of the serial port driver ZTCWSTD.
#include <cstdio>
#include <cstring>

#include "drvcommon/command.h"
#include "drvcommon/plugin_exports.h"
#include "serial/serial_device.h"
#include "serial_texts.h"

namespace serial {

namespace {
// Holds the driver's message table and exports its C calls, which check their pointers and pass
// the work to SerialDevice. The port search keeps its place in the caller's iterator: a call with
// mode 0 counts the ports and reports the first, and calls with mode 1 go on from there. Mode 1
// therefore needs a mode 0 call before it on the same iterator.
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

// The cast is unchecked: the handle must be one that stands for a SerialDevice.
SerialDevice* dev(DeviceHandle h) { return static_cast<SerialDevice*>(h); }

// One try of COMn for DeviceFindPorts: true when it counts.
bool counts(const std::vector<std::string>& ports, uint32_t n, bool skipInUse) {
  // COM numbers start at 1, so COM3 is ports[2].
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

DRV_PLUGIN_EXPORTS(serial::SerialDevice, serial::serialTexts(), 30015)
DRV_COMM_PLUGIN_EXPORTS(serial::SerialDevice)

uint16_t DeviceFindPorts(DevicePortIterator* it) {
  if (!it) return DEV_BAD_ARG;
  // The top bit is a flag beside the mode: 0x8001 means next port, leaving out those in use.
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
    // The loop goes on past the first hit because the total is needed too. With COM1 and COM3 free
    // and COM2 skipped, count is 2 and COM1 is reported.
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
    // Continuing that example, lastNumber 1 starts the search at COM2, which is passed over, and
    // COM3 is reported with lastIndex 2. The next call then finds lastIndex equal to count and
    // ends.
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

}  // extern "C"
