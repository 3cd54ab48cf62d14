// The line assembler and the ESC [ ! detector: bytes in, commands and replies out.
#include <gtest/gtest.h>

#include "scene_support.h"

using riptest::b36;
using riptest::Rig;

TEST(RipParser, CommandLinesTable) {
  struct Case {
    const char* name;
    int cursorColumn;
    std::string bytes;
    int colour;  // the drawing colour afterwards
    int state;   // the parser state afterwards
  } cases[] = {
      {"bars split commands of one line", 0, "!|c0F|L00001122|", 15, 3},
      {"! past column 0 is text", 5, "!|c0F\r", 0, 1},
      {"Ctrl-A in the middle of a text line", 5, "\x01|c01\r", 1, 5},
      {"Ctrl-B as the introducer", 0, "\x02|c02\r", 2, 5},
      {"! and another character are text", 0, "!x|c0F\r", 0, 1},
      {"backslash CR LF continues the command", 0, "!|c\\\r\n0E\r", 14, 5},
      {"backslash LF continues it too", 0, "!|c0\\\nD\r", 13, 5},
      {"colour 16 changes nothing", 0, "!|c0C|c0G\r", 12, 5},
      {"a line after a CR starts a command", 3, "text\r!|c03\r", 3, 5},
      {"a NUL is ignored", 0, std::string("!|c\0" "09\r", 7), 9, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.core->SetCursorFromEngine(c.cursorColumn, 0);
    r.feed(c.bytes);
    EXPECT_EQ(r.core->drawingColour(), c.colour);
    EXPECT_EQ(r.core->parserState(), c.state);
  }
}

TEST(RipParser, FirstBarEndsTheColourAndTheLastDrawsTheLine) {
  Rig r;
  r.feed("!|c0F|L00001122|");
  EXPECT_EQ(r.at(0, 0), 15);
  EXPECT_EQ(r.core->lineLength(), 2u);  // introducer and bar begin the next command
}

TEST(RipParser, LineFeedAfterTheCommandsCrIsSwallowedOnce) {
  Rig r;
  r.feed("!|c01\r");
  EXPECT_EQ(r.core->parserState(), 5);
  r.feed("\n");
  EXPECT_EQ(r.core->parserState(), 1);
  // The second line feed is text: a "!" right after it still starts a command (column 0).
  r.feed("\n!|c02\r");
  EXPECT_EQ(r.core->drawingColour(), 2);
}

TEST(RipParser, EscapeBracketBangTable) {
  struct Case {
    std::string bytes;
    std::string reply;
    int colour;
  } cases[] = {
      {"\x1b[!", "RIPSCRIP015400", 0},
      {"\x1b[0!", "RIPSCRIP015400", 0},
      {"\x1b[1!\r!|c05\r", "", 0},
      {"\x1b[1!\x1b[2!\r!|c05\r", "", 5},
      {"\x1b[3!", "", 0},
      {"\x1b[x", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Rig r;
    r.feed(c.bytes);
    EXPECT_EQ(r.host.sent, c.reply);
    EXPECT_EQ(r.core->drawingColour(), c.colour);
  }
}

TEST(RipParser, HiddenTextWindowDropsTheVersionQuery) {
  Rig r;
  r.feed("!|w0000000000\r\x1b[!");
  EXPECT_EQ(r.host.sent, "");
}

TEST(RipParser, LongCommandsAreCutAt4093Characters) {
  Rig r;
  // "T" with 5,000 letters: the text keeps 4,090 of them (the command's first 4,093 bytes).
  r.feed("!|T" + std::string(5000, 'A') + "\r");
  EXPECT_EQ(r.core->graphicsX(), 4090 * 8);
  EXPECT_EQ(r.core->lineLength(), 0u);
  Rig s;
  s.feed("!|" + std::string(4092, 'x'));
  EXPECT_EQ(s.core->lineLength(), 4094u);
  s.feed("yyyy");
  EXPECT_EQ(s.core->lineLength(), 4094u);
}

TEST(RipParser, WriteModeIsTheSingleDigitAtPositionThree) {
  Rig r;
  // W01 reads as mode 0 (copy): the second line over the first leaves it drawn.
  r.feed("!|W01|c0F|L0000100000|L0000100000\r");
  EXPECT_EQ(r.at(3, 0), 15);
  Rig x;
  x.feed("!|W1|c0F|L0000100000|L0000100000\r");
  EXPECT_EQ(x.at(3, 0), 0);
}

TEST(RipParser, PolygonOfOnePointAndShortLinesDrawNothing) {
  Rig r;
  r.feed("!|c0F|P010A0A|p020A0A|L0A0A0B\r");
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(r.at(x, y), 0);
}

TEST(RipParser, HostileLinesStayBounded) {
  // A command collecting 100 KB and a line of many letters never grow the line past 4,094.
  Rig r;
  r.feed("!|1K" + std::string(100000, 'Z') + "\r");
  EXPECT_EQ(r.core->lineLength(), 0u);
  r.feed("!|" + std::string(100000, 'L'));
  EXPECT_EQ(r.core->lineLength(), 4094u);
  r.feed("|");
  EXPECT_EQ(r.core->lineLength(), 2u);
}
