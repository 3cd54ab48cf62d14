// The read-ahead of a device's RcvRefill: a run of received bytes taken from the receive ring
// under one hold of the port lock and then handed out one at a time without any lock. Only
// the thread that calls RcvRefill touches the run; RcvClear, from any thread, marks it for
// discarding under the port lock. The connection layer reads the ring directly as well
// (transfers), so it can ask for the run back at the front of the ring first; the ring keeps
// room for a whole run so that this always fits.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ztutil/circbuf.h"

namespace ztutil {

template <size_t N>
class BasicReadAhead {
 public:
  static constexpr size_t kSize = N;  // the run, and the room the ring keeps for it

  // The next byte of the run without a lock; -1 when it is used up or to be discarded.
  int next() {
    if (pos_ < len_ && !discard_.load(std::memory_order_acquire)) return buf_[pos_++];
    return -1;
  }
  // Up to n bytes of the run without a lock; 0 when it is used up or to be discarded.
  size_t take(uint8_t* out, size_t n) {
    if (pos_ >= len_ || discard_.load(std::memory_order_acquire)) return 0;
    size_t k = std::min(n, len_ - pos_);
    std::memcpy(out, buf_ + pos_, k);
    pos_ += k;
    return k;
  }
  // Under the port lock: a new run from the ring; answers its first byte, or -1 when empty.
  int takeLocked(CircBuffSync& ring) {
    discard_.store(false, std::memory_order_relaxed);
    pos_ = 0;
    len_ = ring.get(buf_, kSize);
    return len_ ? buf_[pos_++] : -1;
  }
  // Under the port lock, once take() has used the run up (or found it marked for discarding):
  // up to n bytes straight from the ring into out, past the run. A caller with a buffer of its
  // own needs no run, and the bytes are copied once.
  size_t takeRingLocked(CircBuffSync& ring, uint8_t* out, size_t n) {
    discard_.store(false, std::memory_order_relaxed);
    pos_ = len_ = 0;
    return ring.get(out, n);
  }
  // Under the port lock: what is left of the run goes back to the front of the ring, so
  // that a reader of the ring sees the bytes in the order they came.
  void returnLocked(CircBuffSync& ring) {
    if (discard_.exchange(false, std::memory_order_relaxed)) pos_ = len_ = 0;
    if (pos_ >= len_) {
      pos_ = len_ = 0;
      return;
    }
    std::vector<uint8_t> later(ring.count());
    size_t got = ring.get(later.data(), later.size());
    // The producers leave kSize bytes of the ring free, so run and later bytes fit.
    ring.put(buf_ + pos_, len_ - pos_);
    ring.put(later.data(), got);
    pos_ = len_ = 0;
  }
  // Any thread, under the port lock (with the ring's clear): the run is not handed out.
  void discard() { discard_.store(true, std::memory_order_release); }
  // The RcvRefill thread, or while the port is closed.
  void reset() {
    pos_ = len_ = 0;
    discard_.store(false, std::memory_order_relaxed);
  }

 private:
  uint8_t buf_[kSize];
  size_t pos_ = 0;
  size_t len_ = 0;
  std::atomic<bool> discard_{false};
};

}  // namespace ztutil
