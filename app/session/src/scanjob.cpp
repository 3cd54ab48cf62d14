/*
 * Scans a received file on a detached thread and posts MSG_SCAN_RESULT to the session's message
 * window when done. The scan's questions and messages come back through SessionPrompt, which shows
 * them from the worker. Two atomics tie the workers to the shutdown: g_running counts them,
 * g_closing refuses new scans and keeps prompts from opening.
 */
#include "session/scanjob.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "scan/scan.h"
#include "session/msgwindow.h"
#include "ztmutili/dstring.h"
#include "ztmutili/settings.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace session {
namespace {

std::atomic<size_t> g_running{0};
std::atomic<bool> g_closing{false};

class SessionPrompt : public scan::ScanPrompt {
 public:
  explicit SessionPrompt(plat::HWND owner) : owner_(owner) {}
  bool askDelete(const std::string& virus, const std::string& path) override {
    // No box may open during shutdown, since it would hold the worker until someone answers; the
    // question counts as declined.
    if (g_closing) return false;
    std::string text = ztutil::utilFormatText(2277, virus.c_str(), path.c_str());
    return plat::messageBox(owner_, text, ztutil::utilErrorCaption(),
                            plat::MB_YESNO | plat::MB_ICONEXCLAMATION) == plat::IDYES;
  }
  void tellNotScanned(const std::string& path, const std::string& member, const std::string& why) override {
    if (g_closing) return;
    std::string what = member.empty() ? path : path + " (" + member + ")";
    std::string text = ztutil::utilFormatText(2280, what.c_str(), why.c_str());
    plat::messageBox(owner_, text, ztutil::utilErrorCaption(), plat::MB_OK | plat::MB_ICONEXCLAMATION);
  }
  void tellNotDeleted(const std::string& path, const std::string& why) override {
    if (g_closing) return;
    std::string text = ztutil::utilFormatText(2205, path.c_str()) + ": " + why;
    plat::messageBox(owner_, text, ztutil::utilErrorCaption(), plat::MB_OK | plat::MB_ICONSTOP);
  }

 private:
  plat::HWND owner_;
};

}  // namespace

std::string sessScannerFolder() {
  DString folder;
  if (!duReadString(folder, 0, 24931, 24932)) return {};
  return folder.str();
}

void sessStartScan(SessionContext& c, const std::string& path) {
  if (path.empty() || g_closing) return;
  // The worker keeps only copies and handles: the session may close while it runs.
  const plat::HWND window = c.msgWindow, owner = c.ownerWindow;
  const std::string folder = sessScannerFolder();
  // Counted before the thread exists, so a shutdown that follows at once already waits for this
  // scan.
  ++g_running;
  std::thread([path, folder, window, owner] {
    SessionPrompt prompt(owner);
    scan::ScanResult r = scan::scanReceivedFile(path, folder, prompt);
    // Posted before the count drops, so a count of zero means the results have been posted.
    if (window) plat::postMessage(window, MSG_SCAN_RESULT, r.virusFound ? 1 : 0, 0);
    --g_running;
  }).detach();
}

size_t sessScansRunning() { return g_running; }

void sessScanShutdown() {
  g_closing = true;
  // The wait is limited to 3000 ms because a box that was already open can hold a worker for
  // longer.
  const uint64_t end = plat::nowMs() + 3000;
  while (g_running && plat::nowMs() < end) plat::sleepMs(10);
  scan::scanShutdown();
  g_closing = false;
}

}  // namespace session
