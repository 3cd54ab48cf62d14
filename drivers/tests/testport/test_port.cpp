/*
 * Plays the port side for driver tests: the extern "C" functions a driver calls append to logs in
 * PortObject, and TestPort reads those logs from the test's side, both under the same mutex. The
 * wait functions poll through pumpUntil, which also dispatches the calling thread's window
 * messages. Timers therefore run only while the thread that called enableTimers is waiting.
 */
#include "testport/test_port.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/window.h"
#include "ztutil/timers.h"

extern "C" {
// Gives the address of the slot, so the driver can store or clear its own ring there.
ztutil::CircBuffSync** portRxBufferSlot(PortObject* port) { return port ? &port->rxRing : nullptr; }
// Recursive: a holder may lock again, with one unlock for each lock. Event and error reports use
// mu instead, so they don't wait for this lock.
void portLock(PortObject* port) { port->lock.lock(); }
void portUnlock(PortObject* port) { port->lock.unlock(); }
void portReportEvent(PortObject* port, uint16_t event, uint32_t, uint32_t) {
  std::lock_guard<std::mutex> l(port->mu);
  port->events.push_back(event);
  port->cv.notify_all();
}
void portReportError(PortObject* port, const char* text, int) {
  std::lock_guard<std::mutex> l(port->mu);
  port->errors.emplace_back(text ? text : "");
  port->cv.notify_all();
}
ztutil::TimerHost* portTimerHost(PortObject* port) { return port->timerHost; }
void portSetLinkState(PortObject* port, uint16_t state) {
  std::lock_guard<std::mutex> l(port->mu);
  port->linkStates.push_back(state);
  port->cv.notify_all();
}
uint32_t portLineOverride(PortObject* port) { return port->lineOverride; }
uint16_t portBufferSizesEditable(PortObject*) { return 1; }
// Each hand-over can be claimed once, because the entry is erased; a second claim of the same
// number returns 0.
int portClaimHandedDescriptor(PortObject* port, int fd) {
  std::lock_guard<std::mutex> l(port->mu);
  auto it = std::find(port->handedOver.begin(), port->handedOver.end(), fd);
  if (it == port->handedOver.end()) return 0;
  port->handedOver.erase(it);
  return 1;
}
}

namespace testport {

namespace {
constexpr const char* kClass = "DrvTestTimerWnd";
plat::LRESULT timerWndProc(plat::HWND hwnd, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (msg == plat::WM_TIMER) {
    auto* host = static_cast<ztutil::TimerHost*>(plat::getWindowUserPtr(hwnd));
    // A tick that the host doesn't take, or one that comes before the window has its pointer, goes
    // on to the default procedure.
    if (host && ztutil::timerHostOnTimer(host, static_cast<uintptr_t>(w))) return 0;
  }
  return plat::defWindowProc(hwnd, msg, w, l);
}
}  // namespace

bool pumpUntil(const std::function<bool()>& pred, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    // One last test after the deadline, so a change during the final sleep still counts.
    if (std::chrono::steady_clock::now() > end) return pred();
    plat::Msg m;
    while (plat::peekMessage(m, 0, 0, 0, plat::PM_REMOVE)) plat::dispatchMessage(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TestPort::TestPort() = default;

void TestPort::handOver(int fd) {
  std::lock_guard<std::mutex> l(port_.mu);
  port_.handedOver.push_back(fd);
}

TestPort::~TestPort() {
  // The timer host was created on this window, so it is freed while the window still exists.
  if (port_.timerHost) ztutil::timerHostFree(port_.timerHost);
  if (window_) plat::destroyWindow(window_);
  delete port_.rxRing;  // a driver that forgot its ring
}

void TestPort::enableTimers() {
  if (!plat::isClassRegistered(kClass)) {
    plat::WindowClass cls;
    cls.name = kClass;
    cls.proc = timerWndProc;
    plat::registerClass(cls);
  }
  window_ = plat::createWindow(kClass);
  port_.timerHost = ztutil::timerHostCreate(window_);
  plat::setWindowUserPtr(window_, port_.timerHost);
}

size_t TestPort::count(uint16_t event) {
  std::lock_guard<std::mutex> l(port_.mu);
  size_t n = 0;
  for (uint16_t e : port_.events) n += e == event;
  return n;
}

bool TestPort::waitCount(uint16_t event, size_t n, int timeoutMs) {
  return pumpUntil([&] { return count(event) >= n; }, timeoutMs);
}

std::vector<std::string> TestPort::errors() {
  std::lock_guard<std::mutex> l(port_.mu);
  return port_.errors;
}

std::vector<uint16_t> TestPort::linkStates() {
  std::lock_guard<std::mutex> l(port_.mu);
  return port_.linkStates;
}

bool TestPort::waitLinkState(uint16_t state, int timeoutMs) {
  return pumpUntil(
      [&] {
        auto s = linkStates();
        // Only the newest state counts: with 1 and then 2 logged, a wait for 1 goes on.
        return !s.empty() && s.back() == state;
      },
      timeoutMs);
}

void TestPort::clear() {
  // Empties the logs so that later counts start from zero; handed-over descriptors and the ring
  // stay.
  std::lock_guard<std::mutex> l(port_.mu);
  port_.events.clear();
  port_.errors.clear();
  port_.linkStates.clear();
}

}  // namespace testport
