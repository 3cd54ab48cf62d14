// The VT100, VT102 and VT52 emulations (and the VT100-based WANG, IBM3278, RENX3278) as
// scripts: bytes in, then the screen rows, the cursor and the replies. Control strings are
// those of the terminfo entries (tput -T vt100 / vt52) where the terminals agree with them.
#include <gtest/gtest.h>

#include "data/emul/script.h"

using namespace enginetest;

namespace {

const Script kScripts[] = {
    // tput -T vt100: cup 4 9, clear, el, ed, csr 1 5, ri, cub 3, home, hts, tbc.
    {"vt100_cup", "VT100", "\033[5;10HX", {"", "", "", "", "         X"}, 4, 10},
    {"vt100_clear", "VT100", "abc\r\ndef\033[H\033[J", {"", ""}, 0, 0},
    {"vt100_ed2_keeps_cursor", "VT100", "abc\033[2J", {""}, 0, 3},
    {"vt100_el", "VT100", "abcdef\033[3D\033[K", {"abc"}, 0, 3},
    {"vt100_csr_homes", "VT100", "\033[5;5H\033[2;6r", {}, 0, 0},
    {"vt100_ri_top_scrolls", "VT100", "1\r\n2\033[H\033MX", {"X", "1", "2"}, 0, 1},
    {"vt100_cub", "VT100", "abcdef\033[3DX", {"abcXef"}, 0, 4},
    {"vt100_tabs", "VT100", "\033[3g\033[1;4H\033H\r\tX", {"   X"}, 0, 4},
    {"vt100_lf_keeps_column", "VT100", "ab\ncd", {"ab", "  cd"}, 1, 4},
    {"vt100_control_dropped", "VT100", "a\x03" "b\x7f" "c", {"abc"}, 0, 3},
    // Wrap: the 80th character leaves the cursor in the last column with the wrap pending.
    {"vt100_wrap_pending", "VT100", repeat('a', 80), {repeat('a', 80), ""}, 0, 79},
    {"vt100_wrap_next_char", "VT100", repeat('a', 80) + "b", {repeat('a', 80), "b"}, 1, 1},
    {"vt100_wrap_cr_cancels", "VT100", repeat('a', 80) + "\rb", {"b" + repeat('a', 79), ""}, 0, 1},
    {"vt100_wrap_off", "VT100", "\033[?7l" + repeat('a', 79) + "bcd", {repeat('a', 79) + "d", ""}, 0, 79},
    {"vt100_wrap_pending_cpr", "VT100", repeat('a', 80) + "\033[6n", {}, 0, 79, "\033[1;80R"},
    {"vt100_bs_from_pending", "VT100", repeat('a', 80) + "\bX", {repeat('a', 78) + "Xa"}, 0, 79},
    {"vt100_save_restore_pending", "VT100", repeat('a', 80) + "\0337\033[5;5H\0338b", {repeat('a', 80), "b"}, 1, 1},
    // Reports.
    {"vt100_da", "VT100", "\033[c\033Z\033[0c", {}, 0, 0, "\033[?1;2c\033[?1;2c\033[?1;2c"},
    {"vt102_da", "VT102", "\033[c", {}, 0, 0, "\033[?6c"},
    {"vt100_dsr_cpr", "VT100", "\033[5n\033[5;10H\033[6n", {}, 4, 9, "\033[0n\033[5;10R"},
    {"vt100_decreqtparm", "VT100", "\033[x\033[1x\033[2x", {}, 0, 0, "\033[2;1;2;0;1;0x\033[3;1;2;0;1;0x"},
    // Character sets: ESC ( 0 draws lines; SO/SI switch G1/G0 (G1 is graphics at power-on).
    {"vt100_graphics_g0", "VT100", "\033(0lqk\033(BA", {"\xda\xc4\xbf" "A"}, 0, 4},
    {"vt100_so_si", "VT100", "q\x0eq\x0fq", {"q\xc4q"}, 0, 3},
    {"vt100_uk_set", "VT100", "\033(A#", {"\x9c"}, 0, 1},
    // Screen alignment fills the real width; modes.
    {"vt100_decaln", "VT100", "\033[3;4H\033#8", {repeat('E', 80), repeat('E', 80)}, 2, 3},
    {"vt100_insert_mode", "VT100", "abc\033[1;2H\033[4hX\033[4lY", {"aXYc"}, 0, 3},
    {"vt100_origin_mode", "VT100", "\033[3;10r\033[?6h\033[1;1HX\033[?6l", {"", "", "X"}, 0, 0},
    {"vt100_origin_cup", "VT100", "\033[3;10r\033[?6h\033[2;1HX", {"", "", "", "X"}, 3, 1},
    {"vt100_unknown_mode_stops", "VT100", "\033[?7;99;1h", {}, 0, 0},
    {"vt100_dch", "VT100", "abcdef\033[1;2H\033[2P", {"adef"}, 0, 1},
    {"vt100_il_dl", "VT100", "1\r\n2\r\n3\033[2H\033[L\033[3H\033[2M", {"1", "", ""}, 2, 0},
    {"vt100_esc_esc", "VT100", "\033\033[2CX", {"  X"}, 0, 3},
    {"vt100_nel_ind", "VT100", "ab\033Ec\033Dd", {"ab", "c", " d"}, 2, 2},
    // Switch to VT52 and back.
    {"vt100_to_vt52", "VT100", "\033[?2l\033Y$)X", {"", "", "", "", "         X"}, 4, 10},
    {"vt100_vt52_back", "VT100", "\033[?2l\033<\033[2;3HX", {"", "  X"}, 1, 3},
    {"vt100_vt52_identify", "VT100", "\033[?2l\033Z", {}, 0, 0, "\033/Z"},
    // ---- VT52 (tput -T vt52: cup 4 9, clear, el, ed, ri, smacs, rmacs, home) ----
    {"vt52_cup", "VT52", "\033Y$)X", {"", "", "", "", "         X"}, 4, 10},
    {"vt52_cup_row_beyond", "VT52", "\033Y9 X", {" X"}, 0, 2},
    {"vt52_clear", "VT52", "abc\r\nd\033H\033J", {"", ""}, 0, 0},
    {"vt52_el", "VT52", "abcdef\033D\033D\033K", {"abcd"}, 0, 4},
    {"vt52_motion", "VT52", "\033Y%%\033A\033C\033C\033BX", {"", "", "", "", "", "       X"}, 5, 8},
    {"vt52_ri", "VT52", "1\033H\033IX", {"X", "1"}, 0, 1},
    {"vt52_graphics", "VT52", "\033Fq\033Gq", {"\xc4q"}, 0, 2},
    {"vt52_tab_interval", "VT52", "\tX", {"     X"}, 0, 6},
    {"vt52_identify", "VT52", "\033Z", {}, 0, 0, "\033/Z"},
    {"vt52_leave_only_vt_sessions", "VT52", "\033<\033[2J", {"2J"}, 0, 2},
    // ---- VT100-based ----
    {"wang_da", "WANG", "\033[c", {}, 0, 0, "\033[?1;2c"},
    {"ibm3278_da", "IBM3278", "\033[c", {}, 0, 0, "\033[?1;2c"},
    {"renx3278_da", "RENX3278", "\033[c", {}, 0, 0, "\033[?1;2c"},
    {"ibm3278_screen", "IBM3278", "\033[2;3HX\033[1;1H\033[K", {"", "  X"}, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Vt100, Scripts, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// DECREPTPARM with the line the session really has: parity (1 none, 4 odd, 5 even), data
// bits (1 eight, 2 seven), DEC's speed code, then clock multiplier 1 and flags 0.
TEST(Vt100, ParametersReportTellsTheLine) {
  struct Case {
    const char* input;
    int32_t speed;
    int bits;
    char parity;
    const char* reply;
  } cases[] = {
      {"\033[x", 9600, 8, 'N', "\033[2;1;1;112;1;0x"},
      {"\033[0x", 19200, 7, 'E', "\033[2;5;2;120;1;0x"},
      {"\033[1x", 1200, 8, 'O', "\033[3;4;1;64;1;0x"},
      {"\033[1x", 300, 7, 'M', "\033[3;1;2;48;1;0x"},
      {"\033[2x", 9600, 8, 'N', ""},
  };
  for (const Case& c : cases) {
    Harness h("VT102");
    h.link.lineKnown = true;
    h.link.lineSpeed = c.speed;
    h.link.lineBits = c.bits;
    h.link.lineParity = c.parity;
    h.feed(c.input);
    h.link.flushPort();
    EXPECT_EQ(h.link.replies, c.reply) << c.speed;
  }
}

TEST(Vt100, RenditionKeepsColours) {
  Harness h("VT100");
  h.feed("\033[1;4;7mA\033[31mB\033[mC");
  uint32_t a = h.attr(0, 0);
  EXPECT_TRUE(a & ATTR_BOLD);
  EXPECT_TRUE(a & ATTR_UNDERLINE);
  EXPECT_TRUE(a & ATTR_REVERSE);
  EXPECT_EQ(h.attr(0, 1) & 0xFF, 0x07u);  // ESC [ 3 1 m changes no colour
  EXPECT_EQ(h.attr(0, 2), 0x07u);
}

TEST(Vt100, ReverseScreenSwapsOnceAndResetRestores) {
  Harness h("VT100");
  h.feed("A\033[?5h\033[?5h");
  EXPECT_EQ(h.attr(0, 0) & 0xFF, 0x70u);
  h.feed("\033c");  // a full reset gives the normal screen back
  EXPECT_FALSE(h.term().reverseScreenMode);
  h.feed("B\033[?5h");
  EXPECT_EQ(h.attr(0, 0) & 0xFF, 0x70u);
}

// Another emulation taken on while the screen is reversed gives the normal colours back.
TEST(Vt100, ReverseScreenEndsWithTheEmulation) {
  for (const char* next : {"ANSI", "ADM3A", "IBM3101", "TTY"}) {
    SCOPED_TRACE(next);
    Harness h("VT100");
    h.feed("A\033[?5h");
    ASSERT_EQ(h.attr(0, 0) & 0xFF, 0x70u);
    ASSERT_TRUE(h.select(next));
    EXPECT_FALSE(h.term().reverseScreenMode);
    h.feed("B");
    EXPECT_EQ(h.attr(h.term().curRow, h.term().curCol - 1) & 0xFF, 0x07u);
    for (int c = 0; c < h.term().columns; ++c) EXPECT_NE(h.attr(0, c) & 0xFF, 0x70u) << c;
  }
}

TEST(Vt100, WideModeAndSettings) {
  Harness h("VT100");
  h.feed("abc\033[?3h");
  EXPECT_EQ(h.term().columns, 132);
  EXPECT_EQ(h.row(0), "");
  h.feed("\033[1;200HX");
  EXPECT_EQ(h.term().curCol, 131);
  h.feed("\033#8");
  EXPECT_EQ(h.row(5), repeat('E', 132));
  h.feed("\033[?3l");
  EXPECT_EQ(h.term().columns, 80);
  // Bit 20 of the settings block asks for 132 columns.
  uint8_t block[280];
  std::memcpy(block, h.term().settings.bytes.data(), 280);
  block[2] |= 0x10;
  h.term().applySettings(block);
  EXPECT_EQ(h.term().columns, 132);
  block[2] &= uint8_t(~0x10);
  h.term().applySettings(block);
  EXPECT_EQ(h.term().columns, 80);
}

// The character set chosen in the settings (VT100: word 1 byte 1, VT220: byte 0) is the set the
// emulation shows at once and after a reset; the host's own designation still wins until then.
TEST(Vt100, CharacterSetFromTheSettingsBlock) {
  struct Case {
    const char* emulation;
    size_t byte;
    uint8_t set;
    std::string row;  // "#@[" shown
  } cases[] = {
      {"VT100", 5, 'B', "#@["},         {"VT100", 5, 'A', "\x9c@["},
      {"VT100", 5, 'K', "#\x15\x8e"},    {"VT100", 5, 'R', "\x9c\x85\xf8"},
      {"VT100", 5, 'Q', "#\x85\x83"},    {"VT100", 5, 'Z', "#@["},
      {"VT100", 4, 'K', "#@["},  // the VT220 byte is not the VT100's
      {"VT220", 4, 'K', "#\x15\x8e"},    {"VT220", 4, '<', "#@["},
      {"VT320", 4, 'A', "\x9c@["},        {"VT220", 5, 'K', "#@["},
  };
  for (const Case& c : cases) {
    Harness h(c.emulation);
    uint8_t block[280];
    std::memcpy(block, h.term().settings.bytes.data(), 280);
    block[c.byte] = c.set;
    h.term().applySettings(block);
    h.feed("#@[");
    EXPECT_EQ(h.row(0), c.row) << c.emulation << " " << c.set;
    h.feed("\033(B\r\n#@[");
    EXPECT_EQ(h.row(1), "#@[") << c.emulation << " " << c.set << ": the host designates ASCII";
    h.feed("\033c#@[");
    EXPECT_EQ(h.row(0), c.row) << c.emulation << " " << c.set << ": after a reset";
  }
}

TEST(Vt100, DecalnFillsAResizedScreen) {
  Harness h("VT100");
  auto rs = Harness::block({1, 20, 30, 100});
  ASSERT_EQ(h.request(rs), 0);
  h.feed("\033#8");
  EXPECT_EQ(h.row(29), repeat('E', 100));
  EXPECT_EQ(h.term().rowLength(29), 100u);
}

TEST(Vt100, SingleShiftIsVt220Only) {
  // SS2 is a VT220 control: in VT100 ESC N has no entry.
  Harness h("VT100");
  h.feed("\033Nq");
  EXPECT_EQ(h.row(0), "q");
}

TEST(Vt100, PrinterController) {
  RecordingPrinter printer;
  Harness h("VT100", printer.factory());
  std::string body = repeat('x', 100);
  h.feed("\033[5i" + body + "\033[4iAB");
  EXPECT_EQ(printer.passed, body);
  EXPECT_EQ(printer.docs, 1);
  EXPECT_EQ(h.row(0), "AB");
  // Print the screen (print extent: the whole screen) and the cursor row.
  h.feed("\r\nline2\033[?19h\033[i\033[?1i");
  EXPECT_NE(printer.text.find("AB"), std::string::npos);
  EXPECT_NE(printer.text.find("line2"), std::string::npos);
}

TEST(Vt52, TransparentPrint) {
  RecordingPrinter printer;
  Harness h("VT52", printer.factory());
  std::string body = repeat('y', 50);
  h.feed("\033W" + body + "\033XZ");
  EXPECT_EQ(printer.passed, body);
  EXPECT_EQ(printer.docs, 1);
  EXPECT_EQ(h.row(0), "Z");
}

TEST(Vt100, KeysFollowModes) {
  Harness h("VT100");
  setKeyMode(h);
  h.term().key(KEY_UP, false);
  h.feed("\033[?1h");
  h.term().key(KEY_UP, false);
  h.term().key(0x8070, false);
  h.term().key(0x8061, false);  // keypad 1, numeric mode
  h.link.flushPort();
  h.feed("\033=");
  h.term().key(0x8061, false);
  EXPECT_EQ(h.link.replies, "\033[A\033OA\033OP1\033Oq");
  // Keyboard locked by mode 2: no key is claimed; unlocked again.
  h.feed("\033[2h");
  EXPECT_EQ(h.term().key(KEY_UP, true), -1);
  h.feed("\033[2l");
  EXPECT_GE(h.term().key(KEY_UP, true), 0);
}

TEST(Vt52, Keys) {
  Harness h("VT52");
  setKeyMode(h);
  h.term().key(KEY_LEFT, false);
  h.term().key(0x8071, false);
  h.feed("\033=");
  h.term().key(0x880D, false);
  EXPECT_EQ(h.link.replies, "\033D\033Q\033?M");
}

TEST(Vt100Family, KeyMapOneOnly) {
  Harness h("IBM3278");
  setKeyMode(h);
  h.feed("\033[?1h");  // cursor-key mode: the VT100 map 3 is not consulted
  h.term().key(KEY_UP, false);
  h.term().key(0x8070, false);
  EXPECT_EQ(h.link.replies, "\033[A\0331");
  Harness w("WANG");
  w.feed("\033[?7h" + repeat('a', 81));
  EXPECT_EQ(w.row(1), "a");
}
