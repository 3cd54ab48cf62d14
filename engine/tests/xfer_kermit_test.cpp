// Kermit transfers end to end: our sender against our receiver (windows, long packets, block
// checks, LZW between two copies of this product, cancel and skip, a damaged line), and against
// Debian's C-Kermit (on a pty) and gkermit (on plain pipes) in both directions, every file
// compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "kermit.h"
#include "kermit_packet.h"
#include "xfer_lzw.h"
#include "xfer_kermit_endpoint.h"
#include "xfer_pair_fixture.h"

using namespace xfer;
using namespace xtest;

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}
// The file of that name in folder, found without regard to case ("" when none).
std::string findIn(const std::string& folder, const std::string& name) {
  std::error_code ec;
  for (auto& e : fs::directory_iterator(folder, ec))
    if (lower(e.path().filename().string()) == lower(name)) return e.path().string();
  return {};
}

Endpoint::Proto receiver() {
  return [](TransferManager& m) { return kermReceive(m, false); };
}
Endpoint::Proto sender() {
  return [](TransferManager& m) {
    XferRequest* r = m.req();
    return kermSend(m, true, r ? r->fileCount : 0, r ? r->totalBytes : 0);
  };
}

void params(uint32_t p[3], int maxLen, int window, int check, bool compress = false, int timeout = 5,
            int attempts = 10) {
  KermSettings s;
  s.maxLen = maxLen;
  s.window = window;
  s.checkType = check;
  s.compress = compress;
  s.timeout = timeout;
  s.attempts = attempts;
  kermPutParams(s, p);
}

// A scripted peer's side: one packet (block check 1) onto the line, and the wait for our ACK of SEQ.
void sendKermitPacket(int fd, uint8_t type, int seq, const std::string& d) {
  std::vector<uint8_t> f;
  kermFramePacket(f, 1, type, seq, reinterpret_cast<const uint8_t*>(d.data()), d.size(), 1, 13);
  ASSERT_EQ(write(fd, f.data(), f.size()), ssize_t(f.size()));
}
bool awaitKermitAck(int fd, int seq) {
  KermReader r;
  char c;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, 50) <= 0) continue;
    if (read(fd, &c, 1) != 1) break;
    if (r.feed(uint8_t(c)) == KermReader::PACKET && r.type == 'Y' && r.seq == seq) return true;
  }
  return false;
}

bool havePrograms() { return system("command -v socat >/dev/null && command -v kermit >/dev/null && command -v gkermit >/dev/null") == 0; }

class KermitTransfer : public TransferPair {
 protected:
  KermitTransfer() : TransferPair("k") {}
  // Our receiver (protocol options RXOPTS) and our sender, over the socket pair or RXFD/TXFD.
  Ends ourEnds(uint32_t rxOpts, const uint32_t p[3], const std::vector<std::string>& files, int rxFd = -1,
               int txFd = -1, int seconds = 120, const std::function<void(Endpoint&, Endpoint&)>& during = {}) {
    return runEnds(receiver(), uint32_t(XFER_PROTO_KERMIT) | rxOpts, sender(), XFER_PROTO_KERMIT, p, files, rxFd,
                   txFd, seconds, during);
  }
};

}  // namespace

// Our two ends with the settings a user can pick: normal packets with check 1, long packets
// with a window and check 3, and compression between two copies of this product.
TEST_F(KermitTransfer, OurEndsAgreeAndFilesArriveWhole) {
  struct Case {
    int maxLen, window, check;
    bool compress;
  } cases[] = {{90, 1, 1, false}, {1000, 4, 2, false}, {9024, 31, 3, false}, {4000, 8, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxLen << "/" << c.window << "/" << c.check << "/" << c.compress);
    clearDst();
    auto files = put({{"random.bin", randomData(70000, 1)},
                            {"text.txt", textData(50000)},
                            {"empty.dat", ""},
                            {"small.bin", randomData(3, 2)}});
    uint32_t p[3];
    params(p, c.maxLen, c.window, c.check, c.compress);
    Ends r = ourEnds(XFER_OPT_SENDER_NAME | XFER_OPT_SENDER_TIME, p, files);
    EXPECT_EQ(r.tx, TV_XFS_OK);
    EXPECT_EQ(r.rx, TV_XFS_OK);
    for (auto& f : {"random.bin", "text.txt", "empty.dat", "small.bin"})
      EXPECT_EQ(diff(readFile(dst + f), readFile(src + f)), "") << f;
    // The sender's file time came along in the date attribute.
    auto st = fs::last_write_time(src + "random.bin");
    auto rt = fs::last_write_time(dst + "random.bin");
    EXPECT_LE(std::chrono::abs(std::chrono::duration_cast<std::chrono::seconds>(st - rt)).count(), 1);
  }
}

// A line that damages bytes: every packet still arrives once, in order, through NAKs and
// retransmissions (with a window, later packets are kept while the lost one is asked for).
TEST_F(KermitTransfer, DamagedLineRecoversThroughRetries) {
  for (int window : {1, 4}) {
    SCOPED_TRACE(window);
    clearDst();
    RelayedLine line;
    auto files = put({{"noisy.bin", randomData(30000, 3)}});
    uint32_t p[3];
    params(p, 500, window, 3, false, 1, 25);
    {
      LossyRelay relay(line.a[1], line.b[1], 3000, 11);
      Ends r = ourEnds(XFER_OPT_SENDER_NAME, p, files, line.a[0], line.b[0], 180);
      EXPECT_EQ(r.tx, TV_XFS_OK);
      EXPECT_EQ(r.rx, TV_XFS_OK);
      EXPECT_GT(relay.damaged.load(), 5u);
    }
    EXPECT_EQ(diff(readFile(dst + "noisy.bin"), readFile(src + "noisy.bin")), "");
  }
}

// A sender that stops answering: the receiver gives up after its attempts with status 4 and
// deletes the partial file; with keep-partial on, the partial file stays.
TEST_F(KermitTransfer, SilentPeerEndsWithErrorLimit) {
  uint32_t p[3];
  params(p, 90, 1, 1, false, 1, 1);
  Endpoint rx;
  rx.receive(sv[0], uint32_t(XFER_PROTO_KERMIT) | XFER_OPT_SENDER_NAME, p, dst, receiver());
  ASSERT_TRUE(rx.wait(60));
  rx.join();
  EXPECT_EQ(rx.result(), TV_XFS_ERROR_LIMIT);
  // The receiver opened with a NAK and told the peer with an E packet when it gave up.
  std::string wire;
  char buf[4096];
  ssize_t n;
  fcntl(sv[1], F_SETFL, O_NONBLOCK);
  while ((n = read(sv[1], buf, sizeof buf)) > 0) wire.append(buf, size_t(n));
  KermReader r;
  std::string types;
  for (char c : wire)
    if (r.feed(uint8_t(c)) == KermReader::PACKET) types += char(r.type);
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), 'N');
  EXPECT_EQ(types.back(), 'E') << types;
}

// A peer that hangs up while the receiver waits for its next packet ends the transfer as lost
// carrier at once, not after the wait: the peer's Send-Init asked for 60 s, longer than the test
// waits.
TEST_F(KermitTransfer, HungUpPeerEndsAsLostCarrier) {
  uint32_t p[3];
  params(p, 90, 1, 1, false, 60, 20);
  Endpoint rx;
  rx.receive(sv[0], uint32_t(XFER_PROTO_KERMIT) | XFER_OPT_SENDER_NAME, p, dst, receiver());
  sendKermitPacket(sv[1], 'S', 0, "~\\ @-#N1");  // TIME is '\\': 60 s
  ASSERT_TRUE(awaitKermitAck(sv[1], 0));
  shutdown(sv[1], SHUT_RDWR);
  ASSERT_TRUE(rx.wait(45));
  rx.join();
  EXPECT_EQ(rx.result(), TV_XFS_LOST_CARRIER);
}

// The next packet our end sends (block check 1): its type, sequence and data; false on silence.
bool awaitKermitPacket(int fd, uint8_t* type, int* seq, std::string* data) {
  KermReader r;
  char c;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, 50) <= 0) continue;
    if (read(fd, &c, 1) != 1) break;
    if (r.feed(uint8_t(c)) != KermReader::PACKET) continue;
    *type = r.type;
    *seq = r.seq;
    data->assign(r.data.begin(), r.data.end());
    return true;
  }
  return false;
}

// A sender that follows the published rules and this product's compression handshake, packet
// by packet: Send-Init offering "~" repeats and attributes, F, an A packet that offers LZW
// ("0#ztC"), then D packets of LZW codes prefixed for control characters only, repeat
// prefixing being off from the start of compression ("~" is a plain character there), Z and B.
TEST_F(KermitTransfer, CompressedDataFromAScriptedSender) {
  std::string text;
  for (int i = 0; text.size() < 60000; ++i) text += "~~ tilde " + std::to_string(i % 97) + " ~ ### \x01 line\n";
  // The code stream of the file.
  std::string codes;
  {
    LzwCoder c;
    size_t i = 0;
    uint64_t count = 0;
    ASSERT_TRUE(c.beginCompress(
        [&]() -> int {
          if (i >= text.size()) return -1;
          ++count;
          return uint8_t(text[i++]);
        },
        &count, 0));
    for (int b; (b = c.read()) >= 0;) codes += char(b);
  }
  ASSERT_NE(codes.find('~'), std::string::npos) << "the codes must carry a tilde to mean anything here";
  // Control prefixing only: controls (also with bit 7) as "#" and the character xor 64, "#" as "##".
  auto field = [](const std::string& raw) {
    std::string out;
    for (char ch : raw) {
      uint8_t b = uint8_t(ch), low = b & 0x7F;
      if (low < 32 || low == 127) {
        out += '#';
        out += char(b ^ 64);
      } else {
        if (low == '#') out += '#';
        out += char(b);
      }
    }
    return out;
  };
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  uint32_t p[3];
  params(p, 90, 1, 1, true);
  Endpoint rx;
  rx.receive(fds[0], uint32_t(XFER_PROTO_KERMIT) | XFER_OPT_SENDER_NAME, p, dst, receiver());
  uint8_t type = 0;
  int seq = -1;
  std::string data;
  auto exchange = [&](uint8_t t, int s, const std::string& d) {
    sendKermitPacket(fds[1], t, s, d);
    while (awaitKermitPacket(fds[1], &type, &seq, &data))
      if (type != 'N' || seq != s) return type == 'Y' && seq == s;
    return false;
  };
  // MAXL 90, TIME 5, no padding, EOL CR, "#", "Y", check 1, "~", attributes, window 1.
  ASSERT_TRUE(exchange('S', 0, "z% @-#Y1~(!"));
  ASSERT_GE(data.size(), 9u);
  EXPECT_EQ(data[8], '~') << "repeat prefixing is agreed for the start";
  ASSERT_TRUE(exchange('F', 1, "packed.txt"));
  std::string len = std::to_string(text.size());
  ASSERT_TRUE(exchange('A', 2, "1" + std::string(1, char(32 + len.size())) + len + "0#ztC"));
  EXPECT_EQ(data, "Y0#ztC");
  int s = 3;
  for (size_t at = 0; at < codes.size(); at += 40, s = (s + 1) & 63)
    ASSERT_TRUE(exchange('D', s, field(codes.substr(at, 40))));
  ASSERT_TRUE(exchange('Z', s, ""));
  ASSERT_TRUE(exchange('B', (s + 1) & 63, ""));
  ASSERT_TRUE(rx.wait(60));
  rx.join();
  EXPECT_EQ(rx.result(), TV_XFS_OK);
  EXPECT_EQ(diff(readFile(dst + "packed.txt"), text), "");
  close(fds[0]);
  close(fds[1]);
}

// Two copies of this product agree on LZW in the attribute exchange: the line carries far
// fewer bytes than the file has, and the file arrives whole.
TEST_F(KermitTransfer, CompressionBetweenTwoCopiesShrinksTheLine) {
  std::string data = wordsData(200000);
  auto files = put({{"words.txt", data}});
  uint64_t wire[2];
  for (bool lzw : {false, true}) {
    RelayedLine line;
    uint32_t p[3];
    params(p, 4000, 4, 3, lzw);
    {
      LossyRelay relay(line.a[1], line.b[1], 0, 1);
      Ends r = ourEnds(XFER_OPT_SENDER_NAME | XFER_OPT_ACTION_OVERWRITE, p, files, line.a[0], line.b[0]);
      EXPECT_EQ(r.tx, TV_XFS_OK);
      EXPECT_EQ(r.rx, TV_XFS_OK);
      wire[lzw] = relay.fromB.load();
    }
    EXPECT_EQ(diff(readFile(dst + "words.txt"), data), "");
  }
  EXPECT_GT(wire[0], data.size());
  EXPECT_LT(wire[1] * 3, data.size()) << wire[1];
}

// Whether this process holds a file open in FOLDER (a received file is written into a
// temporary file there, named or not, until it is complete).
bool fileOpenIn(const std::string& folder) {
  std::error_code ec;
  for (auto& e : fs::directory_iterator("/proc/self/fd", ec))
    if (fs::read_symlink(e.path(), ec).string().rfind(folder, 0) == 0) return true;
  return false;
}

// One cancel discards the current file (status 2, the partial file deleted); the batch stops.
// A skip asked by the receiver discards one file and the batch goes on.
TEST_F(KermitTransfer, CancelAndSkip) {
  auto files = put({{"one.bin", randomData(400000, 4)}, {"two.bin", randomData(20000, 5)}});
  uint32_t p[3];
  params(p, 90, 1, 1);
  // Runs both ends; ASK (the receiver's skip or the sender's cancel) comes once the first file
  // is under way.
  auto runAsking = [&](const std::function<void(Endpoint& rx, Endpoint& tx)>& ask) {
    return ourEnds(XFER_OPT_SENDER_NAME, p, files, -1, -1, 120, [&](Endpoint& rx, Endpoint& tx) {
      // The file under way is an open (temporary) file in the receive folder.
      for (int i = 0; i < 2000 && !fileOpenIn(dst); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ask(rx, tx);
    });
  };
  {
    Ends r = runAsking([](Endpoint& rx, Endpoint&) { rx.cancel(2); });
    EXPECT_EQ(r.rx, TV_XFS_OK);
    EXPECT_FALSE(fs::exists(dst + "one.bin")) << "a skipped file is not kept";
    EXPECT_EQ(diff(readFile(dst + "two.bin"), readFile(src + "two.bin")), "");
  }
  clearDst();
  {
    Ends r = runAsking([](Endpoint&, Endpoint& tx) { tx.cancel(1); });
    EXPECT_EQ(r.tx, TV_XFS_USER_CANCEL);
    EXPECT_FALSE(fs::exists(dst + "one.bin"));
    EXPECT_FALSE(fs::exists(dst + "two.bin")) << "the batch stopped";
  }
}

// A sender's name with folders lands as its plain name inside the receive folder.
TEST_F(KermitTransfer, ReceivedNameStaysInsideTheFolder) {
  uint32_t p[3];
  params(p, 90, 1, 1);
  std::string nested = src + "deep/";
  fs::create_directories(nested);
  writeFile(nested + "evil.txt", "payload");
  // The sender announces the short name only, so a hostile name comes from a scripted peer:
  // a raw F packet with "../../evil.txt".
  Endpoint rx;
  rx.receive(sv[0], uint32_t(XFER_PROTO_KERMIT) | XFER_OPT_SENDER_NAME | XFER_OPT_KEEP_FOLDERS, p, dst, receiver());
  auto sendPkt = [&](uint8_t type, int seq, const std::string& d) { sendKermitPacket(sv[1], type, seq, d); };
  auto expectAck = [&](int seq) { return awaitKermitAck(sv[1], seq); };
  sendPkt('S', 0, "~* @-#N1");
  ASSERT_TRUE(expectAck(0));
  sendPkt('F', 1, "../../evil.txt");
  ASSERT_TRUE(expectAck(1));
  sendPkt('D', 2, "payload");
  ASSERT_TRUE(expectAck(2));
  sendPkt('Z', 3, "");
  ASSERT_TRUE(expectAck(3));
  sendPkt('B', 4, "");
  ASSERT_TRUE(expectAck(4));
  ASSERT_TRUE(rx.wait());
  rx.join();
  EXPECT_EQ(rx.result(), TV_XFS_OK);
  EXPECT_EQ(readFile(dst + "evil.txt"), "payload");
  EXPECT_FALSE(fs::exists(fs::path(dst).parent_path().parent_path() / "evil.txt"));
}

// ---- Outside peers ------------------------------------------------------------------------

class KermitPeers : public KermitTransfer {
 protected:
  void SetUp() override {
    if (!havePrograms()) GTEST_SKIP() << "socat, kermit or gkermit missing";
    KermitTransfer::SetUp();
  }
  struct Outcome {
    int ours = -1;  // our end's transfer status
    int peer = -1;  // the outside program's exit code (-1 when it had to be killed)
  };
  // Our sender with FILES, or (FILES empty) our receiver into the receive folder, against the
  // outside program EXEC started in CWD (on a pty when PTY); the program then has PEERSECONDS
  // to end.
  Outcome withPeer(const std::string& exec, const std::string& cwd, bool pty, const uint32_t p[3],
                   const std::vector<std::string>& files, int peerSeconds = 120) {
    Outcome r;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      ADD_FAILURE() << "socketpair failed";
      return r;
    }
    Peer peer;
    bool started = peer.start(fds[1], exec, cwd, pty);
    close(fds[1]);
    EXPECT_TRUE(started) << exec;
    if (started) {
      Endpoint ours;
      if (files.empty())
        ours.receive(fds[0], uint32_t(XFER_PROTO_KERMIT) | XFER_OPT_SENDER_NAME | XFER_OPT_ACTION_OVERWRITE, p, dst,
                     receiver());
      else
        ours.send(fds[0], XFER_PROTO_KERMIT, p, files, sender());
      bool done = ours.wait();
      EXPECT_TRUE(done) << "our end did not end";
      ours.join();
      if (done) r.ours = ours.result();
      r.peer = peer.wait(peerSeconds);
    }
    close(fds[0]);
    return r;
  }
};

TEST_F(KermitPeers, GkermitBothWays) {
  std::string data = randomData(300000, 6);
  struct Case {
    int maxLen, check;
  } cases[] = {{90, 1}, {9000, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxLen);
    uint32_t p[3];
    params(p, c.maxLen, 1, c.check);
    // gkermit receives.
    Outcome out = withPeer("gkermit -q -i -P -w -r -e " + std::to_string(std::min(c.maxLen, 9000)), dst, false, p,
                           put({{"tognu.bin", data}}));
    EXPECT_EQ(out.ours, TV_XFS_OK);
    EXPECT_EQ(out.peer, 0);
    EXPECT_EQ(diff(readFile(findIn(dst, "tognu.bin")), data), "");
    // gkermit sends.
    writeFile(src + "fromgnu.bin", data);
    Outcome in = withPeer("gkermit -q -i -P -s fromgnu.bin", src, false, p, {});
    EXPECT_EQ(in.ours, TV_XFS_OK);
    EXPECT_EQ(in.peer, 0);
    EXPECT_EQ(diff(readFile(findIn(dst, "fromgnu.bin")), data), "");
  }
}

// C-Kermit's RESEND asks to continue a partial file. Nothing here can check that the part on
// disk is the start of the sender's file, so there is no resume: the file is the old one (the
// sender gave up) or the sender's whole file (the existing-file action), never the old part
// with the sender's rest behind it.
TEST_F(KermitPeers, CKermitResendNeverAppendsToAnUncheckedPart) {
  std::string data = randomData(200000, 17);
  writeFile(src + "rs.bin", data);
  std::string before = randomData(70000, 18);  // not the start of the sender's file
  writeFile(dst + "rs.bin", before);
  writeFile(src + "resend.sh", "cd " + src + " && exec kermit -Y -q -i -C 'resend rs.bin, exit'\n");
  uint32_t p[3];
  params(p, 90, 1, 3);
  Outcome o = withPeer("sh " + src + "resend.sh", src, true, p, {}, 30);
  std::string got = readFile(findIn(dst, "rs.bin"));
  EXPECT_TRUE(got == before || got == data) << diff(got, data);
  if (o.ours == TV_XFS_OK) {
    EXPECT_EQ(diff(got, data), "");
  }
}

TEST_F(KermitPeers, CKermitBothWaysWithWindowsAndLongPackets) {
  std::string data = randomData(500000, 7);
  struct Case {
    int maxLen, window, check;
  } cases[] = {{90, 1, 1}, {4000, 8, 3}, {9024, 31, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxLen << "/" << c.window);
    uint32_t p[3];
    params(p, c.maxLen, c.window, c.check);
    std::string opts = " -e " + std::to_string(c.maxLen) + " -v " + std::to_string(c.window);
    // C-Kermit's exit code on a pty is not checked: only what it took and gave.
    EXPECT_EQ(withPeer("kermit -Y -q -i -w" + opts + " -r", dst, true, p, put({{"tock.bin", data}}), 30).ours, TV_XFS_OK);
    EXPECT_EQ(diff(readFile(findIn(dst, "tock.bin")), data), "");
    writeFile(src + "fromck.bin", data);
    EXPECT_EQ(withPeer("kermit -Y -q -i" + opts + " -s fromck.bin", src, true, p, {}, 30).ours, TV_XFS_OK);
    EXPECT_EQ(diff(readFile(findIn(dst, "fromck.bin")), data), "");
  }
}

// The real engine path on both ends (zt-xfer), the receiver behind the noise proxy: flipped,
// dropped and doubled bytes both ways, and the file still arrives whole.
TEST_F(KermitTransfer, ThroughTheNoiseProxyWithZtXfer) {
  std::string xfer = tool("zt-xfer"), noise = tool("noise-proxy");
  if (xfer.empty() || noise.empty()) GTEST_SKIP() << "zt-xfer or noise-proxy not built";
  std::string data = randomData(120000, 31);
  writeFile(src + "noisy.bin", data);
  KermSettings s;
  s.maxLen = 1000;
  s.window = 4;
  s.checkType = 3;
  s.timeout = 2;
  s.attempts = 25;
  uint32_t p[3];
  kermPutParams(s, p);
  std::string pw = " --param param0=" + std::to_string(p[0]) + " --param param2=" + std::to_string(p[2]);
  std::string rx = noise + " --seed 7 --rate 150 --mode mix -- " + xfer + " receive --protocol kermit" + pw +
                   " --dir " + dst;
  std::string tx = xfer + " send --protocol kermit" + pw + " " + src + "noisy.bin";
  EXPECT_EQ(runProgram({"socat", "EXEC:" + rx, "EXEC:" + tx}, src, 110), 0);
  EXPECT_EQ(diff(readFile(dst + "noisy.bin"), data), "");
}
