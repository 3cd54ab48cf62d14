// The protocol drivers against Debian's lrzsz over a socketpair, both directions, files
// compared byte for byte.
#include <gtest/gtest.h>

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
    Line line;
    TransferManager m;
    m.setPort(line.port);
    std::vector<std::string> args;
    for (auto& a : c.peer) args.push_back(a == "FILE" ? "data.bin" : a);
    Peer peer;
    ASSERT_TRUE(peer.start(args, line.peer, src.path));
    std::string target = dst.path + (c.named ? "got.bin" : "");
    int st = runReceive(m, c.proto, c.param, target);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(peer.wait(), 0);
    std::vector<uint8_t> got;
    ASSERT_TRUE(readFile(dst.path + (c.named ? "got.bin" : "data.bin"), &got));
    if (c.padded) expectPadded(got, data);
    else EXPECT_EQ(got, data);
    unlink((dst.path + (c.named ? "got.bin" : "data.bin")).c_str());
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
    Line line;
    TransferManager m;
    m.setPort(line.port);
    std::vector<std::string> args;
    for (auto& a : c.peer) args.push_back(a == "FILE" ? "data.bin" : a);
    Peer peer;
    ASSERT_TRUE(peer.start(args, line.peer, dst.path));
    int st = runSend(m, c.proto, c.param, {src.path + "data.bin"});
    EXPECT_EQ(st, 0);
    EXPECT_EQ(peer.wait(), 0);
    std::vector<uint8_t> got;
    ASSERT_TRUE(readFile(dst.path + "data.bin", &got));
    if (c.padded) expectPadded(got, data);
    else EXPECT_EQ(got, data);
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
  {
    Line line;
    TransferManager m;
    m.setPort(line.port);
    Peer peer;
    ASSERT_TRUE(peer.start({"rz", "-q", "-y"}, line.peer, dst.path));
    EXPECT_EQ(runSend(m, 8, kZmParam, {src.path + "a.bin", src.path + "b.bin"}), 0);
    EXPECT_EQ(peer.wait(), 0);
  }
  {
    Line line;
    TransferManager m;
    m.setPort(line.port);
    Peer peer;
    ASSERT_TRUE(peer.start({"sb", "-q", "a.bin", "b.bin"}, line.peer, dst.path));
    EXPECT_EQ(runReceive(m, 6, kXmParam, back.path), 0);
    EXPECT_EQ(peer.wait(), 0);
  }
  std::vector<uint8_t> got;
  ASSERT_TRUE(readFile(back.path + "a.bin", &got));
  EXPECT_EQ(got, a);
  ASSERT_TRUE(readFile(back.path + "b.bin", &got));
  EXPECT_EQ(got, b);
}

// Resume: the local partial file is continued from the offset the receiver asks for, and the
// data replace the local bytes from there (never appended after them).
TEST(ZmodemLrzsz, ResumeWritesAtTheResumeOffset) {
  Dir src, dst;
  auto data = randomBytes(5000, 9);
  writeFile(src.path + "r.bin", data);
  std::vector<uint8_t> partial(data.begin(), data.begin() + 1000);
  partial[900] ^= 0xFF;  // a byte after 768 that the resume must replace
  writeFile(dst.path + "r.bin", partial);
  Line line;
  TransferManager m;
  m.setPort(line.port);
  Peer peer;
  ASSERT_TRUE(peer.start({"sz", "-q", "-r", "r.bin"}, line.peer, src.path));
  EXPECT_EQ(runReceive(m, 8, kZmParam, dst.path), 0);
  EXPECT_EQ(peer.wait(), 0);
  std::vector<uint8_t> got;
  ASSERT_TRUE(readFile(dst.path + "r.bin", &got));
  EXPECT_EQ(got, data);
}

TEST(ZmodemLrzsz, SendResumesAtReceiversSize) {
  Dir src, dst;
  auto data = randomBytes(300000, 10);
  writeFile(src.path + "r.bin", data);
  writeFile(dst.path + "r.bin", std::vector<uint8_t>(data.begin(), data.begin() + 100000));
  Line line;
  TransferManager m;
  m.setPort(line.port);
  Peer peer;
  ASSERT_TRUE(peer.start({"rz", "-q", "-r"}, line.peer, dst.path));
  EXPECT_EQ(runSend(m, 8, kZmParam | 0x100, {src.path + "r.bin"}), 0);
  EXPECT_EQ(peer.wait(), 0);
  std::vector<uint8_t> got;
  ASSERT_TRUE(readFile(dst.path + "r.bin", &got));
  EXPECT_EQ(got, data);
}

}  // namespace
