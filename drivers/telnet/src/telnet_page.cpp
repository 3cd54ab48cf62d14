// The Telnet "Port Setup" page: the TCP port.
#include "telnet/telnet_device.h"

namespace telnet {

namespace {
enum : uint32_t { ID_PORT = 31011 };
// Every TCP port may be a Telnet host's: the page takes the whole range (a limit of 10000
// would refuse hosts on the common higher ports).
constexpr uint32_t kHighestPort = 65535;
}

uint32_t TelnetPage::spin(uint32_t port, int delta) {
  const int64_t next = static_cast<int64_t>(port) + delta;
  return next < 0 || next > kHighestPort ? 23 : static_cast<uint32_t>(next);
}

std::string TelnetPage::label(uint32_t id) const { return id == ID_PORT ? "&Port number:" : std::string(); }

void TelnetPage::load(std::map<uint32_t, std::string>& f) { f[ID_PORT] = std::to_string(dev_.tcpPort()); }

bool TelnetPage::store(const std::map<uint32_t, std::string>& f, uint32_t* focus, std::string* error) {
  auto it = f.find(ID_PORT);
  std::string t = it == f.end() ? std::string() : it->second;
  if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos || std::stoul(t) > kHighestPort) {
    *focus = ID_PORT;
    error->clear();
    return false;
  }
  dev_.setTcpPort(static_cast<uint16_t>(std::stoul(t)));
  return true;
}

}  // namespace telnet
