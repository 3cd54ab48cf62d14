// Events (named or not, manual or auto reset), waits with a time-out, waits for any of
// several handles, critical sections.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
enum : uint32_t { WAIT_OBJECT_0 = 0, WAIT_TIMEOUT = 258, WAIT_FAILED = 0xFFFFFFFFu };

// A named event is shared by every caller in this process that names it while it lives
// (reference counted: it goes with its last handle). *existed tells whether it was there.
HANDLE createEvent(const std::string& name, bool manualReset, bool initialState, bool* existed = nullptr);
HANDLE openEvent(const std::string& name);  // 0 when there is none
bool setEvent(HANDLE h);
bool resetEvent(HANDLE h);
bool pulseEvent(HANDLE h);
bool isEventSet(HANDLE h);  // test without waiting (and without resetting an auto event)
bool closeHandle(HANDLE h);

// WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED; an auto-reset event is reset by the wait it ends.
uint32_t waitForSingleObject(HANDLE h, uint32_t timeoutMs);
// WAIT_OBJECT_0 + index of the first signalled handle (or of all with waitAll).
uint32_t waitForMultipleObjects(const std::vector<HANDLE>& handles, bool waitAll, uint32_t timeoutMs);
// As waitForMultipleObjects(any), but also ends with WAIT_OBJECT_0 + handles.size() when a
// message is queued for the calling thread; incoming sends are served meanwhile.
uint32_t msgWaitForMultipleObjects(const std::vector<HANDLE>& handles, uint32_t timeoutMs);

// A critical section: recursive, entered and left by the same thread.
class CriticalSection {
 public:
  void enter() { mu_.lock(); }
  bool tryEnter() { return mu_.try_lock(); }
  void leave() { mu_.unlock(); }
  // BasicLockable, so std::lock_guard works
  void lock() { enter(); }
  void unlock() { leave(); }

 private:
  std::recursive_mutex mu_;
};

void sleepMs(uint32_t ms);  // real time, also while a fake clock is installed

}  // namespace plat
