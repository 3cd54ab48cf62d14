// Path texts: splitting, joining, absolute and normalised paths, resolving against the
// session, data and program folders, shortening, tokens.
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/msgbox.h"
#include "platform/system.h"
#include "utility/filesys.h"
#include "ztutil/strutil.h"
#include "ztutil/texts.h"

namespace utility {
namespace {

bool isForbidden(char c) { return c == '|' || c == '"'; }

std::mutex& resolverMutex() {
  static std::mutex mu;
  return mu;
}
FlFolderResolver& resolverSlot() {
  static FlFolderResolver r;
  return r;
}

std::string defaultFolder(FlFolder which) {
  switch (which) {
    case FlFolder::Session: return {};
    case FlFolder::Data: return plat::dataFolder();
    case FlFolder::Program: return plat::programFolder();
  }
  return {};
}

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// The base folder of a mode: 1 session, else data, else program; 2 data, else program; 3
// program. Empty when the mode is not 1-3 or none is set.
bool baseFolder(void* ctx, int mode, std::string* base) {
  if (mode < 1 || mode > 3) return false;
  base->clear();
  for (int m = mode; m <= 3 && base->empty(); ++m) *base = flFolder(ctx, static_cast<FlFolder>(m));
  while (base->size() > 1 && base->back() == '/') base->pop_back();
  return true;
}

}  // namespace

void flSetFolderResolver(FlFolderResolver resolver) {
  std::lock_guard<std::mutex> lock(resolverMutex());
  resolverSlot() = std::move(resolver);
}

std::string flFolder(void* ctx, FlFolder which) {
  FlFolderResolver r;
  {
    std::lock_guard<std::mutex> lock(resolverMutex());
    r = resolverSlot();
  }
  return r ? r(ctx, which) : defaultFolder(which);
}

int flDriveExists(int letter) { return letter == 0 ? 1 : 0; }

int flCurrentDrive(void*, char* buf) {
  if (buf) buf[0] = 0;
  return 0;
}

int fl_gcdir(void*, int drive, char* buf, size_t len) {
  if (!buf || len == 0) return 0;
  if (drive != 0) {  // the only other "drive" there is: the root
    ztutil::utilCopyText(buf, len, "/");
    return 1;
  }
  std::string cwd;
  std::vector<char> tmp(4096);
  for (;;) {
    if (::getcwd(tmp.data(), tmp.size())) break;
    if (errno != ERANGE || tmp.size() > (1u << 20)) return 0;
    tmp.resize(tmp.size() * 2);
  }
  cwd = tmp.data();
  if (cwd.size() + 1 > len) {
    // plat::messageBox runs the box on the UI thread whoever calls (the GUI's service
    // marshals it), so engine threads may come here too.
    plat::messageBox(0, "Not enough space to hold current directory", "fl_gcdir", plat::MB_OK);
  }
  ztutil::utilCopyText(buf, len, cwd.c_str());
  return 1;
}

void flSplitPath(void*, const std::string& pathIn, PathParts& parts) {
  parts = PathParts{};
  size_t b = 0;
  while (b < pathIn.size() && (pathIn[b] == ' ' || pathIn[b] == '\t')) ++b;
  std::string path = pathIn.substr(b);
  size_t slash = path.rfind('/');
  std::string rest = path;
  if (slash != std::string::npos) {
    parts.folder = cut(path.substr(0, slash + 1), FL_MAX_PART);
    rest = path.substr(slash + 1);
  }
  if (rest == "." || rest == "..") {
    parts.name = rest;
    return;
  }
  size_t dot = rest.rfind('.');
  // a leading dot belongs to the name (a hidden file's), it starts no extension
  if (dot == 0) dot = std::string::npos;
  std::string name = dot == std::string::npos ? rest : rest.substr(0, dot);
  for (char c : name)
    if (!isForbidden(c)) parts.name.push_back(c);
  parts.name = cut(parts.name, FL_MAX_PART);
  if (dot != std::string::npos) {
    std::string ext;
    for (size_t i = dot + 1; i < rest.size(); ++i)
      if (rest[i] != '.' && !isForbidden(rest[i])) ext.push_back(rest[i]);
    if (!ext.empty()) parts.ext = cut("." + ext, FL_MAX_PART);
  }
}

std::string flJoinPath(const PathParts& p) { return p.drive + p.folder + p.name + p.ext; }

void flRemoveDots(void*, std::string& path) {
  // The dots are worked off from the left: "/." before a "/" or the end goes, "/.." goes with
  // the folder before it. The first dot that is neither (the dot of a name such as "a.b" or
  // ".hidden"), or a ".." with no folder before it, ends the work: what follows stays as written.
  size_t from = 0;
  for (;;) {
    size_t p = path.find('.', from);
    if (p == std::string::npos || p == 0 || path[p - 1] != '/') return;
    size_t after = p + 1;
    if (after == path.size() || path[after] == '/') {
      path.erase(p - 1, 2);
      from = p - 1;
      continue;
    }
    if (path[after] != '.' || !(after + 1 == path.size() || path[after + 1] == '/')) return;
    if (p < 2) return;
    size_t q = path.rfind('/', p - 2);
    if (q == std::string::npos) return;
    bool ends = after + 1 == path.size();
    path.erase(q, after + 1 - q);
    // ".." that ends the path keeps the slash before the folder it removed.
    if (ends) path.insert(q, 1, '/');
    from = q;
  }
}

bool flMakeAbsolute(void* ctx, const std::string& path, std::string& result) {
  if (path.empty()) {
    result.clear();
    return true;
  }
  PathParts p;
  flSplitPath(ctx, path, p);
  if (p.folder.empty() || p.folder[0] != '/') {
    char cwd[FL_MAX_PATH * 16];
    if (!fl_gcdir(ctx, 0, cwd, sizeof cwd)) return false;
    std::string base = cwd;
    if (base.empty() || base.back() != '/') base += '/';
    p.folder = base + p.folder;
  }
  if (p.name.empty() && p.ext.empty() && p.folder.size() > 1 && p.folder.back() == '/') p.folder.pop_back();
  result = flJoinPath(p);
  flRemoveDots(ctx, result);
  return true;
}

std::string flResolveIn(const std::string& folder, const std::string& name) {
  const size_t a = name.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const size_t b = name.find_last_not_of(" \t");
  std::string n = name.substr(a, b - a + 1);
  if (n[0] == '/' || folder.empty()) return n;
  return (folder == "/" ? std::string() : (folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder)) + "/" + n;
}

int flHasWildcards(void*, const std::string& path) {
  return path.find_first_of("*?") != std::string::npos ? 1 : 0;
}

int flIsFolder(void* ctx, const std::string& path) {
  if (path.empty() || flHasWildcards(ctx, path)) return 0;
  struct stat st;
  return (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 1 : 0;
}

bool flValidateFolder(void* ctx, const std::string& folder, std::string& result) {
  if (folder.empty()) {
    result.clear();
    return true;
  }
  std::string f = ztutil::utilTrim(folder);
  if (f.empty()) return false;
  if (f.size() > 1 && f.back() != '/') f += '/';
  std::string abs;
  if (!flMakeAbsolute(ctx, f, abs)) return false;
  if (flIsFolder(ctx, abs) != 1) return false;
  result = abs;
  return true;
}

void flMergePath(void* ctx, const std::string& first, const std::string& second, std::string& result) {
  PathParts a, b;
  flSplitPath(ctx, first, a);
  flSplitPath(ctx, second, b);
  PathParts r;
  r.folder = a.folder.empty() ? b.folder : a.folder;
  r.name = a.name.empty() ? b.name : a.name;
  r.ext = a.ext.empty() ? b.ext : a.ext;
  result = flJoinPath(r);
}

void flCombinePath(void* ctx, const std::string& path, const std::string& base, std::string& result) {
  PathParts p, b;
  flSplitPath(ctx, path, p);
  flSplitPath(ctx, base, b);
  PathParts r;
  if (p.folder.empty()) r.folder = b.folder;
  else if (p.folder[0] == '/') r.folder = p.folder;
  else r.folder = cut(b.folder + p.folder, FL_MAX_PATH);
  r.name = p.name.empty() ? b.name : p.name;
  r.ext = p.ext.empty() ? b.ext : p.ext;
  result = cut(flJoinPath(r), FL_MAX_PATH);
}

int flSamePath(void* ctx, const std::string& a, const std::string& b) {
  std::string x, y;
  if (!flMakeAbsolute(ctx, a, x) || !flMakeAbsolute(ctx, b, y)) return -1;
  // names are compared as the file system does, with case; two names of one file (a link)
  // are the same path too
  if (x == y) return 1;
  struct stat sx, sy;
  if (::stat(x.c_str(), &sx) == 0 && ::stat(y.c_str(), &sy) == 0 && sx.st_dev == sy.st_dev && sx.st_ino == sy.st_ino)
    return 1;
  return 0;
}

int flIsPlainPath(void* ctx, const std::string& path) {
  if (path.empty()) return 0;
  for (char c : path)
    if (isForbidden(c)) return 0;
  PathParts p;
  flSplitPath(ctx, path, p);
  return flJoinPath(p) == path ? 1 : 0;
}

void flShortenPath(void*, const std::string& path, std::string& result, size_t length) {
  if (path.size() < length) {
    result = path;
    return;
  }
  if (length == 0) {
    result.clear();
    return;
  }
  size_t n = length >= 5 ? (length - 5) / 2 : 0;
  if (n < 1) {
    result = path.substr(0, length - 1);
    return;
  }
  result = path.substr(0, n - 1) + " ... " + path.substr(path.size() - n);
}

int flDeleteFile(const std::string& path) {
  // removed directly: there is no recycle bin to go through
  if (path.empty()) return -1;
  return ::unlink(path.c_str()) == 0 ? 0 : -1;
}

const char* flNextToken(const char* text, char* buf, size_t len, int mode) {
  if (buf && len) buf[0] = 0;
  if (!text) return nullptr;
  const char* p = text;
  if (mode == 1)
    while (*p == ' ' || *p == '\t') ++p;
  size_t n = 0;
  auto put = [&](char c) {
    if (buf && n + 1 < len) {
      buf[n++] = c;
      return true;
    }
    return false;
  };
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') {
      if (!put(*p)) break;
      ++p;
    }
    if (*p == '"') ++p;
    if (mode != 0)
      while (*p == ' ' || *p == '\t') ++p;
  } else {
    while (*p && *p != '"' && !(mode != 0 && (*p == ' ' || *p == '\t'))) {
      if (!put(*p)) break;
      ++p;
    }
    if (mode != 0 && (*p == ' ' || *p == '\t'))
      while (*p == ' ' || *p == '\t') ++p;
  }
  if (buf && len) buf[n] = 0;
  return *p ? p : nullptr;
}

int flResolvePath(void* ctx, const std::string& nameIn, const char* prefix, std::string& result, int mode) {
  result.clear();
  size_t b = 0;
  while (b < nameIn.size() && (nameIn[b] == ' ' || nameIn[b] == '\t')) ++b;
  std::string work = nameIn.substr(b);
  if (prefix && *prefix && (work.empty() || work[0] != '/')) {
    std::string pre = prefix;
    if (pre.back() != '/') pre += '/';
    work = pre + work;
  }
  std::string base;
  if (!baseFolder(ctx, mode, &base)) return 0;
  size_t slash = work.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : work.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? work : work.substr(slash + 1);
  for (char& c : file)
    if (c == '*' || c == '?') c = '_';
  std::string out;
  if (folder.empty() || folder[0] != '/') out = (base == "/" ? "/" : base + "/");
  out += folder;
  out += file;
  if (out.size() >= FL_MAX_PATH) return 0;
  result = out;
  return 1;
}

int flRelativePath(void* ctx, const std::string& path, std::string& result, int mode) {
  if (mode >= 1 && mode <= 3) {
    std::string base;
    baseFolder(ctx, mode, &base);
    if (base.empty()) return 0;
    if (path.compare(0, base.size(), base) != 0) return 0;
    std::string rest = path.substr(base.size());
    // the base must end at a folder boundary: "/data" is not the start of "/database/x"
    if (base != "/" && !rest.empty() && rest[0] != '/') return 0;
    if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    result = rest;
    return 1;
  }
  if (mode == 4 || mode == 5) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return 0;
    result = mode == 4 ? path.substr(slash + 1) : path.substr(0, slash);
    return 1;
  }
  return 0;
}

int flNormalizeFolder(void*, const std::string& folder, std::string& result) {
  result = folder;
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return 1;
}

int flFixDriveRoot(void*, std::string&, uint32_t flags) {
  // there are no drive-relative names here: the path stays as it is
  return (flags & 1) ? 1 : 0;
}

int flAddExtension(char* name, size_t size, const char* ext) {
  if (!name || !ext) return 0;
  size_t n = std::strlen(name);
  const char* slash = std::strrchr(name, '/');
  const char* base = slash ? slash + 1 : name;
  const char* dot = std::strrchr(base, '.');
  bool endsInDot = n > 0 && name[n - 1] == '.';
  if (dot && dot != base && !endsInDot) return 1;  // it has one (a hidden file's leading dot is none)
  // a name that ends in a dot takes the extension without a second dot
  if (endsInDot && ext[0] == '.') ++ext;
  size_t e = std::strlen(ext);
  if (n + e + 1 > size) return 0;
  std::memcpy(name + n, ext, e + 1);
  return 1;
}

}  // namespace utility
