/*
 * Converts a LogFont to and from a block of kLogFontSize bytes: five 32-bit numbers, low byte
 * first, then eight single bytes from offset 20 and the face name from offset 28. Encoding and
 * decoding repeat the same offsets, so a change to one must be made in the other. A separate
 * helper turns a point size into the negative height for a given resolution.
 */
#include "utility/logfont.h"

#include <algorithm>
#include <cstring>

namespace utility {
namespace {

void put32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(u >> (8 * i));
}
int32_t get32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

}  // namespace

std::array<uint8_t, kLogFontSize> logFontEncode(const LogFont& f) {
  std::array<uint8_t, kLogFontSize> b{};
  put32(&b[0], f.height);
  put32(&b[4], f.width);
  put32(&b[8], f.escapement);
  put32(&b[12], f.orientation);
  put32(&b[16], f.weight);
  const uint8_t bytes[8] = {f.italic, f.underline, f.strikeOut, f.charSet,
                            f.outPrecision, f.clipPrecision, f.quality, f.pitchAndFamily};
  std::memcpy(&b[20], bytes, 8);
  // The block starts zeroed, so a short name is followed by NULs. A name that fills the field gets
  // none, which is why decoding bounds its length with strnlen.
  std::memcpy(&b[28], f.faceName.data(), std::min(f.faceName.size(), kLogFontFaceMax));
  return b;
}

bool logFontDecode(const uint8_t* d, size_t size, LogFont* out) {
  if (!d || size != kLogFontSize || !out) return false;
  LogFont f;
  f.height = get32(d);
  f.width = get32(d + 4);
  f.escapement = get32(d + 8);
  f.orientation = get32(d + 12);
  f.weight = get32(d + 16);
  f.italic = d[20], f.underline = d[21], f.strikeOut = d[22], f.charSet = d[23];
  f.outPrecision = d[24], f.clipPrecision = d[25], f.quality = d[26], f.pitchAndFamily = d[27];
  const char* face = reinterpret_cast<const char*>(d + 28);
  f.faceName.assign(face, strnlen(face, kLogFontFaceMax));
  *out = f;
  return true;
}

int32_t logFontHeightForPoints(int points, int dpi) {
  if (points <= 0 || dpi <= 0) return 0;
  // Adding 36, half of 72, rounds to the nearest unit: 10 points at 96 dpi is (960 + 36) / 72 =
  // 13, so -13. The product is formed in 64 bits to keep it from overflowing.
  return -static_cast<int32_t>((int64_t(points) * dpi + 36) / 72);
}

}  // namespace utility
