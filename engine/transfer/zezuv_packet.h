// ZezuvOraveviv packets: the stream escape of 0x01, the sum and CRC checks, data blocks, the
// control packets in their printable (receiver to sender) and 8-bit (sender to receiver)
// variants, their readers, and the command words. Pure code: bytes in, bytes out.
#pragma once
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace xfer {

constexpr uint8_t kZezuvLead = 0x01;
constexpr size_t kZezuvMaxText = 253;
constexpr uint32_t kZezuvMaxBlock = 16384;

inline uint16_t zezuvCrcByte(uint16_t c, uint8_t b) {
  c = uint16_t((c >> 4) ^ (((c ^ b) & 0xF) * 0x1081));
  c = uint16_t((c >> 4) ^ (((c ^ (b >> 4)) & 0xF) * 0x1081));
  return c;
}
uint16_t zezuvCrc(const uint8_t* data, size_t n, uint16_t c = 0);
uint16_t zezuvSum(const uint8_t* data, size_t n, uint16_t s = 0);

// Appends b with the stream escape (0x01 doubled).
inline void zezuvPutEscaped(std::vector<uint8_t>& out, uint8_t b) {
  out.push_back(b);
  if (b == kZezuvLead) out.push_back(b);
}

// A control packet under construction.
class ZezuvPacket {
 public:
  explicit ZezuvPacket(uint8_t type = 'c') : type_(type) {}
  // The length byte bounds the text further: 91 characters printable, 252 in 8-bit mode.
  void setLimit(size_t limit) { limit_ = std::min(limit, kZezuvMaxText); }
  void reset(uint8_t type) {
    type_ = type;
    text_.clear();
  }
  // Appends one command and its ";"; false (nothing added) when the text would pass 253.
  bool add(const std::string& command);
  uint8_t type() const { return type_; }
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  uint8_t type_;
  std::string text_;
  size_t limit_ = kZezuvMaxText;
};

// The sequence counter shared by blocks and packets: 0..93 printable, 0..255 8-bit.
inline int zezuvNextSeq(int n, bool printable) { return printable ? (n + 1) % 94 : (n + 1) % 256; }

// The wire bytes of one packet copy. printable: length and sequence characters + 32 and the
// printable 12-bit sum; else raw, with the CRC (crc) or the 16-bit sum. erase: every byte
// followed by a backspace, the copy closed by a blank and a backspace.
void zezuvFramePacket(std::vector<uint8_t>& out, uint8_t type, int seq, const std::string& text, bool printable,
                      bool crc, bool erase);

// Reads printable packets (the sender's side): bytes that are not printable are skipped.
class ZezuvPrintableReader {
 public:
  enum Result { NONE, PACKET, DROPPED };
  Result feed(uint8_t b);
  uint8_t type = 0;
  int seq = 0;
  std::string text;

 private:
  bool active_ = false;
  std::string raw_;  // type, length, sequence, text, two check characters
  size_t need_ = 0;
};

// Reads an 8-bit packet after the data reader met 0x01 and the type byte; the bytes fed are
// the packet's (unescaped) bytes after the type.
class ZezuvBinaryReader {
 public:
  enum Result { NEED_MORE, PACKET, BAD };
  void start(uint8_t type) {
    raw_.assign(1, type);
    need_ = 0;
  }
  Result feed(uint8_t b, bool crc);
  uint8_t type() const { return raw_.empty() ? 0 : raw_[0]; }
  int seq = 0;
  std::string text;

 private:
  std::vector<uint8_t> raw_;
  size_t need_ = 0;  // bytes still to come once the length is known
};

// Unescapes the stream: data bytes, or the start of a packet with its first byte.
class ZezuvStream {
 public:
  enum Kind { NEED_MORE, DATA, PACKET_START };
  Kind feed(uint8_t b, uint8_t* out) {
    if (lead_) {
      lead_ = false;
      *out = b;
      return b == kZezuvLead ? DATA : PACKET_START;
    }
    if (b == kZezuvLead) {
      lead_ = true;
      return NEED_MORE;
    }
    *out = b;
    return DATA;
  }
  void reset() { lead_ = false; }

 private:
  bool lead_ = false;
};

struct ZezuvCommand {
  char letter = 0;
  std::string args;  // the text after the letter
  // Numbers of the argument list ("1,200" -> 1, 200); missing ones are -1.
  int64_t num(size_t index) const;
  // The text after the first comma (a file name, a product name).
  std::string tail() const;
};
// Splits a packet text into its commands ("V100,Name;T2;" -> V, T).
std::vector<ZezuvCommand> zezuvParseCommands(const std::string& text);

// A file name whose data are already compressed (".ARC", ".LZH", ".PAK", ".ZIP", ".ZOO").
bool zezuvIsCompressedName(const std::string& name);

}  // namespace xfer
