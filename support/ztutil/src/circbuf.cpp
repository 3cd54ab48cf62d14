// Byte rings.
#include "ztutil/circbuf.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/sync.h"
#include "platform/window.h"

namespace ztutil {

// Stores bytes in a ring described by the index of its oldest byte and a count, from which the
// write position is derived. A put takes all its bytes or none, while a get takes what there is.
// CircBuffSync puts a mutex around the same ring and lets a writer wait in waitForRoom until a
// get, a clear or a new room mark wakes it.
CircBuffer::CircBuffer(size_t capacity) : buf_(capacity) {}

bool CircBuffer::put(const uint8_t* data, size_t n) {
  if (n > room()) return false;
  // Also keeps the modulo below from dividing by zero on a ring of capacity 0.
  if (n == 0) return true;
  size_t tail = (head_ + count_) % buf_.size();
  // In a ring of 8 with head_ 6 and count_ 1, tail is 7: of 3 bytes one goes to index 7 and two to
  // indexes 0 and 1.
  size_t first = std::min(n, buf_.size() - tail);
  std::memcpy(buf_.data() + tail, data, first);
  std::memcpy(buf_.data(), data + first, n - first);
  count_ += n;
  return true;
}

size_t CircBuffer::peek(uint8_t* out, size_t n) const {
  n = std::min(n, count_);
  if (n == 0) return 0;
  size_t first = std::min(n, buf_.size() - head_);
  std::memcpy(out, buf_.data() + head_, first);
  std::memcpy(out + first, buf_.data(), n - first);
  return n;
}

size_t CircBuffer::get(uint8_t* out, size_t n) {
  n = peek(out, n);
  if (n) {
    head_ = (head_ + n) % buf_.size();
    count_ -= n;
  }
  // An empty ring starts again at index 0, so the next put needs no wrap.
  if (count_ == 0) head_ = 0;
  return n;
}

int CircBuffer::getByte() {
  uint8_t b;
  return get(&b, 1) ? b : -1;
}

void CircBuffer::clear() {
  head_ = 0;
  count_ = 0;
}

bool CircBuffer::resize(size_t capacity) {
  if (capacity < count_) return false;
  std::vector<uint8_t> nb(capacity);
  // Copies in reading order to the front of the new buffer, which is why head_ becomes 0. It has
  // to run before the swap, while head_ still fits buf_.
  peek(nb.data(), count_);
  buf_.swap(nb);
  head_ = 0;
  return true;
}

CircBuffSync::CircBuffSync(size_t capacity) : ring_(capacity) {}

size_t CircBuffSync::capacity() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ring_.capacity();
}

size_t CircBuffSync::count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ring_.count();
}

size_t CircBuffSync::room() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ring_.room();
}

bool CircBuffSync::put(const uint8_t* data, size_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  return ring_.put(data, n);
}

size_t CircBuffSync::get(uint8_t* out, size_t n) {
  size_t got;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mu_);
    got = ring_.get(out, n);
    wake = got && roomWaiters_ > 0 && ring_.room() >= roomWanted_;
  }
  // Only a writer whose wait is over is woken: a take with nobody waiting, or one that leaves
  // less room than the waiter asked for, costs no call.
  if (wake) roomCv_.notify_all();
  return got;
}

int CircBuffSync::getByte() {
  uint8_t b;
  return get(&b, 1) ? b : -1;
}

void CircBuffSync::clear() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ring_.clear();
  }
  roomCv_.notify_all();
}

void CircBuffSync::setRoomNotification(size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A mark of 0 would be met by a full ring, so it becomes 1.
    roomMark_ = bytes ? bytes : 1;
  }
  roomCv_.notify_all();
}

// True means there was room at that moment; none is reserved, so a second writer could use it up
// before the caller's put. Room is tested before the stop event and the timeout, so a timeout of 0
// still gets one look.
bool CircBuffSync::waitForRoom(plat::HANDLE stopEvent, uint32_t timeoutMs, size_t n) {
  // The stop event has no way to wake the condition variable, so the wait runs in short
  // slices and looks at the event between them.
  constexpr uint32_t kSliceMs = 10;
  const uint64_t start = plat::nowMs();
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    size_t want = n ? n : roomMark_;
    if (want > ring_.capacity()) return false;  // can never be met
    if (ring_.room() >= want) return true;
    if (stopEvent && plat::isEventSet(stopEvent)) return false;
    uint32_t slice = kSliceMs;
    if (timeoutMs != plat::INFINITE) {
      uint64_t spent = plat::nowMs() - start;
      if (spent >= timeoutMs) return false;
      // The last slice is shortened so as not to overrun the timeout: 25 ms is waited as about 10,
      // 10 and 5.
      slice = static_cast<uint32_t>(std::min<uint64_t>(slice, timeoutMs - spent));
    }
    // Holds the smallest request among the waiters, so with 100 and 500 wanted, get wakes them
    // once 100 are free. The one still short of room simply waits again.
    if (roomWaiters_++ == 0 || want < roomWanted_) roomWanted_ = want;
    roomCv_.wait_for(lock, std::chrono::milliseconds(slice));
    if (--roomWaiters_ == 0) roomWanted_ = 0;
  }
}

}  // namespace ztutil
