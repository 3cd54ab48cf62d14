// Unique file names.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "utility/filesys.h"

namespace utility {
namespace {

// Bounds the search, so a folder in which every tried name is taken ends in -1 and not in an
// endless loop.
constexpr int kMaxTries = 100000;

// Makes the name for n, then creates it exclusively: two callers (threads or programs) that
// ask at once never get the same name. Answers 1 created, 0 taken, -1 another failure.
int tryCreate(const std::string& name) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return 1;
  }
  return (errno == EEXIST || errno == EISDIR) ? 0 : -1;
}

// Tries n = 0, 1, 2 and so on until tryCreate makes an empty file, which stays on disk to hold the
// name for the caller. On -1 result is the path as given: it has wildcards, the name grew too
// long, all tries were taken, or creation failed for a reason that another number would not cure.
template <class MakeName>
int uniqueName(void* ctx, const std::string& path, std::string& result, const char* emptyName, MakeName make) {
  if (flHasWildcards(ctx, path)) {
    result = path;
    return -1;
  }
  PathParts p;
  flSplitPath(ctx, path, p);
  if (p.name.empty()) p.name = std::string(emptyName);
  for (int n = 0; n < kMaxTries; ++n) {
    std::string candidate = make(p, n);
    if (candidate.size() >= FL_MAX_PATH) break;
    int r = tryCreate(candidate);
    if (r < 0) break;
    if (r == 1) {
      result = candidate;
      return result != path ? 1 : 0;
    }
  }
  result = path;
  return -1;
}

}  // namespace

// "/tmp/a.txt" gives "/tmp/a0.txt", then "/tmp/a1.txt"; "/tmp/" has no name part and gives
// "/tmp/TF00".
int flUniqueName(void* ctx, const std::string& path, std::string& result) {
  return uniqueName(ctx, path, result, "TF0", [](const PathParts& p, int n) {
    return p.drive + p.folder + p.name + std::to_string(n) + p.ext;
  });
}

int flUniqueDatedName(void* ctx, const std::string& path, std::string& result) {
  time_t now = ::time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char date[40];
  std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  std::string today = date;
  return uniqueName(ctx, path, result, "D", [&](const PathParts& p, int n) {
    char num[24];
    // Three digits at least: with the date text 030524, "a.txt" gives "a.000.030524.txt", and n =
    // 1000 simply takes four.
    std::snprintf(num, sizeof num, "%.3d", n);
    return p.drive + p.folder + p.name + "." + num + "." + today + p.ext;
  });
}

}  // namespace utility
