// The RIPscrip picture: 640 x 350 bytes of system palette indexes. The canvas takes EGA colour
// numbers and maps them through the colour map of SetColours (EGA number to index and back).
// Every write stays inside the bitmap; pixel writes also inside the clipping rectangle.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rip {

constexpr int kRipWidth = 640;
constexpr int kRipHeight = 350;

struct RipRect {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0 or y1 < y0
  bool empty() const { return x1 < x0 || y1 < y0; }
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  RipRect intersect(const RipRect& o) const;
  RipRect unite(const RipRect& o) const;
  bool operator==(const RipRect&) const = default;
};

class CRipCanvas {
 public:
  virtual ~CRipCanvas() = default;
  virtual void SetColours(const uint8_t map[16], int x0, int y0, int x1, int y1) = 0;
  virtual void DrawVLine(int x, int y0, int y1, int colour) = 0;
  virtual void DrawHLine(int x0, int x1, int y, int colour) = 0;
  virtual void FillBox(int x0, int y0, int x1, int y1, int colour) = 0;
  virtual void PutImage(int x, int y, int width, int height, const uint8_t* pixels) = 0;
  virtual std::vector<uint8_t> GetImage(int x, int y, int width, int height) = 0;
  virtual void PutPixel(int x, int y, int colour) = 0;
  virtual void XorPixel(int x, int y, int colour) = 0;
};

class CRipBitmapCanvas : public CRipCanvas {
 public:
  CRipBitmapCanvas();
  void SetColours(const uint8_t map[16], int x0, int y0, int x1, int y1) override;
  void DrawVLine(int x, int y0, int y1, int colour) override;
  void DrawHLine(int x0, int x1, int y, int colour) override;
  // Clipped to the clipping rectangle (also boxes larger than a point: text of size 2 and up
  // would otherwise spill out of the viewport).
  void FillBox(int x0, int y0, int x1, int y1, int colour) override;
  void PutImage(int x, int y, int width, int height, const uint8_t* pixels) override;
  std::vector<uint8_t> GetImage(int x, int y, int width, int height) override;
  void PutPixel(int x, int y, int colour) override;
  void XorPixel(int x, int y, int colour) override;

  // The system palette index of an EGA number, and the EGA number of a pixel.
  uint8_t indexOf(int colour) const { return toIndex_[colour & 15]; }
  int egaAt(int x, int y) const { return toEga_[bits_[static_cast<size_t>(y) * kRipWidth + x]]; }
  uint8_t* bits() { return bits_.data(); }
  const uint8_t* bits() const { return bits_.data(); }
  const RipRect& clip() const { return clip_; }

 private:
  std::vector<uint8_t> bits_;
  uint8_t toIndex_[16];
  uint8_t toEga_[256];
  RipRect clip_{0, 0, kRipWidth - 1, kRipHeight - 1};
};

}  // namespace rip
