// The backscroll ring: lines that leave the top of the screen, kept as text separated by
// line feeds in 1-KB blocks; the oldest block is reused when the ring is full.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class BackscrollRing {
 public:
  static constexpr size_t kBlockSize = 1024;
  static constexpr uint32_t kMaxCapacity = 0xFFFBFF;

  // Null for a refused capacity (0xFFFC00 and above) or when memory runs out.
  static std::unique_ptr<BackscrollRing> create(uint32_t capacity);

  void appendLine(const char* text, size_t length, bool blankFF = false);
  // As appendLine, for a text known to hold no NUL within length.
  void appendText(const char* text, size_t length, bool blankFF = false);
  void appendEmptyLines(size_t count);  // as appendLine of an empty text, count times
  // 0 done or unchanged; 1 refused or out of memory.
  int resize(uint32_t capacity);
  struct ReadResult {
    int32_t found = 0;
    int32_t block = -1;   // index of the block (blockData)
    int32_t offset = 0;
  };
  ReadResult read(int32_t startLine, int32_t wanted) const;
  // At most 65535, as the record and the requests carry it.
  int32_t lineCount() const { return int32_t(total_ > 65535 ? 65535 : total_); }
  size_t blockCount() const { return blocks_.size(); }
  const uint8_t* blockData(size_t i) const { return blocks_[i].data.data(); }
  uint16_t blockLines(size_t i) const { return blocks_[i].lines; }
  size_t current() const { return current_; }

 private:
  struct Block {
    std::vector<uint8_t> data;
    uint16_t lines = 0;
  };
  std::vector<Block> blocks_;
  size_t current_ = 0;
  size_t offset_ = 0;
  uint64_t total_ = 0;  // the true count; the 65535 cap applies only when it is read
};

}  // namespace engine
