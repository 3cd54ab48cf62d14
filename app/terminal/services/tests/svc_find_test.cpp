// Find Text: the line match as a table, the search through screen and backscroll on a real
// engine's screen whose ring origin has moved, and the modeless dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "svc_fixture.h"
#include "termsvc/dialogs.h"
#include "termsvc/entry.h"
#include "termsvc/find.h"
#include "ztutil/texts.h"

using namespace termsvc;

TEST(FindInLine, Table) {
  struct {
    std::string line, text;
    bool matchCase, wholeWord;
    int direction;
    size_t from, to;
    int expected;
  } cases[] = {
      {"one two one", "one", false, false, 1, 0, std::string::npos, 0},
      {"one two one", "one", false, false, -1, 0, std::string::npos, 8},
      {"one two one", "one", false, false, 1, 1, std::string::npos, 8},   // after the start column
      {"one two one", "one", false, false, -1, 0, 8, 0},                  // only before the start column
      {"one two one", "ONE", false, false, 1, 0, std::string::npos, 0},
      {"one two ONE", "ONE", true, false, 1, 0, std::string::npos, 8},
      {"one two one", "Two", true, false, 1, 0, std::string::npos, -1},
      {"word", "word", false, true, 1, 0, std::string::npos, 0},          // the whole line
      {"a word b", "word", false, true, 1, 0, std::string::npos, 2},      // between blanks
      {"swords word", "word", false, true, 1, 0, std::string::npos, 7},   // not inside a longer word
      {"word, more", "word", false, true, 1, 0, std::string::npos, -1},   // a comma prevents it
      {"(word) x", "word", false, true, 1, 0, std::string::npos, -1},
      {"end word", "word", false, true, -1, 0, std::string::npos, 4},
      {"short", "longer text", false, false, 1, 0, std::string::npos, -1},
      {"any", "", false, false, 1, 0, std::string::npos, -1},
  };
  for (auto& c : cases)
    EXPECT_EQ(findInLine(c.line, c.text, c.matchCase, c.wholeWord, c.direction, c.from, c.to), c.expected)
        << c.line << " / " << c.text << " dir " << c.direction;
}

namespace {

struct FindOnScreen : ::testing::Test {
  svctest::Session s;
  void SetUp() override {
    ASSERT_TRUE(s.c);
    std::string text;
    for (int i = 1; i <= 40; ++i) {
      std::string line = i == 3    ? "old needle in the backscroll"
                         : i == 20 ? "needle, comma"
                         : i == 25 ? "a needle in a needlework"
                         : i == 30 ? "NEEDLE upper"
                                   : "filler " + std::to_string(i);
      text += line + (i < 40 ? "\r\n" : "");
    }
    // 40 lines: 16 go to the backscroll, the screen shows lines 17 to 40.
    ASSERT_TRUE(s.hostSends(text, "filler 40"));
    int origin = 0;
    session::termScreenRows(*s.c, &origin);
    ASSERT_NE(origin, 0) << "the engine's ring origin should have moved";
    ASSERT_EQ(s.src().backscrollCount(), 16);
    ASSERT_EQ(s.src().screenRow(1).substr(0, 9), "filler 17");
  }
};

}  // namespace

TEST_F(FindOnScreen, SearchTable) {
  struct {
    std::string text;
    TermPos start;
    int direction;
    bool matchCase, wholeWord;
    bool found;
    TermPos at;
  } cases[] = {
      {"needle", {0, 1}, 1, false, false, true, {0, 4}},
      {"needle", {6, 4}, 1, false, false, true, {2, 9}},    // the next one after the selection's end
      {"needle", {8, 9}, 1, false, false, true, {14, 9}},   // on the same row
      {"needle", {8, 9}, 1, false, true, true, {0, 14}},    // whole word: not in "needlework"
      {"needle", {0, 1}, 1, true, true, true, {2, 9}},      // "needle," has a comma
      {"NEEDLE", {0, 1}, 1, true, false, true, {0, 14}},
      {"needle", {0, 14}, -1, false, false, true, {14, 9}},  // up: the last one before the start
      {"needle", {14, 9}, -1, false, false, true, {2, 9}},
      {"needle", {2, 9}, -1, false, false, true, {0, 4}},
      {"needle", {0, 4}, -1, false, false, true, {4, -14}},  // on into the backscroll
      {"needle", {0, -16}, 1, false, false, true, {4, -14}},
      {"backscroll", {0, 24}, -1, false, true, true, {18, -14}},
      {"filler 40", {0, 1}, 1, false, false, true, {0, 24}},
      {"nowhere", {0, 24}, -1, false, false, false, {}},
      {"nowhere", {0, -16}, 1, false, false, false, {}},
      {"", {0, 1}, 1, false, false, false, {}},
  };
  FindState* st = serviceState(*s.c).find;
  ASSERT_NE(st, nullptr);
  for (auto& c : cases) {
    int row = c.start.row, column = c.start.column;
    int rc = findSearch(st, s.src(), c.text, &row, &column, c.direction, c.matchCase, c.wholeWord, FIND_TERMINAL);
    EXPECT_EQ(rc == 0, c.found) << c.text << " from " << c.start.column << "," << c.start.row;
    if (c.found && rc == 0) {
      EXPECT_EQ(row, c.at.row) << c.text << " from " << c.start.column << "," << c.start.row;
      EXPECT_EQ(column, c.at.column) << c.text << " from " << c.start.column << "," << c.start.row;
    }
  }
}

TEST_F(FindOnScreen, ScratchPadSearch) {
  auto& e = static_cast<EngineTextSource&>(s.src());
  e.scratchPad() = "first pad line\nsecond pad line\nthird";
  struct {
    std::string text;
    int line, column, direction;
    int atLine, atColumn;
  } cases[] = {{"pad", 0, 0, 1, 0, 6}, {"pad", 0, 9, 1, 1, 7}, {"first", 2, 5, -1, 0, 0}, {"third", 0, 0, 1, 2, 0}};
  for (auto& c : cases) {
    int row = c.line, column = c.column;
    ASSERT_EQ(findSearch(nullptr, s.src(), c.text, &row, &column, c.direction, false, false, FIND_SCRATCH_PAD), 0)
        << c.text;
    EXPECT_EQ(row, c.atLine) << c.text;
    EXPECT_EQ(column, c.atColumn) << c.text;
  }
}

TEST_F(FindOnScreen, TheDialogSelectsTheMatchAndReportsNone) {
  testenv::Boxes boxes;
  boxes.install();
  FindState* st = serviceState(*s.c).find;
  ASSERT_EQ(txtCmdFindText(*s.c, nullptr), 1);
  auto* d = static_cast<FindTextDialog*>(findGetDialog(st));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(shell::g_helpContext, 53274u);
  EXPECT_TRUE(d->up()->isChecked());  // a new state searches up
  EXPECT_FALSE(termsvcCommandEnabled(*s.c, 33164));
  EXPECT_EQ(txtCmdFindText(*s.c, nullptr), 0);  // a second command does nothing
  d->text()->setText("needle");
  d->down()->setChecked(true);
  d->wholeWord()->setChecked(true);
  s.src().selectRange({0, 1}, {0, 1});
  d->grab().save(testenv::screenshotDir() + "/find-text.png");
  d->findChild<QPushButton*>("1429")->click();
  EXPECT_TRUE(s.src().selectionStart() == (TermPos{2, 9}));
  EXPECT_TRUE(s.src().selectionEnd() == (TermPos{8, 9}));
  EXPECT_EQ(st->direction, 1);
  EXPECT_EQ(st->wholeWord, 1);
  // The next press goes on from the selection; past the last one, the box and no change.
  d->findChild<QPushButton*>("1429")->click();
  EXPECT_TRUE(s.src().selectionStart() == (TermPos{0, 14}));
  d->findChild<QPushButton*>("1429")->click();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, ztutil::utilErrorText(1065, "needle"));
  EXPECT_EQ(boxes.shown[0].caption, ztutil::utilText(1039));
  EXPECT_TRUE(s.src().selectionStart() == (TermPos{0, 14}));
  EXPECT_TRUE(d->isVisible());
  // Cancel destroys it; the text and options stay for the next opening.
  d->findChild<QPushButton*>("2")->click();
  EXPECT_EQ(findGetDialog(st), nullptr);
  ASSERT_EQ(txtCmdFindText(*s.c, nullptr), 1);
  d = static_cast<FindTextDialog*>(findGetDialog(st));
  EXPECT_EQ(d->text()->text(), "needle");
  EXPECT_TRUE(d->down()->isChecked());
  EXPECT_TRUE(d->wholeWord()->isChecked());
  termsvcRelease(*s.c);  // the session's end destroys the dialog with the state
}
