// Session-file wrappers: open for a context, items in and out, 401 for a missing item with
// the caller's default kept, flush, close, and a read-only or missing file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ztutil/sessfile.h"

using namespace ztutil;

TEST(SessionFile, ItemsRoundTrip) {
  char dir[] = "/tmp/ztutil_sf_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/s.zts";
  SessionFileHandle h = 0;
  int ctx = 0;
  ASSERT_EQ(utilOpenSessionFile(&ctx, 0, path.c_str(), &h), 0);
  ASSERT_NE(h, 0u);
  uint32_t speed = 38400;
  EXPECT_EQ(utilWriteSessionItem(h, 22, sizeof speed, &speed), 0);
  // The size of 5 counts the terminating zero of "COM2", so the string read back below is already
  // terminated.
  EXPECT_EQ(utilWriteSessionItem(h, 26, 5, "COM2"), 0);
  uint32_t v = 1234, size = sizeof v;
  EXPECT_EQ(utilReadSessionItem(h, 999, &size, &v), SESSFILE_MISSING_ITEM);
  EXPECT_EQ(v, 1234u) << "a missing item keeps the default";
  EXPECT_EQ(utilFlushSessionFile(h), 0);
  EXPECT_EQ(utilCloseSessionFile(h), 0);

  ASSERT_EQ(utilOpenSessionFile(&ctx, SESSFILE_READONLY | SESSFILE_EXISTING, path.c_str(), &h), 0);
  // With a null buffer the read only reports the item's size. The 5 it leaves in size is then the
  // room offered for the real read into name, which holds 8.
  size = 0;
  EXPECT_EQ(utilReadSessionItem(h, 26, &size, nullptr), 0);
  EXPECT_EQ(size, 5u);
  char name[8] = {};
  EXPECT_EQ(utilReadSessionItem(h, 26, &size, name), 0);
  EXPECT_STREQ(name, "COM2");
  // The string reads left 5 in size; it is both input and output, so it must be set again to the 4
  // bytes of v.
  size = sizeof v;
  EXPECT_EQ(utilReadSessionItem(h, 22, &size, &v), 0);
  EXPECT_EQ(v, 38400u);
  EXPECT_NE(utilWriteSessionItem(h, 22, sizeof v, &v), 0) << "read-only";
  utilCloseSessionFile(h);

  EXPECT_NE(utilOpenSessionFile(&ctx, SESSFILE_EXISTING, (std::string(dir) + "/none.zts").c_str(), &h), 0);
  // h still held the value from the previous open, so zero here shows that a failed open clears
  // it.
  EXPECT_EQ(h, 0u);
  unlink(path.c_str());
  rmdir(dir);
}
