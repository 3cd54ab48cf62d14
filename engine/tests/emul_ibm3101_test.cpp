// The IBM3101 emulation as scripts (tput -T ibm3101: cup, clear ESC K, el ESC I, ed ESC J,
// home ESC H, cuf1 ESC C, cuu1 ESC A), then block mode, fields and transmissions.
#include <gtest/gtest.h>

#include "data/emul/script.h"

using namespace enginetest;
using namespace std::string_literals;

namespace {

const Script kScripts[] = {
    {"ibm3101_cup", "IBM3101", "\033Y$)X", {"", "", "", "", "         X"}, 4, 10},
    {"ibm3101_cup_outside_ignored", "IBM3101", "ab\033YooX", {"abX"}, 0, 3},
    {"ibm3101_clear", "IBM3101", "abc\r\ndef\033K", {"", ""}, 0, 0},
    {"ibm3101_el_to_field_end", "IBM3101", "abcdef\033Y  \033C\033C\033I", {"ab"}, 0, 2},
    {"ibm3101_ed", "IBM3101", "abc\r\ndef\033Y !\033J", {"a", ""}, 0, 1},
    {"ibm3101_up_wraps", "IBM3101", "\033Y  \033AX", {}, 23, 1},
    {"ibm3101_down_wraps", "IBM3101", "\033Y7 \033BX", {"X"}, 0, 1},
    {"ibm3101_home", "IBM3101", "abc\033HX", {"Xbc"}, 0, 1},
    {"ibm3101_read_cursor", "IBM3101", "\033Y\"*\0335", {}, 2, 10, "\033Y2:\r"},
    {"ibm3101_read_status", "IBM3101", "\0336\033)\0336\033:\0336", {}, 0, 0,
     "\0336\x40\x40\r\0336\x40 \r\0336B \r"},
    {"ibm3101_turnaround_etx", "IBM3101", "\033F0\0336", {}, 0, 0, "\0336\x40\x40\x03"},
    {"ibm3101_upper_case", "IBM3101", "\033\"abc\033!d", {"ABCd"}, 0, 4},
    {"ibm3101_send_page_character_mode", "IBM3101", "ab\0338", {"ab"}, 0, 2},
    {"ibm3101_send_page_null_suppressed", "IBM3101", "ab\r\ncd\033#\033)\0338", {"ab", "cd"}, 0, 0,
     "ab\x1e" "cd\x1e" + std::string(22, '\x1e') + "\r"},
    {"ibm3101_send_line", "IBM3101", "ab\r\ncd\033)\033Y  \033E\033Y!!\0338", {}, 0, 0,
     "ab" + std::string(78, ' ') + "cd" + std::string(78, ' ') + std::string(80 * 22, ' ') + "\r"},
    {"ibm3101_tab", "IBM3101", "\tX", {"     X"}, 0, 6},
    {"ibm3101_del_shown", "IBM3101", "a\x7f" "b", {"a\x7f" "b"}, 0, 3},
};

INSTANTIATE_TEST_SUITE_P(Ibm3101, Scripts, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(Ibm3101, FieldsInBlockMode) {
  Harness h("IBM3101");
  h.feed("\033)\0333B" "prot\0333@open");  // a protected field, then an unprotected one
  EXPECT_EQ(screenRow(h, 0), "\x07prot\x05open");
  EXPECT_TRUE(h.attr(0, 0) & ATTR_HIDDEN);
  // Erase unprotected keeps the protected field.
  h.feed("\033H\033J");
  EXPECT_EQ(screenRow(h, 0), "\x07prot\x05");
  // Field transmission format 1 skips protected fields.
  h.feed("\0339\x10" "\033Y 'new\0338");
  EXPECT_EQ(h.link.replies.rfind("\0333@ new", 0), 0u);
  EXPECT_EQ(h.link.replies.find("prot"), std::string::npos);
  EXPECT_EQ(h.link.replies.back(), '\r');
}

TEST(Ibm3101, KeysAndLockedKeyboard) {
  Harness h("IBM3101");
  setKeyMode(h);
  h.feed("\033F0");
  h.term().key(0x8070, false);  // PF1, then the turnaround character
  h.term().key(KEY_UP, false);
  EXPECT_EQ(h.link.replies, "\033a\x03\033A");
  h.link.replies.clear();
  h.feed("\033:");
  EXPECT_EQ(h.term().key('a', false), -1);
  h.link.flushPort();
  EXPECT_EQ(h.link.replies, "");
  h.term().key(0x8179, false);  // Alt+F10 unlocks
  h.term().key('a', false);
  h.link.flushPort();
  EXPECT_EQ(h.link.replies, "a");
  // Block-mode editing keys are claimed.
  EXPECT_EQ(h.term().key(0x8270, true), 1);
}

TEST(Ibm3101, InsertAndDeleteCharacter) {
  Harness h("IBM3101");
  h.feed("\033)abcd\033Y  \033C\033PX");
  EXPECT_EQ(screenRow(h, 0), "aXbcd");
  h.feed("\033Y  \033Q");
  EXPECT_EQ(screenRow(h, 0), "Xbcd");
}

TEST(Ibm3101, BlankGoesBackAndMapFollowsResize) {
  Harness h("IBM3101");
  auto rs = Harness::block({1, 20, 30, 100});
  ASSERT_EQ(h.request(rs), 0);
  h.feed("\033)\033Y=o\0333B" "x");  // a protected field at the last row
  h.feed("\033Y= \033J");
  EXPECT_EQ(screenRow(h, 29), std::string(79, ' ') + "\x07x");
  ASSERT_TRUE(h.select("ANSI"));
  EXPECT_EQ(h.term().blank, ' ');
}
