// The LZW compressor (a child-sibling trie over a fixed area) and expander (prefix chains).
#include "xfer_lzw.h"

#include <algorithm>

namespace xfer {

// Turns plain bytes into variable-width codes and back, one direction per object, because both
// share the bit buffer, code width and byte table. After beginCompress, read pulls plain bytes
// through compressStep, drains the leftover bits behind code 257, then passes the source through
// unchanged. After beginExpand, write collects bits into codes, expandCode rebuilds their strings
// in outBuf_, and the sink gets one call per write. No widths are transmitted, so both sides must
// widen after the same code.
bool LzwCoder::allocTables() {
  if (child_.empty()) {
    child_.assign(kMaxCodes + 1, 0);
    sibling_.assign(kMaxCodes + 1, 0);
    byte_.assign(kMaxCodes + 1, 0);
    prefix_.assign(kMaxCodes + 1, 0);
    stack_.reserve(kMaxCodes + 1);
    outBuf_.reserve(8192);
  }
  return true;
}

// Leaves no source or sink: read then answers -1 and a non-empty write fails until a begin call.
void LzwCoder::freeTables() {
  child_ = {};
  sibling_ = {};
  byte_ = {};
  prefix_ = {};
  stack_ = {};
  outBuf_ = {};
  plain_ = nullptr;
  sink_ = nullptr;
  srcMode_ = SRC_PLAIN;
  expanding_ = false;
  active_ = 0;
}

// Only child_ needs clearing: sibling_ and byte_ are rewritten before an entry is linked. Zero can
// mean "no child" because children start at 258.
void LzwCoder::clearDictionary() {
  std::fill(child_.begin(), child_.end(), 0);
  width_ = 9;
  capacity_ = 512;
  nextCode_ = 258;
}

bool LzwCoder::beginCompress(PlainRead read, const uint64_t* plainCount, uint32_t lineSpeed) {
  if (!allocTables() || !read) return false;
  int first = read();
  if (first < 0) return false;  // no data: the plain reader stays
  plain_ = std::move(read);
  plainCount_ = plainCount;
  countAtClear_ = plainCount ? *plainCount : 0;
  uint32_t q = lineSpeed / 4000;
  // In plain bytes: 28800 gives q = 7 and 7 * 774 - 500 = 4918; speeds below 28000 use 4300.
  clearInterval_ = q > 6 ? uint64_t(q) * 774 - 500 : 4300;
  lastFullCleared_ = false;
  clearDictionary();
  lastByte_ = first;
  bits_ = 0;
  bitCount_ = 0;
  appendCode(256);
  srcMode_ = SRC_COMPRESS;
  active_ = 1;
  return true;
}

int LzwCoder::read() {
  switch (srcMode_) {
    case SRC_PLAIN: return plain_ ? plain_() : -1;
    case SRC_COMPRESS: return compressStep();
    case SRC_DRAIN:
    default:
      if (bitCount_ > 0) {
        int out = int(bits_ & 0xFF);
        bits_ >>= 8;
        // The last byte may hold fewer than 8 bits; its upper bits are zero padding.
        bitCount_ = std::max(0, bitCount_ - 8);
        return out;
      }
      srcMode_ = SRC_PLAIN;
      {
        int b = lastByte_;  // read but not coded; -1 at the end of the data
        lastByte_ = -1;
        return b;
      }
  }
}

int LzwCoder::compressStep() {
  if (bitCount_ < 8) {
    uint32_t prefix = uint32_t(lastByte_);
    for (;;) {
      int c = plain_();
      if (c == -2) return -2;
      if (c < 0) {
        appendCode(prefix);
        // The final prefix adds no entry here, but the expander adds one on reading it. At
        // nextCode_ 512 it therefore expects 257 in 10 bits.
        if (nextCode_ >= capacity_ && width_ < 12) {
          ++width_;
          capacity_ <<= 1;
        }
        appendCode(257);
        active_ = 0;
        srcMode_ = SRC_DRAIN;
        lastByte_ = -1;
        return read();
      }
      uint16_t k = child_[prefix];
      while (k && byte_[k] != uint8_t(c)) k = sibling_[k];
      if (k) {
        prefix = k;
        continue;
      }
      if (nextCode_ <= uint32_t(kMaxCodes - 1)) {
        byte_[nextCode_] = uint8_t(c);
        sibling_[nextCode_] = child_[prefix];
        child_[prefix] = uint16_t(nextCode_);
        child_[nextCode_] = 0;
      }
      ++nextCode_;
      appendCode(prefix);
      lastByte_ = c;
      break;
    }
  }
  int out = int(bits_ & 0xFF);
  bits_ >>= 8;
  bitCount_ -= 8;
  // nextCode_ runs one ahead of the expander's, which adds nothing for the first code after a
  // clear. 513 here matches 512 there, hence > here and >= in expandCode.
  if (nextCode_ > capacity_) {
    if (width_ < 12) {
      ++width_;
      capacity_ <<= 1;
    } else {
      uint64_t count = plainCount_ ? *plainCount_ : 0;
      bool clear = !plainCount_ || count - countAtClear_ >= clearInterval_ || lastFullCleared_;
      if (clear) {
        // Must precede clearDictionary: the expander still reads this code at 12 bits.
        appendCode(256);
        clearDictionary();
        countAtClear_ = count;
        lastFullCleared_ = true;
      } else {
        // Data that does not compress goes on plainly.
        appendCode(257);
        active_ = 2;
        srcMode_ = SRC_DRAIN;
        lastFullCleared_ = false;
      }
    }
  }
  return out;
}

bool LzwCoder::beginExpand(PlainWrite write) {
  if (!allocTables() || !write) return false;
  sink_ = std::move(write);
  for (int i = 0; i < 256; ++i) {
    byte_[size_t(i)] = uint8_t(i);
    prefix_[size_t(i)] = 0;
  }
  width_ = 9;
  capacity_ = 512;
  mask_ = 511;
  nextCode_ = 258;
  bits_ = 0;
  bitCount_ = 0;
  afterClear_ = true;
  prevCode_ = -1;
  failed_ = false;
  expanding_ = true;
  active_ = 1;
  return true;
}

bool LzwCoder::expandCode(uint32_t code) {
  if (code == 257) {
    expanding_ = false;
    active_ = 0;
    bits_ = 0;  // the rest of the byte is padding
    bitCount_ = 0;
    return true;
  }
  if (code == 256) {
    width_ = 9;
    capacity_ = 512;
    mask_ = 511;
    nextCode_ = 258;
    afterClear_ = true;
    return true;
  }
  if (afterClear_) {
    if (code >= 256) return false;
    outBuf_.push_back(uint8_t(code));
    prevCode_ = int(code);
    prevFirst_ = uint8_t(code);
    afterClear_ = false;
    return true;
  }
  if (code > nextCode_ || prevCode_ < 0) return false;
  stack_.clear();
  uint32_t c = code;
  // The code may name the entry about to be added. For "aaa" the codes are 97, 258: 258 is not
  // stored yet, so it is the previous string plus its own first byte, "aa".
  if (code == nextCode_) {
    stack_.push_back(prevFirst_);
    c = uint32_t(prevCode_);
  }
  // Every entry names a lower code, so the walk ends; the bound guards a broken table.
  for (int guard = 0; c >= 256 && guard < kMaxCodes; ++guard) {
    stack_.push_back(byte_[c]);
    c = prefix_[c];
  }
  if (c >= 256) return false;
  stack_.push_back(uint8_t(c));
  uint8_t first = uint8_t(c);
  for (size_t i = stack_.size(); i-- > 0;) outBuf_.push_back(stack_[i]);
  if (nextCode_ < uint32_t(kMaxCodes)) {
    prefix_[nextCode_] = uint16_t(prevCode_);
    byte_[nextCode_] = first;
    ++nextCode_;
  }
  prevCode_ = int(code);
  prevFirst_ = first;
  if (nextCode_ >= capacity_ && width_ < 12) {
    ++width_;
    capacity_ <<= 1;
    mask_ = capacity_ - 1;
  }
  return true;
}

bool LzwCoder::write(const uint8_t* data, size_t n) {
  outBuf_.clear();
  for (size_t i = 0; i < n; ++i) {
    if (!expanding_) {
      outBuf_.push_back(data[i]);
      continue;
    }
    bits_ |= uint64_t(data[i]) << bitCount_;
    bitCount_ += 8;
    // At most 7 bits remain after a code, so one more byte never completes two.
    if (bitCount_ >= width_) {
      uint32_t code = uint32_t(bits_ & mask_);
      // Remove the code at its old width first, since expandCode may change width_ or empty the
      // buffer.
      bits_ >>= width_;
      bitCount_ -= width_;
      if (!expandCode(code)) {
        // A corrupt stream: the rest goes nowhere and the protocol ends with an error.
        failed_ = true;
        expanding_ = false;
        active_ = 0;
        outBuf_.clear();
        return false;
      }
    }
  }
  bool ok = outBuf_.empty() || (sink_ && sink_(outBuf_.data(), outBuf_.size()));
  outBuf_.clear();
  return ok;
}

bool LzwCoder::write(uint8_t b) { return write(&b, 1); }

}  // namespace xfer
