// A runtime folder of the test's own for the tests whose outside clients (ZTCINT, zt32host)
// call on the program: they find the program of this test and no other. The clients' library
// starts a program of its own when it finds none; that one is ended at the end of the test and
// reported, so no program stays behind.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qt_env.h"

namespace zt32test {

class OwnRuntimeFolder {
 public:
  // Sets XDG_RUNTIME_DIR to HOME/run (made private).
  void enter(const std::string& home) {
    folder_ = home + "/run";
    std::filesystem::create_directories(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    const char* was = getenv("XDG_RUNTIME_DIR");
    had_ = was != nullptr;
    old_ = was ? was : "";
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  // Ends a program that a client started in this folder, as a failure of the test; then puts
  // the old runtime folder back.
  void leave() {
    if (folder_.empty()) return;
    if (pid_t pid = startedProgram()) {
      ADD_FAILURE() << "a client did not find the test's program and started program " << pid;
      kill(pid, SIGTERM);
      if (!testenv::waitFor([&] { return !alive(pid); }, 30000)) kill(pid, SIGKILL);
    }
    if (had_)
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    folder_.clear();
  }

 private:
  // The program the library started (its start file names it), while it runs.
  pid_t startedProgram() const {
    std::ifstream f(folder_ + "/telvane/ZT32AUTO.start");
    long pid = 0;
    if (!(f >> pid) || pid <= 1 || pid == getpid()) return 0;
    std::error_code ec;
    const std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename();
    return !ec && exe == "ZT32" && alive(pid_t(pid)) ? pid_t(pid) : 0;
  }
  static bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skip, state;
    // A process that has ended but was not yet reaped counts as gone.
    return stat >> skip >> skip >> state && state != "Z";
  }

  std::string folder_, old_;
  bool had_ = false;
};

}  // namespace zt32test
