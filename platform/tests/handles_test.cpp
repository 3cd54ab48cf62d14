// Id tables: ids from the base up to the last id, then from the base again, skipping ids
// still in use; a removed id is stale.
#include <gtest/gtest.h>

#include "platform/handles.h"

using plat::HandleTable;

TEST(HandleTableTest, IdsStayInsideTheirRange) {
  HandleTable<int> t(5, 7);
  auto keep = std::make_shared<int>(1);
  EXPECT_EQ(t.add(keep), 5u);
  EXPECT_EQ(t.add(std::make_shared<int>(2)), 6u);
  EXPECT_EQ(t.add(std::make_shared<int>(3)), 7u);
  EXPECT_TRUE(t.remove(6));
  EXPECT_EQ(t.get(6), nullptr);            // stale
  EXPECT_EQ(t.add(std::make_shared<int>(4)), 6u);  // back at the base, 5 is taken
  EXPECT_EQ(t.get(5), keep);
  EXPECT_EQ(t.size(), 3u);
}

TEST(HandleTableTest, DefaultRangeStartsAtTheBase) {
  HandleTable<int> t(0x10000);
  EXPECT_EQ(t.add(std::make_shared<int>(0)), 0x10000u);
  EXPECT_EQ(t.add(std::make_shared<int>(0)), 0x10001u);
}
