// The modem line's dialer: AT commands over the modem's serial port.
#include "tapi/modem_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace modem {

namespace {

// Limit for text without a line end. readLine tests it before reading up to 128 more bytes, so
// from a descriptor pending_ holds at most 256 + 128 = 384 bytes.
constexpr size_t kMaxLine = 256;

// The steady clock keeps deadlines right when the system time is changed during a wait.
uint64_t nowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// B0 stands for "not in the table"; setRaw then leaves the line's speed as it was, since setting
// B0 would ask the terminal to hang up.
speed_t speedCode(uint32_t s) {
  switch (s) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
  }
}

// Raw, 8N1, local (the modem's carrier is the driver's business), DTR drops on close.
bool setRaw(int fd, uint32_t speed) {
  struct termios t {};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD | HUPCL;
  // A single received byte is enough to make the line readable, so short answers are not held
  // back.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (speed_t c = speedCode(speed)) cfsetspeed(&t, c);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

const char* resultName(Result r) {
  switch (r) {
    case Result::Ok: return "OK";
    case Result::Connect: return "CONNECT";
    case Result::Ring: return "RING";
    case Result::Busy: return "BUSY";
    case Result::NoCarrier: return "NO CARRIER";
    case Result::NoDialtone: return "NO DIALTONE";
    case Result::NoAnswer: return "NO ANSWER";
    case Result::Error: return "ERROR";
    case Result::Timeout: return "TIMEOUT";
    case Result::Cancelled: return "CANCELLED";
    case Result::Failed: return "FAILED";
  }
  return "?";
}

// The eventfd lets cancel() wake a poll in another thread. If it cannot be created, cancelFd_
// stays -1, which poll skips, and waits end only by an answer, a failure or their deadline.
ModemLine::ModemLine(ModemOptions options) : opt_(std::move(options)) {
  cancelFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ModemLine::~ModemLine() {
  if (fd_ >= 0) ::close(fd_);
  if (cancelFd_ >= 0) ::close(cancelFd_);
}

int ModemLine::open() {
  if (fd_ >= 0) return 0;
  // Only a terminal device is opened as the modem's port.
  if (!drv::isTerminalDevicePath(opt_.device)) return ENOENT;
  // The lock is taken before the port is opened, so a port locked elsewhere is not touched at all.
  // Each failure below gives it back.
  int rc = lock_.acquire(opt_.device);
  if (rc != 0) return rc;
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
  // becoming the process's controlling terminal.
  int fd = ::open(opt_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved first because releasing the lock may overwrite it.
    int e = errno;
    lock_.release();
    return e;
  }
  if (!isatty(fd) || !setRaw(fd, opt_.speed)) {
    ::close(fd);
    lock_.release();
    return ENOTTY;
  }
  ioctl(fd, TIOCEXCL);
  fd_ = fd;
  return 0;
}

// Takes no lock file, unlike open(). On ENOTTY the descriptor is not taken over and stays the
// caller's to close.
int ModemLine::adopt(int fd) {
  if (fd < 0 || !isatty(fd)) return ENOTTY;
  if (!setRaw(fd, opt_.speed)) return ENOTTY;
  int fl = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  fd_ = fd;
  return 0;
}

int ModemLine::release() {
  // With fd_ at -1 the destructor closes nothing, so the call survives this object. Bytes already
  // read past the last answer are still in pending_; fetch them with takeRest().
  int fd = fd_;
  fd_ = -1;
  // The lock file stays with this object until it goes: the port is still in use.
  return fd;
}

// The eventfd keeps the signal until a wait reads it, so a cancel that comes while nothing is
// waiting ends the next wait that has to poll.
void ModemLine::cancel() {
  uint64_t one = 1;
  ssize_t w = ::write(cancelFd_, &one, sizeof one);
  (void)w;
}

bool ModemLine::isDialString(const std::string& number) {
  if (number.empty() || number.size() > 64) return false;
  for (char c : number) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'D')) continue;
    if (std::string_view("*#,;!@WwPpTt+-() ").find(c) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

std::string ModemLine::takeRest() {
  std::string rest;
  // The swap empties pending_, so a second call returns nothing. From "CONNECT 9600\r\nABC",
  // readLine cuts at the CR and leaves "\nABC"; the result is "ABC".
  rest.swap(pending_);
  if (!rest.empty() && rest.front() == '\n') rest.erase(0, 1);
  return rest;
}

bool ModemLine::send(const std::string& command) {
  if (io_) return io_->write(command + "\r");
  if (fd_ < 0) return false;
  std::string line = command + "\r";
  size_t off = 0;
  const uint64_t deadline = nowMs() + opt_.commandTimeoutMs;
  while (off < line.size()) {
    ssize_t n = ::write(fd_, line.data() + off, line.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    // A full output buffer or a signal is no failure: the loop waits up to 50 ms for room and
    // sends the remainder, until the command time-out.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (nowMs() > deadline) return false;
    struct pollfd p = {fd_, POLLOUT, 0};
    ::poll(&p, 1, 50);
  }
  return true;
}

// The deadline is on the 64-bit millisecond clock: a 32-bit one would have every wait end at once
// on a machine that has been up for seven weeks.
bool ModemLine::readLine(uint64_t deadlineMs, std::string* line, Result* failure) {
  for (;;) {
    // CR and LF each end a line, so "\r\nOK\r\n" yields two empty lines, then "OK"; the empty ones
    // are dropped. Buffered lines are returned before the deadline or a cancel is looked at.
    size_t eol = pending_.find_first_of("\r\n");
    if (eol != std::string::npos) {
      *line = pending_.substr(0, eol);
      pending_.erase(0, eol + 1);
      if (line->empty()) continue;
      return true;
    }
    if (pending_.size() > kMaxLine) pending_.clear();  // an endless line is noise
    const uint64_t now = nowMs();
    if (now >= deadlineMs) {
      *failure = Result::Timeout;
      return false;
    }
    // The wait sleeps until a byte, the cancel or the deadline (a modem waiting for a call
    // wakes for nothing else).
    struct pollfd fds[2] = {{io_ ? io_->readable() : fd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
    // The cap keeps the value positive as an int. It is about 12 days; a longer wait just goes
    // round the loop again.
    int r = ::poll(fds, 2, static_cast<int>(std::min<uint64_t>(deadlineMs - now, 1u << 30)));
    // Cancel goes before data that arrived at the same time. The read resets the counter, so
    // several cancels end one wait and the next starts fresh.
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      ssize_t k = ::read(cancelFd_, &v, sizeof v);
      (void)k;
      *failure = Result::Cancelled;
      return false;
    }
    // Hang-up and error also lead to the read, which turns them into Failed instead of polling
    // again at once.
    if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[128];
      ssize_t n = io_ ? io_->read(buf, sizeof buf) : ::read(fd_, buf, sizeof buf);
      if (n > 0) pending_.append(buf, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        *failure = Result::Failed;
        return false;
      }
    }
  }
}

Result ModemLine::waitAnswer(uint32_t timeoutMs, uint32_t* connectSpeed, uint32_t* rings) {
  // One deadline covers all lines read here, so echoes and unknown lines cannot prolong the wait.
  const uint64_t deadline = nowMs() + timeoutMs;
  std::string line;
  Result failure = Result::Timeout;
  while (readLine(deadline, &line, &failure)) {
    lastLine_ = line;
    if (line == "OK") return Result::Ok;
    if (startsWith(line, "CONNECT")) {
      if (connectSpeed) {
        // "CONNECT 9600/ARQ" gives 9600 and a bare "CONNECT" gives 0. The bound stops at nine
        // digits, at most 999999999, so the number cannot overflow.
        uint32_t speed = 0;
        size_t i = 7;
        while (i < line.size() && line[i] == ' ') ++i;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && speed < 100000000; ++i)
          speed = speed * 10 + static_cast<uint32_t>(line[i] - '0');
        *connectSpeed = speed;
      }
      return Result::Connect;
    }
    if (line == "RING") {
      if (rings) {
        ++*rings;
        return Result::Ring;
      }
      continue;
    }
    if (line == "BUSY") return Result::Busy;
    if (line == "NO CARRIER") return Result::NoCarrier;
    if (line == "NO DIALTONE" || line == "NO DIAL TONE") return Result::NoDialtone;
    if (line == "NO ANSWER") return Result::NoAnswer;
    if (line == "ERROR") return Result::Error;
    // Echoed commands and anything else are skipped.
  }
  return failure;
}

Result ModemLine::initialise() {
  if (!isOpen()) return Result::Failed;
  // The order is fixed and the first answer other than OK ends the sequence. Empty commands are
  // skipped; if all are empty, the result is Ok without a word to the modem.
  for (const std::string* c : {&opt_.initCommand, &opt_.setupCommand, &opt_.detectCommand}) {
    if (c->empty()) continue;
    if (!send(*c)) return Result::Failed;
    Result r = waitAnswer(opt_.commandTimeoutMs, nullptr);
    if (r != Result::Ok) return r;
  }
  return Result::Ok;
}

Result ModemLine::dial(const std::string& number, uint32_t* connectSpeed) {
  if (!isOpen() || !isDialString(number)) return Result::Failed;
  if (!send(opt_.dialCommand + number)) return Result::Failed;
  Result r = waitAnswer(opt_.connectTimeoutMs, connectSpeed);
  // A dial that is still going when we give up is broken off by any character.
  if (r == Result::Timeout || r == Result::Cancelled) send("");
  // OK ends a command but reports no connection, so callers get Error for it.
  return r == Result::Ok ? Result::Error : r;
}

Result ModemLine::answer(uint32_t waitMs, uint32_t* connectSpeed) {
  if (!isOpen()) return Result::Failed;
  const uint64_t deadline = nowMs() + waitMs;
  uint32_t rings = 0;
  // At least one ring is needed, even when ringsToAnswer is 0. The count lives outside waitAnswer,
  // which returns after each RING, and waitMs covers all rings together.
  while (rings < std::max<uint32_t>(1, opt_.ringsToAnswer)) {
    const uint64_t now = nowMs();
    if (now >= deadline) return Result::Timeout;
    Result r = waitAnswer(static_cast<uint32_t>(deadline - now), nullptr, &rings);
    if (r != Result::Ring) return r == Result::Ok ? Result::Error : r;
  }
  if (!send("ATA")) return Result::Failed;
  // Connecting has its own time-out, whatever is left of waitMs. Further RING lines are skipped
  // because no counter is passed.
  Result r = waitAnswer(opt_.connectTimeoutMs, connectSpeed);
  return r == Result::Ok ? Result::Error : r;
}

Result ModemLine::hangUp() {
  if (fd_ < 0) return Result::Failed;
  int dtr = TIOCM_DTR;
  ioctl(fd_, TIOCMBIC, &dtr);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the modem's DTR guard time
  // DTR is raised again before "ATH0", so that the modem sees a ready terminal when the command
  // arrives.
  ioctl(fd_, TIOCMBIS, &dtr);
  if (!send("ATH0")) return Result::Failed;
  return waitAnswer(opt_.commandTimeoutMs, nullptr);
}

}  // namespace modem
