// The real line: a terminal device driven through termios2 (any speed with BOTHER), with
// mark and space parity (CMSPAR), modem lines, break, the kernel's error counters and its
// output queue.
//
// <asm/termbits.h> and <termios.h> cannot meet in one file, so this file uses only the
// kernel's structures.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "drvcommon/line.h"

namespace drv {

namespace {

// The kernel's code of a standard speed, or BOTHER for any other.
tcflag_t speedCode(uint32_t speed) {
  static const struct {
    uint32_t speed;
    tcflag_t code;
  } table[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
               {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
               {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
               {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
               {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
               {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
               {3500000, B3500000}, {4000000, B4000000}};
  for (const auto& e : table)
    if (e.speed == speed) return e.code;
  return BOTHER;
}

class TtyLine final : public SerialLine {
 public:
  TtyLine(int fd, DeviceLock* lock) : fd_(fd) {
    if (lock) lock_ = std::move(*lock);
  }
  ~TtyLine() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int pollFd() const override { return fd_; }
  ssize_t read(uint8_t* buffer, size_t n) override { return ::read(fd_, buffer, n); }
  ssize_t write(const uint8_t* data, size_t n) override { return ::write(fd_, data, n); }

  int setFormat(const LineFormat& f) override {
    // What this system's serial layer cannot do is refused, as a comm driver would.
    if (f.dataBits < 5 || f.dataBits > 8 || f.stopBits == 1 || f.stopBits > 2 || f.parity > 4 || f.dtrDsr ||
        f.speed == 0)
      return EINVAL;
    struct termios2 t {};
    if (ioctl(fd_, TCGETS2, &t) != 0) return errno;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK |
                   IGNPAR | IUCLC | IMAXBEL);
    if (f.parity != 0 && f.parityCheck) t.c_iflag |= INPCK;
    if (f.xonOutput) t.c_iflag |= IXON;
    if (f.xonInput) t.c_iflag |= IXOFF;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT) | HUPCL);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[f.dataBits - 5] | CREAD | CLOCAL;
    switch (f.parity) {
      case 1: t.c_cflag |= PARENB | PARODD; break;
      case 2: t.c_cflag |= PARENB; break;
      case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;  // mark
      case 4: t.c_cflag |= PARENB | CMSPAR; break;           // space
      default: break;
    }
    if (f.stopBits == 2) t.c_cflag |= CSTOPB;
    if (f.rtsCts) t.c_cflag |= CRTSCTS;
    if (f.hangUpOnClose) t.c_cflag |= HUPCL;
    // Standard speeds keep their classic codes (which every termios reader understands);
    // any other speed goes as BOTHER with the number itself.
    const tcflag_t code = speedCode(f.speed);
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = t.c_ospeed = f.speed;
    t.c_cc[VSTART] = f.xonChar;
    t.c_cc[VSTOP] = f.xoffChar;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // Applied at once and without a flush: bytes not yet sent are kept.
    if (ioctl(fd_, TCSETS2, &t) != 0) return errno;
    return 0;
  }

  bool getFormat(LineFormat* f) override {
    struct termios2 t {};
    if (ioctl(fd_, TCGETS2, &t) != 0) return false;
    f->speed = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
      case CS5: f->dataBits = 5; break;
      case CS6: f->dataBits = 6; break;
      case CS7: f->dataBits = 7; break;
      default: f->dataBits = 8; break;
    }
    f->stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    if (!(t.c_cflag & PARENB)) f->parity = 0;
    else if (t.c_cflag & CMSPAR) f->parity = (t.c_cflag & PARODD) ? 3 : 4;
    else f->parity = (t.c_cflag & PARODD) ? 1 : 2;
    f->parityCheck = (t.c_iflag & INPCK) != 0;
    f->rtsCts = (t.c_cflag & CRTSCTS) != 0;
    f->dtrDsr = false;
    f->xonOutput = (t.c_iflag & IXON) != 0;
    f->xonInput = (t.c_iflag & IXOFF) != 0;
    f->xonChar = t.c_cc[VSTART];
    f->xoffChar = t.c_cc[VSTOP];
    f->hangUpOnClose = (t.c_cflag & HUPCL) != 0;
    return true;
  }

  bool getModemLines(uint32_t* bits) override {
    int v = 0;
    if (ioctl(fd_, TIOCMGET, &v) != 0) return false;
    *bits = static_cast<uint32_t>(v);
    return true;
  }
  bool setModemLine(uint32_t bit, bool on) override {
    int v = static_cast<int>(bit);
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &v) == 0;
  }
  bool setBreak(bool on) override { return ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0; }
  bool errorCounts(LineErrorCounts* c) override {
    struct serial_icounter_struct ic {};
    if (ioctl(fd_, TIOCGICOUNT, &ic) != 0) return false;
    c->parity = static_cast<uint32_t>(ic.parity);
    c->framing = static_cast<uint32_t>(ic.frame);
    c->overrun = static_cast<uint32_t>(ic.overrun);
    c->overflow = static_cast<uint32_t>(ic.buf_overrun);
    return true;
  }
  int outputQueued() override {
    int n = 0;
    return ioctl(fd_, TIOCOUTQ, &n) == 0 ? n : -1;
  }
  bool flushInput() override { return ioctl(fd_, TCFLSH, TCIFLUSH) == 0; }
  bool flushOutput() override { return ioctl(fd_, TCFLSH, TCOFLUSH) == 0; }

 private:
  int fd_;
  DeviceLock lock_;
};

bool isTerminal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISCHR(st.st_mode)) {
    errno = ENOTTY;
    return false;
  }
  struct termios2 t {};
  return ioctl(fd, TCGETS2, &t) == 0;
}

}  // namespace

std::unique_ptr<SerialLine> openTtyLine(const std::string& path) {
  // Only terminal devices are opened, whatever name a session file gives.
  if (!isTerminalDevicePath(path)) {
    errno = ENOENT;
    return nullptr;
  }
  DeviceLock lock;
  int rc = lock.acquire(path);
  if (rc != 0) {
    errno = rc;
    return nullptr;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!isTerminal(fd)) {
    int e = errno ? errno : ENOTTY;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  // Other programs that honour it cannot open the device while we hold it.
  ioctl(fd, TIOCEXCL);
  return std::make_unique<TtyLine>(fd, &lock);
}

std::unique_ptr<SerialLine> adoptTtyLine(int fd) {
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
    errno = EBADF;
    return nullptr;
  }
  if (!isTerminal(fd)) return nullptr;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  return std::make_unique<TtyLine>(fd, nullptr);
}

}  // namespace drv
