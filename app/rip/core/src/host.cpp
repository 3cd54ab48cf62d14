// The disk and in-memory folders and the recording host.
#include "ripcore/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "ztsf/format.h"

namespace rip {

// Provides a folder on disk, a folder in memory and a host that answers from prepared lists. Both
// folders match names without regard to ASCII case: the disk one compares upper-case forms of its
// listing, the memory one uses the upper-case name as key. The recording host notes each question
// and takes the next answer from the front of a queue, so answers must be queued in the order of
// the questions. Upper-casing changes only a to z, whatever the locale.
std::string ripUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

namespace {

const auto upper = ripUpper;

// Creates each parent in turn: "/a/b" makes "/a" and then "/a/b". Results are ignored because a
// folder may already exist; a real failure shows only when the folder is used.
void makeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
}

}  // namespace

RipDiskFolder::RipDiskFolder(std::string path) : path_(std::move(path)) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  makeFolders(path_);
}

// An exact match wins over one that differs in case, which matters where both "A" and "a" exist.
// With no match the name comes back unchanged, so write can create it.
std::string RipDiskFolder::resolve(const std::string& name) {
  std::string want = upper(name);
  for (const std::string& n : list())
    if (n == name) return n;
  for (const std::string& n : list())
    if (upper(n) == want) return n;
  return name;
}

// Files are opened under the folder's own descriptor and never through a symbolic link;
// only regular files count (a FIFO or a device is never opened for reading).
std::optional<std::vector<uint8_t>> RipDiskFolder::read(const std::string& name) {
  // A name means one entry of this folder, so a slash, "." and ".." are refused before the file
  // system is touched.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  int dir = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  // O_NOFOLLOW makes the open fail on a symbolic link. O_NONBLOCK keeps it from waiting on a FIFO,
  // which the fstat test below then turns away.
  int fd = ::openat(dir, resolve(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(dir);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::vector<uint8_t>> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    ssize_t n;
    // A read broken off by a signal is repeated. Only n == 0, the end of the file, gives a result,
    // so an error midway returns nothing rather than part of the file.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) bytes.insert(bytes.end(), buf, buf + n);
    if (n == 0) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

bool RipDiskFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  // A symbolic link or anything but a regular file in the name's place is refused (the write
  // would reach beyond the folder).
  const std::string full = path_ + "/" + resolve(name);
  struct stat st;
  // If lstat finds nothing, the write goes on and makes a new file.
  if (::lstat(full.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
  return ztsf::writeFileAtomically(full, bytes, nullptr);
}

std::optional<RipFileStat> RipDiskFolder::stat(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  int dir = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  struct stat st;
  // The entry itself is examined, not a link's target, so a symbolic link does not count as a
  // regular file.
  const bool ok = ::fstatat(dir, resolve(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  ::close(dir);
  if (!ok) return std::nullopt;
  return RipFileStat{static_cast<uint64_t>(st.st_size), st.st_atime};
}

bool RipDiskFolder::remove(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  return ::unlink((path_ + "/" + resolve(name)).c_str()) == 0;
}

// A folder that cannot be opened gives an empty list. The order is that of readdir, which is not
// sorted.
std::vector<std::string> RipDiskFolder::list() {
  std::vector<std::string> out;
  DIR* d = ::opendir(path_.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) out.push_back(n);
  }
  ::closedir(d);
  return out;
}

std::optional<std::vector<uint8_t>> RipMemoryFolder::read(const std::string& name) {
  auto it = files_.find(upper(name));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

bool RipMemoryFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) {
  if (failWrites || name.empty()) return false;
  std::string key = upper(name);
  files_[key] = bytes;
  // The spelling of the first write is kept for list: writing "a.txt" and then "A.TXT" replaces
  // the bytes but still lists "a.txt". The spelling is forgotten only on remove.
  if (!names_.count(key)) names_[key] = name;
  return true;
}

std::optional<RipFileStat> RipMemoryFolder::stat(const std::string& name) {
  auto it = files_.find(upper(name));
  if (it == files_.end()) return std::nullopt;
  // All files share the one accessTime.
  return RipFileStat{it->second.size(), accessTime};
}

bool RipMemoryFolder::remove(const std::string& name) {
  std::string key = upper(name);
  names_.erase(key);
  return files_.erase(key) > 0;
}

std::vector<std::string> RipMemoryFolder::list() {
  std::vector<std::string> out;
  for (auto& [k, n] : names_) out.push_back(n);
  return out;
}

bool RipRecordingHost::queryText(const std::string& prompt, const std::string& def, int maxLength, bool,
                                 std::string& answer) {
  prompts.push_back(prompt + "|" + def + "|" + std::to_string(maxLength));
  // A queued entry without a value stands for a cancelled prompt and is used up. An empty queue
  // cancels too.
  if (textAnswers.empty() || !textAnswers.front()) {
    if (!textAnswers.empty()) textAnswers.erase(textAnswers.begin());
    answer.clear();
    return false;
  }
  answer = textAnswers.front()->substr(0, static_cast<size_t>(maxLength));
  textAnswers.erase(textAnswers.begin());
  return true;
}

int RipRecordingHost::queryPick(const std::string& title, const std::vector<RipPickItem>& items, bool cancelRefused) {
  events.push_back("pick " + title + (cancelRefused ? " (no cancel)" : ""));
  picks.push_back(items);
  // With no answer queued the result is -1, which RipCore::QueryPick takes as no choice.
  if (pickAnswers.empty()) return -1;
  int a = pickAnswers.front();
  pickAnswers.erase(pickAnswers.begin());
  return a;
}

std::tm RipRecordingHost::localTime(std::time_t t) {
  // Without a fixed time the result is UTC, so it does not depend on the machine's time zone.
  if (useFixedTime) return fixedTime;
  std::tm out{};
  ::gmtime_r(&t, &out);
  return out;
}

}  // namespace rip
