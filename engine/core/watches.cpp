/*
 * Turns received bytes and timer expiries into the end of a client's wait. A request creates a
 * record and registers its address, as an integer, with a hook and timers of WatchEnv; the static
 * callbacks in Trampolines turn that integer back into the record and decide whether the wait is
 * over. Watches and timed requests then end in endWatch or endTimed, which release timers and
 * hook, notify the client and park the record until collect frees it on a later entry. Event waits
 * use records owned by the caller, end in finishWait by setting an event, and stay listed until
 * freeEventWait. The line watch is one shared record that reports repeatedly and lives until both
 * of its modes are off.
 */
#include "watches.h"

#include <algorithm>
#include <cstring>

namespace engine {

EventWaitRecord::EventWaitRecord() = default;
EventWaitRecord::~EventWaitRecord() = default;

// One request of createWatch. Its heap address is the callback data, so the record may change
// lists only by moving its unique_ptr, never by being copied.
struct WatchManager::Watch {
  WatchManager* mgr = nullptr;
  uint32_t id = 0;
  uint32_t type = 0;
  // The interval is the quiet delay in milliseconds for types 2 and 4; lines is the number of
  // carriage returns type 3 waits for.
  int32_t timeout = 0, interval = 0, lines = 0;
  // timer limits the whole watch, timer2 measures the quiet delay. Zero means not running, and
  // endWatch relies on that.
  uint32_t timer = 0, timer2 = 0, hook = 0;
  std::unique_ptr<ztutil::StringMatcher> matcher;
  int32_t counted = 0;
  int32_t pending = 0;  // value of a match waiting for its quiet delay
  // Set first when the watch ends, so a callback that still arrives for the parked record returns
  // without effect.
  bool dead = false;
};

struct WatchManager::Timed {
  WatchManager* mgr = nullptr;
  uint32_t id = 0, flags = 0;
  // A negative count reads up to a carriage return, otherwise count bytes complete the request.
  // first limits the wait for the first byte, between the gap after each byte.
  int32_t count = 0, first = 0, between = 0;
  // One timer id serves both limits: timedByte replaces the first-byte timer by the between-bytes
  // timer.
  uint32_t timer = 0, hook = 0;
  std::string text;
  bool dead = false;
};

// Line reporting and pattern reporting share this record, its hook and its buffer, so one mode can
// be switched off while the other goes on.
struct WatchManager::LineWatch {
  WatchManager* mgr = nullptr;
  bool lineMode = false;
  int patternType = 0;
  uint32_t hook = 0;
  std::string buffer;
  std::unique_ptr<ztutil::StringMatcher> matcher;
  // Negative means no match on the current line; lineMatched stores the matcher's value here
  // otherwise.
  int32_t match = -1;
  // Index in buffer where the text to report begins, or -1 while nothing has matched.
  int32_t textStart = -1;
  bool skipBlanks = false;
};

namespace {
constexpr int32_t kTimedOut = -6, kNoTimer = -4, kReset = -8;
// A timed request completes at this size even when its count is larger or no carriage return has
// come.
constexpr size_t kMaxTimedText = 256;
constexpr size_t kMaxWatchString = 255;
}  // namespace

// WatchEnv takes plain function pointers, so the callbacks are static and get their record through
// the integer argument. WatchManager befriends this struct to let them reach its private end
// functions.
struct Trampolines {
  using W = WatchManager::Watch;
  using T = WatchManager::Timed;
  using L = WatchManager::LineWatch;

  static void watchTimer(uintptr_t d) {
    W* w = reinterpret_cast<W*>(d);
    if (w->dead) return;
    // Comes after the dead test: a live record is not in the dead lists, so collect cannot free
    // the one in use here.
    w->mgr->collect();
    // The timer has fired, so its id is cleared before endWatch would try to stop it.
    w->timer = 0;
    w->mgr->endWatch(w, kTimedOut, true);
  }
  static void watchTimer2(uintptr_t d) {
    W* w = reinterpret_cast<W*>(d);
    if (w->dead) return;
    w->mgr->collect();
    w->timer2 = 0;
    // Silence has lasted long enough. A string watch answers the index of the string kept in
    // pending: of three strings the second has the value 0x30001 and is reported as 1. Type 2
    // answers 0.
    w->mgr->endWatch(w, (w->type == 4 || w->type == 5) ? (w->pending & 0xFFFF) : 0, true);
  }
  // Called by the matcher from inside feed. With a quiet delay the match is only remembered, and
  // watchByte withdraws it if another byte arrives before timer2 expires; without one the watch
  // ends at once.
  static bool matched(uintptr_t d, uint32_t value) {
    W* w = reinterpret_cast<W*>(d);
    if (w->dead) return false;
    if (w->type == 4 && w->interval > 0) {
      w->pending = int32_t(value);
      w->timer2 = w->mgr->env_->startTimer(uint32_t(w->interval), watchTimer2, d);
      if (!w->timer2) w->mgr->endWatch(w, kNoTimer, true);
      return false;
    }
    w->mgr->endWatch(w, int32_t(value & 0xFFFF), true);
    return false;
  }
  static void watchByte(uintptr_t d, uint8_t b) {
    W* w = reinterpret_cast<W*>(d);
    if (w->dead) return;
    w->mgr->collect();
    WatchEnv* env = w->mgr->env_;
    switch (w->type) {
      case 1:
        w->mgr->endWatch(w, 0, true);
        break;
      case 2:
        if (w->interval > 0) {
          // Each byte restarts the delay, so it is measured from the last byte received.
          if (w->timer2) env->stopTimer(w->timer2);
          w->timer2 = env->startTimer(uint32_t(w->interval), watchTimer2, d);
          if (!w->timer2) w->mgr->endWatch(w, kNoTimer, true);
        } else {
          w->mgr->endWatch(w, 0, true);
        }
        break;
      case 3:
        // Only carriage returns are counted: with lines at 2 the second one ends the watch, with 0
        // or 1 the first does.
        if (b == 13 && ++w->counted >= w->lines) w->mgr->endWatch(w, 0, true);
        break;
      default:
        if (w->timer2) {  // more text within the quiet delay: keep waiting
          env->stopTimer(w->timer2);
          w->timer2 = 0;
        }
        // The match callback may end the watch during this call. The matcher stays valid because
        // endWatch only parks the record.
        w->matcher->feed(b, matched, d);
        break;
    }
  }

  static void timedTimer(uintptr_t d) {
    T* t = reinterpret_cast<T*>(d);
    if (t->dead) return;
    t->mgr->collect();
    t->timer = 0;
    // Text that came before the timeout is delivered with result 0; only an empty request reports
    // the timeout.
    t->mgr->endTimed(t, t->text.empty() ? kTimedOut : 0, true);
  }
  static void timedByte(uintptr_t d, uint8_t b) {
    T* t = reinterpret_cast<T*>(d);
    if (t->dead) return;
    t->mgr->collect();
    bool complete = false;
    // With flag bit 0 a backspace edits instead of being stored: 'a', 'b', backspace, 'c' leaves
    // "ac". On empty text it is swallowed.
    if ((t->flags & 1) && b == 8) {
      if (!t->text.empty()) t->text.pop_back();
    } else if (t->count < 0 && b == 13) {
      // The closing carriage return is not added to the text.
      complete = true;
    } else {
      t->text.push_back(char(b));
      // A count of 3 completes with the third stored byte; a count of 0 completes with the first.
      if (t->count >= 0 && int32_t(t->text.size()) >= t->count) complete = true;
    }
    if (t->text.size() >= kMaxTimedText) complete = true;
    if (complete) {
      t->mgr->endTimed(t, 0, true);
      return;
    }
    // Without a between limit the first-byte timer is left running and so limits the whole
    // request.
    if (t->between > 0) {
      if (t->timer) t->mgr->env_->stopTimer(t->timer);
      t->timer = t->mgr->env_->startTimer(uint32_t(t->between), timedTimer, d);
    }
  }

  static bool lineMatched(uintptr_t d, uint32_t value) {
    L* l = reinterpret_cast<L*>(d);
    // The first match on a line wins; later ones are ignored until report or the line end clears
    // it. The matching byte is already in the buffer, so the buffer size is the index just behind
    // the match.
    if (l->match < 0) {
      l->match = int32_t(value);
      l->textStart = int32_t(l->buffer.size());
      l->skipBlanks = true;
    }
    return false;
  }
  static void report(L* l, size_t end) {
    size_t start = size_t(std::max(l->textStart, 0));
    std::string text = start <= end ? l->buffer.substr(start, end - start) : std::string();
    // The block is a 32-bit kind, the text and a NUL that the zero fill supplies. Kind 2 is text
    // found by a pattern, kind 1 a whole line from line mode.
    std::vector<uint8_t> data(4 + text.size() + 1, 0);
    ByteView v(data.data(), data.size());
    v.putI32(0, 2);
    v.copyIn(4, text.data(), text.size());
    l->mgr->env_->notifyData(ENG_NOTIFY_LINE, 0, data);
    // Forgetting the match lets a further match on the same line be reported too.
    l->match = -1;
    l->textStart = -1;
  }
  static void lineByte(uintptr_t d, uint8_t b) {
    L* l = reinterpret_cast<L*>(d);
    l->buffer.push_back(char(b));
    if (l->lineMode && b == '\n') {
      std::vector<uint8_t> data(4 + l->buffer.size() + 1, 0);
      ByteView v(data.data(), data.size());
      v.putI32(0, 1);
      v.copyIn(4, l->buffer.data(), l->buffer.size());
      l->mgr->env_->notifyData(ENG_NOTIFY_LINE, 0, data);
    }
    if (l->patternType != 0 && l->matcher) {
      // The byte that completes a match must not also count as the blank or line end that closes
      // the text, hence the comparison with the state before feed.
      bool had = l->match >= 0;
      l->matcher->feed(b, lineMatched, d);
      bool justMatched = !had && l->match >= 0;
      if (l->match >= 0 && !justMatched) {
        bool white = b < 128 && (b == ' ' || b == '\t' || b == '\r' || b == '\n');
        int type = l->patternType;
        // Types 2 and 4 move the start past blanks that follow the match. For the pattern "ID" and
        // the line "ID  42", type 4 reports "42", while type 3 reports an empty text at the first
        // blank.
        if ((type == 2 || type == 4) && l->skipBlanks) {
          if (white && b != '\n')
            l->textStart = int32_t(l->buffer.size());
          else
            l->skipBlanks = false;
        }
        if (type == 1 || type == 2) {
          // Types 1 and 2 report the rest of the line including its line feed.
          if (b == '\n') report(l, l->buffer.size());
        } else if (type == 3 || type == 4) {
          // Types 3 and 4 report one word; the size less one leaves out the blank that ended it.
          if (white && !(type == 4 && l->skipBlanks)) report(l, l->buffer.size() - 1);
        } else if (b == '\n') {
          // Other types report the whole buffered line from its start, whatever position matched.
          l->textStart = 0;
          report(l, l->buffer.size());
        }
      }
    }
    // The buffer never grows past 256 bytes. A longer line starts afresh there, and a match still
    // waiting for its end is dropped.
    if (b == '\n' || l->buffer.size() >= 256) {
      l->buffer.clear();
      l->textStart = -1;
      l->match = -1;
      l->skipBlanks = false;
    }
  }

  static void waitTimer(uintptr_t d);
  static void waitByte(uintptr_t d, uint8_t b);
  static void waitRun(uintptr_t d, const uint8_t* bytes, size_t n);
  static bool waitMatched(uintptr_t d, uint32_t value);
};

WatchManager::WatchManager(WatchEnv* env) : env_(env) {}

WatchManager::~WatchManager() {
  // endWatch and endTimed erase from the lists, so the records are gathered first and ended from
  // the copy. The environment must still accept calls at this point.
  std::vector<Watch*> ws;
  for (auto& w : watches_) ws.push_back(w.get());
  for (Watch* w : ws) endWatch(w, 0, false);
  std::vector<Timed*> ts;
  for (auto& t : timed_) ts.push_back(t.get());
  for (Timed* t : ts) endTimed(t, 0, false);
  collect();
  watches_.clear();
  timed_.clear();
  if (line_ && line_->hook) env_->removeHook(line_->hook);
  // Wait records belong to their callers: they are unhooked and marked unlisted, but not freed,
  // and their events are not set.
  for (EventWaitRecord* r : waits_) {
    if (r->hook) env_->removeHook(r->hook);
    if (r->timer) env_->stopTimer(r->timer);
    r->hook = r->timer = 0;
    r->listed = false;
  }
}

// Frees parked records. Callbacks call it only after finding their own record alive, requests call
// it on entry, so no record is freed while one of its own callbacks is still using it.
void WatchManager::collect() {
  deadWatches_.clear();
  deadTimed_.clear();
}

size_t WatchManager::watchCount() const { return watches_.size(); }
size_t WatchManager::timedCount() const { return timed_.size(); }

// Single way out for a registered watch; a second call does nothing. The flag is set before the
// environment is called, so a nested call finds the watch already ended.
void WatchManager::endWatch(Watch* w, int32_t result, bool notify) {
  if (w->dead) return;
  w->dead = true;
  if (w->timer) env_->stopTimer(w->timer);
  if (w->timer2) env_->stopTimer(w->timer2);
  if (w->hook) env_->removeHook(w->hook);
  w->timer = w->timer2 = w->hook = 0;
  // Counterpart of the call with false made when the watch was registered.
  env_->setLinkStatus(8, true);
  if (notify) env_->notifyValue(ENG_NOTIFY_WATCH_RESULT, result, int32_t(w->id));
  // The record may be on the stack of its own callback: it is freed at the next entry.
  for (auto it = watches_.begin(); it != watches_.end(); ++it)
    if (it->get() == w) {
      deadWatches_.push_back(std::move(*it));
      watches_.erase(it);
      break;
    }
}

void WatchManager::endTimed(Timed* t, int32_t result, bool notify) {
  if (t->dead) return;
  t->dead = true;
  if (t->timer) env_->stopTimer(t->timer);
  if (t->hook) env_->removeHook(t->hook);
  t->timer = t->hook = 0;
  env_->setLinkStatus(8, true);
  if (notify) {
    // Sixteen bytes of header, the text and two zero bytes: a text of 5 bytes gives a block of 23
    // with the length 5 at offset 8 and the result at offset 12.
    std::vector<uint8_t> block(t->text.size() + 18, 0);
    ByteView v(block.data(), block.size());
    v.put16(0, 0x2000);
    v.put16(2, 0);
    v.put32(4, t->id);
    v.putI32(8, int32_t(t->text.size()));
    v.putI32(12, result);
    v.copyIn(16, t->text.data(), t->text.size());
    env_->notifyBlock(ENG_NOTIFY_TIMED_DATA, block);
  }
  for (auto it = timed_.begin(); it != timed_.end(); ++it)
    if (it->get() == t) {
      // Parked, not freed, because timedByte or timedTimer may still be running on this record.
      deadTimed_.push_back(std::move(*it));
      timed_.erase(it);
      break;
    }
}

// Answers 0 when registered, 65535 for an unknown type and -4 when a string, timer or hook is
// refused. The watch enters the list only after everything succeeded, so failures before that stop
// their own timers.
int WatchManager::createWatch(const ByteView& b) {
  collect();
  uint32_t type = b.u32(8);
  if (type < 1 || type > 5) return 65535;
  auto w = std::make_unique<Watch>();
  w->mgr = this;
  w->id = b.u32(4);
  w->type = type;
  w->timeout = b.i32(12);
  // Type 5 ignores the block's interval, which makes matched report its strings without a quiet
  // delay.
  w->interval = type == 5 ? 0 : b.i32(16);
  w->lines = b.i32(24);
  uintptr_t d = reinterpret_cast<uintptr_t>(w.get());
  if (type == 4 || type == 5) {
    uint32_t n = b.u16(28);
    std::vector<std::pair<std::string, uint32_t>> strings;
    size_t off = 32;
    w->matcher = std::make_unique<ztutil::StringMatcher>();
    for (uint32_t i = 0; i < n; ++i) {
      // Every string must lie inside the request block and keep to its 255 bytes.
      uint32_t len = b.u32(off);
      if (!b.has(off, 4) || len > kMaxWatchString || !b.has(off + 4, len)) return -4;
      if (len > 0) {
        std::string s(reinterpret_cast<const char*>(b.data() + off + 4), len);
        // The string count goes in the high half and the index in the low half; the count is a
        // 16-bit field, so the index fits. Empty strings are not added but still use up their
        // index.
        if (!w->matcher->add(s, (n << 16) + i)) return -4;
      }
      // An entry takes its 4-byte length, the text and 4 more bytes: a string of 3 bytes at offset
      // 32 puts the next entry at 43.
      off += len + 8;
    }
  }
  if (w->timeout > 0) {
    w->timer = env_->startTimer(uint32_t(w->timeout), Trampolines::watchTimer, d);
    if (!w->timer) return -4;
  }
  // The quiet delay starts with the request, so a line that stays silent from the beginning also
  // ends the watch.
  if (type == 2 && w->interval > 0) {
    w->timer2 = env_->startTimer(uint32_t(w->interval), Trampolines::watchTimer2, d);
    if (!w->timer2) {
      if (w->timer) env_->stopTimer(w->timer);
      return -4;
    }
  }
  w->hook = env_->addHook(Trampolines::watchByte, d);
  if (!w->hook) {
    if (w->timer) env_->stopTimer(w->timer);
    if (w->timer2) env_->stopTimer(w->timer2);
    return -4;
  }
  // Moving the pointer leaves the record where it is, so the address given to the hook and timers
  // stays valid.
  watches_.push_back(std::move(w));
  env_->setLinkStatus(8, false);
  return 0;
}

// Answers 1 when registered and 0 on failure, the reverse of createWatch. Without a positive first
// limit the request waits for its first byte indefinitely.
int WatchManager::createTimed(const ByteView& b) {
  collect();
  auto t = std::make_unique<Timed>();
  t->mgr = this;
  t->id = b.u32(4);
  t->flags = b.u32(8);
  t->count = b.i32(12);
  t->first = b.i32(16);
  t->between = b.i32(20);
  uintptr_t d = reinterpret_cast<uintptr_t>(t.get());
  if (t->first > 0) {
    t->timer = env_->startTimer(uint32_t(t->first), Trampolines::timedTimer, d);
    if (!t->timer) return 0;
  }
  t->hook = env_->addHook(Trampolines::timedByte, d);
  if (!t->hook) {
    if (t->timer) env_->stopTimer(t->timer);
    return 0;
  }
  timed_.push_back(std::move(t));
  env_->setLinkStatus(8, false);
  return 1;
}

// Sub-code 1 turns line mode on and 3 off; 2 sets a pattern and 4 drops it. The record is made on
// demand.
int WatchManager::lineWatch(const ByteView& b) {
  collect();
  uint32_t sub = b.u32(4);
  if (!line_) {
    line_ = std::make_unique<LineWatch>();
    line_->mgr = this;
  }
  LineWatch* l = line_.get();
  auto ensureHook = [&]() {
    if (!l->hook) l->hook = env_->addHook(Trampolines::lineByte, reinterpret_cast<uintptr_t>(l));
    return l->hook != 0;
  };
  int rc = 0;
  switch (sub) {
    case 1:
      if (!ensureHook()) return -1;
      l->lineMode = true;
      break;
    case 2: {
      // The pattern text ends at its NUL or at the end of the request block.
      size_t len = b.textLength(9);
      // The clamp keeps the start pointer within a block shorter than 9 bytes.
      std::string pat(reinterpret_cast<const char*>(b.data() + std::min<size_t>(9, b.size())), len);
      l->matcher = std::make_unique<ztutil::StringMatcher>();
      // The old matcher is already replaced here, so a refused pattern also ends the previous one;
      // line mode is not touched.
      if (!ensureHook() || pat.empty() || !l->matcher->add(pat, 0)) {
        l->patternType = 0;
        l->matcher.reset();
        rc = -1;
        break;
      }
      l->patternType = b.u8(8);
      l->match = -1;
      l->textStart = -1;
      break;
    }
    case 3: l->lineMode = false; break;
    case 4:
      l->patternType = 0;
      l->matcher.reset();
      break;
    default: break;
  }
  // The hook and the record go once neither mode needs them; the next request starts with an empty
  // buffer.
  if (!l->lineMode && l->patternType == 0) {
    if (l->hook) env_->removeHook(l->hook);
    line_.reset();
  }
  return rc;
}

int WatchManager::cancel(uint32_t id) {
  collect();
  for (auto& t : timed_)
    if (id == 0 || t->id == id) {
      endTimed(t.get(), 0, false);
      // endTimed has erased the element this loop stands on, so the loop cannot continue.
      break;
    }
  std::vector<Watch*> ws;
  // Id 0 selects every watch. They are gathered first because endWatch changes the list.
  for (auto& w : watches_)
    if (id == 0 || w->id == id) ws.push_back(w.get());
  for (Watch* w : ws) endWatch(w, 0, false);
  collect();
  return 0;
}

void WatchManager::engineReset() {
  collect();
  // Timed requests are answered as watches are: the watch result -8 with their request id.
  std::vector<Timed*> ts;
  for (auto& t : timed_) ts.push_back(t.get());
  for (Timed* t : ts) {
    uint32_t id = t->id;
    // The data block is suppressed, so text received so far is dropped and the client gets only
    // the value notification.
    endTimed(t, kReset, false);
    env_->notifyValue(ENG_NOTIFY_WATCH_RESULT, kReset, int32_t(id));
  }
  std::vector<Watch*> ws;
  for (auto& w : watches_) ws.push_back(w.get());
  for (Watch* w : ws) endWatch(w, kReset, true);
  // Every pending event-signalled wait is woken, not only the first.
  for (EventWaitRecord* r : waits_)
    if (!r->done) finishWait(r, kReset);
  collect();
}

// ---------------- event-signalled waits ----------------

void WatchManager::finishWait(EventWaitRecord* r, int32_t result) {
  if (r->done) return;
  r->done = true;
  // A result of 0 leaves the field as it is, which keeps the timeout that waitTimer may have
  // stored.
  if (result) r->result = result;
  if (r->hook) env_->removeHook(r->hook);
  if (r->timer) env_->stopTimer(r->timer);
  r->hook = r->timer = 0;
  // Comes last: the event may wake another thread that reads the record, so result, hook and timer
  // must be settled.
  env_->setEvent(r->event);
}

void Trampolines::waitTimer(uintptr_t d) {
  EventWaitRecord* r = reinterpret_cast<EventWaitRecord*>(d);
  WatchManager* m = static_cast<WatchManager*>(r->engineContext);
  r->timer = 0;
  if (r->done) return;
  // Expiry is the normal end of a quiet delay. Only an input wait that has received nothing counts
  // it as a timeout; partial input keeps its result.
  if (r->message == MSG_WAIT_INPUT && r->value == 0) r->result = kTimedOut;
  m->finishWait(r, 0);
}

bool Trampolines::waitMatched(uintptr_t d, uint32_t value) {
  EventWaitRecord* r = reinterpret_cast<EventWaitRecord*>(d);
  WatchManager* m = static_cast<WatchManager*>(r->engineContext);
  // For string waits value holds the index of the matched string and count the quiet delay in
  // milliseconds that must follow it.
  r->value = int32_t(value);
  if (r->count > 0) {
    r->timer = m->env_->startTimer(uint32_t(r->count), waitTimer, d);
    if (!r->timer) m->finishWait(r, kNoTimer);
  } else {
    m->finishWait(r, 0);
  }
  return false;
}

// A string wait takes the run through its matcher (the prompt's quiet timer stops at the first
// byte after a match, as byte by byte); the other waits take it byte by byte.
void Trampolines::waitRun(uintptr_t d, const uint8_t* bytes, size_t n) {
  EventWaitRecord* r = reinterpret_cast<EventWaitRecord*>(d);
  WatchManager* m = static_cast<WatchManager*>(r->engineContext);
  if (r->message != MSG_WAIT_STRINGS && r->message != MSG_WAIT_STRINGS_ALT) {
    for (size_t k = 0; k < n && !r->done; ++k) waitByte(d, bytes[k]);
    return;
  }
  size_t k = 0;
  // Each pass goes on from where feedRun stopped. If bytes remain after a match, the timer that
  // waitMatched just started is stopped again, since the line was not quiet.
  while (k < n && !r->done && r->matcher) {
    if (r->timer) {
      m->env_->stopTimer(r->timer);
      r->timer = 0;
    }
    k += r->matcher->feedRun(bytes + k, n - k, waitMatched, d);
  }
}

void Trampolines::waitByte(uintptr_t d, uint8_t b) {
  EventWaitRecord* r = reinterpret_cast<EventWaitRecord*>(d);
  WatchManager* m = static_cast<WatchManager*>(r->engineContext);
  if (r->done) return;
  WatchEnv* env = m->env_;
  switch (r->message) {
    case MSG_WAIT_DATA:
      m->finishWait(r, 0);
      break;
    case MSG_WAIT_LINES:
      // The count is used up in place: 2 ends on the second carriage return.
      if (b == 13 && --r->count <= 0) m->finishWait(r, 0);
      break;
    case MSG_WAIT_QUIET:
      if (r->count > 0) {
        if (r->timer) env->stopTimer(r->timer);
        r->timer = env->startTimer(uint32_t(r->count), waitTimer, d);
        if (!r->timer) m->finishWait(r, kNoTimer);
      } else {
        m->finishWait(r, 0);
      }
      break;
    case MSG_WAIT_STRINGS:
    case MSG_WAIT_STRINGS_ALT:
      if (r->timer) {
        env->stopTimer(r->timer);
        r->timer = 0;
      }
      if (r->matcher) r->matcher->feed(b, waitMatched, d);
      break;
    case MSG_WAIT_INPUT: {
      char* buf = r->answer ? *r->answer : nullptr;
      // Without a stated size the buffer is taken to hold count bytes and a NUL, so a count of 10
      // gives 11.
      size_t cap = r->answerSize ? r->answerSize : size_t(std::max(r->count, 0)) + 1;
      bool toCr = r->flags & 2;
      if ((r->flags & 1) && b == 8) {
        if (r->value > 0) --r->value;
      } else {
        // Bytes beyond the count (or the buffer) are not stored; the CR that ends a line's
        // input is part of it.
        if (buf && r->value < r->count && size_t(r->value) + 1 < cap) {
          buf[r->value] = char(b);
          buf[r->value + 1] = 0;
        }
        // The value advances even where the buffer was too small to store the byte, so the wait
        // still ends at its count.
        if (r->value < r->count) ++r->value;
      }
      // In line mode only the carriage return ends the wait and surplus bytes are ignored;
      // otherwise reaching the count does.
      if ((toCr && b == 13) || (!toCr && r->value >= r->count)) {
        m->finishWait(r, 0);
        return;
      }
      if (r->timer) env->stopTimer(r->timer);
      // Any byte ends the first-byte limit; without a character limit no timer runs from here on.
      r->timer = r->charTimeout > 0 ? env->startTimer(uint32_t(r->charTimeout), waitTimer, d) : 0;
      if (r->charTimeout > 0 && !r->timer) m->finishWait(r, kNoTimer);
      break;
    }
    default: break;
  }
}

void WatchManager::startEventWait(EventWaitRecord* r) {
  collect();
  if (!r || r->listed) return;
  r->listed = true;
  r->done = false;
  r->engineContext = this;
  // Listed before anything can fail: a failed start sets the event with -4 at once, and the caller
  // still gives the record back through freeEventWait.
  waits_.push_back(r);
  env_->setLinkStatus(8, false);
  uintptr_t d = reinterpret_cast<uintptr_t>(r);
  switch (r->message) {
    case MSG_WAIT_QUIET:
      if (r->count > 0) {
        r->timer = env_->startTimer(uint32_t(r->count), Trampolines::waitTimer, d);
        if (!r->timer) return finishWait(r, kNoTimer);
      }
      break;
    case MSG_WAIT_STRINGS:
    case MSG_WAIT_STRINGS_ALT: {
      r->matcher = std::make_unique<ztutil::StringMatcher>();
      // At most 4096 strings are looked at. Null and empty ones are skipped but keep their index.
      for (int32_t i = 0; i < std::clamp(r->stringCount, 0, 4096); ++i)
        if (r->strings && r->strings[i] && r->strings[i][0] && !r->matcher->add(r->strings[i], uint32_t(i)))
          return finishWait(r, kNoTimer);
      break;
    }
    case MSG_WAIT_INPUT:
      if (r->firstTimeout > 0) {
        r->timer = env_->startTimer(uint32_t(r->firstTimeout), Trampolines::waitTimer, d);
        if (!r->timer) return finishWait(r, kNoTimer);
      }
      break;
    default: break;
  }
  // Runs of bytes are preferred; the byte hook serves where the environment offers no run hook.
  r->hook = env_->addRunHook(Trampolines::waitRun, d);
  if (!r->hook) r->hook = env_->addHook(Trampolines::waitByte, d);
  if (!r->hook) finishWait(r, kNoTimer);
}

void WatchManager::freeEventWait(EventWaitRecord* r) {
  collect();
  auto it = std::find(waits_.begin(), waits_.end(), r);
  // A record that is not listed is left alone, so the link status is given back only for a wait
  // that was started.
  if (it == waits_.end()) return;
  waits_.erase(it);
  env_->setLinkStatus(8, true);
  if (r->hook) env_->removeHook(r->hook);
  if (r->timer) env_->stopTimer(r->timer);
  r->hook = r->timer = 0;
  r->matcher.reset();
  r->listed = false;
}

}  // namespace engine
