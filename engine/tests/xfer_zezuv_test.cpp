// ZezuvOraveviv: the packet layer (escape, checks, both packet variants, commands) and our
// sender against our receiver: batches with and without compression, the sum check, resume of
// an existing file, a damaged line, and a scripted sender for the receiver's failure paths.
#include <gtest/gtest.h>

#include "xfer_kermit_endpoint.h"
#include "xfer_pair_fixture.h"
#include "zezuv.h"
#include "zezuv_packet.h"

using namespace xfer;
using namespace xtest;

TEST(ZezuvPacket, EscapeChecksAndFrames) {
  std::vector<uint8_t> out;
  for (uint8_t b : {0x41, 0x01, 0x42}) zezuvPutEscaped(out, b);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x41, 0x01, 0x01, 0x42}));
  // A block with its CRC appended low byte first leaves 0.
  std::vector<uint8_t> blk = {1, 2, 3, 200, 0x01, 7};
  uint16_t c = zezuvCrc(blk.data(), blk.size());
  blk.push_back(uint8_t(c & 0xFF));
  blk.push_back(uint8_t(c >> 8));
  EXPECT_EQ(zezuvCrc(blk.data(), blk.size()), 0);

  // A printable packet of sequence 1 in erase mode: each byte followed by a backspace.
  std::vector<uint8_t> p;
  zezuvFramePacket(p, 'c', 1, "R0,0;", true, false, true);
  ASSERT_GE(p.size(), 8u);
  EXPECT_EQ(p[0], 0x01);
  EXPECT_EQ(p[1], 0x08);
  EXPECT_EQ(p[2], 'c');
  EXPECT_EQ(p[4], 3 + 5 + 32);
  EXPECT_EQ(p[6], '!');
  EXPECT_EQ(p[p.size() - 2], ' ');
  // The reader skips the backspaces and takes the packet; five copies are five packets with
  // one sequence (the sender drops the repeats by it).
  ZezuvPrintableReader r;
  int packets = 0;
  for (int k = 0; k < 5; ++k)
    for (uint8_t b : p)
      if (r.feed(b) == ZezuvPrintableReader::PACKET) ++packets;
  EXPECT_EQ(packets, 5);
  EXPECT_EQ(r.seq, 1);
  EXPECT_EQ(r.text, "R0,0;");
  // Length 2 (character 34) is dropped; a damaged check too.
  ZezuvPrintableReader r2;
  EXPECT_EQ(r2.feed(1), ZezuvPrintableReader::NONE);
  EXPECT_EQ(r2.feed('c'), ZezuvPrintableReader::NONE);
  EXPECT_EQ(r2.feed(34), ZezuvPrintableReader::DROPPED);
  std::vector<uint8_t> bad;
  zezuvFramePacket(bad, 'c', 5, "A1;", true, false, false);
  bad[bad.size() - 1] ^= 1;
  ZezuvPrintableReader r3;
  ZezuvPrintableReader::Result last = ZezuvPrintableReader::NONE;
  for (uint8_t b : bad) last = r3.feed(b);
  EXPECT_EQ(last, ZezuvPrintableReader::DROPPED);

  // 8-bit packets with CRC and with the sum, through the stream unescape.
  for (bool crc : {true, false}) {
    std::vector<uint8_t> w;
    std::string text = std::string("F1,a\x01" "b;s5;");
    zezuvFramePacket(w, 'C', 7, text, false, crc, false);
    ZezuvStream s;
    ZezuvBinaryReader bin;
    bool started = false, got = false;
    for (uint8_t b : w) {
      uint8_t v;
      auto k = s.feed(b, &v);
      if (k == ZezuvStream::PACKET_START) {
        bin.start(v);
        started = true;
      } else if (k == ZezuvStream::DATA && started) {
        got = bin.feed(v, crc) == ZezuvBinaryReader::PACKET;
      }
    }
    EXPECT_TRUE(got);
    EXPECT_EQ(bin.seq, 7);
    EXPECT_EQ(bin.text, text);
  }
  // A text that would pass its limit is refused.
  ZezuvPacket pk('c');
  pk.setLimit(91);
  EXPECT_TRUE(pk.add(std::string(80, 'x')));
  EXPECT_FALSE(pk.add(std::string(20, 'y')));
  EXPECT_EQ(pk.text().size(), 81u);
}

TEST(ZezuvPacket, CommandsAndNames) {
  auto c = zezuvParseCommands("V100,Telvane MAX;T2;R3,12345;t;F1,my,file.txt;");
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0].letter, 'V');
  EXPECT_EQ(c[0].num(0), 100);
  EXPECT_EQ(c[0].tail(), "Telvane MAX");
  EXPECT_EQ(c[2].num(1), 12345);
  EXPECT_EQ(c[3].num(0), -1);
  EXPECT_EQ(c[4].tail(), "my,file.txt");
  struct {
    const char* name;
    bool packed;
  } names[] = {{"A.ZIP", true}, {"b.lzh", true}, {"x.Zoo", true}, {"ZIP", false}, {".zip", false}, {"a.zipx", false}};
  for (auto& n : names) EXPECT_EQ(zezuvIsCompressedName(n.name), n.packed) << n.name;
}

namespace {

Endpoint::Proto zrx(bool named = false) {
  return [named](TransferManager& m) { return zezuvReceive(m, named); };
}
Endpoint::Proto ztx() {
  return [](TransferManager& m) {
    XferRequest* r = m.req();
    return zezuvSend(m, r ? r->fileCount : 0, r ? r->totalBytes : 0);
  };
}

class ZezuvTransfer : public TransferPair {
 protected:
  ZezuvTransfer() : TransferPair("z") {}
  void run(const std::vector<std::string>& files, const uint32_t p[3], uint32_t rxWord, int* txr, int* rxr,
           int rxFd = -1, int txFd = -1) {
    Ends r = runEnds(zrx(), uint32_t(XFER_PROTO_ZEZUV) | XFER_OPT_SENDER_NAME | rxWord, ztx(), XFER_PROTO_ZEZUV, p,
                     files, rxFd, txFd, 180);
    *txr = r.tx;
    *rxr = r.rx;
  }
};

}  // namespace

TEST_F(ZezuvTransfer, BatchesWithAndWithoutCompression) {
  struct Case {
    uint32_t word;
    const char* what;
  } cases[] = {{2048 | 0x20000, "crc"}, {1024 | 0x10000, "sum"}, {4096 | 0x20000 | 0x40000, "lzw"}, {0, "defaults"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearDst();
    auto files = put({{"text.txt", textData(120000)},
                      {"random.bin", randomData(50001, 9)},
                      {"four.bin", textData(4000)},
                      {"empty.bin", ""},
                      {"soh.bin", std::string(3000, '\x01')}});
    uint32_t p[3] = {c.word, 0, 0};
    int txr, rxr;
    run(files, p, XFER_OPT_SENDER_TIME, &txr, &rxr);
    EXPECT_EQ(txr, TV_XFS_OK);
    EXPECT_EQ(rxr, TV_XFS_OK);
    for (auto f : {"text.txt", "random.bin", "four.bin", "empty.bin", "soh.bin"})
      EXPECT_EQ(diff(readFile(dst + f), readFile(src + f)), "") << f;
    auto st = fs::last_write_time(src + "text.txt"), rt = fs::last_write_time(dst + "text.txt");
    EXPECT_LE(std::chrono::abs(std::chrono::duration_cast<std::chrono::seconds>(st - rt)).count(), 1);
  }
}

TEST_F(ZezuvTransfer, CompressionShrinksTheLine) {
  std::string data = wordsData(200000);
  auto files = put({{"words.txt", data}, {"words.zip", data}});
  RelayedLine line;
  uint32_t p[3] = {2048 | 0x20000 | 0x40000, 0, 0};
  int txr, rxr;
  uint64_t wire;
  {
    LossyRelay relay(line.a[1], line.b[1], 0, 1);
    run(files, p, 0, &txr, &rxr, line.a[0], line.b[0]);
    wire = relay.fromB.load();
  }
  EXPECT_EQ(txr, TV_XFS_OK);
  EXPECT_EQ(rxr, TV_XFS_OK);
  EXPECT_EQ(diff(readFile(dst + "words.txt"), data), "");
  EXPECT_EQ(diff(readFile(dst + "words.zip"), data), "");
  // The text file went compressed; the ".zip" (already compressed by its type) did not.
  EXPECT_GT(wire, data.size());
  EXPECT_LT(wire, data.size() + data.size() / 3);
}

// An existing file by the receiver's action: append puts the whole file behind its bytes (an
// existing part is never taken for the start of the sender's file, nothing can check it),
// overwrite replaces it, and refuse answers "X;R" and ends the transfer, the file untouched.
TEST_F(ZezuvTransfer, ExistingFileByTheAction) {
  struct Case {
    uint32_t action;
    bool lzw;
    int tx, rx;
    bool appended, replaced;
  } cases[] = {
      {XFER_OPT_ACTION_APPEND, false, TV_XFS_OK, TV_XFS_OK, true, false},
      {XFER_OPT_ACTION_APPEND, true, TV_XFS_OK, TV_XFS_OK, true, false},
      {XFER_OPT_ACTION_OVERWRITE, false, TV_XFS_OK, TV_XFS_OK, false, true},
      {XFER_OPT_ACTION_REFUSE, false, TV_XFS_REMOTE_CANCEL, TV_XFS_REFUSED, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.action << " lzw " << c.lzw);
    clearDst();
    std::string data = textData(200000) + randomData(30000, 12);
    auto files = put({{"big.dat", data}});
    std::string before = data.substr(0, 77777);
    writeFile(dst + "big.dat", before);
    uint32_t p[3] = {2048u | 0x20000u | (c.lzw ? 0x40000u : 0u), 0, 0};
    int txr, rxr;
    run(files, p, c.action, &txr, &rxr);
    EXPECT_EQ(txr, c.tx);
    EXPECT_EQ(rxr, c.rx);
    std::string want = c.appended ? before + data : c.replaced ? data : before;
    EXPECT_EQ(diff(readFile(dst + "big.dat"), want), "");
  }
}

TEST_F(ZezuvTransfer, DamagedLineResendsFromTheLastGoodOffset) {
  RelayedLine line;
  std::string data = randomData(40000, 13);
  auto files = put({{"noisy.bin", data}});
  uint32_t p[3] = {512 | 0x20000, 0, 0};
  int txr, rxr;
  {
    LossyRelay relay(line.a[1], line.b[1], getenv("TVX_NODAMAGE") ? 0 : 9000, 5);
    run(files, p, 0, &txr, &rxr, line.a[0], line.b[0]);
    EXPECT_GT(relay.damaged.load(), 1u);
  }
  EXPECT_EQ(txr, TV_XFS_OK);
  EXPECT_EQ(rxr, TV_XFS_OK);
  EXPECT_EQ(diff(readFile(dst + "noisy.bin"), data), "");
}

namespace {

// A scripted sender: answers the receiver's first request, then sends the given "C" packets.
void scriptedSender(int fd, const std::vector<std::string>& packets) {
  ZezuvPrintableReader r;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, 50) <= 0) continue;
    uint8_t c;
    if (read(fd, &c, 1) != 1) return;
    if (r.feed(c) != ZezuvPrintableReader::PACKET) continue;
    std::vector<uint8_t> w;
    std::string ans = "R";
    ans += char(r.seq + 32);
    ans += ";T2;";
    zezuvFramePacket(w, 'R', 0, ans, false, true, false);
    int seq = 1;
    for (auto& p : packets) zezuvFramePacket(w, 'C', seq++, p, false, true, false);
    if (write(fd, w.data(), w.size()) != ssize_t(w.size())) return;
    return;
  }
}

}  // namespace

// The receiver's failure paths end with a failure status, never with 0.
TEST_F(ZezuvTransfer, ScriptedSenderFailurePaths) {
  struct Case {
    std::vector<std::string> packets;
    int status;
    const char* what;
  } cases[] = {
      {{"V100,x;B128;D60;N1;S4;F2,skip.txt;s4;"}, TV_XFS_BAD_FORMAT, "a file number that skips one"},
      {{"T7;"}, TV_XFS_BAD_FORMAT, "an unknown check mode"},
      {{"X;"}, TV_XFS_REMOTE_CANCEL, "the sender cancels"},
      {{"F1,old.txt;s2;t1979,6,1,12,0,0;", "P0,0;E;"}, TV_XFS_OK, "a date of 1979 is not used"},
      {{"F1,new.txt;s2;t2021,6,1,12,0,0;", "P0,0;E;"}, TV_XFS_OK, "a date of 2021 is used"},
      {{"F1,future.txt;s2;t9999,6,1,12,0,0;", "P0,0;E;"}, TV_XFS_OK, "a date far ahead is not used"},
      {{"F1,mid.txt;s2;t2001,6,1,12,0,0;", "P0,0;E;"}, TV_XFS_OK, "a date of 2001 is used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    uint32_t p[3] = {0, 0, 0};
    Endpoint rx;
    rx.receive(fds[0], uint32_t(XFER_PROTO_ZEZUV) | XFER_OPT_SENDER_NAME | XFER_OPT_SENDER_TIME, p, dst, zrx());
    std::thread s([&] { scriptedSender(fds[1], c.packets); });
    s.join();
    // Let the receiver work off what it got, then give it the silence of a hung-up line.
    ASSERT_TRUE(rx.wait(60) || (shutdown(fds[1], SHUT_RDWR), rx.wait(60)));
    rx.join();
    EXPECT_EQ(rx.result(), c.status);
    close(fds[0]);
    close(fds[1]);
  }
  // Offered times are used from 1980 to next year only; the others leave the time of arrival.
  for (auto [name, year] : {std::pair<const char*, int>{"old.txt", -1}, {"new.txt", 2021}, {"future.txt", -1},
                            {"mid.txt", 2001}}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(stat((dst + name).c_str(), &st), 0);
    struct tm t {};
    time_t mt = st.st_mtime;
    localtime_r(&mt, &t);
    if (year > 0)
      EXPECT_EQ(t.tm_year + 1900, year);
    else
      EXPECT_GT(mt, time(nullptr) - 3600);
  }
}

// A sender that goes silent in the middle: the receiver ends with "no response", and with
// keep-partial the part received stays.
TEST_F(ZezuvTransfer, KeepPartialKeepsAFailedFile) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  uint32_t p[3] = {0, 0, 0};
  Endpoint rx;
  rx.receive(fds[0], uint32_t(XFER_PROTO_ZEZUV) | XFER_OPT_SENDER_NAME | XFER_OPT_KEEP_PARTIAL, p, dst, zrx());
  std::thread s([&] { scriptedSender(fds[1], {"B128;F1,part.txt;s1000;"}); });
  s.join();
  shutdown(fds[1], SHUT_RDWR);  // the line drops
  ASSERT_TRUE(rx.wait(120));
  rx.join();
  EXPECT_NE(rx.result(), TV_XFS_OK);
  EXPECT_TRUE(fs::exists(dst + "part.txt")) << "keep-partial keeps the failed file";
  close(fds[0]);
  close(fds[1]);
}

// Both ends through zt-xfer, the receiver behind the noise proxy.
TEST_F(ZezuvTransfer, ThroughTheNoiseProxyWithZtXfer) {
  std::string xfer = tool("zt-xfer"), noise = tool("noise-proxy");
  if (xfer.empty() || noise.empty()) GTEST_SKIP() << "zt-xfer or noise-proxy not built";
  std::string data = textData(150000) + randomData(50000, 32);
  writeFile(src + "noisy.bin", data);
  std::string pw = " --param param0=" + std::to_string(1024 | 0x20000 | 0x40000);
  std::string rx = noise + " --seed 3 --rate 60 --mode mix -- " + xfer + " receive --protocol zezuv" + pw +
                   " --dir " + dst;
  std::string tx = xfer + " send --protocol zezuv" + pw + " " + src + "noisy.bin";
  EXPECT_EQ(runProgram({"socat", "EXEC:" + rx, "EXEC:" + tx}, src, 110), 0);
  EXPECT_EQ(diff(readFile(dst + "noisy.bin"), data), "");
}
