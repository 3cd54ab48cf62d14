// A scripted ZMODEM end for the tests, written from the public protocol description and kept
// apart from the engine's own frame layer: hex and binary headers, data subpackets with their
// escapes and CRCs (CRC-16 and CRC-32, computed bit by bit here), over one end of a socket.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "xfer_harness.h"

namespace zwire {

constexpr uint8_t ZPAD = '*', ZDLE = 0x18, XON = 0x11, XOFF = 0x13;
enum : int {
  ZRQINIT = 0, ZRINIT = 1, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6, ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11,
  ZCRC = 13, ZCAN = 16,
};
// Frame ends.
constexpr int ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k';
// Results of the readers besides a header type.
constexpr int kTimeout = -2, kClosed = -3, kBadCrc = -1;

inline uint16_t crc16(const uint8_t* p, size_t n, uint16_t c = 0) {
  for (size_t i = 0; i < n; ++i) {
    c ^= uint16_t(p[i] << 8);
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
  }
  return c;
}
inline uint32_t crc32(const uint8_t* p, size_t n, uint32_t c = 0xFFFFFFFFu) {
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return c;
}

struct Header {
  int type = kTimeout;
  uint32_t pos = 0;  // the four bytes, least significant first
  uint8_t f[4] = {0, 0, 0, 0};
  char kind = 0;
};

struct Sub {
  std::vector<uint8_t> data;
  int end = 0;  // the frame end letter, or kTimeout / kClosed
  bool ok = false;
};

class Wire {
 public:
  explicit Wire(int fd) : fd_(fd) {}
  int timeoutMs = 20000;
  bool cancelSeen = false;  // five CANs came in a row

  // ---- Reading ----
  int byte() {
    if (at_ < in_.size()) return in_[at_++];
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return kTimeout;
    uint8_t buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return kClosed;
    in_.assign(buf, buf + n);
    at_ = 0;
    return in_[at_++];
  }
  // An escaped byte: the value, 0x100 | letter for a frame end, or a reader result.
  int zdl() {
    for (;;) {
      int c = byte();
      if (c < 0) return c;
      if ((c & 0x7F) == XON || (c & 0x7F) == XOFF) continue;
      if (c != ZDLE) return c;
      int cans = 1;
      do {
        c = byte();
        if (c < 0) return c;
      } while (c == ZDLE && ++cans < 5);
      if (cans >= 5) {
        cancelSeen = true;
        return kClosed;
      }
      if (c >= 'h' && c <= 'k') return 0x100 | c;
      if (c == 'l') return 0x7F;
      if (c == 'm') return 0xFF;
      return c ^ 0x40;
    }
  }
  // The next header; garbage before it is passed over.
  Header header() {
    Header h;
    for (;;) {
      int c = byte();
      if (c < 0) {
        h.type = c;
        return h;
      }
      if (c == ZDLE && ++cans_ >= 5) {
        cancelSeen = true;
        h.type = ZCAN;
        return h;
      }
      if (c != ZDLE) cans_ = 0;
      if ((c & 0x7F) != ZPAD) continue;
      do c = byte();
      while ((c & 0x7F) == ZPAD);
      if (c != ZDLE) continue;
      c = byte();
      if (c == 'B') return hexHeader();
      if (c == 'A' || c == 'C') return binHeader(c);
    }
  }
  // A data subpacket after a header of KIND. dropFrameZdle: the ZDLE before the frame end is
  // lost on the line, as a noisy line loses a byte, so the letter and the CRC read as data.
  Sub sub(char kind, bool dropFrameZdle = false) {
    Sub s;
    bool c32 = kind == 'C';
    for (;;) {
      int c = zdl();
      if (c < 0) {
        s.end = c;
        return s;
      }
      if (c & 0x100) {
        if (dropFrameZdle) {
          dropFrameZdle = false;
          s.data.push_back(uint8_t(c));
          continue;
        }
        s.end = c & 0xFF;
        uint8_t tail[4];
        for (int i = 0; i < (c32 ? 4 : 2); ++i) {
          int d = zdl();
          if (d < 0 || d > 0xFF) {
            s.end = d < 0 ? d : kBadCrc;
            return s;
          }
          tail[i] = uint8_t(d);
        }
        std::vector<uint8_t> all = s.data;
        all.push_back(uint8_t(s.end));
        if (c32) {
          uint32_t v = ~crc32(all.data(), all.size());
          s.ok = tail[0] == uint8_t(v) && tail[1] == uint8_t(v >> 8) && tail[2] == uint8_t(v >> 16) &&
                 tail[3] == uint8_t(v >> 24);
        } else {
          uint16_t v = crc16(all.data(), all.size());
          s.ok = tail[0] == uint8_t(v >> 8) && tail[1] == uint8_t(v);
        }
        return s;
      }
      s.data.push_back(uint8_t(c));
    }
  }

  // ---- Sending ----
  void send(const std::vector<uint8_t>& b) {
    size_t off = 0;
    while (off < b.size()) {
      // The other end may have closed already: no SIGPIPE for that.
      ssize_t w = ::send(fd_, b.data() + off, b.size() - off, MSG_NOSIGNAL);
      if (w <= 0) return;
      off += size_t(w);
    }
  }
  void hex(int type, uint32_t pos) {
    uint8_t raw[5] = {uint8_t(type), uint8_t(pos), uint8_t(pos >> 8), uint8_t(pos >> 16), uint8_t(pos >> 24)};
    hexFlags(raw);
  }
  void hexFlags(const uint8_t raw[5]) {
    static const char kHex[] = "0123456789abcdef";
    std::vector<uint8_t> out = {ZPAD, ZPAD, ZDLE, 'B'};
    uint16_t c = crc16(raw, 5);
    uint8_t all[7] = {raw[0], raw[1], raw[2], raw[3], raw[4], uint8_t(c >> 8), uint8_t(c)};
    for (uint8_t b : all) {
      out.push_back(uint8_t(kHex[b >> 4]));
      out.push_back(uint8_t(kHex[b & 15]));
    }
    out.push_back('\r');
    out.push_back(0x8A);
    if (raw[0] != ZACK && raw[0] != ZFIN) out.push_back(XON);
    send(out);
  }
  // A binary header with CRC-16 and its data subpacket (the bytes every sender escapes:
  // ZDLE and flow control); spoil: the CRC is wrong.
  void binHeader16(int type, uint32_t pos) {
    uint8_t raw[5] = {uint8_t(type), uint8_t(pos), uint8_t(pos >> 8), uint8_t(pos >> 16), uint8_t(pos >> 24)};
    std::vector<uint8_t> out = {ZPAD, ZDLE, 'A'};
    uint16_t c = crc16(raw, 5);
    for (uint8_t b : raw) escaped(out, b);
    escaped(out, uint8_t(c >> 8));
    escaped(out, uint8_t(c));
    send(out);
  }
  // loseZdle: the ZDLE before the frame end is left out, as a line that loses a byte would.
  void data16(const uint8_t* p, size_t n, int end, bool spoil = false, bool loseZdle = false) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) escaped(out, p[i]);
    if (!loseZdle) out.push_back(ZDLE);
    out.push_back(uint8_t(end));
    std::vector<uint8_t> all(p, p + n);
    all.push_back(uint8_t(end));
    uint16_t c = crc16(all.data(), all.size());
    if (spoil) c ^= 0x0101;
    escaped(out, uint8_t(c >> 8));
    escaped(out, uint8_t(c));
    if (end == ZCRCW) out.push_back(XON);
    send(out);
  }

 private:
  static void escaped(std::vector<uint8_t>& out, uint8_t b) {
    if (b == ZDLE || (b & 0x7F) == 0x10 || (b & 0x7F) == XON || (b & 0x7F) == XOFF) {
      out.push_back(ZDLE);
      out.push_back(uint8_t(b ^ 0x40));
    } else {
      out.push_back(b);
    }
  }
  Header hexHeader() {
    Header h;
    h.kind = 'B';
    uint8_t v[7];
    for (auto& x : v) {
      int d = 0;
      for (int k = 0; k < 2; ++k) {
        int c = byte();
        if (c < 0) {
          h.type = c;
          return h;
        }
        c &= 0x7F;
        d = d << 4 | (c >= 'a' ? c - 'a' + 10 : c - '0');
      }
      x = uint8_t(d);
    }
    h.type = crc16(v, 7) == 0 ? v[0] : kBadCrc;
    fill(h, v);
    return h;
  }
  Header binHeader(int kind) {
    Header h;
    h.kind = char(kind);
    int n = kind == 'A' ? 7 : 9;
    uint8_t v[9];
    for (int i = 0; i < n; ++i) {
      int d = zdl();
      if (d < 0 || d > 0xFF) {
        h.type = d < 0 ? d : kBadCrc;
        return h;
      }
      v[i] = uint8_t(d);
    }
    bool ok = kind == 'A' ? crc16(v, 7) == 0 : crc32(v, 9) == 0xDEBB20E3u;
    h.type = ok ? v[0] : kBadCrc;
    fill(h, v);
    return h;
  }
  static void fill(Header& h, const uint8_t* v) {
    for (int i = 0; i < 4; ++i) h.f[i] = v[1 + i];
    h.pos = uint32_t(v[1]) | uint32_t(v[2]) << 8 | uint32_t(v[3]) << 16 | uint32_t(v[4]) << 24;
  }

  int fd_;
  std::vector<uint8_t> in_;
  size_t at_ = 0;
  int cans_ = 0;
};

// Runs OURS (one of our ends, on its own thread and port) against SCRIPT on the other end of a
// socket pair: the status OURS ends with. What is left on the script's side is read to its end
// before the thread is joined.
inline int againstScript(const std::function<int(xfer::TransferManager&)>& ours,
                         const std::function<void(Wire&)>& script) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -100;
  int status = -1;
  std::thread t([&] {
    xfertest::Line line(sv[0]);
    xfer::TransferManager m;
    m.setPort(line.port);
    status = ours(m);
    shutdown(sv[0], SHUT_RDWR);
  });
  {
    Wire w(sv[1]);
    script(w);
    shutdown(sv[1], SHUT_WR);
    while (w.byte() >= 0) {
    }
  }
  t.join();
  close(sv[0]);
  close(sv[1]);
  return status;
}

}  // namespace zwire
