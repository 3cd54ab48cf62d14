// The list of sessions reopened at start.
#include <gtest/gtest.h>

#include "session/openlist.h"

using namespace session;

TEST(OpenList, RoundTripAndHostileNames) {
  std::vector<OpenSessionEntry> in = {
      {'N', "/home/ann/telvane/BBS.zts", "Library BBS", 10, 20, 640, 480},
      {'M', "/home/ann/a|b\\c.zts", "name | with | bars", 0, 0, 800, 600},
      {'I', "/srv/x.zts", "", 5, 6, 7, 8},
  };
  auto bytes = openListEncode(in);
  auto out = openListDecode(bytes);
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].state, in[i].state) << i;
    EXPECT_EQ(out[i].path, in[i].path) << i;
    EXPECT_EQ(out[i].name, in[i].name) << i;
    EXPECT_EQ(out[i].left, in[i].left) << i;
    EXPECT_EQ(out[i].height, in[i].height) << i;
  }
}

TEST(OpenList, EdgeCases) {
  // A negative left reopens at 0 (the sign ends the digits); a path too long is left out, not cut.
  auto out = openListDecode(openListEncode({{'N', "/a.zts", "A", -40, 10, 300, 200},
                                            {'N', "/" + std::string(300, 'p') + ".zts", "long", 1, 1, 1, 1},
                                            {'N', "/b.zts", "B", 1, 2, 3, 4}}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].left, 0);
  EXPECT_EQ(out[0].top, 10);
  EXPECT_EQ(out[1].path, "/b.zts");

  // Entries that would not fit the block end the list there.
  std::vector<OpenSessionEntry> many(100, {'N', "/" + std::string(200, 'f') + ".zts", "n", 1, 2, 3, 4});
  auto bytes = openListEncode(many);
  EXPECT_LE(bytes.size(), kOpenListBlock);
  size_t perEntry = openListEncode({many[0]}).size();
  EXPECT_EQ(openListDecode(bytes).size(), kOpenListBlock / perEntry);

  // Old entries without escapes, a missing state letter, damage.
  std::string old = std::string("/x/y.zts|Name|1|2|3|4") + '\0' + "N|broken" + '\0' + "I|/z.zts|Z|9|8|7|6" + '\0';
  auto parsed = openListDecode(std::vector<uint8_t>(old.begin(), old.end()));
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].state, 'N');
  EXPECT_EQ(parsed[0].path, "/x/y.zts");
  EXPECT_EQ(parsed[1].state, 'I');
  EXPECT_EQ(parsed[1].left, 9);
  EXPECT_TRUE(openListDecode({}).empty());
}
