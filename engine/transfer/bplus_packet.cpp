// CompuServe B packets.
#include "bplus_packet.h"

#include "xfer_common.h"

namespace xfer {

// Builds and reads B packets: DLE 'B', a sequence digit, quoted data, ETX and a checksum byte or
// two CRC bytes. bFramePacket() writes a whole packet, while BReader::feed() takes one byte at a
// time and keeps its place between calls; seq and data are complete once it returns PACKET. Both
// compute the check over unquoted values, so the two ends agree whatever the quoting. BQuoteSet
// picks the control bytes to quote, and the level functions grade such a set.
BQuoteSet BQuoteSet::defaults() {
  BQuoteSet q;
  for (int c : {B_ETX, B_ENQ, B_DLE, B_XON, B_XOFF, B_NAK}) q.low |= 1u << c;
  return q;
}

bool BQuoteSet::quotes(uint8_t b) const {
  if (b < 32) return all || ((low >> b) & 1);
  if (b >= 0x80 && b <= 0x9F) return all || (eightBit && ((high >> (b - 0x80)) & 1));
  return false;
}

void BQuoteSet::addFromParams(const uint8_t set[8]) {
  for (int n = 0; n < 64; ++n) {
    // Bits run from the top of each byte: ETX, 3, is 0x10 in set[0], and 0x91, entry 49, is 0x40
    // in set[6].
    if (!(set[n / 8] & (0x80 >> (n & 7)))) continue;
    if (n < 32)
      low |= 1u << n;
    else
      high |= 1u << (n - 32);
  }
}

void BQuoteSet::toParams(uint8_t set[8]) const {
  for (int i = 0; i < 8; ++i) set[i] = 0;
  for (int n = 0; n < 64; ++n) {
    bool on = n < 32 ? ((low >> n) & 1) : ((high >> (n - 32)) & 1);
    if (on) set[n / 8] |= uint8_t(0x80 >> (n & 7));
  }
}

int bQuoteLevel(uint8_t b) {
  if (b == 0) return 1;
  if (b == B_ETX || b == B_ENQ || b == B_DLE || b == B_XON || b == B_XOFF || b == B_NAK) return 0;
  if (b < 32) return 3;
  if (b == 0x91 || b == 0x93) return 2;
  if (b >= 0x80 && b <= 0x9F) return 3;
  return 0;
}

uint8_t bLevelCode(int level) {
  // Levels 0 and 1 map crosswise, to 1 and 0; levels outside 0 to 3 are clamped first.
  static const uint8_t kCodes[4] = {1, 0, 2, 3};
  return kCodes[level < 0 ? 0 : level > 3 ? 3 : level];
}

int bMaskLevel(const BQuoteSet& q) {
  int level = 0;
  for (int c = 0; c < 0xA0 && level < 3; ++c) {
    if (c >= 32 && c < 0x80) continue;
    bool on = c < 32 ? ((q.low >> c) & 1) : ((q.high >> (c - 0x80)) & 1);
    if (on && bQuoteLevel(uint8_t(c)) > level) level = bQuoteLevel(uint8_t(c));
  }
  return level;
}

uint8_t bChecksumByte(uint8_t v, uint8_t b) {
  unsigned x = unsigned(v) << 1;
  // The carry is added back at the low end: 0xC0 doubles to 0x180 and becomes 0x81; adding 0x90
  // gives 0x111, which becomes 0x12.
  if (x > 255) x = (x & 0xFF) + 1;
  x += b;
  if (x > 255) x = (x & 0xFF) + 1;
  return uint8_t(x);
}

uint16_t bCrcByte(uint16_t c, uint8_t b) { return crc16Byte(c, b); }

void bPutQuoted(std::vector<uint8_t>& out, uint8_t b, const BQuoteSet& q) {
  if (!q.quotes(b)) {
    out.push_back(b);
    return;
  }
  out.push_back(B_DLE);
  // ETX, 0x03, goes out as 0x43 and 0x91 as 0x71, both outside the control ranges.
  out.push_back(b < 32 ? uint8_t(b + 64) : uint8_t(b - 32));
}

void bFramePacket(std::vector<uint8_t>& out, int seq, const uint8_t* data, size_t len, bool crc, const BQuoteSet& q) {
  uint16_t c = crc ? 0xFFFF : 0;
  auto add = [&](uint8_t b) { c = crc ? bCrcByte(c, b) : bChecksumByte(uint8_t(c), b); };
  out.push_back(B_DLE);
  out.push_back('B');
  uint8_t s = uint8_t('0' + (seq % 10));
  out.push_back(s);
  add(s);
  for (size_t i = 0; i < len; ++i) {
    add(data[i]);
    bPutQuoted(out, data[i], q);
  }
  // Sent bare, as this is what ends the data; an ETX within the data has to be quoted.
  out.push_back(B_ETX);
  add(B_ETX);
  if (crc) {
    bPutQuoted(out, uint8_t(c >> 8), q);
    bPutQuoted(out, uint8_t(c & 0xFF), q);
  } else {
    bPutQuoted(out, uint8_t(c), q);
  }
}

BReader::Event BReader::feed(uint8_t b) {
  switch (state_) {
    case IDLE:
      if (b == B_DLE) state_ = AFTER_DLE;
      else if (b == B_NAK) return NAK;
      else if (b == B_ENQ) return ENQ;
      else if (b == B_ETX) return ETX_STRAY;
      return NONE;
    case AFTER_DLE:
      state_ = IDLE;
      if (b >= '0' && b <= '9') {
        value = b - '0';
        return ACK;
      }
      if (b == ';') return WACK;
      if (b == B_ENQ) return ENQ;
      if (b == 'B') {
        state_ = SEQ;
        data.clear();
      }
      return NONE;
    case SEQ:
      // A bare ENQ drops the unfinished packet, so the caller can answer the host at once.
      if (b == B_ENQ) {
        state_ = IDLE;
        return ENQ;
      }
      if (b < '0' || b > '9') {
        state_ = IDLE;
        return BAD_CHECK;
      }
      seq = b - '0';
      check_ = crc_ ? 0xFFFF : 0;
      add(b);
      state_ = BODY;
      return NONE;
    case BODY:
      if (b == B_ETX) {
        // The ETX counts in the check, as in bFramePacket().
        add(b);
        checkDle_ = false;
        state_ = CHECK1;
        return NONE;
      }
      if (b == B_ENQ) {
        state_ = IDLE;
        return ENQ;
      }
      if (b == B_DLE) {
        state_ = BODY_DLE;
        return NONE;
      }
      [[fallthrough]];
    case BODY_DLE: {
      // A plain byte falls through with state_ still BODY and is kept as it is; only one after a
      // DLE is unquoted.
      uint8_t v = state_ == BODY_DLE ? bUnquote(b) : b;
      state_ = BODY;
      if (data.size() >= max_) {
        state_ = IDLE;
        return TOO_LONG;
      }
      data.push_back(v);
      add(v);
      return NONE;
    }
    case CHECK1:
    case CHECK2: {
      // Check bytes may be quoted too: the DLE is only noted, and the byte after it gives the
      // value.
      if (b == B_DLE && !checkDle_) {
        checkDle_ = true;
        return NONE;
      }
      uint8_t v = checkDle_ ? bUnquote(b) : b;
      checkDle_ = false;
      if (!crc_) {
        state_ = IDLE;
        return v == uint8_t(check_) ? PACKET : BAD_CHECK;
      }
      if (state_ == CHECK1) {
        firstCheck_ = v;
        state_ = CHECK2;
        return NONE;
      }
      state_ = IDLE;
      // Running the CRC over its own two bytes, high one first, leaves 0 when they match.
      uint16_t c = bCrcByte(bCrcByte(check_, firstCheck_), v);
      return c == 0 ? PACKET : BAD_CHECK;
    }
  }
  return NONE;
}

}  // namespace xfer
