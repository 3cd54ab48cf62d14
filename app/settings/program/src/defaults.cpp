/*
 * Writes the wizard's settings into session files, one target after the other, and turns the
 * outcome into a message. gdefApplyToTargets sorts the troubles into a FinishResult, and
 * gdefFailureText makes one line of each of them. No failure ends the loop over the targets.
 */
#include "progsettings/defaults.h"

#include <strings.h>

#include "progsettings/changelog.h"
#include "ztutil/texts.h"

namespace progsettings {

bool gdefIsTelnetSession(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return strcasecmp(name.c_str(), "TELNET.ZTS") == 0;
}

FinishResult gdefApplyToTargets(const std::vector<DefaultsTarget>& targets, bool allSessions,
                                const std::array<PageApply, kWizardPages>& pages,
                                const std::function<bool(const std::string&)>& isOpen) {
  FinishResult r;
  bool ok = true;
  for (const DefaultsTarget& t : targets) {
    if (!allSessions && !t.selected) continue;
    // An open session keeps its own copy and would write the whole file back at its next save.
    if (isOpen && isOpen(t.path)) {
      r.openSkipped.push_back(t.path);
      continue;
    }
    // The path as the entry holds it; a file that is gone is not made again.
    SFHANDLE h = sfOpenSessionFileEx(t.path.c_str(), SF_OPEN_EXISTING);
    if (!h) {
      r.notOpened.push_back(t.path);
      gdefLog(5300, t.path.c_str());
      continue;
    }
    const bool telnet = gdefIsTelnetSession(t.path);
    bool wrote = false;
    // ok is shared by all targets: after the first failing page no page runs again, but later
    // targets are still opened and closed, so files that cannot be opened are still reported. The
    // Telnet session leaves out only the connection page.
    for (int i = 0; i < kWizardPages && ok; ++i) {
      if (!pages[size_t(i)] || (i == kConnectionPageIndex && telnet)) continue;
      wrote = true;
      if (!pages[size_t(i)](h)) {
        ok = false;
        r.pageFailed = i;
        r.pageFailedIn = t.path;
        gdefLog(5321, t.path.c_str());
      }
    }
    // A file for which no page ran is not counted as changed; a failed close is reported in either
    // case.
    if (sfCloseSessionFile(h) != SF_OK) {
      r.notSaved.push_back(t.path);
      gdefLog(5311, t.path.c_str());
    } else if (wrote) {
      ++r.changed;
    }
  }
  return r;
}

std::string gdefFailureText(const FinishResult& r) {
  std::string text;
  auto line = [&text](uint32_t number, const std::string& path) {
    text += "\n" + ztutil::utilFormatText(number, path.c_str());
  };
  if (r.pageFailed >= 0) line(5321, r.pageFailedIn);
  for (const auto& p : r.notOpened) line(5300, p);
  for (const auto& p : r.notSaved) line(5311, p);
  for (const auto& p : r.openSkipped) line(5310, p);
  // An empty answer means there is nothing to report, so the heading never stands alone.
  if (text.empty()) return {};
  return std::string(ztutil::utilText(5312)) + text;
}

}  // namespace progsettings
