// Lock files of serial devices ("LCK..ttyS0" holding the owner's process id, ten digits and a
// new line).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "drvcommon/line.h"
#include "platform/system.h"

namespace drv {

namespace {

constexpr int kHolderGraceSteps = 25;  // of 10 ms

// "/dev/ttyS0" -> "LCK..ttyS0", "/dev/pts/3" -> "LCK..pts_3".
std::string lockName(const std::string& devicePath) {
  std::string n = devicePath;
  if (n.rfind("/dev/", 0) == 0) n = n.substr(5);
  for (char& c : n)
    if (c == '/') c = '_';
  return "LCK.." + n;
}

std::vector<std::string> lockFolders() {
  std::vector<std::string> out;
  for (const char* d : {"/var/lock", "/run/lock"})
    if (access(d, W_OK) == 0) out.emplace_back(d);
  std::string rt = plat::runtimeFolder();
  if (!rt.empty() && plat::ensureFolder(rt)) out.push_back(rt);
  return out;
}

// The process id a lock file names, or 0 when it names none.
long lockOwner(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[32] = {0};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  long pid = 0;
  if (n == 4 && buf[0] == 0) std::memcpy(&pid, buf, 4);  // the old binary form
  else pid = std::strtol(buf, nullptr, 10);
  return pid > 0 ? pid : 0;
}

bool alive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

bool isTerminalDevicePath(const std::string& path) {
  char real[PATH_MAX];
  if (path.empty() || !realpath(path.c_str(), real)) return false;
  const std::string r = real;
  for (const char* prefix : {"/dev/tty", "/dev/pts/", "/dev/rfcomm"})
    if (r.rfind(prefix, 0) == 0 && r.size() > std::strlen(prefix)) return r.find("/..") == std::string::npos;
  return false;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

DeviceLock::~DeviceLock() { release(); }

int DeviceLock::acquire(const std::string& devicePath) {
  release();
  const std::string name = lockName(devicePath);
  int lastError = EACCES;
  for (const std::string& folder : lockFolders()) {
    const std::string file = folder + "/" + name;
    // A live holder may be just closing the device (its lock goes a moment after the device
    // does): it is given a short grace before the device counts as in use.
    int graceLeft = kHolderGraceSteps;
    for (int attempt = 0; attempt < 2; ++attempt) {
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
        char buf[16];
        int n = std::snprintf(buf, sizeof buf, "%10ld\n", static_cast<long>(getpid()));
        bool ok = ::write(fd, buf, static_cast<size_t>(n)) == n;
        ::close(fd);
        if (!ok) {
          ::unlink(file.c_str());
          return EIO;
        }
        path_ = file;
        return 0;
      }
      if (errno != EEXIST) {
        lastError = errno;
        break;
      }
      // A lock that names nobody yet may be one another process is just writing.
      const long owner = lockOwner(file);
      const bool held = alive(owner);
      if ((held || owner == 0) && graceLeft-- > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        --attempt;  // the wait is not a take-over: try the lock again
        continue;
      }
      if (held) return EBUSY;
      // A stale lock: its process is gone, or it still names nobody after the grace.
      ::unlink(file.c_str());
    }
  }
  return lastError;
}

void DeviceLock::release() {
  if (!path_.empty()) {
    if (lockOwner(path_) == static_cast<long>(getpid())) ::unlink(path_.c_str());
    path_.clear();
  }
}

bool DeviceLock::isHeld(const std::string& devicePath) {
  const std::string name = lockName(devicePath);
  for (const std::string& folder : lockFolders())
    if (alive(lockOwner(folder + "/" + name))) return true;
  return false;
}

}  // namespace drv
