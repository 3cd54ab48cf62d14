// The host's settings in the session's data strings.
#include "host/settings.h"

#include <strings.h>

#include <cctype>

#include "host/userfile.h"

namespace host {
namespace {

// The single character after the first "K:" of the list (0 when there is none).
char flagOf(const std::string& text, char key) {
  const std::string k = std::string(1, key) + ":";
  size_t at = text.find(k);
  // Gives 0 for a key that is absent or has nothing after its colon, and the callers then leave
  // the setting as it was. In "1:3,2:T" key '2' is found at 4 and its flag is the T at 6.
  if (at == std::string::npos || at + 2 >= text.size()) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 2])));
}

bool valueOf(const std::string& text, char key, std::string* out) {
  const std::string k = std::string(1, key) + ":";
  size_t at = text.find(k);
  if (at == std::string::npos) return false;
  // The value runs to the next comma or to the end of the text, so it cannot hold a comma itself.
  // It may be empty, and the result is still true.
  size_t comma = text.find(',', at + 2);
  *out = text.substr(at + 2, comma == std::string::npos ? std::string::npos : comma - at - 2);
  return true;
}

const char* tf(bool b) { return b ? "T" : "F"; }

}  // namespace

long leadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (negative || (i < text.size() && text[i] == '+')) ++i;
  long v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Checked before each step, so v ends at 1000000009 at the most and fits a 32-bit long.
    if (v > 100000000) break;  // far beyond any count of rings or seconds
    v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

void parseOptionList(const std::string& text, HostSettings* s) {
  if (text.empty()) return;
  if (text.size() > 2) {
    // The mode is read by its place, not by its key: the text has to start with "1:" for index 2
    // to be the digit.
    int mode = text[2] - '0';
    if (mode >= 1 && mode <= 3) s->displayMode = mode;
    if (mode == 3) s->hideMonitor = true;
  }
  // Keys 2 and 4 are on for any character but F, keys 3 and 8 only for T.
  if (char c = flagOf(text, '2')) s->closedSystem = c != 'F';
  if (char c = flagOf(text, '3')) s->quitOnClose = c == 'T';
  if (char c = flagOf(text, '4')) s->oneCallOnly = c != 'F';
  // Key 8 is read after the mode, so it overrides what mode 3 has set.
  if (char c = flagOf(text, '8')) s->hideMonitor = c == 'T';
  std::string v;
  if (valueOf(text, '5', &v)) s->answerRings = v;
  if (valueOf(text, '6', &v)) s->inactivity = v;
  // The cast keeps the low 16 bits: "-1" gives 65535.
  if (valueOf(text, '7', &v)) s->defaultPrivileges = static_cast<uint16_t>(leadingNumber(v));
}

std::string formatOptionList(const HostSettings& s) {
  // Modes 2 and 3 are told apart by hideMonitor alone: displayMode 3 with hideMonitor off is
  // written as 2.
  std::string display = s.displayMode == 1 ? "1" : (s.hideMonitor ? "3" : "2");
  return "1:" + display + ",2:" + tf(s.closedSystem) + ",3:" + tf(s.quitOnClose) + ",4:" + tf(s.oneCallOnly) +
         ",5:" + s.answerRings + ",6:" + s.inactivity + ",7:" + std::to_string(s.defaultPrivileges) +
         ",8:" + tf(s.hideMonitor);
}

HostSettings firstStartSettings(const std::string& hostFolder) {
  HostSettings s;
  s.displayMode = 3;
  s.hideMonitor = true;
  s.closedSystem = false;
  s.quitOnClose = true;
  s.oneCallOnly = false;
  s.answerRings = "1";
  s.inactivity = "900";
  s.defaultPrivileges = PRIV_READ | PRIV_WRITE | PRIV_FILE_MANAGEMENT | PRIV_ACCESS_LIMITED;
  s.defaultLimitedTo = hostFolder + "/files";
  s.passwordFile = hostFolder + "/zthost.pwd";
  s.welcomeFile = hostFolder + "/welcome.txt";
  return s;
}

std::string welcomeFileFrom(const std::string& text, const std::string& hostFolder) {
  if (text.empty() || strcasecmp(text.c_str(), "<Default>") == 0) return hostFolder + "/welcome.txt";
  if (strcasecmp(text.c_str(), "<none>") == 0) return "<none>";
  return text;
}

std::string passwordFileFrom(const std::string& text, const std::string& hostFolder) {
  if (text.empty() || strcasecmp(text.c_str(), "<Default>") == 0) return hostFolder + "/zthost.pwd";
  return text;
}

}  // namespace host
