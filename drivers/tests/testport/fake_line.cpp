/*
 * Stands in for a serial line with a local socket pair: the driver reads and writes one end, and
 * whoever holds the state has the other. The shared FakeLineState sets what the line answers and
 * records the calls made on it, with its mutex held in the format, modem line, break and error
 * count methods. The state can outlive the line, so records stay readable after the driver has
 * closed it.
 */
#include "testport/fake_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace testport {

// Runs when the last owner lets go. Code that closes peerFd itself must make it negative, or the
// descriptor is closed twice.
FakeLineState::~FakeLineState() {
  if (peerFd >= 0) ::close(peerFd);
}

namespace {
class FakeLine final : public drv::SerialLine {
 public:
  FakeLine(int fd, std::shared_ptr<FakeLineState> s) : fd_(fd), s_(std::move(s)) {}
  ~FakeLine() override { ::close(fd_); }
  int pollFd() const override { return fd_; }
  ssize_t read(uint8_t* b, size_t n) override { return ::read(fd_, b, n); }
  ssize_t write(const uint8_t* d, size_t n) override {
    // Looks like a full output buffer: nothing is taken and the caller has to try again.
    if (s_->holdWrites) {
      errno = EAGAIN;
      return -1;
    }
    // With the peer closed, MSG_NOSIGNAL gives EPIPE instead of a SIGPIPE that would end the
    // process.
    return ::send(fd_, d, n, MSG_NOSIGNAL);
  }
  int setFormat(const drv::LineFormat& f) override {
    std::lock_guard<std::mutex> l(s_->mu);
    // Counted before the check, so refused calls count too; a refusal leaves the stored format as
    // it was.
    ++s_->setFormatCalls;
    if (s_->refuseFormat || f.stopBits == 1 || f.dtrDsr) return EINVAL;
    s_->format = f;
    return 0;
  }
  bool getFormat(drv::LineFormat* f) override {
    std::lock_guard<std::mutex> l(s_->mu);
    *f = s_->format;
    return true;
  }
  bool getModemLines(uint32_t* bits) override {
    std::lock_guard<std::mutex> l(s_->mu);
    *bits = s_->modemLines;
    return s_->haveModem;
  }
  bool setModemLine(uint32_t bit, bool on) override {
    std::lock_guard<std::mutex> l(s_->mu);
    // The top bit records the direction: bit 2 switched on is stored as 0x80000002, switched off
    // as 2.
    s_->lineSets.push_back(bit | (on ? 0x80000000u : 0));
    return true;
  }
  bool setBreak(bool on) override {
    std::lock_guard<std::mutex> l(s_->mu);
    s_->breaks.push_back(on ? 1 : 0);
    return true;
  }
  bool errorCounts(drv::LineErrorCounts* c) override {
    std::lock_guard<std::mutex> l(s_->mu);
    *c = s_->counts;
    return true;
  }
  int outputQueued() override { return 0; }
  bool flushInput() override { return true; }
  bool flushOutput() override { return true; }

 private:
  int fd_;
  std::shared_ptr<FakeLineState> s_;
};
}  // namespace

std::unique_ptr<drv::SerialLine> makeFakeLine(std::shared_ptr<FakeLineState>* state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
  // Only the driver's end is non-blocking; reads on the peer end wait for data.
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  auto s = std::make_shared<FakeLineState>();
  s->peerFd = sv[1];
  *state = s;
  return std::make_unique<FakeLine>(sv[0], s);
}

}  // namespace testport
