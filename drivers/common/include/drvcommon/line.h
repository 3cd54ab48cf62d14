// The line layer under the serial and modem-line drivers: one open terminal device with its
// format, modem lines, break, error counters and queues. TtyLine is the real one (termios2 on
// a character device); tests put their own lines in place through the line opener.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace drv {

struct LineFormat {
  uint32_t speed = 1200;     // bits per second; any value (termios2)
  uint16_t dataBits = 8;     // 5..8
  uint16_t stopBits = 0;     // 0 one, 1 one and a half, 2 two
  uint16_t parity = 0;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
  bool parityCheck = true;   // check parity on input when parity is on
  bool rtsCts = false;       // hardware flow control (both directions on this system)
  bool dtrDsr = false;       // DTR/DSR flow control (this system has none: refused)
  bool xonOutput = false;    // XON/XOFF on output (the peer may stop us)
  bool xonInput = false;     // XON/XOFF on input (we stop the peer)
  uint8_t xonChar = 17;
  uint8_t xoffChar = 19;
  bool hangUpOnClose = false;  // DTR drops when the device is closed
};

// Modem-line bits (the same values as TIOCM_*).
enum : uint32_t {
  LINE_DTR = 0x002,
  LINE_RTS = 0x004,
  LINE_CTS = 0x020,
  LINE_DCD = 0x040,
  LINE_RI = 0x080,
  LINE_DSR = 0x100,
};

struct LineErrorCounts {  // cumulative, since the device was opened
  uint32_t parity = 0;
  uint32_t framing = 0;
  uint32_t overrun = 0;
  uint32_t overflow = 0;
};

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // A descriptor that polls readable when bytes arrive and writable when bytes can be written.
  virtual int pollFd() const = 0;
  // Non-blocking: bytes moved, 0 at end of file, -1 with errno (EAGAIN when nothing now).
  virtual ssize_t read(uint8_t* buffer, size_t n) = 0;
  virtual ssize_t write(const uint8_t* data, size_t n) = 0;
  // 0, or an errno value: EINVAL when the device refuses a setting.
  virtual int setFormat(const LineFormat& format) = 0;
  virtual bool getFormat(LineFormat* format) = 0;
  virtual bool getModemLines(uint32_t* bits) = 0;       // false: the device has none
  virtual bool setModemLine(uint32_t bit, bool on) = 0;  // LINE_DTR or LINE_RTS
  virtual bool setBreak(bool on) = 0;
  virtual bool errorCounts(LineErrorCounts* counts) = 0;  // false: the device keeps none
  virtual int outputQueued() = 0;                          // bytes not yet on the wire, -1 unknown
  virtual bool flushInput() = 0;
  virtual bool flushOutput() = 0;
};

// Opens a terminal device exclusively (TIOCEXCL and a lock file), non-blocking, raw, with
// CLOCAL (carrier is watched, never acted on by the kernel). Null and errno on failure
// (EBUSY when another program holds it).
std::unique_ptr<SerialLine> openTtyLine(const std::string& path);
// Adopts a descriptor the caller hands over (the modem line's): it must be an open terminal
// device (EBADF, ENOTTY otherwise); the line then owns and closes it.
std::unique_ptr<SerialLine> adoptTtyLine(int fd);

// True when a path names a terminal device (after links are resolved: /dev/tty*, /dev/pts/*,
// /dev/rfcomm*). Port names come from session files: no other file or device is opened.
bool isTerminalDevicePath(const std::string& path);

// The lock file of a device ("LCK..name" in /var/lock, /run/lock, or the runtime folder when
// neither is writable). acquire answers 0, EBUSY when a live process holds it, or an errno.
class DeviceLock {
 public:
  DeviceLock() = default;
  DeviceLock(DeviceLock&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();
  int acquire(const std::string& devicePath);
  void release();
  const std::string& path() const { return path_; }
  // True when a live process (also this one) holds the device's lock.
  static bool isHeld(const std::string& devicePath);

 private:
  std::string path_;
};

// What the drivers use to open a port name; tests replace it (an empty function restores
// the real one).
using LineOpener = std::function<std::unique_ptr<SerialLine>(const std::string& path, int* error)>;
void setLineOpener(LineOpener opener);
std::unique_ptr<SerialLine> openLine(const std::string& path, int* error);

}  // namespace drv
