// The modem line: this system's place for a telephony line. It opens the serial port of the
// chosen modem, initialises it, dials with "ATD" or answers a call on "RING", and, once the
// modems are connected, hands the open descriptor to the modem-line driver (the connection
// layer sends "SET COM_HANDLE=<fd>" to ZTCWTAPI and then activates the port). After the hand
// over the driver owns the descriptor; closing it drops DTR, which hangs the modem up.
//
// Every wait has a time-out and can be cancelled from another thread. Modem answers are
// outside input: lines are bounded, unknown lines are skipped.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "drvcommon/line.h"

namespace modem {

enum class Result {
  Ok,          // "OK"
  Connect,     // "CONNECT" (with or without a speed)
  Ring,        // "RING"
  Busy,        // "BUSY"
  NoCarrier,   // "NO CARRIER"
  NoDialtone,  // "NO DIALTONE" / "NO DIAL TONE"
  NoAnswer,    // "NO ANSWER"
  Error,       // "ERROR"
  Timeout,     // no final answer in time
  Cancelled,   // cancel() was called
  Failed,      // the port is not open, cannot be written, or the number is not a dial string
};
const char* resultName(Result r);

struct ModemOptions {
  std::string device;                    // "/dev/ttyUSB0"
  uint32_t speed = 0;                    // 0 keeps the port's speed
  std::string initCommand = "ATZ";       // sent first; empty sends nothing
  std::string setupCommand = "ATE0V1";   // then this (no echo, word answers); empty: nothing
  std::string detectCommand;             // then this (call-progress detection, "ATX4"); empty: nothing
  std::string dialCommand = "ATDT";      // followed by the number
  uint32_t commandTimeoutMs = 5000;      // for commands answered by OK/ERROR
  uint32_t connectTimeoutMs = 60000;     // from the dial (or the answer) to CONNECT
  uint32_t ringsToAnswer = 1;            // RINGs before "ATA"
};

// A way to the modem other than a descriptor of our own: a port that is already open (the
// serial port driver's). read and write never block; readable() polls readable when read may
// have bytes.
class ModemIo {
 public:
  virtual ~ModemIo() = default;
  virtual int readable() const = 0;
  virtual ssize_t read(char* buffer, size_t n) = 0;  // -1 with EAGAIN when nothing now
  virtual bool write(const std::string& bytes) = 0;  // all of it, or false
};

class ModemLine {
 public:
  explicit ModemLine(ModemOptions options);
  ~ModemLine();  // closes a descriptor still held (which hangs up)
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  // Opens the modem's port exclusively (lock file, TIOCEXCL): 0 or an errno value.
  int open();
  // Adopts an open terminal descriptor instead (tests, callers that opened it).
  int adopt(int fd);
  // Talks to the modem through io instead (kept by the caller; no descriptor is held).
  void useIo(ModemIo* io) { io_ = io; }
  bool isOpen() const { return fd_ >= 0 || io_; }
  int fd() const { return fd_; }

  Result initialise();
  // Dials: the number may hold only dial characters (digits, "*#,;!@WwPpTt+-() " and the
  // letters A-D); anything else (a CR that would end the command among them) is refused.
  Result dial(const std::string& number, uint32_t* connectSpeed = nullptr);
  // Waits up to waitMs for the rings, answers with "ATA" and waits for CONNECT.
  Result answer(uint32_t waitMs, uint32_t* connectSpeed = nullptr);
  // Drops DTR for a moment and sends "ATH0" (when still held here).
  Result hangUp();
  // Hands the descriptor over; the caller owns it from now on (-1 when there is none).
  int release();
  // Ends a running wait (from any thread) with Cancelled.
  void cancel();

  const std::string& lastLine() const { return lastLine_; }
  // What came after the last answer line (the first bytes of the call after CONNECT); taken
  // once. The line feed that ends the answer line is not part of it.
  std::string takeRest();
  static bool isDialString(const std::string& number);

 private:
  bool send(const std::string& command);
  // Waits for a final answer; RING counts into *rings when given and is otherwise skipped.
  Result waitAnswer(uint32_t timeoutMs, uint32_t* connectSpeed, uint32_t* rings = nullptr);
  bool readLine(uint64_t deadlineMs, std::string* line, Result* failure);

  ModemOptions opt_;
  int fd_ = -1;
  int cancelFd_ = -1;
  ModemIo* io_ = nullptr;
  drv::DeviceLock lock_;
  std::string pending_;
  std::string lastLine_;
};

}  // namespace modem
