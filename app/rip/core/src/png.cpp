// Indexed PNG writing and reading (8 bits per pixel, palette, filter 0 on every row written;
// reading takes the five standard filters).
#include "ripcore/png.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "ztsf/format.h"

namespace rip {
namespace {

// The top byte goes first, the order PNG uses for its integers: a width of 640 (0x280) is stored
// as 00 00 02 80.
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Reverses put32. The first three bytes are widened before their shift, because a plain byte
// becomes a signed int and shifting it by 24 could reach the sign bit. Four bytes must be
// available at p.
uint32_t get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Length, type, data, CRC. The length counts the data alone while the CRC covers type and data, so
// start is taken after the length has been written.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  put32(out, static_cast<uint32_t>(crc));
}

}  // namespace

// Needs width * height bytes in png.pixels. The file is built in memory first, so a failed
// compression returns false before path is touched.
bool ripWritePng(const std::string& path, const RipPng& png) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  put32(ihdr, static_cast<uint32_t>(png.width));
  put32(ihdr, static_cast<uint32_t>(png.height));
  // Eight bits per pixel, colour type 3 (palette), the standard compression and filter methods, no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  std::vector<uint8_t> plte;
  for (auto& c : png.palette) plte.insert(plte.end(), c.begin(), c.end());
  chunk(out, "PLTE", plte);
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(png.width + 1) * png.height);
  for (int y = 0; y < png.height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), png.pixels.begin() + static_cast<ptrdiff_t>(y) * png.width,
               png.pixels.begin() + static_cast<ptrdiff_t>(y + 1) * png.width);
  }
  // compressBound gives the worst case, so compress2 has room for data that does not shrink. It
  // then sets len to the bytes used, and z is cut to that.
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> z(len);
  if (compress2(z.data(), &len, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
  z.resize(len);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return ztsf::writeFileAtomically(path, out, nullptr);
}

std::optional<RipPng> ripReadPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The signature takes 8 bytes and a complete IHDR chunk 25: length 4, type 4, data 13, CRC 4.
  if (f.size() < 8 + 25) return std::nullopt;
  RipPng png;
  std::vector<uint8_t> z;
  size_t at = 8;
  while (at + 12 <= f.size()) {
    uint32_t len = get32(&f[at]);
    // The loop condition guarantees at + 12 <= f.size(), so the subtraction cannot wrap, whereas
    // adding a huge len to at could.
    if (len > f.size() - at - 12) return std::nullopt;
    std::string type(reinterpret_cast<const char*>(&f[at + 4]), 4);
    const uint8_t* d = &f[at + 8];
    if (type == "IHDR" && len >= 13) {
      png.width = static_cast<int>(get32(d));
      png.height = static_cast<int>(get32(d + 4));
      // Sizes of 2^31 and more turn negative in the cast and fail here too. The 4096 limit bounds
      // the buffers allocated below.
      if (d[8] != 8 || d[9] != 3 || png.width <= 0 || png.height <= 0 || png.width > 4096 || png.height > 4096)
        return std::nullopt;
    } else if (type == "PLTE") {
      // An incomplete last entry is dropped: 7 bytes give two colours.
      for (uint32_t i = 0; i + 2 < len; i += 3) png.palette.push_back({d[i], d[i + 1], d[i + 2]});
    } else if (type == "IDAT") {
      // Several IDAT chunks form one zlib stream, so they are joined before inflating.
      z.insert(z.end(), d, d + len);
    }
    at += 12 + len;
  }
  size_t stride = static_cast<size_t>(png.width) + 1;
  std::vector<uint8_t> raw(stride * png.height);
  uLongf rawLen = static_cast<uLongf>(raw.size());
  // The data must inflate to exactly one filter byte plus width bytes for each row.
  if (uncompress(raw.data(), &rawLen, z.data(), static_cast<uLong>(z.size())) != Z_OK || rawLen != raw.size())
    return std::nullopt;
  png.pixels.assign(static_cast<size_t>(png.width) * png.height, 0);
  std::vector<uint8_t> prev(png.width, 0);
  for (int y = 0; y < png.height; ++y) {
    const uint8_t* r = &raw[stride * y];
    uint8_t* o = &png.pixels[static_cast<size_t>(y) * png.width];
    for (int x = 0; x < png.width; ++x) {
      // Neighbours to the left, above and above left; those outside the picture count as 0.
      int a = x ? o[x - 1] : 0, b = prev[x], c = x ? prev[x - 1] : 0, v = r[1 + x];
      switch (r[0]) {
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          // The neighbour closest to p wins, ties going to a, then b. For a = 10, b = 20, c = 15,
          // p is 15 and c is taken.
          v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: break;
      }
      // The sum wraps modulo 256, as the filters need: 250 + 10 is stored as 4.
      o[x] = static_cast<uint8_t>(v);
    }
    prev.assign(o, o + png.width);
  }
  return png;
}

}  // namespace rip
