// Byte rings. CircBuffer is a plain ring for one thread; CircBuffSync adds a lock and a
// "room" wait: a writer can wait until at least N bytes are free, and the wait ends early
// when a given event is set.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/types.h"

namespace ztutil {

class CircBuffer {
 public:
  explicit CircBuffer(size_t capacity);
  size_t capacity() const { return buf_.size(); }
  size_t count() const { return count_; }
  size_t room() const { return buf_.size() - count_; }
  bool empty() const { return count_ == 0; }
  // Appends all bytes or none; false when they do not fit.
  bool put(const uint8_t* data, size_t n);
  bool putByte(uint8_t b) { return put(&b, 1); }
  // Takes up to n bytes; answers how many.
  size_t get(uint8_t* out, size_t n);
  int getByte();           // the next byte, or -1 when empty
  size_t peek(uint8_t* out, size_t n) const;
  void clear();
  bool resize(size_t capacity);  // keeps the content when it fits; false otherwise

 private:
  std::vector<uint8_t> buf_;
  size_t head_ = 0;  // next byte to read
  size_t count_ = 0;
};

class CircBuffSync {
 public:
  explicit CircBuffSync(size_t capacity);
  size_t capacity() const;
  size_t count() const;
  size_t room() const;
  bool put(const uint8_t* data, size_t n);
  size_t get(uint8_t* out, size_t n);
  int getByte();
  void clear();
  // Room notification: while fewer than `bytes` are free, waitForRoom blocks.
  void setRoomNotification(size_t bytes);
  // Waits until room() >= the notification size (or n when given), or stopEvent is set,
  // or the time runs out. Answers true when there is room.
  bool waitForRoom(plat::HANDLE stopEvent, uint32_t timeoutMs = 0xFFFFFFFFu, size_t n = 0);

 private:
  mutable std::mutex mu_;
  std::condition_variable roomCv_;
  CircBuffer ring_;
  size_t roomMark_ = 1;
  int roomWaiters_ = 0;  // writers in waitForRoom
  size_t roomWanted_ = 0;  // the least room one of them waits for
};

}  // namespace ztutil
