// zt-xfer --line: a transfer over the real Telnet driver plug-in, loaded by the connection
// layer, to lrzsz behind a TCP host on 127.0.0.1 (the host undoubles and doubles 0xFF and
// turns CR NUL into CR and back as a Telnet host outside BINARY does); a host that hangs up
// mid-transfer ends it as lost carrier.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "program_harness.h"
#include "xfer_harness.h"

using namespace xfertest;

using progtest::Listener;
using progtest::Outcome;
using progtest::writeAll;

namespace {

// zt-xfer's exit code, with what it wrote to stdout and stderr in Outcome::err.
Outcome runXfer(std::vector<std::string> args) {
  return progtest::Program(std::string(TV_BIN_DIR) + "/zt-xfer", std::move(args), true).wait();
}

// The host side: accepts one connection and runs PEER (an lrzsz command line) in DIR on it,
// undoubling 0xFF 0xFF from the line and doubling 0xFF toward it. With cutAfter, the host hangs
// up (and the peer is killed) once that many bytes have crossed the line either way; otherwise,
// after the peer ends, it waits for the other side to close first.
void host(Listener& listener, const std::string& dir, const std::string& peer, size_t cutAfter) {
  int sock = listener.accept();
  ASSERT_GE(sock, 0) << "zt-xfer did not connect";
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::string cmd = peer;
  std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>("-c"), cmd.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  int toPeer = in[1];
  size_t crossed = 0;
  bool held = false;  // a 0xFF from the line whose partner has not come yet
  bool afterCr = false;  // the last byte from the line was CR: a NUL after it goes
  pollfd p[2] = {{sock, POLLIN, 0}, {out[0], POLLIN, 0}};
  uint8_t buf[8192], conv[16384];  // each byte becomes two at most
  bool cut = false;
  while (!cut && poll(p, 2, 60000) > 0) {
    if (p[0].revents) {
      ssize_t n = read(sock, buf, sizeof buf);
      if (n <= 0) break;  // zt-xfer closed the line
      size_t k = 0;
      for (ssize_t i = 0; i < n; ++i) {
        if (held) {
          held = false;
          conv[k++] = 0xFF;
          afterCr = false;
          if (buf[i] == 0xFF) continue;
        }
        const bool nulAfterCr = afterCr && buf[i] == 0;
        afterCr = buf[i] == '\r';
        if (buf[i] == 0xFF) held = true;
        else if (!nulAfterCr) conv[k++] = buf[i];
      }
      if (toPeer >= 0 && !writeAll(toPeer, conv, k, false)) {
        close(toPeer);
        toPeer = -1;
      }
      crossed += size_t(n);
    }
    if (p[1].revents) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) {
        p[1].fd = -1;  // the peer is done: wait for zt-xfer to hang up
        continue;
      }
      size_t k = 0;
      for (ssize_t i = 0; i < n; ++i) {
        conv[k++] = buf[i];
        if (buf[i] == 0xFF) conv[k++] = 0xFF;
        if (buf[i] == '\r') conv[k++] = 0;
      }
      if (!writeAll(sock, conv, k, true)) break;
      crossed += size_t(n);
    }
    cut = cutAfter && crossed >= cutAfter;
  }
  close(sock);
  if (cut) kill(pid, SIGKILL);
  if (toPeer >= 0) close(toPeer);
  close(out[0]);
  waitpid(pid, nullptr, 0);
}

// Data with many 0xFF (doubled on the line) and ZMODEM's escaped characters among it.
std::vector<uint8_t> lineData(size_t n) {
  auto data = randomBytes(n, 17);
  for (size_t i = 0; i < n; i += 7) data[i] = i % 3 ? 0xFF : 0x18;
  return data;
}

struct LineCase {
  const char* name;
  bool sending;     // zt-xfer sends (to rz) or receives (from sz)
  size_t cutAfter;  // 0: the whole transfer; else the host hangs up after this many bytes
};

class XferLine : public ::testing::TestWithParam<LineCase> {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

TEST_P(XferLine, ZmodemOverTelnet) {
  const LineCase& c = GetParam();
  std::string ours = makeTempDir(), theirs = makeTempDir();
  ASSERT_FALSE(ours.empty());
  ASSERT_FALSE(theirs.empty());
  const auto data = lineData(300000);
  writeFile((c.sending ? ours : theirs) + "f.bin", data);
  Listener listener;
  ASSERT_NE(listener.port, 0u);
  std::thread hostThread([&] { host(listener, theirs, c.sending ? "exec rz -q -y" : "exec sz -q f.bin", c.cutAfter); });
  // A hang-up must end the transfer at once, not after the protocol's long time-out.
  std::vector<std::string> args = {c.sending ? "send" : "receive", "--protocol", "zmodem", "--param",
                                   c.cutAfter ? "timeout=30" : "timeout=3", "--line", listener.line()};
  if (c.sending) args.push_back(ours + "f.bin");
  else args.insert(args.end(), {"--dir", ours});
  Outcome r = runXfer(args);
  hostThread.join();
  std::vector<uint8_t> got;
  bool have = readFile((c.sending ? theirs : ours) + "f.bin", &got);
  if (c.cutAfter == 0) {
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(have);
    EXPECT_TRUE(got == data) << "the file differs (" << got.size() << " of " << data.size() << " bytes)";
  } else {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("status 3 lost carrier"), std::string::npos) << r.err;
    if (!c.sending) {
      EXPECT_FALSE(have) << "a failed receive left its partial file";
    }
  }
  removeTree(ours);
  removeTree(theirs);
}

INSTANTIATE_TEST_SUITE_P(Telnet, XferLine,
                         ::testing::Values(LineCase{"send", true, 0}, LineCase{"receive", false, 0},
                                           LineCase{"send_host_hangs_up", true, 60000},
                                           LineCase{"receive_host_hangs_up", false, 60000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The serial port driver on a pseudo-terminal: rz on the other side takes the file.
TEST(XferLineSerial, ZmodemSendOverPty) {
  std::string ours = makeTempDir(), theirs = makeTempDir();
  const auto data = lineData(100000);
  writeFile(ours + "f.bin", data);
  termios raw{};
  cfmakeraw(&raw);
  int master = -1, slave = -1;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, &raw, nullptr), 0);
  // The slave stays open here too: nothing rz writes is lost before the driver opens the line,
  // and rz never reads an end of line.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, master, 0);
  posix_spawn_file_actions_adddup2(&fa, master, 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, slave);
  posix_spawn_file_actions_addchdir_np(&fa, theirs.c_str());
  std::vector<std::string> rz = {"rz", "-q", "-y"};
  std::vector<char*> argv;
  for (auto& a : rz) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, "rz", &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  Outcome r = runXfer({"send", "--protocol", "zmodem", "--param", "timeout=3", "--line",
                       std::string("serial:") + name + ",115200", ours + "f.bin"});
  if (r.status != 0) kill(pid, SIGKILL);  // rz would wait out its own time-outs
  waitpid(pid, nullptr, 0);
  close(slave);
  close(master);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> got;
  ASSERT_TRUE(readFile(theirs + "f.bin", &got));
  EXPECT_TRUE(got == data) << "the file differs (" << got.size() << " of " << data.size() << " bytes)";
  removeTree(ours);
  removeTree(theirs);
}

TEST(XferLineArgs, RefusedArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"send", "--protocol", "zmodem", "--line", "telnet:127.0.0.1", "x"},
      {"send", "--protocol", "zmodem", "--line", "telnet:127.0.0.1:99999", "x"},
      {"receive", "--protocol", "zmodem", "--dir", "/tmp", "--line", "serial:"},
      {"receive", "--protocol", "zmodem", "--dir", "/tmp", "--line", "modem:5551234"},
      {"send", "--protocol", "zmodem", "x", "--line"},
  };
  for (const auto& args : cases) {
    Outcome r = runXfer(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
  }
  // A line that cannot be opened is an error before any transfer starts.
  Outcome r = runXfer({"receive", "--protocol", "zmodem", "--dir", "/tmp", "--line", "serial:/nonexistent/tty"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot open the line"), std::string::npos) << r.err;
}

}  // namespace
