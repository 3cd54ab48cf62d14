// Callback timers on timer hosts. Every timer is a platform timer of the host's window whose
// event id is the timer's own id; the host window's WM_TIMER hands that id to
// timerHostOnTimer, which runs the callback on the window's thread.
#include <map>
#include <mutex>
#include <set>

#include "platform/window.h"
#include "ztutil/timers.h"

namespace ztutil {

namespace {

struct TimerEntry {
  TimerHost* host = nullptr;
  uint32_t periodMs = 0;
  TimerCallback cb = nullptr;
  uintptr_t data = 0;
};

// Ids start high so they never meet the small ids that window owners pick for their own
// platform timers, and they only grow (wrapping far away), so a stale id is not reused soon.
constexpr uint32_t kFirstTimerId = 0x40000000u;
constexpr uint32_t kLastTimerId = 0x7FFFFFFFu;

std::mutex g_mu;
std::map<uint32_t, TimerEntry> g_timers;  // every running timer of every host
uint32_t g_nextId = kFirstTimerId;

uint32_t newIdLocked() {
  for (;;) {
    uint32_t id = g_nextId++;
    if (g_nextId > kLastTimerId) g_nextId = kFirstTimerId;
    if (!g_timers.count(id)) return id;
  }
}

}  // namespace

class TimerHost {
 public:
  explicit TimerHost(plat::HWND w) : window(w) {}
  plat::HWND window;
};

TimerHost* timerHostCreate(plat::HWND window) {
  if (window == 0 || !plat::isWindow(window)) return nullptr;
  return new TimerHost(window);
}

void timerHostFree(TimerHost* host) {
  if (!host) return;
  std::set<uint32_t> ids;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    for (auto it = g_timers.begin(); it != g_timers.end();) {
      if (it->second.host == host) {
        ids.insert(it->first);
        it = g_timers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (uint32_t id : ids) plat::killTimer(host->window, id);
  delete host;
}

plat::HWND timerHostWindow(const TimerHost* host) { return host ? host->window : 0; }

bool timerHostOnTimer(TimerHost* host, uintptr_t timerId) {
  if (!host || timerId > 0xFFFFFFFFu) return false;
  TimerEntry entry;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_timers.find(static_cast<uint32_t>(timerId));
    if (it == g_timers.end() || it->second.host != host) return false;
    entry = it->second;
  }
  // Called without the lock: the callback may start or stop timers, its own among them.
  entry.cb(entry.data, entry.periodMs);
  return true;
}

int timerStart(TimerHost* host, uint32_t* idWord, uint32_t periodMs, TimerCallback cb, uintptr_t data) {
  if (idWord) *idWord = 0;
  if (!host || !idWord || !cb) return 1;
  uint32_t id;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    id = newIdLocked();
    g_timers[id] = TimerEntry{host, periodMs, cb, data};
  }
  if (plat::setTimer(host->window, id, periodMs) == 0) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_timers.erase(id);
    return 1;
  }
  *idWord = id;
  return 0;
}

void timerStop(uint32_t* idWord) {
  if (!idWord || *idWord == 0) return;
  plat::HWND window = 0;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_timers.find(*idWord);
    if (it == g_timers.end()) return;
    window = it->second.host->window;
    g_timers.erase(it);
  }
  plat::killTimer(window, *idWord);
}

}  // namespace ztutil
