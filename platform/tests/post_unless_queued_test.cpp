// Posting unless the same message still waits: identical messages are queued once, others
// (another number, parameter or window) as usual, and once taken the message is posted again.
#include <gtest/gtest.h>

#include "platform/window.h"

namespace {

plat::LRESULT quietProc(plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) {
  return plat::defWindowProc(h, m, w, l);
}

int queued(plat::HWND w) {
  int n = 0;
  plat::Msg m;
  while (plat::peekMessage(m, w)) ++n;
  return n;
}

}  // namespace

TEST(PostUnlessQueued, IdenticalMessagesWaitOnce) {
  plat::registerClass({"PostUnlessQueuedTest", quietProc, 0});
  plat::HWND a = plat::createWindow("PostUnlessQueuedTest");
  plat::HWND b = plat::createWindow("PostUnlessQueuedTest");
  ASSERT_TRUE(a && b);
  struct {
    plat::HWND to;
    uint32_t msg;
    plat::WPARAM w;
    plat::LPARAM l;
  } posts[] = {
      {a, 1000, 1, 2}, {a, 1000, 1, 2}, {a, 1000, 1, 2},  // one
      {a, 1000, 1, 3}, {a, 1000, 9, 2}, {a, 1001, 1, 2},  // each differs: three more
      {b, 1000, 1, 2},                                    // another window's queue
  };
  for (auto& p : posts) EXPECT_TRUE(plat::postMessageUnlessQueued(p.to, p.msg, p.w, p.l));
  EXPECT_EQ(queued(a), 4);
  EXPECT_EQ(queued(b), 1);
  // Taken: the same message goes in again.
  EXPECT_TRUE(plat::postMessageUnlessQueued(a, 1000, 1, 2));
  EXPECT_EQ(queued(a), 1);
  // Plain posts are not affected: two plain ones, and nothing between them.
  plat::postMessage(a, 1000, 1, 2);
  plat::postMessageUnlessQueued(a, 1000, 1, 2);
  plat::postMessage(a, 1000, 1, 2);
  EXPECT_EQ(queued(a), 2);
  plat::destroyWindow(a);
  EXPECT_FALSE(plat::postMessageUnlessQueued(a, 1000, 1, 2));  // a dead window
  plat::destroyWindow(b);
}
