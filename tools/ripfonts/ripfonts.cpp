// ripfonts: writes the RIPscrip terminal's font files into a folder.
//   ripfonts OUTDIR [CONSOLEFONTS] [HERSHEYFONTS]
// DFLT.CHR and the text window's cell fonts (CELL08.FNT, CELL14.FNT) come from the 8- and
// 14-row VGA console fonts (PSF with a Unicode table), each PC character found through its
// Unicode code point (a look-alike where the font has none); TRIP.CHR ... BOLD.CHR are
// stroked fonts made from Hershey font sets, one set a file, capitals scaled to the label
// height of the font, with the acknowledgement the Hershey fonts ask for in HERSHEY.TXT.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ztutil/cp437.h"

namespace {

// Turns two kinds of font source into byte vectors and writes them out. For the bitmap fonts,
// gunzip feeds readPsf1, and cellGlyphs reorders the resulting ConsoleFont into 256 glyphs in PC
// character order, which main writes both as they are and padded. For the stroked fonts,
// readHershey gives glyphs in character order from the space on, and strokedFile scales and
// encodes them. An unreadable source comes back empty and is caught by the size checks of its
// users. Missing sources end the run, while missing PC characters only change the exit status.
std::vector<uint8_t> gunzip(const std::string& path) {
  std::vector<uint8_t> out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return out;
}

struct ConsoleFont {
  int rows = 0;
  std::vector<uint8_t> glyphs;  // count * rows
  // Code point to glyph index. Filled with emplace, so the first glyph that claims a code point
  // keeps it.
  std::map<char32_t, int> byCode;
};

// Fails on a wrong signature or a file too short for its glyphs. The row count is taken as the
// file gives it; main checks that it is the one wanted.
bool readPsf1(const std::string& path, ConsoleFont& font) {
  std::vector<uint8_t> d = gunzip(path);
  if (d.size() < 4 || d[0] != 0x36 || d[1] != 0x04) return false;
  // Bit 0 of the mode byte doubles the glyph count, and bit 1, tested below, says that a Unicode
  // table follows the glyphs.
  int count = (d[2] & 1) ? 512 : 256;
  font.rows = d[3];
  size_t glyphBytes = static_cast<size_t>(count) * font.rows;
  if (d.size() < 4 + glyphBytes) return false;
  font.glyphs.assign(d.begin() + 4, d.begin() + 4 + static_cast<long>(glyphBytes));
  // Without a table the glyph index itself serves as the code point.
  if (!(d[2] & 2)) {
    for (int i = 0; i < count; ++i) font.byCode.emplace(static_cast<char32_t>(i), i);
    return true;
  }
  size_t at = 4 + glyphBytes;
  // The table has one list for each glyph, of little-endian 16-bit values ended by 0xFFFF. The
  // bytes 41 00 FF FF map U+0041 to the current glyph. A table that is cut short just leaves the
  // later glyphs unmapped.
  for (int g = 0; g < count && at + 1 < d.size(); ++g) {
    bool sequence = false;
    while (at + 1 < d.size()) {
      uint16_t u = static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
      at += 2;
      if (u == 0xFFFF) break;
      // From here to the end of the list come sequences of several code points, which can't stand
      // for a single character, so they are skipped.
      if (u == 0xFFFE) sequence = true;
      if (!sequence) font.byCode.emplace(u, g);
    }
  }
  return true;
}

// Look-alikes for code points a console font may lack.
const std::map<char32_t, std::vector<char32_t>> kLookAlikes = {
    {0x2302, {0x25B3, 0x0394}}, {0x263A, {0x25CB}}, {0x263B, {0x25CF}}, {0x2665, {0x2661}},
    {0x2666, {0x25C6}},         {0x2663, {0x2667}}, {0x2660, {0x2664}}, {0x2022, {0x00B7, 0x2219}},
    {0x25D8, {0x2588}},         {0x25CB, {0x006F}}, {0x25D9, {0x2588}}, {0x2642, {0x006F}},
    {0x2640, {0x006F}},         {0x266A, {0x266B}}, {0x266B, {0x266A}}, {0x263C, {0x002A}},
    {0x25BA, {0x25B6}},         {0x25C4, {0x25C0}}, {0x2195, {0x2191}}, {0x203C, {0x0021}},
    {0x00B6, {0x0050}},         {0x00A7, {0x0053}}, {0x25AC, {0x2586, 0x2584}}, {0x21A8, {0x2195}},
    {0x2191, {0x005E}},         {0x2193, {0x0076}}, {0x2192, {0x003E}}, {0x2190, {0x003C}},
    {0x221F, {0x2514}},         {0x2194, {0x002D}}, {0x25B2, {0x005E}}, {0x25BC, {0x0076}},
    {0x20A7, {0x0050}},         {0x221E, {0x221D, 0x006F}},
    {0x2310, {0x00AC}},         {0x2229, {0x006E}}, {0x2261, {0x003D}}, {0x207F, {0x006E}}};

// Makes 256 glyphs of font.rows bytes each. Character 0 and those without a glyph stay blank. The
// count in missing is added to and not reset, so one variable can serve several fonts.
std::vector<uint8_t> cellGlyphs(const ConsoleFont& font, int& missing) {
  std::vector<uint8_t> out(256 * static_cast<size_t>(font.rows), 0);
  for (int c = 1; c < 256; ++c) {
    char32_t u = ztutil::cp437ToUnicode(static_cast<uint8_t>(c));
    auto it = font.byCode.find(u);
    if (it == font.byCode.end()) {
      auto alt = kLookAlikes.find(u);
      // The substitutes are tried in order: for U+221E first U+221D, then U+006F. When none is
      // there, the iterator is at the end again and the character counts as missing.
      if (alt != kLookAlikes.end())
        for (char32_t a : alt->second)
          if ((it = font.byCode.find(a)) != font.byCode.end()) break;
    }
    if (it == font.byCode.end()) {
      ++missing;
      std::fprintf(stderr, "ripfonts: no glyph for PC character %d (U+%04X)\n", c, static_cast<unsigned>(u));
      continue;
    }
    // One byte a row: with 14 rows, character 65 fills bytes 910 to 923.
    std::copy_n(font.glyphs.begin() + static_cast<long>(it->second) * font.rows, font.rows,
                out.begin() + static_cast<long>(c) * font.rows);
  }
  return out;
}

// A file that could not be opened also gives false, since the write leaves the stream failed.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(o);
}

// Coordinates are signed distances from the letter 'R', with y growing downwards. left and right
// are the glyph's side limits, and their difference is its width.
struct HGlyph {
  int left = 0, right = 0;
  std::vector<std::pair<int, int>> pts;  // (-50, 0) lifts the pen
};

// Reads records of a five-character number (skipped), a three-character pair count and the pairs
// themselves. It stops at the first incomplete record and returns the glyphs before it; a missing
// file gives an empty list.
std::vector<HGlyph> readHershey(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<HGlyph> glyphs;
  size_t at = 0;
  while (at + 8 <= all.size()) {
    if (all[at] == '\n' || all[at] == '\r') {
      ++at;
      continue;
    }
    int pairs = std::atoi(all.substr(at + 5, 3).c_str());
    at += 8;
    std::string data;
    // Long records are wrapped over several lines, so line breaks don't count as data.
    while (at < all.size() && static_cast<int>(data.size()) < 2 * pairs) {
      if (all[at] != '\n' && all[at] != '\r') data += all[at];
      ++at;
    }
    if (static_cast<int>(data.size()) < 2 * pairs || pairs < 1) break;
    HGlyph g;
    // The first pair holds the side limits and is part of the count, so a record of 9 pairs has 8
    // points. 'M' and 'W' give -5 and 5.
    g.left = data[0] - 'R';
    g.right = data[1] - 'R';
    // The pair of a space and 'R' becomes (-50, 0), the pen lift.
    for (int i = 1; i < pairs; ++i) g.pts.push_back({data[2 * i] - 'R', data[2 * i + 1] - 'R'});
    glyphs.push_back(std::move(g));
  }
  return glyphs;
}

struct StrokedSource {
  const char* file;
  const char* hershey;
  // labelHeight is the height capitals are scaled to; descent is positive here and goes into the
  // file negated.
  int labelHeight, descent;
};

const StrokedSource kStroked[] = {
    {"TRIP.CHR", "rowmant.jhf", 22, 10},  {"LITT.CHR", "futural.jhf", 7, 3},   {"SANS.CHR", "futuram.jhf", 22, 11},
    {"GOTH.CHR", "gothiceng.jhf", 22, 11}, {"SCRI.CHR", "scripts.jhf", 22, 16}, {"SIMP.CHR", "rowmans.jhf", 22, 14},
    {"TSCR.CHR", "scriptc.jhf", 22, 9},   {"LCOM.CHR", "timesr.jhf", 22, 13},  {"EURO.CHR", "rowmand.jhf", 43, 12},
    {"BOLD.CHR", "timesrb.jhf", 41, 19}};

// The range of a signed 7-bit number, which leaves the top bit of each stroke byte free for the
// operation.
int clamp7(long v) { return static_cast<int>(std::clamp<long>(v, -64, 63)); }

// Needs at least one glyph and uses at most 95, characters 32 to 126. The result is 128 bytes of
// note, a 16-byte header, the offset table, the widths and then the strokes.
std::vector<uint8_t> strokedFile(const std::vector<HGlyph>& hg, const StrokedSource& source) {
  // Capital height from "H": its top to its base line.
  const HGlyph& h = hg.size() > 'H' - 32 ? hg['H' - 32] : hg[0];
  // y grows downwards, so the top is the smallest y and the base line the largest.
  int top = 0, base = 0;
  bool first = true;
  for (auto [x, y] : h.pts) {
    if (x == -50) continue;
    top = first ? y : std::min(top, y);
    base = first ? y : std::max(base, y);
    first = false;
  }
  // An H from -12 to 9 is 21 high, so a label height of 22 gives 22/21, about 1.048. An H without
  // height leaves the size as it is.
  double scale = base > top ? static_cast<double>(source.labelHeight) / (base - top) : 1.0;
  int count = static_cast<int>(std::min<size_t>(hg.size(), 95));
  std::vector<std::vector<uint8_t>> strokes(static_cast<size_t>(count));
  std::vector<uint8_t> widths(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const HGlyph& g = hg[static_cast<size_t>(i)];
    widths[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp<long>(std::lround((g.right - g.left) * scale), 0, 127));
    bool penUp = true;
    for (auto [x, y] : g.pts) {
      if (x == -50) {
        penUp = true;
        continue;
      }
      // Moves x to start at the left limit and turns y upwards from the base line. With base 9 and
      // the scale of 22/21, y = -12 becomes 22.
      int sx = clamp7(std::lround((x - g.left) * scale)), sy = clamp7(std::lround((base - y) * scale));
      uint8_t b0 = static_cast<uint8_t>(sx & 0x7F), b1 = static_cast<uint8_t>(sy & 0x7F);
      b0 |= 0x80;  // move and draw both set the first operation bit
      // The first point after a pen lift is a move; the points after it draw.
      if (!penUp) b1 |= 0x80;
      strokes[static_cast<size_t>(i)].push_back(b0);
      strokes[static_cast<size_t>(i)].push_back(b1);
      penUp = false;
    }
    // Two zero bytes end the glyph. No point can look like them, as its first byte has the top bit
    // set. A glyph without points, such as a space, still gets them.
    strokes[static_cast<size_t>(i)].push_back(0);
    strokes[static_cast<size_t>(i)].push_back(0);
  }
  std::vector<uint8_t> out(128, 0);
  std::string note = std::string("Telvane stroked font ") + source.file + " from the Hershey fonts (see HERSHEY.TXT)\r\n\x1a";
  std::copy(note.begin(), note.end(), out.begin());
  // Counted from byte 128: the header, two offset bytes and one width byte a glyph. For 95 glyphs
  // that is 301, stored as 2D 01.
  size_t strokeOffset = 16 + 3 * static_cast<size_t>(count);
  out.resize(144, 0);
  out[128] = '+';
  out[129] = static_cast<uint8_t>(count);
  out[130] = 0;
  out[132] = 32;
  out[133] = static_cast<uint8_t>(strokeOffset);
  out[134] = static_cast<uint8_t>(strokeOffset >> 8);
  out[136] = static_cast<uint8_t>(static_cast<int8_t>(source.labelHeight));
  // A descent of 10 is stored as -10, the byte F6.
  out[138] = static_cast<uint8_t>(static_cast<int8_t>(-source.descent));
  // Offsets count from the start of the stroke data and are 16 bits wide, low byte first. The
  // strokes must follow in the same order.
  size_t off = 0;
  for (int i = 0; i < count; ++i) {
    out.push_back(static_cast<uint8_t>(off));
    out.push_back(static_cast<uint8_t>(off >> 8));
    off += strokes[static_cast<size_t>(i)].size();
  }
  out.insert(out.end(), widths.begin(), widths.end());
  for (auto& s : strokes) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// Lists the output files of kStroked by name, so a change to that table needs one here too.
const char* const kAcknowledgement =
    "The stroked fonts TRIP.CHR, LITT.CHR, SANS.CHR, GOTH.CHR, SCRI.CHR, SIMP.CHR, TSCR.CHR,\n"
    "LCOM.CHR, EURO.CHR and BOLD.CHR are made from the Hershey fonts.\n\n"
    "- The Hershey Fonts were originally created by Dr. A. V. Hershey while working at the\n"
    "  U. S. National Bureau of Standards.\n"
    "- The format of the Font data in this distribution was originally created by\n"
    "    James Hurt\n"
    "    Cognition, Inc.\n"
    "    900 Technology Park Drive\n"
    "    Billerica, MA 01821\n"
    "    (mit-eddie!ci-dandelion!hurt)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ripfonts OUTDIR [CONSOLEFONTS] [HERSHEYFONTS]\n");
    return 2;
  }
  std::string out = argv[1];
  std::string console = argc > 2 ? argv[2] : "/usr/share/consolefonts";
  std::string hershey = argc > 3 ? argv[3] : "/usr/share/hershey-fonts";
  ConsoleFont f8, f14;
  // The row counts are checked because the code below relies on 8 and 14 bytes a glyph.
  if (!readPsf1(console + "/Uni2-VGA8.psf.gz", f8) || !readPsf1(console + "/Uni2-VGA14.psf.gz", f14) || f8.rows != 8 ||
      f14.rows != 14) {
    std::fprintf(stderr, "ripfonts: the VGA console fonts (console-setup-linux) are missing\n");
    return 1;
  }
  int missing = 0;
  // Both fonts add to the same count, so a character lacking in both counts twice.
  std::vector<uint8_t> c8 = cellGlyphs(f8, missing), c14 = cellGlyphs(f14, missing);
  std::vector<uint8_t> dflt(1690, 0);
  std::string note = "Telvane bitmap font DFLT.CHR: 256 glyphs of 8 x 8 dots\r\n\x1a";
  std::copy(note.begin(), note.end(), dflt.begin());
  // Each glyph takes 16 bytes, its 8 rows and 8 zero bytes, so the file is 1690 + 256 * 16 = 5786
  // bytes long.
  for (int c = 0; c < 256; ++c) {
    dflt.insert(dflt.end(), c8.begin() + c * 8, c8.begin() + c * 8 + 8);
    dflt.insert(dflt.end(), 8, 0);
  }
  bool ok = writeFile(out + "/DFLT.CHR", dflt) && writeFile(out + "/CELL08.FNT", c8) && writeFile(out + "/CELL14.FNT", c14);
  for (const StrokedSource& s : kStroked) {
    std::vector<HGlyph> g = readHershey(hershey + "/" + s.hershey);
    // 95 glyphs cover characters 32 to 126, which also makes sure that strokedFile finds its H at
    // index 40.
    if (g.size() < 95) {
      std::fprintf(stderr, "ripfonts: the Hershey font %s (hershey-fonts-data) is missing\n", s.hershey);
      return 1;
    }
    // After a failed write nothing more is written, but the loop goes on reading, so a missing
    // Hershey font is still reported.
    ok = ok && writeFile(out + "/" + s.file, strokedFile(g, s));
  }
  std::string ack = kAcknowledgement;
  ok = ok && writeFile(out + "/HERSHEY.TXT", std::vector<uint8_t>(ack.begin(), ack.end()));
  if (!ok) {
    std::fprintf(stderr, "ripfonts: cannot write into %s\n", out.c_str());
    return 1;
  }
  // 3 means that all files were written but some PC characters have blank cells.
  return missing ? 3 : 0;
}
