// Test harness: an engine thread with a window, a port, a link and a connection object, the
// link's loop running; and a client window on its own thread that records notifications.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "platform/window.h"
#include "ztutil/conn.h"
#include "ztutil/notify.h"

namespace connharness {

template <class Pred>
bool waitFor(Pred p, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!p()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A window on its own thread that records (code, value) of every WM_DDE_DATA and frees
// blocks when told they are blocks.
class ClientThread {
 public:
  std::mutex mu;
  std::vector<std::pair<uint16_t, uint32_t>> got;
  std::atomic<plat::HWND> hwnd{0};
  std::atomic<bool> freeValues{false};  // values are block handles the client owns

  ClientThread() {
    static std::once_flag once;
    std::call_once(once, [] {
      plat::WindowClass c;
      c.name = "ConnTestClient";
      c.proc = proc;
      plat::registerClass(c);
    });
    th_ = std::thread([this] {
      plat::HWND w = plat::createWindow("ConnTestClient");
      plat::setWindowUserPtr(w, this);
      hwnd = w;
      plat::runMessageLoop();
    });
    waitFor([this] { return hwnd.load() != 0; });
  }
  ~ClientThread() {
    plat::postMessage(hwnd, plat::WM_CLOSE, 0, 0);
    th_.join();
  }
  size_t count() {
    std::lock_guard<std::mutex> l(mu);
    return got.size();
  }

 private:
  static plat::LRESULT proc(plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) {
    auto* self = static_cast<ClientThread*>(plat::getWindowUserPtr(h));
    if (m == plat::WM_DDE_DATA && self) {
      std::lock_guard<std::mutex> lk(self->mu);
      self->got.emplace_back(ztutil::notifyCode(l), ztutil::notifyValue(l));
      if (self->freeValues) plat::globalFree(ztutil::notifyValue(l));
      return 0;
    }
    if (m == plat::WM_DESTROY) plat::postQuitMessage(0);
    return plat::defWindowProc(h, m, w, l);
  }
  std::thread th_;
};

// The engine side: window, port, link (with a recording terminal and transfer step) and
// connection object, all made on the engine thread, whose loop is the link's.
class EngineThread {
 public:
  PortObject* port = nullptr;
  ztutil::LinkObject* link = nullptr;
  ztutil::ConnectionObject* cnct = nullptr;
  plat::HWND hwnd = 0;
  plat::ThreadId thread = 0;
  std::mutex mu;
  std::vector<uint8_t> terminal;                 // bytes the terminal received
  std::atomic<int> transferRuns{0};
  std::atomic<plat::ThreadId> transferThread{0};
  std::function<int()> transferBody;             // runs as the transfer's run step
  // With byRuns the terminal takes runs (receiveRun), as the engine does: at holdByte it sets
  // the output hold and takes nothing more of the run, as a hold set inside a run does.
  int holdByte = -1;

  explicit EngineThread(plat::HWND client = 0, bool byRuns = false) {
    static std::once_flag once;
    std::call_once(once, [] {
      plat::WindowClass c;
      c.name = "ConnTestEngine";
      c.proc = proc;
      plat::registerClass(c);
    });
    std::atomic<bool> ready{false};
    th_ = std::thread([this, client, byRuns, &ready] {
      thread = plat::currentThreadId();
      hwnd = plat::createWindow("ConnTestEngine");
      plat::setWindowUserPtr(hwnd, this);
      port = ztutil::portCreate(hwnd);
      ztutil::LinkEngineHooks hooks;
      hooks.context = this;
      hooks.receiveByte = [](void* c, uint8_t b) {
        auto* e = static_cast<EngineThread*>(c);
        std::lock_guard<std::mutex> l(e->mu);
        e->terminal.push_back(b);
      };
      if (byRuns)
        hooks.receiveRun = [](void* c, const uint8_t* data, size_t n) -> size_t {
          auto* e = static_cast<EngineThread*>(c);
          size_t i = 0;
          while (i < n && !(ztutil::linkStatus(e->link) & ztutil::LINK_HOLD_MASK)) {
            {
              std::lock_guard<std::mutex> l(e->mu);
              e->terminal.push_back(data[i]);
            }
            if (data[i++] == e->holdByte) ztutil::linkSetStatusBit(e->link, ztutil::LINK_HOLD_OUTPUT, true);
          }
          return i;
        };
      hooks.runTransfer = [](void* c) {
        auto* e = static_cast<EngineThread*>(c);
        e->transferThread = plat::currentThreadId();
        ++e->transferRuns;
        return e->transferBody ? e->transferBody() : 0;
      };
      link = ztutil::linkCreate(port, hooks);
      ztutil::linkSetClientWindow(link, client);
      ztutil::cnctCreate(link, &cnct);
      ready = true;
      ztutil::linkRunMessageLoop(link);
      ztutil::linkFree(link);
    });
    waitFor([&] { return ready.load(); });
  }
  ~EngineThread() { stop(); }
  void stop() {
    if (!th_.joinable()) return;
    plat::postMessage(hwnd, plat::WM_CLOSE, 0, 0);
    th_.join();
  }
  // Runs f on the engine thread and waits for it.
  void run(const std::function<void()>& f) { ASSERT_TRUE(ztutil::portRunOnThread(port, f)); }
  std::vector<uint8_t> term() {
    std::lock_guard<std::mutex> l(mu);
    return terminal;
  }

 private:
  static plat::LRESULT proc(plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) {
    auto* self = static_cast<EngineThread*>(plat::getWindowUserPtr(h));
    if (m == plat::WM_DESTROY && self) {
      ztutil::cnctFree(self->cnct);
      ztutil::portFree(self->port);
      self->cnct = nullptr;
      self->port = nullptr;
      plat::postQuitMessage(0);
      return 0;
    }
    return plat::defWindowProc(h, m, w, l);
  }
  std::thread th_;
};

}  // namespace connharness
