// In-process test harness: an engine session behind a recording link (replies, notifications,
// fake timers on a fake clock, data hooks, published blocks), fed bytes as the connection
// layer would feed them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "session.h"

namespace enginetest {

using namespace engine;

// One recorded notification. The notify call that made it decides which fields count: notifyValue
// fills value and id, notifyData value and block, notifyBlock only the block, and the rest stay
// zero or empty.
struct Note {
  uint32_t code;
  int32_t value;     // 16-bit value, or the result of a value block
  int32_t id = 0;    // request id of a value block
  std::vector<uint8_t> block;
};

// Time stands still here until advance() is called, so a timer can't fire while bytes are being
// fed.
class TestLink : public EngineLink {
 public:
  std::string replies;
  std::vector<Note> notes;
  std::vector<std::string> commands;
  std::vector<plat::HANDLE> events;
  uint32_t status = 0;
  bool lineEndLf = false;
  uint64_t now = 0;
  bool failTimers = false;
  struct Timer {
    uint64_t due;
    WatchEnv::TimerFn fn;
    uintptr_t data;
  };
  // One-shot timers by id. Ids rise from 1, which keeps 0 free as startTimer's failure answer.
  std::map<uint32_t, Timer> timers;
  uint32_t nextTimer = 1;
  struct Hook {
    uint32_t id;
    WatchEnv::HookFn fn;
    uintptr_t data;
  };
  std::vector<Hook> hooks;
  uint32_t nextHook = 1;
  std::map<int, std::vector<uint8_t>> published;

  // Bytes wait in pending and show up in replies only after flushPort, so a test also sees whether
  // the flush came.
  void putByte(uint8_t b) override { pending += char(b); }
  void flushPort() override {
    replies += pending;
    pending.clear();
  }
  void textCommand(const char* c) override { commands.push_back(c); }
  // The cast keeps the sign: 0xFFFF is recorded as -1, not 65535.
  void notify(uint32_t code, uint16_t v) override { notes.push_back({code, int16_t(v), 0, {}}); }
  void notifyValue(uint32_t code, int32_t r, int32_t id) override { notes.push_back({code, r, id, {}}); }
  void notifyBlock(uint32_t code, const std::vector<uint8_t>& b) override { notes.push_back({code, 0, 0, b}); }
  void notifyData(uint32_t code, int32_t v, const std::vector<uint8_t>& d) override { notes.push_back({code, v, 0, d}); }
  // bit is a mask, not a bit number; the other bits keep their state.
  void setLinkStatus(uint32_t bit, bool on) override { status = on ? (status | bit) : (status & ~bit); }
  void setLineEndMode(bool lf) override { lineEndLf = lf; }
  // Pauses of the text to the host (request 10).
  std::vector<uint32_t> pauses;
  int pauseSending(uint32_t ms) override {
    pauses.push_back(ms);
    return 1;
  }
  // The port's line settings, when the test gives the session a line.
  bool lineKnown = false;
  int32_t lineSpeed = 0;
  int lineBits = 0;
  char lineParity = 'N';
  bool lineSettings(int32_t* speed, int* bits, char* parity) override {
    if (!lineKnown) return false;
    *speed = lineSpeed;
    *bits = lineBits;
    *parity = lineParity;
    return true;
  }
  uint32_t startTimer(uint32_t ms, WatchEnv::TimerFn fn, uintptr_t d) override {
    if (failTimers) return 0;
    uint32_t id = nextTimer++;
    // due is an absolute time on the fake clock. Even a 0 ms timer waits for the next advance().
    timers[id] = {now + ms, fn, d};
    return id;
  }
  void stopTimer(uint32_t id) override { timers.erase(id); }
  uint32_t addHook(WatchEnv::HookFn fn, uintptr_t d) override {
    hooks.push_back({nextHook, fn, d});
    return nextHook++;
  }
  void removeHook(uint32_t id) override {
    hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.id == id; }), hooks.end());
  }
  void setEvent(plat::HANDLE e) override { events.push_back(e); }
  uint32_t publish(Slot slot, const void* data, size_t size) override {
    // A slot holds a copy of its latest data only; publishing again replaces it and returns the
    // same id.
    auto& v = published[slot];
    v.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return uint32_t(slot) + 100;
  }
  // Runs every timer due up to now + ms, in order of due time.
  void advance(uint64_t ms) {
    // Fixed before the loop because now moves inside it. With now at 0, advance(100) and a 30 ms
    // timer that restarts itself, the callback runs at 30, 60 and 90; the one due at 120 stays,
    // and now ends at 100.
    uint64_t end = now + ms;
    for (;;) {
      auto it = std::min_element(timers.begin(), timers.end(),
                                 [](auto& a, auto& b) { return a.second.due < b.second.due; });
      if (it == timers.end() || it->second.due > end) break;
      now = it->second.due;
      // Copied and erased before the call, since the callback may start or stop timers itself.
      Timer t = it->second;
      timers.erase(it);
      t.fn(t.data);
    }
    now = end;
  }
  // Hooks see each byte (a copy of the list: hooks may go while they run).
  void runHooks(uint8_t b) {
    std::vector<uint32_t> ids;
    for (auto& h : hooks) ids.push_back(h.id);
    for (uint32_t id : ids) {
      // Looked up again by id: a hook removed by an earlier one is skipped, and one added
      // meanwhile first sees the next byte.
      auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.id == id; });
      if (it != hooks.end()) it->fn(it->data, b);
    }
  }
  // Copies the matching notes in order and leaves them in the list, so a second call returns them
  // again.
  std::vector<Note> take(uint32_t code) const {
    std::vector<Note> out;
    for (auto& n : notes)
      if (n.code == code) out.push_back(n);
    return out;
  }
  std::string pending;
};

class Harness {
 public:
  // Declared before session, which keeps a pointer to it: the link is built first and destroyed
  // last.
  TestLink link;
  EngineSession session;
  explicit Harness(const char* emulation = "TTY", PrintSinkFactory printer = nullptr)
      : session(&link, std::move(printer)) {
    session.onConnect();
    if (emulation) select(emulation);
  }
  // Sends request 1 with the emulation's id at offset 8. An unknown name returns false without a
  // dispatch.
  bool select(const char* name) {
    const EmulationInfo* e = findEmulationByName(name);
    if (!e) return false;
    std::vector<uint8_t> req(576, 0);
    ByteView v(req.data(), req.size());
    v.put32(0, 1);
    v.put32(4, 0);
    v.put32(8, uint32_t(e->id));
    return session.dispatch(v) == 0;
  }
  void feed(const std::string& bytes) {
    // unsigned char keeps bytes from 0x80 up from turning negative.
    for (unsigned char c : bytes) {
      link.runHooks(c);
      session.receive(c);
    }
  }
  Terminal& term() { return session.terminal; }
  std::string row(int r) {
    Terminal& t = term();
    // Trailing blanks are cut, so an empty screen row compares equal to "".
    std::string s(reinterpret_cast<const char*>(t.rowText(r)), t.rowLength(r));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<std::string> rows(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(row(i));
    return out;
  }
  uint32_t attr(int r, int c) { return term().rowAttrs(r)[c]; }
  // The session works on the caller's own bytes, and a shortened vector reaches it as a short
  // block.
  int request(std::vector<uint8_t>& block) { return session.dispatch(ByteView(block.data(), block.size())); }
  // Each word takes four bytes, so text after two words starts at offset 8.
  static std::vector<uint8_t> block(const std::vector<uint32_t>& words, size_t size = 576) {
    return engine::requestBlock(words.data(), words.size(), size);
  }
};

}  // namespace enginetest
