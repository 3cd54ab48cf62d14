// What the benchmarks that start the program share: a private home with its own XDG folders
// (0700) and offscreen Qt, so a run never meets the user's settings or a running program.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace benchsupport {

// Makes /tmp/NAME-XXXXXX and points HOME and the XDG folders into it; answers its path, or an
// empty text when it cannot be made.
inline std::string usePrivateHome(const char* name) {
  std::string home = std::string("/tmp/") + name + "-XXXXXX";
  if (!mkdtemp(home.data())) return {};
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    std::string d = home + "/" + v;
    std::filesystem::create_directories(d);
    std::filesystem::permissions(d, std::filesystem::perms::owner_all);
    setenv(v, d.c_str(), 1);
  }
  setenv("HOME", home.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return home;
}

// The folder of this benchmark's binary: the program and its tools are built beside it.
inline std::string binaryFolder() {
  char buf[4096] = {};
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, n > 0 ? size_t(n) : 0);
  return p.substr(0, p.rfind('/'));
}

}  // namespace benchsupport
