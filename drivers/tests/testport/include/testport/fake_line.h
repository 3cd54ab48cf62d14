// A line for tests of what a pseudo-terminal cannot show: modem lines, error counters,
// break, a format that is only recorded, and a write side that can be held. Bytes travel
// over a socket pair; the test holds the other end.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "drvcommon/line.h"

namespace testport {

struct FakeLineState {
  int peerFd = -1;  // the test's end
  std::mutex mu;
  uint32_t modemLines = drv::LINE_CTS | drv::LINE_DSR | drv::LINE_DCD;
  drv::LineErrorCounts counts;
  drv::LineFormat format;
  std::vector<int> breaks;       // 1 on, 0 off, in order
  std::vector<uint32_t> lineSets;  // LINE_DTR/LINE_RTS | 0x80000000 when raised
  std::atomic<bool> holdWrites{false};
  std::atomic<int> setFormatCalls{0};
  bool refuseFormat = false;
  bool haveModem = true;
  ~FakeLineState();
};

// Makes a line and its state; the line goes to the driver (setLineOpener or a preset).
std::unique_ptr<drv::SerialLine> makeFakeLine(std::shared_ptr<FakeLineState>* state);

}  // namespace testport
