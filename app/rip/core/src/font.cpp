// The font readers and metrics.
#include "ripcore/font.h"

#include "platform/bytes.h"

namespace rip {
namespace {

// Loads bitmap and stroked fonts from file bytes and answers questions about their sizes.
// bitmapFont and strokedFont fill the glyph data and call setSize, whose ratio mul / div then
// scales stroked widths and the three heights from font units. RipCellFont stands apart: it keeps
// one byte per glyph row and hands rows out as 16-bit masks. A missing or short file still gives
// an object, with blank cells or without glyphs.
const char* const kFiles[11] = {"DFLT.CHR", "TRIP.CHR", "LITT.CHR", "SANS.CHR", "GOTH.CHR", "SCRI.CHR",
                                "SIMP.CHR", "TSCR.CHR", "LCOM.CHR", "EURO.CHR", "BOLD.CHR"};
// Line height, label height, descent in font units.
const int kMetrics[11][3] = {{32, 28, 0},  {29, 22, 10}, {9, 7, 3},    {29, 22, 11}, {29, 22, 11}, {34, 22, 16},
                             {29, 22, 14}, {29, 22, 9},  {29, 22, 13}, {53, 43, 12}, {48, 41, 19}};
// Numerator and denominator for sizes 1 to 10; size 4 leaves the font units unscaled.
const int kScale[10][2] = {{3, 5}, {2, 3}, {3, 4}, {1, 1}, {4, 3}, {5, 3}, {2, 1}, {5, 2}, {3, 1}, {4, 1}};

// Bit 6 is the sign of a 7-bit number: 0x3F is 63, 0x40 is -64 and 0x7F is -1. Bit 7 is masked off
// because strokedFont takes the stroke code from it.
int seven(uint8_t b) { return (b & 0x40) ? static_cast<int>(b & 0x7F) - 128 : (b & 0x7F); }

}  // namespace

const char* RipFont::fileName(int number) { return number >= 0 && number <= 10 ? kFiles[number] : ""; }

RipFont RipFont::bitmapFont(const std::vector<uint8_t>* file) {
  RipFont f;
  f.number = 0;
  f.bitmap = true;
  f.first = 0;
  f.count = 256;
  f.cells.assign(256, {});
  for (int c = 0; c < 256; ++c) {
    // Cells lie 16 bytes apart and the first 8 bytes of each are used, so character 65 starts at
    // 1690 + 1040 = 2730. A cell not wholly inside the file stays blank.
    size_t at = 1690 + 16 * static_cast<size_t>(c);
    if (file && at + 8 <= file->size())
      for (int i = 0; i < 8; ++i) f.cells[c][i] = (*file)[at + i];
  }
  f.setSize(1);
  return f;
}

RipFont RipFont::strokedFont(int number, const std::vector<uint8_t>* file) {
  RipFont f;
  f.number = number;
  f.setSize(1);
  if (!file || file->size() < 144) return f;
  const std::vector<uint8_t>& d = *file;
  int count = d[129];
  size_t strokeBase = 128 + static_cast<size_t>(plat::getU16(&d[133]));
  // The offset and width tables must lie in the file.
  if (144 + 3 * static_cast<size_t>(count) > d.size()) return f;
  f.first = d[132];
  f.capital = static_cast<int8_t>(d[136]);
  f.descender = static_cast<int8_t>(d[138]);
  f.count = count;
  f.glyphs.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    RipGlyph& g = f.glyphs[static_cast<size_t>(i)];
    g.width = d[144 + 2 * static_cast<size_t>(count) + i];
    size_t from = strokeBase + plat::getU16(&d[144 + 2 * static_cast<size_t>(i)]);
    // A glyph runs to the start of the next one, the last to the end of the file. If from is not
    // below to, the glyph has no strokes.
    size_t to = i + 1 < count ? strokeBase + plat::getU16(&d[144 + 2 * static_cast<size_t>(i + 1)]) : d.size();
    if (to > d.size()) to = d.size();
    for (size_t p = from; p + 1 < to; p += 2) {
      // The two top bits form the code and the low 7 bits two signed values: 0x85 0x83 gives code
      // 3 with 5 and 3. Code 0 ends the glyph.
      uint8_t op = static_cast<uint8_t>(((d[p] >> 7) & 1) | ((d[p + 1] >> 7) << 1));
      if (op == 0) break;
      g.strokes.push_back({op, static_cast<int8_t>(seven(d[p])), static_cast<int8_t>(seven(d[p + 1]))});
    }
  }
  return f;
}

void RipFont::setSize(int s) {
  if (s < 1 || s > 10) return;
  size = s;
  if (bitmap) {
    // Bitmap metrics count in quarters: size 1 gives a line height of 32 * 1 / 4 = 8, the height
    // of a cell.
    mul = s;
    div = 4;
  } else {
    mul = kScale[s - 1][0];
    div = kScale[s - 1][1];
  }
}

const RipGlyph* RipFont::glyph(uint8_t c) const {
  if (bitmap || c < first || c >= first + count) return nullptr;
  return &glyphs[static_cast<size_t>(c - first)];
}

int RipFont::charWidth(uint8_t c) const {
  if (bitmap) return 8 * size;
  const RipGlyph* g = glyph(c);
  return g ? g->width * mul / div : 0;
}

int RipFont::textWidth(const std::string& text) const {
  int w = 0;
  // Each character is rounded down by itself: two glyphs 8 units wide at size 1 give 4 + 4 = 8,
  // not 48 / 5 = 9.
  for (unsigned char c : text) w += charWidth(c);
  return w;
}

// number indexes the table directly, so it must be 0 to 10.
int RipFont::lineHeight() const { return kMetrics[number][0] * mul / div; }
int RipFont::labelHeight() const { return kMetrics[number][1] * mul / div; }
int RipFont::descent() const { return kMetrics[number][2] * mul / div; }

RipCellFont RipCellFont::load(int rows, const std::vector<uint8_t>* file) {
  RipCellFont f;
  f.rows = rows;
  f.bits.assign(256 * static_cast<size_t>(rows), 0);
  if (file)
    for (size_t i = 0; i < f.bits.size() && i < file->size(); ++i) f.bits[i] = (*file)[i];
  return f;
}

uint16_t RipCellFont::row(uint8_t c, int r, int width) const {
  uint8_t b = bits[static_cast<size_t>(c) * rows + r];
  // Bit 15 is the leftmost pixel; a 7-wide cell drops the lowest bit.
  if (width == 7) return static_cast<uint16_t>((b & 0xFE) << 8);
  if (width == 16) {
    uint16_t w = 0;
    // Doubles each bit for wide cells, so 0xA0 becomes 0xCC00.
    for (int i = 0; i < 8; ++i)
      if (b & (0x80 >> i)) w = static_cast<uint16_t>(w | (0xC000 >> (2 * i)));
    return w;
  }
  return static_cast<uint16_t>(b << 8);
}

}  // namespace rip
