// An answered call with Debian's telnet as the caller, on a pseudo-terminal of its own (socat):
// the answering end offers to echo, so what the caller types (a password, say) is not echoed by
// the caller's own terminal, and it reaches the driver whole.
#include "telnet_caller.h"
#include "telnet_fixture.h"

using namespace telnettest;

namespace {

// Waits for what the terminal shows; nothing else runs meanwhile.
struct Caller : TelnetCaller {
  // Reads what the terminal shows until it holds text (30 s at most).
  bool waitShown(const std::string& text) {
    while (shown.find(text) == std::string::npos)
      if (readShown(30000) <= 0) return false;
    return true;
  }
};

}  // namespace

TEST_F(Telnet, AnsweredTelnetCallerDoesNotEchoWhatItTypes) {
  const uint16_t listening = answerOn("127.0.0.1");
  ASSERT_NE(listening, 0);
  Caller caller;
  ASSERT_TRUE(caller.start(listening));
  ASSERT_TRUE(port.waitLinkState(2));
  // The offers went out first: once the caller shows this line, it has taken them.
  ASSERT_EQ(send({'r', 'e', 'a', 'd', 'y', '\r', '\n'}), 0);
  ASSERT_TRUE(caller.waitShown("ready")) << caller.shown;
  const size_t from = caller.shown.find("ready") + 5;
  writeAll(caller.in, {'s', 'e', 'c', 'r', 'e', 't', '\r'});
  Bytes got = drain(7);
  ASSERT_GE(got.size(), 7u);
  EXPECT_EQ(std::string(got.begin(), got.begin() + 6), "secret");
  // Whatever the caller's terminal echoed came before the driver had the keys; this line ends it.
  ASSERT_EQ(send({'d', 'o', 'n', 'e', '\r', '\n'}), 0);
  ASSERT_TRUE(caller.waitShown("done")) << caller.shown;
  EXPECT_EQ(caller.shown.find("secret", from), std::string::npos) << caller.shown;
}
