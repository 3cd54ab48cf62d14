// The rasterisers of the RIPscrip picture, on a 640 x 350 bitmap of palette indexes:
// line stepping, ellipses, arcs and pies, even-odd polygon fill, the 8 x 8 fill brush,
// border flood fill. Every write is bounded by the clipping rectangle given.
#pragma once
#include <cstdint>
#include <vector>

#include "ripcore/canvas.h"

namespace rip {

// Line stepping from (x0, y0) to (x1, y1) without its last point, one point per step of the
// longer axis. The other coordinate is the exact one rounded to the nearest integer; an exact
// half rounds up. The RIPscrip line runs this over (x0, -y0) to (x1, -y1) and draws each
// point (x, y) at (x, -y), so a tie goes to the upper pixel on the screen.
template <class F>
void ripStepLine(int x0, int y0, int x1, int y1, F&& point) {
  long long dx = x1 - x0, dy = y1 - y0;
  long long n = dx < 0 ? -dx : dx;
  long long m = dy < 0 ? -dy : dy;
  auto roundDiv = [](long long num, long long den) {  // floor(num / den + 1/2), den > 0
    long long t = 2 * num + den, d = 2 * den;
    return t >= 0 ? t / d : -((-t + d - 1) / d);
  };
  if (n >= m) {
    for (long long i = 0; i < n; ++i)
      point(static_cast<int>(x0 + (dx < 0 ? -i : i)), static_cast<int>(roundDiv(y0 * n + i * dy, n)));
  } else {
    for (long long i = 0; i < m; ++i)
      point(static_cast<int>(roundDiv(x0 * m + i * dx, m)), static_cast<int>(y0 + (dy < 0 ? -i : i)));
  }
}

// The fill brush: 8 rows of 8 bits (most significant bit leftmost), a set bit the fill index,
// a clear one the background index; aligned to the bitmap (pixel x, y uses row y % 8, bit x % 8).
struct RipBrush {
  uint8_t rows[8] = {0};
  uint8_t fill = 0, background = 0;
  uint8_t at(int x, int y) const { return (rows[y & 7] & (0x80 >> (x & 7))) ? fill : background; }
};

struct RipSurface {
  uint8_t* bits;
  RipRect clip;
  void set(int x, int y, uint8_t v) {
    if (clip.contains(x, y)) bits[static_cast<size_t>(y) * kRipWidth + x] = v;
  }
  uint8_t get(int x, int y) const { return bits[static_cast<size_t>(y) * kRipWidth + x]; }
  void span(int y, int xa, int xb, const RipBrush& b);
};

struct RipPoint {
  int x, y;
};

// An ellipse, arc or pie on the bounding box (cx - rx, cy - ry) to (cx + rx, cy + ry)
// inclusive. The arc runs counter-clockwise from the radial through (sx, sy) to the radial
// through (ex, ey); the same radial gives the whole ellipse. Outline in penIndex, width 1 or
// 3 (a 3 x 3 dilation of the 1-pixel outline); with fill the inside (of the ellipse, or of the
// pie with its two radii) in the brush.
struct RipArc {
  int cx, cy, rx, ry, sx, sy, ex, ey;
  bool fill = false, pie = false;
};
void ripDrawArc(RipSurface& s, const RipArc& a, uint8_t penIndex, int thickness, const RipBrush& brush);

// Even-odd polygon fill on pixel centres: a pixel is filled when its centre (x + 0.5, y + 0.5)
// lies inside by the even-odd rule.
void ripFillPolygon(RipSurface& s, const std::vector<RipPoint>& pts, const RipBrush& brush);

// Border fill: the 4-connected area around the seed of pixels not of borderIndex is painted
// with the brush. A visited map keeps every pixel to one visit; the explicit stack of spans is
// bounded by the pixels of the clipping rectangle.
void ripFloodFill(RipSurface& s, int x, int y, uint8_t borderIndex, const RipBrush& brush);

}  // namespace rip
