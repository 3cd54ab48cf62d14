// The RIPscrip emulation, engine side: the ANSI emulation plus a recogniser of RIPscrip
// command lines, which collects them in a command ring and hands them to the client through
// the RIPscrip text channel (notification 30046, the client answers with sub-code 22).
#include <algorithm>
#include <deque>
#include <iterator>
#include <vector>

#include "terminal.h"
#include "watches.h"
#include "ztutil/conn.h"

namespace engine {

namespace {
constexpr size_t kRingSize = 4000;        // holds kRingSize - 1 bytes, as a ring does
constexpr size_t kLowRoom = 17;           // input is throttled below this much room
constexpr uint32_t kStallMs = 3000;       // a client that has not answered by then is silent
constexpr size_t kMaxRing = 256 * 1024;   // a silent client's commands wait up to this much
}  // namespace

struct RipState {
  std::deque<uint8_t> ring;
  size_t capacity = kRingSize;
  int line = 0;
  bool off = false;
  bool throttled = false;
  bool silent = false;  // the client did not drain the channel in time: no more throttling
  // A "more is waiting" notification is out and the client has not answered it yet: one is
  // enough. Each answer that finds the channel not yet fetched begets just one more, so the
  // round trips of a long line grow with its length, never with its square.
  bool pendingNoted = false;
  size_t dropped = 0;
  WatchEnv* env = nullptr;
  uint32_t timer = 0;
  // Link hold bits (64, 128, 256) set for the client and not yet released by it, and the timer
  // that releases them when the client does not.
  uint32_t holds = 0;
  uint32_t holdTimer = 0;
  ~RipState() {
    if (timer && env) env->stopTimer(timer);
    if (holdTimer && env) env->stopTimer(holdTimer);
  }
  size_t room() const { return capacity - 1 - std::min(ring.size(), capacity - 1); }
  // The throttle follows the ring's own size; the room beyond it only keeps late bytes.
  size_t nominalRoom() const { return kRingSize - 1 - std::min(ring.size(), kRingSize - 1); }
};

namespace {

RipState& rip(Terminal& t) {
  if (!t.rip) {
    t.rip = std::make_shared<RipState>();
    t.rip->env = dynamic_cast<WatchEnv*>(t.host);
  }
  return *t.rip;
}

void stopStallTimer(RipState& r) {
  if (r.timer && r.env) r.env->stopTimer(r.timer);
  r.timer = 0;
}

void setThrottle(Terminal& t, bool on);

// The client has not drained the channel for kStallMs: input resumes and the ring grows to
// keep what waits, so a missing or hung RIPscrip window never stalls the session.
void stallTimeout(uintptr_t data) {
  Terminal& t = *reinterpret_cast<Terminal*>(data);
  if (!t.rip) return;
  RipState& r = *t.rip;
  r.timer = 0;
  if (!r.throttled) return;
  r.silent = true;
  setThrottle(t, false);
}

void setThrottle(Terminal& t, bool on) {
  RipState& r = rip(t);
  if (on == r.throttled) return;
  r.throttled = on;
  t.host->setLinkStatus(ztutil::LINK_RIP_THROTTLE, on);
  if (!on) {
    stopStallTimer(r);
  } else if (r.env) {
    r.timer = r.env->startTimer(kStallMs, stallTimeout, reinterpret_cast<uintptr_t>(&t));
  }
  // Without a timer service the throttle cannot be timed: it is not held.
  if (on && !r.timer) {
    r.throttled = false;
    r.silent = true;
    t.host->setLinkStatus(ztutil::LINK_RIP_THROTTLE, false);
  }
}

void stopHoldTimer(RipState& r) {
  if (r.holdTimer && r.env) r.env->stopTimer(r.holdTimer);
  r.holdTimer = 0;
}

// A hold the client has not released within kStallMs ends here: the client counts as silent
// and no further holds are set until it answers again, so a missing RIPscrip window never
// stops the line for good.
void holdTimeout(uintptr_t data) {
  Terminal& t = *reinterpret_cast<Terminal*>(data);
  if (!t.rip) return;
  RipState& r = *t.rip;
  r.holdTimer = 0;
  for (uint32_t bit : {64u, 128u, 256u})
    if (r.holds & bit) t.host->setLinkStatus(bit, false);
  r.holds = 0;
  r.silent = true;
  setThrottle(t, false);
}

// Holds the line for the client (bits 64, 128, 256) with a bounded wait; a silent client gets
// no hold, and without a timer service a hold could not end, so none is set.
void setHold(Terminal& t, uint32_t bit) {
  RipState& r = rip(t);
  if (r.silent || !r.env) return;
  if (!r.holdTimer) r.holdTimer = r.env->startTimer(kStallMs, holdTimeout, reinterpret_cast<uintptr_t>(&t));
  if (!r.holdTimer) return;
  r.holds |= bit;
  t.host->setLinkStatus(bit, true);
}

// Moves waiting ring text into the RIPscrip channel; answers the bytes left in the ring.
size_t moveToChannel(Terminal& t) {
  RipState& r = rip(t);
  std::string& text = t.ripTracker.ripText;
  bool wasEmpty = text.empty();
  size_t n = r.ring.size(), len = text.size();
  if (len + n <= 197) {
    text.append(r.ring.begin(), r.ring.end());
    r.ring.clear();
  } else {
    // Only a piece moved now gets the '|' and the continuation: a text the client has not
    // fetched yet is left as it is, since more than 199 bytes would be cut off in the record
    // (losing the continuation's CR and joining the command to the next piece).
    if (len < 195) {
      size_t k = 195 - len;
      text.append(r.ring.begin(), r.ring.begin() + ptrdiff_t(k));
      r.ring.erase(r.ring.begin(), r.ring.begin() + ptrdiff_t(k));
      // A backslash keeps the byte it escapes: the piece never ends inside an escape.
      if (text.back() == '\\' && !r.ring.empty()) {
        text.push_back(char(r.ring.front()));
        r.ring.pop_front();
      }
      if (!r.ring.empty() && r.ring.front() == '|') {
        text.push_back('|');
        r.ring.pop_front();
      }
      uint8_t next = r.ring.empty() ? 0 : r.ring.front();
      if (next != 1 && next != 2 && next != '!') text += "\\\r";
    }
    setHold(t, 256);
  }
  if (wasEmpty && !text.empty()) {
    t.ripTracker.sizeChanged = 0;
    if (t.tracker.hasChanges()) t.host->notify(ENG_NOTIFY_SCREEN_UPDATE, t.tracker.kind);
    t.host->notify(ENG_NOTIFY_SCREEN_UPDATE, t.ripTracker.kind);
  }
  return r.ring.size();
}

void flush(Terminal& t) {
  if (!t.rip || t.rip->ring.empty()) return;
  if (moveToChannel(t) > 0 && !t.rip->pendingNoted) {
    t.rip->pendingNoted = true;
    t.host->notify(ENG_NOTIFY_RIP_PENDING, 0);
  }
  if (t.rip->nominalRoom() >= kLowRoom) setThrottle(t, false);
}

void requestedFlush(Terminal& t) {
  flush(t);
  if (t.ripPendingResize) setHold(t, 64);
  if (t.ripPendingFlush) setHold(t, 128);
}

void push(Terminal& t, uint8_t c) {
  RipState& r = rip(t);
  // Bytes that still arrive while the input is held are kept: the ring grows.
  if (r.room() == 0 && r.capacity < kMaxRing) r.capacity = std::min(kMaxRing, r.capacity * 2);
  if (r.room() == 0) {
    ++r.dropped;  // only a client that never answers gets here, after kMaxRing bytes
    return;
  }
  r.ring.push_back(c);
}

void collect(Terminal& t, uint8_t c) {
  RipState& r = rip(t);
  push(t, c);
  if (r.nominalRoom() < kLowRoom && !r.silent && !r.throttled) {
    setThrottle(t, true);
    // The command is continued where the ring filled, once: the bytes that still come while
    // the input is held join the same command (a continuation after each of them would make
    // the ring grow threefold with every late byte).
    if (c != '\\' && c != 13 && c != 10 && c != '!' && c != 1 && c != 2) {
      push(t, '\\');
      push(t, 13);
      requestedFlush(t);
    }
  }
}

void show(Terminal& t, uint8_t c) {
  t.state = 0;
  if (c < 32 && c != 1 && c != 2) {
    trmParseChar(t, c);  // line ends and escapes act as they do in the ANSI emulation
    return;
  }
  t.rxChar = c;
  t.slots.putChar(t);
}

void takeBackAndShow(Terminal& t) {
  RipState& r = rip(t);
  if (r.ring.empty()) return;
  uint8_t last = r.ring.back();
  r.ring.pop_back();
  show(t, last);
}

void recognise(Terminal& t) {
  uint8_t c = t.rxChar;
  RipState& r = rip(t);
  if (c == 0) return;
  if (r.off) {
    show(t, c);
    return;
  }
  auto afterLineEnd = [&] {
    if (c == 1 || c == 2 || c == '!') {
      r.line = 2;
      collect(t, c);
    } else if (c == 10 || c == 13) {
      r.line = 1;
      show(t, c);
    } else {
      r.line = 0;
      show(t, c);
    }
  };
  // Not a command after all: the held character and this one are shown as text.
  auto notACommand = [&] {
    takeBackAndShow(t);
    r.line = 0;
    show(t, c);
  };
  switch (r.line) {
    case 0:
      if (c == 1 || c == 2 || (c == '!' && t.curCol == 0)) {
        r.line = 2;
        collect(t, c);
      } else if (c == 10 || c == 13) {
        r.line = 1;
        show(t, c);
      } else {
        show(t, c);
      }
      break;
    case 1: afterLineEnd(); break;
    case 2:
      if (c == '|') {
        r.line = 3;
        collect(t, c);
      } else {
        notACommand();
      }
      break;
    case 3:
      if (c == '*' || c == 'w') t.ripPendingResize = true;
      if (c == 'H' || c == 'e' || c == 'g') t.ripPendingFlush = true;
      r.line = c == '\\' ? 4 : 35;
      collect(t, c);
      break;
    case 4:
      // An escaped bar or backslash is part of the command's text.
      if (c == 10 || c == '!' || c == '$' || c == '(' || c == ')' || c == '[' || c == ']' || c == '|' ||
          c == '\\') {
        r.line = 35;
        collect(t, c);
      } else if (c == 13) {
        collect(t, c);
      } else {
        notACommand();
      }
      break;
    case 5:
      if (c == 10) {
        r.line = 0;
        t.state = 0;
      } else {
        afterLineEnd();
      }
      break;
    default:  // 35: inside a command
      if (c == 13) {
        r.line = 5;
        collect(t, c);
        requestedFlush(t);
      } else if (c == '\\') {
        r.line = 4;
        collect(t, c);
      } else if (c == '|') {
        r.line = 3;
        collect(t, c);
        requestedFlush(t);
      } else {
        collect(t, c);
      }
      break;
  }
}

void versionReply(Terminal& t) {
  int p = t.paramAt(0);
  if (p == 1)
    rip(t).off = true;
  else if (p == 2)
    rip(t).off = false;
  else
    t.sendToHost("RIPSCRIP015400");
}

int ripReset(Terminal& t, int full) {
  ansiReset(t, full);
  RipState& r = rip(t);
  r.off = false;
  r.line = 0;
  // The reset forgets the commands the holds wait for: their holds go with them.
  uint32_t release = r.holds & ((t.ripPendingResize ? 64u : 0u) | (t.ripPendingFlush ? 128u : 0u));
  t.ripPendingResize = t.ripPendingFlush = false;
  if (release) ripRelease(t, release);
  return 0;
}

void ripShutdown(Terminal& t, bool freeArrays) {
  // Leaving RIPscrip never leaves the input held.
  if (t.rip) {
    setThrottle(t, false);
    if (t.rip->holds) ripRelease(t, t.rip->holds);
  }
  t.ripPendingResize = t.ripPendingFlush = false;
  if (freeArrays) t.rip.reset();  // the stop deletes the command ring
  dispShutdown(t, freeArrays);
}

// The RIPscrip table is the ANSI table with the RIPscrip rows: it is built from the ANSI
// table as loaded, so both share every action.
void loadRipTable(Terminal& t) {
  std::vector<std::vector<SeqEntry>> g(size_t(t.stateGroups));
  for (int s = 0; s < t.stateGroups; ++s)
    g[size_t(s)].assign(t.seqRows.begin() + t.stateStart[size_t(s)],
                        t.seqRows.begin() + t.stateStart[size_t(s)] + t.stateCount[size_t(s)]);
  const SeqEntry mark{kMarker, 0, 0, act::nop};
  std::vector<SeqEntry> out;
  auto group = [&](size_t s, int from, int to) {
    if (s >= g.size()) return;
    for (SeqEntry e : g[s]) {
      if (e.next == from) e.next = uint8_t(to);
      out.push_back(e);
    }
  };
  out.push_back(mark);  // 0
  out.push_back({5, 0x01, 0x02, recognise});
  out.push_back({5, '!', '!', recognise});
  if (!g.empty())
    for (const SeqEntry& e : g[0])
      if (e.action != act::zezuvDetect && !(e.first == '.' && e.last == '.')) out.push_back(e);
  out.push_back(mark);  // 1
  group(1, -1, -1);
  out.push_back(mark);  // 2
  out.push_back({0, '!', '!', versionReply});
  group(2, 5, 4);
  out.push_back(mark);  // 3
  group(3, -1, -1);
  out.push_back(mark);  // 4: what ANSI holds in state 5
  group(5, 5, 4);
  out.push_back(mark);  // 5
  out.push_back({5, 0x00, 0xFF, recognise});
  t.loadTable(out.data(), out.size());
}

}  // namespace

void ripRelease(Terminal& t, uint32_t bits) {
  t.host->setLinkStatus(bits, false);
  if (!t.rip) return;
  RipState& r = *t.rip;
  r.holds &= ~bits;
  r.silent = false;  // the client answers again
  if (!r.holds) stopHoldTimer(r);
}

void ripFlush(Terminal& t) {
  if (!t.rip) return;
  t.rip->silent = false;  // the client answers again
  t.rip->pendingNoted = false;
  flush(t);
}

bool initRipscrip(Terminal& t, bool first) {
  if (!initAnsi(t, first)) return false;
  loadRipTable(t);
  t.slots.resetEmulation = ripReset;
  t.slots.shutdown = ripShutdown;
  t.wrapRequest = true;
  t.kmapLoad(3385, t.keyTables[0]);
  t.kmapLoad(3401, t.keyTables[1]);
  t.slots.keyPress = keyAnsi;
  t.setCharMap(true);
  ripReset(t, 0);
  t.highestPrintable = 0;
  return true;
}

}  // namespace engine
