// An answered call with Debian's telnet as the caller, on a pseudo-terminal of its own (socat):
// the answering end offers to echo, so what the caller types (a password, say) is not echoed by
// the caller's own terminal, and it reaches the driver whole.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "telnet_fixture.h"

extern char** environ;

using namespace telnettest;

namespace {

struct Caller {
  pid_t pid = -1;
  int in = -1, out = -1;  // the caller's keyboard, and what its terminal shows
  std::string shown;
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
  // Reads what the terminal shows until it holds text (30 s at most).
  bool waitShown(const std::string& text) {
    while (shown.find(text) == std::string::npos) {
      struct pollfd p = {out, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) return false;
      char buf[4096];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return false;
      shown.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  ~Caller() {
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace

TEST_F(Telnet, AnsweredTelnetCallerDoesNotEchoWhatItTypes) {
  const uint16_t listening = answerOn("127.0.0.1");
  ASSERT_NE(listening, 0);
  Caller caller;
  ASSERT_TRUE(caller.start(listening));
  ASSERT_TRUE(port.waitLinkState(2));
  // The offers went out first: once the caller shows this line, it has taken them.
  ASSERT_EQ(send({'r', 'e', 'a', 'd', 'y', '\r', '\n'}), 0);
  ASSERT_TRUE(caller.waitShown("ready")) << caller.shown;
  const size_t from = caller.shown.find("ready") + 5;
  writeAll(caller.in, {'s', 'e', 'c', 'r', 'e', 't', '\r'});
  Bytes got = drain(7);
  ASSERT_GE(got.size(), 7u);
  EXPECT_EQ(std::string(got.begin(), got.begin() + 6), "secret");
  // Whatever the caller's terminal echoed came before the driver had the keys; this line ends it.
  ASSERT_EQ(send({'d', 'o', 'n', 'e', '\r', '\n'}), 0);
  ASSERT_TRUE(caller.waitShown("done")) << caller.shown;
  EXPECT_EQ(caller.shown.find("secret", from), std::string::npos) << caller.shown;
}
