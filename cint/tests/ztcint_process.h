// Runs the ZTCINT program as a process of its own for the tests: its arguments as given,
// no display (so errors go to standard error), standard input from /dev/null; answers the
// exit code and what it wrote to standard error.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace cint_test {

struct ProcessResult {
  int code = -1;
  std::string err;
};

inline std::string ztcintPath() { return std::string(TV_BIN_DIR) + "/ZTCINT"; }

// env: NAME=VALUE entries set after the display variables are removed; program: another
// copy of the program.
inline ProcessResult runZtcint(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                               const std::string& program = "") {
  ProcessResult r;
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return r;
  std::string prog = program.empty() ? ztcintPath() : program;
  std::vector<char*> argv{prog.data()};
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 2);
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(v);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  close(p[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) r.err.append(buf, size_t(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace cint_test
