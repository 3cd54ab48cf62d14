// File and path helpers shared by the main program and the engine (the fl family): current
// folders, absolute and normalised paths, splitting and joining paths, finding files with an
// attribute filter, sizes, file times, unique names, display shortening, deletion,
// command-line tokens, resolving names against the session, data or program folder, and the
// recursive scan of folder lists.
//
// Paths are native: "/" separates folders and there are no drive letters, so the drive part
// of a path is always empty and the drive functions answer as for a system with one root.
// The context argument is the caller's (program or session) context, opaque here; it is
// handed to the folder resolver (flSetFolderResolver) and otherwise ignored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ztutil {
struct UtilList;
struct BufFile;
}  // namespace ztutil

namespace utility {

constexpr size_t FL_MAX_PATH = 260;  // a path, with its terminator
constexpr size_t FL_MAX_PART = 255;  // each part of a split path

// File attributes as the find record reports them.
enum : uint32_t {
  FA_READONLY = 0x01,   // the owner may not write it
  FA_HIDDEN = 0x02,     // the name starts with a dot
  FA_SYSTEM = 0x04,     // not a regular file or folder (device, pipe, socket)
  FA_DIRECTORY = 0x10,
  FA_ARCHIVE = 0x20,    // a regular file
  FA_NORMAL = 0x80,     // filter bit: also take entries whose attributes are 0
  FA_FILES = 0xA7,      // every kind of file, no folders
};

struct PathParts {
  std::string drive;   // always empty here
  std::string folder;  // up to and including the last "/"
  std::string name;
  std::string ext;     // with its leading dot
};

struct FindState;
struct FindStateDeleter {
  void operator()(FindState* s) const;
};

struct FileFindData {
  uint16_t attrFilter = 0;
  uint16_t dosTime = 0;  // last write, in universal time
  uint16_t dosDate = 0;
  uint32_t size = 0;     // low 32 bits of the size
  std::string shortName; // there are no short names here: the long name
  std::unique_ptr<FindState, FindStateDeleter> handle;  // open while a search runs
  uint32_t attributes = 0;
  // 64-bit file times: 100-nanosecond steps since 1601-01-01 UTC.
  uint64_t creationTime = 0;  // the status-change time (there is no creation time here)
  uint64_t accessTime = 0;
  uint64_t writeTime = 0;
  std::string longName;
  // The file's identity and version as the search's stat found them.
  uint64_t device = 0, inode = 0, fullSize = 0;
  int64_t writeTimeNs = 0;  // nanoseconds since 1970
};

// -1 in year: no date; -1 in hour: no time; -1 in second: no seconds.
struct FlDateTime {
  int32_t year = -1, month = 0, day = 0, hour = -1, minute = 0, second = -1;
};

// Where flResolvePath, flRelativePath and flScanFolders find the session, data and program
// folders. The main program installs a resolver that reads the session context; without one
// the session folder is empty and the others are the platform's data and program folders.
enum class FlFolder { Session = 1, Data = 2, Program = 3 };
using FlFolderResolver = std::function<std::string(void* ctx, FlFolder which)>;
void flSetFolderResolver(FlFolderResolver resolver);  // null restores the default
std::string flFolder(void* ctx, FlFolder which);

// Drives: no lettered drive exists; the one root is drive 0 with an empty drive text.
int flDriveExists(int letter);  // 1 only for 0 (the root); 0 for every letter
int flCurrentDrive(void* ctx, char* buf);  // 0; buf (when given) receives the empty text
// The current folder of drive 0 (any other drive number answers the root "/"). 1 with the
// folder; 0 when it cannot be read. When it does not fit, a box says so and the first
// characters that fit are copied.
int fl_gcdir(void* ctx, int drive, char* buf, size_t len);

bool flMakeAbsolute(void* ctx, const std::string& path, std::string& result);
// A name a file gives (a session's log), blanks at either end cut, made absolute against that
// file's folder when it is relative; "" for a blank name.
std::string flResolveIn(const std::string& folder, const std::string& name);
bool flValidateFolder(void* ctx, const std::string& folder, std::string& result);
int flIsFolder(void* ctx, const std::string& path);
int flHasWildcards(void* ctx, const std::string& path);

// Finding files. A pattern with "*" or "?" in its name matches without regard to case
// ("*.*" takes every name); a name without wildcards matches only itself. Entries come in
// the byte order of their names, "." and ".." among them. An entry that fails the filter is
// skipped.
int flFindFirst(void* ctx, const std::string& pattern, uint16_t filter, FileFindData& fd);
int flFindNext(void* ctx, FileFindData& fd);
int flFindClose(void* ctx, FileFindData& fd);

int flGetFileSize(void* ctx, const std::string& name, uint32_t unit, uint64_t* size);
int flFileExists(void* ctx, const std::string& name);
int flGetFileDate(void* ctx, int fd, FlDateTime& dt);
int flGetFileDate(void* ctx, ztutil::BufFile* f, FlDateTime& dt);
int flSetFileDate(void* ctx, int fd, const FlDateTime& dt);
int flSetFileDate(void* ctx, ztutil::BufFile* f, const FlDateTime& dt);
uint32_t flPackDateTime(void* ctx, const FlDateTime& dt);

void flSplitPath(void* ctx, const std::string& path, PathParts& parts);
std::string flJoinPath(const PathParts& parts);
void flMergePath(void* ctx, const std::string& first, const std::string& second, std::string& result);
void flCombinePath(void* ctx, const std::string& path, const std::string& base, std::string& result);
// Unique names: the name is created (empty, O_CREAT|O_EXCL, mode 0644 less the umask) so
// two callers never get the same one; the created file is the caller's. 1 when the result
// differs from the path, 0 when not, -1 for wildcards (result = path) or when no name could
// be created.
int flUniqueName(void* ctx, const std::string& path, std::string& result);
int flUniqueDatedName(void* ctx, const std::string& path, std::string& result);
int flSamePath(void* ctx, const std::string& a, const std::string& b);
int flIsPlainPath(void* ctx, const std::string& path);
void flShortenPath(void* ctx, const std::string& path, std::string& result, size_t length);
void flRemoveDots(void* ctx, std::string& path);
int flDeleteFile(const std::string& path);
const char* flNextToken(const char* text, char* buf, size_t len, int mode);
int flResolvePath(void* ctx, const std::string& name, const char* prefix, std::string& result, int mode);
int flRelativePath(void* ctx, const std::string& path, std::string& result, int mode);
int flNormalizeFolder(void* ctx, const std::string& folder, std::string& result);
int flFixDriveRoot(void* ctx, std::string& path, uint32_t flags);
int flAddExtension(char* name, size_t size, const char* ext);

// Folder scans. The filter gets each found file's full path and answers 1 to keep it.
using FlScanFilter = int (*)(void* data, const char* path);
int flScanFolders(ztutil::UtilList** listInOut, ztutil::UtilList* folders, const std::string& pattern, int ordering,
                  FlScanFilter filter, void* data);
int flScanFolder(ztutil::UtilList* list, const std::string& folder, bool subfolders, const std::string& pattern,
                 int ordering, FlScanFilter filter, void* data);
// The same scan of the folder list handing each found file (full path and its find record,
// whose stat needs no repeating) to VISIT, in the order flScanFolders lists them; no list is
// kept. Answers the number of files for which VISIT answered 1.
using FlScanVisit = std::function<int(const std::string& path, const FileFindData& found)>;
int flScanFoldersVisit(ztutil::UtilList* folders, const std::string& pattern, const FlScanVisit& visit);

}  // namespace utility
