// Events and waits, including the wait that ends on a queued message.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sync.h"
#include "platform/window.h"

using namespace plat;

namespace {

// Checks events through the wait functions: which handle a wait reports, which events it resets,
// and how names and open handles keep an event alive. A zero time-out turns a wait into a probe of
// the present state, but on an auto-reset event a successful probe also uses up the signal, so the
// order of the checks matters. Later tests end a wait from another thread, mix handles with the
// message queue and exercise the recursive lock.
TEST(EventTest, AutoAndManualReset) {
  HANDLE autoEv = createEvent("", false, true);
  HANDLE manualEv = createEvent("", true, true);
  EXPECT_EQ(waitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(waitForSingleObject(autoEv, 0), WAIT_TIMEOUT);  // reset by the wait it ended
  EXPECT_EQ(waitForSingleObject(manualEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(waitForSingleObject(manualEv, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(resetEvent(manualEv));
  EXPECT_FALSE(isEventSet(manualEv));
  EXPECT_EQ(waitForSingleObject(manualEv, 10), WAIT_TIMEOUT);
  EXPECT_TRUE(setEvent(autoEv));
  EXPECT_TRUE(isEventSet(autoEv));  // testing does not reset
  EXPECT_TRUE(isEventSet(autoEv));
  EXPECT_TRUE(pulseEvent(autoEv));  // nobody waits: it is left reset
  EXPECT_FALSE(isEventSet(autoEv));
  EXPECT_TRUE(closeHandle(autoEv));
  EXPECT_TRUE(closeHandle(manualEv));
  // A closed handle is refused everywhere: false from closeHandle and setEvent, and WAIT_FAILED,
  // not WAIT_TIMEOUT, from a wait.
  EXPECT_FALSE(closeHandle(autoEv));
  EXPECT_EQ(waitForSingleObject(autoEv, 0), WAIT_FAILED);
  EXPECT_FALSE(setEvent(autoEv));
}

TEST(EventTest, NamedEventsAreSharedAndCounted) {
  // Starts with the opposite of the expected answer, so the check proves that createEvent wrote
  // it.
  bool existed = true;
  HANDLE a = createEvent("TVStop", true, false, &existed);
  EXPECT_FALSE(existed);
  HANDLE b = createEvent("TVStop", false, true, &existed);
  EXPECT_TRUE(existed);
  EXPECT_NE(a, b);
  EXPECT_FALSE(isEventSet(b));  // the first creation's state and kind hold
  HANDLE c = openEvent("TVStop");
  ASSERT_NE(c, 0u);
  setEvent(c);
  EXPECT_TRUE(isEventSet(a));
  closeHandle(a);
  closeHandle(b);
  EXPECT_NE(openEvent("TVStop"), 0u);  // c (and the new handle) keep it
  closeHandle(c);
  EXPECT_EQ(openEvent("Nothing"), 0u);
}

TEST(EventTest, LastHandleTakesTheName) {
  HANDLE a = createEvent("Gone", true, true);
  closeHandle(a);
  EXPECT_EQ(openEvent("Gone"), 0u);
  bool existed = true;
  // The first event was set; this one starts unset and reports no predecessor, so nothing survived
  // under the name.
  HANDLE b = createEvent("Gone", true, false, &existed);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(isEventSet(b));
  closeHandle(b);
}

TEST(EventTest, WaitAnyAndWaitAll) {
  HANDLE e[3] = {createEvent("", false, false), createEvent("", false, false), createEvent("", true, false)};
  std::vector<HANDLE> all(e, e + 3);
  EXPECT_EQ(waitForMultipleObjects(all, false, 0), WAIT_TIMEOUT);
  // Index 2 is set before index 1, yet the wait reports 1: position in the list decides, not the
  // order of setting.
  setEvent(e[2]);
  setEvent(e[1]);
  EXPECT_EQ(waitForMultipleObjects(all, false, 0), WAIT_OBJECT_0 + 1);  // the first signalled
  EXPECT_EQ(waitForMultipleObjects(all, false, 0), WAIT_OBJECT_0 + 2);  // the manual one stays set
  // Only e[2] is set by now, because the first wait reset the auto-reset e[1].
  EXPECT_EQ(waitForMultipleObjects(all, true, 0), WAIT_TIMEOUT);
  setEvent(e[0]);
  setEvent(e[1]);
  // A complete wait-all resets both auto-reset events and leaves the manual one set.
  EXPECT_EQ(waitForMultipleObjects(all, true, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(isEventSet(e[0]));
  EXPECT_FALSE(isEventSet(e[1]));
  EXPECT_TRUE(isEventSet(e[2]));
  // One unknown handle fails the whole wait, even when any single handle would do.
  EXPECT_EQ(waitForMultipleObjects({e[0], 0x7FFFFFF}, false, 0), WAIT_FAILED);
  EXPECT_EQ(waitForMultipleObjects({}, false, 0), WAIT_FAILED);

  // Another thread's set ends a waiting wait.
  resetEvent(e[2]);
  // e[2] had to be reset first or it would end the wait with index 2. The set may come before the
  // wait begins, since an auto-reset event stays set until a wait takes it.
  std::thread t([&] { setEvent(e[1]); });
  EXPECT_EQ(waitForMultipleObjects(all, false, INFINITE), WAIT_OBJECT_0 + 1);
  t.join();
  for (HANDLE h : e) closeHandle(h);
}

TEST(EventTest, PulseReleasesAWaiter) {
  HANDLE ev = createEvent("", true, false);
  std::atomic<bool> done{false};
  std::thread t([&] {
    EXPECT_EQ(waitForSingleObject(ev, INFINITE), WAIT_OBJECT_0);
    done = true;
  });
  // A pulse only reaches a waiter that waits: pulse until the thread is released.
  while (!done) {
    pulseEvent(ev);
    std::this_thread::yield();
  }
  t.join();
  EXPECT_FALSE(isEventSet(ev));
  closeHandle(ev);
}

LRESULT addProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER) return static_cast<LRESULT>(w + 1);
  return defWindowProc(h, msg, w, l);
}

TEST(MsgWaitTest, EndsOnAPostedMessageAndServesSends) {
  registerClass({"Adder", addProc, 0});
  HWND h = createWindow("Adder");
  HANDLE ev = createEvent("", false, false);
  ThreadId me = currentThreadId();
  LRESULT answer = 0;
  std::thread t([&] {
    answer = sendMessage(h, WM_USER, 41, 0);  // served while the owner waits
    postThreadMessage(me, WM_USER + 1, 0, 0);
  });
  // Serving the send does not end the wait; only the posted message does. A message is reported as
  // the index just past the handles, so one handle gives WAIT_OBJECT_0 + 1.
  EXPECT_EQ(msgWaitForMultipleObjects({ev}, INFINITE), WAIT_OBJECT_0 + 1);
  t.join();
  EXPECT_EQ(answer, 42);
  Msg m;
  ASSERT_TRUE(peekMessage(m));
  EXPECT_EQ(m.message, WM_USER + 1);

  EXPECT_EQ(msgWaitForMultipleObjects({ev}, 0), WAIT_TIMEOUT);
  setEvent(ev);
  postThreadMessage(me, WM_USER + 2, 0, 0);
  EXPECT_EQ(msgWaitForMultipleObjects({ev}, 0), WAIT_OBJECT_0);  // the handle comes first
  // The wait above reset the event but took no message, so the queue is now what ends it. With no
  // handles the same message counts as index 0.
  EXPECT_EQ(msgWaitForMultipleObjects({ev}, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(msgWaitForMultipleObjects({}, 0), WAIT_OBJECT_0);
  closeHandle(ev);
  destroyWindow(h);
}

TEST(CriticalSectionTest, RecursiveAndExclusive) {
  CriticalSection cs;
  int counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 1000; ++k) {
        std::lock_guard<CriticalSection> outer(cs);
        // The same thread locks a second time, which would block for good on a lock that is not
        // recursive. The plain counter reaches 4 * 1000 only if the threads exclude each other.
        std::lock_guard<CriticalSection> inner(cs);
        ++counter;
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 4000);
}

}  // namespace
