// Timers on a fake clock: due order, restart and kill, low priority, timer procedures.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/window.h"

using namespace plat;

namespace {

std::atomic<uint64_t> g_now{1000};
std::vector<std::pair<HWND, uintptr_t>> g_fired;

void timerProc(HWND h, uint32_t msg, uintptr_t id, uint32_t) {
  if (msg == WM_TIMER) g_fired.emplace_back(h, id);
}

LRESULT plainProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) { return defWindowProc(h, msg, w, l); }

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    g_fired.clear();
    setClock([] { return g_now.load(); });
    registerClass({"TimerWnd", plainProc, 0});
    a = createWindow("TimerWnd");
  }
  void TearDown() override {
    destroyWindow(a);
    setClock(nullptr);
  }
  void at(uint64_t t) { g_now = 1000 + t; }
  // Every message that is due now, as (window, id) of the WM_TIMERs taken.
  std::vector<std::pair<HWND, uintptr_t>> drain() {
    std::vector<std::pair<HWND, uintptr_t>> out;
    Msg m;
    while (peekMessage(m)) {
      EXPECT_EQ(m.message, static_cast<uint32_t>(WM_TIMER));
      out.emplace_back(m.hwnd, m.wParam);
      dispatchMessage(m);
    }
    return out;
  }
  HWND a = 0;
};

using Fired = std::vector<std::pair<HWND, uintptr_t>>;

TEST_F(TimerTest, DueOrderRestartAndKill) {
  EXPECT_EQ(nextTimerDueMs(), -1);
  EXPECT_EQ(setTimer(a, 1, 100), 1u);
  EXPECT_EQ(setTimer(a, 2, 50), 2u);
  uintptr_t tt = setTimer(0, 0, 70, timerProc);
  ASSERT_NE(tt, 0u);

  at(49);
  EXPECT_EQ(nextTimerDueMs(), 1);
  EXPECT_TRUE(drain().empty());
  at(50);
  EXPECT_EQ(drain(), (Fired{{a, 2}}));
  at(75);  // the thread timer (due at 70); timer 2 waits a full period from when it was taken
  EXPECT_EQ(drain(), (Fired{{0, tt}}));
  EXPECT_EQ(g_fired, (Fired{{0, tt}}));
  EXPECT_TRUE(killTimer(a, 1));
  EXPECT_FALSE(killTimer(a, 1));
  at(100);
  EXPECT_EQ(drain(), (Fired{{a, 2}}));
  at(200);  // several periods late: one WM_TIMER each, no pile-up
  EXPECT_EQ(drain(), (Fired{{0, tt}, {a, 2}}));

  EXPECT_EQ(setTimer(a, 2, 30), 2u);  // restart
  EXPECT_EQ(setTimer(0, tt, 40, timerProc), tt);
  EXPECT_EQ(nextTimerDueMs(), 30);
  EXPECT_TRUE(killTimer(0, tt));
  EXPECT_FALSE(killTimer(0, tt));
  at(229);
  EXPECT_TRUE(drain().empty());
  at(230);
  EXPECT_EQ(drain(), (Fired{{a, 2}}));
}

TEST_F(TimerTest, TimerComesOnlyWhenNothingElseMatches) {
  setTimer(a, 7, 10);
  at(10);
  postMessage(a, WM_USER, 0, 0);
  Msg m;
  ASSERT_TRUE(peekMessage(m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<uint32_t>(WM_USER));
  ASSERT_TRUE(peekMessage(m, a, WM_TIMER, WM_TIMER, PM_NOREMOVE));  // the filter leaves out WM_USER
  EXPECT_EQ(m.message, static_cast<uint32_t>(WM_TIMER));
  ASSERT_TRUE(peekMessage(m));
  EXPECT_EQ(m.message, static_cast<uint32_t>(WM_USER));
  ASSERT_TRUE(peekMessage(m));
  EXPECT_EQ(m.message, static_cast<uint32_t>(WM_TIMER));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(peekMessage(m, 0, WM_USER, WM_USER + 10));
}

TEST_F(TimerTest, GetMessageWaitsForTheClock) {
  setTimer(a, 3, 500);
  std::thread t([] { g_now += 500; });
  Msg m;
  ASSERT_EQ(getMessage(m), 1);
  t.join();
  EXPECT_EQ(m.message, static_cast<uint32_t>(WM_TIMER));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(m.time, static_cast<uint32_t>(1500));
}

TEST_F(TimerTest, TimerProcedureAndForgedTimerMessages) {
  setTimer(a, 4, 10, timerProc);
  at(10);
  Msg m;
  ASSERT_TRUE(peekMessage(m));
  dispatchMessage(m);
  EXPECT_EQ(g_fired, (Fired{{a, 4}}));
  // A posted WM_TIMER that names a procedure is not a way to call code.
  postMessage(a, WM_TIMER, 4, reinterpret_cast<LPARAM>(&TimerTest::SetUpTestSuite));
  ASSERT_TRUE(peekMessage(m));
  EXPECT_EQ(dispatchMessage(m), 0);
  EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(TimerTest, DestroyedWindowTakesItsTimers) {
  HWND b = createWindow("TimerWnd");
  setTimer(b, 1, 10);
  EXPECT_EQ(setTimer(b, 0, 10), 0u);  // a window timer needs an id
  destroyWindow(b);
  EXPECT_EQ(nextTimerDueMs(), -1);
  EXPECT_EQ(setTimer(b, 1, 10), 0u);
  EXPECT_FALSE(killTimer(b, 1));
}

}  // namespace
