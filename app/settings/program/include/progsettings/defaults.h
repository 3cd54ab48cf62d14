// The Global Defaults run without its pages: the target session files and the Finish step
// that applies the active pages' settings to them.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ztsf/ztsf.h"

namespace progsettings {

constexpr int kWizardPages = 7;
constexpr int kConnectionPageIndex = 2;

struct DefaultsTarget {
  std::string path;  // the session file, as the phonebook entry holds it
  int selected = 0;  // 1 when its item is selected in the phonebook list
};

// One page's write into an open session file: true when every write succeeded.
using PageApply = std::function<bool(SFHANDLE)>;

struct FinishResult {
  std::vector<std::string> notOpened;    // could not be opened (missing, damaged, unreadable)
  std::vector<std::string> openSkipped;  // open in a session: left alone
  std::vector<std::string> notSaved;     // written but the file could not be saved
  std::string pageFailedIn;              // the file in which a page failed (then nothing more is written)
  int pageFailed = -1;                   // that page's index
  int changed = 0;                       // files written and saved
  bool ok() const { return notOpened.empty() && notSaved.empty() && pageFailed < 0; }
};

// True when the file name (not the folder) is "TELNET.ZTS" in any letter case: the Connection
// page leaves such a session alone.
bool gdefIsTelnetSession(const std::string& path);

// For each target that is selected (or every one with allSessions), in order: skip it when
// isOpen says a session has it open; open it as held (an existing file only, so a deleted
// one is not made again); apply each page whose applier is set (the Connection page not to a
// "TELNET.ZTS"); close it. The first page that fails stops all further writing; the files
// go on being counted. Each failed open is also written to the change log (5300).
FinishResult gdefApplyToTargets(const std::vector<DefaultsTarget>& targets, bool allSessions,
                                const std::array<PageApply, kWizardPages>& pages,
                                const std::function<bool(const std::string&)>& isOpen);

// The closing text of a Finish that did not go through: what failed, a line per file.
std::string gdefFailureText(const FinishResult& r);

}  // namespace progsettings
