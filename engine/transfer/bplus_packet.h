// CompuServe B (with the B+ extensions): quoting of control and C1 characters, the checksum and
// CRC checks, packet framing, and the incremental reader of what a host sends (packets,
// acknowledgements, wait-acknowledgements, enquiries, negative acknowledgements). Pure code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace xfer {

enum : uint8_t { B_ETX = 3, B_ENQ = 5, B_DLE = 16, B_XON = 17, B_XOFF = 19, B_NAK = 21 };
constexpr size_t kBDefaultPacket = 513;   // 512 data bytes and the packet type
constexpr size_t kBMaxPacket = 15 * 128 + 1;

// Which bytes are sent as DLE pairs.
struct BQuoteSet {
  uint32_t low = 0;    // bit n: control character n
  uint32_t high = 0;   // bit n: character 0x80 + n
  bool all = false;    // quote every control and C1 character (the parameter exchange)
  bool eightBit = false;  // C1 characters are quoted by the mask (agreed by B+)
  static BQuoteSet defaults();
  bool quotes(uint8_t b) const;
  void addFromParams(const uint8_t set[8]);  // the 8 quote-set bytes of a "+" packet
  void toParams(uint8_t set[8]) const;
};
// The lowest standard quote level (0..3) that quotes b, and the code sent for a level.
int bQuoteLevel(uint8_t b);
uint8_t bLevelCode(int level);
// The level sent when the host's parameters carry no quote set: the highest level among the
// characters the mask quotes.
int bMaskLevel(const BQuoteSet& q);

// Checks.
uint8_t bChecksumByte(uint8_t v, uint8_t b);
uint16_t bCrcByte(uint16_t c, uint8_t b);

// Appends b quoted by the set.
void bPutQuoted(std::vector<uint8_t>& out, uint8_t b, const BQuoteSet& q);
// The byte a DLE pair stands for.
inline uint8_t bUnquote(uint8_t c) { return c < 0x60 ? uint8_t(c & 0x9F) : uint8_t((c + 128) & 0x9F); }

// One packet: DLE "B", the sequence digit, the quoted data (type byte first), ETX, the check.
void bFramePacket(std::vector<uint8_t>& out, int seq, const uint8_t* data, size_t len, bool crc, const BQuoteSet& q);

// The reader of the host's bytes.
class BReader {
 public:
  enum Event {
    NONE,
    PACKET,     // seq and data hold a packet whose check was good
    ACK,        // DLE digit: value holds the digit
    WACK,       // DLE ";"
    ENQ,        // an enquiry (outside or inside a packet)
    NAK,
    BAD_CHECK,
    TOO_LONG,
    ETX_STRAY,  // ETX out of place
  };
  void setCrc(bool crc) { crc_ = crc; }
  void setMax(size_t max) { max_ = max; }
  Event feed(uint8_t b);
  int seq = 0;
  int value = 0;
  std::vector<uint8_t> data;

 private:
  enum State { IDLE, AFTER_DLE, SEQ, BODY, BODY_DLE, CHECK1, CHECK2 };
  State state_ = IDLE;
  bool crc_ = false;
  size_t max_ = kBDefaultPacket;
  uint16_t check_ = 0;
  uint8_t firstCheck_ = 0;
  bool checkDle_ = false;
  void add(uint8_t b) { check_ = crc_ ? bCrcByte(check_, b) : bChecksumByte(uint8_t(check_), b); }
};

}  // namespace xfer
