// Dependencies run one way: no module includes a header of a module above it (ground up: the
// platform layer; the support libraries, the engine and the drivers; shell, session core,
// terminal, phonebook and settings, session window, RIPscrip and automation, the program), and
// the connection layer reaches the drivers only through their plug-in interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rule {
  const char* folder;                    // below the source tree; its tests are not looked at
  std::vector<const char*> above;        // include prefixes of the modules above it
};

const std::vector<const char*> kAboveTerminal = {"sessionui/", "phonebook/", "keymap/", "keymapui/", "settings/",
                                                 "progsettings/", "usagelogui/", "zt32/"};

// Every module of the program (app/): nothing below it includes one of these.
const std::vector<const char*> kProgram = {"autocore/", "autodde/", "automation/", "keymap/", "keymapui/", "om/",
                                           "phonebook/", "progsettings/", "rip/", "ripcore/", "run/", "session/",
                                           "sessionui/", "settings/", "shell/", "termdialogs/", "terminal/",
                                           "termsvc/", "usagelog/", "usagelogui/", "zt32/"};

std::vector<Rule> rules() {
  std::vector<const char*> abovePlatform = kProgram;
  abovePlatform.insert(abovePlatform.end(), {"ztutil/", "ztmutili/", "ztsf/", "ztmutilc/", "basic/", "scan/", "engine/",
                                             "drvcommon/", "utility/", "serial/", "tapi/", "telnet/"});
  std::vector<const char*> aboveSession = kAboveTerminal;
  aboveSession.insert(aboveSession.end(), {"terminal/", "termsvc/", "termdialogs/"});
  std::vector<const char*> aboveShell = aboveSession;
  aboveShell.push_back("session/");
  return {
      {"platform", abovePlatform},
      {"support", kProgram},
      {"engine", kProgram},
      {"drivers", kProgram},
      {"utility", kProgram},
      {"app/shell", aboveShell},
      {"app/session/src", aboveSession},
      {"app/session/include", aboveSession},
      {"app/terminal/src", kAboveTerminal},
      {"app/terminal/include", kAboveTerminal},
      {"app/terminal/services/src", kAboveTerminal},
      {"app/terminal/services/include", kAboveTerminal},
      {"app/terminal/dialogs/src", kAboveTerminal},
      {"app/terminal/dialogs/include", kAboveTerminal},
      {"app/phonebook/src", {"sessionui/", "zt32/"}},
      {"app/phonebook/include", {"sessionui/", "zt32/"}},
      {"app/phonebook/keymap", {"sessionui/", "zt32/"}},
      {"app/settings/src", {"sessionui/", "zt32/"}},
      {"app/settings/include", {"sessionui/", "zt32/"}},
      {"app/settings/program", {"sessionui/", "zt32/"}},
      {"app/usagelog", {"sessionui/", "zt32/"}},
      {"app/session/ui/src", {"zt32/"}},
      {"app/session/ui/include", {"zt32/"}},
      // The RIPscrip window sits on the terminal; automation below the program.
      {"app/rip", {"sessionui/", "phonebook/", "keymap/", "keymapui/", "settings/", "progsettings/", "usagelogui/",
                   "zt32/", "autodde/", "automation/", "om/", "run/", "autocore/"}},
      {"app/automation", {"zt32/"}},
      {"support/ztutil/src", {"tapi/", "drvcommon/", "serial/", "telnet/"}},
      {"support/ztutil/include", {"tapi/", "drvcommon/", "serial/", "telnet/"}},
  };
}

TEST(Layering, NoModuleIncludesAModuleAboveIt) {
  const fs::path top = TV_SOURCE_DIR;
  const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> found;
  size_t files = 0;
  for (const Rule& r : rules()) {
    const fs::path folder = top / r.folder;
    ASSERT_TRUE(fs::is_directory(folder)) << r.folder;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), top).string();
      if (rel.find("/tests/") != std::string::npos || rel.find("/bench/") != std::string::npos) continue;
      const std::string ext = e.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      ++files;
      std::ifstream in(e.path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        for (const char* p : r.above)
          if (m[1].str().rfind(p, 0) == 0) found.push_back(rel + ": " + m[1].str());
      }
    }
  }
  EXPECT_GT(files, 100u);
  std::string list;
  for (const std::string& f : found) list += "\n  " + f;
  EXPECT_TRUE(found.empty()) << "includes of a module above:" << list;
}

}  // namespace
