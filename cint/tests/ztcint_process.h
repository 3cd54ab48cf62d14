// Runs the ZTCINT program as a process of its own for the tests: its arguments as given,
// no display (so errors go to standard error), standard input from /dev/null or a given
// text; answers the exit code and what it wrote to standard error and standard output.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cint_test {

struct ProcessResult {
  int code = -1;
  std::string err;
  std::string out;
};

inline std::string ztcintPath() { return std::string(TV_BIN_DIR) + "/ZTCINT"; }

// env: NAME=VALUE entries set after the display variables are removed; program: another
// copy of the program; input: the text standard input reads (none: /dev/null).
inline ProcessResult runZtcint(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                               const std::string& program = "", const std::string* input = nullptr) {
  ProcessResult r;
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return r;
  // Standard output and input through files, so neither side waits on a full pipe.
  char outName[] = "/tmp/ztcint-out-XXXXXX", inName[] = "/tmp/ztcint-in-XXXXXX";
  int outFd = mkstemp(outName);
  int inFd = input ? mkstemp(inName) : open("/dev/null", O_RDONLY);
  if (input && inFd >= 0) {
    (void)!write(inFd, input->data(), input->size());
    lseek(inFd, 0, SEEK_SET);
  }
  std::string prog = program.empty() ? ztcintPath() : program;
  std::vector<char*> argv{prog.data()};
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 2);
    if (outFd >= 0) dup2(outFd, 1);
    if (inFd >= 0) dup2(inFd, 0);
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
  if (outFd >= 0) {
    std::ifstream f(outName, std::ios::binary);
    std::ostringstream all;
    all << f.rdbuf();
    r.out = all.str();
    close(outFd);
    unlink(outName);
  }
  if (inFd >= 0) close(inFd);
  if (input) unlink(inName);
  return r;
}

}  // namespace cint_test
