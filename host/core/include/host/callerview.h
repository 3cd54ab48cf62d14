// What a caller sees of the host's disks: one area whose top is shown as "\" (a DOS-like view
// of a real folder), a working folder held by the call, and the resolution of typed names to
// real paths that never leave the area (by "..", an absolute path or a link).
#pragma once
#include <string>
#include <vector>

namespace host {

// A path of the same folder and extension that names nothing yet: the path itself, else the base
// name cut so that it and a counter (0, 1, 2 ...) have at most 8 characters, and the extension.
std::string hostUniqueFileName(const std::string& path);

class CallerView {
 public:
  // The area's top (a real folder) and the caller's working folder there. false when the folder
  // cannot be used.
  bool open(const std::string& rootFolder);
  // Real paths no caller may reach (the password file, the session file, the private folder).
  void setReserved(std::vector<std::string> paths);

  const std::string& root() const { return root_; }
  const std::string& cwd() const { return cwd_; }
  // A real path inside the area as the caller sees it: "C:\SUB\NAME" (names in their own case).
  std::string shown(const std::string& real) const;
  std::string shownCwd() const { return shown(cwd_); }

  // The typed text as a path inside the area: "\" and "/" separate, a drive "X:" is dropped,
  // ".." stops at the top (by the text alone); a name missing as typed takes the spelling of the
  // one entry of its folder that differs only in case.
  std::string lexical(const std::string& typed) const;
  // An entry that exists and may be served: its real path lies inside the area, it is not
  // hidden, reserved, or other than a regular file or folder.
  bool existing(const std::string& typed, std::string* real) const;
  bool existingReal(const std::string& path, std::string* real) const;
  // An entry that exists, named by its real folder and its own last name (a link is the link
  // itself): what DEL, REN and RD act on. Its target, when a link, must be servable too.
  bool entry(const std::string& typed, std::string* path) const;
  // A name to be made or written: its folder exists inside the area, its last part is a plain
  // name, and it is not a link. *exists tells whether something is there already.
  bool creatable(const std::string& typed, std::string* real, bool* exists) const;
  // CHDIR: 1 changed, 2 refused (outside the area or not a folder that may be served), or the
  // number of the error.
  int changeDirectory(const std::string& typed);

  // The folder and the last part of a typed name (the last part may hold wildcards).
  static void split(const std::string& typed, std::string* folder, std::string* last);
  static bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }
  static bool matches(const std::string& pattern, const std::string& name);
  static bool hiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }
  bool inside(const std::string& real) const;
  bool reserved(const std::string& real) const;

  // The entries of a folder (by real path) that a pattern matches and that may be served, sorted
  // ignoring case; folders as well when withFolders.
  struct Entry {
    std::string name, real;
    bool folder = false;
    long long size = 0;
    long long mtime = 0;
  };
  std::vector<Entry> list(const std::string& folderReal, const std::string& pattern, bool withFolders) const;

 private:
  std::string root_, cwd_;
  std::vector<std::string> reserved_;
};

}  // namespace host
