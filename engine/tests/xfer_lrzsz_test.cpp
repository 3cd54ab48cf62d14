// The protocol drivers against Debian's lrzsz over a socketpair, both directions, files
// compared byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include "xfer_harness.h"

using namespace xfertest;
using xfer::TransferManager;

namespace {

constexpr uint32_t kZmParam = 0x800 | (5u << 16);            // no window, 1024-byte subpackets
constexpr uint32_t kXmParam = 10 | (3u << 6) | (10u << 12);  // 10 s blocks, 3 s bytes, 10 attempts
constexpr uint32_t kChecksum = 0x40000, kCrc = 0x80000;

struct Dir {
  std::string path = makeTempDir();
  ~Dir() { removeTree(path); }
};

// XMODEM pads the last block with 0x1A: the data, then only padding up to the block size.
void expectPadded(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  ASSERT_GE(got.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
  EXPECT_LT(got.size() - want.size(), 1024u);
  for (size_t i = want.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0x1A) << i;
}

// The file at PATH holds DATA (padded: followed by XMODEM's padding only).
void expectFile(const std::string& path, const std::vector<uint8_t>& data, bool padded = false) {
  std::vector<uint8_t> got;
  ASSERT_TRUE(readFile(path, &got)) << path;
  if (padded) expectPadded(got, data);
  else EXPECT_EQ(got, data);
}

struct Outcome {
  int ours = -1;  // our end's transfer status
  int peer = -1;  // the lrzsz program's exit code
};

// One of our ends against the lrzsz program ARGS ("FILE" stands for data.bin), started in CWD,
// on a fresh line: RUN takes our transfer manager and returns our end's status.
Outcome againstPeer(const std::vector<std::string>& args, const std::string& cwd,
                    const std::function<int(TransferManager&)>& run) {
  Line line;
  TransferManager m;
  m.setPort(line.port);
  std::vector<std::string> argv;
  for (auto& a : args) argv.push_back(a == "FILE" ? "data.bin" : a);
  Peer peer;
  Outcome r;
  if (!peer.start(argv, line.peer, cwd)) {
    ADD_FAILURE() << "the peer did not start: " << args[0];
    return r;
  }
  r.ours = run(m);
  r.peer = peer.wait();
  return r;
}

struct RecvCase {
  const char* name;
  std::vector<std::string> peer;  // "FILE" stands for the file sent
  uint32_t proto, param;
  bool named;   // the request names the file
  bool padded;  // XMODEM: the size is not announced
};

class FromLrzsz : public ::testing::TestWithParam<RecvCase> {};

TEST_P(FromLrzsz, FileArrivesIntact) {
  const RecvCase& c = GetParam();
  Dir src, dst;
  for (size_t size : {size_t(1), size_t(1000), size_t(70000)}) {
    SCOPED_TRACE(size);
    auto data = randomBytes(size, uint32_t(size));
    writeFile(src.path + "data.bin", data);
    std::string target = dst.path + (c.named ? "got.bin" : "");
    Outcome r = againstPeer(c.peer, src.path, [&](TransferManager& m) { return runReceive(m, c.proto, c.param, target); });
    EXPECT_EQ(r.ours, 0);
    EXPECT_EQ(r.peer, 0);
    std::string got = dst.path + (c.named ? "got.bin" : "data.bin");
    expectFile(got, data, c.padded);
    unlink(got.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, FromLrzsz,
    ::testing::Values(RecvCase{"zmodem", {"sz", "-q", "FILE"}, 8, kZmParam, false, false},
                      RecvCase{"zmodem_escape_all", {"sz", "-q", "-e", "FILE"}, 8, kZmParam, false, false},
                      RecvCase{"zmodem_crc16", {"sz", "-q", "-o", "FILE"}, 8, kZmParam, false, false},
                      RecvCase{"ymodem", {"sb", "-q", "FILE"}, 6, kXmParam, false, false},
                      RecvCase{"xmodem_checksum", {"sx", "-q", "FILE"}, 5, kXmParam | kChecksum, true, true},
                      RecvCase{"xmodem_crc", {"sx", "-q", "FILE"}, 5, kXmParam | kCrc, true, true},
                      RecvCase{"xmodem_1k", {"sx", "-q", "-k", "FILE"}, 1, kXmParam | kCrc, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct SendCase {
  const char* name;
  std::vector<std::string> peer;
  uint32_t proto, param;
  bool padded;
};

class ToLrzsz : public ::testing::TestWithParam<SendCase> {};

TEST_P(ToLrzsz, FileArrivesIntact) {
  const SendCase& c = GetParam();
  Dir src, dst;
  for (size_t size : {size_t(100), size_t(1025), size_t(70000)}) {
    SCOPED_TRACE(size);
    auto data = randomBytes(size, uint32_t(size) + 7);
    writeFile(src.path + "data.bin", data);
    Outcome r = againstPeer(c.peer, dst.path, [&](TransferManager& m) { return runSend(m, c.proto, c.param, {src.path + "data.bin"}); });
    EXPECT_EQ(r.ours, 0);
    EXPECT_EQ(r.peer, 0);
    expectFile(dst.path + "data.bin", data, c.padded);
    unlink((dst.path + "data.bin").c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, ToLrzsz,
    ::testing::Values(SendCase{"zmodem", {"rz", "-q", "-y"}, 8, kZmParam, false},
                      SendCase{"zmodem_crc32", {"rz", "-q", "-y"}, 8, kZmParam | 0x4000000, false},
                      SendCase{"zmodem_escape_all", {"rz", "-q", "-y", "-e"}, 8, kZmParam, false},
                      SendCase{"zmodem_our_escape_all", {"rz", "-q", "-y"}, 8, kZmParam | 0x10000000, false},
                      SendCase{"zmodem_window", {"rz", "-q", "-y"}, 8, (5u << 16) | (3u << 12), false},
                      SendCase{"ymodem", {"rb", "-q", "-y"}, 6, kXmParam, false},
                      SendCase{"xmodem_checksum", {"rx", "-q", "FILE"}, 5, kXmParam, true},
                      SendCase{"xmodem_crc", {"rx", "-q", "-c", "FILE"}, 5, kXmParam, true},
                      SendCase{"xmodem_1k", {"rx", "-q", "-c", "FILE"}, 1, kXmParam, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZmodemLrzsz, BatchOfFilesBothWays) {
  Dir src, dst, back;
  auto a = randomBytes(5000, 1), b = randomBytes(123456, 2);
  writeFile(src.path + "a.bin", a);
  writeFile(src.path + "b.bin", b);
  Outcome out = againstPeer({"rz", "-q", "-y"}, dst.path, [&](TransferManager& m) {
    return runSend(m, 8, kZmParam, {src.path + "a.bin", src.path + "b.bin"});
  });
  EXPECT_EQ(out.ours, 0);
  EXPECT_EQ(out.peer, 0);
  Outcome in = againstPeer({"sb", "-q", "a.bin", "b.bin"}, dst.path,
                           [&](TransferManager& m) { return runReceive(m, 6, kXmParam, back.path); });
  EXPECT_EQ(in.ours, 0);
  EXPECT_EQ(in.peer, 0);
  expectFile(back.path + "a.bin", a);
  expectFile(back.path + "b.bin", b);
}

// Resume (with the append action): the local partial file is continued from the offset the
// receiver asks for, and the data replace the local bytes from there (never appended after them).
TEST(ZmodemLrzsz, ResumeWritesAtTheResumeOffset) {
  Dir src, dst;
  auto data = randomBytes(5000, 9);
  writeFile(src.path + "r.bin", data);
  std::vector<uint8_t> partial(data.begin(), data.begin() + 1000);
  partial[900] ^= 0xFF;  // a byte after 768 that the resume must replace
  writeFile(dst.path + "r.bin", partial);
  Outcome r = againstPeer({"sz", "-q", "-r", "r.bin"}, src.path,
                          [&](TransferManager& m) { return runReceive(m, 8 | 0x100, kZmParam, dst.path); });
  EXPECT_EQ(r.ours, 0);
  EXPECT_EQ(r.peer, 0);
  expectFile(dst.path + "r.bin", data);
}

TEST(ZmodemLrzsz, SendResumesAtReceiversSize) {
  Dir src, dst;
  auto data = randomBytes(300000, 10);
  writeFile(src.path + "r.bin", data);
  writeFile(dst.path + "r.bin", std::vector<uint8_t>(data.begin(), data.begin() + 100000));
  Outcome r = againstPeer({"rz", "-q", "-r"}, dst.path,
                          [&](TransferManager& m) { return runSend(m, 8, kZmParam | 0x100, {src.path + "r.bin"}); });
  EXPECT_EQ(r.ours, 0);
  EXPECT_EQ(r.peer, 0);
  expectFile(dst.path + "r.bin", data);
}

}  // namespace
