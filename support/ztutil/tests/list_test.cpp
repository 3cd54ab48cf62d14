/*
 * Checks the list through its public functions: items are added at the end or by an ordering, then
 * read back by a walk whose position is kept in the list itself. A walk starts with a true flag
 * and goes on with false until a nonzero answer, and removal acts on the item last copied out.
 * Each test creates and frees its own list.
 */
#include "ztutil/list.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ztutil;

namespace {
std::vector<std::string> walk(UtilList* l) {
  std::vector<std::string> out;
  char buf[64];
  for (int rc = listCopyNext(l, buf, sizeof buf, true); rc == 0; rc = listCopyNext(l, buf, sizeof buf, false))
    out.emplace_back(buf);
  return out;
}
}  // namespace

TEST(List, AppendCountWalkAndRemoveCurrent) {
  UtilList* l = listCreate();
  ASSERT_NE(l, nullptr);
  for (const char* s : {"one", "two", "three", "four"}) EXPECT_EQ(listAppendText(l, s), 0);
  EXPECT_EQ(listCount(l), 4);
  EXPECT_EQ(walk(l), (std::vector<std::string>{"one", "two", "three", "four"}));

  // remove "two" and "three" while walking: the walk goes on with the item after each
  char buf[16];
  std::vector<std::string> seen;
  // Removal must not move the walk past an item: after "two" goes, the next copy has to give
  // "three", not "four".
  for (int rc = listCopyNext(l, buf, sizeof buf, true); rc == 0; rc = listCopyNext(l, buf, sizeof buf, false)) {
    seen.emplace_back(buf);
    if (!std::strcmp(buf, "two") || !std::strcmp(buf, "three")) {
      EXPECT_EQ(listRemoveCurrent(l), 0);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(listRemoveCurrent(l), -1);  // the walk ended: no current item
  EXPECT_EQ(walk(l), (std::vector<std::string>{"one", "four"}));
  listFree(l);
}

TEST(List, CutItemStaysTerminatedAndReportsItsSize) {
  UtilList* l = listCreate();
  listAppendText(l, "a long text that does not fit");
  uint8_t blob[3] = {1, 0, 2};
  listAppend(l, blob, sizeof blob);
  char small[8];
  size_t size = 0;
  ASSERT_EQ(listCopyNext(l, small, sizeof small, true, &size), 0);
  // The 8-byte buffer takes 7 characters and a terminator, while the size reported is that of the
  // whole item: 29 characters plus its terminator.
  EXPECT_STREQ(small, "a long ");
  EXPECT_EQ(size, 30u);
  uint8_t out[3];
  ASSERT_EQ(listCopyNext(l, out, sizeof out, false, &size), 0);
  EXPECT_EQ(0, std::memcmp(out, blob, 3));  // blobs that fit come back whole, zero bytes and all
  EXPECT_EQ(listCopyNext(l, out, sizeof out, false), 1);
  listFree(l);
}

// Texts are added as b, A, c, a. Where case is ignored, "A.zts" and "a.zts" are equal and stay in
// the order added, in the descending list too, so that one is not simply the ascending list
// reversed.
TEST(List, OrderedInsertion) {
  struct Case {
    int ordering;
    std::vector<std::string> expected;
  } cases[] = {
      {LIST_ORDER_NONE, {"b.zts", "A.zts", "c.zts", "a.zts"}},
      {LIST_ORDER_TEXT, {"A.zts", "a.zts", "b.zts", "c.zts"}},   // equal texts keep their order
      {LIST_ORDER_BYTES, {"A.zts", "a.zts", "b.zts", "c.zts"}},
      {LIST_ORDER_TEXT_DESC, {"c.zts", "b.zts", "A.zts", "a.zts"}},
  };
  for (const auto& c : cases) {
    UtilList* l = listCreate();
    for (const char* s : {"b.zts", "A.zts", "c.zts", "a.zts"})
      ASSERT_EQ(listInsertOrdered(l, s, std::strlen(s) + 1, c.ordering), 0);
    EXPECT_EQ(listTexts(l), c.expected) << "ordering " << c.ordering;
    listFree(l);
  }
}

TEST(List, NullAndEmptyLists) {
  EXPECT_EQ(listCount(nullptr), 0);
  EXPECT_EQ(listAppend(nullptr, "x", 1), -1);
  char buf[4];
  // A null list answers a copy with 1, as a finished walk does, so a walking loop ends without a
  // null check of its own.
  EXPECT_EQ(listCopyNext(nullptr, buf, sizeof buf, true), 1);
  listFree(nullptr);
  UtilList* l = listCreate();
  EXPECT_EQ(listCopyNext(l, buf, sizeof buf, true), 1);
  EXPECT_EQ(listRemoveCurrent(l), -1);
  listFree(l);
}
