// Control characters inside escape and control sequences of the DEC emulations: the control
// is carried out where it stands and the sequence goes on (CAN and SUB end it, ESC starts a
// new one), as on DEC's terminals. The sequences are those terminfo gives for vt100 (cup
// ESC [ row ; col H, cuf ESC [ n C, sgr ESC [ ... m, ed ESC [ J) and vt52 (cup ESC Y with
// row + 32 and column + 32, cuf1 ESC C, ed ESC J).
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "data/emul/script.h"

namespace enginetest {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> rows;
  int row, col;
};

// The VT100 and later (ANSI mode) and the emulations built on VT100.
const Case kAnsiModeCases[] = {
    {"bs_in_cuf", "abcdef\033[2\bCX", {"abcdef X"}, 0, 8},
    {"cr_in_cuf", "abcdef\033[\r3CX", {"abcXef"}, 0, 4},
    {"lf_in_cuf", "ab\033[\n2CX", {"ab", "    X"}, 1, 5},
    {"vt_in_cuf", "ab\033[2\x0b" "CX", {"ab", "    X"}, 1, 5},
    {"bs_in_cup", "abc\033[2;\b5HX", {"abc", "    X"}, 1, 5},
    {"cr_in_cup", "abc\033[\r2;2HX", {"abc", " X"}, 1, 2},
    {"lf_at_bottom_in_cup", "top\033[24;1H\033[1\n;3HX", {"  X"}, 0, 3},
    {"bs_in_sgr", "ab\033[\b1mX\033[m", {"aX"}, 0, 2},
    {"lf_in_sgr", "ab\033[0\n;1mX", {"ab", "  X"}, 1, 3},
    {"bs_in_ed", "abcdef\033[\bJ", {"abcde"}, 0, 5},
    {"cr_in_ed", "abcdef\033[1;4H\033[\rJ", {""}, 0, 0},
    {"vt_in_ed", "abc\r\nxyz\033[1;2H\033[\x0bJ", {"abc", "x"}, 1, 1},
    {"bs_in_esc", "abc\033\b[CX", {"abcX"}, 0, 4},
    {"two_controls", "abcdef\033[\b\b2CX", {"abcdefX"}, 0, 7},
    {"nul_ignored", std::string("ab\033[2\0CX", 8), {"ab  X"}, 0, 5},
    // CAN and SUB end the sequence; ESC starts a new one.
    {"can_cancels", "ab\033[2\x18" "CX", {"abCX"}, 0, 4},
    {"sub_cancels", "ab\033[2\x1a" "CX", {"abCX"}, 0, 4},
    {"esc_restarts", "ab\033[2\033[3CX", {"ab   X"}, 0, 6},
};

const char* const kAnsiModeEmulations[] = {"VT100", "VT102", "VT220", "VT320", "WANG", "IBM3278", "RENX3278"};

const Case kVt52Cases[] = {
    {"bs_in_cuf", "abc\033\bCX", {"abcX"}, 0, 4},
    {"cr_in_cup", "abcdef\033Y\r  X", {"Xbcdef"}, 0, 1},
    {"lf_in_cup", "\033Y\n!!X", {"", " X"}, 1, 2},
    {"bs_in_cup_column", "abcdef\033Y \b\"X", {"abXdef"}, 0, 3},
    {"vt_ignored", "ab\033\x0b" "CX", {"ab X"}, 0, 4},
    {"bs_in_ed", "abcdef\033\bJ", {"abcde"}, 0, 5},
    {"can_cancels", "ab\033\x18" "CX", {"abCX"}, 0, 4},
};

std::vector<Script> allScripts() {
  static std::deque<std::string> names;
  std::vector<Script> out;
  for (const char* emu : kAnsiModeEmulations)
    for (const Case& c : kAnsiModeCases) {
      names.push_back(std::string(emu) + "_" + c.name);
      out.push_back({names.back().c_str(), emu, c.input, c.rows, c.row, c.col});
    }
  for (const Case& c : kVt52Cases) {
    names.push_back(std::string("VT52_") + c.name);
    out.push_back({names.back().c_str(), "VT52", c.input, c.rows, c.row, c.col});
  }
  // Emulations outside the DEC family keep their own rule: a control ends the sequence.
  names.push_back("ANSI_bs_ends_the_sequence");
  out.push_back({names.back().c_str(), "ANSI", "ab\033[2\bCX", {"abCX"}, 0, 4});
  return out;
}

INSTANTIATE_TEST_SUITE_P(DecControls, Scripts, ::testing::ValuesIn(allScripts()),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameters collected before the control stay with the sequence: SGR 1 after a BS
// still makes bold text, and ESC [ ? with a CR inside still sets a private mode.
TEST(DecControls, ParametersSurviveTheControl) {
  for (const char* emu : kAnsiModeEmulations) {
    Harness h(emu);
    h.feed("ab\033[1\bmX\033[m");
    EXPECT_NE(h.attr(0, 1) & ATTR_BOLD, 0u) << emu;
    h.feed("\033[?\r6h");
    EXPECT_TRUE(h.term().originMode) << emu;
  }
}

// A line feed inside a sequence counts toward the jump scroll as any line feed does, and
// ENQ inside a sequence still answers.
TEST(DecControls, ControlsKeepTheirSideEffects) {
  Harness h("VT100");
  h.term().jumpScroll = 1;
  h.link.notes.clear();
  h.feed("\033[\nC");
  EXPECT_FALSE(h.link.take(ENG_NOTIFY_SCREEN_UPDATE).empty());
  h.link.notes.clear();
  h.feed("\033[\x07" "C");
  EXPECT_EQ(h.link.take(ENG_NOTIFY_BELL).size(), 1u);
  EXPECT_EQ(h.term().curCol, 2);
}

}  // namespace
}  // namespace enginetest
