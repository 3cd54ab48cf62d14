// The ANSI, CompuServe and TTY emulations as scripts: bytes in, then the screen rows, the
// cursor and the replies to the host.
#include <gtest/gtest.h>

#include "harness.h"
#include "ztutil/conn.h"

using namespace enginetest;

namespace {

struct Script {
  const char* name;
  const char* emulation;
  std::string input;
  std::vector<std::string> rows;  // the first rows of the screen, trailing blanks cut
  int row, col;                   // cursor afterwards
  std::string replies = "";
};

std::string repeat(char c, int n) { return std::string(size_t(n), c); }

const Script kScripts[] = {
    // ---- TTY ----
    {"tty_text", "TTY", "hello\r\nworld", {"hello", "world"}, 1, 5},
    {"tty_lf_returns", "TTY", "ab\ncd", {"ab", "cd"}, 1, 2},
    {"tty_control_ignored", "TTY", "a\x03" "b", {"ab"}, 0, 2},
    {"tty_escape_not_interpreted", "TTY", "\x1b[2J", {"[2J"}, 0, 3},
    {"tty_backspace", "TTY", "abc\bX", {"abX"}, 0, 3},
    {"tty_tab_interval_5", "TTY", "\tX\tY", {"     X    Y"}, 0, 11},
    {"tty_wrap", "TTY", repeat('a', 85), {repeat('a', 80), "aaaaa"}, 1, 5},
    {"tty_can_hidden", "TTY", "**\x18" "B0X", {"**B0X"}, 0, 5},
    {"tty_high_chars", "TTY", "\x80\xfe", {"\x80\xfe"}, 0, 2},
    // ---- ANSI ----
    {"ansi_ed2_homes", "ANSI", "abc\r\ndef\x1b[2J", {"", ""}, 0, 0},
    {"ansi_ff_homes", "ANSI", "abc\r\ndef\x0c", {"", ""}, 0, 0},
    {"ansi_control_shown", "ANSI", "a\x03" "b", {"a\x03" "b"}, 0, 3},
    {"ansi_lf_keeps_column", "ANSI", "ab\ncd", {"ab", "  cd"}, 1, 4},
    {"ansi_tab_interval_5", "ANSI", "ab\tX", {"ab   X"}, 0, 6},
    {"ansi_cup", "ANSI", "\x1b[5;10HX", {"", "", "", "", "         X"}, 4, 10},
    {"ansi_cup_one_param", "ANSI", "\x1b[3HX", {"", "", "X"}, 2, 1},
    {"ansi_cup_clamped", "ANSI", "\x1b[99;999H", {}, 23, 79},
    {"ansi_twelve_params", "ANSI", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12H", {}, 10, 11},
    {"ansi_cpr", "ANSI", "\x1b[5;10H\x1b[6n", {}, 4, 9, "\x1b[5;10R"},
    {"ansi_dsr", "ANSI", "\x1b[5n\x1b[?25n\x1b[?15n\x1b[?26n", {}, 0, 0, "\x1b[0n\x1b[?20n\x1b[?10n\x1b[?27;1n"},
    {"ansi_el0", "ANSI", "abcdef\x1b[3D\x1b[K", {"abc"}, 0, 3},
    {"ansi_el1", "ANSI", "abcdef\x1b[3D\x1b[1K", {"    ef"}, 0, 3},
    {"ansi_el2", "ANSI", "abcdef\x1b[2K", {""}, 0, 6},
    {"ansi_ed0", "ANSI", "abc\r\ndef\r\nghi\x1b[2;2H\x1b[J", {"abc", "d", ""}, 1, 1},
    {"ansi_ed1", "ANSI", "abc\r\ndef\r\nghi\x1b[2;2H\x1b[1J", {"", "  f", "ghi"}, 1, 1},
    {"ansi_dch", "ANSI", "abcdef\x1b[1;2H\x1b[2P", {"adef"}, 0, 1},
    {"ansi_dch_past_end", "ANSI", "abcdef\x1b[1;5H\x1b[9P", {"abcd"}, 0, 4},
    {"ansi_il", "ANSI", "1\r\n2\r\n3\x1b[2;1H\x1b[L", {"1", "", "2", "3"}, 1, 0},
    {"ansi_dl", "ANSI", "1\r\n2\r\n3\x1b[1;1H\x1b[M", {"2", "3", ""}, 0, 0},
    {"ansi_il_region", "ANSI", "1\r\n2\r\n3\r\n4\x1b[1;3r\x1b[2;1H\x1b[9L", {"1", "", "", "4"}, 1, 0},
    {"ansi_il_bottom_nothing", "ANSI", "1\r\n2\r\n3\x1b[1;3r\x1b[3;1H\x1b[L", {"1", "2", "3"}, 2, 0},
    {"ansi_dl_bottom_clears", "ANSI", "1\r\n2\r\n3\x1b[1;3r\x1b[3;1H\x1b[M", {"1", "2", ""}, 2, 0},
    {"ansi_bad_region", "ANSI", "\x1b[3;4H\x1b[5;2r", {}, 2, 3},
    {"ansi_region_homes", "ANSI", "\x1b[3;4H\x1b[2;5r", {}, 0, 0},
    {"ansi_region_scroll", "ANSI", "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\n", {"1", "3", "", "4"}, 2, 0},
    {"ansi_ri_at_top", "ANSI", "1\r\n2\x1b[1;1H\x1bMX", {"X", "1", "2"}, 0, 1},
    {"ansi_save_restore", "ANSI", "\x1b[3;3H\x1b[s\x1b[10;10H\x1b[uX", {"", "", "  X"}, 2, 3},
    {"ansi_cursor_moves", "ANSI", "\x1b[5;5H\x1b[2A\x1b[3C\x1b[1B\x1b[2DX", {"", "", "", "     X"}, 3, 6},
    {"ansi_esc_esc_restarts", "ANSI", "\x1b\x1b[2CX", {"  X"}, 0, 3},
    {"ansi_unknown_char_dropped", "ANSI", "\x1b[1;2xZ", {"Z"}, 0, 1},
    {"ansi_keymode_bad_param", "ANSI", "\x1b[=1h", {"h"}, 0, 1},
    {"ansi_keymode_25_nothing", "ANSI", "\x1b[=25hA", {"A"}, 0, 1},
    {"ansi_wrap_off", "ANSI", "\x1b[?7l" + repeat('a', 79) + "bcd", {repeat('a', 79) + "d", ""}, 0, 79},
    {"ansi_wrap_on_again", "ANSI", "\x1b[?7l\x1b[?6h" + repeat('a', 81), {repeat('a', 80), "a"}, 1, 1},
    {"ansi_unknown_mode_ends", "ANSI", "\x1b[?7l\x1b[99h" + repeat('a', 81), {repeat('a', 79) + "a"}, 0, 79},
    {"ansi_tab_stops_clear", "ANSI", "\x1b[3g\tX", {"     X"}, 0, 6},
    {"ansi_can_b_x", "ANSI", "**\x18" "BX", {"**\x18" "BX"}, 0, 5},
    {"ansi_can_b0_x", "ANSI", "**\x18" "B0X", {"**\x18" "B0X"}, 0, 6},
    {"ansi_zezuv_broken", "ANSI", std::string("ab\x01\x08L\x08Z"), {"abZ"}, 0, 3},
    {"ansi_zezuv_reply", "ANSI", std::string("\x01\x08L\x08'\x08!\x08" "A\x08;\x08S\x08;\x08>\x08&\x08 \x08"), {""}, 0, 0,
     "\x01L(!I;S,;3'"},
    {"ansi_high_chars", "ANSI", "\xc1\xb3", {"\xc1\xb3"}, 0, 2},
    {"ansi_ich", "ANSI", "abcdef\x1b[1;3H\x1b[2@", {"abcdef"}, 0, 2},
    // ---- CompuServe ----
    {"cis_esc_d_ends", "CompuServe", "a\x1b" "Db", {"ab"}, 0, 2},
    {"cis_destructive_bs", "CompuServe", "abc\b", {"ab"}, 0, 2},
    {"cis_ff_is_line_feed", "CompuServe", "ab\x0c" "c", {"ab", "  c"}, 1, 3},
    {"cis_csi", "CompuServe", "\x1b[2;3HX\x1b[1;31mY", {"", "  XY"}, 1, 4},
    {"cis_no_region", "CompuServe", "\x1b[2;5rX", {"X"}, 0, 1},
};

class Scripts : public ::testing::TestWithParam<Script> {};

TEST_P(Scripts, Run) {
  const Script& s = GetParam();
  Harness h(s.emulation);
  h.feed(s.input);
  for (size_t i = 0; i < s.rows.size(); ++i) EXPECT_EQ(h.row(int(i)), s.rows[i]) << "row " << i;
  EXPECT_EQ(h.term().curRow, s.row);
  EXPECT_EQ(h.term().curCol, s.col);
  EXPECT_EQ(h.link.replies, s.replies);
}

INSTANTIATE_TEST_SUITE_P(Emulations, Scripts, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(Ansi, RenditionAndColours) {
  Harness h("ANSI");
  h.feed("\x1b[1;4;7mA\x1b[0;31mB\x1b[44mC\x1b[0mD");
  uint32_t a = h.attr(0, 0);
  EXPECT_TRUE(a & ATTR_BOLD);
  EXPECT_TRUE(a & ATTR_UNDERLINE);
  EXPECT_TRUE(a & ATTR_REVERSE);
  EXPECT_EQ(h.attr(0, 1), 0x04u);          // red on black
  EXPECT_EQ(h.attr(0, 2), 0x14u);          // red on blue
  EXPECT_EQ(h.attr(0, 3), 0x07u);          // back to white on black
  // The erase colour follows the background: an erase after ESC [ 4 4 m paints blue.
  h.feed("\x1b[44m\x1b[2K");
  EXPECT_EQ(h.attr(0, 0) & 0xF0, 0x10u);
}

TEST(Ansi, RenditionInOtherEmulationsKeepsColours) {
  Harness h("CompuServe");
  h.feed("\x1b[31mA");
  EXPECT_EQ(h.attr(0, 0) & 0xFF, 0x07u);
}

TEST(Ansi, ZmodemStartNotifiesOnce) {
  Harness h("ANSI");
  h.feed("**\x18" "B00");
  auto n = h.link.take(ENG_NOTIFY_AUTOSTART);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].value, 8);
  EXPECT_EQ(h.row(0), "**");
  Harness t("TTY");
  t.feed("**\x18" "B00");
  EXPECT_EQ(t.link.take(ENG_NOTIFY_AUTOSTART).size(), 1u);
}

TEST(CompuServe, BProtocolStart) {
  Harness h("CompuServe");
  h.feed("\x10" "B");
  auto n = h.link.take(ENG_NOTIFY_AUTOSTART);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].value, 2);
  EXPECT_TRUE(h.link.status & ztutil::LINK_B_TRANSFER);  // the B transfer is under way
}

TEST(Ansi, KeyModeSwitch) {
  Harness h("ANSI");
  h.feed("\x1b[=255h");
  EXPECT_EQ(h.term().settings.word(0) & 6, 4u);
  EXPECT_EQ(h.link.take(ENG_NOTIFY_MODES_CHANGED).size(), 1u);
  h.feed("\x1b[=255l");
  EXPECT_EQ(h.term().settings.word(0) & 6, 0u);
  EXPECT_EQ(h.link.take(ENG_NOTIFY_MODES_CHANGED).size(), 2u);
}

TEST(Ansi, KeysFromTheTables) {
  Harness h("ANSI");
  // Key mode 0 ("Windows accelerator keys"): the program keeps only the keys it binds, so a key
  // that reaches the emulation is looked up in its tables as in the other modes.
  EXPECT_GE(h.term().key(KEY_UP, true), 0);
  uint8_t block[280];
  std::memcpy(block, h.term().settings.bytes.data(), 280);
  block[0] |= 2;  // terminal keys
  h.term().applySettings(block);
  EXPECT_GE(h.term().key(KEY_UP, true), 0);
  h.term().key(KEY_UP, false);
  h.term().key(0x8070, false);
  EXPECT_EQ(h.link.replies, "\x1b[A\x1bOP");
  h.feed("\x1b[=255h");  // doorway mode
  h.link.replies.clear();
  h.term().key(KEY_UP, false);
  EXPECT_EQ(h.link.replies, std::string("\0H", 2));
}

TEST(Tty, KeysAndBreak) {
  Harness h("TTY");
  for (uint16_t k : {uint16_t(KEY_UP), uint16_t(KEY_DOWN), uint16_t('a'), uint16_t(KEY_BACKSPACE)}) EXPECT_EQ(h.term().key(k, true), -1);
  h.term().key('a', false);
  h.term().key(KEY_BACKSPACE, false);
  h.term().key(KEY_DELETE, false);
  h.term().key(0x8061, false);
  h.term().key(KEY_UP, false);  // not a TTY key: nothing sent
  h.link.flushPort();
  EXPECT_EQ(h.link.replies, "a\b\x7f" "1");
  h.term().key(KEY_CTRL_BREAK, false);
  ASSERT_EQ(h.link.commands.size(), 1u);
  EXPECT_EQ(h.link.commands[0], "Send Break");
  // Reversed Backspace and Delete.
  uint8_t block[280];
  std::memcpy(block, h.term().settings.bytes.data(), 280);
  block[0] |= 1;
  h.term().applySettings(block);
  h.link.replies.clear();
  h.term().key(KEY_BACKSPACE, false);
  h.link.flushPort();
  EXPECT_EQ(h.link.replies, "\x7f");
}

TEST(Tty, DestructiveBackspaceOption) {
  Harness h(nullptr);
  uint8_t block[280];
  std::memcpy(block, h.term().settings.bytes.data(), 280);
  block[0] |= 0x40;
  h.term().applySettings(block);
  h.select("TTY");
  h.feed("abc\b");
  EXPECT_EQ(h.row(0), "ab");
  EXPECT_EQ(h.term().curCol, 2);
}

TEST(Parser, CharacterMapAndSets) {
  Harness h("TTY");
  Terminal& t = h.term();
  t.setCharMap(false);
  h.feed("\xc1");
  EXPECT_EQ(h.row(0), "A");
  t.charMap['z'] = 0;
  t.charMapChanged();
  h.feed("z");
  EXPECT_EQ(h.row(0), "A");
  EXPECT_EQ(t.curCol, 1);
  t.setCharMap(false);
  t.applyCharSet(0, '0');
  h.feed("qA");
  EXPECT_EQ(h.row(0), "A\xc4" "A");
  t.setCharMap(false);
  t.applyCharSet(0, 'K');
  EXPECT_EQ(t.charMap['['], 142);
  t.applyCharSet(0, 'B');
  EXPECT_EQ(t.charMap['['], 142);
}

TEST(Scroll, LinesGoToTheBackscroll) {
  Harness h("ANSI");
  for (int i = 1; i <= 26; ++i) h.feed("line" + std::to_string(i) + "\r\n");
  EXPECT_EQ(h.row(0), "line4");
  EXPECT_EQ(h.row(22), "line26");
  EXPECT_EQ(h.session.backscroll->lineCount(), 3);
  auto r = h.session.backscroll->read(-3, 3);
  ASSERT_EQ(r.found, 3);
  std::string text(reinterpret_cast<const char*>(h.session.backscroll->blockData(size_t(r.block))) + r.offset, 18);
  EXPECT_EQ(text, "line1\nline2\nline3\n");
}

// Every erase of the whole display hands each row on, the empty ones too, also across the
// ring's blocks; a screen erased again with another colour takes that colour.
TEST(Scroll, ErasedScreensGoToTheBackscroll) {
  Harness h("ANSI");
  h.feed("a");
  for (int i = 0; i < 45; ++i) h.feed("\f");
  h.feed("b\x1b[2J");
  BackscrollRing& bs = *h.session.backscroll;
  ASSERT_EQ(bs.lineCount(), 46 * 24);
  auto text = [&](int32_t start, size_t n) {
    auto r = bs.read(start, 1);
    if (r.found != 1) return std::string("(none)");
    return std::string(reinterpret_cast<const char*>(bs.blockData(size_t(r.block))) + r.offset, n);
  };
  EXPECT_EQ(text(-46 * 24, 3), "a\n\n");
  EXPECT_EQ(text(-46 * 24 + 1, 1), "\n");
  EXPECT_EQ(text(-24, 3), "b\n\n");
  EXPECT_EQ(text(-1, 1), "\n");

  Harness twice("ANSI"), once("ANSI");
  twice.feed("x\x1b[2J\x1b[44m\x1b[2J\x1b[0;41m\x1b[K");
  once.feed("x\x1b[44m\x1b[2J\x1b[0;41m\x1b[K");
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 82; ++c) ASSERT_EQ(twice.attr(r, c), once.attr(r, c)) << r << "," << c;
}

TEST(Chat, TypedEchoGoesToTheNormalCursor) {
  Harness h("TTY");
  std::vector<uint8_t> req = Harness::block({1, 21, 1});
  ASSERT_EQ(h.request(req), 0);
  h.term().key('h', false);
  h.feed("hx");
  EXPECT_EQ(h.row(0), "h");
  EXPECT_EQ(h.row(12), "x");
}

// The two terminals show the same: every row's text and attributes, the cursor, the replies
// sent and the update record (which this reads, so each terminal is compared once).
void expectSameTerminal(Harness& want, Harness& got, const std::string& where) {
  for (int r = 0; r < want.term().rows; ++r) {
    ASSERT_EQ(std::string(reinterpret_cast<char*>(want.term().rowText(r)), size_t(want.term().pitch())),
              std::string(reinterpret_cast<char*>(got.term().rowText(r)), size_t(got.term().pitch())))
        << where << " row " << r;
    for (int c = 0; c < want.term().pitch(); ++c) ASSERT_EQ(want.attr(r, c), got.attr(r, c)) << where;
  }
  EXPECT_EQ(want.term().curRow, got.term().curRow) << where;
  EXPECT_EQ(want.term().curCol, got.term().curCol) << where;
  EXPECT_EQ(want.link.replies, got.link.replies) << where;
  uint8_t a[240], b[240];
  want.term().fetchUpdate(2, a);
  got.term().fetchUpdate(2, b);
  EXPECT_EQ(std::memcmp(a, b, 240), 0) << where;
}

// Runs of printable characters take a shorter way through the receive path: the screen, the
// cursor, the update record and the replies must come out exactly as byte by byte.
TEST(ReceivePath, BulkMatchesBytewise) {
  for (const Script& s : kScripts) {
    Harness one(s.emulation), bulk(s.emulation);
    one.feed(s.input);
    bulk.term().receive(reinterpret_cast<const uint8_t*>(s.input.data()), s.input.size());
    ASSERT_NO_FATAL_FAILURE(expectSameTerminal(one, bulk, s.name));
  }
}

// Sequences found whole in a received run take the table in one loop: a stream cut into two
// runs at every byte, or fed byte by byte, gives the screen, cursor, update record and
// replies it gives fed whole.
TEST(ReceivePath, SequencesSplitAcrossRunsMatchWhole) {
  static const char* const kStreams[] = {
      "ab\x1b[1;33mcd\x1b[0m\x1b[12;40Hxy\x1b[31;42mz\x1b[K\x1b[5;1H\x1b[7m\x1b[2J",
      "\x1b[?7l\x1b[1;80Hwrap\x1b[?7h\x1b[24;79Hend\x1b[6n\x1b[c\x1b[0;1;4;5;7;8;22;24;25;27m#",
      "\x1b[3\x08" "2;5Hq\x1b[1\r;7mr\x1b[44;\x1b[H\x1b(0qx\x1b(B\x1b[1;1;1;1;1;1;1;1;1;1;1;33ms\x1b" "7\x1b" "8",
      // Text that runs past the row's end and scrolls, text after line feeds onto cleared rows,
      // parameters that overflow, empty ones, a private marker after digits, high bytes.
      "\x1b[22;60Hwords that run on past the end of the row and wrap around\r\n  next\n\n\n   after"
      "\x1b[99999;1234567Hq\x1b[3;5;;7mcolours\x1b[?25l\x1b[1?5h\xb0\xb1 text\x1b[2;3r\x1b[3;1H\n\nin region"
      "\x1b[r\x1b[24;1H one\r\n two\r\n three\r\n\x1b(0lqqk\x1b(B\x1b[4hins\x1b[4lend",
  };
  for (const char* emulation : {"ANSI", "VT100", "VT220", "VT52", "TV950"}) {
    for (const char* stream : kStreams) {
      const std::string in(stream);
      for (size_t cut = 0; cut < in.size(); ++cut) {  // cut 0: byte by byte
        Harness whole(emulation), split(emulation);
        whole.term().receive(reinterpret_cast<const uint8_t*>(in.data()), in.size());
        if (cut == 0) {
          split.feed(in);
        } else {
          split.term().receive(reinterpret_cast<const uint8_t*>(in.data()), cut);
          split.term().receive(reinterpret_cast<const uint8_t*>(in.data()) + cut, in.size() - cut);
        }
        ASSERT_NO_FATAL_FAILURE(expectSameTerminal(whole, split, std::string(emulation) + " cut " + std::to_string(cut)));
      }
    }
  }
}
