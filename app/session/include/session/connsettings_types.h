// The line settings a session keeps (device, set-up module, port, destination).
#pragma once
#include <string>

namespace session {

struct ConnectionSettings {
  std::string device, setupModule, port, destination;
  // What the Session Properties sheet edits besides: the port label (items 834 and 26), the
  // area code (794, 28), the country's dialing code (795, 32), the translation flags (797 the
  // dialing method, 796 bit 8 long distance), carrier wait, dial retries, seconds between
  // rounds, callback acceptance and the extra modem commands.
  std::string portLabel, areaCode;
  uint16_t countryCode = 0;
  uint16_t translation = 2;
  uint16_t carrierWait = 60, retries = 1, retryInterval = 3;
  uint16_t callback = 0;
  std::string extraCommands;
  bool operator==(const ConnectionSettings&) const = default;
};

}  // namespace session
