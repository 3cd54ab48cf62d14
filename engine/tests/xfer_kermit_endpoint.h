// Test endpoints for the protocol tests: one side of a transfer on its own engine-like thread
// (a descriptor port and a transfer manager), outside peers started through socat, a lossy
// relay between two descriptors, and small file helpers.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "byte_diff.h"
#include "engine/bytes.h"
#include "platform/window.h"
#include "xfer_manager.h"
#include "ztutil/conn.h"

extern char** environ;

namespace xtest {

namespace fs = std::filesystem;

inline void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + size_t(i)] = uint8_t(v >> (8 * i));
}

inline std::string makeTempDir(const char* tag) {
  std::string t = (fs::temp_directory_path() / (std::string("tvx-") + tag + "-XXXXXX")).string();
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back(0);
  char* d = mkdtemp(buf.data());
  return d ? std::string(d) : std::string();
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), std::streamsize(data.size()));
}
inline std::string randomData(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng() & 0xFF);
  return s;
}
// Text-like data with long runs, which repeat prefixes and LZW both shrink.
inline std::string textData(size_t n) {
  std::string s;
  const char* words[] = {"alpha ", "beta ", "gamma\r\n", "\x01\x01\x01\x01\x01", "~~~~", "####", "&&", "\xff\xfe"};
  for (size_t i = 0; s.size() < n; ++i) s += words[(i * 7 + i / 3) % 8];
  s.resize(n);
  return s;
}

// Compares two file contents without printing them: "" when equal, else what differs.
inline std::string diff(const std::string& got, const std::string& want) { return testsupport::byteDiff(got, want); }

// English-like text without runs: repeat prefixes gain nothing, LZW a lot.
inline std::string wordsData(size_t n) {
  const char* words[] = {"transfer ", "protocol ", "window ", "packet ", "terminal ", "session\r\n", "engine "};
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += words[(i * 5 + i / 7) % 7];
  s.resize(n);
  return s;
}

// One side of a transfer: a thread with a descriptor port and a transfer manager. The
// protocol runs from inside the manager's run step.
class Endpoint {
 public:
  using Proto = std::function<int(xfer::TransferManager&)>;
  ~Endpoint() { join(); }

  // Receive into folder (ending in "/").
  void receive(int fd, uint32_t protoWord, const uint32_t params[3], const std::string& folder, Proto proto,
               uint32_t recvOptions = 0) {
    std::vector<uint8_t> b(300, 0);
    put32(b, 0, 5);
    put32(b, 20, protoWord);
    for (int i = 0; i < 3; ++i) put32(b, 24 + size_t(4 * i), params[i]);
    std::memcpy(b.data() + 36, folder.data(), std::min<size_t>(folder.size(), 259));
    put32(b, 296, recvOptions);
    start(fd, {b}, std::move(proto));
  }
  void send(int fd, uint32_t protoWord, const uint32_t params[3], const std::vector<std::string>& files, Proto proto) {
    std::vector<std::vector<uint8_t>> blocks;
    uint32_t total = 0;
    for (auto& f : files) {
      std::vector<uint8_t> b(12 + f.size() + 1, 0);
      put32(b, 0, 7);
      std::memcpy(b.data() + 12, f.data(), f.size());
      blocks.push_back(b);
      std::error_code ec;
      total += uint32_t(fs::file_size(f, ec));
    }
    std::vector<uint8_t> s(44, 0);
    put32(s, 0, 6);
    s[20] = uint8_t(files.size());
    put32(s, 24, total);
    put32(s, 28, protoWord);
    for (int i = 0; i < 3; ++i) put32(s, 32 + size_t(4 * i), params[i]);
    blocks.push_back(s);
    start(fd, blocks, std::move(proto));
  }
  // Asks the running transfer to cancel (1) or skip (2), from any thread: the request goes to
  // the endpoint's thread as a window message and is served at the protocol's next yield.
  void cancel(uint32_t action) { post(action); }
  void abort() { post(3); }
  bool wait(int seconds = 120) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done_;
  }
  void join() {
    if (t_.joinable()) t_.join();
  }
  int result() const { return result_; }
  std::vector<std::string> logLines() {
    std::lock_guard<std::mutex> l(mu_);
    return logs_;
  }
  // Status block fields after the run (the last stores before the finish).
  std::function<void(xfer::TransferManager&)> onStart;
  std::atomic<int> bytesSeen{0};

 private:
  static constexpr uint32_t kMsgCancel = 0x0400 + 77;
  static plat::LRESULT proc(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
    if (msg == kMsgCancel) {
      auto* m = static_cast<xfer::TransferManager*>(plat::getWindowUserPtr(h));
      if (m) {
        if (w == 3)
          m->abortOnReset();
        else
          m->cancel(uint32_t(w));
      }
      return 0;
    }
    return plat::defWindowProc(h, msg, w, l);
  }
  void post(uint32_t what) {
    for (int i = 0; i < 2000 && !hwnd_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (hwnd_) plat::postMessage(hwnd_, kMsgCancel, what, 0);
  }
  void start(int fd, std::vector<std::vector<uint8_t>> blocks, Proto proto) {
    static std::once_flag once;
    std::call_once(once, [] {
      plat::WindowClass c;
      c.name = "tvx-endpoint";
      c.proc = &Endpoint::proc;
      plat::registerClass(c);
    });
    t_ = std::thread([this, fd, blocks, proto]() mutable {
      ::PortObject* port = ztutil::portCreate(0);
      if (!port || ztutil::portAttachFds(port, fd, fd, false) != 0 || ztutil::portActivate(port, "pair") != 0) {
        result_ = -100;
        done_ = true;
        if (port) ztutil::portFree(port);
        return;
      }
      {
        xfer::TransferManager m;
        m.setPort(port);
        xfer::XferCallbacks cb;
        cb.notifyValue = [](uint32_t, int32_t, int32_t) {};
        cb.notifyBlock = [this](uint32_t code, const std::vector<uint8_t>& block) {
          if (code != xfer::ENG_NOTIFY_XFER_LOG || block.size() < 2) return;
          std::lock_guard<std::mutex> l(mu_);
          logs_.emplace_back(reinterpret_cast<const char*>(block.data() + 2),
                             strnlen(reinterpret_cast<const char*>(block.data() + 2), block.size() - 2));
        };
        m.setCallbacks(cb);
        for (auto& b : blocks) m.request(engine::ByteView(b.data(), b.size()));
        ztutil::portCancelTransfer(port);  // the test runs the step itself
        plat::HWND w = plat::createWindow("tvx-endpoint");
        plat::setWindowUserPtr(w, &m);
        m.onRunStart = [&] {
          xfer::XferRequest* r = m.req();
          if (onStart) onStart(m);
          hwnd_ = w;
          result_ = proto(m);
          // The protocol ran here; whether or not the manager knows the protocol, its own
          // dispatch then has nothing left to run.
          if (r) r->state = 0;
        };
        m.run();
        hwnd_ = 0;
        plat::destroyWindow(w);
      }
      ztutil::portFree(port);
      done_ = true;
    });
  }

  std::thread t_;
  std::atomic<bool> done_{false};
  std::atomic<int> result_{-1};
  std::atomic<plat::HWND> hwnd_{0};
  std::mutex mu_;
  std::vector<std::string> logs_;
};

// An outside program run by socat with its end on our descriptor (fd 3 of socat).
class Peer {
 public:
  // args: the program and its arguments as one EXEC string; pty: give it a controlling pty.
  bool start(int fd, const std::string& exec, const std::string& cwd, bool pty) {
    std::string addr = "EXEC:" + exec + (pty ? ",pty,raw,echo=0,setsid,ctty" : "");
    std::vector<std::string> argv = {"socat", "-b", "65536", addr, "FD:3"};
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 3);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&fa, devnull, 0);
    int rc = posix_spawnp(&pid_, "socat", &fa, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(devnull);
    return rc == 0;
  }
  // Waits for the peer's end; its exit status (-1 when it had to be killed).
  int wait(int seconds = 120) {
    if (pid_ <= 0) return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int st = 0;
    while (std::chrono::steady_clock::now() < end) {
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return -1;
  }
  ~Peer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int st;
      waitpid(pid_, &st, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Runs a program (argv, no shell) in cwd with fd0/fd1 as its stdin/stdout (-1: /dev/null) and
// waits for it: its exit status, or -1 when it had to be killed after `seconds`.
inline int runProgram(const std::vector<std::string>& args, const std::string& cwd, int seconds, int fd0 = -1,
                      int fd1 = -1) {
  std::vector<std::string> argv = args;
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&fa, fd0 >= 0 ? fd0 : devnull, 0);
  posix_spawn_file_actions_adddup2(&fa, fd1 >= 0 ? fd1 : devnull, 1);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(devnull);
  if (rc != 0) return -2;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int st = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return -1;
}

// The built test tools (zt-xfer, noise-proxy); "" when they are not built.
inline std::string tool(const std::string& name) {
  std::string p = std::string(TV_BIN_DIR) + "/" + name;
  return access(p.c_str(), X_OK) == 0 ? p : std::string();
}

// Relays between two descriptors, damaging one byte in every `every` (0: none) from a point
// on, in either direction; stops when either side closes.
class LossyRelay {
 public:
  LossyRelay(int a, int b, uint32_t every, uint32_t seed) : a_(a), b_(b), every_(every), rng_(seed) {
    t_ = std::thread([this] { loop(); });
  }
  ~LossyRelay() {
    stop_ = true;
    t_.join();
  }
  std::atomic<uint32_t> damaged{0};
  std::atomic<uint64_t> fromA{0}, fromB{0};  // bytes relayed in each direction

 private:
  void loop() {
    uint8_t buf[8192];
    while (!stop_) {
      pollfd p[2] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        ssize_t n = read(i == 0 ? a_ : b_, buf, sizeof buf);
        if (n <= 0) {
          shutdown(i == 0 ? b_ : a_, SHUT_WR);
          return;
        }
        (i == 0 ? fromA : fromB) += uint64_t(n);
        for (ssize_t k = 0; k < n && every_; ++k) {
          if (rng_() % every_ == 0) {
            buf[k] ^= uint8_t(1 + rng_() % 255);
            ++damaged;
          }
        }
        ssize_t off = 0;
        while (off < n) {
          ssize_t w = write(i == 0 ? b_ : a_, buf + off, size_t(n - off));
          if (w <= 0) return;
          off += w;
        }
      }
    }
  }
  int a_, b_;
  uint32_t every_;
  std::mt19937 rng_;
  std::atomic<bool> stop_{false};
  std::thread t_;
};

}  // namespace xtest
