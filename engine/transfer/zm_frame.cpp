// ZMODEM headers, subpackets and escaping.
#include "zm_frame.h"

#include <cstring>

#include "xfer_common.h"

namespace xfer {
namespace {

constexpr uint8_t XON = 0x11, XOFF = 0x13, CAN = 0x18;
const char kHex[] = "0123456789abcdef";

enum : uint8_t { EC_PLAIN = 0, EC_ALWAYS = 1, EC_CR = 2, EC_CONTROL = 3 };

}  // namespace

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
  if (speed) garbageLimit = speed;
}

void ZmFrame::buildEscTable() {
  for (int b = 0; b < 256; ++b) {
    uint8_t cls = EC_PLAIN;
    if (!(b & 0x60)) {
      switch (b) {
        case 0x10: case 0x11: case 0x13: case 0x18: case 0x90: case 0x91: case 0x93: cls = EC_ALWAYS; break;
        case 0x0D: case 0x8D: cls = EC_CR; break;
        default: cls = EC_CONTROL; break;
      }
    }
    escTable_[b] = cls;
  }
}

// ---- Reading ------------------------------------------------------------------------------

int ZmFrame::readByte(uint32_t tenths) {
  int b = m.getByteNow();
  if (b >= 0) return b;
  for (;;) {
    b = m.readByte(tenths);
    if (b >= 0) return b;
    if (b == XR_TIMEOUT) return ZO_TIMEOUT;
    if (b == XR_LOST) return ZO_LOST;
    if (m.isAborted()) return ZO_RESET;
    int poll = m.pollCancel();
    if (poll == 1 || (poll == 2 && !onSkip)) {
      report(ZCAN);
      throw ZmCancelled{};
    }
    if (poll == 2) onSkip();
  }
}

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
      if (c == CAN) {
        if (++cans >= 5) return 0x1000 | ZCAN;
        continue;
      }
      break;
    }
    if (c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80)) continue;
    if (c >= 'h' && c <= 'k') return 0x100 | c;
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
    c &= 0x7F;
    if (c == XON || c == XOFF) continue;
    if (c == '\r' || c == '\n' || c == ZDLE) return c;
    if (escapeAll && c < 0x20) continue;
    return c;
  }
}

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
  if (code == ZACK || code == ZO_SKIPPED) return;
  prevCode = curCode;
  curCode = code;
  m.statusSet(SF_STATUS, uint32_t(code + 4));
  m.statusSet(SF_LAST_EVENT, uint32_t(prevCode + 4));
  if (code == ZO_ERROR) {
    m.statusSet(SF_TOTAL_RETRIES, ++errorCount);
  }
}

int ZmFrame::recvHeader() {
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
        int n = c == ZBIN ? 2 : 4;
        uint8_t buf[9];
        bool bad = false;
        for (int i = 0; i < 5 + n; ++i) {
          int d = zdlRead();
          if (d < 0 || d > 0xFF) {
            result = d < 0 ? d : (d == (0x1000 | ZCAN) ? int(ZCAN) : int(ZO_ERROR));
            bad = true;
            break;
          }
          buf[i] = uint8_t(d);
        }
        if (bad) break;
        if (c == ZBIN) {
          if (xmdmCrc16(0, buf, 7) != 0) {
            result = ZO_ERROR;
            break;
          }
        } else if (crc32Update(0xFFFFFFFFu, buf, 9) != 0xDEBB20E3u) {
          result = ZO_ERROR;
          break;
        }
        rxKind = c;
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
  if (result > ZSTDERR) result = ZO_ERROR;
  report(result);
  return result;
}

int ZmFrame::recvData(uint8_t* buf, size_t max, size_t* count) {
  *count = 0;
  bool c32 = rxKind == ZBIN32;
  uint32_t crc32 = 0xFFFFFFFFu;
  uint16_t crc16 = 0;
  size_t n = 0;
  for (;;) {
    int c = zdlRead();
    if (c < 0) {
      report(c);
      return c;
    }
    if (c == (0x1000 | ZCAN)) {
      report(ZCAN);
      return ZCAN;
    }
    if (c & 0x100) {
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
  uint8_t last = lastSent;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = data[i];
    uint8_t cls = escTable_[b];
    if (cls != EC_PLAIN &&
        (cls == EC_ALWAYS || escapeAll || (cls == EC_CR && (last & 0x7F) == '@'))) {
      tmp[k++] = ZDLE;
      tmp[k++] = uint8_t(b ^ 0x40);
    } else {
      tmp[k++] = b;
    }
    last = b;
    if (k >= sizeof tmp - 2) {
      m.putBytes(tmp, k);
      k = 0;
    }
  }
  lastSent = last;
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
    out[k++] = uint8_t(kHex[b >> 4]);
    out[k++] = uint8_t(kHex[b & 15]);
  }
  for (uint8_t b : {uint8_t(crc >> 8), uint8_t(crc)}) {
    out[k++] = uint8_t(kHex[b >> 4]);
    out[k++] = uint8_t(kHex[b & 15]);
  }
  out[k++] = '\r';
  out[k++] = 0x8A;
  if (type != ZACK && type != ZFIN) out[k++] = XON;
  m.putBytes(out, k);
  m.flushOut();
  lastSent = out[k - 1];
  txData32 = false;
}

void ZmFrame::sendBinHeader(int type, const uint8_t* hdr) {
  uint8_t raw[5] = {uint8_t(type), hdr[0], hdr[1], hdr[2], hdr[3]};
  m.put(ZPAD);
  m.put(ZDLE);
  if (crc32Tx) {
    m.put(ZBIN32);
    putEscapedBlock(raw, 5);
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
  if (type != ZDATA) m.flushOut();
}

void ZmFrame::sendData(const uint8_t* data, size_t n, int frameEnd) {
  putEscapedBlock(data, n);
  uint8_t end = uint8_t(frameEnd & 0xFF);
  m.put(ZDLE);
  m.put(end);
  lastSent = end;
  if (txData32) {
    uint32_t crc = crc32Update(0xFFFFFFFFu, data, n);
    crc = ~crc32Byte(crc, end);
    uint8_t c[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
    putEscapedBlock(c, 4);
  } else {
    uint16_t crc = crc16Byte(xmdmCrc16(0, data, n), end);
    uint8_t c[2] = {uint8_t(crc >> 8), uint8_t(crc)};
    putEscapedBlock(c, 2);
  }
  if (frameEnd == ZF_CRCW) {
    m.put(XON);
    m.flushOut();
  }
}

void ZmFrame::sendCancel() {
  uint8_t s[20];
  std::memset(s, CAN, 10);
  std::memset(s + 10, 0x08, 10);
  m.putBytes(s, sizeof s);
  m.flushOut();
  m.purgeInput();
}

}  // namespace xfer
