// The port object: one device (a driver plug-in or the descriptor device), its receive ring,
// the byte services of the engine and transfers, and a hidden helper window on the engine
// thread through which driver threads and the session side reach that thread.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <map>
#include <memory>
#include <set>

#include "conn_internal.h"
#include "platform/system.h"
#include "platform/window.h"
#include "ztutil/circbuf.h"
#include "ztutil/errorreport.h"
#include "ztutil/sessfile.h"
#include "ztutil/timers.h"

using namespace ztutil;

namespace {

constexpr const char* kHelperClass = "ZTUTILPort32";
constexpr size_t kOutBufSize = 1024;
// Must fit the 16-bit length that SndBufrSend takes.
constexpr size_t kWriteChunk = 1024;
// RcvRefill flag bits: a driver may hand out a read-ahead run of the ring's bytes without
// locking; while a transfer reads the ring itself the run must go back to the ring first.

void reallyFree(PortObject* port);

// Every live port, for handing a new page host to the drivers already attached.
std::mutex g_portsMu;
// portCreate adds a port and reallyFree removes it, both under g_portsMu.
std::set<PortObject*> g_ports;
std::atomic<drv::PageHost*> g_pageHost{nullptr};

// Descriptors the layer handed to a port's driver and the driver has not taken yet.
std::mutex g_handedMu;
// A multimap, since one port can have several descriptors waiting. An entry means the layer still
// owns that descriptor.
std::multimap<PortObject*, int> g_handed;

// Runs on the engine thread and turns the helper window's messages into calls on the link. A
// handler may dispatch further messages or free the port, so depth counts the nested calls and the
// outermost one does the freeing.
plat::LRESULT CALLBACK_helperProc(plat::HWND hwnd, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  auto* port = static_cast<PortObject*>(plat::getWindowUserPtr(hwnd));
  // A port that is going away does no more work, but the text or function carried by a message
  // belongs to the receiver and must still be deleted.
  if (!port || port->freePending) {
    if (msg == PORT_MSG_ERROR) delete reinterpret_cast<std::string*>(l);
    if (msg == PORT_MSG_POSTED) delete reinterpret_cast<std::function<void()>*>(l);
    return plat::defWindowProc(hwnd, msg, w, l);
  }
  plat::LRESULT result = 0;
  ++port->depth;
  switch (msg) {
    case PORT_MSG_DATA:
      // Cleared before the drain, so data that arrives while the link is reading posts a new
      // wake-up instead of being left in the ring.
      port->dataPosted = false;
      if (port->link) linkOnPortData(port->link);
      break;
    case PORT_MSG_EVENT:
      if (w == DEV_EVENT_CARRIER_LOST && port->link) linkOnCarrierLost(port->link);
      break;
    case PORT_MSG_TRANSFER:
      port->transferPosted = false;
      // portCancelTransfer may have cleared transferPending since the message was posted; then the
      // message does nothing.
      if (port->transferPending && !port->inTransfer && port->link) {
        // The transfer reads the receive ring directly: bytes the driver read ahead go
        // back to the front of the ring first, so the transfer sees them in order.
        if (port->dev && port->open && port->api.RcvRefill) port->api.RcvRefill(port->dev, REFILL_RETURN_ONLY);
        port->transferPending = false;
        port->inTransfer = true;
        linkRunTransfer(port->link);
        port->inTransfer = false;
        if (!port->freePending) {
          // Bytes that came after the transfer go to the terminal again.
          port->dataPosted = true;
          plat::postMessage(hwnd, PORT_MSG_DATA, 0, 0);
          if (port->quitSeen) {
            // portPollStep took WM_QUIT out of the queue during the transfer. It is posted again
            // with its exit code, otherwise the thread's own message loop would not see it.
            port->quitSeen = false;
            plat::postQuitMessage(port->quitCode);
          }
        }
      }
      break;
    case PORT_MSG_CALL:
      (*reinterpret_cast<std::function<void()>*>(l))();
      // The 1 tells portRunOnThread that the function really ran; a port being freed does not give
      // this answer.
      result = 1;
      break;
    case PORT_MSG_UPLOAD:
      if (port->link) linkOnUpload(port->link);
      break;
    case PORT_MSG_LINKSTATE:
      if (port->link) linkOnLinkState(port->link, static_cast<uint16_t>(w), static_cast<uint32_t>(l));
      break;
    case PORT_MSG_POSTED: {
      // The message owns the function, which is deleted once it has run.
      std::unique_ptr<std::function<void()>> f(reinterpret_cast<std::function<void()>*>(l));
      (*f)();
      break;
    }
    case PORT_MSG_ERROR: {
      auto* text = reinterpret_cast<std::string*>(l);
      // The message box can stay up for long, so this runs here and not on the driver thread that
      // reported the error.
      utilDriverText(0, text->c_str(), static_cast<int>(w));
      delete text;
      break;
    }
    case plat::WM_TIMER:
      if (w == PORT_TIMER_UPLOAD) {
        // These timers fire once: each is killed before its handler runs, so the handler can set
        // it again.
        plat::killTimer(hwnd, PORT_TIMER_UPLOAD);
        if (port->link) linkOnUpload(port->link);
      } else if (w == PORT_TIMER_WAITCHAR) {
        plat::killTimer(hwnd, PORT_TIMER_WAITCHAR);
        if (port->link) linkOnWaitCharTimeout(port->link);
      } else if (w == PORT_TIMER_CONNECT) {
        plat::killTimer(hwnd, PORT_TIMER_CONNECT);
        if (port->link) linkOnConnectTimer(port->link);
      }
      break;
    default:
      result = plat::defWindowProc(hwnd, msg, w, l);
  }
  // The port may be gone after this line, so only the local result is used.
  if (--port->depth == 0 && port->freePending) reallyFree(port);
  return result;
}

std::once_flag g_classOnce;
bool g_classOk = false;

// Registers the class once for the process, and accepts one that is already registered under this
// name.
bool ensureClass() {
  std::call_once(g_classOnce, [] {
    plat::WindowClass cls;
    cls.name = kHelperClass;
    cls.proc = CALLBACK_helperProc;
    g_classOk = plat::registerClass(cls) || plat::isClassRegistered(kHelperClass);
  });
  return g_classOk;
}

// Deactivates, closes and then unloads, in this order, because the functions in api belong to the
// driver being unloaded. callMu keeps the calls made under it on other threads from running into
// the unload. With no device it does nothing, so repeated calls do no harm.
void closeDevice(PortObject* port) {
  std::lock_guard<std::recursive_mutex> lock(port->callMu);
  if (!port->dev) return;
  if (port->open && port->api.PortDeactivate) port->api.PortDeactivate(port->dev);
  port->open = false;
  if (port->api.DeviceClose) port->api.DeviceClose(port->dev);
  port->dev = nullptr;
  driverUnload(&port->api);
  port->api = DriverApi{};
  port->driverName.clear();
  // A driver that did not take its ring down leaves it to us.
  port->ringLock.enter();
  // Deleted under ringLock, the lock drivers take through portLock. A driver that cleared its slot
  // leaves a null pointer, and deleting that does nothing.
  delete port->rxRing;
  port->rxRing = nullptr;
  port->ringLock.leave();
}

// Leaves g_ports first, so portSetPageHost can no longer find the port. The device closes before
// the link is told, and the record itself goes last.
void reallyFree(PortObject* port) {
  {
    std::lock_guard<std::mutex> lock(g_portsMu);
    g_ports.erase(port);
  }
  {
    // Descriptors handed over and never taken are the layer's own: closed with the port.
    std::lock_guard<std::mutex> lock(g_handedMu);
    auto range = g_handed.equal_range(port);
    for (auto it = range.first; it != range.second; ++it) ::close(it->second);
    g_handed.erase(port);
  }
  closeDevice(port);
  if (port->link) linkPortGone(port->link);
  port->link = nullptr;
  if (port->helperWnd) {
    // Cleared before the window is destroyed, so messages sent during the destruction find no port
    // and get the default handling.
    plat::setWindowUserPtr(port->helperWnd, nullptr);
    plat::destroyWindow(port->helperWnd);
  }
  delete port;
}

// A port without a device, or a driver that has no busy call, counts as not busy.
bool deviceBusy(PortObject* port) {
  std::lock_guard<std::recursive_mutex> lock(port->callMu);
  if (!port->dev || !port->api.SndBufrIsBusy) return false;
  return port->api.SndBufrIsBusy(port->dev) == DEV_BUSY;
}

}  // namespace

// ---- What drivers call ---------------------------------------------------------------

extern "C" {

// Gives the driver the address of the ring pointer, so it can put its own ring there. closeDevice
// deletes a ring that is still in the slot.
ztutil::CircBuffSync** portRxBufferSlot(PortObject* port) { return port ? &port->rxRing : nullptr; }
void portLock(PortObject* port) {
  if (port) port->ringLock.enter();
}
void portUnlock(PortObject* port) {
  if (port) port->ringLock.leave();
}

// Can come from a driver's own threads, so it just sets flags, wakes waiters and posts messages;
// the link is called later on the engine thread.
void portReportEvent(PortObject* port, uint16_t event, uint32_t, uint32_t) {
  if (!port) return;
  switch (event) {
    case DEV_EVENT_DATA:
      if (port->dialWake >= 0) {
        std::lock_guard<std::mutex> lock(port->dialMu);
        // Checked again under dialMu, which portSetDialWake also takes: once that call has
        // returned, nothing is written to the old descriptor.
        if (port->dialWake >= 0) {
          uint64_t one = 1;
          ssize_t k = ::write(port->dialWake, &one, sizeof one);
          (void)k;
        }
      }
      // One wake-up at a time: the engine drains the ring until it is empty.
      if (!port->dataPosted.exchange(true)) {
        if (!plat::postMessage(port->helperWnd, PORT_MSG_DATA, 0, 0)) port->dataPosted = false;
      }
      break;
    case DEV_EVENT_CARRIER_LOST:
      ++port->carrierLosses;  // counted at once: a running transfer stops waiting on a dead line
      plat::postMessage(port->helperWnd, PORT_MSG_EVENT, event, 0);
      break;
    case DEV_EVENT_TX_EMPTY:
    case DEV_EVENT_TX_BUSY: {
      // Wakes portWrite and portWaitDrained. They wait 10 ms at most, so a notice that comes just
      // before their wait costs no more than that.
      std::lock_guard<std::mutex> lock(port->txMu);
      port->txCv.notify_all();
      break;
    }
    default:
      break;
  }
}

// Keeps the text in two places: lastErrorText for portLastErrorText, and a heap copy that the
// posted message carries to the engine thread. helperProc deletes that copy, or this function does
// when posting fails.
void portReportError(PortObject* port, const char* text, int flag) {
  if (!port || !text) return;
  // Shown from the engine thread, never from a driver's reader or writer thread, which must
  // go on serving the line while the box is up.
  {
    std::lock_guard<std::mutex> lock(port->errMu);
    port->lastErrorText = text;
  }
  auto* copy = new std::string(text);
  if (!plat::postMessage(port->helperWnd, PORT_MSG_ERROR, static_cast<plat::WPARAM>(flag),
                         reinterpret_cast<plat::LPARAM>(copy))) {
    delete copy;
  }
}

ztutil::TimerHost* portTimerHost(PortObject* port) { return port ? port->timerHost : nullptr; }

// linkState changes at once for those who ask portLinkState; the link hears of it later, through
// the message.
void portSetLinkState(PortObject* port, uint16_t state) {
  if (!port) return;
  port->linkState = state;
  // The connection object follows the states on the engine thread, in the order told; the
  // number tells a state of an earlier call from one of the call under way.
  const uint32_t seq = ++port->linkStateSeq;
  plat::postMessage(port->helperWnd, PORT_MSG_LINKSTATE, state, static_cast<plat::LPARAM>(seq));
}

// Returns 1 once for each registered entry, and from then on the descriptor is the caller's to
// close. A descriptor nobody claims is closed by reallyFree.
int portClaimHandedDescriptor(PortObject* port, int fd) {
  if (!port || fd < 0) return 0;
  std::lock_guard<std::mutex> lock(g_handedMu);
  auto range = g_handed.equal_range(port);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == fd) {
      g_handed.erase(it);
      return 1;
    }
  }
  return 0;
}

uint32_t portLineOverride(PortObject* port) { return port ? port->lineOverride.load() : 0; }

uint16_t portBufferSizesEditable(PortObject* port) { return port && port->buffersEditable ? 1 : 0; }

}  // extern "C"

namespace ztutil {

// Must come before the driver is given the descriptor, as a claim finds only what is registered
// here.
void portRegisterHandedDescriptor(PortObject* port, int fd) {
  std::lock_guard<std::mutex> lock(g_handedMu);
  g_handed.emplace(port, fd);
}

// True makes the caller the owner again; false means that the driver has claimed the descriptor or
// that it was not registered.
bool portTakeBackHandedDescriptor(PortObject* port, int fd) { return portClaimHandedDescriptor(port, fd) == 1; }

// A descriptor of 0 or more starts the dialling state, in which portGetByte returns nothing; a
// negative one ends it.
void portSetDialWake(PortObject* port, int fd) {
  if (!port) return;
  std::lock_guard<std::mutex> lock(port->dialMu);
  port->dialWake = fd;
}

bool portDialing(const PortObject* port) { return port && port->dialWake >= 0; }

// Does not look at dialWake, so it can still read while portGetByte holds back. Reading without
// read-ahead leaves no bytes in the driver's run. Returns fewer than n bytes, perhaps none, when
// the ring is empty.
size_t portReadRaw(PortObject* port, uint8_t* out, size_t n) {
  std::lock_guard<std::recursive_mutex> lock(port->callMu);
  if (!port->dev || !port->open || !port->api.RcvRefill) return 0;
  size_t got = 0;
  while (got < n) {
    int b = port->api.RcvRefill(port->dev, REFILL_NO_READ_AHEAD);
    if (b < 0) break;
    out[got++] = static_cast<uint8_t>(b);
  }
  return got;
}

// Follows the same one-message rule as a data event, for bytes that are already in the ring and
// would cause no new event.
void portWakeReader(PortObject* port) {
  if (port && !port->dataPosted.exchange(true)) {
    if (!plat::postMessage(port->helperWnd, PORT_MSG_DATA, 0, 0)) port->dataPosted = false;
  }
}

std::string portLastErrorText(PortObject* port) {
  if (!port) return {};
  std::lock_guard<std::mutex> lock(port->errMu);
  return port->lastErrorText;
}

void portClearLastErrorText(PortObject* port) {
  if (!port) return;
  std::lock_guard<std::mutex> lock(port->errMu);
  port->lastErrorText.clear();
}

// True means that the function is queued, not that it has run: a port with a free pending deletes
// it without calling it.
bool portPostToThread(PortObject* port, std::function<void()> f) {
  return port && portPostToWindow(port->helperWnd, std::move(f));
}

// Takes the window and not the port, so a caller can post without touching a port object that may
// be gone.
bool portPostToWindow(plat::HWND helper, std::function<void()> f) {
  auto* heap = new std::function<void()>(std::move(f));
  if (!plat::postMessage(helper, PORT_MSG_POSTED, 0, reinterpret_cast<plat::LPARAM>(heap))) {
    delete heap;
    return false;
  }
  return true;
}

// On the engine thread f runs directly; from another thread the call blocks until f has run there.
// The caller must therefore hold no lock that the engine thread may need, callMu among them, or
// both threads wait for each other. False means that f did not run, which is why callers preset
// their status to a failure.
bool portRunOnThread(PortObject* port, const std::function<void()>& f) {
  if (!port) return false;
  if (plat::currentThreadId() == port->thread) {
    f();
    return true;
  }
  // The copy can live on this stack because sendMessage returns after the handler is done.
  std::function<void()> copy = f;
  return plat::sendMessage(port->helperWnd, PORT_MSG_CALL, 0, reinterpret_cast<plat::LPARAM>(&copy)) == 1;
}

// Must be called on the thread that will serve the port: the helper window and port->thread both
// belong to the caller's thread.
PortObject* portCreate(plat::HWND engineWindow) {
  if (!ensureClass()) return nullptr;
  auto* port = new PortObject;
  port->engineWindow = engineWindow;
  port->thread = plat::currentThreadId();
  port->helperWnd = plat::createWindow(kHelperClass, "ZTUTIL port");
  if (!port->helperWnd) {
    delete port;
    return nullptr;
  }
  // Until the port is stored here, the window's creation messages find no port and get the default
  // handling.
  plat::setWindowUserPtr(port->helperWnd, port);
  port->outBuf.reserve(kOutBufSize);
  std::lock_guard<std::mutex> lock(g_portsMu);
  g_ports.insert(port);
  return port;
}

void portFree(PortObject* port) {
  if (!port) return;
  if (port->depth > 0) {
    // Freed from inside one of its own callbacks: the device closes now, the record goes
    // when the callback has returned.
    closeDevice(port);
    // The link is told and dropped now, so handlers still on the stack see no link, and reallyFree
    // does not tell it twice.
    if (port->link) linkPortGone(port->link);
    port->link = nullptr;
    port->freePending = true;
    return;
  }
  reallyFree(port);
}

void portSetTimerHost(PortObject* port, TimerHost* host) {
  if (port) port->timerHost = host;
}

// The old device is closed before the new driver loads, so a failed attach leaves the port without
// a device. The new driver goes into the port only after it has given a handle, and is unloaded
// otherwise.
int portAttachDriver(PortObject* port, const std::string& driverFile) {
  if (!port) return DEV_BAD_ARG;
  int status = DEV_FAILED;
  bool ran = portRunOnThread(port, [&] {
    closeDevice(port);
    DriverApi api;
    status = driverLoad(driverFile, &api);
    if (status != DEV_OK) return;
    DeviceHandle dev = nullptr;
    status = api.DeviceInitialize(port, DEVICE_INTERFACE_VERSION, &dev);
    if (status != DEV_OK || !dev) {
      driverUnload(&api);
      // Success without a handle is useless to the port, so it is reported as a failure.
      if (status == DEV_OK) status = DEV_FAILED;
      return;
    }
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    port->api = api;
    port->dev = dev;
    port->driverName = driverFile;
    // The terminal may have been set before this driver was attached, so the remembered values are
    // told again.
    portTellTerminal(port);
  });
  return ran ? status : DEV_FAILED;
}

// Fills the same api and dev fields as a plug-in does, so reading and writing need no special
// case. Bad descriptors are refused before the old device is closed.
int portAttachFds(PortObject* port, int readFd, int writeFd, bool ownFds) {
  if (!port || readFd < 0 || writeFd < 0) return DEV_BAD_ARG;
  int status = DEV_FAILED;
  bool ran = portRunOnThread(port, [&] {
    closeDevice(port);
    DriverApi api;
    DeviceHandle dev = nullptr;
    status = fdDeviceMake(port, readFd, writeFd, ownFds, &api, &dev);
    if (status != DEV_OK) return;
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    port->api = api;
    port->dev = dev;
    port->driverName = "fd";
  });
  return ran ? status : DEV_FAILED;
}

void portDetachDevice(PortObject* port) {
  if (port) portRunOnThread(port, [&] { closeDevice(port); });
}

bool portHasDevice(const PortObject* port) { return port && port->dev; }
DeviceHandle portDevice(const PortObject* port) { return port ? port->dev : nullptr; }
std::string portDriverName(const PortObject* port) { return port ? port->driverName : std::string(); }

// On a port that is already open it returns DEV_OK and ignores the name given. An empty name opens
// the one set earlier.
int portActivate(PortObject* port, const std::string& portName) {
  if (!port) return DEV_BAD_ARG;
  int status = DEV_FAILED;
  bool ran = portRunOnThread(port, [&] {
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    if (!port->dev || !port->api.PortActivate) {
      status = DEV_OPEN_FAILED;
      return;
    }
    if (port->open) {
      status = DEV_OK;
      return;
    }
    if (!portName.empty()) port->name = portName;
    status = port->api.PortActivate(port->dev, port->name.c_str());
    port->open = status == DEV_OK;
  });
  return ran ? status : DEV_FAILED;
}

// Returns DEV_OK when nothing was open. Bytes still waiting in outBuf are dropped, so they cannot
// go out on the next connection.
int portDeactivate(PortObject* port) {
  if (!port) return DEV_BAD_ARG;
  int status = DEV_OK;
  portRunOnThread(port, [&] {
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    if (port->dev && port->open && port->api.PortDeactivate) status = port->api.PortDeactivate(port->dev);
    port->open = false;
    port->outBuf.clear();
  });
  return status;
}

bool portIsOpen(const PortObject* port) { return port && port->open; }

// The status returned is that of the driver's own read; what happens to the session's line items
// afterwards does not change it.
int portReadSysFile(PortObject* port, uint32_t sessionFile) {
  if (!port) return DEV_BAD_ARG;
  int status = DEV_FAILED;
  portRunOnThread(port, [&] {
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    if (port->dev && port->api.DeviceReadSysFile) status = port->api.DeviceReadSysFile(port->dev, sessionFile);
    // Then the session's own line items (18 data bits, 19 parity, 20 stop bits, 22 speed) go to
    // the driver over what it read itself, so a speed written into the file takes effect.
    if (!port->dev || !port->api.DeviceGetCommon || !port->api.DeviceSetCommon) return;
    // The driver's present settings are the starting point: fields without a usable item go back
    // to it as they were read.
    DeviceCommonSettings c{};
    if (port->api.DeviceGetCommon(port->dev, &c) != DEV_OK) return;
    uint16_t set = 0;
    auto word = [&](uint32_t item, uint32_t most, uint32_t* out) {
      uint8_t b[4] = {};
      uint32_t size = sizeof b;
      if (utilReadSessionItem(sessionFile, item, &size, b) != 0 || size < 2 || size > 4) return false;
      // The low byte comes first in either size: the two bytes 0x80 0x25 give 0x2580, which is
      // 9600.
      const uint32_t v = size == 4 ? uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24) : uint32_t(b[0] | b[1] << 8);
      if (v > most) return false;  // a damaged value keeps the driver's
      *out = v;
      return true;
    };
    uint32_t v = 0;
    // A field is taken over only if the driver marked it valid, and its value must be in range:
    // data bits of 4 or 9 are refused and the driver's value stays.
    if ((c.validMask & 2) && word(18, 8, &v) && v >= 5) c.dataBits = uint16_t(v), set |= 2;
    if ((c.validMask & 8) && word(19, 4, &v)) c.parity = uint16_t(v), set |= 8;
    if ((c.validMask & 4) && word(20, 2, &v)) c.stopBits = uint16_t(v), set |= 4;
    if ((c.validMask & 1) && word(22, 4000000, &v) && v > 0) c.speed = v, set |= 1;
    if (set) port->api.DeviceSetCommon(port->dev, &c);
  });
  return status;
}

// The line items are written only after the driver's own write succeeded. The first one that fails
// turns the status into DEV_FAILED and the rest are skipped.
int portUpdateSysFile(PortObject* port, uint32_t sessionFile) {
  if (!port) return DEV_BAD_ARG;
  int status = DEV_FAILED;
  portRunOnThread(port, [&] {
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    if (port->dev && port->api.DeviceUpdateSysFile) status = port->api.DeviceUpdateSysFile(port->dev, sessionFile);
    // The session's own line items follow what the driver wrote, so the line reads back what was
    // set (they are read over the driver's) and the phonebook shows it.
    DeviceCommonSettings c{};
    if (status != DEV_OK || !port->api.DeviceGetCommon || port->api.DeviceGetCommon(port->dev, &c) != DEV_OK) return;
    auto put = [&](uint32_t item, uint32_t width, uint32_t v) {
      // Low byte first, as portReadSysFile reads it; a width of 2 writes just the first two bytes.
      const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
      if (status == DEV_OK && utilWriteSessionItem(sessionFile, item, width, b) != 0) status = DEV_FAILED;
    };
    if (c.validMask & 2) put(18, 2, c.dataBits);
    if (c.validMask & 8) put(19, 2, c.parity);
    if (c.validMask & 4) put(20, 2, c.stopBits);
    if (c.validMask & 1) put(22, 4, c.speed);
  });
  return status;
}

// 0 means unchanged, but also that there is no driver to ask or that it has no such check.
int portCheckSysFile(PortObject* port) {
  if (!port) return 0;
  int changed = 0;
  portRunOnThread(port, [&] {
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    if (port->dev && port->api.DeviceCheckSysFile) changed = port->api.DeviceCheckSysFile(port->dev) != 0;
  });
  return changed;
}

int portClearSysFile(PortObject* port) {
  if (!port) return DEV_BAD_ARG;
  int status = DEV_FAILED;
  portRunOnThread(port, [&] {
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    // This driver call answers nonzero for success, so its answer is turned into a DEV_ status
    // here.
    if (port->dev && port->api.DeviceClearSysFile) status = port->api.DeviceClearSysFile(port->dev) ? DEV_OK : DEV_FAILED;
  });
  return status;
}

// Both callers hold callMu on the engine thread. For a size of 80 by 24 a Telnet driver gets
// "Termsize 80 24"; other drivers are told nothing.
void portTellTerminal(PortObject* port) {
  if (!port->dev || !port->api.DeviceSpecial || linkTypeOfDriver(port->driverName) != LINK_TYPE_TELNET) return;
  if (!port->terminalType && !port->terminalCols) return;  // nothing told yet: the driver keeps its own
  char text[48];
  std::snprintf(text, sizeof text, "Ttype %u", unsigned(port->terminalType));
  port->api.DeviceSpecial(port->dev, text, nullptr, 0);
  std::snprintf(text, sizeof text, "Termsize %u %u", unsigned(port->terminalCols), unsigned(port->terminalRows));
  port->api.DeviceSpecial(port->dev, text, nullptr, 0);
}

// The values are kept even without a device, for portAttachDriver to pass on. Repeating the same
// three values sends nothing to the driver.
void portSetTerminal(PortObject* port, uint32_t emulationId, uint16_t cols, uint16_t rows) {
  if (!port) return;
  portRunOnThread(port, [&] {
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    if (port->terminalType == emulationId && port->terminalCols == cols && port->terminalRows == rows) return;
    port->terminalType = emulationId;
    port->terminalCols = cols;
    port->terminalRows = rows;
    portTellTerminal(port);
  });
}

int portGetByte(PortObject* port) {
  if (!port) return -1;
  if (plat::currentThreadId() != port->thread) {
    // Another thread: the read runs on the engine thread, which owns the driver's read-ahead.
    int b = -1;
    // The inner call finds itself on the engine thread and goes on below. If that thread cannot be
    // reached, b stays -1, the same as no byte.
    portRunOnThread(port, [&] { b = portGetByte(port); });
    return b;
  }
  // The engine thread takes no lock per byte: the device, its calls and the open state
  // change only on this thread (portRunOnThread), so they cannot change under this read.
  if (!port->dev || !port->open || !port->api.RcvRefill) return -1;
  if (port->dialWake >= 0) return -1;  // while a modem dials through the port, its answers are the dialler's
  // While a transfer reads the ring directly, the driver must not read ahead of it.
  const uint32_t flag = (port->inTransfer || port->transferPending) ? uint32_t{REFILL_NO_READ_AHEAD} : 0u;
  int b = port->api.RcvRefill(port->dev, flag);
  return b < 0 ? -1 : (b & 0xFF);
}

size_t portGetBytes(PortObject* port, uint8_t* out, size_t most) {
  if (!port || !out) return 0;
  if (plat::currentThreadId() != port->thread) {
    size_t got = 0;
    portRunOnThread(port, [&] { got = portGetBytes(port, out, most); });
    return got;
  }
  // As portGetByte, with the thread and the device looked at once for the whole run.
  if (!port->dev || !port->open || !port->api.RcvRefill) return 0;
  const uint32_t flag = (port->inTransfer || port->transferPending) ? uint32_t{REFILL_NO_READ_AHEAD} : 0u;
  // A driver with a run call fills the buffer in one go; the loop below gets the bytes one by one
  // from the others.
  if (port->api.rcvRun) return port->api.rcvRun(port->dev, out, most, flag);
  const RcvRefillFn refill = port->api.RcvRefill;
  DeviceHandle dev = port->dev;
  size_t n = 0;
  while (n < most) {
    int b = refill(dev, flag);
    if (b < 0) break;
    out[n++] = static_cast<uint8_t>(b);
  }
  return n;
}

// Runs on the caller's thread under callMu, without going through the engine thread.
int portPurgeInput(PortObject* port) {
  if (!port) return DEV_BAD_ARG;
  std::lock_guard<std::recursive_mutex> lock(port->callMu);
  if (!port->dev || !port->api.RcvClear) return DEV_FAILED;
  return port->api.RcvClear(port->dev);
}

// Returns 0 when all was handed over, 1 when time ran out, or a DEV_ status. waitLimit is in
// tenths of a second and covers the whole write, not each chunk: 100 gives ten seconds. 2500 bytes
// go out as 1024, 1024 and 452. After a 1 some chunks may already have gone.
int portWrite(PortObject* port, const uint8_t* data, size_t length, uint32_t waitLimit) {
  if (!port || (!data && length)) return DEV_BAD_ARG;
  if (!port->dev || !port->open || !port->api.SndBufrSend) return DEV_OPEN_FAILED;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100ull * waitLimit);
  size_t off = 0;
  while (off < length) {
    if (deviceBusy(port)) {
      if (std::chrono::steady_clock::now() >= deadline) return 1;
      std::unique_lock<std::mutex> lock(port->txMu);
      // Waits without callMu, so the device can be used or closed meanwhile. The 10 ms limit also
      // serves drivers that send no notice.
      port->txCv.wait_for(lock, std::chrono::milliseconds(10));
      continue;
    }
    size_t chunk = std::min(length - off, kWriteChunk);
    int status;
    {
      std::lock_guard<std::recursive_mutex> lock(port->callMu);
      // The device may have been closed since the check at the top, as no lock was held in
      // between.
      if (!port->dev) return DEV_OPEN_FAILED;
      status = port->api.SndBufrSend(port->dev, data + off, static_cast<uint16_t>(chunk));
    }
    if (status != DEV_OK) return status;
    off += chunk;
  }
  return 0;
}

// A closed port counts as drained and gives 0, and running out of time gives 1. The count of
// pending bytes is preferred; a driver without it is asked whether it is busy.
int portWaitDrained(PortObject* port, uint32_t waitLimit) {
  if (!port) return DEV_BAD_ARG;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100ull * waitLimit);
  for (;;) {
    bool busy;
    {
      std::lock_guard<std::recursive_mutex> lock(port->callMu);
      if (!port->dev || !port->open) return 0;
      busy = port->api.pendingBytes ? port->api.pendingBytes(port->dev) > 0
                                    : (port->api.SndBufrIsBusy && port->api.SndBufrIsBusy(port->dev) == DEV_BUSY);
    }
    if (!busy) return 0;
    if (std::chrono::steady_clock::now() >= deadline) return 1;
    std::unique_lock<std::mutex> lock(port->txMu);
    port->txCv.wait_for(lock, std::chrono::milliseconds(10));
  }
}

// The buffer is sent when the 1025th byte comes, so the caller must call portFlush after its last
// one. If that send fails, the new byte is not stored.
int portPutByte(PortObject* port, uint8_t byte) {
  if (!port) return DEV_BAD_ARG;
  if (port->outBuf.size() >= kOutBufSize) {
    int status = portFlush(port);
    if (status != 0) return status;
  }
  port->outBuf.push_back(byte);
  return 0;
}

int portFlush(PortObject* port) {
  if (!port) return DEV_BAD_ARG;
  if (port->outBuf.empty()) return 0;
  int status = portWrite(port, port->outBuf.data(), port->outBuf.size(), 100);
  // Emptied after a failure too: portWrite may have sent a part, and keeping the bytes would send
  // that part twice.
  port->outBuf.clear();
  return status;
}

int portSetReadMode(PortObject* port, int mode, int* previous) {
  if (!port) return DEV_BAD_ARG;
  if (previous) *previous = port->readMode;
  port->readMode = mode;
  return 0;
}

int portReadMode(const PortObject* port) { return port ? port->readMode : 0; }

// Only asks for the transfer: it runs later from the posted message, on the engine thread.
// transferPending is set before posting, so reads stop the driver's read-ahead from this moment.
int portEnterTransferMode(PortObject* port, int, int) {
  if (!port) return DEV_BAD_ARG;
  port->transferPending = true;
  // If a message from an earlier, cancelled request is still queued, it serves this one and no
  // second is posted.
  if (!port->transferPosted.exchange(true)) {
    if (!plat::postMessage(port->helperWnd, PORT_MSG_TRANSFER, 0, 0)) {
      port->transferPosted = false;
      port->transferPending = false;
      return DEV_FAILED;
    }
  }
  return 0;
}

bool portInTransferMode(const PortObject* port) { return port && (port->inTransfer || port->transferPending); }

// A transfer that has not begun is called off by clearing transferPending; for anything further
// the link is told.
int portCancelTransfer(PortObject* port) {
  if (!port) return DEV_BAD_ARG;
  bool was = port->transferPending.exchange(false);
  if (port->link) linkCancelUpload(port->link);
  // Bytes that came in while the transfer was pending need a wake-up of their own to reach the
  // link.
  if (was && !port->dataPosted.exchange(true)) plat::postMessage(port->helperWnd, PORT_MSG_DATA, 0, 0);
  return 0;
}

// Lets code that occupies the engine thread, such as a transfer, keep its windows served. Returns
// 1 once a quit has been seen. On another thread it does nothing, since the messages there are not
// the port's.
int portPollStep(PortObject* port) {
  if (!port || plat::currentThreadId() != port->thread) return 0;
  plat::Msg msg;
  // At most 64 messages a call, so a queue that keeps filling cannot hold up the caller.
  for (int served = 0; served < 64 && !port->quitSeen; ++served) {
    if (!plat::peekMessage(msg, 0, 0, 0, plat::PM_REMOVE)) break;
    if (msg.message == plat::WM_QUIT) {
      // Kept for the loop: it ends once the running transfer has returned.
      port->quitSeen = true;
      port->quitCode = static_cast<int>(msg.wParam);
      break;
    }
    plat::dispatchMessage(msg);
  }
  return port->quitSeen ? 1 : 0;
}

int portSpecial(PortObject* port, const char* command, char* answer, uint32_t answerSize) {
  if (!port) return DEV_BAD_ARG;
  int status = DEV_FAILED;
  bool reached = false;
  bool ran = portRunOnThread(port, [&] {
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    if (!port->dev || !port->api.DeviceSpecial) {
      status = DEV_FAILED;
      return;
    }
    // Set only when a driver gets the command, which is not the same as the function having run:
    // without a device it runs and the answer is still emptied.
    reached = true;
    status = port->api.DeviceSpecial(port->dev, command, answer, answerSize);
  });
  // The buffer is the driver's to read as well as to answer in (Telnet's "Connect" takes the
  // host there): it is emptied only when no driver got it.
  if (!reached && answer && answerSize) answer[0] = 0;
  return ran ? status : DEV_FAILED;
}

int portGetCommon(PortObject* port, DeviceCommonSettings* settings) {
  if (!port || !settings) return DEV_BAD_ARG;
  int status = DEV_FAILED;
  portRunOnThread(port, [&] {
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    if (port->dev && port->api.DeviceGetCommon) status = port->api.DeviceGetCommon(port->dev, settings);
  });
  return status;
}

int portSetCommon(PortObject* port, const DeviceCommonSettings* settings) {
  if (!port || !settings) return DEV_BAD_ARG;
  int status = DEV_FAILED;
  portRunOnThread(port, [&] {
    std::lock_guard<std::recursive_mutex> lock(port->callMu);
    if (port->dev && port->api.DeviceSetCommon) status = port->api.DeviceSetCommon(port->dev, settings);
  });
  return status;
}

uint16_t portLinkState(const PortObject* port) { return port ? port->linkState.load() : 0; }
uint32_t portCarrierLosses(const PortObject* port) { return port ? port->carrierLosses.load() : 0; }

// Keeps the two lowest bits: 7 is stored as 3.
void portSetLineOverride(PortObject* port, uint32_t flags) {
  if (port) port->lineOverride = flags & 3;
}

void portSetBufferSizesEditable(PortObject* port, bool editable) {
  if (port) port->buffersEditable = editable;
}

// Gives null when the port's device has no loaded module. closeDevice unloads the driver, so the
// pointer must not be kept beyond a detach.
void* portDriverExport(const PortObject* port, const char* name) {
  if (!port || !name) return nullptr;
  auto* p = const_cast<PortObject*>(port);
  std::lock_guard<std::recursive_mutex> lock(p->callMu);
  return p->api.module ? plat::getProcAddress(p->api.module, name) : nullptr;
}

void portSetPageHost(drv::PageHost* host) {
  // Stored before the walk, so portPageHost already gives the new host while the drivers are being
  // told.
  g_pageHost = host;
  std::lock_guard<std::mutex> lock(g_portsMu);
  for (PortObject* port : g_ports) {
    // callMu is taken here inside g_portsMu, so code that holds callMu must not go on to take
    // g_portsMu, or two threads can block each other.
    std::lock_guard<std::recursive_mutex> call(port->callMu);
    if (port->api.DeviceSetPageHost) port->api.DeviceSetPageHost(host);
  }
}

drv::PageHost* portPageHost() { return g_pageHost; }

std::string portName(const PortObject* port) { return port ? port->name : std::string(); }
void portSetName(PortObject* port, const std::string& name) {
  if (port) port->name = name;
}

}  // namespace ztutil
