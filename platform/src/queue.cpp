// Per-thread message queues: posting, cross-thread sends, receiving with filters, timers,
// broadcasts, and the clean-up when a thread ends.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "internal.h"
#include "platform/window.h"

namespace plat {
namespace detail {

// The wake descriptor is made when the thread first asks for it (a loop that polls it beside
// other descriptors); a thread that only waits on the condition variable pays no call for it.
Queue::Queue(ThreadId t) : tid(t) {}

Queue::~Queue() {
  if (wakeFd >= 0) close(wakeFd);
}

// Makes the descriptor readable exactly when posted messages, sends or a quit are waiting. Call it
// with mu held after changing one of these. Timers are not covered, so a polling loop also needs
// nextTimerDueMs for its timeout.
void Queue::syncWake() {
  bool want = !posted.empty() || !sends.empty() || quit;
  // wakeSet remembers the descriptor's state, so a system call is made only when that state has to
  // change.
  if (want == wakeSet || wakeFd < 0) return;
  if (want) {
    uint64_t one = 1;
    if (write(wakeFd, &one, sizeof one) == sizeof one) wakeSet = true;
  } else {
    uint64_t v;
    // One read resets the counter to zero; EAGAIN means it was zero already.
    if (read(wakeFd, &v, sizeof v) == sizeof v || errno == EAGAIN) wakeSet = false;
  }
}

// Pending sends are not counted, because the callers serve or check those separately.
bool Queue::hasInput(uint64_t now) const {
  if (!posted.empty() || quit) return true;
  for (auto& t : timers)
    if (t.due <= now) return true;
  return false;
}

uint64_t Queue::nextTimerDue() const {
  uint64_t due = kNever;
  for (auto& t : timers) due = std::min(due, t.due);
  return due;
}

// Skips timers already due. With timers due at 100 and 250 and now at 150, this gives 250 while
// nextTimerDue gives 100.
uint64_t Queue::nextTimerAfter(uint64_t now) const {
  uint64_t due = kNever;
  for (auto& t : timers)
    if (t.due > now) due = std::min(due, t.due);
  return due;
}

// The first completion wins and later ones are ignored, which lets replyMessage answer before the
// procedure returns. It locks the sender's queue, so the caller must not hold that lock.
void completeSend(SendRecord& rec, LRESULT result, bool served) {
  auto& q = *rec.sender;
  std::lock_guard<std::mutex> lock(q.mu);
  if (rec.done) return;
  rec.done = true;
  rec.served = served;
  rec.result = served ? result : 0;
  q.cv.notify_all();
}

namespace {

struct Registry {
  std::mutex mu;
  // Weak, so the registry does not keep the queue of a finished thread alive.
  std::unordered_map<ThreadId, std::weak_ptr<Queue>> queues;
};
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

std::atomic<ThreadId> g_nextThreadId{1};
thread_local ThreadId t_threadId = 0;
// Has no destructor, so it can still be read after ThreadState is gone; currentQueue relies on
// that to avoid touching a destroyed object.
thread_local bool t_ending = false;
// The sends the calling thread is serving (null entries: a dispatched message in between).
thread_local std::vector<SendRecord*> t_serving;

// The thread's queue lives as long as the thread: when the thread ends its windows go
// (without messages: the thread's own objects may be gone already), its queue is closed and
// every sender still waiting on it is released with 0.
struct ThreadState {
  std::shared_ptr<Queue> queue;
  ~ThreadState() {
    t_ending = true;
    if (!queue) return;
    std::vector<HWND> wins;
    std::deque<std::shared_ptr<SendRecord>> pending;
    {
      std::lock_guard<std::mutex> lock(queue->mu);
      // Cleared under the lock that postTo and sendMessageTimeout hold when they test it, so
      // nothing can be queued after the lists are emptied here.
      queue->alive = false;
      wins = queue->windows;
      pending.swap(queue->sends);
      queue->posted.clear();
      queue->timers.clear();
      queue->syncWake();
    }
    for (HWND h : wins)
      if (auto w = windowTable().get(h)) removeWindowRecord(w);
    // Done after the queue's own lock is released, since completeSend takes the sender's lock.
    for (auto& rec : pending) completeSend(*rec, 0, false);
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.queues.erase(queue->tid);
  }
};

ThreadState& threadState() {
  thread_local ThreadState s;
  return s;
}

// Null for a thread that has ended or has not yet used its queue, so postThreadMessage fails for
// both.
std::shared_ptr<Queue> queueOf(ThreadId tid) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.queues.find(tid);
  return it == r.queues.end() ? nullptr : it->second.lock();
}

}  // namespace

// Creates and registers the queue on a thread's first use. Returns null once the thread is ending,
// and callers must handle that.
std::shared_ptr<Queue> currentQueue() {
  if (t_ending) return nullptr;
  auto& s = threadState();
  if (!s.queue) {
    s.queue = std::make_shared<Queue>(currentThreadId());
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.queues[s.queue->tid] = s.queue;
  }
  return s.queue;
}

namespace {

void serveOne(Queue& q, const std::shared_ptr<SendRecord>& rec) {
  auto w = windowTable().get(rec->hwnd);
  // The window may have died since the send was queued; the sender is then released with 0 and
  // served false.
  if (!w || !w->alive.load() || w->queue.get() != &q) {
    completeSend(*rec, 0, false);
    return;
  }
  LRESULT r = 0;
  if (rec->msg == kDestroyRequest) {
    destroyWindow(rec->hwnd);
  } else {
    // Lets inSendMessage and replyMessage find the innermost send. The raw pointer stays valid
    // because serveSends holds the record until this returns.
    t_serving.push_back(rec.get());
    r = invokeProc(*w, rec->msg, rec->wParam, rec->lParam);
    t_serving.pop_back();
  }
  completeSend(*rec, r);
}

}  // namespace

// The lock is dropped around each procedure, which may itself send, post or come back here.
// Removing the record first keeps a nested call from serving it twice.
void serveSends(Queue& q) {
  for (;;) {
    std::shared_ptr<SendRecord> rec;
    {
      std::lock_guard<std::mutex> lock(q.mu);
      if (q.sends.empty()) return;
      rec = std::move(q.sends.front());
      q.sends.pop_front();
      q.syncWake();
    }
    serveOne(q, rec);
  }
}

}  // namespace detail

using detail::kNever;
using detail::Queue;
using detail::SendRecord;
using detail::Timer;
using detail::Window;
using detail::windowTable;

namespace {

std::shared_ptr<Window> liveWindow(HWND h) {
  auto w = windowTable().get(h);
  return (w && w->alive.load()) ? w : nullptr;
}

// A zero hwnd accepts every window, and a range of 0 to 0 accepts every message; otherwise both
// bounds are inclusive.
bool matches(const Msg& m, HWND hwnd, uint32_t minMsg, uint32_t maxMsg) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (minMsg == 0 && maxMsg == 0) return true;
  return m.message >= minMsg && m.message <= maxMsg;
}

bool postTo(Queue& q, HWND hwnd, const std::shared_ptr<Window>& w, uint32_t msg, WPARAM wp, LPARAM lp,
            bool unlessQueued = false) {
  Msg m;
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.time = tickCount();
  {
    std::lock_guard<std::mutex> lock(q.mu);
    // Checked again under the lock, because the window or thread may have ended since the caller
    // looked it up.
    if (!q.alive || (w && !w->alive.load())) return false;
    if (unlessQueued) {
      // An identical message already waiting counts as success and nothing is added.
      for (const Msg& p : q.posted)
        if (p.hwnd == hwnd && p.message == msg && p.wParam == wp && p.lParam == lp) return true;
    }
    q.posted.push_back(m);
    // Waiting loops compare this counter with an earlier reading; without the increment they would
    // go back to sleep.
    ++q.activity;
    q.syncWake();
  }
  // Woken after the lock is let go: the waiting thread does not wake only to wait for the lock.
  q.cv.notify_all();
  return true;
}

struct Listeners {
  std::mutex mu;
  std::map<int, std::shared_ptr<BroadcastListener>> byId;
  int next = 1;
};
Listeners& listeners() {
  static auto* l = new Listeners;
  return *l;
}

// Listeners run outside the lock, so they may add or remove listeners. One removed during a round
// can still be called in that round.
void callListeners(uint32_t msg, WPARAM w, LPARAM l) {
  std::vector<std::shared_ptr<BroadcastListener>> fns;
  {
    auto& ls = listeners();
    std::lock_guard<std::mutex> lock(ls.mu);
    for (auto& [id, fn] : ls.byId) fns.push_back(fn);
  }
  for (auto& fn : fns) (*fn)(msg, w, l);
}

std::atomic<uintptr_t> g_nextThreadTimer{0x8000};

// Takes the first matching message: posted ones in order, then WM_QUIT, then a due timer
// (the earliest). Expects q.mu held.
bool takeMessage(Queue& q, Msg& out, HWND hwnd, uint32_t minMsg, uint32_t maxMsg, bool remove) {
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!matches(*it, hwnd, minMsg, maxMsg)) continue;
    out = *it;
    if (remove) {
      q.posted.erase(it);
      q.syncWake();
    }
    return true;
  }
  // The quit flag is reported whatever the filter says, but only once no posted message matches.
  if (q.quit) {
    out = Msg{};
    out.message = WM_QUIT;
    out.wParam = static_cast<WPARAM>(q.quitCode);
    out.time = tickCount();
    if (remove) {
      q.quit = false;
      q.syncWake();
    }
    return true;
  }
  if (q.timers.empty()) return false;
  uint64_t now = nowMs();
  Timer* best = nullptr;
  for (auto& t : q.timers) {
    if (t.due > now) continue;
    Msg probe;
    probe.hwnd = t.hwnd;
    probe.message = WM_TIMER;
    if (hwnd && t.hwnd != hwnd) continue;
    if (!matches(probe, hwnd, minMsg, maxMsg)) continue;
    if (!best || t.due < best->due) best = &t;
  }
  if (!best) return false;
  out = Msg{};
  out.hwnd = best->hwnd;
  out.message = WM_TIMER;
  out.wParam = best->id;
  // dispatchMessage compares this value with the thread's timers before calling the procedure.
  out.lParam = reinterpret_cast<LPARAM>(best->proc);
  out.time = static_cast<uint32_t>(now);
  // A timer does not pile up: the next one is due a full period after this one is taken.
  if (remove) best->due = now + best->elapse;
  return true;
}

}  // namespace

ThreadId currentThreadId() {
  if (detail::t_threadId == 0) detail::t_threadId = detail::g_nextThreadId++;
  return detail::t_threadId;
}

bool postMessage(HWND hwnd, uint32_t msg, WPARAM w, LPARAM l) {
  if (hwnd == HWND_BROADCAST) {
    // Failures of single posts are not reported; a broadcast returns true.
    for (HWND h : enumWindows(true)) postMessage(h, msg, w, l);
    callListeners(msg, w, l);
    return true;
  }
  auto wnd = liveWindow(hwnd);
  if (!wnd) return false;
  return postTo(*wnd->queue, hwnd, wnd, msg, w, l);
}

bool postMessageUnlessQueued(HWND hwnd, uint32_t msg, WPARAM w, LPARAM l) {
  auto wnd = liveWindow(hwnd);
  if (!wnd) return false;
  return postTo(*wnd->queue, hwnd, wnd, msg, w, l, true);
}

// These messages carry no window, and dispatchMessage ignores them, so the receiving loop must
// handle them itself.
bool postThreadMessage(ThreadId thread, uint32_t msg, WPARAM w, LPARAM l) {
  auto q = detail::queueOf(thread);
  if (!q) return false;
  return postTo(*q, 0, nullptr, msg, w, l);
}

void postQuitMessage(int exitCode) {
  auto q = detail::currentQueue();
  if (!q) return;
  std::lock_guard<std::mutex> lock(q->mu);
  // A flag rather than a queued message, so messages posted earlier or later can still come first.
  // A repeated call replaces the exit code.
  q->quit = true;
  q->quitCode = exitCode;
  q->notify();
}

// A window of the calling thread is called directly, with no timeout. For another thread, a record
// is queued there and this thread waits on its own queue until the record is done. Returns true
// only if the message was handled, and result is 0 otherwise.
bool sendMessageTimeout(HWND hwnd, uint32_t msg, WPARAM w, LPARAM l, uint32_t, uint32_t timeoutMs,
                        LRESULT* result) {
  if (result) *result = 0;
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : enumWindows(true)) {
      LRESULT ignored;
      // The timeout applies to each window separately: three unresponsive windows at 100 ms can
      // take about 300 ms.
      sendMessageTimeout(h, msg, w, l, SMTO_NORMAL, timeoutMs, &ignored);
    }
    callListeners(msg, w, l);
    return true;
  }
  auto wnd = liveWindow(hwnd);
  if (!wnd) return false;
  if (wnd->thread == currentThreadId()) {
    LRESULT r = detail::invokeProc(*wnd, msg, w, l);
    if (result) *result = r;
    return true;
  }
  auto me = detail::currentQueue();
  // A thread that is ending still may send: it waits on a queue of its own that nobody sees.
  if (!me) me = std::make_shared<Queue>(currentThreadId());
  auto rec = std::make_shared<SendRecord>();
  rec->hwnd = hwnd;
  rec->msg = msg;
  rec->wParam = w;
  rec->lParam = l;
  rec->sender = me;
  Queue& target = *wnd->queue;
  {
    std::lock_guard<std::mutex> lock(target.mu);
    // Tested under the lock that thread shutdown takes: the send is either refused here or found
    // in the list and released there.
    if (!target.alive || !wnd->alive.load()) return false;
    target.sends.push_back(rec);
    target.notify();
  }
  uint64_t deadline = detail::deadlineAfter(timeoutMs);
  std::unique_lock<std::mutex> lk(me->mu);
  for (;;) {
    if (rec->done) break;
    if (!me->sends.empty()) {
      // Serve the sends made to this thread while it waits, so two threads that send to
      // each other never deadlock.
      lk.unlock();
      detail::serveSends(*me);
      lk.lock();
      continue;
    }
    if (!detail::waitOn(*me, lk, deadline, [&] { return rec->done || !me->sends.empty(); })) break;
  }
  if (!rec->done) {
    // Timed out: withdraw the send if it has not started yet.
    lk.unlock();
    {
      // The sender's lock was released first, so two threads withdrawing sends from each other
      // cannot block one another by holding both locks.
      std::lock_guard<std::mutex> lock(target.mu);
      auto it = std::find(target.sends.begin(), target.sends.end(), rec);
      if (it != target.sends.end()) {
        target.sends.erase(it);
        target.syncWake();
      }
    }
    lk.lock();
    // The answer may have arrived while the lock was released, in which case it is used despite
    // the timeout.
    if (!rec->done) {
      rec->done = true;  // a late answer is dropped
      return false;
    }
  }
  if (result) *result = rec->result;
  return rec->served;  // false when the target died before it served the send
}

// A failed send and a real answer of 0 look the same here; use sendMessageTimeout to tell them
// apart.
LRESULT sendMessage(HWND hwnd, uint32_t msg, WPARAM w, LPARAM l) {
  LRESULT r = 0;
  sendMessageTimeout(hwnd, msg, w, l, SMTO_NORMAL, 0xFFFFFFFFu, &r);
  return hwnd == HWND_BROADCAST ? 0 : r;
}

// The null entry hides an outer send: if a procedure serving a send dispatches a posted message,
// this is false during that dispatch and true again afterwards.
bool inSendMessage() { return !detail::t_serving.empty() && detail::t_serving.back() != nullptr; }

// Releases the sender early while the procedure keeps running; its later return value is dropped.
// False when the send was already answered or has timed out.
bool replyMessage(LRESULT result) {
  if (!inSendMessage()) return false;
  SendRecord* rec = detail::t_serving.back();
  {
    std::lock_guard<std::mutex> lock(rec->sender->mu);
    if (rec->done) return false;
  }
  detail::completeSend(*rec, result);
  return true;
}

bool peekMessage(Msg& msg, HWND hwnd, uint32_t minMsg, uint32_t maxMsg, uint32_t remove) {
  auto q = detail::currentQueue();
  if (!q) return false;
  // Sends are served even when no message is found or the filter excludes everything.
  detail::serveSends(*q);
  std::lock_guard<std::mutex> lock(q->mu);
  return takeMessage(*q, msg, hwnd, minMsg, maxMsg, (remove & PM_REMOVE) != 0);
}

int getMessage(Msg& msg, HWND hwnd, uint32_t minMsg, uint32_t maxMsg) {
  auto q = detail::currentQueue();
  if (!q) {
    // An ending thread gets a quit with code 0, so its message loop stops instead of waiting.
    msg = Msg{};
    msg.message = WM_QUIT;
    return 0;
  }
  for (;;) {
    detail::serveSends(*q);
    std::unique_lock<std::mutex> lk(q->mu);
    // A send can arrive between serveSends and taking the lock; go back and serve it before
    // waiting.
    if (!q->sends.empty()) continue;
    if (takeMessage(*q, msg, hwnd, minMsg, maxMsg, true)) return msg.message == WM_QUIT ? 0 : 1;
    // Read under the same lock as the failed search, so a post arriving later changes the counter
    // and ends the wait.
    uint64_t seen = q->activity;
    // Due timers that the filter excludes must not make this loop spin.
    uint64_t deadline = q->nextTimerAfter(nowMs());
    detail::waitOn(*q, lk, deadline, [&] { return q->activity != seen || !q->sends.empty(); });
  }
}

bool waitMessage(uint32_t timeoutMs) {
  auto q = detail::currentQueue();
  if (!q) return false;
  uint64_t deadline = detail::deadlineAfter(timeoutMs);
  for (;;) {
    detail::serveSends(*q);
    std::unique_lock<std::mutex> lk(q->mu);
    if (!q->sends.empty()) continue;
    uint64_t now = nowMs();
    // Input is checked before the deadline, so a timeout of 0 still reports a message that is
    // already waiting.
    if (q->hasInput(now)) return true;
    if (deadline != kNever && now >= deadline) return false;
    uint64_t seen = q->activity;
    // With a deadline at 500 and a timer due at 200, the wait ends at 200 and hasInput then
    // reports the timer.
    uint64_t until = std::min(deadline, q->nextTimerDue());
    detail::waitOn(*q, lk, until, [&] { return q->activity != seen || !q->sends.empty(); });
  }
}

LRESULT dispatchMessage(const Msg& msg) {
  if (msg.message == WM_TIMER && msg.lParam != 0) {
    // Only a timer procedure this thread set is called: a posted WM_TIMER never names code.
    auto q = detail::currentQueue();
    if (!q) return 0;
    TimerProc proc = nullptr;
    {
      std::lock_guard<std::mutex> lock(q->mu);
      for (auto& t : q->timers)
        if (t.hwnd == msg.hwnd && t.id == msg.wParam && reinterpret_cast<LPARAM>(t.proc) == msg.lParam) proc = t.proc;
    }
    if (proc) {
      detail::t_serving.push_back(nullptr);
      // Called without the lock, so the procedure can set or kill timers. A timer killed after its
      // message was taken is no longer found above and does not run.
      proc(msg.hwnd, WM_TIMER, msg.wParam, tickCount());
      detail::t_serving.pop_back();
    }
    return 0;
  }
  if (msg.hwnd == 0) return 0;
  auto w = liveWindow(msg.hwnd);
  // A window's procedure runs only on the thread that owns it.
  if (!w || w->thread != currentThreadId()) return 0;
  detail::t_serving.push_back(nullptr);
  LRESULT r = detail::invokeProc(*w, msg.message, msg.wParam, msg.lParam);
  detail::t_serving.pop_back();
  return r;
}

int runMessageLoop() {
  Msg m;
  while (getMessage(m) > 0) dispatchMessage(m);
  return static_cast<int>(m.wParam);
}

// The queue owns this descriptor and closes it. If creation fails, -1 is returned and the next
// call tries again.
int queueWakeFd() {
  auto q = detail::currentQueue();
  if (!q) return -1;
  std::lock_guard<std::mutex> lock(q->mu);
  if (q->wakeFd < 0) {
    q->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    q->wakeSet = false;
    q->syncWake();  // readable at once when input already waits
  }
  return q->wakeFd;
}

// Gives 0 for a timer already due and -1 when there is none: due at 1200 with now at 1150 gives
// 50.
int64_t nextTimerDueMs() {
  auto q = detail::currentQueue();
  if (!q) return -1;
  std::lock_guard<std::mutex> lock(q->mu);
  uint64_t due = q->nextTimerDue();
  if (due == kNever) return -1;
  uint64_t now = nowMs();
  return due <= now ? 0 : static_cast<int64_t>(due - now);
}

uintptr_t setTimer(HWND hwnd, uintptr_t idEvent, uint32_t elapseMs, TimerProc proc) {
  std::shared_ptr<Queue> q;
  if (hwnd) {
    auto w = liveWindow(hwnd);
    if (!w || idEvent == 0) return 0;
    q = w->queue;
  } else {
    q = detail::currentQueue();
    if (!q) return 0;
  }
  // The shortest period is 10 ms, as the system's code expects of its timers.
  if (elapseMs < 10) elapseMs = 10;
  std::lock_guard<std::mutex> lock(q->mu);
  if (!q->alive) return 0;
  // The window may have been removed since the lookup above; adding the timer then would leave it
  // without a window.
  if (hwnd && !windowTable().contains(hwnd)) return 0;
  uint64_t due = nowMs() + elapseMs;
  for (auto& t : q->timers) {
    // Setting an existing timer again restarts its period in place. Without a window, an id of 0
    // never matches, so it creates a new timer.
    if (t.hwnd == hwnd && t.id == idEvent && (hwnd || idEvent)) {
      t.elapse = elapseMs;
      t.proc = proc;
      t.due = due;
      q->notify();
      return idEvent;
    }
  }
  Timer t;
  t.hwnd = hwnd;
  // An id that matches no existing thread timer is replaced, so the caller must keep the returned
  // value for killTimer.
  t.id = hwnd ? idEvent : g_nextThreadTimer++;
  t.elapse = elapseMs;
  t.proc = proc;
  t.due = due;
  q->timers.push_back(t);
  q->notify();
  return t.id;
}

// Also withdraws a tick that is due but not yet taken, because WM_TIMER is built from the timer
// list and not queued.
bool killTimer(HWND hwnd, uintptr_t idEvent) {
  std::shared_ptr<Queue> q;
  if (hwnd) {
    auto w = windowTable().get(hwnd);
    if (!w) return false;
    q = w->queue;
  } else {
    q = detail::currentQueue();
    if (!q) return false;
  }
  std::lock_guard<std::mutex> lock(q->mu);
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == idEvent; });
  if (it == q->timers.end()) return false;
  q->timers.erase(it);
  return true;
}

// Returns an id for removeBroadcastListener; ids start at 1, so 0 means the empty function was
// refused.
int addBroadcastListener(BroadcastListener fn) {
  if (!fn) return 0;
  auto& ls = listeners();
  std::lock_guard<std::mutex> lock(ls.mu);
  int id = ls.next++;
  ls.byId.emplace(id, std::make_shared<BroadcastListener>(std::move(fn)));
  return id;
}

// Does not wait for a call in progress, so the listener may still be running when this returns.
void removeBroadcastListener(int id) {
  auto& ls = listeners();
  std::lock_guard<std::mutex> lock(ls.mu);
  ls.byId.erase(id);
}

}  // namespace plat
