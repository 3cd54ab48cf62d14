// Watches (request 16), timed requests (14), the line watch (19) and event-signalled waits
// (messages 1726 to 1734) of one session: received-data hooks and timers on the engine
// thread, ended by a notification or by setting the caller's event.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/eventwait.h"
#include "ztutil/matcher.h"
#include "ztutil/notify.h"

namespace engine {

// What watches need of their session.
class WatchEnv {
 public:
  virtual ~WatchEnv() = default;
  using TimerFn = void (*)(uintptr_t data);
  using HookFn = void (*)(uintptr_t data, uint8_t byte);
  // One-shot timers and data hooks; 0 on failure. Starting a running timer id restarts it.
  virtual uint32_t startTimer(uint32_t ms, TimerFn fn, uintptr_t data) = 0;
  virtual void stopTimer(uint32_t id) = 0;
  virtual uint32_t addHook(HookFn fn, uintptr_t data) = 0;
  // A hook that takes the received bytes a run at a time; 0 where there is none (a byte hook
  // then serves).
  using RunFn = void (*)(uintptr_t data, const uint8_t* bytes, size_t n);
  virtual uint32_t addRunHook(RunFn, uintptr_t) { return 0; }
  virtual void removeHook(uint32_t id) = 0;
  virtual void setLinkStatus(uint32_t bit, bool on) = 0;
  virtual void notifyValue(uint32_t code, int32_t result, int32_t requestId) = 0;
  virtual void notifyBlock(uint32_t code, const std::vector<uint8_t>& block) = 0;  // block as the client gets it
  virtual void notifyData(uint32_t code, int32_t value, const std::vector<uint8_t>& data) = 0;
  virtual void setEvent(plat::HANDLE event) = 0;
};

using enum ztutil::NotifyCode;

class WatchManager {
 public:
  explicit WatchManager(WatchEnv* env);
  ~WatchManager();
  WatchManager(const WatchManager&) = delete;
  WatchManager& operator=(const WatchManager&) = delete;

  int createWatch(const ByteView& block);       // request 16
  int createTimed(const ByteView& block);       // request 14
  int lineWatch(const ByteView& block);         // request 19
  int cancel(uint32_t requestId);               // request 12
  void engineReset();                           // message 1708
  void startEventWait(EventWaitRecord* rec);    // 1726 .. 1732
  void freeEventWait(EventWaitRecord* rec);     // 1734
  size_t watchCount() const;
  size_t timedCount() const;
  bool hasLineWatch() const { return line_ != nullptr; }

  struct Watch;
  struct Timed;
  struct LineWatch;

 private:
  friend struct Trampolines;
  void endWatch(Watch* w, int32_t result, bool notify);
  void endTimed(Timed* t, int32_t result, bool notify);
  void finishWait(EventWaitRecord* r, int32_t result);
  void collect();
  WatchEnv* env_;
  std::list<std::unique_ptr<Watch>> watches_;
  std::list<std::unique_ptr<Timed>> timed_;
  std::unique_ptr<LineWatch> line_;
  std::vector<EventWaitRecord*> waits_;
  std::vector<std::unique_ptr<Watch>> deadWatches_;
  std::vector<std::unique_ptr<Timed>> deadTimed_;
};

}  // namespace engine
