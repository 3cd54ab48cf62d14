// The line settings a session keeps (device, set-up module, port, destination).
#pragma once
#include <string>

namespace session {

struct ConnectionSettings {
  std::string device, setupModule, port, destination;
  bool operator==(const ConnectionSettings&) const = default;
};

}  // namespace session
