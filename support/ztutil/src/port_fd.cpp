// The descriptor device: a port over a pair of file descriptors that behaves like a driver.
// A reader thread waits in poll() on the read descriptor and a stop descriptor, stores what
// arrives in the receive ring and reports DEV_EVENT_DATA when the ring had been reported
// empty; a writer thread writes queued blocks and reports DEV_EVENT_TX_EMPTY when done.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "conn_internal.h"
#include "ztutil/circbuf.h"

namespace ztutil {

namespace {

constexpr size_t kRingSize = 16384;
constexpr size_t kReadChunk = 512;
constexpr size_t kBusyMark = 1024;

struct FdDevice {
  PortObject* port = nullptr;
  int readFd = -1;
  int writeFd = -1;
  bool ownFds = false;
  bool writeIsSocket = false;
  bool active = false;
  int stopFd = -1;  // eventfd: readable once the port closes
  std::thread reader;
  std::thread writer;
  std::mutex mu;  // guards the send queue and the counters below
  std::condition_variable cv;
  std::deque<std::vector<uint8_t>> queue;
  size_t pending = 0;  // bytes handed over and not yet written
  bool stopping = false;
  bool reportedEmpty = true;
  bool carrierReported = false;
};

void reportCarrierLost(FdDevice* d) {
  {
    std::lock_guard<std::mutex> lock(d->mu);
    if (d->carrierReported) return;
    d->carrierReported = true;
  }
  portReportEvent(d->port, DEV_EVENT_CARRIER_LOST, 0, 0);
}

void readerMain(FdDevice* d) {
  uint8_t buf[kReadChunk];
  for (;;) {
    // Room first: a full ring throttles the line (the peer's writes block) instead of
    // losing bytes.
    size_t room = 0;
    portLock(d->port);
    if (d->port->rxRing) room = d->port->rxRing->room();
    portUnlock(d->port);
    pollfd fds[2] = {{d->stopFd, POLLIN, 0}, {d->readFd, POLLIN, 0}};
    int nfds = room > 0 ? 2 : 1;
    int timeout = room > 0 ? -1 : 20;  // a full ring is looked at again shortly
    int r = poll(fds, nfds, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (nfds < 2 || !fds[1].revents) continue;
    ssize_t n = read(d->readFd, buf, std::min(room, sizeof buf));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // end of file or a failed line: the peer is gone
      reportCarrierLost(d);
      break;
    }
    bool wake = false;
    portLock(d->port);
    if (d->port->rxRing && d->port->rxRing->put(buf, static_cast<size_t>(n))) {
      std::lock_guard<std::mutex> lock(d->mu);
      if (d->reportedEmpty) {
        d->reportedEmpty = false;
        wake = true;
      }
    }
    portUnlock(d->port);
    if (wake) portReportEvent(d->port, DEV_EVENT_DATA, 0, 0);
  }
}

bool writeAll(FdDevice* d, const uint8_t* p, size_t n) {
  while (n > 0) {
    // Wait until the descriptor takes bytes (or the port closes), then write a piece small
    // enough not to block, so closing the port never hangs on a peer that stopped reading.
    pollfd fds[2] = {{d->stopFd, POLLIN, 0}, {d->writeFd, POLLOUT, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents) return false;
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    if (!(fds[1].revents & POLLOUT)) continue;
    size_t piece = std::min(n, kReadChunk);
    ssize_t w = d->writeIsSocket ? send(d->writeFd, p, piece, MSG_NOSIGNAL | MSG_DONTWAIT)
                                 : write(d->writeFd, p, piece);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return false;
  }
  return true;
}

void writerMain(FdDevice* d) {
  for (;;) {
    std::vector<uint8_t> block;
    {
      std::unique_lock<std::mutex> lock(d->mu);
      d->cv.wait(lock, [d] { return d->stopping || !d->queue.empty(); });
      if (d->stopping) return;
      block = std::move(d->queue.front());
      d->queue.pop_front();
    }
    bool ok = writeAll(d, block.data(), block.size());
    bool empty;
    {
      std::lock_guard<std::mutex> lock(d->mu);
      d->pending -= std::min(d->pending, block.size());
      empty = d->queue.empty();
      if (!ok) {
        d->queue.clear();
        d->pending = 0;
      }
    }
    if (!ok) {
      reportCarrierLost(d);
      return;
    }
    if (empty) portReportEvent(d->port, DEV_EVENT_TX_EMPTY, 0, 0);
  }
}

uint16_t fdDeactivate(DeviceHandle h) {
  auto* d = static_cast<FdDevice*>(h);
  if (!d->active) return DEV_OK;
  {
    std::lock_guard<std::mutex> lock(d->mu);
    d->stopping = true;
  }
  d->cv.notify_all();
  uint64_t one = 1;
  ssize_t ignored = write(d->stopFd, &one, sizeof one);
  (void)ignored;
  if (d->reader.joinable()) d->reader.join();
  if (d->writer.joinable()) d->writer.join();
  close(d->stopFd);
  d->stopFd = -1;
  portLock(d->port);
  delete d->port->rxRing;
  d->port->rxRing = nullptr;
  portUnlock(d->port);
  std::lock_guard<std::mutex> lock(d->mu);
  d->queue.clear();
  d->pending = 0;
  d->active = false;
  return DEV_OK;
}

uint16_t fdActivate(DeviceHandle h, const char*) {
  auto* d = static_cast<FdDevice*>(h);
  if (d->active) return DEV_ALREADY_ACTIVE;
  d->stopFd = eventfd(0, EFD_CLOEXEC);
  if (d->stopFd < 0) return DEV_FAILED;
  auto* ring = new CircBuffSync(kRingSize);
  portLock(d->port);
  *portRxBufferSlot(d->port) = ring;
  portUnlock(d->port);
  {
    std::lock_guard<std::mutex> lock(d->mu);
    d->stopping = false;
    d->reportedEmpty = true;
    d->carrierReported = false;
    d->pending = 0;
  }
  d->active = true;
  try {
    d->reader = std::thread(readerMain, d);
    d->writer = std::thread(writerMain, d);
  } catch (...) {
    fdDeactivate(h);
    return DEV_FAILED;
  }
  return DEV_OK;
}

uint16_t fdClose(DeviceHandle h) {
  auto* d = static_cast<FdDevice*>(h);
  fdDeactivate(h);
  if (d->ownFds) {
    close(d->readFd);
    if (d->writeFd != d->readFd) close(d->writeFd);
  }
  delete d;
  return DEV_OK;
}

int16_t fdRefill(DeviceHandle h, uint32_t) {
  auto* d = static_cast<FdDevice*>(h);
  int b = -1;
  bool reportEmpty = false;
  portLock(d->port);
  if (d->port->rxRing) {
    b = d->port->rxRing->getByte();
    if (b < 0 && d->port->rxRing->count() == 0) {
      std::lock_guard<std::mutex> lock(d->mu);
      if (!d->reportedEmpty) reportEmpty = true;
      d->reportedEmpty = true;
    }
  }
  portUnlock(d->port);
  if (reportEmpty) portReportEvent(d->port, DEV_EVENT_RX_EMPTY, 0, 0);
  return static_cast<int16_t>(b);
}

uint16_t fdRcvClear(DeviceHandle h) {
  auto* d = static_cast<FdDevice*>(h);
  portLock(d->port);
  if (d->port->rxRing) d->port->rxRing->clear();
  portUnlock(d->port);
  return DEV_OK;
}

uint16_t fdSend(DeviceHandle h, const uint8_t* data, uint16_t length) {
  auto* d = static_cast<FdDevice*>(h);
  if (length == 0) return DEV_OK;
  if (!d->active) return DEV_FAILED;
  {
    std::lock_guard<std::mutex> lock(d->mu);
    if (d->carrierReported) return DEV_FAILED;
    d->queue.emplace_back(data, data + length);
    d->pending += length;
  }
  d->cv.notify_all();
  portReportEvent(d->port, DEV_EVENT_TX_BUSY, 0, 0);
  return DEV_OK;
}

uint16_t fdIsBusy(DeviceHandle h) {
  auto* d = static_cast<FdDevice*>(h);
  std::lock_guard<std::mutex> lock(d->mu);
  return d->pending >= kBusyMark ? DEV_BUSY : DEV_OK;
}

uint16_t fdSndClear(DeviceHandle h) {
  auto* d = static_cast<FdDevice*>(h);
  {
    std::lock_guard<std::mutex> lock(d->mu);
    for (auto& b : d->queue) d->pending -= std::min(d->pending, b.size());
    d->queue.clear();
  }
  portReportEvent(d->port, DEV_EVENT_TX_EMPTY, 0, 0);
  return DEV_OK;
}

size_t fdPending(DeviceHandle h) {
  auto* d = static_cast<FdDevice*>(h);
  std::lock_guard<std::mutex> lock(d->mu);
  return d->pending;
}

uint16_t fdSpecial(DeviceHandle, const char* command, char* answer, uint32_t answerSize) {
  if (answer && answerSize) answer[0] = 0;
  if (!command || !*command) return DEV_BAD_ARG;
  return DEV_BAD_COMMAND;  // the descriptor device knows no commands
}

uint16_t fdConfigure(DeviceHandle) { return DEV_OK; }

}  // namespace

int fdDeviceMake(PortObject* port, int readFd, int writeFd, bool ownFds, DriverApi* api, DeviceHandle* dev) {
  auto* d = new FdDevice;
  d->port = port;
  d->readFd = readFd;
  d->writeFd = writeFd;
  d->ownFds = ownFds;
  struct stat st {};
  d->writeIsSocket = fstat(writeFd, &st) == 0 && S_ISSOCK(st.st_mode);
  *api = DriverApi{};
  api->DeviceClose = fdClose;
  api->DeviceSpecial = fdSpecial;
  api->PortActivate = fdActivate;
  api->PortConfigure = fdConfigure;
  api->PortDeactivate = fdDeactivate;
  api->RcvRefill = fdRefill;
  api->RcvClear = fdRcvClear;
  api->SndBufrSend = fdSend;
  api->SndBufrIsBusy = fdIsBusy;
  api->SndBufrClear = fdSndClear;
  api->pendingBytes = fdPending;
  *dev = d;
  return DEV_OK;
}

}  // namespace ztutil
