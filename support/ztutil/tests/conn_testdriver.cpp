// A loop-back port driver for tests: what is sent comes back as received data. It keeps the
// driver rules: the receive ring in the port object's first field, taken under the port
// lock, event 1235 after the ring was reported empty, 1236 when a refill finds nothing.
#include <cstring>
#include <new>
#include <string>

#include "ztutil/circbuf.h"
#include "ztutil/driver_interface.h"

namespace {
// Each device handle is a heap LoopDevice, made by DeviceInitialize and deleted by DeviceClose.
// PortActivate puts a ring into the port's slot; SndBufrSend writes to that ring and RcvRefill
// takes bytes back out, both under the port lock. The flag reportedEmpty links the two sides: a
// send that finds it set clears it and reports data, and a refill that finds the ring drained sets
// it again. Both report their event after releasing the lock.
struct LoopDevice {
  PortObject* port;
  bool open = false;
  bool reportedEmpty = true;
  int sysFileReads = 0;
  int configures = 0;
};
}  // namespace

extern "C" {

uint16_t DeviceInitialize(PortObject* port, uint16_t version, DeviceHandle* out) {
  if (version != DEVICE_INTERFACE_VERSION) return DEV_BAD_VERSION;
  *out = new (std::nothrow) LoopDevice{port};
  return *out ? DEV_OK : DEV_NO_MEMORY;
}

// DeviceClose calls this too, so it may run twice; deleting a null ring does nothing. The slot is
// nulled under the lock because refill, clear and send test it there before using the ring.
uint16_t PortDeactivate(DeviceHandle h) {
  auto* d = static_cast<LoopDevice*>(h);
  portLock(d->port);
  delete *portRxBufferSlot(d->port);
  *portRxBufferSlot(d->port) = nullptr;
  portUnlock(d->port);
  d->open = false;
  return DEV_OK;
}

uint16_t DeviceClose(DeviceHandle h) {
  PortDeactivate(h);
  delete static_cast<LoopDevice*>(h);
  return DEV_OK;
}

uint16_t PortActivate(DeviceHandle h, const char* name) {
  auto* d = static_cast<LoopDevice*>(h);
  if (name && std::strcmp(name, "NOPORT") == 0) {
    portReportError(d->port, "Could not open port NOPORT", 1);
    return DEV_OPEN_FAILED;
  }
  portLock(d->port);
  *portRxBufferSlot(d->port) = new ztutil::CircBuffSync(4096);
  portUnlock(d->port);
  d->open = true;
  // A call may have ended with unread bytes and the flag false; without this reset the first send
  // of the next call would raise no data event.
  d->reportedEmpty = true;
  return DEV_OK;
}

uint16_t PortConfigure(DeviceHandle h) {
  ++static_cast<LoopDevice*>(h)->configures;
  return DEV_OK;
}

int16_t RcvRefill(DeviceHandle h, uint32_t flag) {
  auto* d = static_cast<LoopDevice*>(h);
  if (flag & REFILL_RETURN_ONLY) return -1;  // nothing is read ahead, so nothing goes back
  int b = -1;
  bool empty = false;
  portLock(d->port);
  if (auto* ring = *portRxBufferSlot(d->port)) {
    b = ring->getByte();
    // Only the first refill that finds the ring drained reports it; later ones just return -1
    // until a send clears the flag.
    if (b < 0 && ring->count() == 0 && !d->reportedEmpty) empty = d->reportedEmpty = true;
  }
  portUnlock(d->port);
  if (empty) portReportEvent(d->port, DEV_EVENT_RX_EMPTY, 0, 0);
  return static_cast<int16_t>(b);
}

uint16_t RcvClear(DeviceHandle h) {
  auto* d = static_cast<LoopDevice*>(h);
  portLock(d->port);
  if (auto* ring = *portRxBufferSlot(d->port)) ring->clear();
  portUnlock(d->port);
  return DEV_OK;
}

uint16_t SndBufrSend(DeviceHandle h, const uint8_t* data, uint16_t length) {
  auto* d = static_cast<LoopDevice*>(h);
  if (!d->open) return DEV_FAILED;
  if (length == 0) return DEV_OK;
  bool wake = false;
  portLock(d->port);
  auto* ring = *portRxBufferSlot(d->port);
  bool ok = ring && ring->put(data, length);
  // Two sends with no drained refill between them raise one data event, and a failed put raises
  // none.
  if (ok && d->reportedEmpty) {
    d->reportedEmpty = false;
    wake = true;
  }
  portUnlock(d->port);
  if (wake) portReportEvent(d->port, DEV_EVENT_DATA, 0, 0);
  return ok ? DEV_OK : DEV_FAILED;
}

// A send is already in the ring when SndBufrSend returns, so no output is left waiting.
uint16_t SndBufrIsBusy(DeviceHandle) { return DEV_OK; }
uint16_t SndBufrClear(DeviceHandle h) {
  portReportEvent(static_cast<LoopDevice*>(h)->port, DEV_EVENT_TX_EMPTY, 0, 0);
  return DEV_OK;
}

uint16_t DeviceReadSysFile(DeviceHandle h, uint32_t) {
  ++static_cast<LoopDevice*>(h)->sysFileReads;
  return DEV_OK;
}

// "QUERY COUNTS" answers "<session-file reads> <configures>"; "SET DROP=1" drops the line.
uint16_t DeviceSpecial(DeviceHandle h, const char* command, char* answer, uint32_t answerSize) {
  auto* d = static_cast<LoopDevice*>(h);
  if (answer && answerSize) answer[0] = 0;
  if (!command || !*command) return DEV_BAD_ARG;
  std::string c = command;
  if (c == "QUERY COUNTS") {
    std::string a = std::to_string(d->sysFileReads) + " " + std::to_string(d->configures);
    // The ending zero counts: "1 1" needs 4 bytes, so a size of 3 is refused.
    if (!answer || a.size() + 1 > answerSize) return DEV_BAD_ARG;
    std::memcpy(answer, a.c_str(), a.size() + 1);
    return DEV_OK;
  }
  if (c == "SET DROP=1") {
    // This only reports the loss; the ring and the open flag stay until PortDeactivate.
    portReportEvent(d->port, DEV_EVENT_CARRIER_LOST, 0, 0);
    return DEV_OK;
  }
  return DEV_BAD_COMMAND;
}

}  // extern "C"
