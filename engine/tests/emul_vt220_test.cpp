// The VT220 and VT320 emulations as scripts (control strings of tput -T vt220), then the
// protected characters, user-defined keys, conformance levels and 8-bit controls.
#include <gtest/gtest.h>

#include "data/emul/script.h"

using namespace enginetest;

namespace {

// Positions in the control strings count from 1, the expected cursor from 0: after ESC [ 5 ; 10 H
// the X lands in row 4, column 9 and leaves the cursor at 4, 10. Literals are split after a hex
// escape such as \x9b because a following digit would be read as part of it. In the soft reset
// script the 81st character stays in the last column, so wrapping is still off after the reset.
const Script kScripts[] = {
    // tput -T vt220: cup, clear, ich 2, dch 2, il 2, dl 2, ech 3, smacs/rmacs, civis.
    {"vt220_cup", "VT220", "\033[5;10HX", {"", "", "", "", "         X"}, 4, 10},
    {"vt220_clear", "VT220", "abc\033[H\033[J", {""}, 0, 0},
    {"vt220_ich", "VT220", "abcdef\033[1;3H\033[2@", {"ab  cdef"}, 0, 2},
    {"vt220_dch", "VT220", "abcdef\033[1;2H\033[2P", {"adef"}, 0, 1},
    {"vt220_il_dl", "VT220", "1\r\n2\r\n3\033[2H\033[2L\033[1H\033[2M", {"", "2", "3"}, 0, 0},
    {"vt220_ech", "VT220", "abcdef\033[1;2H\033[3X", {"a   ef"}, 0, 1},
    {"vt220_acs", "VT220", "\033(0lqk\033(Bq", {"\xda\xc4\xbf" "q"}, 0, 4},
    {"vt220_8bit_csi", "VT220", "\x9b" "5;10H\x9b" "6n", {}, 4, 9, "\033[5;10R"},
    {"vt220_8bit_ind_nel", "VT220", "ab\x85" "c\x84" "d", {"ab", "c", " d"}, 2, 2},
    {"vt220_gr_supplemental", "VT220", "\xe9\xfc", {"\x82\x81"}, 0, 2},
    {"vt220_single_shift", "VT220", "\033*0\033Nqq", {"\xc4q"}, 0, 2},
    {"vt220_ss2_8bit", "VT220", "\033*0\x8eqq", {"\xc4q"}, 0, 2},
    {"vt220_locking_g2", "VT220", "\033*0\033nqq\x0fq", {"\xc4\xc4q"}, 0, 3},
    {"vt220_da", "VT220", "\033[c\033Z", {}, 0, 0, "\033[?62;1;2;6;8;9;14c\033[?62;1;2;6;8;9;14c"},
    {"vt320_da", "VT320", "\033[c\033[62\"p\033[c", {}, 0, 0, "\033[?63;1;2;6;8;9;14c\033[?62;1;2;6;8;9;14c"},
    {"vt220_secondary_da", "VT220", "\033[>c", {}, 0, 0, "\033[>1;23;0c"},
    {"vt320_secondary_da", "VT320", "\033[>c", {}, 0, 0, "\033[>24;14;0c"},
    {"vt220_secondary_da_param", "VT220", "\033[>0c", {"c"}, 0, 1},
    {"vt220_to_vt100_and_back", "VT220", "\033[61\"p\033[c\033[62\"p\033[c", {}, 0, 0,
     "\033[?1;2c\033[?62;1;2;6;8;9;14c"},
    {"vt220_selective_el", "VT220", "\033[1\"qAB\033[0\"qCD\033[?2K", {"AB"}, 0, 4},
    {"vt220_selective_el_keeps_later", "VT220", "ab\033[1\"qP\033[0\"qcd\033[1;1H\033[?0K", {"  P"}, 0, 0},
    {"vt220_plain_el_erases_protected", "VT220", "\033[1\"qAB\033[0\"qCD\033[2K", {""}, 0, 4},
    {"vt220_selective_ed", "VT220", "\033[1\"qA\033[0\"qb\r\nc\033[1\"qD\033[?2J", {"A", " D"}, 1, 2},
    {"vt220_soft_reset", "VT220", "\033[?7l\033[3;5r\033[!p" + repeat('a', 81), {repeat('a', 80), ""}, 0, 79},
    {"vt220_8bit_printer_end", "VT220", "\033[5i123\x9b" "4iX", {"X"}, 0, 1},
    {"vt220_dcs_udk_bad_ends", "VT220", "\033P1;1|99/41\033\\X", {"9/41X"}, 0, 5},
};

INSTANTIATE_TEST_SUITE_P(Vt220, Scripts, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The second selective erase shows that P is still marked as protected after the first one passed
// over it. The plain erase then removes it all the same.
TEST(Vt220, SelectiveEraseKeepsProtection) {
  Harness h("VT220");
  h.feed("\033[1\"qP\033[0\"qx\033[?2K\033[?2K");
  EXPECT_EQ(screenRow(h, 0), "P");
  h.feed("\033[2K");
  EXPECT_EQ(screenRow(h, 0), "");
}

// The protection marks must move with the text: P is written in row index 2, the reverse line feed
// at the top pushes it to index 3, and the selective erase there must still spare it.
TEST(Vt220, ProtectedMapFollowsScrollAndResize) {
  Harness h("VT220");
  h.feed("\033[3;1H\033[1\"qP\033[0\"q\033[1;1H\033M");  // row 2 scrolls down to row 3
  h.feed("\033[4;1H\033[?0K");
  EXPECT_EQ(screenRow(h, 3), "P");
  auto rs = Harness::block({1, 20, 10, 40});
  ASSERT_EQ(h.request(rs), 0);
  h.feed("\033[10;40H\033[1\"qZ\033[0\"q\033[10;1H\033[?0K");  // the map holds the new last cell
  EXPECT_EQ(screenRow(h, 9), repeat(' ', 39) + "Z");
}

// Each definition is a key number, a slash and hex pairs: 17/4142 makes Shift+F6 send the bytes 41
// 42, which are AB.
TEST(Vt220, UserDefinedKeys) {
  Harness h("VT220");
  setKeyMode(h);
  h.feed("\033P1;1|17/4142;23/a1\033\\");
  h.term().key(0x8475, false);  // Shift+F6
  h.term().key(0x8170, false);  // Alt+F1
  EXPECT_EQ(h.link.replies, "AB\xa1");
  // 8-bit CSI keys go out in their 7-bit form unless 8-bit controls are on.
  h.link.replies.clear();
  h.term().key(KEY_UP, false);
  h.term().key(0x8075, false);
  EXPECT_EQ(h.link.replies, "\033[A\033[17~");
  // The second parameter picks the form of the controls sent: 2 gives the single byte 9b, and 1
  // further down goes back to ESC sequences.
  h.feed("\033[62;2\"p");
  h.link.replies.clear();
  h.term().key(KEY_UP, false);
  EXPECT_EQ(h.link.replies, "\x9b" "A");
  h.feed("\033[62;1\"p");
  h.link.replies.clear();
  h.feed("\033[?1h");
  h.term().key(KEY_UP, false);
  EXPECT_EQ(h.link.replies, "\033OA");
}

// The definition holds 127 bytes, so the key keeps its normal sequence. The X on the screen shows
// that the refused string was still read up to its terminator and none of it was displayed.
TEST(Vt220, UserDefinedKeyTooLongIsNotStored) {
  Harness h("VT220");
  setKeyMode(h);
  std::string def;
  for (int i = 0; i < 127; ++i) def += "41";
  h.feed("\033P1;1|17/" + def + "\033\\X");
  h.term().key(0x8475, false);
  EXPECT_EQ(h.link.replies, "\033[17~");
  EXPECT_EQ(screenRow(h, 0), "X");
}

// VT52 addresses are characters offset by 32: each percent sign is 37, so the X goes to row 5,
// column 5.
TEST(Vt220, LeaveToVt52AndBack) {
  Harness h("VT220");
  h.feed("\033[?2l\033Y%%X\033<\033[c");
  EXPECT_EQ(screenRow(h, 5), "     X");
  EXPECT_EQ(h.link.replies, "\033[?1;2c");  // ESC < comes back in VT100 mode
  h.link.replies.clear();
  h.feed("\033[62\"p\033[c");
  EXPECT_EQ(h.link.replies, "\033[?62;1;2;6;8;9;14c");
  // The protected map is there again after the way through VT52 and VT100.
  h.feed("\033[1;1H\033[1\"qQ\033[0\"q\033[1;1H\033[?2K");
  EXPECT_EQ(screenRow(h, 0), "Q");
}

// The level request that brings a VT220 session back from VT100 mode has no such effect in a
// session that began as VT100.
TEST(Vt220, Vt100SessionKeepsItsLevel) {
  Harness h("VT100");
  h.feed("\033[62\"p\033[c");
  EXPECT_EQ(h.link.replies, "\033[?1;2c");
}

// The whole string goes in with one receive call, so ABC arrives as a run of printable characters,
// and the run must mark its cells as protected just as single bytes do.
TEST(Vt220, ProtectionHoldsForTextReceivedInBlocks) {
  Harness h("VT220");
  std::string s = "\033[1\"qABC\033[0\"qdef\033[1;1H\033[?2K";
  h.term().receive(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  EXPECT_EQ(screenRow(h, 0), "ABC");
}
