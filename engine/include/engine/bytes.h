// Little-endian byte accessors for the blocks that cross the engine's boundary (request
// blocks, notification blocks, the screen-update record). Reads past the end answer 0 and
// writes past the end do nothing, so a short block can never be overrun.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/bytes.h"

namespace engine {

class ByteView {
 public:
  ByteView(uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool has(size_t offset, size_t n) const { return data_ && offset <= size_ && n <= size_ - offset; }
  uint8_t u8(size_t off) const { return has(off, 1) ? data_[off] : 0; }
  uint16_t u16(size_t off) const { return has(off, 2) ? plat::getU16(data_ + off) : 0; }
  uint32_t u32(size_t off) const { return has(off, 4) ? plat::getU32(data_ + off) : 0; }
  int32_t i32(size_t off) const { return int32_t(u32(off)); }
  void put8(size_t off, uint8_t v) {
    if (has(off, 1)) data_[off] = v;
  }
  void put16(size_t off, uint16_t v) {
    if (has(off, 2)) plat::putU16(data_ + off, v);
  }
  void put32(size_t off, uint32_t v) {
    if (has(off, 4)) plat::putU32(data_ + off, v);
  }
  void putI32(size_t off, int32_t v) { put32(off, uint32_t(v)); }
  // A text that starts at off and ends at its NUL or at the end of the block (or after max
  // bytes), whichever comes first: never read past the block.
  size_t textLength(size_t off, size_t max = SIZE_MAX) const {
    if (!data_ || off >= size_) return 0;
    size_t n = size_ - off;
    if (n > max) n = max;
    const void* z = std::memchr(data_ + off, 0, n);
    return z ? size_t(static_cast<const uint8_t*>(z) - (data_ + off)) : n;
  }
  void copyOut(size_t off, void* out, size_t n) const {
    if (has(off, n)) std::memcpy(out, data_ + off, n);
  }
  void copyIn(size_t off, const void* in, size_t n) {
    if (has(off, n)) std::memcpy(data_ + off, in, n);
  }

 private:
  uint8_t* data_;
  size_t size_;
};

// A request block of SIZE bytes (576, the engine's block) whose leading 32-bit fields are the N
// words (the request code first); fields that do not fit are left out.
inline std::vector<uint8_t> requestBlock(const uint32_t* words, size_t n, size_t size = 576) {
  std::vector<uint8_t> b(size, 0);
  ByteView v(b.data(), b.size());
  for (size_t i = 0; i < n; ++i) v.put32(4 * i, words[i]);
  return b;
}
inline std::vector<uint8_t> requestBlock(std::initializer_list<uint32_t> words) {
  return requestBlock(words.begin(), words.size());
}

}  // namespace engine
