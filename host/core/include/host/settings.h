// The host's settings, kept in the data strings 11 to 16 of the session it answers on: the
// option list (string 11), the welcome file, the password file, the master password, and the
// access-limited-to folder and callback number given to new callers.
#pragma once
#include <cstdint>
#include <string>

namespace host {

struct HostSettings {
  int displayMode = 3;         // 1 monitor only, 2 main program and monitor, 3 as 2, hidden while minimised
  bool closedSystem = false;   // only callers with an entry get in
  bool quitOnClose = true;     // the session closes when the host ends
  bool oneCallOnly = false;
  std::string answerRings = "1";
  std::string inactivity = "900";  // seconds without a keystroke before a caller is cut off
  uint16_t defaultPrivileges = 0;
  bool hideMonitor = true;
  // Strings 12 to 16 as they are shown and kept.
  std::string welcomeFile;     // a full path, or "<none>"
  std::string passwordFile;    // a full path
  std::string masterPassword;  // a password hash, empty while the list is not locked
  std::string defaultLimitedTo, defaultCallback;
};

// The leading decimal number of a text (0 when there is none).
long leadingNumber(const std::string& text);

// Reads a non-empty option list over the settings (what it does not say is left).
void parseOptionList(const std::string& text, HostSettings* s);
std::string formatOptionList(const HostSettings& s);

// The settings of the first start in a session without host settings. New callers get read,
// write and file management limited to the file area, never the whole disk.
HostSettings firstStartSettings(const std::string& hostFolder);

// Strings 12 and 13 as paths: empty or "<Default>" (any case) name the file in the host folder;
// "<none>" (any case) is no welcome file; any other text is the path as it stands.
std::string welcomeFileFrom(const std::string& text, const std::string& hostFolder);
std::string passwordFileFrom(const std::string& text, const std::string& hostFolder);

}  // namespace host
