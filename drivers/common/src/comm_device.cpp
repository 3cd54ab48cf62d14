// The serial and modem-line framework: threads, receive ring, send queue, break, commands.
#include "drvcommon/comm_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "drvcommon/command.h"
#include "drvcommon/rx_ring.h"
#include "drvcommon/sysfile.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "ztutil/circbuf.h"
#include "ztutil/ring_take.h"
#include "ztutil/timers.h"

namespace drv {

namespace {

constexpr size_t kReadPiece = 512;
constexpr uint64_t kBusyMark = 1024;
constexpr int kPollMs = 50;
// An idle line's status look: from kPollMs it doubles at each look that finds nothing changed,
// up to this; data, a send or a changed status bring it back to kPollMs.
constexpr int kIdlePollMs = 1000;
constexpr int kStalledPollMs = 10;
constexpr uint64_t kStallMs = 200;

uint64_t monoMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

plat::ThreadPriority toPlat(ThreadRank r) {
  switch (r) {
    case ThreadRank::TimeCritical: return plat::ThreadPriority::TimeCritical;
    case ThreadRank::Highest: return plat::ThreadPriority::Highest;
    default: return plat::ThreadPriority::AboveNormal;
  }
}

int bitCount(uint8_t b) {
  int n = 0;
  for (; b; b &= static_cast<uint8_t>(b - 1)) ++n;
  return n;
}

}  // namespace

void ParityDetector::feed(uint8_t byte) {
  const uint8_t cls = (bitCount(byte) % 2 == 0) ? kEven : kOdd;
  if (previous_ != kUndecided && cls != previous_) decided_ = kNone;
  else if (cls == previous_ && (byte & 0x80)) decided_ = cls;
  previous_ = cls;
}

uint32_t readIntervalMs(uint32_t speed) {
  if (speed == 0) return 10;
  const uint32_t t = (10000 / speed) * 6 / 5;
  return t < 3 ? 5 : t + 2;
}

ThreadRank readerRank(uint16_t s) {
  return (s == 2 || s == 3 || s == 5 || s == 6 || s == 7) ? ThreadRank::TimeCritical : ThreadRank::Highest;
}

ThreadRank writerRank(uint16_t s) {
  if (s == 3 || s == 6 || s == 7) return ThreadRank::TimeCritical;
  if (s == 1 || s == 2 || s == 4 || s == 5) return ThreadRank::Highest;
  return ThreadRank::AboveNormal;
}

CommDevice::CommDevice(PortObject* port, const CommTexts& texts)
    : port_(port), texts_(texts), prioritySetting_(readThreadPrioritySetting()) {}

CommDevice::~CommDevice() {
  // Derived devices deactivate in their own destructors; this is the last safety net.
  stopThreads();
}

void CommDevice::report(uint32_t text, int flag, const std::string& arg) {
  reportDriverText(port_, *texts_.table, text, flag, arg);
}

void CommDevice::setErrorCounts(const uint16_t counts[4]) {
  for (int i = 0; i < 4; ++i) errors_[i] = counts[i];
}

bool CommDevice::setReceiveBufferSize(uint32_t size) {
  if (size < 1152 || size > 16384) return false;
  rxSize_ = size;
  return true;
}

int CommDevice::applyFormat(const LineFormat& format) {
  if (!line_) return EBADF;
  std::lock_guard<std::mutex> lock(formatMu_);  // the reader may switch the format too
  int rc = line_->setFormat(format);
  if (rc == 0) {
    applied_ = format;
    intervalMs_ = readIntervalMs(format.speed);
  }
  return rc;
}

std::unique_ptr<SerialLine> CommDevice::openPort(const std::string& name, uint16_t* status) {
  int err = 0;
  auto line = openLine(name, &err);
  if (!line) {
    report(texts_.cannotOpen, 1, name);
    *status = DEV_OPEN_FAILED;
  }
  return line;
}

// ---- open and close ----------------------------------------------------------------------

uint16_t CommDevice::portActivate(const char* portName) {
  if (line_) return DEV_ALREADY_ACTIVE;  // the open port stays as it is
  try {
    staging_.assign(std::max<uint32_t>(inputBufferSize(), kReadPiece), 0);
  } catch (const std::bad_alloc&) {
    report(texts_.noMemory, 1);
    portDeactivate();
    return DEV_NO_MEMORY;
  }
  std::string name = portName ? std::string(portName, strnlen(portName, 255)) : std::string();
  std::unique_ptr<SerialLine> l;
  uint16_t status = DEV_OPEN_FAILED;
  const bool handedOver = preset_ != nullptr;
  if (preset_) l = std::move(preset_);
  else l = openPort(name, &status);
  if (!l) {
    portDeactivate();
    return status;
  }
  line_ = std::move(l);
  portName_ = name;
  status = portConfigure();
  if (status != DEV_OK) {
    portDeactivate();
    return status;
  }
  // Bytes that arrived on a port we opened before it was set up went through the device's
  // former settings (a terminal's line editing turns CR into LF): they are dropped, not handed
  // on altered. A line handed over already carries the call's data and keeps it.
  if (!handedOver) line_->flushInput();
  reportedEmpty_ = true;
  for (auto& e : errors_) e = 0;
  failureReported_ = false;
  uint32_t bits = 0;
  haveModemLines_ = line_->getModemLines(&bits);
  modemLines_ = haveModemLines_ ? bits : 0;
  haveCounts_ = line_->errorCounts(&lastCounts_);
  {
    LineFormat f;
    intervalMs_ = readIntervalMs(line_->getFormat(&f) ? f.speed : 0);
  }
  outputStalled_ = false;
  writerWaiting_ = false;
  inputThrottled_ = false;
  if (!startThreads()) {
    portDeactivate();
    return DEV_FAILED;
  }
  return DEV_OK;
}

bool CommDevice::startThreads() {
  stopping_ = false;
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stopEvent_ = plat::createEvent("", true, false);
  if (stopFd_ < 0 || wakeFd_ < 0 || !stopEvent_) return false;
  try {
    // The ring keeps room for the read-ahead run, so RcvRefill can always give it back.
    ring_ = new ztutil::CircBuffSync(rxSize_ + ReadAhead::kSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ahead_.reset();
  ring_->setRoomNotification(kReadPiece + ReadAhead::kSize);
  attachRxRing(port_, ring_);
  try {
    reader_ = std::thread(&CommDevice::readerMain, this);
    writerRunning_ = true;
    writer_ = std::thread(&CommDevice::writerMain, this);
  } catch (const std::system_error&) {
    writerRunning_ = false;
    return false;
  }
  return true;
}

void CommDevice::stopThreads() {
  stopping_ = true;
  if (stopFd_ >= 0) {
    uint64_t one = 1;
    ssize_t w = ::write(stopFd_, &one, sizeof one);
    (void)w;
  }
  if (stopEvent_) plat::setEvent(stopEvent_);
  {
    std::lock_guard<std::mutex> lock(queueMu_);
    queueCv_.notify_all();
  }
  // The threads wait on the stop signal with short time-outs, so the joins are bounded.
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
  writerRunning_ = false;
  if (stopFd_ >= 0) ::close(stopFd_);
  stopFd_ = -1;
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
  if (stopEvent_) plat::closeHandle(stopEvent_);
  stopEvent_ = 0;
  releaseRxRing(port_, ring_);
}

uint16_t CommDevice::portDeactivate() {
  endBreak();
  stopThreads();
  dropQueuedBlocks();
  if (line_) {
    line_->flushInput();
    line_->flushOutput();
    if (dtrLowAfterClose()) line_->setModemLine(LINE_DTR, false);
    line_.reset();
  }
  preset_.reset();  // a handed-over line not used is closed like our own
  staging_.clear();
  staging_.shrink_to_fit();
  ahead_.reset();
  sendStarted_ = false;
  bytesPending_ = 0;
  holdTick_ = -1;
  detecting_ = false;
  return DEV_OK;
}

// ---- the reader ---------------------------------------------------------------------------

void CommDevice::lineFailed() {
  // A line that fails says so: the connection layer hears carrier lost instead of silence.
  if (!failureReported_.exchange(true)) portReportEvent(port_, DEV_EVENT_CARRIER_LOST, 0, 0);
}

void CommDevice::readerMain() {
  plat::setCurrentThreadPriority(toPlat(readerRank(prioritySetting_)));
  bool failed = false;
  // The line is read ahead of the ring by one staging buffer: while the engine works on what
  // the ring holds, the next piece is already read and goes into the ring as soon as there is
  // room for it (in parts, as the room notification allows). A full ring and a full staging
  // buffer leave the line unread, so the line's own flow control stops the host.
  size_t staged = 0, stagedAt = 0;  // bytes read and not yet stored, and where they start
  uint64_t stagedClears = 0;        // RcvClear calls before they were read
  // The line is polled only when the last read emptied it: while the host sends faster than
  // the ring is read, a read that filled the buffer is followed by the next read at once.
  bool waiting = false;
  // An idle line sleeps: its status is looked at less often while nothing changes, and not at
  // all when the line has no status to look at and nothing is being sent.
  int idleMs = kPollMs;
  while (!stopping_) {
    if (!staged && failed) break;  // what came before the line failed is in the ring
    if (staged) {
      const size_t need = ReadAhead::kSize + std::min(staged, kReadPiece);
      if (!ring_->waitForRoom(stopEvent_, kPollMs, need)) {
        if (stopping_) break;
        inputThrottled_ = true;
        pollLineStatus();
        continue;
      }
      inputThrottled_ = false;
      const size_t room = ring_->room();
      if (room < need) continue;  // the read-ahead came back meanwhile
      const size_t k = std::min(staged, room - ReadAhead::kSize);
      if (!storeReceived(staging_.data() + stagedAt, k, stagedClears)) {
        // Only what the ring had room for is stored, so this cannot happen; should it, the
        // line is down.
        lineFailed();
        stopping_ = true;
        break;
      }
      stagedAt += k;
      staged -= k;
      pollLineStatus();
      continue;
    }
    if (!waiting) {
      struct pollfd fds[3] = {{line_->pollFd(), POLLIN, 0}, {stopFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      int r = ::poll(fds, 3, statusWaitMs(idleMs));
      if (stopping_) break;
      if (r < 0 && errno != EINTR) {
        failed = true;
        break;
      }
      if (r > 0 && (fds[2].revents & POLLIN)) {
        uint64_t v;
        ssize_t k = ::read(wakeFd_, &v, sizeof v);
        (void)k;
        idleMs = kPollMs;  // a send started: its end is looked for promptly
      }
      waiting = r > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL));
      if (!waiting) {
        if (pollLineStatus())
          idleMs = kPollMs;
        else if (r == 0)
          idleMs = std::min(idleMs * 2, kIdlePollMs);
        continue;
      }
    }
    idleMs = kPollMs;
    // What already waits is taken in one read; a read shorter than a piece waits for the rest
    // of the piece.
    const uint64_t clears = rcvClears_.load();
    ssize_t n = line_->read(staging_.data(), staging_.size());
    if (n > 0) {
      size_t got = static_cast<size_t>(n);
      waiting = got == staging_.size();  // a short read took all there was
      if (got < kReadPiece) got = readRest(got, kReadPiece, &failed);
      detectParity(staging_.data(), got);
      staged = got;
      stagedAt = 0;
      stagedClears = clears;
      // A line that failed after these bytes is reported once they are stored.
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      failed = true;
      break;
    } else {
      waiting = false;
    }
    pollLineStatus();
  }
  if (failed && !stopping_) lineFailed();
}

size_t CommDevice::readRest(size_t got, size_t want, bool* failed) {
  // A read with bytes goes on while more follow within the interval time-out, up to the piece
  // and the total time-out, so a burst reaches the ring in one piece.
  const uint64_t deadline = monoMs() + kReadTotalMs;
  const int interval = static_cast<int>(intervalMs_.load());
  while (got < want && !stopping_) {
    const uint64_t now = monoMs();
    if (now >= deadline) break;
    struct pollfd fds[2] = {{line_->pollFd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    const int r = ::poll(fds, 2, std::min<int>(interval, static_cast<int>(deadline - now)));
    if (r <= 0 || !(fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) break;
    ssize_t n = line_->read(staging_.data() + got, want - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else {
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) *failed = true;
      break;
    }
  }
  return got;
}

void CommDevice::detectParity(uint8_t* data, size_t n) {
  if (n == 0 || !autoDetect() || !detecting_) return;
  for (size_t i = 0; i < n && !detector_.decided(); ++i) detector_.feed(data[i]);
  if (!detector_.decided()) return;
  detecting_ = false;
  const uint8_t d = detector_.decision();
  if (d != ParityDetector::kEven && d != ParityDetector::kOdd) return;
  for (size_t i = 0; i < n; ++i) data[i] &= 0x7F;
  LineFormat f;
  if (line_->getFormat(&f)) {
    f.dataBits = 7;
    f.parity = d == ParityDetector::kEven ? 2 : 1;
    f.parityCheck = true;
    applyFormat(f);
  }
}

bool CommDevice::storeReceived(const uint8_t* data, size_t n, uint64_t clearCount) {
  if (n == 0) return true;
  portLock(port_);
  // RcvClear empties the ring and the line under the port lock: bytes read before it are gone too.
  const bool cleared = rcvClears_.load() != clearCount;
  bool ok = cleared || ring_->put(data, n);
  bool wake = ok && !cleared && reportedEmpty_.exchange(false);
  portUnlock(port_);
  if (wake) portReportEvent(port_, DEV_EVENT_DATA, 0, 0);
  return ok;
}

int CommDevice::statusWaitMs(int idleMs) const {
  if (sendStarted_ || writerWaiting_) return kPollMs;
  if (!haveModemLines_ && !haveCounts_) return -1;  // data, a send or the stop wake the reader
  return idleMs;
}

bool CommDevice::pollLineStatus() {
  const uint64_t now = monoMs();
  if (now - lastStatusPollMs_ < 20) return false;
  lastStatusPollMs_ = now;
  bool changed = sendStarted_ || writerWaiting_;
  uint32_t bits = 0;
  if (haveModemLines_ && line_->getModemLines(&bits)) {
    uint32_t old = modemLines_.exchange(bits);
    changed = changed || old != bits;
    if (((old ^ bits) & LINE_DCD) && !(bits & LINE_DCD)) portReportEvent(port_, DEV_EVENT_CARRIER_LOST, 0, 0);
  }
  LineErrorCounts c;
  if (haveCounts_ && line_->errorCounts(&c)) {
    changed = changed || c.parity != lastCounts_.parity || c.framing != lastCounts_.framing ||
              c.overrun != lastCounts_.overrun || c.overflow != lastCounts_.overflow;
    auto add = [](std::atomic<uint16_t>& counter, uint32_t now, uint32_t before) {
      counter = static_cast<uint16_t>(counter + static_cast<uint16_t>(now - before));
    };
    add(errors_[0], c.parity, lastCounts_.parity);
    add(errors_[1], c.framing, lastCounts_.framing);
    add(errors_[2], c.overrun, lastCounts_.overrun);
    add(errors_[3], c.overflow, lastCounts_.overflow);
    lastCounts_ = c;
  }
  // The line is held when the writer waits and neither a write nor the line's own queue has
  // moved for a while (a peer's XOFF; on a slow line a byte leaves well within that time).
  if (writerWaiting_) {
    const int queued = line_->outputQueued();
    if (queued != lastQueued_) {
      lastQueued_ = queued;
      lastQueueMoveMs_ = now;
    }
    outputStalled_ = now - std::max<uint64_t>(lastWriteMs_, lastQueueMoveMs_) >= kStallMs;
  } else {
    lastQueued_ = -2;
    outputStalled_ = false;
  }
  if (sendStarted_ && bytesPending_ == 0 && line_->outputQueued() <= 0) {
    if (sendStarted_.exchange(false)) {
      holdTick_ = -1;
      portReportEvent(port_, DEV_EVENT_TX_EMPTY, 0, 0);
    }
  }
  return changed;
}

// ---- the writer ---------------------------------------------------------------------------

void CommDevice::writerMain() {
  plat::setCurrentThreadPriority(toPlat(writerRank(prioritySetting_)));
  for (;;) {
    std::vector<uint8_t> block;
    uint64_t generation;
    {
      std::unique_lock<std::mutex> lock(queueMu_);
      queueCv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) break;
      block = std::move(queue_.front());
      queue_.pop_front();
      generation = clearGeneration_;
    }
    portReportEvent(port_, DEV_EVENT_TX_BUSY, 0, 0);
    size_t off = 0;
    bool failed = false;
    bool writable = false;  // the last poll said the line takes bytes
    while (off < block.size() && !stopping_) {
      {
        std::lock_guard<std::mutex> lock(queueMu_);
        if (generation != clearGeneration_) break;  // SndBufrClear abandoned this block
      }
      ssize_t n = line_->write(block.data() + off, block.size() - off);
      if (n > 0) {
        off += static_cast<size_t>(n);
        bytesPending_ -= static_cast<uint64_t>(n);
        writerWaiting_ = false;
        lastWriteMs_ = monoMs();
        writable = false;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        // A line that polls writable and still takes nothing is held by flow control: the
        // writer then watches only the stop signal for a moment instead of spinning.
        const bool held = errno == EAGAIN && writable;
        writerWaiting_ = true;
        struct pollfd fds[2] = {{stopFd_, POLLIN, 0}, {line_->pollFd(), POLLOUT, 0}};
        ::poll(fds, held ? 1 : 2, held ? kStalledPollMs : kPollMs);
        writable = !held && (fds[1].revents & POLLOUT);
        continue;
      }
      failed = true;
      break;
    }
    writerWaiting_ = false;
    {
      std::lock_guard<std::mutex> lock(queueMu_);
      // What was not written of an abandoned block no longer counts; a cleared queue has
      // already taken its own bytes off.
      if (off < block.size()) bytesPending_ -= static_cast<uint64_t>(block.size() - off);
    }
    if (failed) {
      writerRunning_ = false;
      dropQueuedBlocks();
      if (!stopping_) lineFailed();
      break;
    }
  }
}

void CommDevice::dropQueuedBlocks() {
  std::lock_guard<std::mutex> lock(queueMu_);
  for (const auto& b : queue_) bytesPending_ -= b.size();
  queue_.clear();
  ++clearGeneration_;
}

// ---- the data calls -----------------------------------------------------------------------

int16_t CommDevice::rcvRefill(uint32_t flag) {
  return ztutil::refillFromRing(port_, ahead_, flag, [this] { return markEmpty(); });
}

size_t CommDevice::rcvRun(uint8_t* out, size_t most, uint32_t flag) {
  return ztutil::runFromRing(port_, ahead_, out, most, flag, [this] { return markEmpty(); });
}

uint16_t CommDevice::rcvClear() {
  portLock(port_);
  ztutil::CircBuffSync** slot = portRxBufferSlot(port_);
  ahead_.discard();
  ++rcvClears_;
  if (slot && *slot) (*slot)->clear();
  portUnlock(port_);
  if (line_ && !line_->flushInput()) return DEV_FAILED;
  return DEV_OK;
}

uint16_t CommDevice::sndBufrSend(const uint8_t* data, uint16_t length) {
  if (length == 0) return DEV_OK;
  if (!data || !writerRunning_) return DEV_FAILED;
  try {
    std::vector<uint8_t> block(data, data + length);
    std::lock_guard<std::mutex> lock(queueMu_);
    // Queued bytes count as in flight, so the busy state holds back a caller that sends
    // faster than the line drains.
    bytesPending_ += length;
    queue_.push_back(std::move(block));
    queueCv_.notify_one();
  } catch (const std::bad_alloc&) {
    return DEV_FAILED;
  }
  // The reader may be asleep on an idle line: the end of this send is looked for promptly.
  if (!sendStarted_.exchange(true) && wakeFd_ >= 0) {
    uint64_t one = 1;
    ssize_t w = ::write(wakeFd_, &one, sizeof one);
    (void)w;
  }
  return DEV_OK;
}

uint16_t CommDevice::sndBufrIsBusy() {
  if (breakRunning_) return DEV_BUSY;
  if (sendStarted_ && bytesPending_ > 0) {
    if (bytesPending_ >= kBusyMark) return DEV_BUSY;
    holdTick_ = -1;
  }
  return DEV_OK;
}

uint16_t CommDevice::sndBufrQuery(uint16_t* holdFlags, uint32_t* holdTime) {
  uint16_t flags = 0;
  uint32_t time = 0;
  if (sndBufrIsBusy() == DEV_BUSY) {
    const uint32_t lines = modemLines_;
    LineFormat f;
    {
      std::lock_guard<std::mutex> lock(formatMu_);
      f = applied_;
    }
    const bool ctsHold = haveModemLines_ && f.rtsCts && !(lines & LINE_CTS);
    if (ctsHold) flags |= HOLD_CTS;
    // The line takes no bytes with XON/XOFF on output and no signal holding it: the peer's XOFF.
    if (f.xonOutput && !ctsHold && outputStalled_) flags |= HOLD_XON;
    // With XON/XOFF on input a full receive ring stops the reading; the line then sends XOFF.
    if (f.xonInput && inputThrottled_) flags |= HOLD_XOFF_SENT;
    const int64_t now = static_cast<int64_t>(monoMs());
    if (flags && holdTick_ < 0) holdTick_ = now;
    if (holdTick_ >= 0) time = static_cast<uint32_t>((now - holdTick_) / 100);
  }
  if (holdFlags) *holdFlags = flags;
  if (holdTime) *holdTime = time;
  return DEV_OK;
}

uint16_t CommDevice::sndBufrClear() {
  dropQueuedBlocks();
  bool ok = !line_ || line_->flushOutput();
  sendStarted_ = false;
  portReportEvent(port_, DEV_EVENT_TX_EMPTY, 0, 0);
  sndBufrIsBusy();
  return ok ? DEV_OK : DEV_FAILED;
}

// ---- break --------------------------------------------------------------------------------

void CommDevice::breakTimerCallback(uintptr_t data, uint32_t) {
  reinterpret_cast<CommDevice*>(data)->breakTimerFired();
}

uint16_t CommDevice::startBreak() {
  if (!line_ || breakRunning_) return DEV_BAD_COMMAND;
  sndBufrClear();
  std::lock_guard<std::mutex> lock(breakMu_);
  line_->setBreak(true);
  ztutil::TimerHost* host = portTimerHost(port_);
  uint32_t ms = std::max<uint32_t>(1, breakDuration());
  int rc = host ? ztutil::timerStart(host, &breakTimerId_, ms, &CommDevice::breakTimerCallback,
                                     reinterpret_cast<uintptr_t>(this))
                : 1;
  if (rc != 0 || breakTimerId_ == 0) {
    // Without a timer the break would never end: the line leaves the break state at once.
    breakTimerId_ = 0;
    line_->setBreak(false);
    report(texts_.noTimer, 1);
    return DEV_FAILED;
  }
  breakRunning_ = true;
  return DEV_OK;
}

void CommDevice::breakTimerFired() {
  std::lock_guard<std::mutex> lock(breakMu_);
  if (breakTimerId_) ztutil::timerStop(&breakTimerId_);
  breakTimerId_ = 0;
  if (line_ && breakRunning_) line_->setBreak(false);
  breakRunning_ = false;
}

void CommDevice::endBreak() { breakTimerFired(); }

// ---- text commands ------------------------------------------------------------------------

uint16_t CommDevice::deviceSpecial(const char* command, char* answer, uint32_t answerSize) {
  if (answer && answerSize) answer[0] = '\0';
  Command c = parseCommand(command);
  if (c.status != 0) return c.status;
  switch (c.verb) {
    case Verb::GiveUp:
    case Verb::TakeOver:
      return DEV_OPEN_FAILED;
    case Verb::Send:
      return iequals(c.key, "BREAK") ? startBreak() : uint16_t(DEV_BAD_COMMAND);
    case Verb::Set: {
      uint16_t st = setKey(c.key, c.value);
      if (st == kUnknownKey) st = commonSet(c.key, c.value);
      return st == kUnknownKey ? uint16_t(DEV_BAD_ARG) : st;
    }
    case Verb::Query: {
      if (c.key.empty()) return DEV_OK;
      std::string text;
      bool noAnswer = false;
      uint16_t st = queryKey(c.key, &text, &noAnswer);
      if (st == kUnknownKey) st = commonQuery(c.key, &text, &noAnswer);
      if (st == kUnknownKey) return DEV_BAD_ARG;
      if (st != DEV_OK) return st;
      if (noAnswer) return DEV_OK;
      return putAnswer(answer, answerSize, text);
    }
  }
  return DEV_BAD_COMMAND;
}

uint16_t CommDevice::commonSet(const std::string& key, const std::string& value) {
  uint32_t v = 0;
  if (iequals(key, "BREAK_DURATION")) {
    if (!parseStrictUnsigned(value, 65535, &v)) return DEV_BAD_ARG;
    setBreakDuration(static_cast<uint16_t>(v));
    return DEV_OK;
  }
  if (iequals(key, "CTS_STATUS") || iequals(key, "DSR_STATUS") || iequals(key, "DCD_STATUS")) return DEV_BAD_ARG;
  if (iequals(key, "DTR_STATE") || iequals(key, "RTS_STATE")) {
    if (!parseStrictUnsigned(value, 1, &v)) return DEV_BAD_ARG;
    if (!line_) return DEV_OPEN_FAILED;
    line_->setModemLine(iequals(key, "DTR_STATE") ? LINE_DTR : LINE_RTS, v == 1);
    return DEV_OK;
  }
  if (iequals(key, "MODIFIED")) return DEV_OK;
  if (iequals(key, "CONNECT")) {
    if (parseLooseUnsigned(value) != 0) {
      detector_.reset();
      // Only with automatic detection on: a running detection opens the line at 8 bits, no parity.
      detecting_ = autoDetect() != 0;
    } else {
      detecting_ = false;
    }
    return DEV_OK;
  }
  if (iequals(key, "AUTODETECT")) {
    setAutoDetect(parseLooseUnsigned(value) != 0);
    return DEV_OK;
  }
  if (iequals(key, "ERRORS")) {
    for (auto& e : errors_) e = 0;
    return DEV_OK;
  }
  return kUnknownKey;
}

uint16_t CommDevice::commonQuery(const std::string& key, std::string* text, bool*) {
  const uint32_t lines = modemLines_;
  if (iequals(key, "BREAK_DURATION")) {
    *text = std::to_string(breakDuration());
  } else if (iequals(key, "CTS_STATUS")) {
    *text = (lines & LINE_CTS) ? "1" : "0";
  } else if (iequals(key, "DSR_STATUS")) {
    *text = (lines & LINE_DSR) ? "1" : "0";
  } else if (iequals(key, "DCD_STATUS")) {
    *text = (lines & LINE_DCD) ? "1" : "0";
  } else if (iequals(key, "DTR_STATE") || iequals(key, "RTS_STATE") || iequals(key, "CONNECT")) {
    return DEV_BAD_ARG;
  } else if (iequals(key, "MODIFIED")) {
    *text = "0";
  } else if (iequals(key, "AUTODETECT")) {
    *text = autoDetect() ? "1" : "0";
  } else if (iequals(key, "ERRORS")) {
    const char* fmt = texts_.table->find(texts_.errorsFormat);
    if (!fmt) return DEV_FAILED;
    char buf[128];
    std::snprintf(buf, sizeof buf, "Parity %d\nOverruns %d\nFraming %d\nOverflow %d", int(errors_[0]),
                  int(errors_[2]), int(errors_[1]), int(errors_[3]));
    *text = buf;
  } else {
    return kUnknownKey;
  }
  return DEV_OK;
}

}  // namespace drv
