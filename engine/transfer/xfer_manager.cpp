// The transfer manager: requests, the run step, the cancel words, the status setters and the
// port's byte services.
#include "xfer_manager.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "platform/window.h"
#include "bplus.h"
#include "kermit.h"
#include "xfer_lzw.h"
#include "zezuv.h"
#include "ztutil/circbuf.h"
#include "ztutil/conn.h"
#include "ztutil/driver_interface.h"

namespace xfer {

XferRequest::~XferRequest() {
  if (status) plat::globalFree(status);
}

TransferManager::TransferManager() { out_.reserve(8192); }
TransferManager::~TransferManager() = default;

LzwCoder& TransferManager::lzw() {
  if (!lzw_) lzw_ = std::make_unique<LzwCoder>();
  return *lzw_;
}

// ---- Requests ------------------------------------------------------------------------

int TransferManager::request(engine::ByteView b) {
  switch (b.u32(0)) {
    case ENG_REQ_XFER_RECEIVE:
    case ENG_REQ_XFER_RESERVE: return startReceive(b);
    case ENG_REQ_XFER_SEND: return startSend(b);
    case ENG_REQ_XFER_ADD_FILE: return addSendFile(b);
    case ENG_REQ_XFER_CANCEL: return cancel(b.u32(4));
    default: return 1;
  }
}

int TransferManager::startReceive(engine::ByteView b) {
  // A receive while another transfer is set up or running changes nothing; the session
  // reads 1 as "the engine has a transfer".
  if (hasRequest()) return 1;
  // The target path must end within its field: a longer one is refused, never cut (a cut
  // path would name another folder or file).
  size_t len = b.textLength(36, 260);
  if (len >= 260) return 0;
  auto r = std::make_unique<XferRequest>();
  r->cookie = b.u32(4);
  r->statusWindow = plat::HWND(b.u32(8));
  r->doneFlags = b.u32(12);
  r->event = plat::HANDLE(b.u32(16));
  r->protoWord = b.u32(20);
  for (int i = 0; i < 3; ++i) r->params[i] = b.u32(24 + 4 * size_t(i));
  r->state = b.u32(0) == ENG_REQ_XFER_RESERVE ? XFER_REQ_RESERVE : XFER_REQ_RECEIVE;
  r->recvOptions = b.u32(296);
  r->status = xferStatusAlloc();
  if (!r->status) return 0;
  std::string path(reinterpret_cast<const char*>(b.data() + std::min<size_t>(36, b.size())), len);
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) {
    r->name = path;
  } else {
    r->folder = path.substr(0, cut + 1);
    r->name = path.substr(cut + 1);
  }
  current_ = std::move(r);
  if (port_) ztutil::portEnterTransferMode(port_, 1, 2);
  return 1;
}

int TransferManager::addSendFile(engine::ByteView b) {
  if (attached()) return 0;  // a batch cannot be built while a transfer runs
  if (current_ && current_->state != XFER_REQ_BATCH) return 0;  // a receive holds the record
  // At most 260 characters and their end: a longer path is refused, never cut (the cut one
  // could name another file).
  size_t len = b.textLength(12, 261);
  if (len == 0 || len > 260) return 0;
  if (!current_) {
    current_ = std::make_unique<XferRequest>();
    current_->state = XFER_REQ_BATCH;
  }
  current_->hasBatch = true;
  BatchItem item;
  item.value = b.u32(4);
  item.path.assign(reinterpret_cast<const char*>(b.data() + 12), len);
  current_->batch.push_back(std::move(item));
  return 1;
}

int TransferManager::startSend(engine::ByteView b) {
  if (!current_ || current_->state != XFER_REQ_BATCH || !current_->hasBatch) return 0;
  XferRequest* r = current_.get();
  plat::HGLOBAL status = xferStatusAlloc();
  if (!status) return 0;
  r->status = status;
  r->cookie = b.u32(4);
  r->statusWindow = plat::HWND(b.u32(8));
  r->doneFlags = b.u32(12);
  r->event = plat::HANDLE(b.u32(16));
  r->fileCount = b.u16(20);
  r->totalBytes = b.u32(24);
  r->protoWord = b.u32(28);
  for (int i = 0; i < 3; ++i) r->params[i] = b.u32(32 + 4 * size_t(i));
  r->state = XFER_REQ_SEND;
  if (uint8_t* p = plat::globalLock(status)) {
    xferStatusLock();
    for (StatusField f : {SF_COMPRESSION, SF_TOTAL_RETRIES, SF_LAST_EVENT, SF_STATUS}) {
      engine::ByteView(p, kStatusBlockSize).put16(statusFieldInfo(f).offset, 0xFFFF);
    }
    xferStatusUnlock();
    plat::globalUnlock(status);
  }
  if (port_) ztutil::portEnterTransferMode(port_, 1, 2);
  return 1;
}

int TransferManager::cancel(uint32_t action) {
  XferRequest* r = target();
  if (!r) {
    if (port_) ztutil::portCancelTransfer(port_);
    return 1;
  }
  r->state = action == 1 ? XFER_REQ_CANCEL1 : action == 2 ? XFER_REQ_CANCEL2 : 0;
  return 1;
}

void TransferManager::abortOnReset() {
  if (XferRequest* r = target()) r->state = XFER_REQ_ABORT;
}

// ---- Run step ---------------------------------------------------------------------------

int TransferManager::runProtocol(XferRequest* r) {
  uint32_t code = r->protoWord & 0xF;
  if (r->state == XFER_REQ_SEND) {
    switch (code) {
      case XFER_PROTO_XMODEM1K: return xmdmSend(*this, 5, r->fileCount, r->totalBytes);
      case XFER_PROTO_XMODEM: return xmdmSend(*this, 1, r->fileCount, r->totalBytes);
      case XFER_PROTO_YMODEM: return xmdmSend(*this, 3, r->fileCount, r->totalBytes);
      case XFER_PROTO_YMODEMG: return xmdmSend(*this, 4, r->fileCount, r->totalBytes);
      case XFER_PROTO_ZMODEM: return zmdmSend(*this, true, r->fileCount, r->totalBytes);
      case XFER_PROTO_ZEZUV: return zezuvSend(*this, r->fileCount, r->totalBytes);
      case XFER_PROTO_KERMIT: return kermSend(*this, true, r->fileCount, r->totalBytes);
      default: return 0;  // no protocol: nothing runs
    }
  }
  bool named = !r->name.empty();
  switch (code) {
    case XFER_PROTO_XMODEM1K: return xmdmReceive(*this, 5, true);
    case XFER_PROTO_XMODEM: return xmdmReceive(*this, 1, true);
    case XFER_PROTO_YMODEM: return xmdmReceive(*this, 3, named);
    case XFER_PROTO_YMODEMG: return xmdmReceive(*this, 4, named);
    case XFER_PROTO_ZMODEM: return zmdmReceive(*this);
    case XFER_PROTO_ZEZUV: return zezuvReceive(*this, named);
    case XFER_PROTO_KERMIT: return kermReceive(*this, named);
    case XFER_PROTO_BPLUS: return bplusTransfer(*this);
    default: return 0;  // no protocol: nothing runs
  }
}

void TransferManager::endNotify(XferRequest* r, int result) {
  if ((r->doneFlags & XFER_DONE_NOTIFY) && cb_.notifyValue) cb_.notifyValue(ENG_NOTIFY_XFER_DONE, result, 0);
  if ((r->doneFlags & XFER_DONE_EVENT) && r->event && cb_.setEvent) cb_.setEvent(r->event);
  if ((r->doneFlags & XFER_DONE_NOTIFY_WAIT) && cb_.notifyValue)
    cb_.notifyValue(ENG_NOTIFY_XFER_DONE_WAIT, result, int32_t(r->cookie));
}

int TransferManager::run() {
  if (!current_ || running_) return 0;
  if (current_->state == XFER_REQ_BATCH) return 0;  // a batch that was never started stays
  // The run step holds its own record: a request that arrives while it runs (or after the
  // protocol let go of the record) never frees or replaces it.
  std::unique_ptr<XferRequest> rec = std::move(current_);
  running_ = rec.get();
  attached_ = true;
  quit_ = false;
  lineLost_ = false;
  lossesAtStart_ = port_ ? ztutil::portCarrierLosses(port_) : 0;
  out_.clear();
  if (fedPos_ >= fed_.size()) inPos_ = inLen_ = 0;
  if (onRunStart) onRunStart();
  int result = 0;
  switch (rec->state) {
    case XFER_REQ_SEND:
    case XFER_REQ_RECEIVE: result = runProtocol(rec.get()); break;
    case XFER_REQ_RESERVE: result = 0; break;
    default: result = 0; break;  // cancelled or reset before it ran
  }
  attached_ = false;
  endNotify(rec.get(), result);
  running_ = nullptr;
  rec.reset();
  // A request made while this one ran waits for its own run step.
  if (current_ && current_->state != XFER_REQ_BATCH && port_) ztutil::portEnterTransferMode(port_, 1, 2);
  return result;
}

// ---- Protocol accessors -----------------------------------------------------------------

int TransferManager::pollCancel() {
  XferRequest* r = req();
  if (!r) return 0;
  if (r->state == XFER_REQ_CANCEL1) {
    r->state = 0;
    return 1;
  }
  if (r->state == XFER_REQ_CANCEL2) {
    r->state = 0;
    return 2;
  }
  return 0;
}

bool TransferManager::isAborted() const {
  // The engine's window going away ends a transfer as a reset does.
  if (quit_) return true;
  XferRequest* r = req();
  return r && r->state == XFER_REQ_ABORT;
}

uint32_t TransferManager::getOptions() const {
  XferRequest* r = running_ ? running_ : current_.get();
  return r ? r->protoWord : 0;
}
uint32_t TransferManager::protoParams() const {
  XferRequest* r = running_ ? running_ : current_.get();
  return r ? r->params[0] : 0;
}
const uint32_t* TransferManager::zezuvParams() const {
  XferRequest* r = running_ ? running_ : current_.get();
  return r && (r->protoWord & 0xF) == XFER_PROTO_ZEZUV ? r->params : nullptr;
}
uint32_t TransferManager::recvOptions() const {
  XferRequest* r = running_ ? running_ : current_.get();
  return r ? r->recvOptions : 0;
}

int TransferManager::getCompression() const {
  uint32_t code = getOptions() & 0xF, p = protoParams();
  switch (code) {
    case 1: case 5: case 6: case 7: return (p & 0x100000) ? 1 : 0;
    case 3: return (p & 0x40000) ? 1 : 0;
    default: return 0;
  }
}

int TransferManager::getErrorCheck() const {
  uint32_t code = getOptions() & 0xF, p = protoParams();
  if (code == 1 || code == 5) return (p & 0x40000) ? 1 : (p & 0x80000) ? 2 : 0;
  if (code == 3) return (p & 0x20000) ? 2 : 0;
  return 0;
}

bool TransferManager::setPortMode(bool wait, int* previous) {
  if (!port_) return false;
  return ztutil::portSetReadMode(port_, wait ? 5 : 3, previous) == 0;
}

bool TransferManager::restorePortMode(int previous) {
  if (!port_) return false;
  flushOut();
  ztutil::portWaitDrained(port_, 10);
  ztutil::portWaitDrained(port_, 10);
  return ztutil::portSetReadMode(port_, previous, nullptr) == 0;
}

bool TransferManager::nextSendFile(std::string& path) {
  XferRequest* r = running_ ? running_ : current_.get();
  if (!r || !r->hasBatch || r->batch.empty()) return false;
  path = std::move(r->batch.front().path);
  r->batch.pop_front();
  return true;
}

// ---- Status block ---------------------------------------------------------------------

void TransferManager::postStatus(XferRequest* r, uint32_t first) {
  if (!r->statusWindow || !r->status) return;
  plat::postMessage(r->statusWindow, XFER_STATUS_MSG, first, plat::LPARAM(r->status));
}

namespace {
void storeField(uint8_t* p, StatusField f, uint32_t v) {
  const FieldInfo& fi = statusFieldInfo(f);
  engine::ByteView b(p, kStatusBlockSize);
  if (fi.size == 2) b.put16(fi.offset, uint16_t(v));
  else b.put32(fi.offset, v);
  b.put32(SB_MASK, b.u32(SB_MASK) | fi.bit);
}
void storeText(uint8_t* p, StatusField f, const char* text, size_t max) {
  const FieldInfo& fi = statusFieldInfo(f);
  std::memset(p + fi.offset, 0, fi.size);
  size_t n = strnlen(text, std::min<size_t>(max, fi.size - 1));
  std::memcpy(p + fi.offset, text, n);
  engine::ByteView b(p, kStatusBlockSize);
  b.put32(SB_MASK, b.u32(SB_MASK) | fi.bit);
}
}  // namespace

// *pending (when given): changes were already waiting for the display before this store. The
// display looks at a block a short while after a post and takes every change made till then,
// so a post is needed only when nothing was waiting: a protocol that stores a field for every
// packet does not flood the display's thread with posts.
template <class F>
static bool withBlock(XferRequest* r, F f, bool* pending = nullptr) {
  if (!r || !r->status) return false;
  uint8_t* p = plat::globalLock(r->status);
  if (!p) return false;
  xferStatusLock();
  if (pending) *pending = engine::ByteView(p, kStatusBlockSize).u32(SB_MASK) != 0;
  f(p);
  xferStatusUnlock();
  plat::globalUnlock(r->status);
  return true;
}

void TransferManager::statusSet(StatusField field, uint32_t value) {
  XferRequest* r = req();
  bool pending = false;
  if (!withBlock(r, [&](uint8_t* p) { storeField(p, field, value); }, &pending)) return;
  if (!pending) postStatus(r, 0);
  yield();
}

void TransferManager::statusSetFileSize(uint32_t size) {
  XferRequest* r = req();
  bool pending = false;
  if (!withBlock(r, [&](uint8_t* p) {
        storeField(p, SF_FILE_SIZE, size);
        storeField(p, SF_FILE_DONE, 0);
      }, &pending))
    return;
  if (!pending) postStatus(r, 0);
  yield();
}

void TransferManager::statusSetFile(uint32_t number, const char* path, const char* name) {
  XferRequest* r = req();
  bool pending = false;
  if (!withBlock(r, [&](uint8_t* p) {
        storeField(p, SF_FILE_NUMBER, number);
        if (path) storeText(p, SF_PATH, path, 255);
        if (name) storeText(p, SF_NAME, name, 259);
      }, &pending))
    return;
  if (!pending) postStatus(r, 0);
  yield();
}

void TransferManager::statusSetCounters(int64_t elapsed, int64_t remaining, int64_t throughput, int64_t fileDone,
                                        int64_t totalDone) {
  XferRequest* r = req();
  bool pending = false;
  if (!withBlock(r, [&](uint8_t* p) {
        if (elapsed != -1) storeField(p, SF_ELAPSED, uint32_t(elapsed));
        if (remaining != -1) storeField(p, SF_REMAINING, uint32_t(remaining));
        if (throughput != -1) storeField(p, SF_THROUGHPUT, uint32_t(throughput));
        if (fileDone != -1) storeField(p, SF_FILE_DONE, uint32_t(fileDone));
        if (totalDone != -1) storeField(p, SF_TOTAL_DONE, uint32_t(totalDone));
      }, &pending))
    return;
  if (!pending) postStatus(r, 0);
  yield();
}

void TransferManager::statusSetDirection(int direction) {
  statusSet(SF_DIRECTION, direction == 0 ? 1u : direction == 1 ? 2u : 0u);
}

void TransferManager::statusSetMessage(const char* text) {
  XferRequest* r = req();
  bool pending = false;
  if (!withBlock(r, [&](uint8_t* p) { storeText(p, SF_MESSAGE, text ? text : "", 79); }, &pending)) return;
  if (!pending) postStatus(r, 0);
  yield();
}

void TransferManager::statusFinish() {
  XferRequest* r = req();
  if (!r) return;
  withBlock(r, [&](uint8_t* p) {
    engine::ByteView b(p, kStatusBlockSize);
    b.put16(SB_HEADER, uint16_t(b.u16(SB_HEADER) | XFER_STATUS_RELEASE));
  });
  attached_ = false;
  if (r->status) {
    // The final post hands the block over; when nobody can take it, it stays ours and goes
    // with the record.
    if (r->statusWindow && plat::postMessage(r->statusWindow, XFER_STATUS_MSG, 1, plat::LPARAM(r->status))) {
      r->status = 0;
    }
  }
  r->statusWindow = 0;
  yield();
}

void TransferManager::yield() {
  if (port_ && ztutil::portPollStep(port_) != 0) quit_ = true;
}

// ---- Byte services -----------------------------------------------------------------------

void TransferManager::feedInput(const uint8_t* data, size_t n) { fed_.insert(fed_.end(), data, data + n); }

bool TransferManager::refill() {
  if (fedPos_ < fed_.size()) {
    size_t k = std::min(sizeof in_, fed_.size() - fedPos_);
    std::memcpy(in_, fed_.data() + fedPos_, k);
    fedPos_ += k;
    inPos_ = 0;
    inLen_ = k;
    return true;
  }
  if (!port_) return false;
  // Take what the receive ring holds in one go; when it is empty, ask the device through the
  // ordinary byte read, which refills the ring and re-arms the device's data event.
  size_t got = 0;
  ztutil::CircBuffSync** slot = portRxBufferSlot(port_);
  portLock(port_);
  if (slot && *slot) got = (*slot)->get(in_, sizeof in_);
  portUnlock(port_);
  if (got == 0) {
    int b = ztutil::portGetByte(port_);
    if (b < 0) return false;
    in_[0] = uint8_t(b);
    got = 1;
  }
  inPos_ = 0;
  inLen_ = got;
  return true;
}

int TransferManager::getByteNow() {
  if (inPos_ < inLen_) return in_[inPos_++];
  if (!refill()) return -1;
  return in_[inPos_++];
}

bool TransferManager::inputWaiting() {
  if (inPos_ < inLen_) return true;
  return refill();
}

int TransferManager::readByte(uint32_t tenths) {
  int b = getByteNow();
  if (b >= 0) return b;
  uint64_t end = plat::nowMs() + uint64_t(tenths) * 100;
  for (;;) {
    yield();
    b = getByteNow();
    if (b >= 0) return b;
    if (isAborted()) return XR_INTERRUPT;
    if (XferRequest* r = req(); r && (r->state == XFER_REQ_CANCEL1 || r->state == XFER_REQ_CANCEL2)) return XR_INTERRUPT;
    // A line the device reported lost ends the wait at once (what was received before is read
    // first), instead of the protocol waiting out its time-outs on a dead line.
    if (!lineLost_ && port_ && ztutil::portCarrierLosses(port_) != lossesAtStart_) lineLost_ = true;
    if (lineLost_ || !port_) return XR_LOST;
    uint64_t now = plat::nowMs();
    if (now >= end) return XR_TIMEOUT;
    // Sleeps in the thread's queue: a received byte, a request or a timer wakes it.
    plat::waitMessage(uint32_t(std::min<uint64_t>(end - now, 1000)));
  }
}

void TransferManager::purgeInput() {
  inPos_ = inLen_ = 0;
  fedPos_ = fed_.size();
  if (port_) ztutil::portPurgeInput(port_);
}

void TransferManager::put(uint8_t b) {
  out_.push_back(b);
  if (out_.size() >= 8192) flushOut();
}

void TransferManager::putBytes(const uint8_t* data, size_t n) {
  while (n > 0) {
    size_t room = 8192 - std::min<size_t>(out_.size(), 8192);
    size_t k = std::min(n, room);
    out_.insert(out_.end(), data, data + k);
    data += k;
    n -= k;
    if (out_.size() >= 8192) flushOut();
  }
}

bool TransferManager::flushOut() {
  if (out_.empty()) return !lineLost_;
  bool ok = false;
  if (port_) {
    int rc = ztutil::portWrite(port_, out_.data(), out_.size(), 100);
    ok = rc == 0;
    if (rc != 0 && rc != 1) lineLost_ = true;
  }
  out_.clear();
  return ok;
}

void TransferManager::waitDrained(uint32_t tenths) {
  flushOut();
  if (port_) ztutil::portWaitDrained(port_, tenths);
}

void TransferManager::pause(uint32_t ms) {
  if (!port_) return;
  uint64_t end = plat::nowMs() + ms;
  for (;;) {
    yield();
    uint64_t now = plat::nowMs();
    if (now >= end || quit_) return;
    plat::waitMessage(uint32_t(end - now));
  }
}

uint32_t TransferManager::lineSpeed() {
  DeviceCommonSettings s{};
  if (port_ && ztutil::portGetCommon(port_, &s) == 0 && (s.validMask & 1) && s.speed) return s.speed;
  return 0;
}

void TransferManager::notifyValue(uint32_t code, int32_t result, int32_t id) {
  if (cb_.notifyValue) cb_.notifyValue(code, result, id);
}
void TransferManager::notifyBlock(uint32_t code, const std::vector<uint8_t>& block) {
  if (cb_.notifyBlock) cb_.notifyBlock(code, block);
}

}  // namespace xfer
