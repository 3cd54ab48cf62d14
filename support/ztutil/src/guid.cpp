// GUIDs.
#include "ztutil/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ztutil {

bool Guid::isNull() const { return *this == Guid{}; }

// Returns 0 on success, or -1 for a null out or a failed random read; *out is written only at the
// end, so a failure leaves it untouched.
int CreateGuid(Guid* out) {
  if (!out) return -1;
  uint8_t b[16];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // resumes at got until all 16 are filled.
  while (got < sizeof b) {
    ssize_t r = getrandom(b + got, sizeof b - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    got += static_cast<size_t>(r);
  }
  Guid g = guidFromBytes(b);
  // The top four bits are replaced and the rest stay random: 0xABCD becomes 0x4BCD.
  g.data3 = static_cast<uint16_t>((g.data3 & 0x0FFF) | 0x4000);  // version 4
  g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);  // variant 10xx
  *out = g;
  return 0;
}

// Returns 38, the length without the terminator, so out needs at least 39 bytes; a null or smaller
// buffer gives 0 and nothing is written.
size_t StrFromGuid(const Guid& g, char* out, size_t size) {
  char text[40];
  int n = std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                        static_cast<unsigned>(g.data1), static_cast<unsigned>(g.data2),
                        static_cast<unsigned>(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                        g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  if (!out || n < 0 || static_cast<size_t>(n) + 1 > size) return 0;
  std::memcpy(out, text, static_cast<size_t>(n) + 1);
  return static_cast<size_t>(n);
}

std::string StrFromGuid(const Guid& g) {
  char text[40];
  size_t n = StrFromGuid(g, text, sizeof text);
  return std::string(text, n);
}

// Takes the text with or without its pair of braces, in either letter case. A null out only checks
// the text, and a false answer leaves *out unchanged.
bool GuidFromStr(const std::string& textIn, Guid* out) {
  std::string t = textIn;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36) return false;
  uint8_t b[16];
  size_t bi = 0;
  for (size_t i = 0; i < t.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return false;
      ++i;
      continue;
    }
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // The groups between dashes have even lengths, so a digit pair ends exactly before each dash
    // position; a dash anywhere else fails here.
    int hi = hex(t[i]), lo = i + 1 < t.size() ? hex(t[i + 1]) : -1;
    if (hi < 0 || lo < 0 || bi >= 16) return false;
    b[bi++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  if (bi != 16) return false;
  // the text shows the first three fields as numbers: turn them back into stored order
  Guid g;
  g.data1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  g.data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  g.data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(g.data4, b + 8, 8);
  if (out) *out = g;
  return true;
}

// The first three fields go out low byte first on any host: data1 0x00112233 becomes 33 22 11 00.
// guidFromBytes reverses this.
void guidToBytes(const Guid& g, uint8_t out[16]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(g.data1 >> (8 * i));
  out[4] = static_cast<uint8_t>(g.data2);
  out[5] = static_cast<uint8_t>(g.data2 >> 8);
  out[6] = static_cast<uint8_t>(g.data3);
  out[7] = static_cast<uint8_t>(g.data3 >> 8);
  std::memcpy(out + 8, g.data4, 8);
}

Guid guidFromBytes(const uint8_t in[16]) {
  Guid g;
  g.data1 = uint32_t{in[0]} | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16) | (uint32_t{in[3]} << 24);
  g.data2 = static_cast<uint16_t>(in[4] | (in[5] << 8));
  g.data3 = static_cast<uint16_t>(in[6] | (in[7] << 8));
  std::memcpy(g.data4, in + 8, 8);
  return g;
}

}  // namespace ztutil
