// The scripted automation server as a program of its own, and the stand-in ZT32 that the
// library starts in the start-up tests.
// Usage: zt32auto_script_server [OPTIONS] [PREFIX=ACTION ...] (actions: script_server.h).
// Started without arguments it takes them, split at blanks, from $ZT32AUTO_TEST_SERVER.
//   --pidfile FILE   appends its pid to FILE first
//   --exit           then ends at once (code 0)
//   --delay-ms N     then waits N ms before it serves
//   --lock           holds ZT32's lock (runtime folder, "ZT32.lock") while it runs
//   --twice          two windows acknowledge every initiate
//   --detached       runs until it is killed; otherwise it ends when its standard input closes
//                    (exit code 4 when blocks were left over)
// Prints "ready" once it serves.
#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "platform/system.h"
#include "dde_test_support.h"
#include "script_server.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    if (const char* env = std::getenv("ZT32AUTO_TEST_SERVER")) {
      std::istringstream in(env);
      for (std::string a; in >> a;) args.push_back(a);
    }
  }
  autotest::ScriptServer server;
  server.allowDie = true;
  bool detached = false, lock = false, exitAtOnce = false;
  int delayMs = 0;
  std::string pidFile;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--pidfile" && i + 1 < args.size()) pidFile = args[++i];
    else if (a == "--exit") exitAtOnce = true;
    else if (a == "--delay-ms" && i + 1 < args.size()) delayMs = std::atoi(args[++i].c_str());
    else if (a == "--lock") lock = true;
    else if (a == "--twice") server.twice = true;
    else if (a == "--detached") detached = true;
    else server.rules.push_back(autotest::parseRule(a));
  }
  if (!pidFile.empty()) {
    int fd = open(pidFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::string line = std::to_string(getpid()) + "\n";
      (void)!write(fd, line.data(), line.size());
      close(fd);
    }
  }
  if (exitAtOnce) return 0;
  std::string lockPath = plat::runtimeFolder() + "/ZT32.lock";
  if (lock) {
    int fd = open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A lock whose process is gone is stale, as ZT32's own lock file treats it.
      long holder = 0;
      if (FILE* f = std::fopen(lockPath.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &holder) != 1) holder = 0;
        std::fclose(f);
      }
      if (holder > 0 && (kill(static_cast<pid_t>(holder), 0) == 0 || errno == EPERM)) return 1;
      unlink(lockPath.c_str());
      fd = open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) return 1;
    }
    std::string text = std::to_string(getpid()) + "\nZT32\nlocalhost\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
  }
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  if (!plat::ddeTransportStart()) return 2;
  autotest::startScriptServer(&server);
  ddetest::serveUntilInputCloses(!detached);
  autotest::stopScriptServer(&server);
  plat::ddeTransportStop();
  if (lock) unlink(lockPath.c_str());
  size_t left = plat::globalBlockCount();
  if (left) std::fprintf(stderr, "zt32auto_script_server: %zu blocks left\n", left);
  return left ? 4 : 0;
}
