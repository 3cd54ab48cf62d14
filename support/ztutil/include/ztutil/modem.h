// What the connection layer needs of a modem: the answers it tells apart, the options of a
// call, a way to the modem through a port that is already open, and the dialler itself. The
// modem-line driver plug-in ("ZTCWTAPI.DLL") makes the dialler: it exports
// CreateModemDialer, which the connection layer looks up like the driver's other entries.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>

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

class Dialer {
 public:
  virtual ~Dialer() = default;
  // Opens the modem's port exclusively: 0 or an errno value.
  virtual int open() = 0;
  // Talks to the modem through io instead (kept by the caller; no descriptor is held).
  virtual void useIo(ModemIo* io) = 0;
  virtual bool isOpen() const = 0;
  virtual Result initialise() = 0;
  virtual Result dial(const std::string& number, uint32_t* connectSpeed = nullptr) = 0;
  virtual Result answer(uint32_t waitMs, uint32_t* connectSpeed = nullptr) = 0;
  virtual Result hangUp() = 0;
  // Hands the descriptor over; the caller owns it from now on (-1 when there is none).
  virtual int release() = 0;
  // Ends a running wait (from any thread) with Cancelled.
  virtual void cancel() = 0;
  // What came after the last answer line (the first bytes of the call after CONNECT); taken once.
  virtual std::string takeRest() = 0;
};

}  // namespace modem

extern "C" {
// The modem-line driver's dialler for one call (deleted through Dialer's destructor).
typedef modem::Dialer* (*CreateModemDialerFn)(const modem::ModemOptions* options);
}
