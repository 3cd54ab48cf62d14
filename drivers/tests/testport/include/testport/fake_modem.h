// A modem on a pseudo-terminal for tests: it answers AT commands from its script ("(silent)"
// answers nothing), echoes what it gets once a CONNECT answer went out, and notices when the
// other end has closed the line (a hang-up). The test's side opens path() as the modem's port.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace testport {

class FakeModem {
 public:
  explicit FakeModem(std::map<std::string, std::string> script) : script_(std::move(script)) {
    if (openpty(&master_, &slave_, name_, nullptr, nullptr) != 0) master_ = slave_ = -1;
    if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
    thread_ = std::thread([this] { run(); });
  }
  ~FakeModem() {
    stop_ = true;
    thread_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  FakeModem(const FakeModem&) = delete;
  FakeModem& operator=(const FakeModem&) = delete;

  std::string path() const { return name_; }
  int master() const { return master_; }
  // An unsolicited answer line ("RING").
  void say(const std::string& line) {
    std::string s = "\r\n" + line + "\r\n";
    ssize_t w = write(master_, s.data(), s.size());
    (void)w;
  }
  // The command lines received so far, each followed by "|".
  std::string commands() {
    std::lock_guard<std::mutex> l(mu_);
    return log_;
  }
  std::atomic<bool> passData{false};  // stop answering and echoing: the line is the test's
  std::atomic<bool> hungUp{false};    // the other end closed the line during a call

 private:
  void run() {
    std::string line;
    bool online = false;
    while (!stop_) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[256];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n < 0 && errno == EIO) {
        // Every descriptor of the line is closed: the other end hung up.
        if (online) hungUp = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (n <= 0) continue;
      if (slave_ >= 0) {
        close(slave_);  // the other end has the line open now: its close alone hangs up
        slave_ = -1;
      }
      if (passData) continue;
      if (online) {
        ssize_t w = write(master_, buf, size_t(n));
        (void)w;
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\r') {
          line += buf[i];
          continue;
        }
        {
          std::lock_guard<std::mutex> l(mu_);
          log_ += line + "|";
        }
        auto it = script_.find(line);
        const std::string answer = it == script_.end() ? "ERROR" : it->second;
        if (answer != "(silent)") say(answer);
        if (answer.rfind("CONNECT", 0) == 0) online = true;
        line.clear();
      }
    }
  }
  std::map<std::string, std::string> script_;
  int master_ = -1, slave_ = -1;
  char name_[128] = {};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string log_;
};

}  // namespace testport
