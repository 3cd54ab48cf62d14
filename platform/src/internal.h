// Internals shared by the window, queue and wait code of the platform layer.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/types.h"
#include "platform/window.h"

namespace plat::detail {

constexpr uint64_t kNever = UINT64_MAX;
// A private message that makes a window's own thread destroy it (a child on another thread).
constexpr uint32_t kDestroyRequest = 0x7FFF0001u;

// Real or fake clock.
bool fakeClockActive();
// The clock value timeoutMs from now (kNever for INFINITE).
uint64_t deadlineAfter(uint32_t timeoutMs);

struct Queue;

struct ClassInfo {
  std::string name;
  WndProc proc = nullptr;
  int extraBytes = 0;
};

struct Window {
  HWND id = 0;
  uint64_t seq = 0;  // creation order
  std::shared_ptr<ClassInfo> cls;
  std::shared_ptr<Queue> queue;
  ThreadId thread = 0;
  std::atomic<WndProc> proc{nullptr};
  std::atomic<HWND> parent{0};
  std::atomic<void*> user{nullptr};
  std::atomic<bool> alive{true};        // false once removed
  std::atomic<bool> destroying{false};  // destroyWindow has begun
  std::mutex mu;                        // guards title, extra and children
  std::string title;
  std::vector<uint8_t> extra;
  std::vector<HWND> children;
};

HandleTable<Window>& windowTable();
// Calls the window's procedure on the calling thread (defWindowProc when it has none).
LRESULT invokeProc(Window& w, uint32_t msg, WPARAM wp, LPARAM lp);

// A send waiting for another thread. Completion is signalled on the sender's queue.
struct SendRecord {
  HWND hwnd = 0;
  uint32_t msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<Queue> sender;
  bool done = false;    // under sender->mu
  bool served = false;  // under sender->mu: false when the target died first
  LRESULT result = 0;   // under sender->mu
};
// Answers the send (served false: the target went before it served it).
void completeSend(SendRecord& rec, LRESULT result, bool served = true);

struct Timer {
  HWND hwnd = 0;
  uintptr_t id = 0;
  uint32_t elapse = 0;
  TimerProc proc = nullptr;
  uint64_t due = 0;
};

struct Queue {
  explicit Queue(ThreadId t);
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  const ThreadId tid;
  std::mutex mu;
  std::condition_variable cv;
  bool alive = true;
  std::deque<Msg> posted;
  std::deque<std::shared_ptr<SendRecord>> sends;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::vector<HWND> windows;
  uint64_t activity = 0;  // bumped on every post, send arrival and event signal
  int wakeFd = -1;  // made by the first queueWakeFd() of the thread
  bool wakeSet = false;

  // All of these expect mu held.
  void syncWake();
  void notify() {
    ++activity;
    syncWake();
    cv.notify_all();
  }
  bool hasInput(uint64_t now) const;  // a posted message, WM_QUIT or a due timer
  uint64_t nextTimerDue() const;                // earliest due time; kNever when none
  uint64_t nextTimerAfter(uint64_t now) const;  // earliest due time later than now
};

// The calling thread's queue, made on first use; null while the thread is ending.
std::shared_ptr<Queue> currentQueue();
// Serves every send waiting in the calling thread's queue.
void serveSends(Queue& q);
// Removes a window's record, its queued messages, timers and waiting sends (which answer 0).
void removeWindowRecord(const std::shared_ptr<Window>& w);

// Waits on q.cv (lk holds q.mu) until pred() or the clock reaches deadline; with a fake
// clock the wait polls it in small real steps. Answers pred().
template <class Pred>
bool waitOn(Queue& q, std::unique_lock<std::mutex>& lk, uint64_t deadline, Pred pred) {
  for (;;) {
    if (pred()) return true;
    uint64_t now = nowMs();
    if (deadline != kNever && now >= deadline) return false;
    if (fakeClockActive()) {
      q.cv.wait_for(lk, std::chrono::milliseconds(2));
    } else if (deadline == kNever) {
      q.cv.wait(lk);
    } else {
      q.cv.wait_for(lk, std::chrono::milliseconds(deadline - now));
    }
  }
}

}  // namespace plat::detail
