// Recursive scans of folder lists (the phonebook and its search).
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <utility>

#include "utility/filesys.h"
#include "ztutil/list.h"
#include "ztutil/texts.h"

namespace utility {
namespace {

// The starting folder has depth 0. A folder at depth 64 still has its own files searched, but its
// subfolders are not entered.
constexpr int kMaxDepth = 64;

using Visited = std::set<std::pair<dev_t, ino_t>>;

// The size counts the NUL, so the stored item is a complete C string. An item the list does not
// take gives 0 and is left out of the scan's count.
int insert(ztutil::UtilList* list, const std::string& path, int ordering) {
  int rc = ordering ? ztutil::listInsertOrdered(list, path.c_str(), path.size() + 1, ordering)
                    : ztutil::listAppend(list, path.c_str(), path.size() + 1);
  return rc == 0 ? 1 : 0;
}

// The folder must end in a slash, because names and pattern are appended directly. Subfolders are
// worked off before the folder's own files, and the sum counts only visits that answered 1. A
// folder that cannot be read as one adds 0 and does not stop the scan.
int scan(const std::string& folder, bool subfolders, const std::string& pattern, const FlScanVisit& visit,
         Visited& visited, int depth) {
  // each folder is searched once: a link that leads back to a folder already searched (a
  // loop) is not followed again
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  if (!visited.insert({st.st_dev, st.st_ino}).second) return 0;
  int count = 0;
  if (subfolders && depth < kMaxDepth) {
    FileFindData fd;
    std::string all = folder + ztutil::utilText(516);
    for (int ok = flFindFirst(nullptr, all, FA_DIRECTORY, fd); ok; ok = flFindNext(nullptr, fd)) {
      // Skips "." and "..", which would lead back or upwards, and with them every folder whose
      // short name starts with a dot.
      if (fd.shortName.empty() || fd.shortName[0] == '.') continue;
      count += scan(folder + fd.longName + "/", true, pattern, visit, visited, depth + 1);
    }
    flFindClose(nullptr, fd);
  }
  FileFindData fd;
  for (int ok = flFindFirst(nullptr, folder + pattern, FA_FILES, fd); ok; ok = flFindNext(nullptr, fd))
    count += visit(folder + fd.longName, fd) == 1 ? 1 : 0;
  flFindClose(nullptr, fd);
  return count;
}

// The listing visitor: the caller's filter decides, the list keeps the path.
FlScanVisit listing(ztutil::UtilList* list, int ordering, FlScanFilter filter, void* data) {
  // The lambda copies the pointers, not what they point to: list and data must outlive the
  // visitor. Without a filter every file is listed.
  return [=](const std::string& full, const FileFindData&) {
    if (filter && filter(data, full.c_str()) != 1) return 0;
    return insert(list, full, ordering);
  };
}

std::string withSlash(std::string f) {
  const char* slash = ztutil::utilText(3076);
  if (f.empty() || f.back() != '/') f += slash;
  return f;
}

}  // namespace

int flScanFolder(ztutil::UtilList* list, const std::string& folder, bool subfolders, const std::string& pattern,
                 int ordering, FlScanFilter filter, void* data) {
  if (!list) return 0;
  Visited visited;
  return scan(withSlash(folder), subfolders, pattern, listing(list, ordering, filter, data), visited, 0);
}

// Folders that fail validation are skipped, and an empty list means the data folder. The visited
// set is new for each entry, so a folder named twice is searched and counted twice.
int flScanFoldersVisit(ztutil::UtilList* folders, const std::string& pattern, const FlScanVisit& visit) {
  int count = 0;
  auto one = [&](const std::string& given) {
    std::string f;
    // An empty name validates with an empty result, hence the second test. The result has no
    // closing slash except for the root, so withSlash must follow.
    if (!flValidateFolder(nullptr, given, f) || f.empty()) return;
    // the root is searched with all its folders, any other folder alone
    Visited visited;
    count += scan(withSlash(f), f == "/", pattern, visit, visited, 0);
  };
  std::vector<std::string> names = ztutil::listTexts(folders);
  if (names.empty()) one(flFolder(nullptr, FlFolder::Data));
  for (const auto& n : names) one(n);
  return count;
}

// A list made here is handed to the caller through listInOut, who then owns it. With a null
// listInOut the list is temporary, only the count comes back, and it is freed at the end.
int flScanFolders(ztutil::UtilList** listInOut, ztutil::UtilList* folders, const std::string& pattern, int ordering,
                  FlScanFilter filter, void* data) {
  ztutil::UtilList* list = listInOut ? *listInOut : nullptr;
  if (!list) list = ztutil::listCreate();
  if (!list) return -1;
  if (listInOut) *listInOut = list;
  int count = flScanFoldersVisit(folders, pattern, listing(list, ordering, filter, data));
  if (!listInOut) ztutil::listFree(list);
  return count;
}

}  // namespace utility
