// Typed keys of a session (a VT100 with its keys on, a socket pair as its line) handed to the
// link as key codes, one at a time, until their bytes are readable at the far end: the median,
// 99th percentile and largest time of a key, for a cursor key (the emulation's sequence) and a
// character. Target: under 1 ms at the 99th percentile.
// Usage: keys_bench [KEYS]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "ztutil/conn.h"

namespace {

using Clock = std::chrono::steady_clock;

bool request(session::SessionContext& c, std::vector<uint8_t> b) {
  return session::engSendRequest(c.channel, b.data(), b.size(), b.data()) >= 0;
}

// Reads exactly n bytes from fd (waiting at most 5 s); false when they do not come.
bool readBytes(int fd, size_t n) {
  char buf[64];
  while (n > 0) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    ssize_t k = read(fd, buf, std::min(n, sizeof buf));
    if (k <= 0) return false;
    n -= size_t(k);
  }
  return true;
}

void report(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
  std::printf("%-28s keys %6zu  median %7.1f us  p99 %7.1f us  max %8.1f us  %s\n", what, us.size(), at(0.5),
              at(0.99), us.back(), at(0.99) < 1000 ? "(under 1 ms)" : "(OVER 1 ms)");
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
  auto c = session::sessCreateContext(0, "", false);
  if (!c || !session::sessCreateMsgWindow(*c) || !session::sessStartLink(*c)) {
    std::fprintf(stderr, "keys_bench: the session did not start\n");
    return 1;
  }
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 ||
      ztutil::portAttachFds(ztutil::linkPort(c->link), sv[0], sv[0], true) != 0) {
    std::fprintf(stderr, "keys_bench: no line\n");
    return 1;
  }
  ztutil::cnctConnect(c->connection);
  std::vector<uint8_t> sel(44, 0), set(288, 0);
  plat::putU32(sel.data(), 1), plat::putU32(sel.data() + 8, 111);
  request(*c, sel);
  plat::putU32(set.data(), 1), plat::putU32(set.data() + 4, 18);
  session::engSendRequest(c->channel, set.data(), set.size(), set.data());
  plat::putU32(set.data() + 4, 14);
  plat::putU32(set.data() + 8, (plat::getU32(set.data() + 8) & ~0x6u) | 0x2u);  // the emulation's keys
  request(*c, set);

  int status = 0;
  struct {
    const char* what;
    uint16_t code;
    size_t bytes;
  } kinds[] = {{"cursor key (ESC [ A)", 0x8826, 3}, {"character (a)", 0x0061, 1}};
  for (auto& k : kinds) {
    std::vector<double> us;
    us.reserve(size_t(keys));
    uint8_t b[2] = {uint8_t(k.code), uint8_t(k.code >> 8)};
    for (int i = 0; i < keys; ++i) {
      auto t0 = Clock::now();
      if (ztutil::linkSendText(c->link, b, 1, ztutil::LINK_SRC_KEYCODES) != 0 || !readBytes(sv[1], k.bytes)) {
        std::fprintf(stderr, "keys_bench: a key did not arrive\n");
        return 1;
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    report(k.what, us);
  }
  session::sessStopLink(*c);
  session::sessDestroyMsgWindow(*c);
  session::sessFreeContext(c);
  close(sv[1]);
  return status;
}
