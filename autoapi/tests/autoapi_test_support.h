// Helpers of the library's tests: a private runtime folder for each test process (a
// broadcast initiate reaches every transport in it), the scripted server on a thread or as a
// program, and short limits for the length of one test.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dde_test_support.h"
#include "platform/dde.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "script_server.h"
#include "zt32auto/hooks.h"
#include "zt32auto/zt32auto.h"

namespace autotest {

// The runtime folder of this test process: made before any test runs, removed at its end.
struct PrivateRuntime {
  std::string dir;
  PrivateRuntime() {
    char tmpl[] = "/tmp/zt32auto-test-XXXXXX";
    if (mkdtemp(tmpl)) dir = tmpl;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  ~PrivateRuntime() {
    plat::ddeTransportStop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};
inline PrivateRuntime& privateRuntime() {
  static PrivateRuntime r;
  return r;
}
inline const bool kRuntimeMade = (privateRuntime(), true);

inline std::string serverProgram() { return std::string(TV_BIN_DIR) + "/zt32auto_script_server"; }

// The scripted server on a thread of its own.
struct ServerThread {
  ScriptServer server;
  std::thread thread;
  plat::ThreadId tid = 0;
  explicit ServerThread(std::vector<Rule> rules = {}, bool twice = false) {
    server.rules = std::move(rules);
    server.twice = twice;
    plat::HANDLE ready = plat::createEvent({}, true, false);
    thread = std::thread([this, ready] {
      tid = plat::currentThreadId();
      startScriptServer(&server);
      plat::setEvent(ready);
      plat::runMessageLoop();
      stopScriptServer(&server);
    });
    plat::waitForSingleObject(ready, plat::INFINITE);
    plat::closeHandle(ready);
  }
  ~ServerThread() {
    plat::postThreadMessage(tid, plat::WM_QUIT, 0, 0);
    thread.join();
  }
};

// The scripted server program; it ends when its input closes (finish) or is killed.
struct ServerProcess : ddetest::ReadyProgram {
  bool start(const std::vector<std::string>& args) { return ReadyProgram::start(serverProgram(), args); }
};

// Limits for one test; the defaults come back at its end.
struct ScopedLimits {
  zt32auto::Limits saved = zt32auto::limits();
  explicit ScopedLimits(const std::function<void(zt32auto::Limits&)>& change) {
    zt32auto::Limits l = saved;
    change(l);
    zt32auto::setLimits(l);
  }
  ~ScopedLimits() { zt32auto::setLimits(saved); }
};

// A connection made with a window of the test (instance 0).
struct Connection {
  plat::HWND owner = 0;
  int32_t h = 0;
  explicit Connection(const char* cmdLine = nullptr) {
    if (!plat::isClassRegistered("AutoTestOwner")) plat::registerClass({"AutoTestOwner", plat::defWindowProc, 0});
    owner = plat::createWindow("AutoTestOwner");
    h = tvInitialize(owner, 0, 0, cmdLine);
  }
  ~Connection() {
    if (h > 0) tvTerminate(h, 0);
    plat::destroyWindow(owner);
  }
};

// Serves the calling thread's messages until pred() holds; a safety net of 20 s.
inline bool pumpUntil(const std::function<bool()>& pred, uint32_t timeoutMs = 20000) {
  uint64_t end = plat::nowMs() + timeoutMs;
  for (;;) {
    plat::Msg m;
    while (plat::peekMessage(m)) plat::dispatchMessage(m);
    if (pred()) return true;
    if (plat::nowMs() >= end) return false;
    plat::waitMessage(20);
  }
}

}  // namespace autotest
