// The exported calls every driver plug-in answers the same way: a plug-in names its device
// class and its name text in DRV_PLUGIN_EXPORTS (and, for a CommDevice, in DRV_COMM_PLUGIN_EXPORTS) inside its
// extern "C" block, and writes only the calls that are its own.
#pragma once
#include <cstdint>
#include <new>

#include "drvcommon/comm_device.h"
#include "drvcommon/exports.h"
#include "drvcommon/page.h"
#include "drvcommon/texts.h"
#include "platform/window.h"

namespace drv {

// DeviceGetInfo: the interface version and the driver's name (text `nameText` of its table).
inline uint16_t deviceInfo(const TextTable& texts, uint32_t nameText, uint16_t* version, char* name,
                           uint32_t nameSize) {
  // The version goes out before the name is loaded, so a caller gets it even when the name call
  // then answers DEV_FAILED. A null version pointer is allowed and just skips this part.
  if (version) *version = DEVICE_INTERFACE_VERSION;
  return texts.load(nameText, name, nameSize) ? uint16_t(DEV_OK) : uint16_t(DEV_FAILED);
}

// The calls on a device handle; a null handle gets the answer each call has always given.
template <class Dev>
struct PluginCalls {
  // The cast is unchecked: it is right only for a handle that initialize made for this same Dev.
  // Null stays null, which is why the calls below test the handle before they go through it.
  static Dev* dev(DeviceHandle h) { return static_cast<Dev*>(h); }

  // On any failure *out is left as it was, so a caller must go by the status and not by the
  // handle. The version is compared first; with a wrong version and a null out the answer is
  // therefore DEV_BAD_VERSION.
  static uint16_t initialize(PortObject* port, uint16_t version, DeviceHandle* out) {
    if (version != DEVICE_INTERFACE_VERSION) return DEV_BAD_VERSION;
    if (!out) return DEV_BAD_ARG;
    // The nothrow form turns a failed allocation into null, and so into a status code, instead of
    // a bad_alloc leaving through the extern "C" call. From here the caller owns the device and
    // gives it back through close.
    auto* d = new (std::nothrow) Dev(port);
    if (!d) return DEV_NO_MEMORY;
    *out = d;
    return DEV_OK;
  }
  // Deleting null does nothing, so a null handle also answers DEV_OK. After the call the handle
  // dangles and must not reach any other call here.
  static uint16_t close(DeviceHandle h) {
    delete dev(h);  // the destructor deactivates first
    return DEV_OK;
  }

  // settings
  static uint16_t getPrivate(DeviceHandle h, uint32_t flags, uint32_t* size, void* dest) {
    // For a SettingsDevice, size works both ways: it brings the room in dest and returns the bytes
    // written. Too little room gives DEV_FAILED with both left untouched.
    return h ? dev(h)->getPrivate(flags, size, dest) : uint16_t(DEV_FAILED);
  }
  static uint16_t setPrivate(DeviceHandle h, uint32_t flags, uint32_t size, const void* src) {
    // A SettingsDevice takes only an image of exactly its own size, then normalises the block and
    // clamps the buffer sizes; an input buffer of 500 becomes 1152.
    return h ? dev(h)->setPrivate(flags, size, src) : uint16_t(DEV_FAILED);
  }
  static uint16_t readSysFile(DeviceHandle h, uint32_t sf) {
    return h ? dev(h)->readSysFile(sf) : uint16_t(DEV_BAD_ARG);
  }
  static uint16_t updateSysFile(DeviceHandle h, uint32_t sf) {
    // In a SettingsDevice the write stops at the first item that fails and returns that item's
    // code. It does not mark the settings as saved, so checkSysFile goes on answering 1 until
    // clearSysFile is called.
    return h ? dev(h)->updateSysFile(sf) : uint16_t(DEV_BAD_ARG);
  }
  // The answer is a yes or no, not a status: 1 when the settings differ from the saved copy, 0
  // when they match or the handle is null. A SettingsDevice copies the settings before it
  // normalises them on reading, so a value altered there counts as a change.
  static uint16_t checkSysFile(DeviceHandle h) { return h && dev(h)->changed() ? 1 : 0; }
  static uint16_t clearSysFile(DeviceHandle h) {
    // Makes the current settings the saved copy without writing anything, so it belongs after a
    // successful updateSysFile. The answer is 1 even for a null handle.
    if (h) dev(h)->markSaved();
    return 1;
  }
  static uint16_t dialog(DeviceHandle h, uint32_t parent) { return h ? dev(h)->dialog(parent) : uint16_t(DEV_FAILED); }
  static uint16_t special(DeviceHandle h, const char* command, char* answer, uint32_t answerSize) {
    return h ? dev(h)->deviceSpecial(command, answer, answerSize) : uint16_t(DEV_BAD_ARG);
  }

  // the port
  static uint16_t activate(DeviceHandle h, const char* name) {
    // Only DRV_COMM_PLUGIN_EXPORTS uses activate, configure and query. Members of a class template
    // are compiled only when used, so a Dev without portActivate, portConfigure or sndBufrQuery
    // still builds with DRV_PLUGIN_EXPORTS alone.
    return h ? dev(h)->portActivate(name) : uint16_t(DEV_BAD_ARG);
  }
  static uint16_t configure(DeviceHandle h) { return h ? dev(h)->portConfigure() : uint16_t(DEV_BAD_ARG); }
  // With no device there is nothing to deactivate, so null counts as success here, unlike in
  // activate and configure.
  static uint16_t deactivate(DeviceHandle h) { return h ? dev(h)->portDeactivate() : uint16_t(DEV_OK); }
  // A negative answer means no byte, and null gives the same -1. Zero is a received byte like any
  // other, so callers must test for less than zero.
  static int16_t rcvRefill(DeviceHandle h, uint32_t flag) { return h ? dev(h)->rcvRefill(flag) : int16_t(-1); }
  // As rcvRefill called until it has no byte or most are taken: what is left of the read-ahead
  // run is copied whole, and each new run is taken with one rcvRefill. A device with a run
  // call of its own answers it itself.
  static size_t rcvRun(DeviceHandle h, uint8_t* out, size_t most, uint32_t flag) {
    if (!h) return 0;
    Dev* d = dev(h);
    // Decided at compile time, and the branch not chosen is not compiled, so a Dev with its own
    // rcvRun needs no takeAhead. The test is whether this very call compiles: a rcvRun with
    // parameters that do not fit is passed over silently and the loop below is used.
    if constexpr (requires { d->rcvRun(out, most, flag); }) {
      return d->rcvRun(out, most, flag);
    } else {
      // With either flag set the loop leaves the read-ahead run alone and passes every byte
      // through rcvRefill, which gets the flag and applies it itself.
      const bool single = (flag & (REFILL_NO_READ_AHEAD | REFILL_RETURN_ONLY)) != 0;
      size_t n = 0;
      // Example with most 600 and 100 bytes left in the run: takeAhead copies 100, rcvRefill
      // returns one byte and, say, reads in a run with 511 more, and the next takeAhead copies
      // 499, which makes 600. The other 12 stay in the run for the next call. With most 0 nothing
      // is taken.
      while (n < most) {
        if (!single) {
          n += d->takeAhead(out + n, most - n);
          // Must come before the refill: a byte fetched with out already full would be written
          // past its end.
          if (n >= most) break;
        }
        const int b = d->rcvRefill(flag);
        // Running dry is no error here: the bytes gathered so far are returned, possibly 0.
        if (b < 0) break;
        out[n++] = static_cast<uint8_t>(b);
      }
      return n;
    }
  }
  static uint16_t rcvClear(DeviceHandle h) { return h ? dev(h)->rcvClear() : uint16_t(DEV_BAD_ARG); }
  static uint16_t send(DeviceHandle h, const uint8_t* data, uint16_t length) {
    return h ? dev(h)->sndBufrSend(data, length) : uint16_t(DEV_FAILED);
  }
  // A null handle gets the DEV_OK value as its answer, where send reports DEV_FAILED for the same
  // handle.
  static uint16_t isBusy(DeviceHandle h) { return h ? dev(h)->sndBufrIsBusy() : uint16_t(DEV_OK); }
  static uint16_t query(DeviceHandle h, uint16_t* flags, uint32_t* time) {
    return h ? dev(h)->sndBufrQuery(flags, time) : uint16_t(DEV_BAD_ARG);
  }
  static uint16_t sendClear(DeviceHandle h) { return h ? dev(h)->sndBufrClear() : uint16_t(DEV_BAD_ARG); }
};

}  // namespace drv

// The calls of every plug-in, for a device class with the members PluginCalls uses; the driver's
// name is text `nameText` of the table `texts` gives.
#define DRV_PLUGIN_EXPORTS(Dev, texts, nameText)                                                             \
  uint16_t DeviceGetInfo(uint16_t* version, char* name, uint32_t nameSize) {                                  \
    return ::drv::deviceInfo(texts, nameText, version, name, nameSize);                                      \
  }                                                                                                          \
  uint16_t DeviceInitialize(PortObject* port, uint16_t version, DeviceHandle* out) {                          \
    return ::drv::PluginCalls<Dev>::initialize(port, version, out);                                          \
  }                                                                                                          \
  uint16_t DeviceClose(DeviceHandle h) { return ::drv::PluginCalls<Dev>::close(h); }                         \
  uint16_t DeviceGetPrivate(DeviceHandle h, uint32_t flags, uint32_t* size, void* dest) {                     \
    return ::drv::PluginCalls<Dev>::getPrivate(h, flags, size, dest);                                        \
  }                                                                                                          \
  uint16_t DeviceSetPrivate(DeviceHandle h, uint32_t flags, uint32_t size, const void* src) {                 \
    return ::drv::PluginCalls<Dev>::setPrivate(h, flags, size, src);                                         \
  }                                                                                                          \
  uint16_t DeviceReadSysFile(DeviceHandle h, uint32_t sf) { return ::drv::PluginCalls<Dev>::readSysFile(h, sf); } \
  uint16_t DeviceUpdateSysFile(DeviceHandle h, uint32_t sf) {                                                 \
    return ::drv::PluginCalls<Dev>::updateSysFile(h, sf);                                                    \
  }                                                                                                          \
  uint16_t DeviceCheckSysFile(DeviceHandle h) { return ::drv::PluginCalls<Dev>::checkSysFile(h); }           \
  uint16_t DeviceClearSysFile(DeviceHandle h) { return ::drv::PluginCalls<Dev>::clearSysFile(h); }           \
  uint16_t DeviceDialog(DeviceHandle h, uint32_t parent) { return ::drv::PluginCalls<Dev>::dialog(h, parent); } \
  uint16_t DeviceSpecial(DeviceHandle h, const char* command, char* answer, uint32_t answerSize) {            \
    return ::drv::PluginCalls<Dev>::special(h, command, answer, answerSize);                                 \
  }                                                                                                          \
  uint16_t PortDeactivate(DeviceHandle h) { return ::drv::PluginCalls<Dev>::deactivate(h); }                 \
  uint16_t PortConnected(DeviceHandle) { return 1; }                                                         \
  int16_t RcvRefill(DeviceHandle h, uint32_t flag) { return ::drv::PluginCalls<Dev>::rcvRefill(h, flag); }   \
  size_t RcvRun(DeviceHandle h, uint8_t* out, size_t most, uint32_t flag) {                                   \
    return ::drv::PluginCalls<Dev>::rcvRun(h, out, most, flag);                                              \
  }                                                                                                          \
  uint16_t RcvClear(DeviceHandle h) { return ::drv::PluginCalls<Dev>::rcvClear(h); }                         \
  uint16_t SndBufrSend(DeviceHandle h, const uint8_t* data, uint16_t length) {                                \
    return ::drv::PluginCalls<Dev>::send(h, data, length);                                                   \
  }                                                                                                          \
  uint16_t SndBufrIsBusy(DeviceHandle h) { return ::drv::PluginCalls<Dev>::isBusy(h); }                      \
  uint16_t SndBufrClear(DeviceHandle h) { return ::drv::PluginCalls<Dev>::sendClear(h); }                    \
  void DeviceSetPageHost(::drv::PageHost* host) { ::drv::setPageHost(host); }

// The further calls of the serial and modem-line plug-ins (a device derived from CommDevice).
#define DRV_COMM_PLUGIN_EXPORTS(Dev)                                                                         \
  uint16_t PortActivate(DeviceHandle h, const char* name) { return ::drv::PluginCalls<Dev>::activate(h, name); } \
  uint16_t PortConfigure(DeviceHandle h) { return ::drv::PluginCalls<Dev>::configure(h); }                   \
  uint16_t SndBufrQuery(DeviceHandle h, uint16_t* flags, uint32_t* time) {                                    \
    return ::drv::PluginCalls<Dev>::query(h, flags, time);                                                   \
  }                                                                                                          \
  plat::LRESULT DeviceWndProc(plat::HWND hwnd, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {                \
    return plat::defWindowProc(hwnd, msg, w, l);                                                             \
  }                                                                                                          \
  void DeviceBreakTimerProc(uintptr_t data, uint32_t) {                                                      \
    if (data) reinterpret_cast<::drv::CommDevice*>(data)->breakTimerFired();                                 \
  }
