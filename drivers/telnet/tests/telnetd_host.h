// A real Telnet host for one call: Debian's telnetd behind socat on 127.0.0.1, running a
// script of the test (in a private folder) on its pseudo-terminal once the client has
// answered its option requests.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace telnettest {

inline std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class TelnetdHost {
 public:
  TelnetdHost() {
    char tmpl[] = "/tmp/telvane-telnetd-XXXXXX";
    if (mkdtemp(tmpl)) dir = tmpl;
  }
  TelnetdHost(const TelnetdHost&) = delete;
  TelnetdHost& operator=(const TelnetdHost&) = delete;
  ~TelnetdHost() {
    stop();
    if (!dir.empty()) {
      std::vector<std::string> argv = {"rm", "-rf", dir};
      run(argv);
    }
  }

  // Writes the host program (a shell script body) and starts the server; the port is known
  // once socat says it listens. False when it did not start within the time-out.
  bool start(const std::string& script) {
    if (dir.empty()) return false;
    const std::string prog = dir + "/host.sh";
    {
      std::ofstream f(prog);
      f << "#!/bin/sh\n" << script;
    }
    chmod(prog.c_str(), 0700);
    const std::string log = dir + "/socat.log";
    std::vector<std::string> args = {"socat", "-d", "-d", "TCP-LISTEN:0,bind=127.0.0.1,reuseaddr",
                                     "EXEC:/usr/sbin/telnetd -h -E " + prog + ",nofork"};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "socat", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    // socat logs "listening on AF=2 127.0.0.1:PORT" once it listens.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      const std::string text = readText(log);
      const size_t at = text.find("listening on AF=2 127.0.0.1:");
      if (at != std::string::npos) {
        port = uint16_t(std::atoi(text.c_str() + at + 28));
        return port != 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string line() const { return "telnet:127.0.0.1:" + std::to_string(port); }
  // Ends the server (and the host program with it) if it still runs.
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  std::string dir;  // the host's private folder
  uint16_t port = 0;

 private:
  static void run(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
  }
  pid_t pid_ = -1;
};

}  // namespace telnettest
