// ZMODEM recovery paths against a scripted other end (zwire): our sender answering ZRPOS in
// the middle of a frame, while a ZCRCW waits, twice in a row and after ZEOF, and a receiver
// that took two subpackets joined by a lost ZDLE; our receiver counting failures in a row and
// passing over the stale data that follow its ZRPOS.
#include <gtest/gtest.h>

#include "xfer_harness.h"
#include "xfer_zmodem_wire.h"

using namespace xfertest;
using namespace zwire;

namespace {

constexpr uint32_t kNoWindow1K = 0x800 | (5u << 16);
constexpr uint32_t kCrc32 = 0x4000000;
constexpr uint32_t secs(uint32_t s) { return s << 20; }

// The receiving end of a script: where it stands in the file, what it has written, and the
// checks that every subpacket carries the file's bytes at the position it is taken for.
struct ScriptRx {
  Wire& w;
  const std::vector<uint8_t>& file;
  std::vector<uint8_t> image;
  uint32_t pos = 0;
  char kind = 0;        // of the last ZDATA header: decides the subpacket's CRC
  int lastEnd = 0;
  bool shifted = false;  // took a joined subpacket: our position is off from the sender's

  ScriptRx(Wire& wire, const std::vector<uint8_t>& f) : w(wire), file(f) {}

  // ZRQINIT -> ZRINIT (FLAGS), then the ZFILE and its information.
  void start(uint8_t flags) {
    Header h;
    do h = w.header();
    while (h.type >= 0 && h.type != ZRQINIT);
    ASSERT_EQ(h.type, ZRQINIT);
    uint8_t raw[5] = {ZRINIT, 0, 0, 0, flags};
    w.hexFlags(raw);
    do h = w.header();
    while (h.type >= 0 && h.type != ZFILE);
    ASSERT_EQ(h.type, ZFILE);
    Sub s = w.sub(h.kind);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.end, ZCRCW);
  }
  // Asks for POS and passes over everything until the ZDATA header at POS.
  void ask(uint32_t p) {
    w.hex(ZRPOS, p);
    pos = p;
    seekData();
  }
  void seekData() {
    for (;;) {
      Header h = w.header();
      ASSERT_GE(h.type, 0) << "no ZDATA at " << pos;
      if (h.type == ZDATA && h.pos == pos) {
        kind = h.kind;
        return;
      }
    }
  }
  // One subpacket, which must be good and carry the file at our position; it is taken.
  void take(bool dropFrameZdle = false) {
    Sub s = w.sub(kind, dropFrameZdle);
    ASSERT_TRUE(s.ok) << "subpacket at " << pos;
    shifted = shifted || dropFrameZdle;
    if (!shifted) {
      ASSERT_LE(pos + s.data.size(), file.size());
      ASSERT_TRUE(std::equal(s.data.begin(), s.data.end(), file.begin() + pos)) << "data at " << pos;
    }
    if (image.size() < pos + s.data.size()) image.resize(pos + s.data.size());
    std::copy(s.data.begin(), s.data.end(), image.begin() + pos);
    pos += uint32_t(s.data.size());
    lastEnd = s.end;
  }
  void ack() { w.hex(ZACK, pos); }
  // Takes everything up to the ZEOF at our position (acknowledging ZCRCW and ZCRCQ).
  void toEof() {
    for (;;) {
      take();
      if (::testing::Test::HasFatalFailure()) return;
      if (lastEnd == ZCRCW || lastEnd == ZCRCQ) ack();
      if (lastEnd == ZCRCW || lastEnd == ZCRCE) {
        Header h = w.header();
        if (h.type == ZEOF && h.pos == pos) return;
        ASSERT_EQ(h.type, ZDATA);
        ASSERT_EQ(h.pos, pos);
        kind = h.kind;
      }
    }
  }
  // ZRINIT after the file, then the closing ZFIN exchange.
  void finish() {
    uint8_t raw[5] = {ZRINIT, 0, 0, 0, 0x23};
    w.hexFlags(raw);
    Header h;
    do h = w.header();
    while (h.type >= 0 && h.type != ZFIN);
    ASSERT_EQ(h.type, ZFIN);
    w.hex(ZFIN, 0);
  }
};

// Runs our sender over a socket pair against SCRIPT; the sender's status.
int sendAgainst(uint32_t param, const std::vector<uint8_t>& data, const std::function<void(ScriptRx&)>& script,
                std::vector<uint8_t>* image) {
  std::string src = makeTempDir();
  writeFile(src + "f.bin", data);
  int status = againstScript([&](xfer::TransferManager& m) { return runSend(m, 8, param, {src + "f.bin"}); },
                             [&](Wire& w) {
                               ScriptRx rx(w, data);
                               script(rx);
                               *image = rx.image;
                             });
  removeTree(src);
  return status;
}

struct SenderCase {
  const char* name;
  uint32_t param;
  uint8_t rxFlags;
  std::function<void(ScriptRx&)> script;
  int status;  // the sender's
};

// After each ZRPOS the data that follow are the file's bytes at that position, and the first
// subpacket waits for its acknowledgement (ZCRCW).
void resumeAfter(ScriptRx& rx, uint32_t p) {
  rx.ask(p);
  rx.take();
  EXPECT_EQ(rx.lastEnd, ZCRCW) << "first subpacket after ZRPOS " << p;
}

// The same, then the rest of the file to its end and the close.
void resumeToEnd(ScriptRx& rx, uint32_t p) {
  resumeAfter(rx, p);
  rx.ack();
  rx.seekData();
  rx.toEof();
  rx.finish();
}

const std::vector<SenderCase>& senderCases() {
  static const std::vector<SenderCase> cases = {
      {"zrpos_mid_frame", kNoWindow1K, 0x23,
       [](ScriptRx& rx) {
         rx.start(0x23);
         rx.ask(0);
         for (int i = 0; i < 3; ++i) rx.take();
         EXPECT_EQ(rx.lastEnd, ZCRCG);
         resumeToEnd(rx, 1024);
       },
       0},
      {"zrpos_while_zcrcw_waits", kNoWindow1K, 0x23,
       [](ScriptRx& rx) {
         rx.start(0x23);
         rx.ask(0);
         for (int i = 0; i < 4; ++i) rx.take();
         resumeAfter(rx, 2048);
         resumeAfter(rx, 1024);  // instead of the ZACK
         rx.ack();
         rx.seekData();
         rx.toEof();
         rx.finish();
       },
       0},
      {"zrpos_twice_in_a_row", kNoWindow1K, 0x23,
       [](ScriptRx& rx) {
         rx.start(0x23);
         rx.ask(0);
         for (int i = 0; i < 5; ++i) rx.take();
         rx.w.hex(ZRPOS, 4096);
         resumeToEnd(rx, 2048);
       },
       0},
      {"zrpos_after_zeof", kNoWindow1K | kCrc32, 0x23,
       [](ScriptRx& rx) {
         rx.start(0x23);
         rx.ask(0);
         rx.toEof();
         resumeToEnd(rx, 3072);
       },
       0},
      {"zrpos_with_window", (5u << 16) | (1u << 12), 0x23,
       [](ScriptRx& rx) {
         rx.start(0x23);
         rx.ask(0);
         rx.take();
         EXPECT_EQ(rx.lastEnd, ZCRCQ);
         resumeToEnd(rx, 0);
       },
       0},
      // A receiver that starts over (ZRINIT) in the middle of the file has not got it.
      {"zrinit_mid_file_is_no_success", (5u << 16) | (1u << 12) | secs(2), 0x23,
       [](ScriptRx& rx) {
         rx.start(0x23);
         rx.ask(0);
         rx.take();
         rx.take();
         uint8_t raw[5] = {ZRINIT, 0, 0, 0, 0x23};
         rx.w.hexFlags(raw);
         // The line stays until the sender has answered it: a line that closed first would end the
         // file as a lost line instead.
         for (Header h = rx.w.header(); h.type >= 0 && h.type != ZCAN && !rx.w.cancelSeen; h = rx.w.header()) {
         }
       },
       7},
      // A receiver that stops answering while a ZCRCW waits: the sender offers the data
      // again a few times, then ends with no response (a line error, never a disk error).
      {"silent_receiver_no_response", kNoWindow1K | secs(1), 0x23,
       [](ScriptRx& rx) {
         rx.start(0x23);
         rx.ask(0);
         rx.take();
         resumeAfter(rx, 1024);
         int resends = 0;
         for (Header h = rx.w.header(); h.type >= 0 && h.type != ZFIN; h = rx.w.header())
           resends += h.type == ZDATA && h.pos == 1024;
         EXPECT_GE(resends, 1) << "the data were never offered again";
       },
       5},
      // A lost ZDLE before the second frame end joins two CRC-16 subpackets into one whose
      // CRC still checks: the receiver is three bytes off from then on. The sender sees it in
      // the receiver's next position and fails the file; it must not seek there and finish.
      {"joined_subpackets_crc16_fail", kNoWindow1K | secs(2), 0x03,
       [](ScriptRx& rx) {
         rx.start(0x03);
         rx.ask(0);
         rx.take();
         rx.take(true);
         EXPECT_EQ(rx.pos, 3 * 1024 + 3u);
         rx.take();
         rx.w.hex(ZRPOS, rx.pos);  // as after a later line error
         Header h;
         do h = rx.w.header();
         while (h.type >= 0 && h.type != ZCAN && !(h.type == ZDATA && h.pos == rx.pos));
         EXPECT_NE(h.type, ZDATA) << "the sender went on at a position inside its own subpacket";
         EXPECT_TRUE(h.type == ZCAN || rx.w.cancelSeen) << "the receiver was not told to give the file up";
       },
       7},
      // With CRC-32 the joined subpacket fails its check and is asked for again.
      {"joined_subpackets_crc32_caught", kNoWindow1K | kCrc32, 0x23,
       [](ScriptRx& rx) {
         rx.start(0x23);
         rx.ask(0);
         rx.take();
         Sub s = rx.w.sub(rx.kind, true);
         EXPECT_FALSE(s.ok);
         resumeToEnd(rx, 1024);
       },
       0},
  };
  return cases;
}

class ZmodemSenderRecovery : public ::testing::TestWithParam<size_t> {};

TEST_P(ZmodemSenderRecovery, DataFollowTheAskedPosition) {
  const SenderCase& c = senderCases()[GetParam()];
  auto data = randomBytes(9 * 1024 + 500, 7);
  std::vector<uint8_t> image;
  int status = sendAgainst(c.param, data, c.script, &image);
  EXPECT_EQ(status, c.status);
  if (c.status == 0) {
    EXPECT_EQ(image, data);
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ZmodemSenderRecovery, ::testing::Range(size_t(0), senderCases().size()),
                         [](const auto& info) { return std::string(senderCases()[info.param].name); });

// ---- Our receiver against a scripted sender ----------------------------------------------

struct ScriptTx {
  Wire& w;
  const std::vector<uint8_t>& file;
  std::vector<Header> answers;  // every header the receiver sent after the ZFILE

  ScriptTx(Wire& wire, const std::vector<uint8_t>& f) : w(wire), file(f) {}

  void offer() {
    Header h = w.header();
    ASSERT_EQ(h.type, ZRINIT);
    w.binHeader16(ZFILE, 0);
    std::string info = "f.bin";
    info.push_back(0);
    info += std::to_string(file.size()) + " 0 100644 0 1 " + std::to_string(file.size());
    info.push_back(0);
    w.data16(reinterpret_cast<const uint8_t*>(info.data()), info.size(), ZCRCW);
    expect(ZRPOS, 0);
  }
  Header next() {
    Header h = w.header();
    answers.push_back(h);
    return h;
  }
  void expect(int type, uint32_t pos) {
    Header h = next();
    EXPECT_EQ(h.type, type);
    EXPECT_EQ(h.pos, pos);
  }
  void data(uint32_t at, size_t n, int end, bool spoil = false, bool loseZdle = false) {
    w.data16(file.data() + at, n, end, spoil, loseZdle);
  }
  int count(int type) const {
    int k = 0;
    for (auto& h : answers) k += h.type == type;
    return k;
  }
  void close() {
    w.binHeader16(ZEOF, uint32_t(file.size()));
    EXPECT_EQ(next().type, ZRINIT);
    w.hex(ZFIN, 0);
    Header h;
    do h = w.header();
    while (h.type >= 0 && h.type != ZFIN);
    EXPECT_EQ(h.type, ZFIN);
    w.send({'O', 'O'});
  }
};

int receiveAgainst(const std::vector<uint8_t>& data, const std::function<void(ScriptTx&)>& script,
                   std::vector<uint8_t>* got) {
  std::string dst = makeTempDir();
  int status = againstScript([&](xfer::TransferManager& m) { return runReceive(m, 8, secs(5), dst); },
                             [&](Wire& w) {
                               ScriptTx tx(w, data);
                               script(tx);
                             });
  got->clear();
  readFile(dst + "f.bin", got);
  removeTree(dst);
  return status;
}

TEST(ZmodemReceiverRecovery, FailuresCountOnlyInARow) {
  // 30 damaged subpackets, each followed by a good one: more than the 20 attempts in all,
  // never more than one in a row.
  auto data = randomBytes(30 * 256, 3);
  std::vector<uint8_t> got;
  int status = receiveAgainst(data, [](ScriptTx& tx) {
    tx.offer();
    for (uint32_t at = 0; at < tx.file.size(); at += 256) {
      tx.w.binHeader16(ZDATA, at);
      tx.data(at, 256, ZCRCW, true);
      tx.expect(ZRPOS, at);
      tx.w.binHeader16(ZDATA, at);
      tx.data(at, 256, ZCRCW);
      tx.expect(ZACK, at + 256);
      if (::testing::Test::HasFailure()) return;
    }
    tx.close();
  }, &got);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, data);
}

TEST(ZmodemReceiverRecovery, StaleDataAfterZrposCostNothingMore) {
  auto data = randomBytes(8 * 1024, 4);
  std::vector<uint8_t> got;
  int status = receiveAgainst(data, [](ScriptTx& tx) {
    tx.offer();
    tx.w.binHeader16(ZDATA, 0);
    tx.data(0, 1024, ZCRCG);
    tx.data(1024, 1024, ZCRCG, true);  // damaged: the one ZRPOS
    // What the sender had sent before it saw the ZRPOS: more of the frame, another frame at
    // a later position and its end of file.
    tx.data(2048, 1024, ZCRCG);
    tx.data(3072, 1024, ZCRCE);
    tx.w.binHeader16(ZDATA, 4096);
    tx.data(4096, 1024, ZCRCE);
    tx.w.binHeader16(ZEOF, uint32_t(tx.file.size()));
    // Then the resend from the position asked for.
    tx.w.binHeader16(ZDATA, 1024);
    tx.data(1024, 1024, ZCRCW);
    tx.expect(ZRPOS, 1024);
    // The frame header at another position is answered at once (as rz does): had the first
    // ZRPOS been lost, that answer is what gets the sender back on track.
    tx.expect(ZRPOS, 1024);
    tx.expect(ZACK, 2048);
    tx.w.binHeader16(ZDATA, 2048);
    for (uint32_t at = 2048; at < 8192; at += 1024) tx.data(at, 1024, at + 1024 < 8192 ? ZCRCG : ZCRCE);
    tx.close();
    EXPECT_EQ(tx.count(ZRPOS), 3) << "the first ZRPOS 0, one for the damaged subpacket, one for the frame at 4096";
  }, &got);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, data);
}

// Two CRC-16 subpackets joined by a ZDLE lost before the first one's frame end still pass
// their CRC; the receiver asks for them again instead of keeping three stray bytes.
class ZmodemReceiverJoined : public ::testing::TestWithParam<size_t> {};

TEST_P(ZmodemReceiverJoined, AreAskedForAgain) {
  const size_t len = GetParam();
  auto data = randomBytes(6 * len, 6);
  std::vector<uint8_t> got;
  int status = receiveAgainst(data, [len](ScriptTx& tx) {
    tx.offer();
    tx.w.binHeader16(ZDATA, 0);
    tx.data(0, len, ZCRCG);
    tx.data(uint32_t(len), len, ZCRCG, false, true);
    tx.data(uint32_t(2 * len), len, ZCRCW);
    tx.expect(ZRPOS, uint32_t(len));
    if (::testing::Test::HasFailure()) return;
    tx.w.binHeader16(ZDATA, uint32_t(len));
    for (size_t at = len; at < tx.file.size(); at += len)
      tx.data(uint32_t(at), len, at + len < tx.file.size() ? ZCRCG : ZCRCE);
    tx.close();
    EXPECT_EQ(tx.count(ZRPOS), 2) << "the first ZRPOS 0 and one for the joined subpackets";
  }, &got);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZmodemReceiverJoined, ::testing::Values(size_t(64), size_t(256), size_t(1024)));

}  // namespace
