// On-the-fly LZW coding between two ends of this product: codes of 9 to 12 bits packed least
// significant bit first, 256 clears the dictionary, 257 ends the compressed data (what
// follows is plain). The compressor sits between a sender's file reader and its block
// builder, the expander between a receiver's block parser and its file writer; each takes
// the place of the plain callback while it works and gives it back when the coded part ends.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace xfer {

class LzwCoder {
 public:
  using PlainRead = std::function<int()>;                       // a byte, -1 at the end, -2 on error
  using PlainWrite = std::function<bool(const uint8_t*, size_t)>;  // false on a write error

  static constexpr int kMaxCodes = 4096;

  bool allocTables();
  void freeTables();
  int isActive() const { return active_; }  // 0 off, 1 coding, 2 the compressor gave up

  // Compressor. plainCount (may be null) is the sender's count of plain bytes read; the line
  // speed (bits per second, 0 unknown) sets how often a full dictionary is cleared.
  bool beginCompress(PlainRead read, const uint64_t* plainCount, uint32_t lineSpeed);
  bool inSourceSlot() const { return srcMode_ != SRC_PLAIN; }
  int read();  // the next byte for the block builder: -1 at the end, -2 on a read error

  // Expander.
  bool beginExpand(PlainWrite write);
  bool inSinkSlot() const { return expanding_; }
  // A received data byte: expanded (or written plainly once the coded part ended).
  bool write(uint8_t b);
  bool write(const uint8_t* data, size_t n);
  bool expandFailed() const { return failed_; }

 private:
  enum SrcMode { SRC_PLAIN, SRC_COMPRESS, SRC_DRAIN };
  void clearDictionary();
  void appendCode(uint32_t code) {
    bits_ |= uint64_t(code) << bitCount_;
    bitCount_ += width_;
  }
  int compressStep();
  bool expandCode(uint32_t code);
  bool emit(uint8_t b);

  int active_ = 0;
  // Compressor state.
  PlainRead plain_;
  SrcMode srcMode_ = SRC_PLAIN;
  uint64_t bits_ = 0;
  int bitCount_ = 0;
  int width_ = 9;
  uint32_t capacity_ = 512;
  uint32_t nextCode_ = 258;
  int lastByte_ = -1;  // read and not yet coded (-1 at the end of the data)
  const uint64_t* plainCount_ = nullptr;
  uint64_t countAtClear_ = 0;
  uint64_t clearInterval_ = 4300;
  bool lastFullCleared_ = false;
  std::vector<uint16_t> child_, sibling_;
  std::vector<uint8_t> byte_;
  // Expander state.
  PlainWrite sink_;
  bool expanding_ = false;
  bool failed_ = false;
  bool afterClear_ = true;
  uint32_t mask_ = 511;
  int prevCode_ = -1;
  uint8_t prevFirst_ = 0;
  std::vector<uint16_t> prefix_;
  std::vector<uint8_t> stack_;
  std::vector<uint8_t> outBuf_;
};

}  // namespace xfer
