// A small client of an engine thread, as the session's message window is one: it starts the
// thread through ServerMain, links to it over DDE, sends request blocks and keeps the
// notifications it gets. Used by the test harness programs and the engine's own tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/bytes.h"
#include "engine/engine.h"
#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "ztutil/notify.h"

namespace engine {

class EngineClient {
 public:
  struct Note {
    uint16_t code;
    uint32_t value;              // the value, or 0 for a block
    std::vector<uint8_t> block;  // the notification block (and, for ENG_NOTIFY_LINE, the data block after it)
  };
  std::vector<Note> notes;
  plat::HWND window = 0;
  plat::HWND engine = 0;
  bool terminated = false;
  int exitCode = -1;

  EngineClient() = default;
  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;
  ~EngineClient() { stop(); }

  static bool isBlockCode(uint16_t code) { return ztutil::notifyIsBlockCode(code); }

  // Starts the engine thread and links to it; false when either fails.
  bool start(const std::string& topicOverride = {}) {
    registerClass();
    window = plat::createWindow("ZtEngineTestClient");
    if (!window) return false;
    plat::setWindowUserPtr(window, this);
    std::string topic = topicOverride.empty() ? std::to_string(window) : topicOverride;
    initDone_ = plat::createEvent(kInitDoneEvent, true, false);
    thread_ = std::thread([this, topic] { exitCode = ServerMain(0, topic.c_str()); });
    bool up = plat::waitForSingleObject(initDone_, 10000) == plat::WAIT_OBJECT_0;
    plat::closeHandle(initDone_);
    initDone_ = 0;
    if (!up) return false;
    // The event is one per process: with several engines starting at once it may be another
    // engine's signal, so the initiate is tried until this engine's window answers.
    uint64_t end = plat::nowMs() + 10000;
    while (plat::nowMs() < end) {
      if (exitCode == 1) return false;
      if (initiate(std::to_string(window))) return true;
      plat::sleepMs(5);
    }
    return false;
  }

  // Broadcasts an initiate for the topic; true when an engine answered.
  bool initiate(const std::string& topic) {
    plat::ATOM app = plat::globalAddAtom(kEngineApplication);
    plat::ATOM top = plat::globalAddAtom(topic);
    acked_ = 0;
    plat::sendMessage(plat::HWND_BROADCAST, plat::WM_DDE_INITIATE, window, plat::makeDDEInitLParam(app, top));
    plat::globalDeleteAtom(app);
    plat::globalDeleteAtom(top);
    if (acked_) engine = acked_;
    return acked_ != 0;
  }

  // Sends a request block (at most 576 bytes, copied back after the call); answers the
  // engine's 16-bit result, or -1 when there is no engine.
  int request(std::vector<uint8_t>& block) {
    if (!engine) return -1;
    plat::HGLOBAL h = plat::globalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_DDESHARE, 576);
    if (!h) return -1;
    uint8_t* p = plat::globalLock(h);
    std::memcpy(p, block.data(), block.size() < 576 ? block.size() : 576);
    plat::globalUnlock(h);
    plat::LRESULT r = plat::sendMessage(engine, ENG_MSG_REQUEST, 0, plat::LPARAM(h));
    p = plat::globalLock(h);
    std::memcpy(block.data(), p, block.size() < 576 ? block.size() : 576);
    plat::globalUnlock(h);
    plat::globalFree(h);
    return int(r & 0xFFFF);
  }

  // Serves the client window's queued messages (notifications).
  void pump() {
    plat::Msg m;
    while (plat::peekMessage(m, window)) plat::dispatchMessage(m);
  }

  // Waits (serving messages) until f() holds or the time runs out; f() is looked at after every
  // message and at least every SLICE milliseconds (a long slice for a condition that messages
  // bring: the thread then sleeps while nothing comes).
  template <class F>
  bool waitFor(F f, uint32_t ms = 10000, uint32_t slice = 20) {
    uint64_t end = plat::nowMs() + ms;
    for (;;) {
      pump();
      if (f()) return true;
      const uint64_t now = plat::nowMs();
      if (now >= end) return false;
      plat::waitMessage(uint32_t(std::min<uint64_t>(slice, end - now)));
    }
  }

  // Ends the conversation and the engine thread.
  void stop() {
    if (engine && plat::isWindow(engine)) {
      plat::postMessage(engine, plat::WM_DDE_TERMINATE, window, 0);
      waitFor([this] { return terminated; }, 10000);
    }
    if (thread_.joinable()) thread_.join();
    pump();
    engine = 0;
    if (window) {
      plat::destroyWindow(window);
      window = 0;
    }
  }

  std::vector<Note> take(uint16_t code) const {
    std::vector<Note> out;
    for (auto& n : notes)
      if (n.code == code) out.push_back(n);
    return out;
  }

 private:
  static void registerClass() {
    if (plat::isClassRegistered("ZtEngineTestClient")) return;
    plat::WindowClass cls;
    cls.name = "ZtEngineTestClient";
    cls.proc = proc;
    plat::registerClass(cls);
  }
  static std::vector<uint8_t> readBlock(plat::HGLOBAL h) { return plat::globalCopyBytes(h); }
  static plat::LRESULT proc(plat::HWND hwnd, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
    auto* self = static_cast<EngineClient*>(plat::getWindowUserPtr(hwnd));
    if (!self) return plat::defWindowProc(hwnd, msg, w, l);
    switch (msg) {
      case plat::WM_DDE_ACK:
        if (!self->acked_) self->acked_ = plat::HWND(w);
        plat::globalDeleteAtom(plat::ddeInitApp(l));
        plat::globalDeleteAtom(plat::ddeInitTopic(l));
        return 0;
      case plat::WM_DDE_DATA: {
        uint32_t lo = 0, hi = 0;
        plat::unpackDDElParam(msg, l, &lo, &hi);
        Note n{uint16_t(hi), lo, {}};
        if (isBlockCode(n.code)) {
          n.value = 0;
          n.block = readBlock(plat::HGLOBAL(lo));
          if (n.code == ztutil::ENG_NOTIFY_LINE && n.block.size() >= 8) {
            uint32_t inner = uint32_t(n.block[4] | n.block[5] << 8 | n.block[6] << 16 | uint32_t(n.block[7]) << 24);
            std::vector<uint8_t> d = readBlock(inner);
            n.block.insert(n.block.end(), d.begin(), d.end());
            plat::globalFree(inner);
          }
          plat::globalFree(plat::HGLOBAL(lo));
        }
        self->notes.push_back(std::move(n));
        return 0;
      }
      case plat::WM_DDE_TERMINATE:
        self->terminated = true;
        return 0;
      default:
        return plat::defWindowProc(hwnd, msg, w, l);
    }
  }
  std::thread thread_;
  plat::HANDLE initDone_ = 0;
  plat::HWND acked_ = 0;
};

}  // namespace engine
