// Our end against itself: the LZW coder on its own and inside XMODEM and YMODEM, YMODEM-G,
// and ZMODEM between two engines' drivers, each on its own thread and port.
#include <gtest/gtest.h>

#include <thread>

#include "xfer_harness.h"
#include "xfer_lzw.h"

using namespace xfertest;
using namespace xfer;

namespace {

// Pulls the packed stream out of the coder byte by byte: read() calls the lambda whenever it needs
// more input, and a negative result ends the loop. When beginCompress() refuses, the result is
// empty, so a caller that must tell this from a finished stream passes started.
std::vector<uint8_t> compress(const std::vector<uint8_t>& in, bool* started = nullptr) {
  LzwCoder c;
  size_t i = 0;
  uint64_t count = 0;
  std::vector<uint8_t> out;
  bool ok = c.beginCompress(
      [&]() -> int {
        // Input bytes are 0 to 255, so -1 is free to mark the end. count goes up before the byte
        // is handed over, so the coder, which holds its address, finds that byte already counted.
        if (i >= in.size()) return -1;
        ++count;
        return in[i++];
      },
      &count, 0);
  if (started) *started = ok;
  if (!ok) return out;
  for (;;) {
    int b = c.read();
    if (b < 0) break;
    out.push_back(uint8_t(b));
  }
  return out;
}

// The opposite direction is pushed: write() takes the whole packed stream and the sink collects
// what comes out. Unlike started in compress(), failed must not be null.
std::vector<uint8_t> expand(const std::vector<uint8_t>& in, bool* failed) {
  LzwCoder c;
  std::vector<uint8_t> out;
  c.beginExpand([&](const uint8_t* d, size_t n) {
    out.insert(out.end(), d, d + n);
    return true;
  });
  c.write(in.data(), in.size());
  *failed = c.expandFailed();
  return out;
}

TEST(Lzw, RoundTrips) {
  std::vector<std::vector<uint8_t>> inputs;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "the quick brown fox " + std::to_string(i % 17) + "\n";
  inputs.emplace_back(text.begin(), text.end());
  inputs.push_back(std::vector<uint8_t>(100000, 'a'));  // codes equal to the next free code
  inputs.push_back(randomBytes(50000, 3));              // gives up and goes on plainly
  inputs.push_back({'x'});
  // Compressible text behind random bytes makes the coder cross from input that gains nothing to
  // input that packs well within one stream.
  auto mixed = randomBytes(20000, 4);
  mixed.insert(mixed.end(), text.begin(), text.end());
  inputs.push_back(mixed);
  for (auto& in : inputs) {
    SCOPED_TRACE(in.size());
    auto packed = compress(in);
    bool failed = true;
    EXPECT_EQ(expand(packed, &failed), in);
    EXPECT_FALSE(failed);
  }
  // Text compresses; the stream opens with a clear code (256 in 9 bits: 0x00 then bit 0).
  auto packed = compress(inputs[0]);
  EXPECT_LT(packed.size(), inputs[0].size() / 2);
  EXPECT_EQ(packed[0], 0x00);
  EXPECT_EQ(packed[1] & 1, 1);
  bool started = true;
  // Empty input is refused at the start, so the empty result comes from the early return and not
  // from the read loop.
  EXPECT_TRUE(compress({}, &started).empty());
  EXPECT_FALSE(started);
}

TEST(Lzw, CorruptStreamIsAnError) {
  auto packed = compress(std::vector<uint8_t>(5000, 'q'));
  // Four bytes of 0xFF are 32 one bits, which hold at least one whole 9-bit code of 511 at any
  // alignment. 5000 equal bytes need only about 100 codes (1 + 2 + ... + 99 = 4950), so the table
  // is still far below 511 and the code cannot be valid.
  for (size_t at : {size_t(2), size_t(5), packed.size() / 2}) {
    auto bad = packed;
    for (size_t k = at; k < bad.size() && k < at + 4; ++k) bad[k] = 0xFF;
    bool failed = false;
    expand(bad, &failed);
    EXPECT_TRUE(failed) << at;
  }
}

struct Pair {
  int sv[2];
  Pair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv); }
};

// Runs a send on one thread and a receive on another, each with its own port.
void runBoth(uint32_t proto, uint32_t sendParam, uint32_t recvParam, const std::vector<std::string>& files,
             const std::string& target, int* sendStatus, int* recvStatus) {
  Pair p;
  std::thread rx([&] {
    Line line(p.sv[1]);
    TransferManager m;
    m.setPort(line.port);
    *recvStatus = runReceive(m, proto, recvParam, target);
  });
  {
    Line line(p.sv[0]);
    TransferManager m;
    m.setPort(line.port);
    *sendStatus = runSend(m, proto, sendParam, files);
  }
  // The receiver's status is written on the other thread, and that thread uses p and the arguments
  // by reference; the join must come before the return.
  rx.join();
}

struct SelfCase {
  const char* name;
  uint32_t proto, param;
  // True for XMODEM, which carries no file name: the target is then the full path of the file.
  // Otherwise it is the folder and the sender's names are used.
  bool named;
};

class SelfTransfer : public ::testing::TestWithParam<SelfCase> {};

TEST_P(SelfTransfer, FilesArriveIntact) {
  const SelfCase& c = GetParam();
  std::string src = makeTempDir(), dst = makeTempDir();
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i % 50) + " of a compressible file\r\n";
  std::vector<uint8_t> a(text.begin(), text.end());
  auto b = randomBytes(30000, 5);
  writeFile(src + "a.txt", a);
  writeFile(src + "b.bin", b);
  // These protocols carry several files in one session; the others get a.txt alone.
  bool batch = c.proto == 6 || c.proto == 7 || c.proto == 8;
  std::vector<std::string> files = {src + "a.txt"};
  if (batch) files.push_back(src + "b.bin");
  int s = -1, r = -1;
  runBoth(c.proto, c.param, c.param, files, dst + (c.named ? "a.txt" : ""), &s, &r);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(r, 0);
  std::vector<uint8_t> got;
  ASSERT_TRUE(readFile(dst + "a.txt", &got));
  if (batch) {
    EXPECT_EQ(got, a);
    ASSERT_TRUE(readFile(dst + "b.bin", &got));
    EXPECT_EQ(got, b);
  } else {
    // XMODEM sends no length and fills up its last block, so the file may be longer than the
    // source. The size check also keeps std::equal from reading past the end of got.
    ASSERT_GE(got.size(), a.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), got.begin()));
  }
  removeTree(src);
  removeTree(dst);
}

// 10 s block wait in bits 0-5, 3 s byte wait from bit 6 and 10 attempts from bit 12, together
// 0xA0CA; kLzw is bit 20, compression on.
constexpr uint32_t kXm = 10 | (3u << 6) | (10u << 12), kLzw = 0x100000;
// Both ends get the same parameter word. The last argument turns each name into the test's suffix,
// so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Protocols, SelfTransfer,
                         ::testing::Values(SelfCase{"xmodem_lzw", 5, kXm | kLzw, true},
                                           SelfCase{"xmodem1k_lzw", 1, kXm | kLzw, true},
                                           SelfCase{"ymodem_lzw", 6, kXm | kLzw, false},
                                           SelfCase{"ymodem_g", 7, kXm, false},
                                           SelfCase{"ymodem_g_lzw", 7, kXm | kLzw, false},
                                           SelfCase{"zmodem", 8, 0x800 | (5u << 16), false},
                                           SelfCase{"zmodem_crc32_escape_all", 8, 0x4000000 | 0x10000000 | (5u << 16), false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
