// Finding the serial ports of this machine and naming them COM1 to COM32.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "drvcommon/command.h"
#include "drvcommon/line.h"
#include "serial/serial_device.h"
#include "ztmutili/serialports.h"

namespace serial {

namespace {

std::mutex g_mu;
std::function<std::vector<std::string>()> g_source;

}  // namespace

std::vector<std::string> scanPorts(const std::string& sysClassTty, const std::string& devDir) {
  return scanSerialPorts(sysClassTty, devDir);
}

void setPortSource(std::function<std::vector<std::string>()> source) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_source = std::move(source);
}

// Copies the source under the lock but calls it after release, so a slow source holds up nobody
// and may itself call setPortSource without deadlock.
std::vector<std::string> listPorts() {
  std::function<std::vector<std::string>()> source;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    source = g_source;
  }
  return source ? source() : scanPorts();
}

// COM numbers count from 1 in the current list: COM5 gives ports[4]. Zero or a number past the
// list gives an empty string.
std::string resolvePortName(const std::string& name) {
  if (name.empty()) return {};
  if (name[0] == '/') return name;
  if (drv::istartsWith(name, "COM")) {
    uint32_t n = 0;
    if (!drv::parseStrictUnsigned(std::string_view(name).substr(3), kMaxComNumber, &n) || n == 0) return {};
    auto ports = listPorts();
    return n <= ports.size() ? ports[n - 1] : std::string();
  }
  // A bare name such as ttyS0 becomes /dev/ttyS0.
  if (name.find('/') == std::string::npos && name.find("..") == std::string::npos) return "/dev/" + name;
  return {};
}

Presence probePort(const std::string& path) {
  if (!drv::isTerminalDevicePath(path)) return Presence::Absent;
  if (drv::DeviceLock::isHeld(path)) return Presence::InUse;
  // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the port from becoming
  // the controlling terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return Presence::Free;
  }
  // Missing permission also counts as in use, since the device is there but cannot be opened.
  return (errno == EBUSY || errno == EACCES || errno == EPERM) ? Presence::InUse : Presence::Absent;
}

}  // namespace serial
