// Scenes drawn into the picture and compared with their goldens (indexed PNGs beside the
// scenes in tests/data), and the numbers the picture must show, asserted on pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "scene_support.h"

using riptest::b36;
using riptest::Rig;

namespace {

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// it.
std::string readScene(const std::string& name) {
  std::ifstream in(std::string(TV_TEST_DATA_DIR) + "/" + name + ".rip", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Extent of the pixels of one EGA colour.
rip::RipRect extent(const Rig& r, int colour) {
  // The box starts inside out, so the first hit sets all four sides. A colour that is absent
  // leaves x1 and y1 at -1.
  rip::RipRect e{rip::kRipWidth, rip::kRipHeight, -1, -1};
  for (int y = 0; y < rip::kRipHeight; ++y)
    for (int x = 0; x < rip::kRipWidth; ++x)
      if (r.at(x, y) == colour) {
        e.x0 = std::min(e.x0, x);
        e.y0 = std::min(e.y0, y);
        e.x1 = std::max(e.x1, x);
        e.y1 = std::max(e.y1, y);
      }
  return e;
}

}  // namespace

TEST(RipScenes, EachSceneMatchesItsGolden) {
  struct Case {
    const char* scene;
    const char* screenshot;
  } cases[] = {{"lines", "rip-lines.png"},   {"shapes", "rip-shapes.png"}, {"arcs", nullptr},
               {"polygons", nullptr},        {"copy", nullptr},            {"textblock", nullptr},
               {"palette", nullptr},         {"fonts", "rip-fonts.png"},   {"buttons", "rip-buttons.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    // A new Rig for each scene keeps colours, viewport and fonts set by one scene out of the next.
    Rig r;
    std::string text = readScene(c.scene);
    // ASSERT leaves the whole test at an empty scene, whereas a golden that differs is only
    // recorded and the loop goes on.
    ASSERT_FALSE(text.empty());
    r.feed(text);
    EXPECT_EQ(riptest::compareGolden(*r.core, c.scene), "");
    if (c.screenshot) riptest::writeScreenshot(*r.core, c.screenshot);
  }
}

// The radius counts in columns: 320 - 40 to 320 + 40 is 81 pixels. Vertically it shrinks to 31
// rows for the screen's aspect, so rows 144 to 206 make 63.
TEST(RipScenes, CircleOfRadius40Is81By63) {
  Rig r;
  r.feed("!|c0F|C" + b36(320) + b36(175) + b36(40) + "\r");
  rip::RipRect e = extent(r, 15);
  EXPECT_EQ(e.x1 - e.x0 + 1, 81);
  EXPECT_EQ(e.y1 - e.y0 + 1, 63);
  EXPECT_EQ(e.x0, 280);
  EXPECT_EQ(e.y0, 175 - 31);
}

TEST(RipScenes, ThickLinesCoverThreeRowsOrColumns) {
  Rig r;
  // The thickness of 3 adds one pixel on each side across the line and none at its ends: row 10
  // grows to rows 9 to 11, while the columns stay 10 to 20.
  r.feed("!|=00000003|c0F|L" + b36(10) + b36(10) + b36(20) + b36(10) + "\r");
  EXPECT_EQ(extent(r, 15), (rip::RipRect{10, 9, 20, 11}));
  Rig v;
  v.feed("!|=00000003|c0F|L" + b36(10) + b36(10) + b36(10) + b36(20) + "\r");
  EXPECT_EQ(extent(v, 15), (rip::RipRect{9, 10, 11, 20}));
}

TEST(RipScenes, DottedLineDrawsPairs) {
  Rig r;
  r.feed("!|=01000001|c0F|L" + b36(0) + b36(5) + b36(15) + b36(5) + "\r");
  std::string row;
  for (int x = 0; x < 16; ++x) row += r.at(x, 5) == 15 ? '#' : '.';
  EXPECT_EQ(row, "##..##..##..##..");
}

TEST(RipScenes, CopyRegionRoundsToWholeBytes) {
  Rig r;
  // The left edge 3 goes down to 0 and the right edge 17 up to 24, which is itself copied. The
  // source bar reaches column 35, so colour 0 at target column 25 shows where the copy stopped,
  // not where the bar ended.
  r.feed("!|S0104|B000A0Z0U|1G" + b36(3) + b36(10) + b36(17) + b36(30) + "00" + b36(100) + "\r");
  // Columns 0 to 24 of rows 10-30 land at rows 100-120.
  EXPECT_EQ(r.at(0, 100), 4);
  EXPECT_EQ(r.at(24, 120), 4);
  EXPECT_EQ(r.at(25, 100), 0);
  EXPECT_EQ(r.at(24, 121), 0);
}

TEST(RipScenes, ViewportOffsetMovesEveryPrimitive) {
  Rig plain, offset;
  std::string shapes = "!|S0102|c0F|p03" + b36(10) + b36(10) + b36(60) + b36(10) + b36(30) + b36(50) + "|I" + b36(150) +
                       b36(100) + "0050" + b36(30) + "|S0103|F" + b36(30) + b36(20) + "0F\r";
  plain.feed(shapes);
  // The same commands run behind a viewport whose corner is (100, 50), so each pixel must reappear
  // moved by that much. The loops stay within its 300 by 250 extent, where clipping cannot cause a
  // difference.
  offset.feed("!|v" + b36(100) + b36(50) + b36(400) + b36(300) + "\r" + shapes);
  int checked = 0;
  for (int y = 0; y < 250; ++y)
    for (int x = 0; x < 300; ++x) {
      EXPECT_EQ(plain.at(x, y), offset.at(x + 100, y + 50)) << x << "," << y;
      // Counting the drawn pixels keeps two blank pictures from passing as equal.
      checked += plain.at(x, y) != 0;
    }
  EXPECT_GT(checked, 500);
}

TEST(RipScenes, BarWithEmptyPatternPaintsColourZero) {
  Rig r;
  // The first bar leaves colour 4 at the tested pixel. Reading 0 afterwards, neither 4 nor 15,
  // proves that the second bar painted background there instead of skipping its empty pattern.
  r.feed("!|S0104|B0A0A1A1A|S000F|B0A0A1A1A\r");
  EXPECT_EQ(r.at(20, 20), 0);
}

TEST(RipScenes, FontZeroAtSizeTwoFillsTwoCellsAndMovesX) {
  Rig r;
  r.feed("!|c0F|Y00000200|@0000HH\r");
  // Size 2 doubles the 8-pixel cell to 16, so two letters advance x by 32 and their pixels must
  // stay within columns 0 to 31 and rows 0 to 15.
  EXPECT_EQ(r.core->graphicsX(), 32);
  rip::RipRect e = extent(r, 15);
  EXPECT_GE(e.x0, 0);
  EXPECT_LE(e.x1, 31);
  EXPECT_LE(e.y1, 15);
}

TEST(RipScenes, LargeBitmapTextIsClippedToTheViewport) {
  Rig r;
  // Size 0A is 10, so a letter starting at (90, 90) runs well past the viewport. Its pixels must
  // end exactly at 100, because the viewport's last column and row belong to it.
  r.feed("!|v0000" + b36(100) + b36(100) + "|c0F|Y00000A00|@" + b36(90) + b36(90) + "WW\r");
  EXPECT_EQ(extent(r, 15).x1, 100);
  EXPECT_EQ(extent(r, 15).y1, 100);
}

TEST(RipScenes, BezierWithCountOneIsAStraightLine) {
  Rig a, b;
  // A count of 1 leaves a single segment from (10, 10) to (200, 100), so the control points (180,
  // 180) and (360, 360) have no influence.
  a.feed("!|c0F|Z0A0A5050A0A0" + b36(200) + b36(100) + "01\r");
  b.feed("!|c0F|L0A0A" + b36(200) + b36(100) + "\r");
  EXPECT_EQ(riptest::compareGolden(*a.core, "none"), riptest::compareGolden(*b.core, "none"));
  EXPECT_TRUE(std::equal(a.core->pixels(), a.core->pixels() + 640 * 350, b.core->pixels()));
}

TEST(RipScenes, ResetKeepsTheDrawingColour) {
  Rig r;
  // The line comes after the reset and sets no colour itself, so pixel (5, 0) shows whether 0C,
  // which is 12, survived.
  r.feed("!|c0C|*|L00000A00\r");
  EXPECT_EQ(r.at(5, 0), 12);
}

TEST(RipScenes, PaletteValuesGiveTheirColours) {
  Rig r;
  // Values are base-36 like every parameter: 63 is "1R", 56 "1K", 20 "0K".
  r.feed("!|a001R|a011K|a020K|a033F\r");
  // In a value the low three bits add AA and the high three add 55 to blue, green and red. 20 is
  // binary 010100: red AA, green 55, blue 0, hence AA5500.
  auto colours = r.core->BuildColours();
  // EGA 0, 1, 2 and 3 are system indexes 0, 4, 2 and 6; 3F (123) is beyond 63 and ignored.
  EXPECT_EQ(colours[0], 0xFFFFFFu);
  // This is the default cyan: the refused value must leave the entry as it was, not wrap or clamp.
  EXPECT_EQ(colours[6], 0x00AAAAu);
  EXPECT_EQ(colours[4], 0x555555u);
  EXPECT_EQ(colours[2], 0xAA5500u);
}

TEST(RipScenes, FloodFillBorderAboveFifteenFillsNothing) {
  Rig r;
  // 0G is 16, one past the last colour, and 0F is 15. No pixel has colour 15, so the second fill
  // meets no border and runs to the far corner.
  r.feed("!|S0104|F0A0A0G\r");
  EXPECT_EQ(r.at(10, 10), 0);
  r.feed("!|F0A0A0F\r");
  EXPECT_EQ(r.at(10, 10), 4);
  EXPECT_EQ(r.at(639, 349), 4);
}

TEST(RipScenes, IconModesAndTheClipboard) {
  Rig r;
  // A 48 x 36 icon of colour stripes, put in each mode over a patterned background.
  rip::RipImage icon{48, 36, {}};
  // Stripes are 6 columns wide and shift by one colour every 9 rows: pixel (47, 35) is 7 + 3 = 10,
  // so the icon uses colours 0 to 10.
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 48; ++x) icon.pixels.push_back(static_cast<uint8_t>((x / 6 + y / 9) & 15));
  r.ripFolder.write("STRIPES.ICN", rip::ripWriteIcon(icon));
  std::string s = "!|S0208|B0000" + b36(639) + b36(349) + "\r";
  for (int mode = 0; mode <= 5; ++mode)
    s += "!|1I" + b36(20 + mode * 100) + b36(20) + b36(mode) + "000stripes\r";
  // The clipboard: cut a piece and stamp it in each mode; a load to the clipboard replaces it.
  s += "!|1C" + b36(20) + b36(20) + b36(59) + b36(49) + "0\r";
  for (int mode = 0; mode <= 4; ++mode) s += "!|1P" + b36(20 + mode * 100) + b36(120) + b36(mode) + "0\r";
  // The 1 after the two mode digits sends the icon to the clipboard. The stamp that follows in
  // mode 1 therefore shows the whole icon, not the piece cut before.
  s += "!|1I" + b36(20) + b36(220) + "00100stripes|1P" + b36(120) + b36(220) + "010\r";
  r.feed(s);
  EXPECT_EQ(r.at(20, 20), icon.pixels[0]);
  EXPECT_EQ(r.at(520 + 3, 20), 8);  // mode 5 draws nothing: the background stays
  EXPECT_EQ(riptest::compareGolden(*r.core, "icons"), "");
}
