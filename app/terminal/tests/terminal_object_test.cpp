// The terminal object against a real engine thread: bytes in, then the rows, attributes, origin
// and cursor the object holds; and the update applier on hand-made records and buffers.
#include <gtest/gtest.h>

#include "platform/sync.h"
#include "session/record.h"
#include "term_fixture.h"
#include "terminal/backscroll.h"
#include "terminal/textsvc.h"

using namespace terminal;
using termtest::TermSession;
using termtest::tput;

namespace {

std::string numberedLines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) {
    char b[16];
    std::snprintf(b, sizeof b, "L%02d", i);
    s += b;
    if (i != to) s += "\r\n";
  }
  return s;
}

}  // namespace

TEST(TerminalObject, ShowsWhatTheHostWrote) {
  struct Case {
    const char* emulation;
    std::string bytes;
    int row;              // screen row from 1
    const char* text;     // the row, trimmed
    int cursorRow, cursorColumn;  // engine row from 0
  };
  const Case cases[] = {
      {"VT100", tput("vt100", "clear") + "hello", 1, "hello", 0, 5},
      {"VT100", tput("vt100", "cup 5 10") + "there", 6, "          there", 5, 15},
      {"VT220", tput("vt220", "clear") + tput("vt220", "cup 23 0") + "bottom", 24, "bottom", 23, 6},
      {"ADM3A", tput("adm3a", "clear") + tput("adm3a", "cup 2 3") + "adm", 3, "   adm", 2, 6},
      {"TTY", "plain\r\nsecond", 2, "second", 1, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.emulation) + " row " + std::to_string(k.row));
    termtest::SessionSpec spec;
    spec.emulation = k.emulation;
    TermSession s(spec);
    ASSERT_TRUE(s.ok);
    s.feed(k.bytes);
    ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(k.row) == k.text; })) << "[" << s.rowTrimmed(k.row) << "]";
    EXPECT_EQ(s.layout()->cursor.row, k.cursorRow);
    EXPECT_EQ(s.layout()->cursor.column, k.cursorColumn);
  }
}

TEST(TerminalObject, AttributesOfTheCells) {
  termtest::SessionSpec spec;
  spec.emulation = "ANSI";
  TermSession s(spec);
  ASSERT_TRUE(s.ok);
  s.feed("\x1b[2J\x1b[H\x1b[1;31mR\x1b[0m\x1b[7mV\x1b[0m\x1b[4mU\x1b[0m\x1b[5mB\x1b[0mn");
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(1) == "RVUBn"; }));
  struct Cell {
    int column;
    uint32_t bits;  // attribute bits that must be set
  };
  const Cell cells[] = {{0, ATTR_BOLD}, {1, ATTR_REVERSE}, {2, ATTR_UNDERLINE}, {3, ATTR_BLINK}};
  for (const Cell& c : cells) EXPECT_EQ(s.attr(1, c.column) & c.bits, c.bits) << "column " << c.column;
  // SGR 31 is red: palette entry 4 (128, 0, 0).
  EXPECT_EQ(s.attr(1, 0) & ATTR_FG, 4u);
  EXPECT_EQ(s.attr(1, 4) & (ATTR_BOLD | ATTR_REVERSE | ATTR_UNDERLINE | ATTR_BLINK), 0u);
}

TEST(TerminalObject, ScrollsUpIntoTheBackscrollAndDown) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  s.feed(tput("vt100", "clear") + numberedLines(1, 30));
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(24) == "L30"; }));
  EXPECT_EQ(s.rowTrimmed(1), "L07");
  BackscrollRead r = bscReadEngineLines(s.c->channel, -1, 1);
  ASSERT_EQ(r.count, 1);
  EXPECT_EQ(r.lines[0].substr(0, 3), "L06");
  // Reverse index at the top scrolls the screen down: the old top row moves to row 2.
  s.feed(tput("vt100", "cup 0 0") + "\x1bM" + "new top");
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(1) == "new top"; }));
  EXPECT_EQ(s.rowTrimmed(2), "L07");
  EXPECT_EQ(s.rowTrimmed(24), "L29");
}

TEST(TerminalObject, ScreenSizes) {
  struct Case {
    int rows, columns;
  };
  for (Case k : {Case{50, 80}, Case{24, 132}, Case{24, 81}}) {
    SCOPED_TRACE(std::to_string(k.rows) + "x" + std::to_string(k.columns));
    termtest::SessionSpec spec;
    spec.rows = k.rows;
    spec.columns = k.columns;
    TermSession s(spec);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.temu()->displayRows, k.rows);
    // Every column shows, the last of an odd count too.
    EXPECT_EQ(s.temu()->displayColumns, k.columns);
    std::string last = tput("vt100", "clear") + tput("vt100", "cup " + std::to_string(k.rows - 1) + " " +
                                                      std::to_string(k.columns - 1)) + "Z";
    s.feed(last);
    ASSERT_TRUE(s.waitFor([&] { return s.row(k.rows).back() == 'Z'; }));
    char buf[200];
    temuGetRowText(s.temu(), k.rows - 1, buf, sizeof buf);
    EXPECT_EQ(std::strlen(buf), size_t(k.columns));
    EXPECT_EQ(buf[k.columns - 1], 'Z');
    std::string text;
    ASSERT_TRUE(txtCopyRange(*s.c, TermPos{0, k.rows}, TermPos{k.columns, k.rows}, false, &text));
    EXPECT_EQ(text.size(), size_t(k.columns));
    EXPECT_EQ(text.back(), 'Z');
  }
}

TEST(TerminalObject, ASelectionInTheBackscrollMovesWithTheScroll) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  s.feed(tput("vt100", "clear") + numberedLines(1, 30));
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(24) == "L30"; }));
  struct Case {
    TermPos start, end;
    TermPos movedStart, movedEnd;
  };
  const Case cases[] = {
      {{0, -3}, {2, 5}, {0, -5}, {2, 3}},  // reaches into the backscroll: moves up by the scroll
      {{0, 2}, {2, 5}, {0, 2}, {2, 5}},    // wholly on the screen: stays
  };
  for (const Case& k : cases) {
    s.layout()->selStart = k.start;
    s.layout()->selEnd = k.end;
    s.feed("\r\nA\r\nB");
    ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(24) == "B"; }));
    EXPECT_EQ(s.layout()->selStart, k.movedStart);
    EXPECT_EQ(s.layout()->selEnd, k.movedEnd);
    s.feed("\r\nC");  // the next case starts from a known last row
    ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(24) == "C"; }));
  }
}

TEST(CopyRange, TextBetweenTwoPositions) {
  TermSession s;
  ASSERT_TRUE(s.ok);
  s.feed(tput("vt100", "clear") + numberedLines(1, 26) + "\r\nlast line here");
  ASSERT_TRUE(s.waitFor([&] { return s.rowTrimmed(24) == "last line here"; }));
  // Screen: rows 1..23 are L04..L26, row 24 the last line; backscroll -1 is L03.
  struct Case {
    TermPos a, b;
    bool crlf;
    const char* text;
  };
  const Case cases[] = {
      {{1, 1}, {3, 1}, false, "04"},
      {{3, 2}, {1, 1}, false, "04\rL05"},  // B first: swapped
      {{0, 23}, {4, 24}, true, "L26\r\nlast"},
      {{0, -1}, {2, 1}, false, "L03\rL0"},   // backscroll into the screen
      {{1, -2}, {2, -1}, false, "02\rL0"},  // backscroll only
      {{0, 0}, {3, 1}, false, "L04"},       // the band holds no text
  };
  for (const Case& k : cases) {
    std::string text;
    ASSERT_TRUE(txtCopyRange(*s.c, k.a, k.b, k.crlf, &text));
    EXPECT_EQ(text, k.text) << k.a.column << "," << k.a.row << " - " << k.b.column << "," << k.b.row;
  }
  std::string none;
  EXPECT_FALSE(txtCopyRange(*s.c, TermPos{3, 3}, TermPos{3, 3}, false, &none));
  // Select Terminal Screen: from the band to the end, row 1 comes first.
  std::string screen;
  ASSERT_TRUE(txtCopyRange(*s.c, TermPos{0, 0}, TermPos{80, 24}, true, &screen));
  EXPECT_EQ(screen.substr(0, 5), "L04\r\n");
  EXPECT_EQ(screen.substr(screen.size() - 14), "last line here");
}

// ---- the update applier on hand-made records

namespace {

struct Engine {
  int rows, cols;
  std::vector<uint8_t> chars;
  std::vector<uint8_t> attrs;
  Engine(int r, int c) : rows(r), cols(c), chars(size_t(r) * size_t(c + 2)), attrs(chars.size() * 4) {
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < c; ++j) {
        chars[size_t(i) * size_t(c + 2) + size_t(j)] = uint8_t('a' + i % 26);
        plat::putU32(&attrs[(size_t(i) * size_t(c + 2) + size_t(j)) * 4], uint32_t(0x70 + i));
      }
  }
};

std::vector<uint8_t> record(uint8_t kind, std::initializer_list<std::pair<size_t, int32_t>> words) {
  std::vector<uint8_t> u(SU_SIZE, 0);
  u[0] = kind;
  for (auto [off, v] : words) plat::putU32(&u[off], uint32_t(v));
  return u;
}

// Which rows of the object were copied (their first character is no longer the blank).
std::vector<int> copiedRows(const TerminalEmulation& t) {
  std::vector<int> out;
  for (int i = 0; i < t.allocRows; ++i)
    if (t.chars[size_t(i)][0] != ' ') out.push_back(i);
  return out;
}

}  // namespace

TEST(UpdateApplier, CopiesWhatTheRecordNamesInsideEveryBound) {
  struct Case {
    const char* what;
    std::vector<uint8_t> update;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {"scroll 3 at bottom 23", record(1, {{SU_TOP, 0}, {SU_BOTTOM, 23}, {SU_SCROLL, 3}}), {21, 22, 23}},
      {"scroll -2 at top 0", record(1, {{SU_TOP, 0}, {SU_BOTTOM, 23}, {SU_SCROLL, -2}}), {0, 1}},
      {"segment of row 4", record(2, {{SU_ROW, 4}, {SU_FIRST_COL, 0}, {SU_LAST_COL, 3}}), {4}},
      {"no row", record(2, {{SU_ROW, -1}}), {}},
      {"row beyond the screen", record(2, {{SU_ROW, 1000}, {SU_FIRST_COL, 0}, {SU_LAST_COL, 5}}), {}},
      {"columns beyond the row", record(2, {{SU_ROW, 2}, {SU_FIRST_COL, -50}, {SU_LAST_COL, 100000}}), {2}},
      {"scroll count far too large", record(1, {{SU_TOP, -7}, {SU_BOTTOM, 9999}, {SU_SCROLL, 1 << 30}}),
       {}},  // every row of the screen then: checked below
      {"flag index past the record", record(1, {{SU_FLAG_INDEX, 5000}}), {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TerminalEmulation t;
    temuAllocRows(&t, 24, 80, 0);
    Engine e(24, 80);
    std::vector<uint8_t> u = k.update;
    temuApplyUpdate(&t, u.data(), u.size(), e.chars.data(), e.chars.size(), e.attrs.data(), e.attrs.size());
    std::vector<int> got = copiedRows(t);
    if (std::string(k.what) == "scroll count far too large" || std::string(k.what) == "flag index past the record") {
      // Rows that cannot be told unchanged are copied: all of them, from inside the buffers.
      EXPECT_EQ(got.size(), 24u);
    } else {
      EXPECT_EQ(got, k.rows);
    }
    for (int r : got) EXPECT_EQ(t.chars[size_t(r)][0], uint8_t('a' + r)) << r;
  }
}

TEST(UpdateApplier, ShortBuffersAndBlankBytes) {
  TerminalEmulation t;
  temuAllocRows(&t, 24, 80, 0);
  Engine e(24, 80);
  e.chars[0] = 0;
  e.chars[1] = 0xFF;
  std::vector<uint8_t> u = record(2, {{SU_ROW, 0}, {SU_FIRST_COL, 0}, {SU_LAST_COL, 79}});
  // The buffers end in the middle of row 0: only what they hold is copied.
  temuApplyUpdate(&t, u.data(), u.size(), e.chars.data(), 10, e.attrs.data(), 12);
  EXPECT_EQ(t.chars[0][0], ' ');  // NUL shows as a blank
  EXPECT_EQ(t.chars[0][1], ' ');  // so does 0xFF
  EXPECT_EQ(t.chars[0][2], 'a');
  EXPECT_EQ(t.chars[0][9], 'a');
  EXPECT_EQ(t.chars[0][10], ' ');
  EXPECT_EQ(t.attrs[0][2], 0x70u);
  EXPECT_EQ(t.attrs[0][3], 0u);
  // A record shorter than its layout is not read at all.
  TerminalEmulation t2;
  temuAllocRows(&t2, 24, 80, 0);
  temuApplyUpdate(&t2, u.data(), 100, e.chars.data(), e.chars.size(), e.attrs.data(), e.attrs.size());
  EXPECT_TRUE(copiedRows(t2).empty());
}

TEST(Colours, PaletteAndNearestIndex) {
  EXPECT_EQ(kPalette[6], rgb(128, 128, 32));
  struct Case {
    Rgb colour;
    int index;
  };
  const Case cases[] = {{rgb(128, 0, 0), 4}, {rgb(160, 160, 160), 7}, {rgb(255, 255, 255), 15}, {rgb(1, 1, 1), 0}};
  for (const Case& k : cases) EXPECT_EQ(colorNearestIndex(kPalette, k.colour), k.index);
}

#include "terminal/options.h"

TEST(TerminalOptions, FieldsOfTheWorkingBlock) {
  utility::TerminalSettings settings;
  utility::temuDefaultSettings(&settings.working);
  settings.emulations = {utility::EmulationListEntry{}, utility::EmulationListEntry{}};
  std::strcpy(settings.emulations[0].name, "CompuServe");
  settings.emulations[0].id = 102;
  std::strcpy(settings.emulations[1].name, "TTY");
  settings.emulations[1].id = 110;
  TerminalEmulation t;
  t.settings = &settings;
  // Destructive backspace only counts for TTY.
  ASSERT_EQ(temuSetEmulationByName(&t, "CompuServe"), 0);
  temuSetDestructiveBs(&t, 1);
  EXPECT_EQ(temuIsDestructiveBs(&t), 0);
  ASSERT_EQ(temuSetEmulationByName(&t, "TTY"), 0);
  EXPECT_EQ(temuIsDestructiveBs(&t), 1);
  EXPECT_EQ(settings.working.emulationId(), 110);
  EXPECT_EQ(temuSetEmulationByName(&t, "tty"), 1);  // names are matched exactly
  // The turnaround character takes eight bits and leaves bit 31 alone.
  temuSetTurnaroundChar(&t, 19);
  EXPECT_EQ(temuGetTurnaroundChar(&t), 19);
  EXPECT_EQ(settings.working.word(0) >> 31, 0u);
  struct Case {
    int (*set)(TerminalEmulation*, int);
    int (*get)(const TerminalEmulation*);
    int value, stored;
  };
  const Case cases[] = {{temuSetKeyMode, temuGetKeyMode, 6, 2}, {temuSetCursorShape, temuGetCursorShape, 1, 1},
                        {temuSetVt100CharSet, temuGetVt100CharSet, 0x1FF, 0xFF}, {temuSetProtectedMode, temuIsProtectedMode, 1, 1}};
  for (const Case& k : cases) {
    k.set(&t, k.value);
    EXPECT_EQ(k.get(&t), k.stored);
  }
  char small[4];
  ASSERT_EQ(temuGetEmulationName(&t, small, sizeof small), 0);
  EXPECT_STREQ(small, "TTY");
  t.emulationId = 102;
  ASSERT_EQ(temuGetEmulationName(&t, small, sizeof small), 0);
  EXPECT_STREQ(small, "Com");
  // Windows key mode: the emulation claims nothing and no request goes out.
  temuSetKeyMode(&t, 0);
  EXPECT_FALSE(temuClaimsKey(&t, 0x8826));
}
