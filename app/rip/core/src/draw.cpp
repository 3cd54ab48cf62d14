// The drawing primitives, graphics text and images.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ripcore/ripcore.h"

namespace rip {
namespace {

// Draws points, lines, bars, arcs, curves, polygons, text and images on one shared canvas, using
// the current colour, fill, line and font state kept in RipCore. The shape methods take viewport
// coordinates and add the viewport origin, while the text, image and inversion helpers work in
// screen coordinates. Rectangles, curves, polygon outlines and stroked letters all end in
// DrawLine, which passes each point to linePoint. Filled shapes go through a brush and a clipped
// surface instead. Most methods finish by reporting the touched area with AddUpdateRect.
const uint8_t kPatterns[12][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70}, {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1},
    {0xA5, 0xD2, 0x69, 0xB4, 0x5A, 0x2D, 0x96, 0x4B}, {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00}, {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00}};

constexpr double kPi = 3.1415926535897;

}  // namespace

// The brush is a snapshot: the rows are copied and the colour number is turned into a canvas index
// now, so a later SetFillStyle does not alter a brush already made.
RipBrush RipCore::fillBrush() const {
  RipBrush b;
  std::memcpy(b.rows, fillRows_, 8);
  b.fill = canvas_.indexOf(fillColourEga_);
  b.background = 0;  // the colour of palette entry 0
  return b;
}

// The clip is inclusive, hence the -1. Intersecting with the screen keeps it inside the bitmap
// even when the viewport reaches further.
RipSurface RipCore::surface() { return RipSurface{canvas_.bits(), viewport_.intersect({0, 0, kRipWidth - 1, kRipHeight - 1})}; }

// Pattern and colour are checked separately, so a value out of range leaves just its own setting
// unchanged. Pattern -1 means eight custom rows, and without rows it keeps the old pattern.
void RipCore::SetFillStyle(int pattern, int colour, const uint8_t* rows) {
  if (pattern == -1 && rows)
    std::memcpy(fillRows_, rows, 8);
  else if (pattern >= 0 && pattern <= 11)
    std::memcpy(fillRows_, kPatterns[pattern], 8);
  if (colour >= 0 && colour <= 15) fillColourEga_ = colour;
}

void RipCore::DrawPixel(int x, int y) {
  x += viewport_.x0;
  y += viewport_.y0;
  if (x > viewport_.x1 || y > viewport_.y1) return;
  canvas_.PutPixel(x, y, colourEga_);
  AddUpdateRect(x, y, x, y);
}

// One point of a line, in screen pixels: the line pattern decides, the write mode draws.
void RipCore::linePoint(int x, int y) {
  // Bit 0 belongs to the first point of a line. With 0x3333 points 0 and 1 are drawn, 2 and 3 are
  // skipped, and so on.
  if (linePattern_ & (1u << patternCounter_)) {
    if (writeMode_ == 1)
      canvas_.XorPixel(x, y, colourEga_);
    else
      canvas_.PutPixel(x, y, colourEga_);
  }
  // The counter also moves over skipped points, otherwise a gap in the pattern would never end.
  // The mask makes it repeat after 16 points.
  patternCounter_ = (patternCounter_ + 1) & 15;
}

void RipCore::DrawLine(int x0, int y0, int x1, int y1, bool plotEnd) {
  const int vx = viewport_.x0, vy = viewport_.y0;
  x0 += vx;
  x1 += vx;
  y0 += vy;
  y1 += vy;
  auto one = [&](int ax, int ay, int bx, int by) {
    // Each strand restarts the pattern, so the three strands of a thick line have their gaps side
    // by side.
    patternCounter_ = 0;
    // The y values are negated on the way in and back again in the callback, so the stepper works
    // with y pointing up while the points still land on the right screen rows.
    ripStepLine(ax, -ay, bx, -by, [&](int x, int y) { linePoint(x, -y); });
    // The end point is a separate choice because joined lines share it: in XOR mode a second plot
    // of the same pixel would undo the first.
    if (plotEnd) linePoint(bx, by);
  };
  one(x0, y0, x1, y1);
  int g = 0;
  if (thickness_ == 3) {
    g = 1;
    // The extra strands lie across the main direction. A line from (0,0) to (10,4) is flatter than
    // it is steep, so it gets copies one row below and one row above.
    if (std::abs(x1 - x0) >= std::abs(y1 - y0)) {
      one(x0, y0 + 1, x1, y1 + 1);
      one(x0, y0 - 1, x1, y1 - 1);
    } else {
      one(x0 + 1, y0, x1 + 1, y1);
      one(x0 - 1, y0, x1 - 1, y1);
    }
  }
  // g widens the update area by the one pixel that the outer strands add.
  AddUpdateRect(std::min(x0, x1) - g, std::min(y0, y1) - g, std::max(x0, x1) + g, std::max(y0, y1) + g);
}

// The edges run head to tail without their end points, so each corner is left to the edge that
// starts there. This keeps XOR rectangles whole, which drawTabFrame needs.
void RipCore::DrawRectangle(int x0, int y0, int x1, int y1) {
  DrawLine(x0, y0, x1, y0, false);
  DrawLine(x1, y0, x1, y1, false);
  DrawLine(x1, y1, x0, y1, false);
  DrawLine(x0, y1, x0, y0, false);
}

// The corners may come in either order. They are sorted after the spans' surface is made, and that
// surface carries the viewport as its clip.
void RipCore::DrawBar(int x0, int y0, int x1, int y1) {
  RipSurface s = surface();
  RipBrush b = fillBrush();
  int ax0 = std::min(x0, x1) + viewport_.x0, ax1 = std::max(x0, x1) + viewport_.x0;
  int ay0 = std::min(y0, y1) + viewport_.y0, ay1 = std::max(y0, y1) + viewport_.y0;
  for (int y = ay0; y <= ay1; ++y) s.span(y, ax0, ax1, b);
  AddUpdateRect(ax0, ay0, ax1, ay1);
}

void RipCore::DrawArc(int x, int y, int rx, int ry, int start, int end, bool fill, bool pie) {
  if (start == end) return;
  int cx = x + viewport_.x0, cy = y + viewport_.y0;
  // Turns an angle in degrees into a point on the ellipse. The sine is subtracted because screen y
  // grows downwards: 0 gives cx + rx, and 90 gives cy - ry, the top.
  auto at = [&](int angle, int& px, int& py) {
    double a = angle * kPi / 180.0;
    float c = static_cast<float>(rx) * static_cast<float>(std::cos(a));
    float s = static_cast<float>(ry) * static_cast<float>(std::sin(a));
    px = cx + static_cast<int>(std::round(c));
    py = cy - static_cast<int>(std::round(s));
  };
  RipArc arc{cx, cy, rx, ry, 0, 0, 0, 0, fill, pie};
  at(start, arc.sx, arc.sy);
  at(end, arc.ex, arc.ey);
  RipSurface s = surface();
  ripDrawArc(s, arc, canvas_.indexOf(colourEga_), thickness_, fillBrush());
  int g = thickness_ == 3 ? 1 : 0;
  AddUpdateRect(cx - rx - g, cy - ry - g, cx + rx + g, cy + ry + g);
}

// Draws a cubic curve as count straight pieces. p holds four x,y pairs: the start, two control
// points and the end.
void RipCore::DrawBezier(int count, const int p[8]) {
  if (count == 1) {
    DrawLine(p[0], p[1], p[6], p[7], true);
    return;
  }
  // The curve is written as a polynomial in t and stepped by forward differences, so the loop
  // needs additions alone. For x values 0, 0, 30, 30 and count 2, ax is 0, bx 90 and cx -60. That
  // makes d1x 22.5 - 7.5 = 15, the middle of the curve.
  double h = 1.0 / count;
  double ax = 3.0 * (p[2] - p[0]), ay = 3.0 * (p[3] - p[1]);
  double bx = 3.0 * (p[0] - 2.0 * p[2] + p[4]), by = 3.0 * (p[1] - 2.0 * p[3] + p[5]);
  double cx = p[6] - p[0] + 3.0 * (p[2] - p[4]), cy = p[7] - p[1] + 3.0 * (p[3] - p[5]);
  double x = p[0], y = p[1];
  double d1x = ax * h + bx * h * h + cx * h * h * h, d1y = ay * h + by * h * h + cy * h * h * h;
  double d2x = 2 * bx * h * h + 6 * cx * h * h * h, d2y = 2 * by * h * h + 6 * cy * h * h * h;
  double d3x = 6 * cx * h * h * h, d3y = 6 * cy * h * h * h;
  int px = p[0], py = p[1];
  for (int k = 1; k < count; ++k) {
    // The order matters: the point moves by the old first difference before that difference is
    // updated, and likewise for the second.
    x += d1x;
    y += d1y;
    d1x += d2x;
    d1y += d2y;
    d2x += d3x;
    d2y += d3y;
    // Just the drawn point is cut to whole pixels. x and y keep their fractions, so the cutting
    // error does not add up along the curve.
    int nx = static_cast<int>(x), ny = static_cast<int>(y);
    DrawLine(px, py, nx, ny, true);
    px = nx;
    py = ny;
  }
  // The last piece goes to the given end point itself, not to a stepped value that could miss it
  // by a pixel.
  DrawLine(px, py, p[6], p[7], true);
}

void RipCore::DrawPolygon(const std::vector<RipPoint>& pts, bool fill, bool closed) {
  if (pts.size() < 2) return;
  if (fill) {
    // The filler needs screen coordinates, so it gets a shifted copy. The outline below uses the
    // unshifted points because DrawLine adds the viewport origin itself.
    std::vector<RipPoint> abs(pts);
    for (RipPoint& p : abs) {
      p.x += viewport_.x0;
      p.y += viewport_.y0;
    }
    RipSurface s = surface();
    ripFillPolygon(s, abs, fillBrush());
    int x0 = abs[0].x, x1 = x0, y0 = abs[0].y, y1 = y0;
    for (const RipPoint& p : abs) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    AddUpdateRect(x0, y0, x1, y1);
  }
  // The last segment of an open line alone plots its end. With three open points, i = 1 gives 1 +
  // 2 == 3 and the final point is drawn; a closed shape leaves it to the closing line.
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    DrawLine(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, !closed && i + 2 == pts.size());
  if (closed) DrawLine(pts.back().x, pts.back().y, pts[0].x, pts[0].y, false);
}

void RipCore::FillArea(int x, int y, int border) {
  // Colour numbers run from 0 to 15: a larger border colour fills nothing.
  if (border > 15) return;
  chargeScene();
  host_.cursorVisible(false);
  FlushUpdate();
  RipSurface s = surface();
  ripFloodFill(s, x + viewport_.x0, y + viewport_.y0, canvas_.indexOf(border), fillBrush());
  // How far the flood spread is not known here, so the whole viewport is reported.
  AddUpdateRect(viewport_.x0, viewport_.y0, viewport_.x1, viewport_.y1);
}

void RipCore::CopyRegion(int x0, int y0, int x1, int y1, int dest) {
  // The columns are widened to multiples of 8: x0 = 13 becomes 8 and x1 = 13 becomes 16.
  x0 &= ~7;
  x1 = (x1 + 7) / 8 * 8;
  if (!(x0 < x1 && y0 < y1 && x0 >= 0 && x1 < kRipWidth && y0 >= 0 && y1 < kRipHeight &&
        y1 + dest - y0 < kRipHeight && dest != y0))
    return;
  int w = x1 - x0 + 1, h = y1 - y0 + 1;
  // The rows pass through a buffer because source and target may overlap. A direct copy could
  // overwrite rows that are still to be read.
  std::vector<uint8_t> tmp(static_cast<size_t>(w) * h);
  uint8_t* b = canvas_.bits();
  for (int r = 0; r < h; ++r) std::memcpy(&tmp[static_cast<size_t>(r) * w], b + static_cast<size_t>(y0 + r) * kRipWidth + x0, w);
  for (int r = 0; r < h; ++r) std::memcpy(b + static_cast<size_t>(dest + r) * kRipWidth + x0, &tmp[static_cast<size_t>(r) * w], w);
  AddUpdateRect(x0, dest, x1, y1 + dest - y0);
}

// Takes screen coordinates in either order and clips to the screen, not the viewport. The colour
// number is flipped, not the canvas index: 3 becomes 12, and a second call turns 12 back into 3.
void RipCore::InvertRect(int x0, int y0, int x1, int y1) {
  RipRect r = RipRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}.intersect(
      {0, 0, kRipWidth - 1, kRipHeight - 1});
  if (r.empty()) return;
  uint8_t* b = canvas_.bits();
  for (int y = r.y0; y <= r.y1; ++y)
    for (int x = r.x0; x <= r.x1; ++x) b[static_cast<size_t>(y) * kRipWidth + x] = canvas_.indexOf(canvas_.egaAt(x, y) ^ 15);
  AddUpdateRect(r.x0, r.y0, r.x1, r.y1);
}

// --- Graphics text ---

void RipCore::loadFont(int number) {
  if (number < 0 || number > 10 || fontLoaded_[static_cast<size_t>(number)]) return;
  auto file = folders_.fonts->read(RipFont::fileName(number));
  fonts_[static_cast<size_t>(number)] =
      number == 0 ? RipFont::bitmapFont(file ? &*file : nullptr) : RipFont::strokedFont(number, file ? &*file : nullptr);
  // Set even when the font file could not be read, so a missing file is looked for once and not at
  // each selection.
  fontLoaded_[static_cast<size_t>(number)] = true;
}

void RipCore::SelectFont(int number) {
  // Numbers above 10 keep the current font (the direction and size still apply).
  if (number < 0 || number > 10 || number == fontNo_) return;
  // Loading comes before the switch because the text methods index fonts_ with fontNo_ without
  // checking that it is loaded.
  loadFont(number);
  fontNo_ = number;
}

void RipCore::drawStrokedChar(int px, int py, const RipGlyph& g, const RipFont& f) {
  int prevX = 0, prevY = 0;
  const int vx = viewport_.x0, vy = viewport_.y0;
  for (const RipStroke& s : g.strokes) {
    int dx, dy;
    // For vertical text the glyph is turned a quarter: its x runs up the screen and its y to the
    // left. Multiplying before dividing keeps precision: 5 * 3 / 2 is 7, while 5 * (3 / 2) would
    // be 5.
    if (f.direction == 1) {
      dx = -(s.y * f.mul / f.div);
      dy = -(s.x * f.mul / f.div);
    } else {
      dx = s.x * f.mul / f.div;
      dy = -(s.y * f.mul / f.div);
    }
    // Lower codes just move the pen, so prevX and prevY are updated either way. The viewport
    // origin is taken off because DrawLine adds it again.
    if (s.op >= 2) DrawLine(px + prevX - vx, py + prevY - vy, px + dx - vx, py + dy - vy, true);
    prevX = dx;
    prevY = dy;
  }
}

void RipCore::drawBitmapChar(int px, int py, uint8_t c, const RipFont& f, int colour) {
  const int s = f.size;
  const auto& rows = f.cells[c];
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      // The highest bit of a row is its leftmost pixel.
      if (!(rows[static_cast<size_t>(i)] & (0x80 >> j))) continue;
      int x = f.direction == 1 ? px - 8 * s + 1 + i * s : px + j * s;
      int y = f.direction == 1 ? py - j * s - 1 : py + i * s;
      canvas_.FillBox(x, y, x + s - 1, y + s - 1, colour);
    }
  if (f.direction == 1)
    AddUpdateRect(px - 8 * s + 1, py - 8 * s + 1, px, py);
  else
    AddUpdateRect(px, py, px + 8 * s - 1, py + 8 * s - 1);
}

// Takes screen coordinates and moves the caller's x on by the text width, so pieces can be drawn
// one after another. A caller that needs its x again must pass a copy.
void RipCore::DrawText(int& x, int y, const std::string& text, bool forceHorizontal) {
  RipFont& f = fonts_[static_cast<size_t>(fontNo_)];
  int width = f.textWidth(text);
  int savedDir = f.direction;
  // The direction is changed in the shared font object itself, so it must be put back at the end
  // or later text would lose its direction.
  if (forceHorizontal) f.direction = 0;
  int px = x;
  // Vertical text starts at the bottom and climbs. Horizontal stroked glyphs are drawn upwards
  // from their zero line, so they start one scaled height below y; bitmap glyphs start at the top.
  int py = y + (f.direction == 1 ? width : (f.bitmap ? 0 : f.height() * f.mul / f.div));
  for (unsigned char c : text) {
    int w = f.charWidth(c);
    if (f.bitmap) {
      drawBitmapChar(px, py, c, f, colourEga_);
    } else if (const RipGlyph* g = f.glyph(c)) {
      drawStrokedChar(px, py, *g, f);
    }
    if (f.direction == 1)
      py -= w;
    else
      px += w;
  }
  x += width;
  f.direction = savedDir;
}

void RipCore::TextBlockLine(int justify, const std::string& text) {
  RipRect& b = textBlock_;
  if (!(b.x0 < b.x1 && b.y0 < b.y1 && b.x1 <= viewport_.x1 && b.y1 <= viewport_.y1)) return;
  // Once the offset has passed the bottom of the block, further lines are dropped.
  if (b.y1 < b.y0 + textBlockOffset_) return;
  RipFont& f = fonts_[static_cast<size_t>(fontNo_)];
  int x = b.x0, y = b.y0 + textBlockOffset_;
  if (!justify) {
    DrawText(x, y, text, true);
  } else {
    int spare = (b.x1 - b.x0) - f.textWidth(text);
    int spaces = static_cast<int>(std::count(text.begin(), text.end(), ' '));
    size_t from = 0;
    while (from < text.size()) {
      size_t sp = text.find(' ', from);
      std::string piece = sp == std::string::npos ? text.substr(from) : text.substr(from, sp - from + 1);
      DrawText(x, y, piece, true);
      if (sp == std::string::npos) break;
      if (spaces > 0) {
        // Dividing what is left by the gaps that are left uses up each pixel: 10 over 3 gaps gives
        // 3, then 7 / 2 = 3, then 4.
        int share = spare / spaces;
        x += share;
        spare -= share;
        --spaces;
      }
      from = sp + 1;
    }
  }
  textBlockOffset_ += f.lineHeight() + 3;
}

// --- Images ---

void RipCore::PutImage(const RipImage& img, int x, int y, int mode) {
  if (mode == 0) {
    canvas_.PutImage(x, y, img.width, img.height, img.pixels.data());
    return;
  }
  if (mode > 4) return;
  // The other modes combine with what is already on the canvas. For canvas colour 12 and image
  // colour 10, XOR gives 6, OR 14, AND 8, and mode 4 gives 5 from the image alone. No update area
  // is reported here, so the caller has to do that.
  std::vector<uint8_t> dst = canvas_.GetImage(x, y, img.width, img.height);
  for (size_t i = 0; i < dst.size(); ++i) {
    uint8_t s = img.pixels[i];
    switch (mode) {
      case 1: dst[i] = static_cast<uint8_t>((dst[i] ^ s) & 15); break;
      case 2: dst[i] = static_cast<uint8_t>((dst[i] | s) & 15); break;
      case 3: dst[i] = static_cast<uint8_t>(dst[i] & s); break;
      default: dst[i] = static_cast<uint8_t>((s ^ 15) & 15); break;
    }
  }
  canvas_.PutImage(x, y, img.width, img.height, dst.data());
}

std::optional<RipImage> RipCore::LoadIconFile(const std::string& name, const std::string& ext) {
  auto file = ripBuildPath(name, ext);
  if (!file) return std::nullopt;
  auto bytes = folders_.rip->read(*file);
  if (!bytes) return std::nullopt;
  return ripReadIcon(*bytes);
}

void RipCore::WriteIconFile(const std::string& name) {
  auto file = ripBuildPath(name, ".icn");
  if (!file || !clip_) return;
  // Only icon files are written: a host cannot overwrite anything else in the folder.
  size_t dot = file->rfind('.');
  std::string ext = file->substr(dot);
  // Lowering this copy lets ".ICN" pass the test, while the file keeps the name as given. The cast
  // is needed because tolower is undefined for negative char values.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".icn") return;
  folders_.rip->write(*file, ripWriteIcon(*clip_));
}

void RipCore::GetImage(int x0, int y0, int x1, int y1) {
  x0 += viewport_.x0;
  x1 += viewport_.x0;
  y0 += viewport_.y0;
  y1 += viewport_.y0;
  // A refused area leaves the earlier clipboard as it was.
  if (!(x0 < x1 && y0 < y1 && x1 <= viewport_.x1 && y1 <= viewport_.y1)) return;
  grabClipboard(x0, y0, x1, y1);
}

// Takes inclusive screen coordinates, hence the + 1 in the sizes. ButtonCommand also calls it to
// stamp a finished button.
void RipCore::grabClipboard(int x0, int y0, int x1, int y1) {
  RipImage img;
  img.width = x1 - x0 + 1;
  img.height = y1 - y0 + 1;
  img.pixels = canvas_.GetImage(x0, y0, img.width, img.height);
  clip_ = std::move(img);
  clipX_ = x0;
  clipY_ = y0;
}

}  // namespace rip
