// A session of the tests: a full context with its engine thread running and a line (a socket
// pair through the connection layer's descriptor device) whose far end the test holds; the
// call is up. Helpers select the emulation, turn its keys on, show bytes on the terminal, type
// key codes and read what reaches the far end.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "ztutil/conn.h"

namespace testline {

class SessionLine {
 public:
  ~SessionLine() { close(); }
  // Makes the context into SLOT (which keeps owning it); null when anything fails.
  session::SessionContext* open(std::unique_ptr<session::SessionContext>& slot) {
    slot = session::sessCreateContext(0, "", false);
    c_ = slot.get();
    if (!c_ || !session::sessCreateMsgWindow(*c_) || !session::sessStartLink(*c_)) return nullptr;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return nullptr;
    if (ztutil::portAttachFds(ztutil::linkPort(c_->link), sv[0], sv[0], true) != 0) return nullptr;
    host_ = sv[1];
    ztutil::cnctConnect(c_->connection);
    return ztutil::cnctState(c_->connection) == ztutil::CNCT_CONNECTED ? c_ : nullptr;
  }
  void close() {
    if (c_) {
      session::sessStopLink(*c_);
      session::sessDestroyMsgWindow(*c_);
      c_ = nullptr;
    }
    if (host_ >= 0) ::close(host_);
    host_ = -1;
  }
  bool selectEmulation(uint32_t id) {
    uint8_t b[44] = {};
    plat::putU32(b, 1), plat::putU32(b + 4, 0), plat::putU32(b + 8, id);
    return session::engSendRequest(c_->channel, b, sizeof b) == 0;
  }
  // The emulation's keys on (key mode 1 in the settings block's first word).
  bool keysToEmulation() {
    std::vector<uint8_t> b(8 + 280);
    plat::putU32(b.data(), 1), plat::putU32(b.data() + 4, 18);
    if (session::engSendRequest(c_->channel, b.data(), b.size(), b.data()) != 0) return false;
    plat::putU32(b.data() + 4, 14);
    plat::putU32(b.data() + 8, (plat::getU32(b.data() + 8) & ~0x6u) | 0x2u);
    session::engSendRequest(c_->channel, b.data(), b.size());
    return true;
  }
  // Bytes shown on the terminal as if the host had sent them (request 17).
  void showOnTerminal(const std::string& text) {
    std::vector<uint8_t> b(8 + text.size());
    plat::putU32(b.data(), 17), plat::putU32(b.data() + 4, uint32_t(text.size()));
    std::memcpy(b.data() + 8, text.data(), text.size());
    session::engSendRequest(c_->channel, b.data(), b.size());
  }
  bool sendKeys(std::initializer_list<uint16_t> codes) {
    std::vector<uint8_t> b;
    for (uint16_t k : codes) b.push_back(uint8_t(k)), b.push_back(uint8_t(k >> 8));
    return ztutil::linkSendText(c_->link, b.data(), codes.size(), ztutil::LINK_SRC_KEYCODES) == 0;
  }
  // What arrives at the far end: at least N bytes (waiting up to 10 s), then whatever follows
  // within a short while.
  std::string received(size_t n) {
    std::string got;
    for (int waited = 0; waited < 10000;) {
      pollfd p{host_, POLLIN, 0};
      int timeout = got.size() >= n ? 100 : 50;
      if (poll(&p, 1, timeout) <= 0) {
        if (got.size() >= n) break;
        waited += timeout;
        continue;
      }
      char buf[256];
      ssize_t k = read(host_, buf, sizeof buf);
      if (k <= 0) break;
      got.append(buf, size_t(k));
    }
    return got;
  }

 private:
  session::SessionContext* c_ = nullptr;
  int host_ = -1;
};

}  // namespace testline
