// Events (named within the process, reference counted by handle) and the waits on them.
#include "platform/sync.h"

#include <algorithm>
#include <map>
#include <thread>

#include "internal.h"
#include "platform/window.h"

namespace plat {
namespace {

using detail::Queue;

struct Waiter;

struct Event {
  std::string name;
  bool manual = false;
  bool signaled = false;
  std::vector<Waiter*> waiters;  // under the events' lock
};

// One waiting thread; an event that fires wakes it through its queue.
struct Waiter {
  Queue* queue = nullptr;
  std::vector<Event*> pulsed;  // events pulsed while this waiter waited
};

struct Events {
  std::mutex mu;  // guards every event's fields and the names; taken before any queue lock
  HandleTable<Event> table{0x1000};
  std::map<std::string, std::weak_ptr<Event>> byName;
};
Events& events() {
  static auto* e = new Events;
  return *e;
}

void wake(Waiter* w) {
  std::lock_guard<std::mutex> lock(w->queue->mu);
  ++w->queue->activity;
  w->queue->cv.notify_all();
}

std::shared_ptr<Event> eventOf(HANDLE h) { return events().table.get(h); }

// Checks the events (under the events' lock); answers the index that ends the wait, or -1.
// An auto-reset event is reset by the wait it ends.
int tryClaim(const std::vector<std::shared_ptr<Event>>& evs, bool waitAll, Waiter& w) {
  auto fired = [&](Event* e) {
    return e->signaled || std::find(w.pulsed.begin(), w.pulsed.end(), e) != w.pulsed.end();
  };
  int result = -1;
  if (waitAll) {
    bool all = !evs.empty();
    for (auto& e : evs) all = all && fired(e.get());
    if (all) {
      for (auto& e : evs)
        if (!e->manual) e->signaled = false;
      result = 0;
    }
  } else {
    for (size_t i = 0; i < evs.size(); ++i) {
      if (!fired(evs[i].get())) continue;
      if (!evs[i]->manual) evs[i]->signaled = false;
      result = static_cast<int>(i);
      break;
    }
  }
  w.pulsed.clear();  // a pulse is momentary
  return result;
}

void attach(const std::vector<std::shared_ptr<Event>>& evs, Waiter& w) {
  for (auto& e : evs) e->waiters.push_back(&w);
}

void detach(const std::vector<std::shared_ptr<Event>>& evs, Waiter& w) {
  for (auto& e : evs) e->waiters.erase(std::remove(e->waiters.begin(), e->waiters.end(), &w), e->waiters.end());
}

// The common wait. withMessages: also ends (answering evs.size()) when input is queued for
// the thread, and serves incoming sends meanwhile.
uint32_t waitEvents(const std::vector<HANDLE>& handles, bool waitAll, uint32_t timeoutMs, bool withMessages) {
  std::vector<std::shared_ptr<Event>> evs;
  for (HANDLE h : handles) {
    auto e = eventOf(h);
    if (!e) return WAIT_FAILED;
    evs.push_back(std::move(e));
  }
  if (evs.empty() && !withMessages) return WAIT_FAILED;
  auto q = detail::currentQueue();
  if (!q) q = std::make_shared<Queue>(currentThreadId());  // a thread that is ending
  uint64_t deadline = detail::deadlineAfter(timeoutMs);
  Waiter w;
  w.queue = q.get();
  auto& es = events();
  for (;;) {
    if (withMessages) detail::serveSends(*q);
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(q->mu);
      seen = q->activity;
    }
    {
      std::lock_guard<std::mutex> lock(es.mu);
      int i = tryClaim(evs, waitAll, w);
      if (i >= 0) return WAIT_OBJECT_0 + static_cast<uint32_t>(i);
      attach(evs, w);
    }
    bool timedOut = false;
    {
      std::unique_lock<std::mutex> lk(q->mu);
      if (withMessages && q->hasInput(nowMs())) {
        lk.unlock();
        std::lock_guard<std::mutex> lock(es.mu);
        detach(evs, w);
        int i = tryClaim(evs, waitAll, w);
        return i >= 0 ? WAIT_OBJECT_0 + static_cast<uint32_t>(i) : WAIT_OBJECT_0 + static_cast<uint32_t>(evs.size());
      }
      uint64_t until = deadline;
      if (withMessages) until = std::min(until, q->nextTimerAfter(nowMs()));
      bool woke = detail::waitOn(*q, lk, until, [&] { return q->activity != seen || (withMessages && !q->sends.empty()); });
      timedOut = !woke && deadline != detail::kNever && nowMs() >= deadline;
    }
    std::lock_guard<std::mutex> lock(es.mu);
    detach(evs, w);
    if (timedOut) {
      int i = tryClaim(evs, waitAll, w);
      return i >= 0 ? WAIT_OBJECT_0 + static_cast<uint32_t>(i) : WAIT_TIMEOUT;
    }
  }
}

}  // namespace

HANDLE createEvent(const std::string& name, bool manualReset, bool initialState, bool* existed) {
  if (existed) *existed = false;
  auto& es = events();
  std::lock_guard<std::mutex> lock(es.mu);
  if (!name.empty()) {
    auto it = es.byName.find(name);
    if (it != es.byName.end()) {
      if (auto e = it->second.lock()) {
        if (existed) *existed = true;
        return es.table.add(std::move(e));
      }
      es.byName.erase(it);
    }
  }
  auto e = std::make_shared<Event>();
  e->name = name;
  e->manual = manualReset;
  e->signaled = initialState;
  if (!name.empty()) es.byName[name] = e;
  return es.table.add(std::move(e));
}

HANDLE openEvent(const std::string& name) {
  if (name.empty()) return 0;
  auto& es = events();
  std::lock_guard<std::mutex> lock(es.mu);
  auto it = es.byName.find(name);
  if (it == es.byName.end()) return 0;
  auto e = it->second.lock();
  if (!e) {
    es.byName.erase(it);
    return 0;
  }
  return es.table.add(std::move(e));
}

bool setEvent(HANDLE h) {
  auto e = eventOf(h);
  if (!e) return false;
  std::lock_guard<std::mutex> lock(events().mu);
  e->signaled = true;
  for (Waiter* w : e->waiters) wake(w);
  return true;
}

bool resetEvent(HANDLE h) {
  auto e = eventOf(h);
  if (!e) return false;
  std::lock_guard<std::mutex> lock(events().mu);
  e->signaled = false;
  return true;
}

bool pulseEvent(HANDLE h) {
  auto e = eventOf(h);
  if (!e) return false;
  std::lock_guard<std::mutex> lock(events().mu);
  // A pulse releases every waiter of a manual event, or one waiter of an auto event, and
  // leaves the event reset.
  for (Waiter* w : e->waiters) {
    w->pulsed.push_back(e.get());
    wake(w);
    if (!e->manual) break;
  }
  e->signaled = false;
  return true;
}

bool isEventSet(HANDLE h) {
  auto e = eventOf(h);
  if (!e) return false;
  std::lock_guard<std::mutex> lock(events().mu);
  return e->signaled;
}

bool closeHandle(HANDLE h) {
  auto& es = events();
  std::lock_guard<std::mutex> lock(es.mu);
  auto e = es.table.remove(h);
  if (!e) return false;
  if (!e->name.empty() && e.use_count() == 1) {
    auto it = es.byName.find(e->name);
    if (it != es.byName.end() && it->second.lock() == e) es.byName.erase(it);
  }
  return true;
}

uint32_t waitForSingleObject(HANDLE h, uint32_t timeoutMs) { return waitEvents({h}, false, timeoutMs, false); }

uint32_t waitForMultipleObjects(const std::vector<HANDLE>& handles, bool waitAll, uint32_t timeoutMs) {
  return waitEvents(handles, waitAll, timeoutMs, false);
}

uint32_t msgWaitForMultipleObjects(const std::vector<HANDLE>& handles, uint32_t timeoutMs) {
  return waitEvents(handles, false, timeoutMs, true);
}

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace plat
