// The flat interface every port driver plug-in exports, and what a driver may call of the
// port object that the connection layer hands it. Drivers export these names with C linkage;
// the connection layer looks them up with getProcAddress.
#pragma once
#include <cstdint>

namespace ztutil {
class CircBuffSync;
class TimerHost;
}
namespace drv {
class PageHost;  // the GUI's host of a driver's settings page
}

extern "C" {

struct PortObject;  // the connection layer's per-port object (opaque to drivers)
typedef void* DeviceHandle;

enum : uint16_t {
  DEV_OK = 0,
  DEV_NO_MEMORY = 2,
  DEV_OPEN_FAILED = 3,
  DEV_ALREADY_ACTIVE = 6,
  DEV_BAD_VERSION = 15,
  DEV_FAILED = 16,
  DEV_BAD_SETTINGS = 17,
  DEV_BUSY = 18,
  DEV_BAD_COMMAND = 19,
  DEV_BAD_ARG = 21,
  DEV_NO_MORE = 22,
  DEV_WRONG_SYSTEM = 26,
};

enum : uint16_t {
  DEV_EVENT_CARRIER_LOST = 1234,
  DEV_EVENT_DATA = 1235,
  DEV_EVENT_RX_EMPTY = 1236,
  DEV_EVENT_TX_BUSY = 1237,
  DEV_EVENT_TX_EMPTY = 1238,
};

constexpr uint16_t DEVICE_INTERFACE_VERSION = 10;

// RcvRefill flag bits. A driver may hand out bytes from a run it took from the receive ring in
// one piece; while a transfer reads the ring itself, the connection layer asks for single bytes.
enum : uint32_t {
  REFILL_NO_READ_AHEAD = 0x10000,  // give the run back to the front of the ring, then take one byte
  REFILL_RETURN_ONLY = 0x20000,    // give the run back to the front of the ring and take nothing (-1)
};

struct DevicePortIterator {
  uint16_t mode;        // low 15 bits: 0 first, 1 next, 2 finish; bit 15: skip ports in use
  char portName[127];   // 126 characters and a terminating zero
  uint32_t count;       // ports found
  uint32_t lastNumber;  // number of the port last reported
  uint32_t lastIndex;   // index of the port last reported
};

struct DeviceCommonSettings {
  uint16_t validMask;   // 1 speed, 2 data bits, 4 stop bits, 8 parity, 32 device-type name
  uint32_t speed;
  uint16_t dataBits;    // 5..8
  uint16_t stopBits;    // 0 one, 1 one and a half, 2 two
  uint16_t parity;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
  char deviceType[16];
};

// --- What the connection layer offers a driver -------------------------------------------
// The receive ring lives in the port object's first field; a driver creates it when the
// port opens and clears it when the port closes, under the port object's lock.
ztutil::CircBuffSync** portRxBufferSlot(PortObject* port);
void portLock(PortObject* port);
void portUnlock(PortObject* port);
// Reports a driver event (1234-1238) to the connection layer.
void portReportEvent(PortObject* port, uint16_t event, uint32_t a, uint32_t b);
// Reports a text the user must see; flag 1 for port, memory, timer and comm failures, 0 for
// input and socket errors.
void portReportError(PortObject* port, const char* text, int flag);
// The session's timer host (runs callbacks on the engine thread), or null.
ztutil::TimerHost* portTimerHost(PortObject* port);
// Tells the session's link object a state: 0 idle, 1 connecting, 2 connected, 5 waiting for
// a call, 14 host lookup failed. Any thread.
void portSetLinkState(PortObject* port, uint16_t state);
// The line override the port asks of the device: bit 1 forces 8 data bits and no parity,
// bit 2 turns XON/XOFF on output off (0: none).
uint32_t portLineOverride(PortObject* port);
// Non-zero when the buffer sizes of the port may be changed on the settings page.
uint16_t portBufferSizesEditable(PortObject* port);
// Takes over a descriptor that the connection layer handed to this port (the modem line's, for
// "SET COM_HANDLE="): 1 when fd is one the layer gave this port and it is now the driver's to
// close; 0 for any other number, which the driver must neither use nor close.
int portClaimHandedDescriptor(PortObject* port, int fd);

// --- The driver's exports (signatures) ----------------------------------------------------
typedef uint16_t (*DeviceInitializeFn)(PortObject* port, uint16_t version, DeviceHandle* out);
typedef uint16_t (*DeviceGetInfoFn)(uint16_t* version, char* name, uint32_t nameSize);
typedef uint16_t (*DeviceCloseFn)(DeviceHandle dev);
typedef uint16_t (*DeviceFindPortsFn)(DevicePortIterator* it);
typedef uint16_t (*DeviceGetCommonFn)(DeviceHandle dev, DeviceCommonSettings* s);
typedef uint16_t (*DeviceSetCommonFn)(DeviceHandle dev, const DeviceCommonSettings* s);
typedef uint16_t (*DeviceGetPrivateFn)(DeviceHandle dev, uint32_t flags, uint32_t* size, void* dest);
typedef uint16_t (*DeviceSetPrivateFn)(DeviceHandle dev, uint32_t flags, uint32_t size, const void* src);
typedef uint16_t (*DeviceReadSysFileFn)(DeviceHandle dev, uint32_t sessionFile);
typedef uint16_t (*DeviceUpdateSysFileFn)(DeviceHandle dev, uint32_t sessionFile);
typedef uint16_t (*DeviceCheckSysFileFn)(DeviceHandle dev);
typedef uint16_t (*DeviceClearSysFileFn)(DeviceHandle dev);
typedef uint16_t (*DeviceDialogFn)(DeviceHandle dev, uint32_t parentWindow);
typedef uint16_t (*DeviceSpecialFn)(DeviceHandle dev, const char* command, char* answer, uint32_t answerSize);
typedef uint16_t (*PortActivateFn)(DeviceHandle dev, const char* portName);
typedef uint16_t (*PortConfigureFn)(DeviceHandle dev);
typedef uint16_t (*PortDeactivateFn)(DeviceHandle dev);
typedef uint16_t (*PortConnectedFn)(DeviceHandle dev);
typedef int16_t (*RcvRefillFn)(DeviceHandle dev, uint32_t flag);
typedef uint16_t (*RcvClearFn)(DeviceHandle dev);
typedef uint16_t (*SndBufrSendFn)(DeviceHandle dev, const uint8_t* data, uint16_t length);
typedef uint16_t (*SndBufrIsBusyFn)(DeviceHandle dev);
typedef uint16_t (*SndBufrQueryFn)(DeviceHandle dev, uint16_t* holdFlags, uint32_t* holdTime);
typedef uint16_t (*SndBufrClearFn)(DeviceHandle dev);
typedef uint16_t (*DeviceGetModemDriverFn)(const char** name);
typedef uint16_t (*DeviceIsPortDefinedFn)();
typedef uint16_t (*DeviceGetCnctLinkIDFn)(uint32_t* id);
typedef uint16_t (*DeviceGetTypeFn)(uint16_t* type, char* name);
typedef uint16_t (*DeviceGetPortLabelsFn)(char* label26, char* button18);
typedef uint16_t (*DeviceGetConnectionLabelsFn)(char* label26, char* button18);
typedef void (*DeviceSetPageHostFn)(drv::PageHost* host);

}  // extern "C"
