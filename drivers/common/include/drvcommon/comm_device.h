// The framework of the serial and modem-line drivers: a device record behind the exported
// calls, one open line, a reader and a writer thread per open port, the receive ring shared
// with the connection layer, line-error counters, the parity detector and the break timer.
// A driver derives from CommDevice and adds its settings, port set-up and command keys.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drvcommon/line.h"
#include "drvcommon/read_ahead.h"
#include "drvcommon/texts.h"
#include "platform/types.h"
#include "ztutil/driver_interface.h"

namespace drv {

// The parity detector: decides none, even or odd parity from the bit counts of bytes.
class ParityDetector {
 public:
  enum : uint8_t { kNone = 0, kEven = 1, kOdd = 2, kUndecided = 3 };
  void reset() { decided_ = kUndecided, previous_ = kUndecided; }
  void feed(uint8_t byte);
  bool decided() const { return decided_ != kUndecided; }
  uint8_t decision() const { return decided_; }

 private:
  uint8_t decided_ = kUndecided;
  uint8_t previous_ = kUndecided;
};

// Priorities of the reader and the writer thread from the priority setting.
enum class ThreadRank { AboveNormal, Highest, TimeCritical };
ThreadRank readerRank(uint16_t setting);
ThreadRank writerRank(uint16_t setting);

// The texts each driver reports through the framework.
struct CommTexts {
  const TextTable* table;
  uint32_t noMemory;      // "Not enough memory ..."
  uint32_t cannotOpen;    // "Could not open port %s"
  uint32_t noTimer;       // "... could not create a timer"
  uint32_t errorsFormat;  // "Parity %d\nOverruns %d\nFraming %d\nOverflow %d"
};

// The read interval time-out of a line at a speed (bits per second; 0 when unknown), in ms: a
// read that has bytes ends once the line is quiet that long. 10 ms by default; from the speed,
// t = (10000 / speed) * 6 / 5, and the interval is t + 2, but 5 when t < 3.
uint32_t readIntervalMs(uint32_t speed);
// A read that has bytes ends at the latest this long after it began.
constexpr uint32_t kReadTotalMs = 200;

// Hold reasons of SndBufrQuery.
enum : uint16_t { HOLD_XON = 1, HOLD_CTS = 2, HOLD_DSR = 4, HOLD_DCD = 8, HOLD_XOFF_SENT = 0x40 };

class CommDevice {
 public:
  CommDevice(PortObject* port, const CommTexts& texts);
  virtual ~CommDevice();
  CommDevice(const CommDevice&) = delete;
  CommDevice& operator=(const CommDevice&) = delete;

  // ---- the exports -------------------------------------------------------------------
  uint16_t portActivate(const char* portName);
  uint16_t portDeactivate();
  virtual uint16_t portConfigure() = 0;
  int16_t rcvRefill(uint32_t flag);
  // What is left of the read-ahead run, up to n bytes, without a lock (RcvRun).
  size_t takeAhead(uint8_t* out, size_t n) { return ahead_.take(out, n); }
  // RcvRun: up to most bytes, what is left of the read-ahead run and then straight from the
  // ring under one hold of the port lock. The ring counts as reported empty only when a call
  // finds nothing at all: a caller takes until a call answers 0, and bytes stored while it
  // works on a run are found by its next call without another data event.
  size_t rcvRun(uint8_t* out, size_t most, uint32_t flag);
  uint16_t rcvClear();
  uint16_t sndBufrSend(const uint8_t* data, uint16_t length);
  uint16_t sndBufrIsBusy();
  uint16_t sndBufrQuery(uint16_t* holdFlags, uint32_t* holdTime);
  uint16_t sndBufrClear();
  uint16_t deviceSpecial(const char* command, char* answer, uint32_t answerSize);
  // The break timer's callback (DeviceBreakTimerProc): ends the break.
  void breakTimerFired();

  PortObject* port() const { return port_; }
  bool isOpen() const { return line_ != nullptr; }
  const std::string& portName() const { return portName_; }
  uint16_t errorCount(int which) const { return errors_[which]; }  // 0 parity 1 framing 2 overrun 3 overflow
  void setErrorCounts(const uint16_t counts[4]);
  uint32_t receiveBufferSize() const { return rxSize_; }
  // Sets the receive-ring size (taken at the next PortActivate); false when out of range.
  bool setReceiveBufferSize(uint32_t size);
  bool breakRunning() const { return breakRunning_; }
  uint32_t lastModemLines() const { return modemLines_; }
  bool parityDetectionRunning() const { return detecting_; }

 protected:
  // What a driver gives the framework.
  virtual uint16_t autoDetect() const = 0;
  virtual void setAutoDetect(bool on) = 0;
  virtual uint16_t breakDuration() const = 0;
  virtual void setBreakDuration(uint16_t ms) = 0;
  virtual uint32_t inputBufferSize() const = 0;
  // Opens the port when no line was handed over: null and *status on failure.
  virtual std::unique_ptr<SerialLine> openPort(const std::string& name, uint16_t* status);
  // The driver's keys: answer kUnknownKey to leave the key to the framework.
  static constexpr uint16_t kUnknownKey = 0xFFFF;
  virtual uint16_t setKey(const std::string& key, const std::string& value) = 0;
  // QUERY: *text the answer; *noAnswer true when the key is known but answers nothing.
  virtual uint16_t queryKey(const std::string& key, std::string* text, bool* noAnswer) = 0;
  // Hangs up when the port closes: true when DTR is to drop.
  virtual bool dtrLowAfterClose() const = 0;

  // For port set-ups: the open line (null while closed), and whether the line is ours.
  SerialLine* line() const { return line_.get(); }
  // Hands a line to the next PortActivate instead of opening the port name.
  void setPresetLine(std::unique_ptr<SerialLine> line) { preset_ = std::move(line); }
  bool hasPresetLine() const { return preset_ != nullptr; }
  const CommTexts& texts() const { return texts_; }
  void report(uint32_t text, int flag, const std::string& arg = {});
  // Writes a format to the open line and keeps it (for the hold reasons); 0 or an errno.
  int applyFormat(const LineFormat& format);

 private:
  void readerMain();
  void writerMain();
  // Parity detection over a chunk as it was read (it may clear bit 7 and switch the line).
  void detectParity(uint8_t* data, size_t n);
  // Appends to the ring and reports data when the ring had been reported empty; false when the
  // bytes did not fit. Bytes read before an RcvClear are dropped instead (clearCount).
  bool storeReceived(const uint8_t* data, size_t n, uint64_t clearCount);
  // Under the port lock, when a take found the run and the ring empty: the next stored bytes
  // report data again, and the emptiness is reported.
  bool markEmpty() {
    reportedEmpty_ = true;
    return true;
  }
  // Reads on into the staging buffer while bytes follow within the interval time-out.
  size_t readRest(size_t got, size_t want, bool* failed);
  // Looks at the line's status (modem lines, error counts, the writer's progress): true when
  // something changed or a send is under way.
  bool pollLineStatus();
  // How long the reader may wait for data before looking at the status again (-1: until data,
  // a send or the stop).
  int statusWaitMs(int idleMs) const;
  bool startThreads();
  void stopThreads();
  void endBreak();
  uint16_t startBreak();
  uint16_t commonSet(const std::string& key, const std::string& value);
  uint16_t commonQuery(const std::string& key, std::string* text, bool* noAnswer);
  void dropQueuedBlocks();
  void lineFailed();
  static void breakTimerCallback(uintptr_t data, uint32_t intervalMs);

  PortObject* port_;
  CommTexts texts_;
  uint16_t prioritySetting_ = 0;
  std::unique_ptr<SerialLine> line_;
  std::unique_ptr<SerialLine> preset_;
  std::string portName_;
  uint32_t rxSize_ = 1152;
  std::vector<uint8_t> staging_;

  // threads and their stop signal (an eventfd for poll, an event for the ring's room wait)
  std::thread reader_, writer_;
  int stopFd_ = -1;
  int wakeFd_ = -1;  // a send wakes the reader sleeping on an idle line
  plat::HANDLE stopEvent_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> writerRunning_{false};
  std::atomic<bool> failureReported_{false};
  ztutil::CircBuffSync* ring_ = nullptr;
  std::mutex formatMu_;
  LineFormat applied_;
  uint64_t lastStatusPollMs_ = 0;
  std::atomic<uint32_t> intervalMs_{10};      // the read interval time-out at the line's speed
  std::atomic<bool> outputStalled_{false};    // the line takes no bytes (flow control holds it)
  std::atomic<bool> writerWaiting_{false};    // the writer has bytes the line did not take
  std::atomic<uint64_t> lastWriteMs_{0};      // when the line last took bytes
  int lastQueued_ = -2;                       // the line's own output queue at the last look
  uint64_t lastQueueMoveMs_ = 0;
  std::atomic<bool> inputThrottled_{false};   // the receive ring is full: the line is not read

  // the writer's queue of blocks; bytes handed to SndBufrSend and not yet written
  std::mutex queueMu_;
  std::condition_variable queueCv_;
  std::deque<std::vector<uint8_t>> queue_;
  uint64_t clearGeneration_ = 0;  // SndBufrClear abandons the block being written
  std::atomic<uint64_t> bytesPending_{0};
  std::atomic<bool> sendStarted_{false};
  std::atomic<int64_t> holdTick_{-1};

  // receive side
  std::atomic<bool> reportedEmpty_{true};
  std::atomic<uint64_t> rcvClears_{0};  // RcvClear calls: what the reader holds from before one goes
  ReadAhead ahead_;  // RcvRefill's run of received bytes
  ParityDetector detector_;
  std::atomic<bool> detecting_{false};
  std::atomic<uint32_t> modemLines_{0};
  bool haveModemLines_ = false;
  LineErrorCounts lastCounts_;
  bool haveCounts_ = false;
  std::atomic<uint16_t> errors_[4] = {0, 0, 0, 0};

  // break
  std::mutex breakMu_;
  uint32_t breakTimerId_ = 0;
  std::atomic<bool> breakRunning_{false};
};

}  // namespace drv
