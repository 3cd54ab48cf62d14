// The clock of timers and waits: the real monotonic clock, or a fake one a test installs.
#include <chrono>
#include <memory>
#include <mutex>

#include "internal.h"
#include "platform/types.h"
#include "platform/window.h"

namespace plat {
namespace {

struct ClockState {
  std::mutex mu;
  std::shared_ptr<ClockFn> fake;
  std::atomic<bool> active{false};
};

ClockState& clockState() {
  static ClockState* s = new ClockState;  // never destroyed: threads may read it at exit
  return *s;
}

uint64_t realMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

void setClock(ClockFn fn) {
  auto& s = clockState();
  std::lock_guard<std::mutex> lock(s.mu);
  if (fn) {
    s.fake = std::make_shared<ClockFn>(std::move(fn));
    s.active = true;
  } else {
    s.fake.reset();
    s.active = false;
  }
}

uint64_t nowMs() {
  auto& s = clockState();
  if (!s.active.load(std::memory_order_acquire)) return realMs();
  std::shared_ptr<ClockFn> fn;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    fn = s.fake;
  }
  return fn ? (*fn)() : realMs();
}

uint32_t tickCount() { return static_cast<uint32_t>(nowMs()); }

namespace detail {

bool fakeClockActive() { return clockState().active.load(std::memory_order_acquire); }

uint64_t deadlineAfter(uint32_t timeoutMs) {
  if (timeoutMs == 0xFFFFFFFFu) return kNever;
  return nowMs() + timeoutMs;
}

}  // namespace detail
}  // namespace plat
