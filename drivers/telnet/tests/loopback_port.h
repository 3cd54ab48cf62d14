// Ports of 127.0.0.1 for tests and benchmarks that make a program answer calls: a port nothing
// listens on now, and whether something listens on one (as the kernel lists its sockets: a
// look that does not call).
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace telnettest {

inline uint16_t freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Whether a socket listens on 127.0.0.1:PORT or on every address.
inline bool listeningOn(uint16_t port) {
  std::ifstream f("/proc/net/tcp");
  std::string line;
  char want[2][16];
  std::snprintf(want[0], sizeof want[0], "0100007F:%04X", port);
  std::snprintf(want[1], sizeof want[1], "00000000:%04X", port);
  while (std::getline(f, line)) {
    std::istringstream s(line);
    std::string slot, local, remote, state;
    s >> slot >> local >> remote >> state;
    if ((local == want[0] || local == want[1]) && state == "0A") return true;
  }
  return false;
}

}  // namespace telnettest
