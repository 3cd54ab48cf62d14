#include "host/callerview.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>

namespace host {

namespace {

// realpath needs each component to exist, so a path still to be created fails here; out is left
// untouched then.
bool realPath(const std::string& p, std::string* out) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return false;
  *out = buf;
  return true;
}

// Either slash separates. Empty parts are kept, so "a\\b" with a doubled separator gives "a", "",
// "b", and an empty string gives one empty part; lexical skips them in typed text.
std::vector<std::string> parts(const std::string& typed) {
  std::string t = typed;
  std::replace(t.begin(), t.end(), '\\', '/');
  std::vector<std::string> out;
  size_t i = 0;
  // Running up to and including the size yields the last part, even an empty one after a closing
  // slash; j is then the size, so i passes it and the loop ends.
  while (i <= t.size()) {
    size_t j = t.find('/', i);
    if (j == std::string::npos) j = t.size();
    out.push_back(t.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// NAME as it is spelt in FOLDER: itself when it exists, else the one entry whose name differs
// only in case (names are matched ignoring case, as the caller's paths are DOS paths).
std::string spelt(const std::string& folder, const std::string& name) {
  struct stat st;
  // An empty folder stands for the top of the disk, because lexical starts from an empty string
  // when the root is "/".
  const std::string base = folder.empty() ? "/" : folder;
  if (::lstat((base == "/" ? "/" + name : base + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = ::opendir(base.c_str());
  if (!d) return name;
  std::string found;
  int matches = 0;
  while (const dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      ++matches;
    }
  }
  ::closedir(d);
  // With both "Readme" and "README" present, "readme" is ambiguous and comes back as typed. A name
  // with no match also comes back unchanged, which creatable relies on for new files.
  return matches == 1 ? found : name;
}

// Any letter counts as a drive, and lexical simply drops it, so C:\x and D:\x name the same file.
bool hasDrive(const std::string& t) {
  return t.size() >= 2 && t[1] == ':' && std::isalpha(static_cast<unsigned char>(t[0]));
}

}  // namespace

// Replaces the end of the name with a counter until lstat finds nothing there; it creates no file
// itself. lstat makes a dangling link count as taken.
std::string hostUniqueFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = path.substr(folder.size());
  const size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  struct stat st;
  std::string candidate = path;
  for (unsigned long n = 0; ::lstat(candidate.c_str(), &st) == 0; ++n) {
    const std::string counter = std::to_string(n);
    // Name and counter together keep to eight characters: "document1.txt" becomes "documen0.txt",
    // and at counter 10 "docume10.txt".
    const size_t keep = counter.size() >= 8 ? 0 : 8 - counter.size();
    candidate = folder + base.substr(0, keep) + counter + ext;
  }
  return candidate;
}

// The members change only after every check has passed, so a failed call leaves the former area in
// force. The root is stored resolved because inside compares it as a prefix of resolved paths.
bool CallerView::open(const std::string& rootFolder) {
  std::string r;
  struct stat st;
  if (rootFolder.empty() || !realPath(rootFolder, &r) || ::stat(r.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  root_ = r;
  cwd_ = r;
  return true;
}

void CallerView::setReserved(std::vector<std::string> paths) {
  reserved_.clear();
  for (const std::string& p : paths) {
    std::string r;
    // A path that does not exist yet cannot be resolved, so it is kept as given and still guards
    // that name.
    reserved_.push_back(realPath(p, &r) ? r : p);
  }
}

// The character after the prefix must be a slash: with the root /srv/a, /srv/a/x is inside but
// /srv/ab is not. The root "/" needs its own case because it already ends in the slash.
bool CallerView::inside(const std::string& real) const {
  if (root_ == "/") return !real.empty() && real[0] == '/';
  return real == root_ || (real.size() > root_.size() && real.compare(0, root_.size(), root_) == 0 &&
                           real[root_.size()] == '/');
}

// Reserving a folder covers everything beneath it, by the same separator rule as inside.
bool CallerView::reserved(const std::string& real) const {
  for (const std::string& r : reserved_)
    if (real == r || (real.size() > r.size() && real.compare(0, r.size(), r) == 0 && real[r.size()] == '/'))
      return true;
  return false;
}

// Expects a path that is inside the root. With the root /srv/a, /srv/a/x/y is shown as C:\x\y, and
// the root itself as C:\.
std::string CallerView::shown(const std::string& real) const {
  std::string rel = root_ == "/" ? real.substr(1) : (real.size() > root_.size() ? real.substr(root_.size() + 1) : "");
  std::replace(rel.begin(), rel.end(), '/', '\\');
  return "C:\\" + rel;
}

// Works on the text alone, except that spelt looks up the case of each name, so the result may not
// exist and may pass through links. With the root /srv/a and the working folder /srv/a/docs,
// "..\pub\x.txt" empties the stack, then pushes two parts, giving /srv/a/pub/x.txt.
std::string CallerView::lexical(const std::string& typedIn) const {
  std::string typed = typedIn;
  if (hasDrive(typed)) typed = typed.substr(2);
  std::vector<std::string> stack;
  const bool absolute = !typed.empty() && (typed[0] == '/' || typed[0] == '\\');
  // The working folder equal to the root is left out: cutting one character past the root's length
  // would throw there, and there is nothing to push anyway.
  if (!absolute && cwd_ != root_) {
    const std::string rel = root_ == "/" ? cwd_.substr(1) : cwd_.substr(root_.size() + 1);
    for (const std::string& p : parts(rel)) stack.push_back(p);
  }
  for (const std::string& p : parts(typed)) {
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      // At the top, ".." is dropped without error, so the path cannot climb above the root.
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    stack.push_back(p);
  }
  std::string out = root_ == "/" ? "" : root_;
  // Each part is looked up in the folder built so far, whose own spelling is already corrected;
  // the order of the parts therefore matters.
  for (const std::string& p : stack) out += "/" + spelt(out, p);
  return out.empty() ? "/" : out;
}

// The tests judge the resolved path, so a link leading out of the area is refused while one
// leading elsewhere inside it is followed. real is written only on success.
bool CallerView::existingReal(const std::string& path, std::string* real) const {
  std::string r;
  if (!realPath(path, &r) || !inside(r) || reserved(r)) return false;
  // Hidden entries are never served, nor is anything under a hidden folder.
  const std::string rel = r.size() > root_.size() ? r.substr(root_ == "/" ? 1 : root_.size() + 1) : "";
  for (const std::string& p : parts(rel))
    if (hiddenName(p)) return false;
  struct stat st;
  // Sockets, pipes and devices are refused, so later opens meet plain files and folders.
  if (::stat(r.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
  *real = r;
  return true;
}

bool CallerView::existing(const std::string& typed, std::string* real) const {
  return existingReal(lexical(typed), real);
}

// The folder must already exist and is resolved, but the last name is kept unresolved since it may
// be new. On success exists tells whether a file or folder already has that name.
bool CallerView::creatable(const std::string& typed, std::string* real, bool* exists) const {
  const std::string lex = lexical(typed);
  if (lex == root_ || lex == "/") return false;
  const size_t slash = lex.rfind('/');
  const std::string name = lex.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || hiddenName(name) || hasWildcard(name)) return false;
  std::string folder;
  if (!existingReal(slash == 0 ? "/" : lex.substr(0, slash), &folder)) return false;
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const std::string target = (folder == "/" ? "" : folder) + "/" + name;
  if (reserved(target)) return false;
  *exists = false;
  if (::lstat(target.c_str(), &st) == 0) {
    // A link in the target's place is refused, as writing through it could land somewhere the
    // checks have not looked at.
    if (S_ISLNK(st.st_mode) || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
    *exists = true;
  }
  *real = target;
  return true;
}

// Gives the name in its resolved folder rather than what a link points to, so that delete and
// rename act on the link itself. The target must still pass existingReal.
bool CallerView::entry(const std::string& typed, std::string* path) const {
  const std::string lex = lexical(typed);
  std::string target;
  if (lex == root_ || !existingReal(lex, &target)) return false;
  const size_t slash = lex.rfind('/');
  std::string folder;
  if (!existingReal(slash == 0 ? "/" : lex.substr(0, slash), &folder)) return false;
  const std::string p = (folder == "/" ? "" : folder) + lex.substr(slash);
  if (p == root_ || reserved(p)) return false;
  *path = p;
  return true;
}

// Returns 1 when done, 3 when the name does not exist, 2 when it is not a folder the caller may
// enter, and otherwise the errno of lstat. An empty name resolves to the working folder and so
// changes nothing.
int CallerView::changeDirectory(const std::string& typed) {
  std::string t = typed;
  while (t.size() > 1 && (t.back() == ' ')) t.pop_back();
  if (hasDrive(t) && t.size() == 2) return 1;  // a drive alone changes nothing
  const std::string lex = lexical(t);
  struct stat st;
  if (::lstat(lex.c_str(), &st) != 0) return errno == ENOENT ? 3 : errno;
  std::string r;
  if (!existingReal(lex, &r) || ::stat(r.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 2;
  // The resolved folder is stored, so after entering through a link ".." leads to the real parent.
  cwd_ = r;
  return 1;
}

// "docs\*.txt" splits into "docs" and "*.txt", and "C:x" into "C:" and "x".
void CallerView::split(const std::string& typed, std::string* folder, std::string* last) {
  const size_t cut = typed.find_last_of("/\\");
  if (cut == std::string::npos) {
    *folder = hasDrive(typed) ? typed.substr(0, 2) : "";
    *last = hasDrive(typed) ? typed.substr(2) : typed;
  } else {
    *folder = cut == 0 ? typed.substr(0, 1) : typed.substr(0, cut);
    // "C:\x" must give "C:\" with its slash, because "C:" alone would mean the working folder
    // instead of the top.
    if (hasDrive(typed) && cut == 2) *folder = typed.substr(0, 3);
    *last = typed.substr(cut + 1);
  }
}

bool CallerView::matches(const std::string& pattern, const std::string& name) {
  // In DOS "*.*" means every name, but fnmatch would demand a dot in it.
  std::string p = pattern == "*.*" ? "*" : pattern;
  return ::fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
}

// An unreadable folder gives an empty list, the same as one without matches.
std::vector<CallerView::Entry> CallerView::list(const std::string& folderReal, const std::string& pattern,
                                                bool withFolders) const {
  std::vector<Entry> out;
  DIR* d = ::opendir(folderReal.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (hiddenName(name) || !matches(pattern, name)) continue;
    const std::string full = (folderReal == "/" ? "" : folderReal) + "/" + name;
    std::string r;
    if (!existingReal(full, &r)) continue;  // a link out of the area counts as absent
    struct stat st;
    if (::stat(r.c_str(), &st) != 0) continue;
    Entry en;
    en.name = name;
    // For a link, name is the link's own name while real is its target; callers that remove
    // entries must use the name.
    en.real = r;
    en.folder = S_ISDIR(st.st_mode);
    if (en.folder && !withFolders) continue;
    en.size = en.folder ? 0 : static_cast<long long>(st.st_size);
    en.mtime = static_cast<long long>(st.st_mtime);
    out.push_back(en);
  }
  ::closedir(d);
  // Folders come first, then names ignoring case; the exact comparison settles pairs such as "a"
  // and "A" so that the order is fixed.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return a.folder;
    int c = ::strcasecmp(a.name.c_str(), b.name.c_str());
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return out;
}

}  // namespace host
