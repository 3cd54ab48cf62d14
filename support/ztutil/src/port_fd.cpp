// The descriptor device: a port over a pair of file descriptors that behaves like a driver.
// A reader thread waits in poll() on the read descriptor and a stop descriptor, stores what
// arrives in the receive ring and reports DEV_EVENT_DATA when the ring had been reported
// empty; while the ring is full it waits for the ring's room notification instead. A writer
// thread writes the queued bytes in large pieces and reports DEV_EVENT_TX_EMPTY when done.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "conn_internal.h"
#include "platform/sync.h"
#include "ztutil/circbuf.h"
#include "ztutil/read_ahead.h"
#include "ztutil/ring_take.h"

namespace ztutil {

namespace {

constexpr size_t kRingSize = 65536;
constexpr size_t kRoomMark = kRingSize / 4;  // a full ring is read again once this much is free
constexpr size_t kReadChunk = 16384;
constexpr size_t kBusyMark = 65536;  // queued bytes at which the sender is told to wait
// RcvRefill hands out runs of this many bytes without a lock; the ring keeps room for one run
// beyond kRingSize, so a run can always go back to its front.
using ReadAhead = BasicReadAhead<16384>;
// The most one write hands to the descriptor. A socket is written without blocking, a pipe
// takes PIPE_BUF bytes whenever poll() says it is writable, a regular file never blocks; any
// other descriptor (a terminal) gets small pieces, so closing never hangs on a stuck peer.
constexpr size_t kSocketPiece = 65536;
constexpr size_t kPipePiece = PIPE_BUF;
constexpr size_t kSmallPiece = 512;

enum class FdKind { Socket, Pipe, File, Other };

struct FdDevice {
  PortObject* port = nullptr;
  int readFd = -1;
  int writeFd = -1;
  bool ownFds = false;
  FdKind writeKind = FdKind::Other;
  bool active = false;
  int stopFd = -1;                  // eventfd: readable once the port closes
  plat::HANDLE stopEvent = 0;       // set with stopFd: ends a wait for room in the ring
  CircBuffSync* ring = nullptr;     // the receive ring; lives until the reader is joined
  ReadAhead ahead;                  // RcvRefill's run of received bytes
  std::thread reader;
  std::thread writer;
  std::mutex mu;  // guards the send queue and the counters below
  std::condition_variable cv;
  std::vector<uint8_t> queue;  // bytes handed over and not yet taken by the writer
  size_t pending = 0;          // bytes handed over and not yet written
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
  std::vector<uint8_t> buf(kReadChunk);
  CircBuffSync* ring = d->ring;
  for (;;) {
    // Room first: a full ring throttles the line (the peer's writes block) instead of
    // losing bytes. A nearly full ring is waited on until a quarter is free, so reads stay
    // large; the wait ends as soon as the engine has taken enough (the ring notifies on every
    // take) or the port closes.
    const size_t total = ring->room();
    size_t room = total > ReadAhead::kSize ? total - ReadAhead::kSize : 0;
    if (room < kRoomMark) {
      if (!ring->waitForRoom(d->stopEvent) && plat::isEventSet(d->stopEvent)) break;
      continue;
    }
    pollfd fds[2] = {{d->stopFd, POLLIN, 0}, {d->readFd, POLLIN, 0}};
    int r = poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (!fds[1].revents) continue;
    ssize_t n = read(d->readFd, buf.data(), std::min(room, buf.size()));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // end of file or a failed line: the peer is gone
      reportCarrierLost(d);
      break;
    }
    bool wake = false;
    portLock(d->port);
    if (ring->put(buf.data(), static_cast<size_t>(n))) {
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

size_t pieceFor(FdKind kind) {
  switch (kind) {
    case FdKind::Socket:
    case FdKind::File:
      return kSocketPiece;
    case FdKind::Pipe:
      return kPipePiece;
    case FdKind::Other:
      break;
  }
  return kSmallPiece;
}

bool writeAll(FdDevice* d, const uint8_t* p, size_t n) {
  const size_t most = pieceFor(d->writeKind);
  // A socket is tried at once (it never blocks) and waited for only when full; any other
  // descriptor is written only after poll() says it takes bytes.
  bool mayTry = d->writeKind == FdKind::Socket;
  while (n > 0) {
    if (!mayTry) {
      pollfd fds[2] = {{d->stopFd, POLLIN, 0}, {d->writeFd, POLLOUT, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[0].revents) return false;
      if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
      if (!(fds[1].revents & POLLOUT)) continue;
    }
    mayTry = d->writeKind == FdKind::Socket;
    size_t piece = std::min(n, most);
    ssize_t w = d->writeKind == FdKind::Socket ? send(d->writeFd, p, piece, MSG_NOSIGNAL | MSG_DONTWAIT)
                                               : write(d->writeFd, p, piece);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      mayTry = false;  // full: wait for room (or the close)
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}

void writerMain(FdDevice* d) {
  std::vector<uint8_t> block;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(d->mu);
      d->cv.wait(lock, [d] { return d->stopping || !d->queue.empty(); });
      if (d->stopping) return;
      // Everything queued goes out in one go; the two buffers swap and keep their capacity.
      block.clear();
      block.swap(d->queue);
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
    d->cv.notify_all();  // a closing port waits for the queue to drain
    if (!ok) {
      reportCarrierLost(d);
      return;
    }
    // Either event makes a waiting sender look at the busy state again: more was queued
    // meanwhile (still busy) or all is written.
    portReportEvent(d->port, empty ? DEV_EVENT_TX_EMPTY : DEV_EVENT_TX_BUSY, 0, 0);
  }
}

uint16_t fdDeactivate(DeviceHandle h) {
  auto* d = static_cast<FdDevice*>(h);
  if (!d->active) return DEV_OK;
  {
    std::unique_lock<std::mutex> lock(d->mu);
    // Bytes already handed to the port still go out (a reply sent just before the close would
    // otherwise be lost); a peer that stopped reading holds the close up for two seconds at most.
    if (d->writer.joinable())
      d->cv.wait_for(lock, std::chrono::seconds(2), [d] { return d->pending == 0 || d->stopping; });
    d->stopping = true;
  }
  d->cv.notify_all();
  uint64_t one = 1;
  ssize_t ignored = write(d->stopFd, &one, sizeof one);
  (void)ignored;
  plat::setEvent(d->stopEvent);
  if (d->ring) d->ring->setRoomNotification(kRoomMark + ReadAhead::kSize);  // wakes a reader waiting for room
  if (d->reader.joinable()) d->reader.join();
  if (d->writer.joinable()) d->writer.join();
  close(d->stopFd);
  d->stopFd = -1;
  plat::closeHandle(d->stopEvent);
  d->stopEvent = 0;
  portLock(d->port);
  if (d->port->rxRing == d->ring) d->port->rxRing = nullptr;
  portUnlock(d->port);
  delete d->ring;
  d->ring = nullptr;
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
  d->stopEvent = plat::createEvent({}, true, false);
  if (!d->stopEvent) {
    close(d->stopFd);
    d->stopFd = -1;
    return DEV_FAILED;
  }
  d->ring = new CircBuffSync(kRingSize + ReadAhead::kSize);
  d->ring->setRoomNotification(kRoomMark + ReadAhead::kSize);
  d->ahead.reset();
  portLock(d->port);
  *portRxBufferSlot(d->port) = d->ring;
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

// The ring's emptiness is reported once, when it becomes empty.
bool markFdEmpty(FdDevice* d) {
  std::lock_guard<std::mutex> lock(d->mu);
  const bool report = !d->reportedEmpty;
  d->reportedEmpty = true;
  return report;
}

int16_t fdRefill(DeviceHandle h, uint32_t flag) {
  auto* d = static_cast<FdDevice*>(h);
  return refillFromRing(d->port, d->ahead, flag, [d] { return markFdEmpty(d); });
}

size_t fdRcvRun(DeviceHandle h, uint8_t* out, size_t most, uint32_t flag) {
  auto* d = static_cast<FdDevice*>(h);
  return runFromRing(d->port, d->ahead, out, most, flag, [d] { return markFdEmpty(d); });
}

uint16_t fdRcvClear(DeviceHandle h) {
  auto* d = static_cast<FdDevice*>(h);
  portLock(d->port);
  d->ahead.discard();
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
    d->queue.insert(d->queue.end(), data, data + length);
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
    d->pending -= std::min(d->pending, d->queue.size());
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
  if (fstat(writeFd, &st) == 0) {
    if (S_ISSOCK(st.st_mode)) d->writeKind = FdKind::Socket;
    else if (S_ISFIFO(st.st_mode)) d->writeKind = FdKind::Pipe;
    else if (S_ISREG(st.st_mode)) d->writeKind = FdKind::File;
  }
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
  api->rcvRun = fdRcvRun;
  *dev = d;
  return DEV_OK;
}

}  // namespace ztutil
