// Inner records of the connection layer shared by port, link and connection code.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "platform/types.h"
#include "ztutil/conn.h"
#include "ztutil/driver_interface.h"

namespace ztutil {

// The exports of one driver (a loaded plug-in, or the built-in descriptor device).
struct DriverApi {
  plat::HMODULE module = 0;
  DeviceInitializeFn DeviceInitialize = nullptr;
  DeviceCloseFn DeviceClose = nullptr;
  DeviceGetCommonFn DeviceGetCommon = nullptr;
  DeviceSetCommonFn DeviceSetCommon = nullptr;
  DeviceReadSysFileFn DeviceReadSysFile = nullptr;
  DeviceUpdateSysFileFn DeviceUpdateSysFile = nullptr;
  DeviceCheckSysFileFn DeviceCheckSysFile = nullptr;  // optional
  DeviceClearSysFileFn DeviceClearSysFile = nullptr;  // optional
  DeviceSpecialFn DeviceSpecial = nullptr;
  PortActivateFn PortActivate = nullptr;
  PortConfigureFn PortConfigure = nullptr;
  PortDeactivateFn PortDeactivate = nullptr;
  RcvRefillFn RcvRefill = nullptr;
  RcvClearFn RcvClear = nullptr;
  SndBufrSendFn SndBufrSend = nullptr;
  SndBufrIsBusyFn SndBufrIsBusy = nullptr;
  SndBufrClearFn SndBufrClear = nullptr;
  DeviceSetPageHostFn DeviceSetPageHost = nullptr;  // optional
  // Built-in devices only: bytes handed over and not yet written (for "drained").
  size_t (*pendingBytes)(DeviceHandle dev) = nullptr;
  // Optional (built-in devices, and drivers that export RcvRun): up to `most` received bytes
  // in one call, as RcvRefill with the same flag would hand them out one at a time.
  size_t (*rcvRun)(DeviceHandle dev, uint8_t* out, size_t most, uint32_t flag) = nullptr;
};

// The link type of a driver file (LINK_TYPE_TELNET for "ZTCWWS.DLL" ...), 0 for another.
uint32_t linkTypeOfDriver(const std::string& driverFile);
// Hands the session's terminal (portSetTerminal) to a Telnet device; under the port's call lock.
void portTellTerminal(PortObject* port);

// Loads a plug-in by file name and looks up its exports; 0 or a DEV_ status.
int driverLoad(const std::string& file, DriverApi* api);
void driverUnload(DriverApi* api);
// The descriptor device's exports and its construction.
int fdDeviceMake(PortObject* port, int readFd, int writeFd, bool ownFds, DriverApi* api, DeviceHandle* dev);

// Private messages of the port's helper window.
enum : uint32_t {
  PORT_MSG_DATA = plat::WM_USER + 0x7A0,   // received bytes are waiting
  PORT_MSG_EVENT,                          // wParam: a driver event
  PORT_MSG_TRANSFER,                       // enter transfer mode
  PORT_MSG_CALL,                           // lParam: std::function<void()>* to run here
  PORT_MSG_UPLOAD,                         // the link's upload queue has work
  PORT_MSG_ERROR,                          // lParam: std::string* driver text, wParam: flag
  PORT_MSG_LINKSTATE,                      // wParam: a link state a driver told, lParam: its number
  PORT_MSG_POSTED,                         // lParam: std::function<void()>* to run here, then free
};
enum : uintptr_t { PORT_TIMER_UPLOAD = 1, PORT_TIMER_WAITCHAR = 2, PORT_TIMER_CONNECT = 3 };

// Runs f later on the port's engine thread (from any thread, without waiting); false when it
// could not be queued (the port's window is gone).
bool portPostToThread(PortObject* port, std::function<void()> f);
// The same by the port's helper window (a window id stays safe to use after the port is gone).
bool portPostToWindow(plat::HWND helper, std::function<void()> f);
// Descriptors handed to the port's driver ("SET COM_HANDLE="): the layer registers one before
// it sends the command; the driver claims it (portClaimHandedDescriptor). Answers true when fd
// was still registered here and is now taken back (the caller closes it).
void portRegisterHandedDescriptor(PortObject* port, int fd);
bool portTakeBackHandedDescriptor(PortObject* port, int fd);
// While a modem on the port dials through its driver: the descriptor signalled when bytes
// arrive (-1: none), and the link leaves the receive ring alone.
void portSetDialWake(PortObject* port, int fd);
bool portDialing(const PortObject* port);
// Takes up to n received bytes from the driver with no read-ahead (the dialler's thread).
size_t portReadRaw(PortObject* port, uint8_t* out, size_t n);
// Has the link read what waits in the receive ring.
void portWakeReader(PortObject* port);
// The last error text a driver reported on this port ("" when none since the last clear).
std::string portLastErrorText(PortObject* port);
void portClearLastErrorText(PortObject* port);

}  // namespace ztutil

extern "C" struct PortObject {
  ztutil::CircBuffSync* rxRing = nullptr;  // first field: the driver's receive ring
  plat::CriticalSection ringLock;           // the port lock drivers take around the ring
  std::recursive_mutex callMu;              // one device call at a time
  plat::HWND helperWnd = 0;
  plat::HWND engineWindow = 0;
  plat::ThreadId thread = 0;
  ztutil::DriverApi api;
  DeviceHandle dev = nullptr;
  std::string driverName;
  std::string name;
  bool open = false;
  ztutil::TimerHost* timerHost = nullptr;
  ztutil::LinkObject* link = nullptr;
  std::atomic<bool> dataPosted{false};
  std::atomic<bool> transferPosted{false};
  std::mutex txMu;
  std::condition_variable txCv;
  std::vector<uint8_t> outBuf;
  int readMode = 0;
  std::atomic<bool> transferPending{false};
  bool inTransfer = false;
  int depth = 0;
  bool freePending = false;
  bool quitSeen = false;
  int quitCode = 0;
  std::atomic<uint16_t> linkState{0};       // last portSetLinkState
  std::atomic<uint32_t> lineOverride{0};    // answer of portLineOverride
  std::atomic<bool> buffersEditable{true};  // answer of portBufferSizesEditable
  std::atomic<uint32_t> carrierLosses{0};   // line-lost reports of the device so far
  std::atomic<uint32_t> linkStateSeq{0};    // link states told so far (numbers them)
  std::mutex dialMu;
  std::atomic<int> dialWake{-1};            // portSetDialWake
  std::mutex errMu;
  std::string lastErrorText;                // the driver's last reported text
  // The session's terminal as the engine last told it (portSetTerminal): handed to a Telnet
  // device when it is attached and whenever it changes.
  uint32_t terminalType = 0;
  uint16_t terminalCols = 0, terminalRows = 0;
};

namespace ztutil {
// Called by the port on the engine thread.
void linkOnPortData(LinkObject* link);
void linkOnUpload(LinkObject* link);
void linkOnWaitCharTimeout(LinkObject* link);
void linkOnCarrierLost(LinkObject* link);
int linkRunTransfer(LinkObject* link);
void linkPortGone(LinkObject* link);
void linkAttachCnct(LinkObject* link, ConnectionObject* cnct);
void cnctOnCarrierLost(ConnectionObject* cnct);
void linkOnLinkState(LinkObject* link, uint16_t state, uint32_t seq);
void linkOnConnectTimer(LinkObject* link);
void cnctOnLinkState(ConnectionObject* cnct, uint16_t state, uint32_t seq);
void cnctOnConnectTimer(ConnectionObject* cnct);
// The link's receive budget per wake-up from its priority.
int linkFeedBudget(const LinkObject* link);
void cnctLinkGone(ConnectionObject* cnct);
}  // namespace ztutil
