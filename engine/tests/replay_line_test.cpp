// zt-replay --line: the line goes through the real driver plug-in, loaded by the connection
// layer, to a Telnet host on 127.0.0.1 or a serial line on a pseudo-terminal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Starts zt-replay; wait() collects its outcome.
class Replay {
 public:
  explicit Replay(std::vector<std::string> args) {
    o_ = mkstemp(outName_);
    e_ = mkstemp(errName_);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, o_, 1);
    posix_spawn_file_actions_adddup2(&fa, e_, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::string prog = std::string(TV_BIN_DIR) + "/zt-replay";
    args.insert(args.begin(), prog);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  bool running() { return pid_ > 0 && !done_ && waitpid(pid_, &st_, WNOHANG) == 0; }
  Outcome wait() {
    Outcome r;
    if (pid_ > 0 && !done_) {
      if (waitpid(pid_, &st_, WNOHANG) == 0) waitpid(pid_, &st_, 0);
      done_ = true;
    }
    r.status = pid_ > 0 && WIFEXITED(st_) ? WEXITSTATUS(st_) : -1;
    r.out = slurp(outName_);
    r.err = slurp(errName_);
    return r;
  }
  ~Replay() {
    wait();
    close(o_);
    close(e_);
    unlink(outName_);
    unlink(errName_);
  }

 private:
  char outName_[32] = "/tmp/zt-line-out-XXXXXX", errName_[32] = "/tmp/zt-line-err-XXXXXX";
  int o_ = -1, e_ = -1, st_ = 0;
  pid_t pid_ = -1;
  bool done_ = false;
};

// A listening TCP socket on 127.0.0.1.
struct Host {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  unsigned port = 0;
  Host() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~Host() { close(fd); }
  int accept(int timeoutMs = 30000) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1 ? ::accept(fd, nullptr, nullptr) : -1;
  }
  std::string line() const { return "telnet:127.0.0.1:" + std::to_string(port); }
};

void sendAll(int fd, const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size())); }

// The first rows of the screen dump.
std::vector<std::string> rows(const std::string& out) {
  std::vector<std::string> r;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

}  // namespace

// The host sends (a doubled 0xFF among it, split over two writes) and hangs up: zt-replay
// ends by itself and shows what came.
TEST(ReplayLine, TelnetUntilTheHostCloses) {
  Host host;
  ASSERT_NE(host.port, 0u);
  Replay replay({"--line", host.line(), "--rows", "4", "--cols", "30"});
  int peer = host.accept();
  ASSERT_GE(peer, 0);
  sendAll(peer, "Welcome to the host\r\nA\xff");
  sendAll(peer, "\xff" "B\r\n");
  close(peer);
  Outcome r = replay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = rows(r.out);
  ASSERT_GE(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "Welcome to the host");
  EXPECT_EQ(lines[1], "A\u00a0B") << "one 0xFF, shown in the PC character set";
  EXPECT_EQ(lines[4], "cursor 2 0");
}

// A host that keeps the line open: --seconds ends the run.
TEST(ReplayLine, TelnetUntilTheTimeIsUp) {
  Host host;
  Replay replay({"--line", host.line(), "--seconds", "2", "--emulation", "ANSI"});
  int peer = host.accept();
  ASSERT_GE(peer, 0);
  sendAll(peer, "\x1b[2;5Hstill here");
  Outcome r = replay.wait();
  close(peer);
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = rows(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "    still here");
}

// The serial driver over a pty: the host side writes until the run is over.
TEST(ReplayLine, SerialOverPty) {
  int master = -1, slave = -1;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);  // the driver opens the line by its name
  fcntl(master, F_SETFL, O_NONBLOCK);
  Replay replay({"--line", std::string("serial:") + name + ",19200", "--seconds", "3", "--rows", "3"});
  // The pty drops what is written before the driver opened the line, so the host repeats.
  while (replay.running()) {
    (void)!write(master, "\rping", 5);
    char sink[256];
    while (read(master, sink, sizeof sink) > 0) {
    }
    usleep(20000);
  }
  Outcome r = replay.wait();
  close(master);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(rows(r.out)[0], "ping");
}

TEST(ReplayLine, RefusedArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"--line", "telnet:127.0.0.1"},          {"--line", "telnet:127.0.0.1:0"},
      {"--line", "telnet::23"},                {"--line", "serial:"},
      {"--line", "serial:/dev/null,fast"},     {"--line", "modem:5551234"},
      {"--line", "telnet:a b:23"},             {"--seconds", "3"},
      {"--line", "telnet:127.0.0.1:23", "--replies"},
  };
  for (const auto& args : cases) {
    Replay replay(args);
    Outcome r = replay.wait();
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << args[1];
  }
  // A line that cannot be opened is an error, not an empty screen.
  Replay replay({"--line", "serial:/nonexistent/tty", "--seconds", "1"});
  Outcome r = replay.wait();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open the line"), std::string::npos) << r.err;
}
