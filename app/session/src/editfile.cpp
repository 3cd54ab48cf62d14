/*
 * Opens a file for the user: an installed script hook is offered it first, and otherwise the path
 * must exist and goes to the configured viewer, or xdg-open, as a detached process.
 */
#include "session/editfile.h"

#include <sys/stat.h>

#include "platform/msgbox.h"
#include "platform/system.h"
#include "ztutil/errorreport.h"

namespace session {

EditFileHooks& editFileHooks() {
  static EditFileHooks hooks;
  return hooks;
}

int sessEditFile(SessionContext* c, const std::string& path, int) {
  plat::HWND owner = c ? c->ownerWindow : 0;
  EditFileHooks& h = editFileHooks();
  // Asked before the existence check, so the hook may take a path that names no file.
  if (h.script && h.script(c, path)) return 1;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    ztutil::utilErrorReport(owner, plat::MB_ICONSTOP, 1037, path.c_str());
    return 0;
  }
  std::string viewer = h.textViewer ? h.textViewer() : std::string();
  std::vector<std::string> argv = {viewer.empty() ? std::string("xdg-open") : viewer, path};
  plat::SpawnOptions opts;
  opts.detach = true;
  if (plat::spawnProcess(argv, opts) < 0) {
    ztutil::utilErrorReport(owner, plat::MB_ICONSTOP, 1037, argv[0].c_str());
    return 0;
  }
  // Says only that the process was started; what the viewer does with the file is not known here.
  return 1;
}

}  // namespace session
