// The TeleVideo TV925 and TV950 emulations as scripts (tput -T tvi925 / tvi950: cup, el,
// ed, cbt, smso/rmso, clear), then protect mode, field attributes, the read-back of the
// screen and the key operation.
#include <gtest/gtest.h>

#include "data/emul/script.h"

using namespace std::string_literals;

using namespace enginetest;

namespace {

const Script kScripts[] = {
    {"tv925_cup", "TV925", "\033=$)X", {"", "", "", "", "         X"}, 4, 10},
    {"tv950_cup_page", "TV950", "\033-0$)X", {"", "", "", "", "         X"}, 4, 10},
    {"tv925_el", "TV925", "abcdef\033=  \x0c\x0c\033T", {"ab"}, 0, 2},
    {"tv950_ed", "TV950", "abc\r\ndef\033=  \x0c\033Y", {"a", ""}, 0, 1},
    {"tv950_clear", "TV950", "abc\033*", {""}, 0, 0},
    {"tv925_sub_clear", "TV925", "abc\x1a", {""}, 0, 0},
    {"tv925_motion", "TV925", "\033=%%\x0b\x16\x16\x08X\x1eY", {"Y", "", "", "", "", "", "    X"}, 0, 1},
    {"tv925_left_wraps_up", "TV925", "\r\n\x08X", {repeat(' ', 79) + "X"}, 1, 0},
    {"tv925_read_cursor", "TV925", "\033?\033=\"*\033/", {}, 2, 10, "  \r0\"*\r"},
    {"tv950_identify", "TV950", "\033M", {}, 0, 0, "2.0,0\r"},
    {"tv925_no_identify", "TV925", "\033M", {}, 0, 0},
    {"tv950_wrap_then_lf_once", "TV950", repeat('a', 80) + "\nb", {repeat('a', 80), "b"}, 1, 1},
    {"tv925_wrap_then_lf_twice", "TV925", repeat('a', 80) + "\nb", {repeat('a', 80), "", "b"}, 2, 1},
    {"tv950_graphics", "TV950", "\033$HK\033%H", {"\xd9\xc4H"}, 0, 3},
    {"tv925_back_tab", "TV925", "\033=  \t\tX\033I\033IY", {"     Y    X"}, 0, 6},
    // ESC | ends at Ctrl+Y, at ESC, or after its bounded length: later text is shown.
    {"tv950_key_definition_ends", "TV950", "\033|1abc\x19Z", {"Z"}, 0, 1},
    {"tv950_key_definition_esc", "TV950", "\033|1ab\033=!!Z", {"", " Z"}, 1, 2},
    {"tv950_key_definition_bounded", "TV950", "\033|" + repeat('k', 300) + "Z", {repeat('k', 44) + "Z"}, 0, 45},
    {"tv950_status_text", "TV950", "\033fstatus\rX", {"X"}, 0, 1},
    {"tv950_insert_line", "TV950", "1\r\n2\033=  \033EX", {"X", "1", "2"}, 0, 1},
    {"tv950_delete_char", "TV950", "abc\033=  \033W", {"bc"}, 0, 0},
    {"tv950_print_to_cursor_ack", "TV950", "ab\033L", {"ab"}, 0, 2, "\x06"},
};

INSTANTIATE_TEST_SUITE_P(TeleVideo, Scripts, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(TeleVideo, ProtectedTextSurvivesClearUnprotected) {
  Harness h("TV950");
  h.feed("\033&\033)PROT\033(open\x1e\033Y");
  EXPECT_EQ(screenRow(h, 0), "PROT");
  // Typing skips protected cells.
  h.feed("\x1e" "xy");
  EXPECT_EQ(screenRow(h, 0), "PROTxy");
  h.feed("\033'\x1eZ");  // protect mode off: writing over a protected cell unprotects it
  EXPECT_EQ(screenRow(h, 0), "ZROTxy");
}

TEST(TeleVideo, EveryCellProtectedStopsTheSkip) {
  Harness h("TV950");
  h.feed("\033&\033,");  // protect mode, every cell protected
  h.feed("abc\x1e\t\x0c");
  EXPECT_EQ(screenRow(h, 0), "");
  EXPECT_EQ(h.term().curRow, 0);
  EXPECT_EQ(h.term().curCol, 1);
}

TEST(TeleVideo, ProtectedMapFollowsResize) {
  Harness h("TV950");
  auto rs = Harness::block({1, 20, 30, 100});
  ASSERT_EQ(h.request(rs), 0);
  h.feed("\033&\033=;\x83\033)P\033(\033=;\x83" "Q\033=; \033Y");
  EXPECT_EQ(screenRow(h, 27), repeat(' ', 99) + "P");  // row 27, column 99 is protected
}

TEST(TeleVideo, FieldAttributePaintsTheField) {
  Harness h("TV950");
  h.feed("ab\033G4cd\033G0ef");
  EXPECT_TRUE(h.attr(0, 2) & ATTR_HIDDEN);  // the mark
  EXPECT_TRUE(h.attr(0, 3) & ATTR_REVERSE);
  EXPECT_TRUE(h.attr(0, 4) & ATTR_REVERSE);
  EXPECT_FALSE(h.attr(0, 6) & ATTR_REVERSE);
  EXPECT_FALSE(h.attr(0, 0) & ATTR_REVERSE);
}

TEST(TeleVideo, TransmissionsReadTheLiveScreen) {
  Harness h("TV950");
  h.feed("ab\r\ncd\033x1\r\n\033x4\x04\0\033=!#\0335"s);
  EXPECT_EQ(h.link.replies, "ab\r\ncd\r\n\x04");
  h.link.replies.clear();
  h.feed("\0334");
  EXPECT_EQ(h.link.replies, "cd\x04");
  // A message between STX and ETX; the cursor goes to the ETX.
  h.link.replies.clear();
  h.feed("\033*\033x1\0\0\033x4\0\0xx\033\x02" "msg\033\x03" "yy\033S"s);
  EXPECT_EQ(h.link.replies, "msg");
  EXPECT_EQ(h.term().curCol, 6);
  // Protected fields: skipped with the skip delimiter, or framed.
  h.link.replies.clear();
  h.feed("\033*\033x0[\0\033x2<\0\033x3>\0\033&a\033)P\033(b\033'\0334\0336"s);
  EXPECT_EQ(h.link.replies, "a[ba<P>b");
}

TEST(TeleVideo, KeysAndLocalEditing) {
  Harness h("TV950");
  setKeyMode(h);
  h.term().key(0x8070, false);
  h.term().key(KEY_UP, false);
  EXPECT_EQ(h.link.replies, "\x01@\r\x0b");
  h.link.replies.clear();
  h.feed("abc\033B");  // block mode: the cursor keys edit locally
  h.term().key(0x8025, false);
  h.term().key(0x8025, false);
  EXPECT_EQ(h.link.replies, "");
  EXPECT_EQ(h.term().curCol, 1);
  h.feed("\033C\033#");  // conversation mode, keyboard locked
  h.term().key('x', false);
  h.link.flushPort();
  EXPECT_EQ(h.link.replies, "");
}

TEST(TeleVideo, BlankGoesBackWithTheEmulation) {
  Harness h("TV925");
  EXPECT_EQ(h.term().blank, 0xFF);
  ASSERT_TRUE(h.select("ANSI"));
  EXPECT_EQ(h.term().blank, ' ');
}
