// A scripted Telnet caller on a plain socket (libtelnet does the protocol): it reads what the host
// sends as text, types lines, and can hand its stream to a child program (a transfer peer such as
// rz or sz) until that program ends. Nothing blocks: pump() does what can be done now, so the
// program under test runs its loop between calls.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace telnettest {

class StreamCaller {
 public:
  std::string shown;   // every byte of data the host sent while no child had the stream
  std::string handed;  // every byte handed to a child

  StreamCaller() = default;
  StreamCaller(const StreamCaller&) = delete;
  StreamCaller& operator=(const StreamCaller&) = delete;
  ~StreamCaller() {
    endChild();
    if (t_) telnet_free(t_);
    if (fd_ >= 0) ::close(fd_);
  }

  bool connect(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    static const telnet_telopt_t options[] = {{TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                              {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                              {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                              {-1, 0, 0}};
    t_ = telnet_init(options, &StreamCaller::onEvent, 0, this);
    return t_ != nullptr;
  }
  // Whether the line is still up.
  bool up() const { return !closed_; }

  void type(const std::string& text) { telnet_send(t_, text.data(), text.size()); flush(); }

  // Runs PROGRAM (in FOLDER) with the stream as its standard input and output.
  bool handTo(const std::vector<std::string>& program, const std::string& folder) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
    std::vector<std::string> args = program;
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&child_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(sv[1]);
    child_fd_ = sv[0];
    ::fcntl(child_fd_, F_SETFL, O_NONBLOCK);
    childStatus_ = -1;
    return rc == 0;
  }
  // Ends the child at once; what the host sends next is shown again.
  void stopChild() {
    endChild();
    toChild_.clear();
  }
  // The child's exit status once it ended (and its output went out), else -1.
  int childStatus() const { return child_ < 0 ? childStatus_ : -1; }

  // Moves what can move now: the socket into the parser (data to `shown` or the child), the
  // child's output onto the line.
  void pump() {
    char buf[65536];
    for (;;) {
      if (closed_) break;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        telnet_recv(t_, buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) closed_ = true;
      break;
    }
    if (child_fd_ >= 0) {
      writeChild();
      while (toLine_.size() < (1u << 20)) {
        const ssize_t n = ::read(child_fd_, buf, sizeof buf);
        if (n > 0) {
          telnet_send(t_, buf, static_cast<size_t>(n));
          continue;
        }
        break;
      }
    }
    flush();
    if (child_ > 0) {
      int status = 0;
      if (::waitpid(child_, &status, WNOHANG) == child_) {
        for (ssize_t n; (n = ::read(child_fd_, buf, sizeof buf)) > 0;) telnet_send(t_, buf, static_cast<size_t>(n));
        flush();
        child_ = -1;
        childStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        ::close(child_fd_);
        child_fd_ = -1;
        toChild_.clear();
      }
    }
  }

 private:
  static void onEvent(telnet_t*, telnet_event_t* ev, void* self) {
    auto* c = static_cast<StreamCaller*>(self);
    if (ev->type == TELNET_EV_DATA) {
      if (c->child_fd_ >= 0) {
        c->toChild_.append(ev->data.buffer, ev->data.size);
        c->handed.append(ev->data.buffer, ev->data.size);
      } else {
        c->shown.append(ev->data.buffer, ev->data.size);
      }
    } else if (ev->type == TELNET_EV_SEND) {
      c->toLine_.append(ev->data.buffer, ev->data.size);
    }
  }
  void writeChild() {
    while (!toChild_.empty()) {
      const ssize_t n = ::write(child_fd_, toChild_.data(), toChild_.size());
      if (n <= 0) return;
      toChild_.erase(0, static_cast<size_t>(n));
    }
  }
  void flush() {
    // What the line does not take now waits for the next pump (the far end reads meanwhile).
    while (!toLine_.empty() && !closed_) {
      const ssize_t n = ::write(fd_, toLine_.data(), toLine_.size());
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) closed_ = true;
      if (n <= 0) return;
      toLine_.erase(0, static_cast<size_t>(n));
    }
  }
  void endChild() {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
      child_ = -1;
    }
    if (child_fd_ >= 0) ::close(child_fd_);
    child_fd_ = -1;
  }

  int fd_ = -1;
  telnet_t* t_ = nullptr;
  bool closed_ = false;
  pid_t child_ = -1;
  int child_fd_ = -1;
  int childStatus_ = -1;
  std::string toChild_, toLine_;
};

}  // namespace telnettest
