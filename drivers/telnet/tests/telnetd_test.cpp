// The Telnet driver against a real Telnet host (telnetd on 127.0.0.1): the greeting arrives
// without a command byte, typed text comes back, a host that ends the call ends it cleanly,
// and ZMODEM (the engine's, through zt-xfer) goes both ways intact.
#include <random>

#include "program_harness.h"
#include "telnet_fixture.h"
#include "telnetd_host.h"

using namespace telnettest;

namespace {

// The host program: a greeting, then an echo loop that ends on "bye".
const char* kEchoHost =
    "echo 'Greetings from the test host'\n"
    "while IFS= read -r line; do\n"
    "  [ \"$line\" = bye ] && { echo 'so long'; exit 0; }\n"
    "  echo \"echo: $line\"\n"
    "done\n";

std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

class Telnetd : public Telnet {
 protected:
  // Connects the driver to the host and collects what arrives until `until` is in it.
  void call() {
    ASSERT_TRUE(host.start(kEchoHost));
    ASSERT_EQ(cmd("Ttype 113"), 0);
    ASSERT_EQ(cmd("Termsize 100 30"), 0);
    ASSERT_EQ(PortActivate(dev, "Telnet"), 0);
    ASSERT_EQ(connectHost("127.0.0.1 " + std::to_string(host.port)), 0);
    ASSERT_TRUE(port.waitLinkState(2));
  }
  bool receiveUntil(const std::string& until, int timeoutMs = 30000) {
    return pumpUntil(
        [&] {
          for (int b; (b = RcvRefill(dev, 0)) >= 0;) got.push_back(uint8_t(b));
          return asText(got).find(until) != std::string::npos;
        },
        timeoutMs);
  }
  void type(const std::string& s) { ASSERT_EQ(send(Bytes(s.begin(), s.end())), 0); }
  TelnetdHost host;
  Bytes got;
};

TEST_F(Telnetd, GreetingEchoAndTheHostsHangUp) {
  call();
  ASSERT_TRUE(receiveUntil("Greetings from the test host\r\n")) << asText(got);
  // Nothing but the host's text: no command byte of the negotiation reaches the data.
  EXPECT_EQ(asText(got), "Greetings from the test host\r\n");
  type("hello there\r");
  ASSERT_TRUE(receiveUntil("echo: hello there\r\n")) << asText(got);
  // The host ends the call (telnetd may drop the program's last words as it goes, so they
  // are not waited for): carrier lost, the link idle, sending refused.
  type("bye\r");
  EXPECT_TRUE(port.waitCount(DEV_EVENT_CARRIER_LOST, 1, 30000));
  EXPECT_TRUE(port.waitLinkState(0, 30000));
  EXPECT_FALSE(device()->connected());
  EXPECT_EQ(send({'x'}), 16);
  receiveUntil("so long\r\n", 0);
  for (uint8_t b : got) EXPECT_LT(b, 0x80) << "a byte that is no text: " << int(b);
}

// The host learns the session's terminal type and window size from the negotiation. telnetd
// may start its program before it has applied the size that came with the answer to its DO
// NAWS, so the program gives the size a moment to arrive.
TEST_F(Telnetd, HostSeesTerminalTypeAndSize) {
  ASSERT_TRUE(host.start(
      "i=0; while [ \"$(stty size)\" = '0 0' ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
      "echo \"term=$TERM size=$(stty size)\"\nread -r line\n"));
  ASSERT_EQ(cmd("Ttype 113"), 0);
  ASSERT_EQ(cmd("Termsize 100 30"), 0);
  ASSERT_EQ(PortActivate(dev, "Telnet"), 0);
  ASSERT_EQ(connectHost("127.0.0.1 " + std::to_string(host.port)), 0);
  ASSERT_TRUE(receiveUntil("\r\n")) << asText(got);
  EXPECT_EQ(asText(got), "term=vt220 size=30 100\r\n");
}

// ZMODEM through the real host, both ways, with sz and rz behind telnetd on a raw terminal.
struct ZCase {
  const char* name;
  bool sending;  // zt-xfer sends (to rz) or receives (from sz)
};

class TelnetdZmodem : public ::testing::TestWithParam<ZCase> {};

TEST_P(TelnetdZmodem, FileArrivesIntact) {
  const ZCase& c = GetParam();
  TelnetdHost host;
  char tmpl[] = "/tmp/telvane-zours-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string ours = tmpl, theirs = host.dir;
  // Random bytes with many 0xFF, CR, NUL and CR NUL pairs: every byte the NVT treats specially.
  Bytes data(200000);
  std::mt19937 rng(11);
  for (auto& b : data) b = uint8_t(rng());
  for (size_t i = 0; i + 1 < data.size(); i += 5) {
    const uint8_t special[] = {0xFF, 0x0D, 0x00, 0x0D, 0x0A};
    data[i] = special[(i / 5) % 5];
    if ((i / 5) % 7 == 0) data[i + 1] = 0x00;
  }
  {
    std::ofstream f((c.sending ? ours : theirs) + "/f.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  ASSERT_TRUE(host.start(std::string("cd '") + theirs + "' || exit 1\nstty raw -echo\n" +
                         (c.sending ? "exec rz -q -y\n" : "exec sz -q f.bin\n")));
  std::vector<std::string> args = {c.sending ? "send" : "receive", "--protocol", "zmodem", "--param", "timeout=10",
                                   "--line", host.line()};
  if (c.sending) args.push_back(ours + "/f.bin");
  else args.insert(args.end(), {"--dir", ours});
  progtest::Outcome r = progtest::Program(std::string(TV_BIN_DIR) + "/zt-xfer", args, true).wait();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string got = readText((c.sending ? theirs : ours) + "/f.bin");
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == std::string(data.begin(), data.end())) << "the file differs";
  host.stop();
  std::vector<char*> rm = {const_cast<char*>("rm"), const_cast<char*>("-rf"), tmpl, nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "rm", nullptr, nullptr, rm.data(), environ) == 0) waitpid(pid, nullptr, 0);
}

// After a download the host's shell reads only what the user types next: nothing of the
// protocol's closing exchange reaches it once sz has ended.
TEST(TelnetdZmodemEnd, DownloadLeavesTheLineClean) {
  TelnetdHost host;
  char tmpl[] = "/tmp/telvane-zours-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string ours = tmpl, theirs = host.dir;
  {
    std::ofstream f(theirs + "/f.bin", std::ios::binary);
    for (int i = 0; i < 5000; ++i) f.put(char(i * 7));
  }
  const std::string typed = "typed\r";
  // The shell's next read after sz: as many bytes as the user types.
  ASSERT_TRUE(host.start(std::string("cd '") + theirs + "' || exit 1\nstty raw -echo\nsz -q f.bin\nhead -c " +
                         std::to_string(typed.size()) + " > after.bin\n"));
  progtest::Outcome r = progtest::Program(std::string(TV_BIN_DIR) + "/zt-xfer",
                                          {"receive", "--protocol", "zmodem", "--line", host.line(), "--then-type",
                                           typed, "--dir", ours},
                                          true)
                            .wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readText(ours + "/f.bin").size(), 5000u);
  host.stop();
  EXPECT_EQ(readText(theirs + "/after.bin"), typed);
  std::vector<char*> rm = {const_cast<char*>("rm"), const_cast<char*>("-rf"), tmpl, nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "rm", nullptr, nullptr, rm.data(), environ) == 0) waitpid(pid, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Telnetd, TelnetdZmodem, ::testing::Values(ZCase{"download", false}, ZCase{"upload", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
