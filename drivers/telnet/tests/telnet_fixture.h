// What the Telnet driver's tests share: TCP servers on 127.0.0.1 and ::1, socket helpers,
// the Telnet wire form of data, and a fixture with the driver on a test port object.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drvcommon/bytes.h"
#include "drvcommon/exports.h"
#include "telnet/telnet_codec.h"
#include "telnet/telnet_device.h"
#include "testport/test_port.h"

namespace telnettest {

using testport::pumpUntil;
using Bytes = std::vector<uint8_t>;


// A listening socket on 127.0.0.1 (or ::1) with an ephemeral port.
struct Server {
  int fd = -1;
  uint16_t port = 0;
  explicit Server(int rcvbuf = 0, int family = AF_INET) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&ss), len), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  ~Server() { close(fd); }
  int accept() {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return -1;
    return ::accept(fd, nullptr, nullptr);
  }
};

inline int dialLoopback(uint16_t port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

inline Bytes readN(int fd, size_t n) {
  Bytes out;
  uint8_t buf[65536];
  while (out.size() < n) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t k = read(fd, buf, sizeof buf);
    if (k <= 0) break;
    out.insert(out.end(), buf, buf + k);
  }
  return out;
}

inline void writeAll(int fd, const Bytes& b) { ASSERT_EQ(write(fd, b.data(), b.size()), ssize_t(b.size())); }

// Data as a Telnet client outside BINARY puts it on the wire: 0xFF doubled, CR as CR NUL.
inline Bytes nvt(const Bytes& data) {
  Bytes out;
  for (uint8_t b : data) {
    out.push_back(b);
    if (b == 0xFF) out.push_back(0xFF);
    if (b == 0x0D) out.push_back(0x00);
  }
  return out;
}

class Telnet : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DeviceInitialize(port.get(), 10, &dev), 0); }
  void TearDown() override {
    DeviceClose(dev);
    if (peer >= 0) close(peer);
  }
  telnet::TelnetDevice* device() { return static_cast<telnet::TelnetDevice*>(dev); }
  uint16_t cmd(const std::string& c, char* a = nullptr, uint32_t n = 0) { return DeviceSpecial(dev, c.c_str(), a, n); }
  uint16_t connectHost(const std::string& host) {
    char text[64];
    std::snprintf(text, sizeof text, "%s", host.c_str());
    return cmd("Connect", text, sizeof text);
  }
  // Activates, connects to a server and accepts the driver there.
  void connectTo(Server& server) {
    ASSERT_EQ(PortActivate(dev, "Telnet"), 0);
    ASSERT_EQ(connectHost("127.0.0.1 " + std::to_string(server.port)), 0);
    peer = server.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(port.waitLinkState(2));
  }
  Bytes drain(size_t n) {
    Bytes out;
    pumpUntil([&] {
      for (int b; (b = RcvRefill(dev, 0)) >= 0;) out.push_back(static_cast<uint8_t>(b));
      return out.size() >= n;
    });
    return out;
  }
  uint16_t send(const Bytes& b) { return SndBufrSend(dev, b.data(), static_cast<uint16_t>(b.size())); }
  // Activates and answers on a free port of the local address; the listening port, 0 on failure.
  uint16_t answerOn(const char* localAddress) {
    uint8_t image[200];
    uint32_t size = 200;
    DeviceGetPrivate(dev, 0, &size, image);
    drv::putU16(image + 2, 0);  // any free port
    DeviceSetPrivate(dev, 0, 200, image);
    if (PortActivate(dev, "Telnet") != 0) return 0;
    char local[64];
    std::snprintf(local, sizeof local, "%s", localAddress);
    if (cmd("Answer", local, sizeof local) != 0 || !port.waitLinkState(5)) return 0;
    return device()->listeningPort();
  }
  testport::TestPort port;
  DeviceHandle dev = nullptr;
  int peer = -1;
};


}  // namespace telnettest
