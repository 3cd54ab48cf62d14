// Mouse fields and buttons: clicks, radio groups, check boxes, Tab and Enter, hot keys.
#include <gtest/gtest.h>

#include "scene_support.h"

using riptest::b36;
using riptest::Rig;

namespace {

// Bevel size is fixed at 0 and the colours at 15, 0, 15, 8 and 7; a test that needs a bevel spells
// out the command itself. The flags take four base-36 digits, the other numbers two.
std::string style(int flags, int flags2 = 0, int w = 0, int h = 0, int group = 0) {
  return "1B" + b36(w) + b36(h) + b36(2) + b36(flags, 4) + b36(0) + b36(15) + b36(0) + b36(15) + b36(8) + b36(7) +
         b36(group) + b36(flags2) + b36(12) + b36(9) + "000000";
}
// The text has three parts, icon<>label<>command. In flags, 1 preselects the button and 2 makes it
// the default for Enter.
std::string button(int x0, int y0, int x1, int y1, int hot, int flags, const std::string& text) {
  return "1U" + b36(x0) + b36(y0) + b36(x1) + b36(y1) + b36(hot) + b36(flags, 1) + "0" + text;
}
std::string field(int x0, int y0, int x1, int y1, const std::string& cmd) {
  return "1M00" + b36(x0) + b36(y0) + b36(x1) + b36(y1) + "1000000" + cmd;
}
// Clearing sent first means the result holds only what this click sent.
std::string click(Rig& r, int x, int y) {
  r.host.sent.clear();
  r.core->OnMouseButton(true, x, y);
  r.core->OnMouseButton(false, x, y);
  return r.host.sent;
}

}  // namespace

TEST(RipFields, OverlappingFieldsTakeTheNewest) {
  Rig r;
  r.feed("!|" + field(10, 10, 100, 100, "old") + "|" + field(50, 50, 150, 150, "new") + "\r");
  // (75, 75) lies in both fields, (20, 20) only in the older one and (300, 300) in neither.
  EXPECT_EQ(click(r, 75, 75), "new");
  EXPECT_EQ(click(r, 20, 20), "old");
  EXPECT_EQ(click(r, 300, 300), "");
}

TEST(RipFields, InvertableFieldIsInvertedWhilePressed) {
  Rig r;
  r.feed("!|" + field(10, 10, 20, 20, "x") + "\r");
  r.core->OnMouseButton(true, 15, 15);
  // Inverting flips all four colour bits, so the blank 0 reads 15 until the release flips it back.
  EXPECT_EQ(r.at(15, 15), 15);
  r.core->OnMouseButton(false, 15, 15);
  EXPECT_EQ(r.at(15, 15), 0);
}

TEST(RipFields, RadioGroupsAndCheckBoxes) {
  Rig r;
  // 16384 with group 1 makes radio buttons; the check box style below drops that flag and sets the
  // second flag word to 1.
  std::string s = "!|" + style(256 | 1024 | 2 | 16384, 0, 0, 0, 1);
  // The buttons start at x = 10, 60 and 110, so the clicks at 20 and 70 hit the first and the
  // second.
  for (int i = 0; i < 3; ++i) s += "|" + button(10 + 50 * i, 10, 50 + 50 * i, 30, 0, 0, "<>R<>radio" + std::to_string(i));
  s += "|" + style(256 | 1024 | 2, 1) + "|" + button(10, 100, 50, 120, 0, 0, "<>C<>check") + "\r";
  r.feed(s);
  EXPECT_EQ(click(r, 20, 20), "radio0");
  EXPECT_EQ(click(r, 70, 20), "radio1");
  // Clicking the radio button that is already chosen sends nothing.
  EXPECT_EQ(click(r, 70, 20), "");
  int selected = 0;
  // Only radio buttons count here; the check box has another groupKind.
  for (const auto& f : r.core->fields()) selected += f.selected && f.groupKind == 1;
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(click(r, 20, 110), "check");
  // A check box sends its command when switched on but not when switched off.
  EXPECT_EQ(click(r, 20, 110), "");
  EXPECT_EQ(click(r, 20, 110), "check");
}

TEST(RipFields, PreselectedRadioSendsAtOnce) {
  Rig r;
  r.feed("!|" + style(256 | 1024 | 16384, 0, 0, 0, 2) + "|" + button(10, 10, 50, 30, 0, 1, "<>R<>chosen") + "\r");
  // No click has happened: defining the button was enough to send its command.
  EXPECT_EQ(r.host.sent, "chosen");
  EXPECT_TRUE(r.core->fields().front().selected);
}

TEST(RipFields, ButtonRectangleAndChiselInsets) {
  Rig r;
  // Width and height 0: (10, 10, 50, 30) makes (10, 10)-(49, 29).
  r.feed("!|" + style(256 | 1024) + "|" + button(10, 10, 50, 30, 0, 0, "<><>b") + "\r");
  EXPECT_EQ(r.core->fields().front().rect, (rip::RipRect{10, 10, 49, 29}));
  // Colour 7 is the button's surface and must reach the last pixel of its rectangle, while (50,
  // 30) is already outside.
  EXPECT_EQ(r.at(49, 29), 7);
  EXPECT_EQ(r.at(50, 30), 0);
  // Height 30 with chisel: insets 4 and 3, dark at (left + 4, top + 3), bright at (right - 4, bottom - 3).
  Rig c;
  c.feed("!|" + style(256 | 8) + "|" + button(100, 100, 200, 130, 0, 0, "") + "\r");
  EXPECT_EQ(c.at(104, 103), 8);
  EXPECT_EQ(c.at(199 - 4, 129 - 3), 15);
}

TEST(RipFields, StampedButtonRepeatsFromTheClipboard) {
  Rig r;
  r.feed("!|" + style(256 | 512 | 64, 0, 30, 20) + "\r");
  // The same style again but with a bevel of 3, which style() cannot produce.
  r.feed("!|1B" + b36(30) + b36(20) + "02" + b36(256 | 512 | 64, 4) + "03" + "0F000F0807000000000000000000\r");
  // The second corner may be 0, 0 because the style's width 30 and height 20 set the size.
  r.feed("!|" + button(20, 20, 0, 0, 0, 0, "") + "\r");
  ASSERT_TRUE(r.core->clipboard());
  EXPECT_EQ(r.core->clipboard()->width, 36);  // 30 wide, bevel 3 on each side
  // After the first button the style has become a clipboard style and dropped the stamping flags,
  // so later buttons copy the image.
  EXPECT_EQ(r.core->buttonStyle().kind, 1);
  EXPECT_EQ(r.core->buttonStyle().flags & (512 | 64), 0);
  r.feed("!|" + button(200, 20, 0, 0, 0, 0, "") + "\r");
  // The first button's bevel lies outside its corner, so its image starts at 20 - 3 = 17, while
  // the copy starts right at (200, 20). The area is 36 by 26, bevels included.
  for (int y = 0; y < 26; ++y)
    for (int x = 0; x < 36; ++x) ASSERT_EQ(r.at(17 + x, 17 + y), r.at(200 + x, 20 + y)) << x << "," << y;
}

TEST(RipFields, TabWalksOldestFirstAndEnterActivates) {
  Rig r;
  r.feed("!|" + field(10, 10, 30, 30, "one") + "|" + field(40, 10, 60, 30, "two") + "|" + field(70, 10, 90, 30, "three") + "\r");
  // Taken before any key, to show at the end that the Tab marking leaves no trace in the picture.
  std::vector<uint8_t> clean(r.core->pixels(), r.core->pixels() + 640 * 350);
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(r.core->OnKey(9, 0));
    r.host.sent.clear();
  }
  // After four Tabs: one, two, three, one again; Enter sends "one".
  EXPECT_TRUE(r.core->OnKey(13, 0));
  EXPECT_EQ(r.host.sent, "one");
  EXPECT_TRUE(std::equal(clean.begin(), clean.end(), r.core->pixels()));
}

TEST(RipFields, HotKeysAndAlt) {
  Rig r;
  r.feed("!|" + style(256 | 1024) + "|" + button(10, 10, 50, 30, 'Q', 0, "<>Quit<>bye") + "|" +
         button(60, 10, 100, 30, 0, 2, "<>Ok<>default") + "\r");
  // The 4 stands for Alt, which keeps the hot key from firing; the key is reported as not handled.
  // Without it, 'q' matches the hot key 'Q'.
  EXPECT_FALSE(r.core->OnKey('q', 4));
  EXPECT_EQ(r.host.sent, "");
  EXPECT_TRUE(r.core->OnKey('q', 0));
  EXPECT_EQ(r.host.sent, "bye");
  r.host.sent.clear();
  rip::RipOptions o = r.core->GetOptions();
  // With this option off, Enter goes to the default button instead of a field chosen by Tab.
  o.tabAndEnter = 0;
  r.core->SetOptions(o);
  EXPECT_TRUE(r.core->OnKey(13, 0));
  EXPECT_EQ(r.host.sent, "default");
  EXPECT_FALSE(r.core->OnKey('z', 0));
}

TEST(RipFields, ResetFieldRunsTheResetFirst) {
  Rig r;
  // Style flag 4 asks for a reset. The bar covers (12, 12), so the 0 read there afterwards shows
  // the screen was cleared. The command is still sent although its own field is gone by then.
  r.feed("!|" + style(256 | 1024 | 4) + "|" + button(10, 10, 50, 30, 0, 0, "<><>after reset") + "|S0104|B0A0A0F0F\r");
  EXPECT_EQ(click(r, 20, 20), "after reset");
  EXPECT_TRUE(r.core->fields().empty());
  EXPECT_EQ(r.at(12, 12), 0);
}

TEST(RipFields, FieldsStopAt4096) {
  Rig r;
  std::string line = "!|";
  // The rectangles are all the same, yet each definition counts; those past the limit are dropped.
  for (int i = 0; i < 4100; ++i) {
    r.feed("!|" + field(0, 0, 10, 10, "f") + "\r");
  }
  EXPECT_EQ(r.core->fields().size(), rip::RipCore::kFieldLimit);
}

TEST(RipFields, IconButtonWithoutIconDefinesNothing) {
  Rig r;
  r.feed("!|" + style(128 | 1024) + "|" + button(10, 10, 50, 30, 0, 0, "missing<>label<>cmd") + "\r");
  EXPECT_TRUE(r.core->fields().empty());
  // The button asks for "icon", so the lookup has to add the extension and ignore case.
  r.ripFolder.write("ICON.ICN", rip::ripWriteIcon({4, 3, std::vector<uint8_t>(12, 5)}));
  r.feed("!|" + button(10, 10, 50, 30, 0, 0, "icon<><>cmd") + "\r");
  ASSERT_EQ(r.core->fields().size(), 1u);
  // The icon sets the size, not the second corner given: 4 by 3 from (10, 10) ends at (13, 12).
  EXPECT_EQ(r.core->fields().front().rect, (rip::RipRect{10, 10, 13, 12}));
  EXPECT_EQ(r.at(13, 12), 5);
}
