/*
 * Fills two tables of callbacks so that the key map code and the shell can reach each other. One
 * gives the key map code the main window, the folders, the key map file's name and the script
 * runner; the other lets the shell test and run a mapped key.
 */
#include "keymapui/install.h"

#include "keymap/sesskeymap.h"
#include "session/context.h"
#include "shell/globals.h"
#include "shell/neighbours.h"
#include "shell/prefs.h"

namespace keymapui {

void installKeyMaps() {
  keymap::KeyMapServices& s = keymap::keyMapServices();
  s.runScriptOrProgram = [](session::SessionContext* ctx, const std::string& file) {
    auto& run = shell::neighbours().runScriptOrProgram;
    // The slot is read at each call, so it may be filled later; while empty, the answer is 0.
    return run ? run(ctx, file) : 0;
  };
  s.mainWindow = [] { return uint32_t(shell::g_hwndMainFrame); };
  s.globalFileName = [] {
    std::string* name = shell::prefsGetKeyMapFile();
    return name ? *name : std::string();
  };
  s.setGlobalFileName = [](const std::string& name) {
    if (std::string* n = shell::prefsGetKeyMapFile()) {
      *n = name;
      shell::prefsKeyMapFileChanged();
    }
  };
  s.dataFolder = [] { return shell::g_dataFolder; };
  s.programFolder = [] { return shell::g_programFolder; };
  keymap::kbmInstallSessionParts();

  shell::Neighbours& n = shell::neighbours();
  n.kbmIsMapped = [](void* ctx, uint16_t code) {
    return keymap::kbmIsMapped(static_cast<session::SessionContext*>(ctx), code);
  };
  n.kbmRunMappedKey = [](void* ctx, uint16_t code) {
    return keymap::kbmRunMappedKey(static_cast<session::SessionContext*>(ctx), code);
  };
}

}  // namespace keymapui
