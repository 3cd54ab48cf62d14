// The text editor of the Edit button.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "cint/program.h"
#include "platform/system.h"
#include "ztmutili/settings.h"
#include "ztsf/ztsf.h"

namespace cint {

namespace {

// The text viewer of the program settings: TELVANE.PRF of the data folder (5200/5203, the
// default folder when empty), item 5000/5022: a 2-byte length and the path. Read only.
std::string settingsViewer() {
  DString folder;
  std::string data;
  if (duReadString(folder, DU_TEXT_TYPE, 5200, 5203)) data = folder.str();
  if (data.empty()) data = plat::dataFolder();
  SFHANDLE prf = sfOpenSessionFileEx((data + "/TELVANE.PRF").c_str(), SF_OPEN_READONLY | SF_OPEN_EXISTING);
  if (!prf) return {};
  std::string viewer;
  uint8_t buf[512];
  uint32_t size = sizeof buf;
  if (sfGetSessionItem(prf, (5000u << 16) | 5022u, &size, buf) == SF_OK && size >= 2) {
    size = std::min<uint32_t>(size, sizeof buf);
    size_t n = std::min<size_t>(size_t(buf[0] | (buf[1] << 8)), size - 2);
    viewer.assign(reinterpret_cast<const char*>(buf + 2), n);
    if (auto z = viewer.find('\0'); z != std::string::npos) viewer.resize(z);
  }
  sfCloseSessionFile(prf);
  return viewer;
}

}  // namespace

std::vector<std::string> editorCommand(const std::string& path) {
  std::string viewer = settingsViewer();
  if (!viewer.empty()) return {viewer, path};
  if (isatty(0)) {
    for (const char* var : {"VISUAL", "EDITOR"}) {
      const char* v = std::getenv(var);
      if (!v || !*v) continue;
      std::vector<std::string> argv;
      std::istringstream words(v);
      for (std::string w; words >> w;) argv.push_back(w);
      if (argv.empty()) continue;
      argv.push_back(path);
      return argv;
    }
  }
  return {"xdg-open", path};
}

bool openInEditor(const std::string& path) {
  plat::SpawnOptions opts;
  // An editor in the terminal keeps it; a viewer of its own lives on after the interpreter.
  opts.detach = !isatty(0);
  std::vector<std::string> argv = editorCommand(path);
  int pid = plat::spawnProcess(argv, opts);
  if (pid < 0) return false;
  if (!opts.detach) plat::waitProcess(pid);
  return true;
}

}  // namespace cint
