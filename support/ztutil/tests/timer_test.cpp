// Timer hosts on a real window and thread: callbacks run on the host's thread in due order,
// a callback may stop its own timer, ids are fresh, and freeing the host stops everything.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "conn_harness.h"
#include "platform/window.h"
#include "ztutil/timers.h"

using namespace ztutil;
using connharness::waitFor;

namespace {

struct Rec {
  std::mutex mu;
  std::vector<int> order;
  std::set<plat::ThreadId> threads;
  uint32_t selfStopId = 0;
  int selfStopCalls = 0;
};
Rec* g_rec = nullptr;
std::atomic<TimerHost*> g_host{nullptr};

plat::LRESULT hostProc(plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) {
  if (m == plat::WM_TIMER && g_host && timerHostOnTimer(g_host, w)) return 0;
  if (m == plat::WM_DESTROY) plat::postQuitMessage(0);
  return plat::defWindowProc(h, m, w, l);
}

void record(uintptr_t data, uint32_t) {
  std::lock_guard<std::mutex> l(g_rec->mu);
  g_rec->order.push_back(static_cast<int>(data));
  g_rec->threads.insert(plat::currentThreadId());
}

void stopSelf(uintptr_t, uint32_t) {
  std::lock_guard<std::mutex> l(g_rec->mu);
  ++g_rec->selfStopCalls;
  timerStop(&g_rec->selfStopId);  // stopping from inside its own callback
}

}  // namespace

TEST(TimerHost, CallbacksOnHostThreadInOrderAndSelfStop) {
  static bool registered = [] {
    plat::WindowClass c;
    c.name = "TimerTestHost";
    c.proc = hostProc;
    return plat::registerClass(c);
  }();
  ASSERT_TRUE(registered);
  Rec rec;
  g_rec = &rec;
  std::atomic<plat::HWND> hwnd{0};
  std::atomic<plat::ThreadId> hostThread{0};
  std::thread th([&] {
    hostThread = plat::currentThreadId();
    plat::HWND w = plat::createWindow("TimerTestHost");
    g_host = timerHostCreate(w);
    hwnd = w;
    plat::runMessageLoop();
  });
  ASSERT_TRUE(waitFor([&] { return hwnd.load() != 0; }));
  ASSERT_NE(g_host, nullptr);
  EXPECT_EQ(timerHostWindow(g_host), hwnd.load());

  uint32_t fast = 0, slow = 0;
  // The slow one starts first; the fast one must still fire first.
  ASSERT_EQ(timerStart(g_host, &slow, 300, record, 2), 0);
  ASSERT_EQ(timerStart(g_host, &fast, 20, record, 1), 0);
  ASSERT_EQ(timerStart(g_host, &rec.selfStopId, 10, stopSelf, 0), 0);
  EXPECT_NE(fast, slow);
  EXPECT_NE(fast, 0u);
  uint32_t none = 7;
  EXPECT_NE(timerStart(nullptr, &none, 10, record, 0), 0);  // no host: failure, word 0
  EXPECT_EQ(none, 0u);

  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> l(rec.mu);
    return std::find(rec.order.begin(), rec.order.end(), 2) != rec.order.end();
  }));
  {
    std::lock_guard<std::mutex> l(rec.mu);
    EXPECT_EQ(rec.order.front(), 1);
    EXPECT_EQ(rec.threads, std::set<plat::ThreadId>{hostThread.load()});
    EXPECT_EQ(rec.selfStopCalls, 1);
  }
  // A stopped timer calls no more.
  timerStop(&fast);
  size_t ones;
  {
    std::lock_guard<std::mutex> l(rec.mu);
    ones = std::count(rec.order.begin(), rec.order.end(), 1);
  }
  uint32_t marker = 0;
  ASSERT_EQ(timerStart(g_host, &marker, 60, record, 3), 0);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> l(rec.mu);
    return std::count(rec.order.begin(), rec.order.end(), 3) >= 2;
  }));
  {
    std::lock_guard<std::mutex> l(rec.mu);
    EXPECT_EQ(static_cast<size_t>(std::count(rec.order.begin(), rec.order.end(), 1)), ones);
    EXPECT_EQ(rec.selfStopCalls, 1);
  }
  // A new timer never gets an id that was just used.
  uint32_t again = 0;
  ASSERT_EQ(timerStart(g_host, &again, 1000, record, 4), 0);
  EXPECT_NE(again, fast);
  EXPECT_NE(again, rec.selfStopId);

  // Freeing the host stops its timers: their ids are no longer the host's.
  TimerHost* host = g_host;
  g_host = nullptr;
  timerHostFree(host);
  EXPECT_FALSE(timerHostOnTimer(nullptr, again));
  plat::postMessage(hwnd, plat::WM_CLOSE, 0, 0);
  th.join();
  g_rec = nullptr;
}
