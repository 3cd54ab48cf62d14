// The bitmap canvas.
#include "ripcore/canvas.h"

#include <algorithm>

namespace rip {

// Keeps a 16-colour picture as one byte per pixel, row after row, and draws into it with
// rectangles whose corners are inclusive. Callers give EGA colour numbers; the bytes hold mapped
// indexes, which GetImage turns back into EGA numbers. SetColours sets both lookup tables and the
// clip rectangle together. That rectangle bounds FillBox, PutPixel and XorPixel, while lines and
// image copies are bounded by the bitmap alone.
RipRect RipRect::intersect(const RipRect& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

RipRect RipRect::unite(const RipRect& o) const {
  // The corners of an empty rectangle mean nothing and would stretch the union, so the other one
  // is returned unchanged.
  if (empty()) return o;
  if (o.empty()) return *this;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

namespace {
const RipRect kBitmap{0, 0, kRipWidth - 1, kRipHeight - 1};
}

CRipBitmapCanvas::CRipBitmapCanvas() : bits_(static_cast<size_t>(kRipWidth) * kRipHeight, 0) {
  for (int i = 0; i < 16; ++i) toIndex_[i] = static_cast<uint8_t>(i);
  std::fill(std::begin(toEga_), std::end(toEga_), 0);
  for (int i = 0; i < 16; ++i) toEga_[i] = static_cast<uint8_t>(i);
}

void CRipBitmapCanvas::SetColours(const uint8_t map[16], int x0, int y0, int x1, int y1) {
  clip_ = RipRect{x0, y0, x1, y1}.intersect(kBitmap);
  std::fill(std::begin(toEga_), std::end(toEga_), 0);
  // Counts down so that the lowest colour wins when two share an index: if map[2] and map[5] are
  // both 7, toEga_[7] ends as 2.
  for (int i = 15; i >= 0; --i) {
    toIndex_[i] = map[i];
    toEga_[map[i]] = static_cast<uint8_t>(i);
  }
}

void CRipBitmapCanvas::DrawVLine(int x, int y0, int y1, int colour) {
  if (y0 > y1) std::swap(y0, y1);
  if (x < 0 || x >= kRipWidth) return;
  y0 = std::max(y0, 0);
  y1 = std::min(y1, kRipHeight - 1);
  for (int y = y0; y <= y1; ++y) bits_[static_cast<size_t>(y) * kRipWidth + x] = indexOf(colour);
}

void CRipBitmapCanvas::DrawHLine(int x0, int x1, int y, int colour) {
  if (x0 > x1) std::swap(x0, x1);
  if (y < 0 || y >= kRipHeight) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, kRipWidth - 1);
  if (x0 > x1) return;
  std::fill_n(bits_.begin() + static_cast<ptrdiff_t>(y) * kRipWidth + x0, x1 - x0 + 1, indexOf(colour));
}

void CRipBitmapCanvas::FillBox(int x0, int y0, int x1, int y1, int colour) {
  RipRect r = RipRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}.intersect(clip_);
  if (r.empty()) return;
  for (int y = r.y0; y <= r.y1; ++y)
    std::fill_n(bits_.begin() + static_cast<ptrdiff_t>(y) * kRipWidth + r.x0, r.x1 - r.x0 + 1, indexOf(colour));
}

void CRipBitmapCanvas::PutImage(int x, int y, int width, int height, const uint8_t* pixels) {
  if (width <= 0 || height <= 0 || !pixels) return;
  RipRect r = RipRect{x, y, x + width - 1, y + height - 1}.intersect(kBitmap);
  for (int yy = r.y0; yy <= r.y1; ++yy) {
    uint8_t* out = &bits_[static_cast<size_t>(yy) * kRipWidth];
    // Shifted by x so that both rows are indexed by xx: with x = -3, the first visible column 0
    // reads source pixel 3.
    const uint8_t* in = pixels + static_cast<size_t>(yy - y) * width - x;
    for (int xx = r.x0; xx <= r.x1; ++xx) out[xx] = toIndex_[in[xx] & 15];
  }
}

std::vector<uint8_t> CRipBitmapCanvas::GetImage(int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  // Parts outside the bitmap stay 0, so the result still has width * height bytes.
  std::vector<uint8_t> out(static_cast<size_t>(width) * height, 0);
  RipRect r = RipRect{x, y, x + width - 1, y + height - 1}.intersect(kBitmap);
  for (int yy = r.y0; yy <= r.y1; ++yy) {
    const uint8_t* in = &bits_[static_cast<size_t>(yy) * kRipWidth];
    uint8_t* o = &out[static_cast<size_t>(yy - y) * width] - x;
    for (int xx = r.x0; xx <= r.x1; ++xx) o[xx] = toEga_[in[xx]];
  }
  return out;
}

void CRipBitmapCanvas::PutPixel(int x, int y, int colour) {
  if (!clip_.contains(x, y)) return;
  bits_[static_cast<size_t>(y) * kRipWidth + x] = indexOf(colour);
}

void CRipBitmapCanvas::XorPixel(int x, int y, int colour) {
  if (!clip_.contains(x, y)) return;
  // The XOR is done on EGA numbers, not on stored indexes, and the result is mapped again.
  bits_[static_cast<size_t>(y) * kRipWidth + x] = indexOf((egaAt(x, y) ^ colour) & 15);
}

}  // namespace rip
