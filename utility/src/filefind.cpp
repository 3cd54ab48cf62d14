// Finding files with an attribute filter, sizes and file times.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <ctime>
#include <vector>

#include "utility/filesys.h"
#include "ztutil/buffile.h"

namespace utility {

// Runs folder searches and reads, sets and packs file times. flFindFirst collects the matching
// names of one folder, sorts them and leaves this state in the record's handle; it and flFindNext
// then step through the names until an entry passes the filter. The state owns the folder's
// descriptor, which stays open until flFindClose, a new flFindFirst on the same record or the
// record's end. The size and date functions work on their own and need no search.
struct FindState {
  std::string folder;  // as given, "" for the current folder, else ending in "/"
  std::vector<std::string> names;
  size_t next = 0;
  int dirFd = -1;  // the folder, so each name is looked up there and not from the root again
  // A large folder's names are looked up in parallel as the search starts (taken[i]: found).
  std::vector<struct stat> stats;
  std::vector<char> taken;
  ~FindState() {
    if (dirFd >= 0) ::close(dirFd);
  }
};

// Defined here because the header only declares FindState, and delete needs the full type to run
// its destructor.
void FindStateDeleter::operator()(FindState* s) const { delete s; }

namespace {

// 100-nanosecond steps from 1601-01-01 to 1970-01-01.
constexpr uint64_t kEpochDiff = 116444736000000000ull;

// Times before 1970 give 0. One second and 500 ns past 1970 gives 116444736000000000 + 10000000 +
// 5.
uint64_t fileTime(const struct timespec& ts) {
  if (ts.tv_sec < 0) return 0;
  return kEpochDiff + static_cast<uint64_t>(ts.tv_sec) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

// Exactly one type bit is set, then read-only and hidden are added. "." and ".." do not count as
// hidden, ".profile" does.
uint32_t attributesOf(const std::string& name, const struct stat& st) {
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= FA_DIRECTORY;
  else if (S_ISREG(st.st_mode)) a |= FA_ARCHIVE;
  else a |= FA_SYSTEM;
  if (!(st.st_mode & S_IWUSR)) a |= FA_READONLY;
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= FA_HIDDEN;
  return a;
}

// One shared bit is enough, and filter 0 takes everything. Filter 0x10 rejects a writable regular
// file, whose attributes are 0x20.
bool passes(uint16_t filter, uint32_t attrs) {
  if (filter == 0) return true;
  if ((filter & FA_NORMAL) && attrs == 0) return true;
  return (filter & attrs) != 0;
}

void dosDateTime(time_t t, uint16_t* date, uint16_t* time) {
  struct tm tm;
  // The packed date starts at 1980, so earlier times are reported as 0 for both halves.
  if (!gmtime_r(&t, &tm) || tm.tm_year < 80) {
    *date = *time = 0;
    return;
  }
  FlDateTime dt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  uint32_t packed = flPackDateTime(nullptr, dt);
  *date = static_cast<uint16_t>(packed >> 16);
  *time = static_cast<uint16_t>(packed);
}

// The second lookup does not follow links, so a link whose target is missing is still found, as
// the link itself.
bool statAt(int dirFd, const std::string& name, struct stat* st) {
  return ::fstatat(dirFd, name.c_str(), st, 0) == 0 || ::fstatat(dirFd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Looks up every name of a large folder, a few threads sharing the work: the lookups are
// most of a large folder's search, and the kernel serves them side by side.
void statAll(FindState& s) {
  constexpr size_t kPerThread = 2048;
  const size_t n = s.names.size();
  // At most 4 threads, one for each full 2048 names: 5000 names give 2. Below 4096 names the
  // function returns with stats empty, which tells findNextEntry to look up each name when it is
  // reached.
  const size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 4, n / kPerThread});
  if (threads < 2) return;
  s.stats.resize(n);
  // One char per name lets threads write neighbouring entries without a lock; the packed bits of
  // vector<bool> would not.
  s.taken.assign(n, 0);
  std::atomic<size_t> next{0};
  auto work = [&s, &next, n] {
    constexpr size_t kBatch = 256;
    // fetch_add hands each batch of 256 to one thread only, so no index is written twice.
    for (size_t from; (from = next.fetch_add(kBatch)) < n;)
      for (size_t i = from; i < std::min(n, from + kBatch); ++i) s.taken[i] = statAt(s.dirFd, s.names[i], &s.stats[i]);
  };
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // fewer threads: the ones there (and this one) take the rest
  }
  // The calling thread is the one the pool's count from 1 leaves out. All must be joined before
  // returning, since they hold references to local variables and fill stats.
  work();
  for (std::thread& t : pool) t.join();
}

// Fills the record from the next entry that passes the filter; 0 when none is left.
int findNextEntry(FileFindData& fd) {
  FindState* s = fd.handle.get();
  if (!s) return 0;
  while (s->next < s->names.size()) {
    // The position moves on before the lookup, so this name's results are at next - 1.
    const std::string& name = s->names[s->next++];
    struct stat st;
    if (!s->stats.empty()) {
      if (!s->taken[s->next - 1]) continue;  // gone meanwhile
      st = s->stats[s->next - 1];
    } else if (!statAt(s->dirFd, name, &st)) {
      continue;  // gone meanwhile
    }
    uint32_t attrs = attributesOf(name, st);
    // an entry that fails the filter is skipped, the search goes on (it does not end there)
    if (!passes(fd.attrFilter, attrs)) continue;
    fd.attributes = attrs;
    fd.longName = name;
    fd.shortName = name;
    // A 5 GiB file shows 1073741824 here; fullSize keeps the whole value.
    fd.size = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
    fd.creationTime = fileTime(st.st_ctim);
    fd.accessTime = fileTime(st.st_atim);
    fd.writeTime = fileTime(st.st_mtim);
    dosDateTime(st.st_mtim.tv_sec, &fd.dosDate, &fd.dosTime);
    fd.device = static_cast<uint64_t>(st.st_dev);
    fd.inode = static_cast<uint64_t>(st.st_ino);
    fd.fullSize = static_cast<uint64_t>(st.st_size);
    fd.writeTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return 1;
  }
  return 0;
}

}  // namespace

int flFindFirst(void* ctx, const std::string& pattern, uint16_t filter, FileFindData& fd) {
  fd.handle.reset();
  fd.attrFilter = filter;
  if (pattern.empty()) return 0;
  size_t slash = pattern.rfind('/');
  auto s = std::unique_ptr<FindState, FindStateDeleter>(new FindState);
  s->folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  std::string namePat = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (namePat.empty()) return 0;
  // fnmatch would demand a dot for "*.*", so "Makefile" would be missed.
  if (namePat == "*.*") namePat = "*";
  bool wild = flHasWildcards(ctx, namePat) != 0;
  DIR* dir = ::opendir(s->folder.empty() ? "." : s->folder.c_str());
  if (!dir) return 0;
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    bool match = wild ? ::fnmatch(namePat.c_str(), name.c_str(), FNM_CASEFOLD) == 0 : name == namePat;
    if (match) s->names.push_back(std::move(name));
  }
  // closedir closes the stream's own descriptor, so the search keeps a duplicate, which is not
  // passed on to executed programs.
  s->dirFd = ::fcntl(::dirfd(dir), F_DUPFD_CLOEXEC, 0);
  ::closedir(dir);
  if (s->dirFd < 0) return 0;
  // Sorting must come before statAll, because stats and taken match names by index.
  std::sort(s->names.begin(), s->names.end());
  statAll(*s);
  fd.handle = std::move(s);
  if (findNextEntry(fd)) return 1;
  // With no match the folder is closed at once, and the caller has nothing to close.
  fd.handle.reset();
  return 0;
}

int flFindNext(void*, FileFindData& fd) { return findNextEntry(fd); }

int flFindClose(void*, FileFindData& fd) {
  fd.handle.reset();
  return 0;
}

int flGetFileSize(void* ctx, const std::string& name, uint32_t unit, uint64_t* size) {
  if (name.empty() || flHasWildcards(ctx, name)) return 0;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  if (unit == 0) unit = 1;
  // Rounds up to whole units: 1025 bytes in units of 1024 give 2, and an empty file gives 0.
  if (size) *size = (static_cast<uint64_t>(st.st_size) + unit - 1) / unit;
  return 1;
}

// A folder answers 0, as does a name with wildcards.
int flFileExists(void* ctx, const std::string& name) { return flGetFileSize(ctx, name, 1, nullptr); }

int flGetFileDate(void*, int fd, FlDateTime& dt) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
  struct tm tm;
  time_t t = st.st_mtim.tv_sec;
  if (!gmtime_r(&t, &tm)) return 0;
  dt = FlDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return 1;
}

int flGetFileDate(void* ctx, ztutil::BufFile* f, FlDateTime& dt) { return flGetFileDate(ctx, ztutil::bfFd(f), dt); }

int flSetFileDate(void*, int fd, const FlDateTime& dt) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
  struct tm tm;
  // The present time is the starting point, so a date or time given as -1 keeps its old value.
  time_t t = st.st_mtim.tv_sec;
  if (!gmtime_r(&t, &tm)) return 0;
  if (dt.year != -1) {
    tm.tm_year = dt.year - 1900;
    tm.tm_mon = dt.month - 1;
    tm.tm_mday = dt.day;
  }
  if (dt.hour != -1) {
    tm.tm_hour = dt.hour;
    tm.tm_min = dt.minute;
    tm.tm_sec = dt.second < 0 ? 0 : dt.second;
  }
  // timegm reads the fields as universal time, matching gmtime_r above.
  time_t nt = timegm(&tm);
  if (nt == static_cast<time_t>(-1)) return 0;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = nt;
  times[1].tv_nsec = 0;
  return ::futimens(fd, times) == 0 ? 1 : 0;
}

int flSetFileDate(void* ctx, ztutil::BufFile* f, const FlDateTime& dt) {
  if (f) ztutil::bfFlush(f);  // a later flush would change the time again
  return flSetFileDate(ctx, ztutil::bfFd(f), dt);
}

// The date goes in the high 16 bits, the time in the low 16; an absent half stays 0. 2024-03-05
// 13:45:31 gives 0x5865 and 0x6DAF.
uint32_t flPackDateTime(void*, const FlDateTime& dt) {
  uint32_t v = 0;
  if (dt.year != -1) {
    // Seven bits hold 1980 to 2107; years outside are moved to the nearer end.
    int32_t y = std::clamp(dt.year - 1980, 0, 127);
    v |= static_cast<uint32_t>(y) << 25;
    v |= (static_cast<uint32_t>(dt.month) & 0xF) << 21;
    v |= (static_cast<uint32_t>(dt.day) & 0x1F) << 16;
  }
  if (dt.hour != -1) {
    v |= (static_cast<uint32_t>(dt.hour) & 0x1F) << 11;
    v |= (static_cast<uint32_t>(dt.minute) & 0x3F) << 5;
    // Seconds are kept in steps of two, so 31 is stored as 15 and reads back as 30.
    if (dt.second != -1) v |= (static_cast<uint32_t>(dt.second) / 2) & 0x1F;
  }
  return v;
}

}  // namespace utility
