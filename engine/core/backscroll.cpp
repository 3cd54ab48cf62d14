/*
 * Keeps scrolled-off text in a ring of fixed blocks, where current_ and offset_ mark the place of
 * the next write. A line never crosses a block border, and each block counts its own lines, so
 * read can skip whole blocks and search for line feeds in one only. Reusing or dropping a block
 * takes its lines off total_.
 */
#include "backscroll.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace engine {

std::unique_ptr<BackscrollRing> BackscrollRing::create(uint32_t capacity) {
  if (capacity > kMaxCapacity) return nullptr;
  std::unique_ptr<BackscrollRing> r(new (std::nothrow) BackscrollRing);
  if (!r) return nullptr;
  try {
    // The extra block means the ring is never empty, which the modulo steps rely on: capacity 0
    // gives 1 block, 4096 gives 5.
    r->blocks_.resize(capacity / kBlockSize + 1);
    for (Block& b : r->blocks_) b.data.assign(kBlockSize, ' ');
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return r;
}

void BackscrollRing::appendLine(const char* text, size_t length, bool blankFF) {
  const void* z = std::memchr(text, 0, length);
  appendText(text, z ? size_t(static_cast<const char*>(z) - text) : length, blankFF);
}

void BackscrollRing::appendText(const char* text, size_t n, bool blankFF) {
  // Trailing blanks, tabs and line ends are not kept.
  constexpr uint64_t kTrim = (uint64_t(1) << ' ') | (uint64_t(1) << '\t') | (uint64_t(1) << '\r') | (uint64_t(1) << '\n');
  while (n > 0 && uint8_t(text[n - 1]) <= ' ' && ((kTrim >> uint8_t(text[n - 1])) & 1)) --n;
  // A line longer than a block is cut to what one block holds with its line feed.
  if (n > kBlockSize - 1) n = kBlockSize - 1;
  Block* b = &blocks_[current_];
  // The text needs n + 1 bytes with its line feed. At offset 1000, with 24 bytes left, n = 23
  // still fits and n = 24 moves to the next block.
  if (offset_ >= kBlockSize || n >= kBlockSize - offset_) {
    std::fill(b->data.begin() + ptrdiff_t(std::min(offset_, kBlockSize)), b->data.end(), ' ');
    current_ = (current_ + 1) % blocks_.size();
    offset_ = 0;
    b = &blocks_[current_];
    // The block about to be overwritten holds the oldest lines, or none if it was never used; they
    // leave the total before its count is reset.
    total_ -= std::min<uint64_t>(total_, b->lines);
    b->lines = 0;
    std::fill(b->data.begin(), b->data.end(), ' ');
  }
  uint8_t* p = b->data.data() + offset_;
  std::memcpy(p, text, n);
  if (blankFF)
    for (size_t i = 0; i < n; ++i)
      if (p[i] == 0xFF) p[i] = ' ';
  p[n] = '\n';
  offset_ += n + 1;
  ++total_;
  if (b->lines < 0xFFFF) ++b->lines;
}

void BackscrollRing::appendEmptyLines(size_t count) {
  while (count > 0) {
    Block* b = &blocks_[current_];
    if (offset_ >= kBlockSize) {
      current_ = (current_ + 1) % blocks_.size();
      offset_ = 0;
      b = &blocks_[current_];
      total_ -= std::min<uint64_t>(total_, b->lines);
      b->lines = 0;
      std::fill(b->data.begin(), b->data.end(), ' ');
    }
    // Unlike text, empty lines may be split over blocks: 50 of them at offset 1000 put 24 here and
    // 26 in the next block.
    size_t k = std::min(count, kBlockSize - offset_);
    std::memset(b->data.data() + offset_, '\n', k);
    offset_ += k;
    total_ += k;
    b->lines = uint16_t(std::min<size_t>(0xFFFF, size_t(b->lines) + k));
    count -= k;
  }
}

int BackscrollRing::resize(uint32_t capacity) {
  if (capacity > kMaxCapacity) return 1;
  size_t want = capacity / kBlockSize + 1;
  // Capacities with the same block count change nothing: 1024 and 2047 both need 2 blocks.
  if (want == blocks_.size()) return 0;
  // Oldest first, newest last.
  std::rotate(blocks_.begin(), blocks_.begin() + ptrdiff_t((current_ + 1) % blocks_.size()), blocks_.end());
  current_ = blocks_.size() - 1;
  if (want > blocks_.size()) {
    std::vector<Block> fresh;
    try {
      fresh.resize(want - blocks_.size());
      for (Block& b : fresh) b.data.assign(kBlockSize, ' ');
      // Reserving here keeps the moves below from allocating. If memory runs out, the ring has
      // only been rotated and keeps its lines.
      blocks_.reserve(want);
    } catch (const std::bad_alloc&) {
      return 1;
    }
    // New blocks follow the newest one, so they are the next to be filled.
    size_t newest = blocks_.size() - 1;
    for (Block& b : fresh) blocks_.push_back(std::move(b));
    current_ = newest;
  } else {
    size_t drop = blocks_.size() - want;
    for (size_t i = 0; i < drop; ++i) total_ -= std::min<uint64_t>(total_, blocks_[i].lines);
    blocks_.erase(blocks_.begin(), blocks_.begin() + ptrdiff_t(drop));
    current_ = blocks_.size() - 1;
  }
  return 0;
}

BackscrollRing::ReadResult BackscrollRing::read(int32_t startLine, int32_t wanted) const {
  ReadResult r;
  if (startLine >= 0 || wanted <= 0) return r;
  uint64_t remaining = uint64_t(-int64_t(startLine));
  size_t idx = current_;
  for (size_t step = 0; step < blocks_.size(); ++step) {
    const Block& b = blocks_[idx];
    if (remaining <= b.lines) {
      uint32_t lineInBlock = uint32_t(b.lines - remaining);
      size_t off = 0;
      for (uint32_t l = 0; l < lineInBlock && off < kBlockSize; ++l) {
        const void* lf = std::memchr(b.data.data() + off, '\n', kBlockSize - off);
        if (!lf) return ReadResult{};
        off = size_t(static_cast<const uint8_t*>(lf) - b.data.data()) + 1;
      }
      // Only lines up to the end of this block are reported: in a case with 5 left, a request for
      // 24 finds 5, and the next read starts 5 lines later.
      r.found = int32_t(std::min<uint64_t>(remaining, uint64_t(wanted)));
      r.block = int32_t(idx);
      r.offset = int32_t(off);
      return r;
    }
    remaining -= b.lines;
    idx = (idx + blocks_.size() - 1) % blocks_.size();
  }
  return r;
}

}  // namespace engine
