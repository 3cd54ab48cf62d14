// The drivers' test port object: the receive ring slot, the port lock, events, error texts,
// link states, the line override and a timer host on a window of the test's thread.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"
#include "ztutil/circbuf.h"
#include "ztutil/driver_interface.h"

extern "C" struct PortObject {
  ztutil::CircBuffSync* rxRing = nullptr;  // first field, as drivers expect
  std::recursive_mutex lock;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint16_t> events;
  std::vector<std::string> errors;
  std::vector<uint16_t> linkStates;
  uint32_t lineOverride = 0;
  std::vector<int> handedOver;  // descriptors the "layer" handed to the driver, not yet taken
  ztutil::TimerHost* timerHost = nullptr;
};

namespace testport {

// Waits (up to timeoutMs) until pred() holds, serving the calling thread's messages (the
// timer host's WM_TIMER among them) meanwhile.
bool pumpUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

class TestPort {
 public:
  TestPort();
  ~TestPort();
  PortObject* get() { return &port_; }
  // Gives the port a timer host on a window of the calling thread.
  void enableTimers();
  // Marks fd as handed over by the connection layer (what "SET COM_HANDLE=" may take).
  void handOver(int fd);
  size_t count(uint16_t event);
  bool waitCount(uint16_t event, size_t n, int timeoutMs = 10000);
  std::vector<std::string> errors();
  std::vector<uint16_t> linkStates();
  bool waitLinkState(uint16_t state, int timeoutMs = 10000);
  // Drains what the driver put into the ring through RcvRefill until `want` bytes came.
  void clear();

 private:
  PortObject port_;
  plat::HWND window_ = 0;
};

}  // namespace testport
