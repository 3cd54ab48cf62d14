// zt-replay --line: the line goes through the real driver plug-in, loaded by the connection
// layer, to a Telnet host on 127.0.0.1 or a serial line on a pseudo-terminal.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_harness.h"
#include "telnetd_host.h"

using progtest::Listener;
using progtest::Outcome;

namespace {

// Starts zt-replay; wait() collects its outcome.
struct Replay : progtest::Program {
  explicit Replay(std::vector<std::string> args) : Program(std::string(TV_BIN_DIR) + "/zt-replay", std::move(args)) {}
};

void sendAll(int fd, const std::string& s) { ASSERT_TRUE(progtest::writeAll(fd, s.data(), s.size(), true)); }

// The first rows of the screen dump.
std::vector<std::string> rows(const std::string& out) {
  std::vector<std::string> r;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

}  // namespace

// The host sends (a doubled 0xFF among it, split over two writes) and hangs up: zt-replay
// ends by itself and shows what came.
TEST(ReplayLine, TelnetUntilTheHostCloses) {
  Listener host;
  ASSERT_NE(host.port, 0u);
  Replay replay({"--line", host.line(), "--rows", "4", "--cols", "30"});
  int peer = host.accept();
  ASSERT_GE(peer, 0);
  sendAll(peer, "Welcome to the host\r\nA\xff");
  sendAll(peer, "\xff" "B\r\n");
  close(peer);
  Outcome r = replay.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = rows(r.out);
  ASSERT_GE(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "Welcome to the host");
  EXPECT_EQ(lines[1], "A\u00a0B") << "one 0xFF, shown in the PC character set";
  EXPECT_EQ(lines[4], "cursor 2 0");
}

// A host that keeps the line open: --seconds ends the run.
TEST(ReplayLine, TelnetUntilTheTimeIsUp) {
  Listener host;
  Replay replay({"--line", host.line(), "--seconds", "2", "--emulation", "ANSI"});
  int peer = host.accept();
  ASSERT_GE(peer, 0);
  sendAll(peer, "\x1b[2;5Hstill here");
  Outcome r = replay.wait();
  close(peer);
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = rows(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "    still here");
}

// A real Telnet server (telnetd) learns the emulation's terminal type and the screen size
// the run was given, before its program starts (RFC 1091, RFC 1073).
TEST(ReplayLine, TelnetdLearnsTheTerminalTypeAndSize) {
  const struct {
    const char* emulation;
    const char* rows;
    const char* cols;
    const char* shown;
  } cases[] = {
      {"VT220", "30", "100", "term=vt220 size=30 100"},
      {"TTY", "24", "80", "term=dumb size=24 80"},
      {"ANSI", "43", "132", "term=ansi size=43 132"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.emulation);
    telnettest::TelnetdHost host;
    // The size may come just after the program starts: it waits for it (a safety net of 10 s).
    ASSERT_TRUE(host.start("i=0; while [ \"$(stty size)\" = '0 0' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                           "echo \"term=$TERM size=$(stty size)\"\n"));
    Replay replay({"--line", host.line(), "--emulation", c.emulation, "--rows", c.rows, "--cols", c.cols});
    Outcome r = replay.wait();
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = rows(r.out);
    ASSERT_FALSE(lines.empty()) << r.out;
    EXPECT_EQ(lines[0], c.shown) << r.out;
  }
}

namespace {

// zt-replay on the serial line of a pty at SPEED: the host side writes hostBytes every 20 ms
// until the run is over (a pty drops what is written while its line is closed, so the host
// repeats), keeping what the engine sent in fromEngine.
Outcome serialRun(int master, const std::string& name, const std::string& speed, const std::string& hostBytes,
                  std::vector<std::string> extra, std::string* fromEngine) {
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::vector<std::string> args = {"--line", "serial:" + name + "," + speed, "--seconds", "3", "--rows", "3"};
  args.insert(args.end(), extra.begin(), extra.end());
  Replay replay(args);
  while (replay.running()) {
    (void)!write(master, hostBytes.data(), hostBytes.size());
    char buf[256];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) fromEngine->append(buf, size_t(n));
    usleep(20000);
  }
  return replay.wait();
}

}  // namespace

// Bytes that reach the pty after the driver opened it but before it set the line up went
// through the terminal's line editing (CR becomes LF): the driver drops them, so they never
// reach the screen altered. The second case keeps the line open, so what it writes first is
// cooked and waits for the driver.
TEST(ReplayLine, SerialOverPty) {
  const struct {
    const char* name;
    bool keepLineOpen;
    std::string early;
  } cases[] = {{"closed line", false, ""}, {"cooked bytes waiting", true, "\rearly\r"}};
  for (const auto& c : cases) {
    int master = -1, slave = -1;
    char name[64];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    if (!c.keepLineOpen) close(slave);  // the driver opens the line by its name
    if (!c.early.empty()) {
      ASSERT_EQ(write(master, c.early.data(), c.early.size()), ssize_t(c.early.size()));
    }
    std::string sent;
    Outcome r = serialRun(master, name, "19200", "\rping", {}, &sent);
    if (c.keepLineOpen) close(slave);
    close(master);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    auto lines = rows(r.out);
    ASSERT_GE(lines.size(), 3u) << c.name;
    EXPECT_EQ(lines[0], "ping") << c.name;
    EXPECT_EQ(lines[1], "") << c.name;
    EXPECT_EQ(r.out.find("early"), std::string::npos) << c.name;
  }
}

// DECREQTPARM on a real serial line: the reply tells the line's own settings (no parity,
// 8 data bits, DEC's speed code: 88 for 2400, 120 for 19200 and above).
TEST(ReplayLine, SerialParametersReport) {
  for (auto [speed, reply] : {std::pair{"2400", "\033[2;1;1;88;1;0x"}, std::pair{"38400", "\033[2;1;1;120;1;0x"}}) {
    int master = -1, slave = -1;
    char name[64];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    std::string sent;
    Outcome r = serialRun(master, name, speed, "\033[x", {"--emulation", "VT100"}, &sent);
    close(master);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(sent.find(reply), std::string::npos) << speed << ": " << testing::PrintToString(sent.substr(0, 60));
  }
}

TEST(ReplayLine, RefusedArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"--line", "telnet:127.0.0.1"},          {"--line", "telnet:127.0.0.1:0"},
      {"--line", "telnet::23"},                {"--line", "serial:"},
      {"--line", "serial:/dev/null,fast"},     {"--line", "modem:5551234"},
      {"--line", "telnet:a b:23"},             {"--seconds", "3"},
      {"--line", "telnet:127.0.0.1:23", "--replies"},
  };
  for (const auto& args : cases) {
    Replay replay(args);
    Outcome r = replay.wait();
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << args[1];
  }
  // A line that cannot be opened is an error, not an empty screen.
  Replay replay({"--line", "serial:/nonexistent/tty", "--seconds", "1"});
  Outcome r = replay.wait();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open the line"), std::string::npos) << r.err;
}
