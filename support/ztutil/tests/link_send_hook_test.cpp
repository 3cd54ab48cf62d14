// The send hooks see what the link writes to the host, piece by piece and in order, after the
// line-end options, and never what was sent as unseen; the host gets all of it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "conn_harness.h"
#include "ztutil/conn.h"

using namespace ztutil;
using connharness::EngineThread;
using connharness::waitFor;

namespace {

// Guards g_sent, which the hook appends to while the test body reads it; sent() hands back a copy
// made under the lock.
std::mutex g_mu;
std::string g_sent;

void sendHook(uintptr_t, const uint8_t* b, size_t n) {
  std::lock_guard<std::mutex> l(g_mu);
  g_sent.append(reinterpret_cast<const char*>(b), n);
}
std::string sent() {
  std::lock_guard<std::mutex> l(g_mu);
  return g_sent;
}

TEST(LinkSendHook, SeesWhatGoesToTheHostExceptUnseenText) {
  g_sent.clear();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  auto eng = std::make_unique<EngineThread>(0, true);
  ASSERT_EQ(portAttachFds(eng->port, sv[0], sv[0], true), 0);
  ASSERT_EQ(portActivate(eng->port, "pair"), 0);
  AsciiOptions o = linkGetAsciiOptions(eng->link);
  // With this option the "\r" of "user\r" goes out as "\r\n", so the hook's text shows that it is
  // called after the line-end conversion.
  o.uploadLineFeeds = true;
  linkSetAsciiOptions(eng->link, o);
  uint32_t id = 0;
  eng->run([&] { id = linkAddSendHook(eng->link, sendHook, 0); });
  ASSERT_NE(id, 0u);
  auto text = [&](const std::string& s, uint32_t flags) {
    ASSERT_EQ(0, linkSendText(eng->link, reinterpret_cast<const uint8_t*>(s.data()), s.size(), flags));
  };
  text("user\r", LINK_SRC_TEXT);
  text("secret\r", LINK_SRC_TEXT | LINK_SRC_UNSEEN);
  text("ls", LINK_SRC_MACRO);
  std::string host;
  const std::string all = "user\r\nsecret\r\nls";
  // The host's bytes may come in several pieces, so they add up in host over the tries; poll with
  // a zero timeout keeps read from blocking when nothing waits.
  ASSERT_TRUE(waitFor([&] {
    pollfd p{sv[1], POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      char buf[256];
      ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0) break;
      host.append(buf, size_t(n));
    }
    return host == all;
  }, 30000)) << host;
  // An empty job run on the engine thread lets the step that wrote the last bytes finish, its hook
  // call included, before the hook's text is compared.
  eng->run([] {});
  EXPECT_EQ("user\r\nls", sent());
  eng->run([&] { EXPECT_EQ(0, linkRemoveSendHook(eng->link, id)); });
  text("x", LINK_SRC_TEXT);
  ASSERT_TRUE(waitFor([&] {
    char c;
    return read(sv[1], &c, 1) == 1 && c == 'x';
  }, 30000));
  eng->run([] {});
  // The host got "x" but the hook's text has not grown, which shows that the removal took effect.
  EXPECT_EQ("user\r\nls", sent());
  eng.reset();
  close(sv[1]);
}

}  // namespace
