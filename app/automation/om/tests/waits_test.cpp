// The waits a script's member makes with the object-model lock left: a stop wakes them, and a
// stopped script's wait fails even when what it waited for came at the same time.
#include <gtest/gtest.h>

#include <thread>

#include "om/lock.h"
#include "platform/sync.h"

using namespace automation;

TEST(ScriptWaits, HandleWaitAnswersAndAStopFailsIt) {
  plat::HANDLE ev = plat::createEvent({}, true, false);
  ScriptThreadNode node;
  omEnterLock();
  EXPECT_EQ(258, omWaitHandle(ev, 0, &node));  // nothing came
  plat::setEvent(ev);
  EXPECT_EQ(1, omWaitHandle(ev, 0, &node));
  // The request's event and the stop both came: the wait failed (its request is unfinished).
  node.stop = 1;
  EXPECT_EQ(-1, omWaitHandle(ev, plat::INFINITE, &node));
  EXPECT_EQ(nullptr, node.waitBlock);
  omLeaveLock();
  EXPECT_FALSE(omLockHeldHere());
  plat::closeHandle(ev);
}

TEST(ScriptWaits, AStopWakesASleepAtOnce) {
  ScriptThreadNode node;
  int answer = -5;
  std::thread script([&] {
    omEnterLock();
    answer = omSleep(600000, &node);
    omLeaveLock();
  });
  // The stop comes under the lock, as the user-interface thread's does.
  for (;;) {
    omEnterLock();
    bool waiting = node.waitBlock != nullptr;
    if (waiting) {
      node.stop = 1;
      omWakeNode(&node);
    }
    omLeaveLock();
    if (waiting) break;
    std::this_thread::yield();
  }
  script.join();
  EXPECT_EQ(0, answer);
  // Without a node a sleep is plain and runs out.
  omEnterLock();
  EXPECT_EQ(1, omSleep(0, nullptr));
  omLeaveLock();
}
