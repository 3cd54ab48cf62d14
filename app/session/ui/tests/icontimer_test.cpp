// The transfer icon timer: uses taken and given back by the windows that show a transfer's
// progress while minimised. Each row is a sequence of steps with the answer of each step and
// the uses and timer state after it.
#include <gtest/gtest.h>

#include "platform/window.h"
#include "qt_env.h"
#include "session/context.h"
#include "sessionui/icontimer.h"
#include "shell/globals.h"
#include "ztutil/timers.h"

using namespace sessionui;

namespace {

// Drives the icon timer's take and give-back calls and checks the answer, the use count and the
// running flag as it goes. The table test puts a timer host on a plain window, stores it in the
// global shell::g_timerHost, and replays each row on two fresh sessions. The use count and that
// global are shared by the tests in the program, so a test has to end with no uses and a null
// host, or the next one starts from wrong numbers.
struct Step {
  char op;    // '+' take, '-' give back, 'x' the session closes
  int who;    // session 0 or 1
  IconHolder holder;
  // Not compared on an 'x' step, since the result of that call isn't looked at; those rows just
  // carry 0.
  int answer;  // of the take or give-back
  // The total over both sessions and all holders, not the uses of session `who`.
  int uses;
  bool running;
};

constexpr auto F = IconHolder::Frame;
constexpr auto D = IconHolder::Display;
constexpr auto M = IconHolder::MainFrame;

plat::HWND hostWindow() {
  // More than one test comes through here in the same process, so the class is registered only
  // when it isn't there yet.
  if (!plat::isClassRegistered("IconTimerTestHost")) plat::registerClass({"IconTimerTestHost", plat::defWindowProc, 0});
  return plat::createWindow("IconTimerTestHost");
}

}  // namespace

// A repeated take by the same holder still answers 1 but adds nothing: in the first row two takes
// leave one use, so the first give-back brings it to 0 and stops the timer, and the second answers
// 0.
TEST(IconTimer, OneUsePerHolder) {
  testenv::app();
  plat::HWND host = hostWindow();
  ASSERT_NE(host, 0u);
  shell::g_timerHost = ztutil::timerHostCreate(host);
  struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"minimised twice, restored once",
       {{'+', 0, F, 1, 1, true}, {'+', 0, F, 1, 1, true}, {'-', 0, F, 1, 0, false}, {'-', 0, F, 0, 0, false}}},
      {"two sessions share the timer until both gave back",
       {{'+', 0, F, 1, 1, true}, {'+', 1, F, 1, 2, true}, {'-', 0, F, 1, 1, true}, {'-', 1, F, 1, 0, false}}},
      {"a main-frame give-back before any main-frame use changes nothing",
       {{'+', 0, F, 1, 1, true}, {'-', 0, M, 0, 1, true}, {'-', 1, F, 0, 1, true}, {'-', 0, F, 1, 0, false}}},
      {"frame, display and main frame each hold one",
       {{'+', 0, F, 1, 1, true}, {'+', 0, D, 1, 2, true}, {'+', 0, M, 1, 3, true}, {'+', 0, D, 1, 3, true},
        {'-', 0, D, 1, 2, true}, {'-', 0, M, 1, 1, true}, {'-', 0, F, 1, 0, false}}},
      {"a closing session gives back all it holds, the other keeps its own",
       {{'+', 0, F, 1, 1, true}, {'+', 0, D, 1, 2, true}, {'+', 1, D, 1, 3, true}, {'x', 0, F, 0, 1, true},
        {'-', 0, F, 0, 1, true}, {'x', 1, F, 0, 0, false}}},
  };
  for (auto& c : cases) {
    session::SessionContext s[2];
    int step = 0;
    for (const Step& st : c.steps) {
      SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(step++));
      if (st.op == '+') {
        EXPECT_EQ(xferAcquireIconTimer(s[st.who], st.holder), st.answer);
      } else if (st.op == '-') {
        EXPECT_EQ(xferReleaseIconTimer(s[st.who], st.holder), st.answer);
      }
      if (st.op == 'x') xferReleaseIconTimerUses(s[st.who]);
      EXPECT_EQ(int(xferIconTimerUsers()), st.uses);
      EXPECT_EQ(xferIconTimerRunning(), st.running);
    }
    // When a step fails its check, uses may be left over; giving them back while both sessions
    // still exist lets the next row start at 0.
    xferReleaseIconTimerUses(s[0]);
    xferReleaseIconTimerUses(s[1]);
  }
  ztutil::timerHostFree(shell::g_timerHost);
  shell::g_timerHost = nullptr;
  plat::destroyWindow(host);
}

TEST(IconTimer, NoTimerHostNoUse) {
  session::SessionContext s;
  // A precondition on the tests that ran before: a host left in the global would make the take
  // succeed.
  ASSERT_EQ(shell::g_timerHost, nullptr);
  EXPECT_EQ(xferAcquireIconTimer(s, F), 0);
  EXPECT_EQ(int(xferIconTimerUsers()), 0);
  EXPECT_FALSE(xferIconTimerRunning());
}

TEST(IconTimer, MainFrameUsesOnlyWhileItIsMinimised) {
  testenv::app();
  plat::HWND host = hostWindow();
  shell::g_timerHost = ztutil::timerHostCreate(host);
  session::SessionContext s;
  bool iconic = false;
  // The probe reads the local flag by reference, so flipping `iconic` is enough to minimise the
  // main frame, and the probe has to be cleared before the test returns.
  xferSetMainIconicProbe([&] { return iconic; });
  EXPECT_EQ(xferAcquireIconTimerIfMainIconic(s), 0);
  EXPECT_EQ(int(xferIconTimerUsers()), 0);
  iconic = true;
  EXPECT_EQ(xferAcquireIconTimerIfMainIconic(s), 1);
  EXPECT_EQ(xferAcquireIconTimerIfMainIconic(s), 1);
  EXPECT_EQ(int(xferIconTimerUsers()), 1);
  xferIconTimerTick();  // the minimised main frame repaints; nothing else happens
  // Takes no session, unlike the other give-back calls: the main-frame use goes without its owner
  // being named.
  xferReleaseIconTimerMainUses();
  EXPECT_EQ(int(xferIconTimerUsers()), 0);
  EXPECT_FALSE(xferIconTimerRunning());
  xferSetMainIconicProbe(nullptr);
  ztutil::timerHostFree(shell::g_timerHost);
  shell::g_timerHost = nullptr;
  plat::destroyWindow(host);
}
