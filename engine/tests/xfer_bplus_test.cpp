// CompuServe B: quoting, checks and framing, the reader, and whole transfers against a
// scripted B+ host written here from the public conventions: the "+" exchange, a download
// and an upload with CRC and a window, failure packets, refused upload paths, a damaged line.
#include <gtest/gtest.h>

#include "bplus.h"
#include "bplus_packet.h"
#include "xfer_kermit_endpoint.h"
#include "xfer_pair_fixture.h"

using namespace xfer;
using namespace xtest;

TEST(BplusPacket, QuotingChecksAndFrames) {
  BQuoteSet all;
  all.all = true;
  for (int b = 0; b < 256; ++b) {
    std::vector<uint8_t> out;
    bPutQuoted(out, uint8_t(b), all);
    bool pair = b < 32 || (b >= 0x80 && b <= 0x9F);
    EXPECT_EQ(out.size(), pair ? 2u : 1u) << b;
    if (pair) {
      EXPECT_EQ(bUnquote(out[1]), b) << b;
    }
  }
  EXPECT_EQ(bUnquote(0x70), 0x90);
  EXPECT_EQ(bUnquote(0x43), 0x03);
  // "NAB" with sequence 1 in checksum mode: DLE B 1 N A B ETX and one check byte.
  BQuoteSet q = BQuoteSet::defaults();
  std::vector<uint8_t> f;
  const uint8_t nab[] = {'N', 'A', 'B'};
  bFramePacket(f, 1, nab, 3, false, q);
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 7), (std::vector<uint8_t>{16, 'B', '1', 'N', 'A', 'B', 3}));
  uint8_t v = 0;
  for (uint8_t b : std::vector<uint8_t>{'1', 'N', 'A', 'B', 3}) v = bChecksumByte(v, b);
  EXPECT_EQ(f[7], v);
  // Round trips through the reader in both check modes, with bytes that need quoting.
  for (bool crc : {false, true}) {
    std::vector<uint8_t> data = {'N', 3, 5, 16, 17, 19, 21, 0x91, 0x93, 0, 'x', 0xFF};
    std::vector<uint8_t> w;
    bFramePacket(w, 7, data.data(), data.size(), crc, q);
    BReader r;
    r.setCrc(crc);
    int packets = 0;
    for (uint8_t b : w)
      if (r.feed(b) == BReader::PACKET) ++packets;
    EXPECT_EQ(packets, 1);
    EXPECT_EQ(r.seq, 7);
    EXPECT_EQ(r.data, data);
    // Any damaged byte is caught.
    for (size_t i = 3; i < w.size(); ++i) {
      std::vector<uint8_t> bad = w;
      bad[i] ^= 0x20;
      BReader r2;
      r2.setCrc(crc);
      int ok = 0;
      for (uint8_t b : bad)
        if (r2.feed(b) == BReader::PACKET && r2.data == data) ++ok;
      EXPECT_EQ(ok, 0) << crc << " " << i;
    }
  }
  // Acknowledgements, enquiries, and a packet longer than the size.
  BReader r;
  EXPECT_EQ(r.feed(16), BReader::NONE);
  EXPECT_EQ(r.feed('4'), BReader::ACK);
  EXPECT_EQ(r.value, 4);
  EXPECT_EQ(r.feed(5), BReader::ENQ);
  EXPECT_EQ(r.feed(21), BReader::NAK);
  EXPECT_EQ(r.feed(3), BReader::ETX_STRAY);
  r.setMax(4);
  for (uint8_t b : std::vector<uint8_t>{16, 'B', '1', 'N', 'a', 'b', 'c'}) r.feed(b);
  EXPECT_EQ(r.feed('d'), BReader::TOO_LONG);
  // Quote levels and their codes.
  EXPECT_EQ(bQuoteLevel(0), 1);
  EXPECT_EQ(bQuoteLevel(3), 0);
  EXPECT_EQ(bQuoteLevel(0x91), 2);
  EXPECT_EQ(bQuoteLevel(0x85), 3);
  EXPECT_EQ(bLevelCode(0), 1);
  EXPECT_EQ(bLevelCode(1), 0);
  EXPECT_EQ(bMaskLevel(BQuoteSet::defaults()), 0);
}

namespace {

// The host side of B+ as a host system speaks it, scripted for the tests.
class BHost {
 public:
  explicit BHost(int fd) : fd_(fd) {}
  void send(const std::vector<uint8_t>& data) {
    seq_ = (seq_ + 1) % 10;
    for (int attempt = 0; attempt < 10; ++attempt) {
      std::vector<uint8_t> w;
      bFramePacket(w, seq_, data.data(), data.size(), crc_, quote_);
      writeAll(w);
      if (waitAck(seq_)) return;
    }
    ok = false;
  }
  // Reads the terminal's next packet (acknowledging it); false on silence.
  bool receive(std::vector<uint8_t>* out) {
    reader_.setCrc(crc_);
    reader_.setMax(2000);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      int b = readByte(200);
      if (b < 0) continue;
      auto e = reader_.feed(uint8_t(b));
      if (e == BReader::PACKET) {
        if (reader_.seq == (last_ + 1) % 10) {
          last_ = reader_.seq;
          ack(last_);
          *out = reader_.data;
          return true;
        }
        ack(reader_.seq);  // a repeat
      } else if (e == BReader::BAD_CHECK || e == BReader::TOO_LONG) {
        writeAll({B_NAK});
      } else if (e == BReader::ENQ) {
        ack(last_);
      }
    }
    return false;
  }
  // The "+" exchange: the host's parameters, then the terminal's.
  bool plus(int hostAccepts = 2, int block = 4) {
    std::vector<uint8_t> p(18, 0);
    p[0] = '+';
    p[1] = 1;
    p[2] = uint8_t(hostAccepts);
    p[3] = uint8_t(block);
    p[4] = 1;
    p[5] = 1;
    p[17] = 1;
    BQuoteSet saved = quote_;
    quote_.all = true;
    send(p);
    std::vector<uint8_t> t;
    bool got = receive(&t);
    quote_ = saved;
    quote_.eightBit = true;
    if (!got || t.size() != 18 || t[0] != '+') return false;
    terminalParams = t;
    crc_ = t[4] != 0;
    return true;
  }
  // The terminal's failure packet: the one that came while sending, else its next packet.
  const std::vector<uint8_t>& failureReply() {
    std::vector<uint8_t> pk;
    if (failure.empty() && receive(&pk)) failure = pk;
    return failure;
  }
  void ack(int s) { writeAll({B_DLE, uint8_t('0' + s)}); }
  bool ok = true;
  std::vector<uint8_t> terminalParams;

 private:
  bool waitAck(int s) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    BReader r;
    r.setCrc(crc_);
    while (std::chrono::steady_clock::now() < end) {
      int b = readByte(100);
      if (b < 0) continue;
      auto e = r.feed(uint8_t(b));
      if (e == BReader::ACK && r.value == s) return true;
      if (e == BReader::NAK) return false;
      if (e == BReader::PACKET) {  // the terminal's failure packet
        if (!r.data.empty() && r.data[0] == 'F') {
          failure.assign(r.data.begin(), r.data.end());
          last_ = r.seq;
          ack(r.seq);
          return true;
        }
      }
    }
    return false;
  }
  int readByte(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    uint8_t c;
    return read(fd_, &c, 1) == 1 ? c : -1;
  }
  void writeAll(const std::vector<uint8_t>& w) {
    size_t off = 0;
    while (off < w.size()) {
      ssize_t n = write(fd_, w.data() + off, w.size() - off);
      if (n <= 0) return;
      off += size_t(n);
    }
  }
  int fd_;
  int seq_ = 0, last_ = 0;
  bool crc_ = false;
  BQuoteSet quote_ = BQuoteSet::defaults();
  BReader reader_;

 public:
  std::vector<uint8_t> failure;
};

Endpoint::Proto bterm() {
  return [](TransferManager& m) { return bplusTransfer(m); };
}

class BplusTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeTempDir("bplus") + "/";
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  }
  void TearDown() override {
    close(sv[0]);
    close(sv[1]);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string dir;
  int sv[2];
};

std::vector<uint8_t> tpacket(char dirc, const std::string& name) {
  std::vector<uint8_t> t = {'T', uint8_t(dirc), 'B'};
  t.insert(t.end(), name.begin(), name.end());
  return t;
}

// The terminal (our end, with protocol options OPTS, its folder DIR) on termFd and the scripted
// host on hostFd; plus tells whether the "+" exchange went through.
struct Session {
  Endpoint term;
  BHost host;
  bool plus = false;
  Session(int termFd, int hostFd, uint32_t opts, const std::string& dir) : host(hostFd) {
    const uint32_t p[3] = {0, 0, 0};
    term.receive(termFd, uint32_t(XFER_PROTO_BPLUS) | opts, p, dir, bterm());
    plus = host.plus();
  }
};

// Sends DATA as the host's download: N packets of up to 512 bytes, then the closing TC.
void sendDownload(BHost& host, const std::string& data) {
  for (size_t off = 0; off < data.size(); off += 512) {
    std::vector<uint8_t> n = {'N'};
    n.insert(n.end(), data.begin() + long(off), data.begin() + long(std::min(data.size(), off + 512)));
    host.send(n);
  }
  host.send({'T', 'C'});
}

// The terminal's status once it has ended (-1, and a failure, when it does not within SECONDS).
int endOf(Endpoint& term, int seconds = 60) {
  bool done = term.wait(seconds);
  EXPECT_TRUE(done) << "the terminal did not end";
  term.join();
  return done ? term.result() : -1;
}

}  // namespace

TEST_F(BplusTransfer, DownloadAfterThePlusExchange) {
  std::string data = randomData(20000, 21) + std::string(300, '\x10') + std::string(300, '\x91');
  Session s(sv[0], sv[1], XFER_OPT_SENDER_NAME, dir);
  ASSERT_TRUE(s.plus);
  EXPECT_EQ(s.host.terminalParams[1], 2);  // the terminal sends with a window of 2
  EXPECT_EQ(s.host.terminalParams[3], 4);  // 512-byte blocks
  EXPECT_EQ(s.host.terminalParams[6], 0);  // no download resume
  s.host.send(tpacket('D', "../../DATA.BIN"));
  s.host.send({'T', 'I', 'B', '0', '3', ' ', '2', '0', '6', '0', '0'});
  sendDownload(s.host, data);
  EXPECT_EQ(endOf(s.term), TV_XFS_OK);
  EXPECT_TRUE(s.host.ok);
  EXPECT_EQ(diff(readFile(dir + "DATA.BIN"), data), "") << "the host's name is reduced to a plain name";
}

TEST_F(BplusTransfer, UploadFromTheUploadFolderOnly) {
  std::string data = textData(7000) + randomData(3000, 22);
  writeFile(dir + "up.txt", data);
  {
    Session s(sv[0], sv[1], 0, dir);
    ASSERT_TRUE(s.plus);
    s.host.send(tpacket('U', "up.txt"));
    std::string got;
    std::vector<uint8_t> pk;
    bool done = false;
    while (!done && s.host.receive(&pk)) {
      if (!pk.empty() && pk[0] == 'N') got.append(pk.begin() + 1, pk.end());
      if (pk.size() >= 2 && pk[0] == 'T' && pk[1] == 'C') done = true;
    }
    EXPECT_EQ(endOf(s.term), TV_XFS_OK);
    EXPECT_TRUE(done);
    EXPECT_EQ(diff(got, data), "");
  }
  // A full path outside the folder, and a name that climbs out of it, are refused with a
  // failure packet; nothing of the file is sent.
  for (std::string name : {"/etc/passwd", "../../../../etc/passwd"}) {
    SCOPED_TRACE(name);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Session s(fds[0], fds[1], 0, dir);
    ASSERT_TRUE(s.plus);
    s.host.send(tpacket('U', name));
    const auto& failure = s.host.failureReply();
    ASSERT_GE(failure.size(), 2u);
    EXPECT_EQ(failure[0], 'F');
    EXPECT_EQ(failure[1], 'M');
    EXPECT_EQ(endOf(s.term), TV_XFS_GENERAL);
    close(fds[0]);
    close(fds[1]);
  }
}

TEST_F(BplusTransfer, BadDirectionAndCancel) {
  {
    Session s(sv[0], sv[1], 0, dir);
    ASSERT_TRUE(s.plus);
    s.host.send(tpacket('X', "x"));
    const auto& failure = s.host.failureReply();
    ASSERT_GE(failure.size(), 2u);
    EXPECT_EQ(failure[1], 'N');
    EXPECT_EQ(endOf(s.term), TV_XFS_GENERAL);
  }
  // A cancel in the middle of a download: "A" failure to the host, the partial file removed.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Session s(fds[0], fds[1], XFER_OPT_SENDER_NAME, dir);
  ASSERT_TRUE(s.plus);
  s.host.send(tpacket('D', "part.bin"));
  s.host.send({'N', 'a', 'b', 'c'});
  s.term.cancel(1);
  std::vector<uint8_t> pk;
  for (int i = 0; i < 3 && s.host.failure.empty(); ++i) {
    s.host.send({'N', 'd', 'e'});
    if (s.host.failure.empty() && s.host.receive(&pk) && !pk.empty() && pk[0] == 'F') s.host.failure = pk;
  }
  EXPECT_EQ(endOf(s.term), TV_XFS_USER_CANCEL);
  ASSERT_GE(s.host.failure.size(), 2u);
  EXPECT_EQ(s.host.failure[1], 'A');
  EXPECT_FALSE(fs::exists(dir + "part.bin"));
  close(fds[0]);
  close(fds[1]);
}

TEST_F(BplusTransfer, DamagedLineStillDownloadsWhole) {
  RelayedLine line;
  std::string data = randomData(30000, 23);
  {
    LossyRelay relay(line.a[1], line.b[1], 4000, 7);
    Session s(line.a[0], line.b[0], XFER_OPT_SENDER_NAME, dir);
    ASSERT_TRUE(s.plus);
    s.host.send(tpacket('D', "noisy.bin"));
    sendDownload(s.host, data);
    EXPECT_EQ(endOf(s.term, 120), TV_XFS_OK);
    EXPECT_GT(relay.damaged.load(), 0u);
  }
  EXPECT_EQ(diff(readFile(dir + "noisy.bin"), data), "");
}

// zt-xfer as the terminal, behind the noise proxy, against the scripted host: a download
// through flipped, dropped and doubled bytes arrives whole, at each rate of the noisy-line table
// (one per million, per hundred thousand and per ten thousand bytes flipped, one per hundred
// thousand dropped) and through a mix of all three.
TEST_F(BplusTransfer, ThroughTheNoiseProxyWithZtXfer) {
  std::string xfer = tool("zt-xfer"), noise = tool("noise-proxy");
  if (xfer.empty() || noise.empty()) GTEST_SKIP() << "zt-xfer or noise-proxy not built";
  struct Case {
    const char* rate;
    const char* mode;
    size_t size;
  } cases[] = {{"1", "flip", 1000000}, {"10", "flip", 1000000}, {"100", "flip", 300000}, {"10", "drop", 1000000},
               {"200", "mix", 40000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.rate);
    int line[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
    std::string data = randomData(c.size, 33);
    std::string name = std::string(c.mode) + c.rate + ".bin";
    std::atomic<int> rc{-3};
    std::thread term([&] {
      rc = runProgram({noise, "--seed", "5", "--rate", c.rate, "--mode", c.mode, "--after", "200", "--", xfer,
                       "receive", "--protocol", "bplus", "--dir", dir},
                      dir, 200, line[0], line[0]);
    });
    BHost host(line[1]);
    bool plus = host.plus();
    if (plus) {
      host.send(tpacket('D', name));
      sendDownload(host, data);
    }
    term.join();
    close(line[0]);
    close(line[1]);
    EXPECT_TRUE(plus);
    EXPECT_EQ(rc.load(), 0);
    EXPECT_EQ(diff(readFile(dir + name), data), "");
  }
}

// An engine reset while the terminal waits for the host: the transfer ends as lost carrier and
// the open file is closed (and, without keep-partial, removed).
TEST_F(BplusTransfer, ResetClosesTheOpenFile) {
  Session s(sv[0], sv[1], XFER_OPT_SENDER_NAME, dir);
  ASSERT_TRUE(s.plus);
  s.host.send(tpacket('D', "cut.bin"));
  s.host.send({'N', '1', '2', '3'});
  for (int i = 0; i < 2000 && !fs::exists(dir + "cut.bin"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  s.term.abort();
  EXPECT_EQ(endOf(s.term), TV_XFS_LOST_CARRIER);
  EXPECT_FALSE(fs::exists(dir + "cut.bin"));
}

// An append keeps what was there in front of what came, also when the host starts its file
// again (Tf) on the way.
TEST_F(BplusTransfer, RestartDuringAnAppendKeepsTheOriginal) {
  writeFile(dir + "LOG.TXT", "kept line\n");
  Session s(sv[0], sv[1], XFER_OPT_SENDER_NAME | XFER_OPT_ACTION_APPEND, dir);
  ASSERT_TRUE(s.plus);
  s.host.send(tpacket('D', "LOG.TXT"));
  s.host.send({'N', 'o', 'l', 'd'});
  s.host.send({'T', 'f'});
  sendDownload(s.host, "new data\n");
  EXPECT_EQ(endOf(s.term), TV_XFS_OK);
  EXPECT_EQ(readFile(dir + "LOG.TXT"), "kept line\nnew data\n");
}
