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
#include "ztutil/modem.h"

namespace modem {

const char* resultName(Result r);

class ModemLine final : public Dialer {
 public:
  explicit ModemLine(ModemOptions options);
  ~ModemLine() override;  // closes a descriptor still held (which hangs up)
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  // Opens the modem's port exclusively (lock file, TIOCEXCL): 0 or an errno value.
  int open() override;
  // Adopts an open terminal descriptor instead (tests, callers that opened it).
  int adopt(int fd);
  // Talks to the modem through io instead (kept by the caller; no descriptor is held).
  void useIo(ModemIo* io) override { io_ = io; }
  bool isOpen() const override { return fd_ >= 0 || io_; }
  int fd() const { return fd_; }

  Result initialise() override;
  // Dials: the number may hold only dial characters (digits, "*#,;!@WwPpTt+-() " and the
  // letters A-D); anything else (a CR that would end the command among them) is refused.
  Result dial(const std::string& number, uint32_t* connectSpeed = nullptr) override;
  // Waits up to waitMs for the rings, answers with "ATA" and waits for CONNECT.
  Result answer(uint32_t waitMs, uint32_t* connectSpeed = nullptr) override;
  // Drops DTR for a moment and sends "ATH0" (when still held here).
  Result hangUp() override;
  // Hands the descriptor over; the caller owns it from now on (-1 when there is none).
  int release() override;
  // Ends a running wait (from any thread) with Cancelled.
  void cancel() override;

  const std::string& lastLine() const { return lastLine_; }
  // What came after the last answer line (the first bytes of the call after CONNECT); taken
  // once. The line feed that ends the answer line is not part of it.
  std::string takeRest() override;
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
