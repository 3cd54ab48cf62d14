// A session's count of running scripts and what its ending does to a connect that waits for
// its pre-connection program.
#include <gtest/gtest.h>

#include "platform/window.h"
#include "session/msgwindow.h"
#include "session/scriptstate.h"

using namespace session;

namespace {
plat::LRESULT plainProc(plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) { return plat::defWindowProc(h, m, w, l); }

// Counts the connect requests waiting in the window's queue, taking them.
int takeConnects(plat::HWND w) {
  int n = 0;
  plat::Msg m;
  while (plat::peekMessage(m, w))
    if (m.message == MSG_CONNECT) ++n;
  return n;
}
}  // namespace

TEST(ScriptState, CountStepAndTheWaitingConnect) {
  plat::registerClass({"scriptstate-test", plainProc, 0});
  SessionContext c;
  c.record = std::make_unique<SessionRecord>();
  c.msgWindow = plat::createWindow("scriptstate-test");
  ASSERT_TRUE(c.msgWindow);
  // step before, starts, ends -> step after, script bit, connects posted
  struct Case {
    uint32_t step;
    int starts, ends;
    uint32_t stepAfter;
    bool running;
    int connects;
  } cases[] = {
      {0, 1, 0, 0, true, 0},  // a script at rest: nothing waits
      {1, 1, 0, 2, true, 0},  // the pre-connection program attached: the connect waits for it
      {1, 2, 1, 2, true, 0},  // one of two ended: still waiting
      {1, 2, 2, 0, false, 1}, // the last ended: the connect goes on, once
      {1, 1, 3, 0, false, 1}, // more ends than starts never go below none
      {1, 0, 1, 0, false, 0}, // an end with nothing attached at step 1: nothing to go on with
  };
  for (const Case& k : cases) {
    c.record->scriptCount = 0;
    c.record->status = 0;
    c.connectStep = k.step;
    sessSetRunningScript(c, "logon.qbc");
    for (int i = 0; i < k.starts; ++i) sessScriptStartedOrEnded(c, true);
    for (int i = 0; i < k.ends; ++i) sessScriptStartedOrEnded(c, false);
    EXPECT_EQ(c.connectStep, k.stepAfter) << k.starts << "/" << k.ends;
    EXPECT_EQ(sessIsScriptRunning(c), k.running) << k.starts << "/" << k.ends;
    EXPECT_EQ(takeConnects(c.msgWindow), k.connects) << k.starts << "/" << k.ends;
    EXPECT_EQ(sessGetRunningScript(c).empty(), !k.running) << k.starts << "/" << k.ends;
  }
  plat::destroyWindow(c.msgWindow);
}
