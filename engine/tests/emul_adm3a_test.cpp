// The ADM3A emulation as scripts (tput -T adm3a: cup, cuu1 ^K, cuf1 ^L, home ^^, clear ^Z).
#include <gtest/gtest.h>

#include "data/emul/script.h"

using namespace enginetest;

namespace {

// Cup bytes are the position plus 32: '$' (36) gives row 4 and ')' (41) column 9, so X leaves the
// cursor at column 10. '8' (56) would be row 24, past the last of 24 rows, so the sequence ends
// there and " X" prints as text.
const Script kScripts[] = {
    {"adm3a_cup", "ADM3A", "\033=$)X", {"", "", "", "", "         X"}, 4, 10},
    {"adm3a_cup_home", "ADM3A", "ab\033=  X", {"Xb"}, 0, 1},
    {"adm3a_cup_row_8_ends", "ADM3A", "\033=8 X", {" X"}, 0, 2},
    {"adm3a_motion", "ADM3A", "\033=%%\x0b\x0c\x0cX\x1eY", {"Y", "", "", "", "       X"}, 0, 1},
    {"adm3a_vt_scrolls_at_top", "ADM3A", "1\x1e\x0bX", {"X", "1"}, 0, 1},
    {"adm3a_lf_returns", "ADM3A", "ab\ncd", {"ab", "cd"}, 1, 2},
    {"adm3a_sub_without_remote_clear", "ADM3A", "abc\x1a", {"abc"}, 0, 3},
    {"adm3a_del_shown_high_dropped", "ADM3A", "a\x7f\x80\xff" "b", {"a\x7f" "b"}, 0, 3},
    {"adm3a_wrap", "ADM3A", repeat('a', 81), {repeat('a', 80), "a"}, 1, 1},
    {"adm3a_enq_no_answerback", "ADM3A", "\x05", {}, 0, 0},
    {"adm3a_can_b00", "ADM3A", "x\x18" "B0Y", {"xB0Y"}, 0, 4},
};

// gtest needs these names unique, with only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Adm3a, Scripts, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(Adm3a, OptionsAndKeys) {
  Harness h("ADM3A");
  uint8_t block[280];
  // Start from the current settings so that only the two bits set below differ.
  std::memcpy(block, h.term().settings.bytes.data(), 280);
  block[1] |= 0x80;  // bit 15: remote screen clearing
  block[2] |= 0x01;  // bit 16: upper case only
  h.term().applySettings(block);
  h.feed("abc\x1a" "de");
  EXPECT_EQ(screenRow(h, 0), "DE");
  EXPECT_EQ(h.term().key(0x143, true), 1);
  h.term().key(0x143, false);  // Alt+C clears
  EXPECT_EQ(screenRow(h, 0), "");
  h.feed("x");
  EXPECT_EQ(h.term().key(0x820D, false), 1);  // Ctrl+Enter: the line goes on, the cursor stays
  EXPECT_EQ(h.term().curRow, 0);
  EXPECT_EQ(h.term().curCol, 1);
  h.term().key('q', false);
  h.link.flushPort();
  // The upper-case option changes the display, not the key sent; the lone "q" also shows that
  // Alt+C and Ctrl+Enter sent nothing.
  EXPECT_EQ(h.link.replies, "q");
  auto n = h.link.take(ENG_NOTIFY_AUTOSTART);
  Harness z("ADM3A");
  // The full CAN B00 notifies once; B0Y in the scripts is shown as text.
  z.feed("\x18" "B00");
  EXPECT_EQ(z.link.take(ENG_NOTIFY_AUTOSTART).size(), 1u);
}
