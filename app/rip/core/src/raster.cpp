// Ellipses, polygons and flood fill.
#include "ripcore/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rip {

// Both xa and xb are painted. The span is cut to the clip rectangle first, since the loops below
// write to the row directly.
void RipSurface::span(int y, int xa, int xb, const RipBrush& b) {
  if (y < clip.y0 || y > clip.y1) return;
  xa = std::max(xa, clip.x0);
  xb = std::min(xb, clip.x1);
  if (xa > xb) return;
  uint8_t* row = bits + static_cast<size_t>(y) * kRipWidth;
  // One row of the pattern, eight pixels wide, copied along the span.
  uint8_t tile[8];
  // The tile is indexed by x & 7, not by the distance from xa, so the pattern is anchored to the
  // surface and neighbouring spans join without a seam.
  for (int i = 0; i < 8; ++i) tile[i] = b.at(i, y);
  int x = xa;
  // Single pixels up to a multiple of 8, then whole tiles, then the rest: for 5 to 18 that is 5-7,
  // 8-15 and 16-18.
  for (; x <= xb && (x & 7); ++x) row[x] = tile[x & 7];
  for (; x + 7 <= xb; x += 8) std::memcpy(row + x, tile, 8);
  for (; x <= xb; ++x) row[x] = tile[x & 7];
}

namespace {

constexpr double kPi = 3.1415926535897;

// The half-width of each row of the ellipse outline (row dy = 0 .. ry), and the outline points
// of one quadrant (dx, dy >= 0). Both passes (by column and by row) keep the outline connected.
struct Quadrant {
  std::vector<RipPoint> points;
  std::vector<int> halfWidth;
};

Quadrant ellipseQuadrant(int rx, int ry) {
  Quadrant q;
  // The -1 means no outline point yet. Where several points fall on one row, add keeps the largest
  // x, so a fill reaches the outermost one.
  q.halfWidth.assign(static_cast<size_t>(ry) + 1, -1);
  auto add = [&](int x, int y) {
    q.points.push_back({x, y});
    q.halfWidth[static_cast<size_t>(y)] = std::max(q.halfWidth[static_cast<size_t>(y)], x);
  };
  // A zero radius would divide by zero below. The shape is then a straight line: rx = 5, ry = 0
  // gives the points 0 to 5 on row 0.
  if (rx == 0 || ry == 0) {
    for (int x = 0; x <= rx; ++x) add(x, 0);
    for (int y = 0; y <= ry; ++y) add(0, y);
    return q;
  }
  // One point for each column, which leaves gaps where the curve is steep; the row pass below
  // closes them. With both radii 10, column 6 gives 10 * sqrt(0.64) = 8. The max guards sqrt
  // against a t that rounding pushed below 0.
  for (int x = 0; x <= rx; ++x) {
    double t = 1.0 - static_cast<double>(x) * x / (static_cast<double>(rx) * rx);
    add(x, static_cast<int>(std::lround(ry * std::sqrt(std::max(0.0, t)))));
  }
  for (int y = 0; y <= ry; ++y) {
    double t = 1.0 - static_cast<double>(y) * y / (static_cast<double>(ry) * ry);
    add(static_cast<int>(std::lround(rx * std::sqrt(std::max(0.0, t)))), y);
  }
  return q;
}

// dyUp grows upwards, so callers negate screen offsets. atan2 gives -pi to pi, and the lower half
// is moved up by a full turn.
double angleOf(int dx, int dyUp) {
  double a = std::atan2(static_cast<double>(dyUp), static_cast<double>(dx));
  if (a < 0) a += 2 * kPi;
  return a;
}

// Counter-clockwise distance from a to b, in [0, 2 pi).
double ccw(double a, double b) {
  // From 270 degrees to 90 the difference is -180, and one added turn makes it 180.
  double d = b - a;
  while (d < 0) d += 2 * kPi;
  while (d >= 2 * kPi) d -= 2 * kPi;
  return d;
}

void penPoint(RipSurface& s, int x, int y, uint8_t pen, int thickness) {
  // Thickness 3 paints a 3 by 3 block around the point; other values paint one pixel.
  if (thickness == 3) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) s.set(x + dx, y + dy, pen);
  } else {
    s.set(x, y, pen);
  }
}

}  // namespace

// Draws the fill first and the outline over it. A negative radius draws nothing; a zero radius
// still gives a line or a dot.
void ripDrawArc(RipSurface& s, const RipArc& a, uint8_t pen, int thickness, const RipBrush& brush) {
  if (a.rx < 0 || a.ry < 0) return;
  Quadrant q = ellipseQuadrant(a.rx, a.ry);
  double as = angleOf(a.sx - a.cx, a.cy - a.sy);
  double ae = angleOf(a.ex - a.cx, a.cy - a.ey);
  // Equal end points, or two in the same direction from the centre, give a range of 0, which would
  // leave almost nothing; they stand for the whole ellipse instead.
  bool whole = (a.sx == a.ex && a.sy == a.ey) || std::fabs(ccw(as, ae)) < 1e-12;
  double range = ccw(as, ae);
  auto inArc = [&](int dx, int dyUp) {
    // The centre has no angle of its own, so it belongs to every arc.
    if (whole || (dx == 0 && dyUp == 0)) return true;
    // The small allowance keeps pixels lying right on the end angle from being lost to rounding.
    return ccw(as, angleOf(dx, dyUp)) <= range + 1e-9;
  };
  if (a.fill) {
    for (int dy = -a.ry; dy <= a.ry; ++dy) {
      int hw = q.halfWidth[static_cast<size_t>(std::abs(dy))];
      if (hw < 0) continue;
      int y = a.cy + dy;
      // A filled shape that is not a pie covers the whole ellipse, whatever its end points, so
      // whole spans will do. A pie must test the angle of each pixel.
      if (!a.pie) {
        s.span(y, a.cx - hw, a.cx + hw, brush);
        continue;
      }
      for (int dx = -hw; dx <= hw; ++dx)
        if (inArc(dx, -dy)) s.set(a.cx + dx, y, brush.at(a.cx + dx, y));
    }
  }
  // The outline: the arc, and for a pie its two radii.
  const int sign[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (const RipPoint& p : q.points)
    for (auto& sg : sign) {
      int dx = p.x * sg[0], dy = p.y * sg[1];
      // This matches the fill: a filled ellipse gets its full outline, while open arcs and pies
      // only get the points between their two angles.
      if (!a.fill || a.pie ? inArc(dx, -dy) : true) penPoint(s, a.cx + dx, a.cy + dy, pen, thickness);
    }
  if (a.pie && !whole) {
    for (auto [ex, ey] : {std::pair{a.sx, a.sy}, std::pair{a.ex, a.ey}}) {
      ripStepLine(a.cx, a.cy, ex, ey, [&](int x, int y) { penPoint(s, x, y, pen, thickness); });
      // The end point is drawn separately, so it does not depend on whether ripStepLine visits it.
      penPoint(s, ex, ey, pen, thickness);
    }
  }
}

// Even-odd filling, row by row: the edges crossing a row are sorted by x and filled between in
// pairs. The last point joins the first, and fewer than three points fill nothing.
void ripFillPolygon(RipSurface& s, const std::vector<RipPoint>& pts, const RipBrush& brush) {
  if (pts.size() < 3) return;
  int ymin = pts[0].y, ymax = pts[0].y;
  for (const RipPoint& p : pts) {
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
  ymin = std::max(ymin, s.clip.y0);
  ymax = std::min(ymax, s.clip.y1);
  std::vector<double> xs;
  for (int y = ymin; y <= ymax; ++y) {
    // Vertices lie on whole numbers and row centres on halves, so a row never passes through a
    // vertex and the number of crossings stays even.
    double cy = y + 0.5;
    xs.clear();
    for (size_t i = 0; i < pts.size(); ++i) {
      const RipPoint& p = pts[i];
      const RipPoint& q = pts[(i + 1) % pts.size()];
      if (p.y == q.y) continue;
      double ya = std::min(p.y, q.y), yb = std::max(p.y, q.y);
      if (cy < ya || cy >= yb) continue;
      // The edge from (0, 0) to (10, 4) crosses row 1 at 0 + 1.5 * 10 / 4 = 3.75.
      xs.push_back(p.x + (cy - p.y) * (q.x - p.x) / static_cast<double>(q.y - p.y));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Pixels whose centre x + 0.5 lies in [xa, xb).
      int xa = static_cast<int>(std::ceil(xs[i] - 0.5));
      // Crossings at 2 and 6 fill pixels 2 to 5, so a polygon starting at 6 does not overlap this
      // one.
      int xb = static_cast<int>(std::ceil(xs[i + 1] - 0.5)) - 1;
      if (xa <= xb) s.span(y, xa, xb, brush);
    }
  }
}

// Fills outwards until it meets the border colour or the clip edge; other colours are painted
// over. A start outside the clip or on the border does nothing.
void ripFloodFill(RipSurface& s, int x, int y, uint8_t border, const RipBrush& brush) {
  const RipRect& c = s.clip;
  if (c.empty() || !c.contains(x, y) || s.get(x, y) == border) return;
  // Painted pixels need not have the border colour, so they would still look open. Without these
  // marks the fill would keep returning to them.
  std::vector<uint8_t> visited(static_cast<size_t>(kRipWidth) * kRipHeight, 0);
  auto open = [&](int px, int py) {
    return !visited[static_cast<size_t>(py) * kRipWidth + px] && s.get(px, py) != border;
  };
  std::vector<RipPoint> stack;
  const size_t limit = static_cast<size_t>(c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1);
  stack.push_back({x, y});
  while (!stack.empty()) {
    RipPoint p = stack.back();
    stack.pop_back();
    // Another run may have covered this seed since it was pushed.
    if (!open(p.x, p.y)) continue;
    int l = p.x, r = p.x;
    while (l > c.x0 && open(l - 1, p.y)) --l;
    while (r < c.x1 && open(r + 1, p.y)) ++r;
    for (int xx = l; xx <= r; ++xx) visited[static_cast<size_t>(p.y) * kRipWidth + xx] = 1;
    s.span(p.y, l, r, brush);
    for (int ny : {p.y - 1, p.y + 1}) {
      if (ny < c.y0 || ny > c.y1) continue;
      bool inRun = false;
      for (int xx = l; xx <= r; ++xx) {
        bool o = open(xx, ny);
        // One seed for each unbroken run of open pixels is enough, as popping it widens it to the
        // full run. Seeds beyond the clip's pixel count are not pushed.
        if (o && !inRun && stack.size() < limit) stack.push_back({xx, ny});
        inRun = o;
      }
    }
  }
}

}  // namespace rip
