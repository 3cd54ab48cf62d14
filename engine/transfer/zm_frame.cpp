// ZMODEM headers, subpackets and escaping.
#include "zm_frame.h"

#include <algorithm>
#include <cstring>

#include "xfer_common.h"

namespace xfer {
namespace {

// Turns ZMODEM headers and data subpackets into escaped bytes for the line, and reads and checks
// those that arrive. A header has to precede its data in both directions: recvHeader leaves the
// kind in rxKind, from which recvData picks CRC-16 or CRC-32, and the header senders set txData32
// for sendData. The senders also share lastSent, because whether a CR is escaped depends on the
// byte before it. Reader failures come back as ZO_* codes and go through report into the transfer
// status, while a user's cancel leaves as a ZmCancelled exception.
constexpr uint8_t XON = 0x11, XOFF = 0x13, CAN = 0x18;
const char kHex[] = "0123456789abcdef";

// EC_ALWAYS is escaped in either mode, EC_CR after '@' or with escape-all, EC_CONTROL with
// escape-all only.
enum : uint8_t { EC_PLAIN = 0, EC_ALWAYS = 1, EC_CR = 2, EC_CONTROL = 3 };

// The bytes zdlRead hands on unchanged, with and without escape-all: everything but ZDLE, the
// flow control characters (dropped) and, with escape-all, the other control characters
// (dropped as line noise).
struct PlainTable {
  bool t[2][256];
  constexpr PlainTable() : t{} {
    for (int all = 0; all < 2; ++all) {
      for (int c = 0; c < 256; ++c) {
        bool plain;
        // These tests have to match zdlRead: recvData copies bytes marked plain without calling
        // it, so a wrong entry would put a dropped character or a bare ZDLE into the data.
        if (c == ZDLE) plain = false;
        else if (c & 0x60) plain = true;
        else if (c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80)) plain = false;
        else plain = !all;
        t[all][c] = plain;
      }
    }
  }
};
constexpr PlainTable kPlain;

// The escape class of a byte as sent.
constexpr uint8_t escClass(int b) {
  // Both control ranges, 0x00..0x1F and 0x80..0x9F, have these two bits clear; every other byte
  // leaves here.
  if (b & 0x60) return EC_PLAIN;
  switch (b) {
    // A bare 0x18 would start an escape at the reader, and bare XON or XOFF would be dropped there
    // as flow control.
    case 0x10: case 0x11: case 0x13: case 0x18: case 0x90: case 0x91: case 0x93: return EC_ALWAYS;
    case 0x0D: case 0x8D: return EC_CR;
    default: return EC_CONTROL;
  }
}

// The bytes the sender has to look at, with and without escape-all: those always escaped,
// CR (escaped after '@') and, with escape-all, every control character.
struct LookTable {
  bool t[2][256];
  constexpr LookTable() : t{} {
    for (int c = 0; c < 256; ++c) {
      uint8_t cls = escClass(c);
      t[0][c] = cls == EC_ALWAYS || cls == EC_CR;
      t[1][c] = cls != EC_PLAIN;
    }
  }
};
constexpr LookTable kLook;

// The CRCs of whole subpackets, eight bytes a step over tables of a byte followed by 0..7 zero
// bytes (the same sums as crc16Byte/crc32Byte, with independent lookups).
struct SliceTables {
  uint16_t t16[8][256];
  uint32_t t32[8][256];
  constexpr SliceTables() : t16{}, t32{} {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = uint16_t(i << 8);
      // CRC-16 shifts out the high bit first and CRC-32 below the low bit first, hence the
      // opposite shift directions here and in the lookups.
      for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
      t16[0][i] = c;
      uint32_t d = uint32_t(i);
      for (int k = 0; k < 8; ++k) d = (d & 1) ? (d >> 1) ^ 0xEDB88320u : d >> 1;
      t32[0][i] = d;
    }
    for (int k = 1; k < 8; ++k) {
      for (int i = 0; i < 256; ++i) {
        // Each table follows from the one before by running one more zero byte through the
        // register.
        uint16_t c = t16[k - 1][i];
        t16[k][i] = uint16_t((c << 8) ^ t16[0][c >> 8]);
        uint32_t d = t32[k - 1][i];
        t32[k][i] = (d >> 8) ^ t32[0][d & 0xFF];
      }
    }
  }
};
constexpr SliceTables kSlice;

uint16_t crc16Run(uint16_t crc, const uint8_t* p, size_t n) {
  const auto& t = kSlice.t16;
  for (; n >= 8; n -= 8, p += 8) {
    // The 16-bit register folds into the first two bytes only. p[0] has seven bytes behind it in
    // the step, so it uses t[7]; p[7] has none and uses t[0].
    crc = uint16_t(t[7][(crc >> 8) ^ p[0]] ^ t[6][(crc & 0xFF) ^ p[1]] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                   t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; n; --n) crc = crc16Byte(crc, *p++);
  return crc;
}

uint32_t crc32Run(uint32_t crc, const uint8_t* p, size_t n) {
  const auto& t = kSlice.t32;
  for (; n >= 8; n -= 8, p += 8) {
    // The 32-bit register covers four bytes, joined low byte first to match the CRC's bit order.
    uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n; --n) crc = crc32Byte(crc, *p++);
  return crc;
}

}  // namespace

// The entry is code + 4, so ZO_RESET (-4) reads entry 0 and ZCAN (16) reads entry 20, status 2.
// The table ends at code 24; the receiver passes 23 and 24 for certain failures to open its file.
int zmOutcomeStatus(int code) {
  static const int kTable[] = {
      /*-4*/ 9, /*-3*/ 3, /*-2*/ 5, /*-1*/ 7, /*0*/ 19, 19, 19, 0, 19, 0, 19, 1, 14, 19, 19, 0, 11, 19, 0, 14,
      /*16*/ 2, 0, 15, 15, /*20*/ 7, 0, 21, 23, 16,
  };
  int i = code + 4;
  if (i < 0 || i >= int(sizeof kTable / sizeof kTable[0])) return TV_XFS_GENERAL;
  return kTable[i];
}

ZmFrame::ZmFrame(TransferManager& mgr) : m(mgr) {
  buildEscTable();
  uint32_t speed = m.lineSpeed();
  // An unknown speed (0) keeps the default. A limit of zero would wrap round at recvHeader's first
  // decrement and allow some four billion stray bytes.
  if (speed) garbageLimit = speed;
}

void ZmFrame::buildEscTable() {
  for (int b = 0; b < 256; ++b) escTable_[b] = escClass(b);
}

// ---- Reading ------------------------------------------------------------------------------

int ZmFrame::readByte(uint32_t tenths) {
  // A byte that is already there is taken without a wait and without looking at the cancel state.
  int b = m.getByteNow();
  if (b >= 0) return b;
  for (;;) {
    b = m.readByte(tenths);
    if (b >= 0) return b;
    if (b == XR_TIMEOUT) return ZO_TIMEOUT;
    if (b == XR_LOST) return ZO_LOST;
    // The wait ended with neither a byte, a time-out nor a lost line, so the user's wishes are
    // looked at. A skip without an onSkip handler counts as a cancel.
    if (m.isAborted()) return ZO_RESET;
    int poll = m.pollCancel();
    if (poll == 1 || (poll == 2 && !onSkip)) {
      report(ZCAN);
      throw ZmCancelled{};
    }
    // The handler runs in the middle of a read and may send, as the receiver's does with its
    // ZRPOS. The wait then begins again with the full time.
    if (poll == 2) onSkip();
  }
}

// The result has four ranges: negative is an outcome, 0..0xFF a data byte, 0x100 plus a letter a
// frame end, and 0x1000 | ZCAN a cancel. Callers have to test for the upper two before narrowing
// to a byte.
int ZmFrame::zdlRead() {
  for (;;) {
    int c = readByte(timeout);
    if (c < 0) return c;
    if (c != ZDLE) {
      if (c & 0x60) return c;
      if (c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80)) continue;
      if (escapeAll) continue;
      return c;
    }
    int cans = 0;
    for (;;) {
      c = readByte(timeout);
      if (c < 0) return c;
      // CAN and ZDLE are the same value, 0x18. A run of fewer than five is passed over and the
      // next byte is decoded as if it followed a single ZDLE.
      if (c == CAN) {
        if (++cans >= 5) return 0x1000 | ZCAN;
        continue;
      }
      break;
    }
    if (c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80)) continue;
    // 'h' (0x68) becomes 0x168, which is ZF_CRCE, and so on up to 'k' for ZF_CRCW.
    if (c >= 'h' && c <= 'k') return 0x100 | c;
    // 0x7F and 0xFF have letters of their own because the XOR rule below yields only control
    // characters, such as 'X' (0x58) to 0x18.
    if (c == 'l') return 0x7F;
    if (c == 'm') return 0xFF;
    if ((c & 0x60) == 0x40) return c ^ 0x40;
    return ZO_ERROR;
  }
}

int ZmFrame::hexRead() {
  for (;;) {
    int c = readByte(timeout);
    if (c < 0) return c;
    // Hex headers are plain 7-bit text, so the high bit is discarded as possible parity.
    c &= 0x7F;
    if (c == XON || c == XOFF) continue;
    if (c == '\r' || c == '\n' || c == ZDLE) return c;
    if (escapeAll && c < 0x20) continue;
    return c;
  }
}

// Two digits, high one first: "1a" gives 1 << 4 | 10 = 26. A read outcome is passed up unchanged,
// and a character that is no digit gives ZO_ERROR.
int ZmFrame::hexByte() {
  int v = 0;
  for (int i = 0; i < 2; ++i) {
    int c = hexRead();
    if (c < 0) return c;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;  // lowercase only
    else return ZO_ERROR;
    v = v << 4 | d;
  }
  return v;
}

void ZmFrame::report(int code) {
  // These two leave the shown status and prevCode as they were.
  if (code == ZACK || code == ZO_SKIPPED) return;
  prevCode = curCode;
  curCode = code;
  // The offset makes the lowest code, ZO_RESET (-4), zero, as the status fields are unsigned.
  m.statusSet(SF_STATUS, uint32_t(code + 4));
  m.statusSet(SF_LAST_EVENT, uint32_t(prevCode + 4));
  if (code == ZO_ERROR) {
    m.statusSet(SF_TOTAL_RETRIES, ++errorCount);
  }
}

int ZmFrame::recvHeader() {
  // Each stray byte or false start takes one from the allowance, so endless noise ends in ZO_ERROR
  // even though no read times out.
  uint32_t allowance = garbageLimit;
  int cans = 0;
  int result;
  for (;;) {
    int c = readByte(timeout);
    if (c < 0) {
      result = c;
      break;
    }
    if ((c & 0x7F) == ZPAD) {
      // Any further pads, then ZDLE, then the kind.
      do {
        c = readByte(timeout);
      } while (c >= 0 && (c & 0x7F) == ZPAD);
      if (c < 0) {
        result = c;
        break;
      }
      if (c != ZDLE) {
        if (--allowance == 0) {
          result = ZO_ERROR;
          break;
        }
        continue;
      }
      c = readByte(timeout);
      if (c < 0) {
        result = c;
        break;
      }
      if (c == CAN) {
        // The ZDLE just read and this CAN are the first two of the five.
        cans = 2;
        bool cancelled = false;
        for (;;) {
          c = readByte(timeout);
          if (c != CAN) break;
          if (++cans >= 5) {
            cancelled = true;
            break;
          }
        }
        if (cancelled) {
          result = ZCAN;
          break;
        }
        if (c < 0) {
          result = c;
          break;
        }
        if (--allowance == 0) {
          result = ZO_ERROR;
          break;
        }
        continue;
      }
      if (c == ZBIN || c == ZBIN32) {
        // The CRC length: with the type and four header bytes, 7 or 9 bytes are read.
        int n = c == ZBIN ? 2 : 4;
        uint8_t buf[9];
        bool bad = false;
        for (int i = 0; i < 5 + n; ++i) {
          int d = zdlRead();
          // A frame end has no place inside a header and counts as damage; only the cancel code
          // keeps its meaning.
          if (d < 0 || d > 0xFF) {
            result = d < 0 ? d : (d == (0x1000 | ZCAN) ? int(ZCAN) : int(ZO_ERROR));
            bad = true;
            break;
          }
          buf[i] = uint8_t(d);
        }
        if (bad) break;
        if (c == ZBIN) {
          // A CRC run over data and its own CRC leaves a fixed remainder: zero for CRC-16,
          // 0xDEBB20E3 for the inverted CRC-32. The sent CRC need not be extracted.
          if (xmdmCrc16(0, buf, 7) != 0) {
            result = ZO_ERROR;
            break;
          }
        } else if (crc32Update(0xFFFFFFFFu, buf, 9) != 0xDEBB20E3u) {
          result = ZO_ERROR;
          break;
        }
        rxKind = c;
        // Stored only after the check, so a damaged header leaves rxKind and rxHdr as the last
        // good one set them.
        std::memcpy(rxHdr, buf + 1, 4);
        result = buf[0];
        break;
      }
      if (c == ZHEX) {
        uint8_t buf[7];
        bool bad = false;
        for (int i = 0; i < 7; ++i) {
          int d = hexByte();
          if (d < 0) {
            result = d;
            bad = true;
            break;
          }
          buf[i] = uint8_t(d);
        }
        if (bad) break;
        if (xmdmCrc16(0, buf, 7) != 0) {
          result = ZO_ERROR;
          break;
        }
        // CR (or CR with the high bit) and LF, when they come.
        if (m.inputWaiting()) {
          int e = m.getByteNow();
          if ((e & 0x7F) == '\r' && m.inputWaiting()) m.getByteNow();  // the LF
        }
        rxKind = ZHEX;
        std::memcpy(rxHdr, buf + 1, 4);
        result = buf[0];
        break;
      }
      if (--allowance == 0) {
        result = ZO_ERROR;
        break;
      }
      continue;
    }
    // Cancel strings come without a pad: five CANs in a row end the wait.
    if (c == CAN) {
      if (++cans >= 5) {
        result = ZCAN;
        break;
      }
    } else {
      cans = 0;
    }
    if (--allowance == 0) {
      result = ZO_ERROR;
      break;
    }
  }
  // A header can pass its CRC with a type above 19. Returned as it is, type 20 or 21 would be
  // taken for ZO_TOO_LONG or ZO_SKIPPED.
  if (result > ZSTDERR) result = ZO_ERROR;
  report(result);
  return result;
}

int ZmFrame::recvData(uint8_t* buf, size_t max, size_t* count) {
  *count = 0;
  // Data after a hex header use CRC-16 too.
  bool c32 = rxKind == ZBIN32;
  uint32_t crc32 = 0xFFFFFFFFu;
  uint16_t crc16 = 0;
  size_t n = 0;
  for (;;) {
    // Fast path: the run of bytes already read ahead that zdlRead would hand on unchanged goes
    // straight into the buffer; zdlRead takes everything else (escapes, flow control, ends).
    size_t ahead = 0;
    const uint8_t* p = m.inputAhead(&ahead);
    const bool* plain = kPlain.t[escapeAll ? 1 : 0];
    // With the buffer full, lim is 0 and zdlRead gets the next byte: a frame end is still
    // accepted, so exactly max bytes fit, while another data byte is too long.
    size_t run = 0, lim = std::min(ahead, max - n);
    while (run < lim && plain[p[run]]) ++run;
    if (run) {
      // The bytes are still the manager's, so they are summed and copied before inputTake gives
      // them up.
      if (c32) crc32 = crc32Run(crc32, p, run);
      else crc16 = crc16Run(crc16, p, run);
      std::memcpy(buf + n, p, run);
      n += run;
      m.inputTake(run);
      continue;
    }
    int c = zdlRead();
    if (c < 0) {
      report(c);
      return c;
    }
    // Without this test the cancel code, 0x1010, would be stored below as data byte 0x10.
    if (c == (0x1000 | ZCAN)) {
      report(ZCAN);
      return ZCAN;
    }
    if (c & 0x100) {
      // The frame-end letter belongs to the CRC although it is not data: 0x168 is summed as 0x68.
      uint8_t end = uint8_t(c);
      if (c32) crc32 = crc32Byte(crc32, end);
      else crc16 = crc16Byte(crc16, end);
      int need = c32 ? 4 : 2;
      uint8_t tail[4];
      for (int i = 0; i < need; ++i) {
        int d = zdlRead();
        if (d < 0 || d > 0xFF) {
          int r = d < 0 ? d : (d == (0x1000 | ZCAN) ? int(ZCAN) : int(ZO_ERROR));
          report(r);
          return r;
        }
        tail[i] = uint8_t(d);
      }
      bool ok;
      if (c32) ok = crc32Update(crc32, tail, 4) == 0xDEBB20E3u;
      else ok = xmdmCrc16(crc16, tail, 2) == 0;
      if (!ok) {
        report(ZO_ERROR);
        return ZO_ERROR;
      }
      *count = n;
      return c;
    }
    if (n >= max) {
      // The status shows the over-long subpacket, but the caller gets the same code as for a
      // damaged one.
      report(ZO_TOO_LONG);
      return ZO_ERROR;
    }
    buf[n++] = uint8_t(c);
    if (c32) crc32 = crc32Byte(crc32, uint8_t(c));
    else crc16 = crc16Byte(crc16, uint8_t(c));
  }
}

// ---- Sending ------------------------------------------------------------------------------

void ZmFrame::putEscaped(uint8_t b) {
  uint8_t cls = escTable_[b];
  bool esc = cls == EC_ALWAYS || (cls == EC_CR && (escapeAll || (lastSent & 0x7F) == '@')) ||
             (cls == EC_CONTROL && escapeAll);
  if (esc) {
    m.put(ZDLE);
    m.put(uint8_t(b ^ 0x40));
  } else {
    m.put(b);
  }
  lastSent = b;
}

void ZmFrame::putEscapedBlock(const uint8_t* data, size_t n) {
  uint8_t tmp[2 * 1024 + 16];
  size_t k = 0;
  const bool* look = kLook.t[escapeAll ? 1 : 0];
  size_t i = 0;
  while (i < n) {
    // The run of bytes that go out as they are is copied in one piece (as far as tmp holds);
    // the byte after it is escaped when it has to be.
    size_t lim = std::min(n, i + (sizeof tmp - 2 - k));
    // The limit leaves two bytes of tmp free, enough for an escape pair after the run.
    size_t j = i;
    while (j < lim && !look[data[j]]) ++j;
    std::memcpy(tmp + k, data + i, j - i);
    k += j - i;
    i = j;
    if (i < lim) {
      uint8_t b = data[i];
      // The first byte of a block looks back to the previous call through lastSent.
      uint8_t prev = i ? data[i - 1] : lastSent;
      // Without escape-all, only a CR can reach the '@' test unescaped: '@', 0x0D goes out as '@',
      // 0x18, 0x4D, while a CR after another byte goes out bare.
      if (escTable_[b] == EC_ALWAYS || escapeAll || (prev & 0x7F) == '@') {
        tmp[k++] = ZDLE;
        tmp[k++] = uint8_t(b ^ 0x40);
      } else {
        tmp[k++] = b;
      }
      ++i;
    }
    if (k >= sizeof tmp - 2) {
      m.putBytes(tmp, k);
      k = 0;
    }
  }
  // Holds the byte before escaping; an empty block leaves it alone.
  if (n) lastSent = data[n - 1];
  m.putBytes(tmp, k);
}

void ZmFrame::sendHexHeader(int type, const uint8_t* hdr) {
  uint8_t raw[5] = {uint8_t(type), hdr[0], hdr[1], hdr[2], hdr[3]};
  uint16_t crc = xmdmCrc16(0, raw, 5);
  uint8_t out[32];
  size_t k = 0;
  out[k++] = ZPAD;
  out[k++] = ZPAD;
  out[k++] = ZDLE;
  out[k++] = ZHEX;
  for (uint8_t b : raw) {
    // Every field is sent as two lowercase digits, ZFIN (8) as "08", so nothing after the ZDLE
    // needs escaping.
    out[k++] = uint8_t(kHex[b >> 4]);
    out[k++] = uint8_t(kHex[b & 15]);
  }
  for (uint8_t b : {uint8_t(crc >> 8), uint8_t(crc)}) {
    out[k++] = uint8_t(kHex[b >> 4]);
    out[k++] = uint8_t(kHex[b & 15]);
  }
  out[k++] = '\r';
  out[k++] = 0x8A;
  // The XON restarts a far end stopped by a stray XOFF; ZACK and ZFIN go without it.
  if (type != ZACK && type != ZFIN) out[k++] = XON;
  m.putBytes(out, k);
  m.flushOut();
  lastSent = out[k - 1];
  // Data sent after a hex header must carry CRC-16, as recvData expects.
  txData32 = false;
}

void ZmFrame::sendBinHeader(int type, const uint8_t* hdr) {
  uint8_t raw[5] = {uint8_t(type), hdr[0], hdr[1], hdr[2], hdr[3]};
  m.put(ZPAD);
  m.put(ZDLE);
  if (crc32Tx) {
    m.put(ZBIN32);
    putEscapedBlock(raw, 5);
    // Inverted and sent low byte first, which gives the fixed remainder the reader compares with.
    // The CRC-16 below goes high byte first and is not inverted.
    uint32_t crc = ~crc32Update(0xFFFFFFFFu, raw, 5);
    uint8_t c[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
    putEscapedBlock(c, 4);
    txData32 = true;
  } else {
    m.put(ZBIN);
    putEscapedBlock(raw, 5);
    uint16_t crc = xmdmCrc16(0, raw, 5);
    uint8_t c[2] = {uint8_t(crc >> 8), uint8_t(crc)};
    putEscapedBlock(c, 2);
    txData32 = false;
  }
  // ZDATA stays in the output for its data to follow; other headers go out at once.
  if (type != ZDATA) m.flushOut();
}

void ZmFrame::sendData(const uint8_t* data, size_t n, int frameEnd) {
  putEscapedBlock(data, n);
  uint8_t end = uint8_t(frameEnd & 0xFF);
  // The frame end goes out as ZDLE and the bare letter, not through the escaper, which would pass
  // it without the ZDLE that marks it.
  m.put(ZDLE);
  m.put(end);
  lastSent = end;
  if (txData32) {
    // The sum runs over the bytes before escaping, then the frame-end letter, in the order
    // recvData adds them.
    uint32_t crc = crc32Run(0xFFFFFFFFu, data, n);
    crc = ~crc32Byte(crc, end);
    uint8_t c[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
    putEscapedBlock(c, 4);
  } else {
    uint16_t crc = crc16Byte(crc16Run(0, data, n), end);
    uint8_t c[2] = {uint8_t(crc >> 8), uint8_t(crc)};
    putEscapedBlock(c, 2);
  }
  // ZF_CRCW asks for an answer, so the subpacket must leave now; the other ends may wait in the
  // output.
  if (frameEnd == ZF_CRCW) {
    m.put(XON);
    m.flushOut();
  }
}

void ZmFrame::sendCancel() {
  uint8_t s[20];
  // Ten CANs are twice the five in a row that recvHeader needs, so some may be lost. The
  // backspaces remove them from the screen if a terminal gets them.
  std::memset(s, CAN, 10);
  std::memset(s + 10, 0x08, 10);
  m.putBytes(s, sizeof s);
  m.flushOut();
  // Input still held from before the cancel is thrown away.
  m.purgeInput();
}

}  // namespace xfer
