// ZTCINT: the command line, the run of the script with the run-time library, the message
// pump at line ends, the error reports and the end of the run.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "cint/errordialog.h"
#include "cint/interp.h"
#include "cint/program.h"
#include "cint/runtime.h"
#include "platform/system.h"
#include "platform/window.h"

namespace cint {

std::string joinArguments(int argc, char** argv) {
  std::string line;
  for (int k = 1; k < argc; ++k) {
    if (k > 1) line += ' ';
    line += argv[k];
  }
  return line;
}

std::optional<std::string> scriptPathOf(const std::string& commandLine) {
  size_t open = commandLine.find('[');
  if (open == std::string::npos) return std::nullopt;
  size_t close = commandLine.find(']', open + 1);
  if (close == std::string::npos) return std::nullopt;
  size_t start = commandLine.find_first_not_of(' ', close + 1);
  return start == std::string::npos ? std::string() : commandLine.substr(start);
}

bool displayAvailable() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* s = std::getenv(v);
    if (s && *s) return true;
  }
  return false;
}

namespace {

int editThunk(const char* path, void*) { return path && openInEditor(path) ? 1 : 0; }

CintErrorDialogProc dialogProc() {
  static CintErrorDialogProc proc = [] {
    plat::HMODULE m = plat::loadModule("ZTCINTUI");
    return m ? reinterpret_cast<CintErrorDialogProc>(plat::getProcAddress(m, "ErrorDialog")) : nullptr;
  }();
  return proc;
}

}  // namespace

Answer reportError(const Report& r, const std::string& scriptPath) {
  int shown = -1;
  if (displayAvailable()) {
    if (CintErrorDialogProc proc = dialogProc()) {
      CintErrorDialogArgs args{r.text.c_str(), scriptPath.c_str(), r.path.empty() ? scriptPath.c_str() : r.path.c_str(),
                               editThunk, nullptr};
      shown = proc(&args);
    }
  }
  if (shown < 0) {
    // No dialog: the text goes to standard error, and the run ends as Cancel would end it.
    std::fprintf(stderr, "%s\n", r.text.c_str());
    std::fflush(stderr);
    return Answer::Cancel;
  }
  return shown == 1 ? Answer::Continue : Answer::Cancel;
}

int programMain(int argc, char** argv) {
  Runtime runtime;
  runtime.commandLine = joinArguments(argc, argv);
  std::optional<std::string> path = scriptPathOf(runtime.commandLine);
  if (!path) return 1;

  bool noMain = false, quit = false;
  RunOptions o;
  o.programFolder = plat::programFolder();
  o.builtins = &runtimeTable();
  o.builtinContext = &runtime;
  o.debugOutput = [](std::string_view t) {
    std::fwrite(t.data(), 1, t.size(), stderr);
    std::fflush(stderr);
  };
  // The platform queue of the run's thread is served at every line end.
  o.lineEnd = [&quit] {
    plat::Msg m;
    if (quit || !plat::peekMessage(m)) return;
    if (m.message == plat::WM_QUIT) quit = true;
    else plat::dispatchMessage(m);
  };
  // Reports are answered on the program's main thread, where the dialog's toolkit lives;
  // the script waits meanwhile.
  std::mutex mu;
  std::condition_variable cv;
  const Report* asked = nullptr;
  Answer answer = Answer::Cancel;
  bool ended = false;
  o.report = [&](const Report& r) {
    std::unique_lock<std::mutex> lock(mu);
    if (r.id == err::NoMain) noMain = true;
    asked = &r;
    cv.notify_all();
    cv.wait(lock, [&] { return asked == nullptr; });
    return answer;
  };
  // Files are flushed and closed, and open connections ended, on the run's own thread (the
  // connections belong to it).
  o.atEnd = [&runtime] { runtime.finish(); };
  Outcome out;
  std::thread run([&] {
    out = runScript(*path, o);
    std::lock_guard<std::mutex> lock(mu);
    ended = true;
    cv.notify_all();
  });
  for (;;) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return ended || asked != nullptr; });
    if (!asked) break;
    const Report* r = asked;
    lock.unlock();
    Answer a = reportError(*r, *path);
    lock.lock();
    answer = a;
    asked = nullptr;
    cv.notify_all();
  }
  run.join();
  switch (out.kind) {
    case Outcome::Exited: return out.exitCode;
    case Outcome::Failed: return 1;
    case Outcome::Finished: return noMain ? 1 : 0;
  }
  return 1;
}

}  // namespace cint
