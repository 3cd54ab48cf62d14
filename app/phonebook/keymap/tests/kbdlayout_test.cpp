// Key-cap labels and virtual keys from the us, fr and de layouts.
#include <gtest/gtest.h>

#include "keymap/kbdlayout.h"

using namespace keymap;

TEST(KbdLayout, LabelsAndKeysOfThreeLayouts) {
  struct {
    const char* layout;
    uint16_t scan;
    const char* upperStart;  // the label's first character (Shift)
    const char* lowerStart;  // plain character, or a blank for a letter key
    uint16_t vk;             // without a conversion for signs: 0 for punctuation
  } cases[] = {
      {"us", 16, "Q", " ", 'Q'},
      {"fr", 16, "A", " ", 'A'},   // the first key of the top letter row on AZERTY
      {"de", 21, "Z", " ", 'Z'},   // QWERTZ
      {"de", 44, "Y", " ", 'Y'},
      {"us", 2, "!", "1", '1'},    // digits below, signs above
      {"de", 3, "\"", "2", '2'},
      {"fr", 2, "1", "&", 0},      // French has the digits above
      {"us", 39, ":", ";", 186},   // punctuation keys by their position
      {"de", 13, "`", "\xC2\xB4", 187},   // dead keys show their accents: grave above, acute below
      {"fr", 26, "\xC2\xA8", "^", 219},   // diaeresis above, circumflex below
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " scan " + std::to_string(c.scan));
    auto l = KbdLayout::fromNames(c.layout);
    ASSERT_NE(l, nullptr);
    std::string upper, lower;
    l->labelsOf(c.scan, upper, lower);
    EXPECT_EQ(upper.rfind(c.upperStart, 0), 0u) << upper;
    EXPECT_EQ(lower.rfind(c.lowerStart, 0), 0u) << lower;
    EXPECT_EQ(l->virtualKeyOf(c.scan, nullptr), c.vk);
  }
}

TEST(KbdLayout, WholeLabelsOfLetterAndAltGrKeys) {
  struct {
    const char* layout;
    uint16_t scan;
    std::string upper, lower;
  } cases[] = {
      {"us", 30, "A  ", "   "},                 // a letter key: its capital only
      {"de", 16, "Q \xCE\xA9", "  @"},          // Alt Gr @, Shift+Alt Gr Omega
      {"de", 18, "E  ", "  \xE2\x82\xAC"},      // Alt Gr euro sign
      {"fr", 3, "2 \xE2\x85\x9B", "\xC3\xA9 ~"},  // é, Alt Gr a tilde, Shift+Alt Gr ⅛
  };
  for (auto& c : cases) {
    auto l = KbdLayout::fromNames(c.layout);
    ASSERT_NE(l, nullptr);
    std::string upper, lower;
    l->labelsOf(c.scan, upper, lower);
    EXPECT_EQ(upper, c.upper) << c.layout << " " << c.scan;
    EXPECT_EQ(lower, c.lower) << c.layout << " " << c.scan;
  }
}

TEST(KbdLayout, UsEnglishIsTold) {
  EXPECT_TRUE(KbdLayout::fromNames("us")->isUsEnglish());
  EXPECT_FALSE(KbdLayout::fromNames("fr")->isUsEnglish());
  EXPECT_FALSE(KbdLayout::fromNames("de")->isUsEnglish());
  EXPECT_EQ(KbdLayout::fromNames("no-such-layout-here"), nullptr);
}

TEST(KbdLayout, OtherKeysTakeTheirVirtualKeyFromTheConversion) {
  auto l = KbdLayout::fromNames("us");
  uint32_t asked = 0;
  VkOfKeysym vkOf = [&](uint32_t sym, bool* ext) -> uint16_t {
    asked = sym;
    *ext = true;
    return 0x6F;
  };
  EXPECT_EQ(l->virtualKeyOf(1, vkOf), 0x86F);  // Escape asks the conversion
  EXPECT_EQ(asked, 0xFF1Bu);
  EXPECT_EQ(l->virtualKeyOf(30, vkOf), 'A');   // letters never do
}
