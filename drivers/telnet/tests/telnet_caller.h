// A person calling with Debian's telnet on a pseudo-terminal of its own (socat): its keyboard,
// and what its terminal shows as it arrives.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace telnettest {

struct TelnetCaller {
  pid_t pid = -1;
  int in = -1, out = -1;  // the caller's keyboard, and what its terminal shows
  std::string shown;

  TelnetCaller() = default;
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  bool start(uint16_t port) {
    int a[2], b[2];
    if (pipe2(a, O_CLOEXEC) != 0 || pipe2(b, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, a[0], 0);
    posix_spawn_file_actions_adddup2(&fa, b[1], 1);
    const std::string exec = "EXEC:telnet 127.0.0.1 " + std::to_string(port) + ",pty,setsid,ctty";
    std::vector<std::string> args = {"socat", "-", exec};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid, "socat", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(a[0]);
    close(b[1]);
    in = a[1];
    out = b[0];
    return rc == 0;
  }
  // Takes what the terminal shows within MS into `shown`: its byte count, 0 when the call ended
  // (telnet left, socat with it), -1 when nothing came.
  ssize_t readShown(int ms) {
    struct pollfd p = {out, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    char buf[4096];
    ssize_t n = read(out, buf, sizeof buf);
    if (n > 0) shown.append(buf, static_cast<size_t>(n));
    return n < 0 ? -1 : n;
  }
  ~TelnetCaller() {
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace telnettest
