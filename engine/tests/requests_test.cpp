// Request blocks as the main program sends them, and what the engine answers.
#include <gtest/gtest.h>

#include <array>

#include "harness.h"

using namespace enginetest;

namespace {
std::vector<uint8_t> settingsBlock(Harness& h, uint8_t rows) {
  auto b = Harness::block({1, 14});
  std::memcpy(b.data() + 8, h.term().settings.bytes.data(), 280);
  b[8 + 8] = rows;
  return b;
}
int32_t at(const std::vector<uint8_t>& b, size_t off) { return int32_t(b[off] | b[off + 1] << 8 | b[off + 2] << 16 | uint32_t(b[off + 3]) << 24); }
}  // namespace

TEST(Dispatcher, EveryCodeAnswers) {
  struct Row {
    std::vector<uint32_t> words;
    int result;
  };
  const Row rows[] = {
      {{9, 77}, 0},          // nop
      {{10, 5}, 1},          // pause: 1 whatever the library answers
      {{11}, 1},             // outside the table
      {{22}, 1},
      {{999}, 1},
      {{21, 1234}, 1},       // client value
      {{1, 6}, 1},           // terminal sub-codes outside the table
      {{1, 7}, 1},
      {{1, 19}, 1},
      {{1, 23}, 1},
      {{1, 0, 109}, 1},      // unknown emulation id
      {{0, 9}, 1},           // backscroll sub-code outside the table
      {{20, 9}, 1},          // print echo sub-code outside the table
      {{16, 1, 9}, 65535},   // watch type outside 1-5
      {{12, 0}, 0},
      {{18, 4}, 0},
      {{19, 9}, 0},
  };
  for (const Row& r : rows) {
    Harness h("TTY");
    auto b = Harness::block(r.words);
    EXPECT_EQ(h.request(b), r.result) << "code " << r.words[0] << "/" << (r.words.size() > 1 ? r.words[1] : 0);
  }
  Harness h("TTY");
  auto b = Harness::block({21, 1234});
  h.request(b);
  EXPECT_EQ(h.session.clientValue, 1234);
  std::vector<uint8_t> tiny(2, 0);
  EXPECT_EQ(h.request(tiny), 1);  // a block too short for its code word
}

TEST(Terminal, SizeResizeAndSettings) {
  Harness h("ANSI");
  auto b = Harness::block({1, 1});
  h.feed("\x1b[5;7H");
  ASSERT_EQ(h.request(b), 0);
  EXPECT_EQ(at(b, 8), 24);
  EXPECT_EQ(at(b, 12), 80);
  b = Harness::block({1, 20, 0, 80});
  EXPECT_EQ(h.request(b), 0);
  EXPECT_EQ(h.term().rows, 43);
  EXPECT_EQ(h.term().columns, 80);
  // Beyond 200 rows or 255 columns: done, with the largest size the screen holds.
  for (auto [r, c, wantR, wantC] : {std::array{100000, 80, 200, 80}, std::array{201, 256, 200, 255},
                                    std::array{43, 300, 43, 255}}) {
    b = Harness::block({1, 20, uint32_t(r), uint32_t(c)});
    EXPECT_EQ(h.request(b), 0) << r << "x" << c;
    EXPECT_EQ(h.term().rows, wantR) << r << "x" << c;
    EXPECT_EQ(h.term().columns, wantC) << r << "x" << c;
  }
  b = Harness::block({1, 20, 43, 80});
  EXPECT_EQ(h.request(b), 0);
  b = Harness::block({1, 20, 30, 132});
  h.feed("\x1b[1;1Hhello");
  EXPECT_EQ(h.request(b), 0);
  EXPECT_EQ(h.row(0), "hello");  // rows keep their text; new cells are blanks
  EXPECT_EQ(h.term().columns, 132);
  auto s = settingsBlock(h, 1);
  EXPECT_EQ(h.request(s), 0);
  EXPECT_EQ(h.term().rows, 24);
  s = settingsBlock(h, 25);
  h.request(s);
  EXPECT_EQ(h.term().rows, 25);
  h.feed("\x1b[25;1Hbottom");  // the arrays were made for the new row count
  EXPECT_EQ(h.row(24), "bottom");
  s = settingsBlock(h, 0);
  h.request(s);
  EXPECT_EQ(h.term().rows, 25);  // a row count of 0 is refused
  auto g = Harness::block({1, 18});
  h.request(g);
  EXPECT_EQ(g[8 + 8], 0);  // the block comes back as it was applied
}

TEST(Terminal, CursorKeysAndQueries) {
  Harness h("ANSI");
  h.feed("\x1b[3;6H");
  auto b = Harness::block({1, 17, 5, 3, 1});  // column 5, row 3: one row above, same column
  EXPECT_EQ(h.request(b), 0);
  h.link.flushPort();
  EXPECT_EQ(h.link.replies, "");
  b = Harness::block({1, 17, 10, 20, 0});
  h.request(b);
  EXPECT_EQ(h.term().curRow, 20);
  EXPECT_EQ(h.term().curCol, 10);
  Harness t("TTY");
  auto k = Harness::block({1, 15, KEY_UP});
  t.request(k);
  EXPECT_EQ(at(k, 12), 0);
  auto jump = Harness::block({1, 10, 3});
  h.request(jump);
  auto gj = Harness::block({1, 11});
  h.request(gj);
  EXPECT_EQ(at(gj, 8), 3);
}

TEST(Terminal, JumpScrollForcesUpdates) {
  Harness h("TTY");
  auto jump = Harness::block({1, 10, 2});
  h.request(jump);
  h.link.notes.clear();
  h.feed("a\nb\nc\nd\n");
  EXPECT_EQ(h.link.take(ENG_NOTIFY_SCREEN_UPDATE).size(), 2u);
}

TEST(Update, KindsAndFlags) {
  Harness h("ANSI");
  auto b = Harness::block({1, 2});
  h.request(b);  // start from a clean record
  h.feed("ab");
  b = Harness::block({1, 2});
  ASSERT_EQ(h.request(b), 0);
  const uint8_t* u = b.data() + 20;
  EXPECT_EQ(u[0], 2);
  EXPECT_EQ(at(b, 20 + 36), 0);
  EXPECT_EQ(at(b, 20 + 40), 0);
  EXPECT_EQ(at(b, 20 + 44), 2);  // up to the cursor column
  EXPECT_EQ(at(b, 20 + 24), 32767);
  EXPECT_EQ(at(b, 20 + 12), 0);
  EXPECT_EQ(at(b, 20 + 16), 2);
  // The handles name copies of the arrays, taken at the fetch.
  EXPECT_EQ(uint32_t(at(b, 12)), 100u);
  EXPECT_EQ(h.link.published[EngineLink::SLOT_CHARS][0], 'a');
  h.feed("\x1b[3;1Hx");
  h.feed("\x1b[1;5Hy");
  b = Harness::block({1, 2});
  h.request(b);
  EXPECT_EQ(b[20], 1);
  EXPECT_EQ(b[20 + 52 + 0], 1);
  EXPECT_EQ(b[20 + 52 + 2], 1);
  EXPECT_EQ(b[20 + 52 + 1], 0);
  // Three whole-screen scrolls: +44 = 3, flag offset 3, a row marked before is 3 flags on.
  h.feed("\x1b[10;1Hz\x1b[24;1H\n\n\n");
  b = Harness::block({1, 2});
  h.request(b);
  EXPECT_EQ(b[20], 1);
  EXPECT_EQ(at(b, 20 + 44), 3);
  EXPECT_EQ(at(b, 20 + 152), 3);
  EXPECT_EQ(b[20 + 52 + 9], 1);
  EXPECT_EQ(at(b, 20 + 156), 1);
}

TEST(Update, LargeScreensNeverPassTheRecord) {
  Harness h("ANSI");
  auto r = Harness::block({1, 20, 60, 80});
  h.request(r);
  auto b = Harness::block({1, 2});
  h.request(b);
  for (int i = 0; i < 120; ++i) h.feed("line\n");  // scrolls push the offset to its end
  h.feed("\x1b[60;1Hlast\x1b[1;1Hfirst");
  b = Harness::block({1, 2});
  h.request(b);
  EXPECT_EQ(b[20], 1);
  EXPECT_EQ(at(b, 20 + 28), 1);  // full redraw
  for (int i = 0; i < 100; ++i) ASSERT_EQ(b[20 + 52 + i], 1);
  EXPECT_EQ(at(b, 20 + 152), 49);
  // A record too short for the update answers 65535.
  std::vector<uint8_t> shortBlock(100, 0);
  shortBlock[0] = 1;
  shortBlock[4] = 2;
  EXPECT_EQ(h.request(shortBlock), 65535);
}

TEST(Update, TrackerRangesMerge) {
  UpdateTracker t(2);
  t.markCells(4, 5, 10);
  t.markCells(4, 3, 12);
  EXPECT_EQ(t.kind, 2);
  EXPECT_EQ(t.firstCol, 3);
  EXPECT_EQ(t.lastCol, 12);
  t.scrollLimit = 32767;
  for (int i = 0; i < 60; ++i) t.markScroll(0, 23, 1, i, 23);
  EXPECT_EQ(t.flagOffset, 49);
  EXPECT_EQ(t.wsCount, 60);
  EXPECT_EQ(t.flags[4], 1);
}

TEST(Backscroll, Requests) {
  Harness h("TTY");
  auto add = [&](const std::string& s) {
    auto b = Harness::block({0, 3});
    std::memcpy(b.data() + 8, s.data(), s.size());
    return h.request(b);
  };
  EXPECT_EQ(add("first   "), 0);
  EXPECT_EQ(add(""), 0);
  EXPECT_EQ(add("third"), 0);
  auto c = Harness::block({0, 2});
  h.request(c);
  EXPECT_EQ(at(c, 8), 3);
  auto r = Harness::block({0, 0, uint32_t(-1), 10});
  h.request(r);
  EXPECT_EQ(at(r, 16), 1);
  auto& blk = h.link.published[EngineLink::SLOT_BACKSCROLL];
  ASSERT_EQ(blk.size(), 1024u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blk.data()) + at(r, 24), 6), "third\n");
  r = Harness::block({0, 0, uint32_t(-3), 10});
  h.request(r);
  EXPECT_EQ(at(r, 16), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blk.data()) + at(r, 24), 13), "first\n\nthird\n");
  r = Harness::block({0, 0, uint32_t(-9), 10});
  h.request(r);
  EXPECT_EQ(at(r, 16), 0);
  auto rs = Harness::block({0, 1, 8200});
  EXPECT_EQ(h.request(rs), 0);  // same number of blocks
  rs = Harness::block({0, 1, 0xFFFC00});
  EXPECT_EQ(h.request(rs), 1);
}

TEST(Backscroll, Ring) {
  auto r = BackscrollRing::create(8192);
  ASSERT_EQ(r->blockCount(), 9u);
  std::string line(99, 'x');  // 10 lines of 100 bytes a block
  for (int i = 0; i < 90; ++i) r->appendLine(line.c_str(), line.size());
  EXPECT_EQ(r->lineCount(), 90);
  r->appendLine(line.c_str(), line.size());  // the tenth block replaces the oldest
  EXPECT_EQ(r->lineCount(), 81);
  EXPECT_FALSE(BackscrollRing::create(0xFFFC00));
  // Growing keeps every line; shrinking drops the oldest blocks.
  EXPECT_EQ(r->resize(20 * 1024), 0);
  EXPECT_EQ(r->lineCount(), 81);
  for (int i = 0; i < 50; ++i) r->appendLine(line.c_str(), line.size());
  EXPECT_EQ(r->lineCount(), 131);
  EXPECT_EQ(r->resize(2048), 0);
  EXPECT_EQ(r->blockCount(), 3u);
  EXPECT_LE(r->lineCount(), 30);
  auto rd = r->read(-1, 10);
  EXPECT_EQ(rd.found, 1);
  // The count stops at 65535 and stays right once the ring wraps.
  auto big = BackscrollRing::create(0xFFFBFF);
  ASSERT_TRUE(big);
  for (int i = 0; i < 70000; ++i) big->appendLine("a", 1);
  EXPECT_EQ(big->lineCount(), 65535);
  for (int i = 0; i < 8400000; ++i) big->appendLine("a", 1);
  int32_t stored = 0;
  for (size_t i = 0; i < big->blockCount(); ++i) stored += big->blockLines(i);
  EXPECT_EQ(big->lineCount(), std::min(stored, 65535));
  auto small = BackscrollRing::create(2048);
  for (int i = 0; i < 5000; ++i) small->appendLine("abc", 3);
  int32_t s2 = 0;
  for (size_t i = 0; i < small->blockCount(); ++i) s2 += small->blockLines(i);
  EXPECT_EQ(small->lineCount(), s2);
}
