// Finding the serial ports of this machine and naming them COM1 to COM32.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>

#include "drvcommon/command.h"
#include "drvcommon/line.h"
#include "serial/serial_device.h"

namespace serial {

namespace {

std::mutex g_mu;
std::function<std::vector<std::string>()> g_source;

struct Entry {
  int family;  // 0 ttyS, 1 ttyUSB, 2 ttyACM
  long number;
  std::string name;
};

bool parseName(const std::string& name, Entry* e) {
  static const char* prefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
  for (int i = 2; i >= 0; --i) {  // longest first: "ttyS" is a prefix of neither of the others
    std::string p = prefixes[i];
    if (name.rfind(p, 0) != 0) continue;
    std::string digits = name.substr(p.size());
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    *e = Entry{i, std::stol(digits), name};
    return true;
  }
  return false;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

std::vector<std::string> scanPorts(const std::string& sysClassTty, const std::string& devDir) {
  std::vector<Entry> found;
  DIR* d = opendir(sysClassTty.c_str());
  if (!d) return {};
  while (dirent* de = readdir(d)) {
    Entry e;
    if (!parseName(de->d_name, &e)) continue;
    const std::string base = sysClassTty + "/" + e.name;
    if (!exists(base + "/device")) continue;
    if (e.family == 0) {
      // A ttyS without a UART behind it reports type 0.
      std::ifstream t(base + "/type");
      int type = 0;
      if (!(t >> type) || type == 0) continue;
    }
    found.push_back(e);
  }
  closedir(d);
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
    return a.family != b.family ? a.family < b.family : a.number < b.number;
  });
  std::vector<std::string> out;
  for (const auto& e : found) out.push_back(devDir + "/" + e.name);
  return out;
}

void setPortSource(std::function<std::vector<std::string>()> source) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_source = std::move(source);
}

std::vector<std::string> listPorts() {
  std::function<std::vector<std::string>()> source;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    source = g_source;
  }
  return source ? source() : scanPorts();
}

std::string resolvePortName(const std::string& name) {
  if (name.empty()) return {};
  if (name[0] == '/') return name;
  if (drv::istartsWith(name, "COM")) {
    uint32_t n = 0;
    if (!drv::parseStrictUnsigned(std::string_view(name).substr(3), kMaxComNumber, &n) || n == 0) return {};
    auto ports = listPorts();
    return n <= ports.size() ? ports[n - 1] : std::string();
  }
  if (name.find('/') == std::string::npos && name.find("..") == std::string::npos) return "/dev/" + name;
  return {};
}

Presence probePort(const std::string& path) {
  if (!drv::isTerminalDevicePath(path)) return Presence::Absent;
  if (drv::DeviceLock::isHeld(path)) return Presence::InUse;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return Presence::Free;
  }
  return (errno == EBUSY || errno == EACCES || errno == EPERM) ? Presence::InUse : Presence::Absent;
}

}  // namespace serial
