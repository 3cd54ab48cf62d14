// zt-replay, the harness program: a real engine thread, the real received-byte path, and the
// screen as the main program gets it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "program_harness.h"

using progtest::Outcome;

namespace {

Outcome replay(std::vector<std::string> args) {
  return progtest::Program(std::string(TV_BIN_DIR) + "/zt-replay", std::move(args)).wait();
}

}  // namespace

TEST(Replay, PrintsScreenCursorAttributesAndReplies) {
  Outcome r = replay({"--emulation", "ansi", "--rows", "3", "--cols", "12", "--attrs", "--replies",
                  std::string(TV_TEST_DATA_DIR) + "/ansi_sample.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> l;
  for (std::string s; std::getline(lines, s);) l.push_back(s);
  ASSERT_EQ(l.size(), 3u + 1 + 3 + 1);
  EXPECT_EQ(l[0], "Hello red");
  EXPECT_EQ(l[1], "\u2554\u2550\u2557");
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], "cursor 1 3");
  EXPECT_EQ(l[4].substr(0, 30), "0007 0007 0007 0007 0007 0007 ");
  EXPECT_EQ(l[4].substr(30, 4), "0404");  // bold red
  EXPECT_EQ(l[7], "replies 1b5b323b3452");
}

TEST(Replay, DefaultsAndBadArguments) {
  Outcome r = replay({std::string(TV_TEST_DATA_DIR) + "/ansi_sample.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 6), "Hello ");  // TTY: the escape sequences are not interpreted
  for (auto args : std::vector<std::vector<std::string>>{
           {"--emulation", "NoSuch"}, {"--rows", "0"}, {"--cols", "x"}, {"--bogus"}, {"a", "b"},
           {"/no/such/file"}, {"--emulation"}}) {
    Outcome b = replay(args);
    EXPECT_EQ(b.status, 2) << args[0];
    EXPECT_FALSE(b.err.empty());
  }
}
