// Test helpers for the tests that start the engine's programs (zt-replay, zt-xfer): a program
// run with its output in scratch files, a listening TCP socket on 127.0.0.1 to play the host,
// and whole writes to a socket or pipe.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace progtest {

struct Outcome {
  int status = -1;  // the exit code; -1 when the program did not start or did not exit
  std::string out, err;
};

inline std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Starts PROG with ARGS, stdin from /dev/null, stdout and stderr into scratch files (with
// mergeOutput, both into the one read back as Outcome::err); wait() collects its exit code and
// what it wrote.
class Program {
 public:
  Program(const std::string& prog, std::vector<std::string> args, bool mergeOutput = false) {
    o_ = mkstemp(outName_);
    e_ = mkstemp(errName_);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, mergeOutput ? e_ : o_, 1);
    posix_spawn_file_actions_adddup2(&fa, e_, 2);
    args.insert(args.begin(), prog);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    reap(true);
    close(o_);
    close(e_);
    unlink(outName_);
    unlink(errName_);
  }

  bool running() {
    reap(false);
    return pid_ > 0 && !done_;
  }
  Outcome wait() {
    reap(true);
    Outcome r;
    r.status = status_;
    r.out = slurp(outName_);
    r.err = slurp(errName_);
    return r;
  }

 private:
  void reap(bool block) {
    if (pid_ <= 0 || done_) return;
    int st = 0;
    pid_t w;
    do w = waitpid(pid_, &st, block ? 0 : WNOHANG);
    while (w < 0 && errno == EINTR);
    if (w == 0) return;  // still running
    done_ = true;
    if (w == pid_ && WIFEXITED(st)) status_ = WEXITSTATUS(st);
  }

  char outName_[32] = "/tmp/zt-prog-out-XXXXXX", errName_[32] = "/tmp/zt-prog-err-XXXXXX";
  int o_ = -1, e_ = -1, status_ = -1;
  pid_t pid_ = -1;
  bool done_ = false;
};

// A listening TCP socket on 127.0.0.1: the host a program under test connects to.
struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  unsigned port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { close(fd); }
  // The next connection, or -1 when none comes within timeoutMs.
  int accept(int timeoutMs = 60000) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1 ? ::accept(fd, nullptr, nullptr) : -1;
  }
  std::string line() const { return "telnet:127.0.0.1:" + std::to_string(port); }
};

// Writes all N bytes (to a socket without SIGPIPE when sock); false when the other end is gone.
inline bool writeAll(int fd, const void* data, size_t n, bool sock) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t k = sock ? send(fd, p, n, MSG_NOSIGNAL) : write(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

}  // namespace progtest
