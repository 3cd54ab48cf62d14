// Translation tables in force on a session's link, with the real engine behind a socketpair
// line: received text is translated before the terminal sees it, typed text on its way out,
// and a ZMODEM download from lrzsz's `sz` arrives byte for byte although both tables change
// every byte (a transfer's bytes are never translated).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/window.h"
#include "qt_env.h"
#include "session/context.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "sessionui/receive.h"
#include "ztutil/conn.h"
#include "ztutil/translation.h"

// These tests drive a real session link over a socketpair whose far end plays the host. The
// fixture connects the link and then puts a translation file in force on it. One test sends raw
// bytes from the host end and looks for their translation on the emulated screen, then sends text
// through the link and reads the raw bytes at the host end. The other hands the host end to `sz`
// and compares the received file with its source. Incoming data is handled while the test thread
// serves messages, so waits on the session side go through the pump.
extern char** environ;

namespace {

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Serves this thread's messages until the condition holds (generous time-out).
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    for (plat::Msg m; plat::peekMessage(m, 0);) plat::dispatchMessage(m);
    plat::waitMessage(10);
  }
  return true;
}

struct TranslatedLine : ::testing::Test {
  void SetUp() override {
    testenv::app();  // a download shows its status dialog
    session::sessionServices() = session::SessionServices{};
    std::string t = (std::filesystem::temp_directory_path() / "trnlink-XXXXXX").string();
    // mkdtemp replaces the X's inside t, so it needs a writable buffer; dir then owns a copy of
    // the path.
    dir = mkdtemp(t.data());
    c = session::sessCreateContext(0, dir + "/host.zts", false);
    ASSERT_TRUE(c);
    ASSERT_EQ(session::sessStartLink(*c), 1);
    ASSERT_NE(c->link, nullptr);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // One socket end serves as both the read and the write descriptor of the port.
    ASSERT_EQ(ztutil::portAttachFds(ztutil::linkPort(c->link), sv[0], sv[0], true), 0);
    host = sv[1];
    ASSERT_EQ(ztutil::cnctConnect(ztutil::cnctFromLink(c->link)), 0);
    // Every byte changes both ways.
    TranslationTable in{}, out{};
    // XOR with a constant maps the 256 values one to one and leaves none unchanged: received '`'
    // (0x60) becomes 'a' (0x61), sent 'h' (0x68) becomes 'H' (0x48).
    for (int i = 0; i < 256; ++i) in[size_t(i)] = int16_t(i ^ 0x01), out[size_t(i)] = int16_t(i ^ 0x20);
    // An entry of -1 lies outside the byte range and drops the byte instead of replacing it.
    in['#'] = -1;
    out['!'] = -1;
    tables = dir + "/FLIP.TRN";
    ASSERT_EQ(ztutil::utilWriteTranslationFile(tables, in, out), 1);
    ztutil::linkSetTranslation(c->link, {true, true, tables});
  }
  // Runs even when an assertion in SetUp failed, hence the checks for a missing context and a host
  // still at -1.
  void TearDown() override {
    if (c) {
      session::sessStopLink(*c);
      session::sessDestroyMsgWindow(*c);
      session::sessFreeContext(c);
    }
    if (host >= 0) close(host);
    session::sessionServices() = session::SessionServices{};
    std::filesystem::remove_all(dir);
  }
  std::string screen() {
    std::string all;
    int origin = 0;
    auto rows = session::termScreenRows(*c, &origin);
    for (size_t i = 0; i < rows.size(); ++i) {
      // The rows form a ring with the top line at origin. Blank rows are left out and the others
      // end in "|", so a search cannot match across two rows.
      std::string r = rows[(size_t(origin) + i) % rows.size()];
      while (!r.empty() && r.back() == ' ') r.pop_back();
      if (!r.empty()) all += r + "|";
    }
    return all;
  }
  // Blocks until n bytes came or the peer closed. It takes no byte beyond n, so a surplus byte
  // stays queued and spoils the next comparison.
  std::string readHost(size_t n) {
    std::string got;
    while (got.size() < n) {
      char b[64];
      ssize_t k = recv(host, b, std::min(sizeof b, n - got.size()), 0);
      if (k <= 0) break;
      got.append(b, size_t(k));
    }
    return got;
  }
  using TranslationTable = ztutil::TranslationTable;
  std::string dir, tables;
  int host = -1;
  std::unique_ptr<session::SessionContext> c;
};

}  // namespace

TEST_F(TranslatedLine, BothWays) {
  const std::string from = "`i#dmmn";  // each flipped in its low bit; '#' removed
  ASSERT_EQ(send(host, from.data(), from.size(), 0), ssize_t(from.size()));
  EXPECT_TRUE(pumpUntil([&] { return screen().find("ahello") != std::string::npos; }, 20000)) << screen();

  struct Send {
    std::string text;
    uint32_t source;
    std::string wire;
  } sends[] = {
      {"hi!", ztutil::LINK_SRC_TEXT, "HI"},
      {"ok!", ztutil::LINK_SRC_MACRO, "OK"},
      {"as is!", ztutil::LINK_SRC_PASTE, "as is!"},
  };
  for (const Send& s : sends) {
    ASSERT_EQ(ztutil::linkSendText(c->link, reinterpret_cast<const uint8_t*>(s.text.data()), s.text.size(), s.source), 0);
    EXPECT_EQ(readHost(s.wire.size()), s.wire) << s.source;
  }
  // Key codes are 16-bit units, low byte first, and the length passed is 3 codes, not 6 bytes. The
  // '!' is dropped, which leaves "AZ".
  const uint8_t keys[] = {'a', 0, '!', 0, 'z', 0};
  ASSERT_EQ(ztutil::linkSendText(c->link, keys, 3, ztutil::LINK_SRC_KEYCODES), 0);
  EXPECT_EQ(readHost(2), "AZ");
}

TEST_F(TranslatedLine, ZmodemDownloadIsByteExact) {
  std::vector<uint8_t> data(300000);
  // A xorshift generator gives the same bytes on each run; its seed must not be zero, or every
  // value would be zero.
  uint32_t x = 2463534242u;
  for (auto& b : data) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = uint8_t(x);
  }
  const std::string source = dir + "/send/payload.bin";
  std::filesystem::create_directories(dir + "/send");
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), long(data.size()));

  session::srecSetReceiveProtocol(*c->record, 8);
  const std::string target = dir + "/got.bin";
  ASSERT_EQ(sessionui::engStartReceive(*c, target, 0, sessionui::RECV_REQUEST, 0), 1);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stdin and stdout both become the host end, while the parent keeps its own
  // descriptor for the text sent afterwards.
  posix_spawn_file_actions_adddup2(&fa, host, 0);
  posix_spawn_file_actions_adddup2(&fa, host, 1);
  const char* argv[] = {"sz", "-q", source.c_str(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, "sz", &fa, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  int status = -1;
  const bool ended = pumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120000);
  // After a time-out the child is killed and reaped here, so it does not outlive the test.
  if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  ASSERT_TRUE(ended) << "sz did not finish";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The sender's exit does not prove that the receiver has written everything. While the file is
  // missing, file_size returns the largest value, which simply keeps the wait going.
  ASSERT_TRUE(pumpUntil([&] {
    std::error_code ec;
    return std::filesystem::file_size(target, ec) == data.size();
  }, 20000));
  EXPECT_EQ(slurp(target), data);

  // The tables are still in force for the terminal afterwards.
  ASSERT_TRUE(pumpUntil([&] { return !ztutil::portInTransferMode(ztutil::linkPort(c->link)); }, 20000));
  // Translation turns 'O' (0x4F) into 'N' and 'J' (0x4A) into 'K', so "NK" on the screen shows
  // that the receiving table was applied.
  const std::string after = "\r\nOJ";
  ASSERT_EQ(send(host, after.data(), after.size(), 0), ssize_t(after.size()));
  EXPECT_TRUE(pumpUntil([&] { return screen().find("NK") != std::string::npos; }, 20000)) << screen();
}
