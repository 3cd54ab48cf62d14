// The graphics-text fonts of RIPscrip: font 0, an 8 x 8 bitmap font ("DFLT.CHR"), and the
// stroked fonts 1-10 (".CHR" stroked-font files); and the cell fonts of the text window.
// Readers bound every offset and count by the file.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rip {

struct RipStroke {
  uint8_t op;  // 0 end, 1 move, 2 and 3 draw
  int8_t x, y;  // y counts upward
};

struct RipGlyph {
  int width = 0;
  std::vector<RipStroke> strokes;
};

class RipFont {
 public:
  // The file name of a font number (0-10), "" for others.
  static const char* fileName(int number);
  // Font 0 from its file (blank glyphs where the file is short or missing).
  static RipFont bitmapFont(const std::vector<uint8_t>* file);
  // A stroked font from its file (no characters when missing or malformed).
  static RipFont strokedFont(int number, const std::vector<uint8_t>* file);

  int number = 0;
  bool bitmap = false;
  int first = 0, count = 0;
  int capital = 0, descender = 0;
  std::vector<RipGlyph> glyphs;                 // stroked
  std::vector<std::array<uint8_t, 8>> cells;    // bitmap: 256 glyphs

  int direction = 0, size = 1;
  int mul = 1, div = 4;
  void setSize(int s);
  int height() const { return capital - descender; }  // stroked: capital height minus descender depth
  int charWidth(uint8_t c) const;
  int textWidth(const std::string& text) const;
  int lineHeight() const;
  int labelHeight() const;
  int descent() const;
  const RipGlyph* glyph(uint8_t c) const;
};

// A cell font of the text window: 256 glyphs of 8 dots and 8 or 14 rows (CELL08.FNT and
// CELL14.FNT: rows top to bottom, most significant bit leftmost, glyph after glyph).
struct RipCellFont {
  int rows = 8;
  std::vector<uint8_t> bits;  // 256 * rows
  static RipCellFont load(int rows, const std::vector<uint8_t>* file);
  static const char* fileName(int rows) { return rows == 14 ? "CELL14.FNT" : "CELL08.FNT"; }
  // Row r of glyph c, widened to width dots: 7 drops the last column, 16 doubles each.
  uint16_t row(uint8_t c, int r, int width) const;
};

}  // namespace rip
