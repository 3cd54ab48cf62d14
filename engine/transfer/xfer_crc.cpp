// The two CRC tables of the transfer protocols, built at compile time.
#include <array>

#include "xfer_common.h"

namespace xfer {
namespace {

// Each table entry holds the result of eight shift steps on one byte value, so the update
// functions at the end need one lookup per data byte. They return the running value, so a block
// can be fed in pieces.
constexpr std::array<uint16_t, 256> makeCrc16() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = uint16_t(i << 8);
    // Entry 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth leaves 0x1021.
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
    t[size_t(i)] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> makeCrc32() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Low bit first: entry 0x80 shifts down to 1, then becomes 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr auto kT16 = makeCrc16();
constexpr auto kT32 = makeCrc32();

}  // namespace

// A plain array cannot be initialized from a std::array, so the macros spell out all 256 elements.
const uint16_t kCrc16Table[256] = {
#define X(i) kT16[i]
#define R8(b) X(b), X(b + 1), X(b + 2), X(b + 3), X(b + 4), X(b + 5), X(b + 6), X(b + 7)
#define R64(b) R8(b), R8(b + 8), R8(b + 16), R8(b + 24), R8(b + 32), R8(b + 40), R8(b + 48), R8(b + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef X
};
const uint32_t kCrc32Table[256] = {
#define X(i) kT32[i]
    R64(0), R64(64), R64(128), R64(192)
#undef X
#undef R8
#undef R64
};

// With length 0, crc comes back unchanged and data is not read.
uint16_t xmdmCrc16(uint16_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) crc = crc16Byte(crc, data[i]);
  return crc;
}

uint32_t crc32Update(uint32_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) crc = crc32Byte(crc, data[i]);
  return crc;
}

}  // namespace xfer
