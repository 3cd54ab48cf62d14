// Posting and receiving on one thread's queue: filters, WM_QUIT, thread messages,
// dispatch, waiting and the wake descriptor.
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>
#include <vector>

#include "platform/window.h"

using namespace plat;

namespace {

// Drives one thread's message queue from posting through peekMessage, getMessage, runMessageLoop
// and dispatchMessage. The fixture makes windows a and b, in that order, before each test and
// empties the queue afterwards. recordProc notes in g_seen what a dispatch delivered, so a test
// can tell a message that reached a window from one that was only taken. g_seen needs no lock,
// since both windows belong to the test thread and are dispatched there.
std::vector<uint32_t> g_seen;

// Messages below WM_USER stay out of g_seen, so whatever else a window receives cannot disturb the
// expected lists. WM_USER + 99 returns w + l, so 20 and 22 come back through dispatchMessage as
// 42.
LRESULT recordProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  if (msg >= WM_USER) g_seen.push_back(msg);
  if (msg == WM_USER + 99) return static_cast<LRESULT>(w + l);
  return defWindowProc(h, msg, w, l);
}

// The zero time-out makes poll return at once: this reads the state of the moment and never waits.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerClass({"Rec", recordProc, 0});
    g_seen.clear();
    a = createWindow("Rec", "a");
    b = createWindow("Rec", "b");
  }
  void TearDown() override {
    destroyWindow(a);
    destroyWindow(b);
    // The queue belongs to the thread, not to the fixture, so a leftover thread message or quit
    // would turn up in the next test.
    Msg m;
    while (peekMessage(m)) {
    }
  }
  HWND a = 0, b = 0;
};

TEST_F(QueueTest, FiltersOfPeekAndGet) {
  postMessage(a, WM_USER + 1, 1, 0);
  postMessage(b, WM_USER + 2, 2, 0);
  postMessage(a, WM_USER + 3, 3, 0);
  postThreadMessage(currentThreadId(), WM_USER + 4, 4, 0);

  Msg m;
  struct Case {
    // 0 matches every window and also thread messages. A window handle leaves thread messages out,
    // which is why WM_USER + 4 is found with 0 but not with a.
    HWND hwnd;
    uint32_t min, max;
    bool found;
    uint32_t msg;
  };
  // PM_NOREMOVE: the queue stays as it is for every case.
  for (Case c : {Case{b, 0, 0, true, WM_USER + 2}, Case{a, WM_USER + 2, WM_USER + 3, true, WM_USER + 3},
                 Case{0, WM_USER + 4, WM_USER + 9, true, WM_USER + 4}, Case{a, WM_USER + 4, WM_USER + 9, false, 0},
                 Case{0, 0, 0, true, WM_USER + 1}, Case{0, WM_TIMER, WM_TIMER, false, 0}}) {
    SCOPED_TRACE(c.msg);
    EXPECT_EQ(peekMessage(m, c.hwnd, c.min, c.max, PM_NOREMOVE), c.found);
    if (c.found) {
      EXPECT_EQ(m.message, c.msg);
    }
  }
  // Removing in a filtered order leaves the rest in theirs.
  ASSERT_EQ(getMessage(m, a, WM_USER + 3, WM_USER + 3), 1);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(m.hwnd, a);
  std::vector<uint32_t> rest;
  while (peekMessage(m)) rest.push_back(m.message);
  EXPECT_EQ(rest, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2, WM_USER + 4}));
}

TEST_F(QueueTest, QuitEndsTheLoopAfterPostedMessages) {
  postMessage(a, WM_USER + 1, 0, 0);
  // Posted between two messages, yet the loop still dispatches the later one before it returns 5.
  postQuitMessage(5);
  postMessage(b, WM_USER + 2, 0, 0);
  EXPECT_EQ(runMessageLoop(), 5);
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2}));
  Msg m;
  EXPECT_FALSE(peekMessage(m));  // the quit is taken once

  // WM_QUIT comes whatever the filter.
  postQuitMessage(2);
  EXPECT_EQ(getMessage(m, a, WM_USER, WM_USER), 0);
  EXPECT_EQ(m.message, static_cast<uint32_t>(WM_QUIT));
  EXPECT_EQ(m.wParam, 2u);
}

TEST_F(QueueTest, DispatchAndDeadTargets) {
  Msg m;
  postMessage(a, WM_USER + 99, 20, 22);
  ASSERT_TRUE(peekMessage(m));
  EXPECT_EQ(dispatchMessage(m), 42);
  // A destroyed window's queued messages go with it.
  postMessage(b, WM_USER + 1, 0, 0);
  destroyWindow(b);
  EXPECT_FALSE(peekMessage(m));
  EXPECT_FALSE(postMessage(b, WM_USER, 0, 0));
  EXPECT_FALSE(postMessage(0x7FFFFFF0u, WM_USER, 0, 0));
  EXPECT_FALSE(postThreadMessage(0xFFFFFF, WM_USER, 0, 0));
}

TEST_F(QueueTest, WakeDescriptorFollowsTheQueue) {
  int fd = queueWakeFd();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(readable(fd));
  postMessage(a, WM_USER, 0, 0);
  EXPECT_TRUE(readable(fd));
  Msg m;
  ASSERT_TRUE(peekMessage(m));
  EXPECT_FALSE(readable(fd));
  postQuitMessage(0);
  EXPECT_TRUE(readable(fd));
  ASSERT_TRUE(peekMessage(m));
  EXPECT_FALSE(readable(fd));
}

TEST_F(QueueTest, WaitMessageWakesOnAPostFromAnotherThread) {
  EXPECT_FALSE(waitMessage(0));
  ThreadId me = currentThreadId();
  std::thread t([&] { postThreadMessage(me, WM_USER + 7, 0, 0); });
  // The post may land before or during the wait, and both must end it. The minute is only a bound,
  // so that a lost wake fails here instead of hanging.
  EXPECT_TRUE(waitMessage(60000));
  t.join();
  Msg m;
  ASSERT_EQ(getMessage(m), 1);
  EXPECT_EQ(m.message, WM_USER + 7);
  EXPECT_EQ(m.hwnd, 0u);
}

TEST_F(QueueTest, ThreadIdsAreSmallAndStable) {
  ThreadId me = currentThreadId();
  EXPECT_EQ(currentThreadId(), me);
  ThreadId other = 0;
  std::thread([&] { other = currentThreadId(); }).join();
  EXPECT_NE(other, me);
  EXPECT_GT(other, 0u);
}

TEST_F(QueueTest, BroadcastPostReachesTopLevelWindowsAndListeners) {
  // The child has a as its parent, so it is not top-level and must be missing from the targets.
  HWND child = createWindow("Rec", "child", a);
  std::vector<uint32_t> heard;
  int id = addBroadcastListener([&](uint32_t msg, WPARAM, LPARAM) { heard.push_back(msg); });
  EXPECT_TRUE(postMessage(HWND_BROADCAST, WM_USER + 5, 0, 0));
  removeBroadcastListener(id);
  postMessage(HWND_BROADCAST, WM_USER + 6, 0, 0);
  EXPECT_EQ(heard, std::vector<uint32_t>{WM_USER + 5});
  std::vector<HWND> targets;
  // Only WM_USER + 5 is taken; the second broadcast's messages stay queued until TearDown.
  Msg m;
  while (peekMessage(m, 0, WM_USER + 5, WM_USER + 5)) targets.push_back(m.hwnd);
  EXPECT_EQ(targets, (std::vector<HWND>{a, b}));
  destroyWindow(child);
}

}  // namespace
