// Host-name lookups that never hold their caller: a lookup is started, then polled by the
// driver's I/O thread; one that is given up (Cancel, a new Connect, PortDeactivate) is left
// to the resolver and its result freed when it ends, so no call waits for the resolver's
// time-out. The resolver runs inside the C library (no code of this driver on its thread),
// so the driver may be unloaded while a lookup it gave up still runs.
#pragma once
#include <netdb.h>

#include <cstdint>
#include <memory>
#include <string>

namespace telnet {

class HostLookup {
 public:
  virtual ~HostLookup() = default;  // gives the lookup up when it still runs; never waits
  // EAI_INPROGRESS while it runs; then 0 with the addresses (the caller frees them with
  // freeaddrinfo), or the resolver's error.
  virtual int poll(addrinfo** list) = 0;
};

using HostLookupStarter = std::unique_ptr<HostLookup> (*)(const std::string& host);

// The resolver's lookup (getaddrinfo_a), IPv4 and IPv6 stream addresses.
std::unique_ptr<HostLookup> startResolverLookup(const std::string& host);
// Tests put a lookup of their own in place of the resolver's (nullptr restores it).
void setHostLookupStarter(HostLookupStarter starter);
HostLookupStarter hostLookupStarter();

}  // namespace telnet
