// The Kermit packet layer: checks, framing of normal and long packets, the packet reader,
// the Send-Init exchange, data encoding and decoding, attributes and received names.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "kermit_packet.h"

using namespace xfer;

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct VecSource : KermSource {
  std::vector<uint8_t> d;
  size_t i = 0;
  int failAt = -1;
  int next() override {
    if (failAt >= 0 && int(i) == failAt) return -2;
    return i < d.size() ? d[i++] : -1;
  }
};

// Encodes everything of src into fields of at most room characters and decodes them again.
std::vector<uint8_t> roundTrip(const std::vector<uint8_t>& data, const KermPeer& peer, size_t room,
                               size_t* fields = nullptr) {
  VecSource src;
  src.d = data;
  KermEncoder enc;
  std::vector<uint8_t> out;
  std::vector<uint8_t> field(room + 8);
  size_t n = 0;
  for (;;) {
    int len = enc.encode(src, peer, field.data(), room);
    EXPECT_GE(len, 0);
    EXPECT_LE(size_t(len), room);
    if (len <= 0) break;
    ++n;
    EXPECT_TRUE(kermDecodeData(field.data(), size_t(len), peer, [&](const uint8_t* d, size_t k) {
      out.insert(out.end(), d, d + k);
      return true;
    }));
  }
  if (fields) *fields = n;
  return out;
}

std::vector<uint8_t> feedAll(KermReader& r, const std::vector<uint8_t>& wire, int* results) {
  results[0] = results[1] = 0;
  std::vector<uint8_t> last;
  for (uint8_t b : wire) {
    auto res = r.feed(b);
    if (res == KermReader::PACKET) {
      ++results[0];
      last = r.data;
    } else if (res == KermReader::BAD) {
      ++results[1];
    }
  }
  return last;
}

}  // namespace

TEST(KermitPacket, ChecksAndKnownFrames) {
  const std::string nine = "123456789";
  EXPECT_EQ(kermCrc16(reinterpret_cast<const uint8_t*>(nine.data()), nine.size()), 0x2189);  // CRC-16/KERMIT

  // An empty acknowledgement with block check 1: MARK, LEN '#', SEQ ' ', 'Y', check, CR.
  std::vector<uint8_t> f;
  kermFramePacket(f, 1, 'Y', 0, nullptr, 0, 1, 13);
  EXPECT_EQ(f, (std::vector<uint8_t>{1, '#', ' ', 'Y', '>', 13}));

  struct Case {
    size_t len;
    int chkt;
    bool isLong;
  } cases[] = {{91, 1, false}, {92, 1, true}, {93, 1, true}, {90, 2, false}, {91, 2, true},
               {89, 3, false}, {90, 3, true}, {0, 3, false},   {9000, 3, true}};
  for (const auto& c : cases) {
    std::vector<uint8_t> data(c.len, 'a');
    for (size_t i = 0; i < c.len; ++i) data[i] = uint8_t('!' + i % 90);
    std::vector<uint8_t> wire;
    kermFramePacket(wire, 1, 'D', 63, data.data(), data.size(), c.chkt, 13);
    EXPECT_EQ(wire[1] == ' ', c.isLong) << c.len << " chkt " << c.chkt;
    KermReader r;
    r.setCheck(c.chkt);
    int res[2];
    auto got = feedAll(r, wire, res);
    EXPECT_EQ(res[0], 1);
    EXPECT_EQ(res[1], 0);
    EXPECT_EQ(got, data);
    EXPECT_EQ(r.seq, 63);
    EXPECT_EQ(r.type, 'D');
  }
}

TEST(KermitPacket, ReaderRejectsDamageAndRestartsOnMark) {
  std::vector<uint8_t> data = bytes("hello world, this is a data field");
  for (int chkt = 1; chkt <= 3; ++chkt) {
    for (bool isLong : {false, true}) {
      std::vector<uint8_t> d = data;
      if (isLong) d.resize(200, 'x');
      std::vector<uint8_t> wire;
      kermFramePacket(wire, 1, 'D', 5, d.data(), d.size(), chkt, 13);
      // Every single damaged character after the MARK is caught (by a check or the header).
      for (size_t pos = 1; pos + 1 < wire.size(); ++pos) {
        std::vector<uint8_t> bad = wire;
        bad[pos] = bad[pos] == 'q' ? 'r' : 'q';
        KermReader r;
        r.setCheck(chkt);
        int res[2];
        feedAll(r, bad, res);
        EXPECT_EQ(res[0], 0) << "chkt " << chkt << " pos " << pos;
      }
    }
  }
  // A MARK inside a packet starts it again: the broken start is dropped, the packet arrives.
  std::vector<uint8_t> wire = {1, '5', '!'};
  kermFramePacket(wire, 1, 'D', 1, data.data(), data.size(), 1, 13);
  KermReader r;
  int res[2];
  EXPECT_EQ(feedAll(r, wire, res), data);
  EXPECT_EQ(res[0], 1);
  // A repeated Send-Init with block check 1 is still read after type 3 was agreed.
  std::vector<uint8_t> s;
  std::vector<uint8_t> init = bytes("~* @-#Y3~^");
  kermFramePacket(s, 1, 'S', 0, init.data(), init.size(), 1, 13);
  KermReader r3;
  r3.setCheck(3);
  EXPECT_EQ(feedAll(r3, s, res), init);
  // Lengths that cannot hold a check are refused; long headers with a bad header check too.
  KermReader r4;
  r4.setCheck(3);
  EXPECT_EQ(r4.feed(1), KermReader::NEED_MORE);
  EXPECT_EQ(r4.feed('$'), KermReader::BAD);  // LEN 4 < SEQ + TYPE + 3 check characters
  std::vector<uint8_t> lw;
  std::vector<uint8_t> big(300, 'z');
  kermFramePacket(lw, 1, 'D', 0, big.data(), big.size(), 1, 13);
  lw[6] ^= 1;  // HCHECK
  KermReader r5;
  feedAll(r5, lw, res);
  EXPECT_EQ(res[0], 0);
  EXPECT_EQ(res[1], 1);
}

// Chunks through feedSome give what the same bytes give one at a time, also on a damaged line
// (flipped characters, stray MARKs, cut packets).
TEST(KermitPacket, ReaderChunksMatchBytes) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> wire;
    for (int k = 0; k < 12; ++k) {
      std::vector<uint8_t> d(rng() % 3 ? rng() % 9000 : rng() % 80);
      for (auto& b : d) b = uint8_t(32 + rng() % 95);
      kermFramePacket(wire, 1, 'D', k, d.data(), d.size(), 3, 13);
    }
    for (int k = 0; k < round * 3; ++k) {
      size_t pos = rng() % wire.size();
      if (rng() % 2) wire[pos] = rng() % 4 ? uint8_t(rng()) : uint8_t(1);
      else wire.erase(wire.begin() + long(pos));
    }
    KermReader one, many;
    one.setCheck(3);
    many.setCheck(3);
    std::vector<std::string> a, b;
    auto note = [](KermReader& r, KermReader::Result res, std::vector<std::string>& out) {
      if (res == KermReader::BAD) out.push_back("bad");
      if (res == KermReader::PACKET)
        out.push_back(std::to_string(r.type) + "/" + std::to_string(r.seq) + "/" +
                      std::string(r.data.begin(), r.data.end()));
    };
    for (uint8_t c : wire) note(one, one.feed(c), a);
    size_t i = 0;
    while (i < wire.size()) {
      size_t n = std::min(wire.size() - i, size_t(1 + rng() % 5000)), used = 0;
      auto res = many.feedSome(wire.data() + i, n, &used);
      ASSERT_GE(used, 1u);
      ASSERT_LE(used, n);
      ASSERT_TRUE(res != KermReader::NEED_MORE || used == n);
      note(many, res, b);
      i += used;
    }
    EXPECT_EQ(a, b) << "round " << round;
    if (round == 0) {
      EXPECT_EQ(a.size(), 12u);
    }
  }
  // A repeat count that crosses the decoder's buffer boundary arrives whole.
  KermPeer peer;
  peer.rept = '~';
  std::vector<uint8_t> field(4090, 'p');
  for (const char* t : {"~~q", "#A", "~%#~"}) field.insert(field.end(), t, t + std::strlen(t));
  std::vector<uint8_t> want(4090, 'p');
  want.insert(want.end(), 94, 'q');
  want.push_back(1);
  want.insert(want.end(), 5, '~');
  std::vector<uint8_t> got;
  EXPECT_TRUE(kermDecodeData(field.data(), field.size(), peer, [&](const uint8_t* d, size_t n) {
    got.insert(got.end(), d, d + n);
    return true;
  }));
  EXPECT_EQ(got, want);
}

TEST(KermitPacket, SendInitExchange) {
  KermSettings own;
  own.maxLen = 9024;
  own.window = 8;
  own.checkType = 3;
  own.timeout = 10;
  KermPeer start = KermPeer::startValues(true, own);
  uint8_t init[16];
  size_t n = kermBuildInit(true, own, start, init);
  EXPECT_EQ(n, 13u);
  EXPECT_EQ(init[6], 'Y');
  EXPECT_EQ(init[7], '3');
  EXPECT_EQ(init[8], '~');
  EXPECT_EQ(kermUnChar(init[9]), 8u + 2u + 4u);

  // A receiver with a window of 4 and 2000-byte packets.
  KermSettings rown;
  rown.maxLen = 2000;
  rown.window = 4;
  rown.timeout = 10;
  KermPeer rp = KermPeer::startValues(false, rown);
  kermParseInit(false, rown, rp, init, n);
  EXPECT_TRUE(rp.attributes);
  EXPECT_TRUE(rp.windows);
  EXPECT_EQ(rp.window, 4);
  EXPECT_TRUE(rp.longPackets);
  EXPECT_EQ(rp.maxl, 2000);
  EXPECT_EQ(rp.chkt, 3);
  EXPECT_EQ(rp.rept, '~');
  EXPECT_EQ(rp.timeout, 12) << "a time-out within 2 of this end's is raised to it plus 2";
  uint8_t answer[16];
  size_t an = kermBuildInit(false, rown, rp, answer);
  EXPECT_EQ(an, 13u);
  EXPECT_EQ(answer[6], 'N') << "this 8-bit end declines eighth-bit prefixing";
  EXPECT_EQ(kermUnChar(answer[1]), 12u) << "answer TIME equal to the sender's is raised by 2";

  KermPeer sp = start;
  kermParseInit(true, own, sp, answer, an);
  EXPECT_TRUE(sp.windows);
  EXPECT_EQ(sp.window, 4);
  EXPECT_TRUE(sp.longPackets);
  EXPECT_EQ(sp.maxl, 2000);
  EXPECT_EQ(sp.chkt, 3);
  EXPECT_EQ(sp.qbin, 0);
  EXPECT_EQ(sp.rept, '~');

  // Without CAPAS: no attributes, windows or long packets.
  KermPeer np = KermPeer::startValues(true, own);
  const uint8_t shortInit[] = {'~', '*', ' ', '@', '-', '#', 'Y', '1', '~'};
  kermParseInit(true, own, np, shortInit, sizeof shortInit);
  EXPECT_FALSE(np.attributes);
  EXPECT_FALSE(np.windows);
  EXPECT_FALSE(np.longPackets);
  EXPECT_EQ(np.window, 1);
  EXPECT_EQ(np.maxl, 94);
  EXPECT_EQ(np.chkt, 1) << "a type other than this end's falls back to 1";

  // A MAXL that leaves no room for data is raised to the smallest working packet.
  const uint8_t tiny[] = {'*', '*', ' ', '@', '-', '#', 'Y', '3'};  // MAXL 10
  KermPeer tp = KermPeer::startValues(true, own);
  kermParseInit(true, own, tp, tiny, sizeof tiny);
  EXPECT_GE(kermDataRoom(tp), 5u);
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  size_t fields = 0;
  EXPECT_EQ(roundTrip(data, tp, kermDataRoom(tp), &fields), data);
  EXPECT_GT(fields, 0u);
  // Nothing at all: the other end's defaults.
  KermPeer ep = KermPeer::startValues(false, rown);
  kermParseInit(false, rown, ep, nullptr, 0);
  EXPECT_EQ(ep.maxl, 80);
  EXPECT_FALSE(ep.windows);
}

TEST(KermitPacket, ParameterBlock) {
  KermSettings s;
  s.maxLen = 4000;
  s.compress = true;
  s.attempts = 12;
  s.checkType = 3;
  s.timeout = 20;
  s.eol = 10;
  s.mark = 2;
  s.npad = 3;
  s.padc = 0x7F;
  s.window = 31;
  uint32_t p[3];
  kermPutParams(s, p);
  KermSettings g = kermGetParams(p);
  EXPECT_EQ(g.maxLen, 4000);
  EXPECT_TRUE(g.compress);
  EXPECT_EQ(g.attempts, 12);
  EXPECT_EQ(g.checkType, 3);
  EXPECT_EQ(g.timeout, 20);
  EXPECT_EQ(g.eol, 10);
  EXPECT_EQ(g.mark, 2);
  EXPECT_EQ(g.npad, 3);
  EXPECT_EQ(g.padc, 0x7F);
  EXPECT_EQ(g.window, 31);
  // Bits 22-31 hold the low 10 bits of the length, bits 0-3 its high 4 bits.
  EXPECT_EQ(p[0] >> 22, 4000u & 0x3FF);
  EXPECT_EQ(p[0] & 0xF, 4000u >> 10);
  uint32_t zero[3] = {0, 0, 0};
  KermSettings d = kermGetParams(zero);
  EXPECT_EQ(d.maxLen, 90);
  EXPECT_EQ(d.window, 1);
  EXPECT_EQ(d.mark, 1);
  EXPECT_EQ(d.eol, 13);
}

TEST(KermitPacket, EncodingPrefixesAndRoundTrips) {
  KermPeer peer;
  peer.rept = '~';
  struct Case {
    std::string in, out;
  } cases[] = {
      {"aaa", "~#a"},          // a run of three is repeat-prefixed
      {"aa", "aa"},            // a run of two is not
      {"\x01", "#A"},          // control characters are quoted
      {"\x7f", "#?"},          // DEL as well
      {"#", "##"},             // and the prefixes themselves
      {"~", "#~"},
      {"\x81", "#\xc1"},       // C1 controls keep their eighth bit
      {std::string(100, 'b'), "~~b~&b"},  // a run is cut at 94
  };
  for (const auto& c : cases) {
    VecSource src;
    src.d = bytes(c.in);
    KermEncoder enc;
    uint8_t field[200];
    int n = enc.encode(src, peer, field, 90);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), size_t(std::max(n, 0))), c.out) << c.in;
  }
  // Eighth-bit prefixing.
  KermPeer q = peer;
  q.qbin = '&';
  {
    VecSource src;
    src.d = {0xC1, '&', 0x81};
    KermEncoder enc;
    uint8_t field[32];
    int n = enc.encode(src, q, field, 30);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), size_t(n)), "&A#&&#A");
  }
  // Random data with every prefix combination and small fields.
  std::mt19937 rng(7);
  for (int variant = 0; variant < 4; ++variant) {
    KermPeer p;
    p.rept = (variant & 1) ? '~' : 0;
    p.qbin = (variant & 2) ? '&' : 0;
    std::vector<uint8_t> data(5000);
    for (auto& b : data) b = uint8_t(rng() % 7 == 0 ? 'x' : rng());
    for (size_t room : {5u, 6u, 11u, 90u, 9000u}) EXPECT_EQ(roundTrip(data, p, room), data) << variant << " " << room;
  }
  // A read error of the source is -1.
  VecSource src;
  src.d = bytes("abcdef");
  src.failAt = 3;
  KermEncoder enc;
  uint8_t field[64];
  EXPECT_EQ(enc.encode(src, peer, field, 60), -1);
  // Decoding: a field that ends inside a prefix drops it; a failing sink is reported.
  std::vector<uint8_t> got;
  auto sink = [&](const uint8_t* d, size_t n) {
    got.insert(got.end(), d, d + n);
    return true;
  };
  const uint8_t cut[] = {'a', '~', '%'};
  EXPECT_TRUE(kermDecodeData(cut, sizeof cut, peer, sink));
  EXPECT_EQ(got, bytes("a"));
  EXPECT_FALSE(kermDecodeData(cut, 1, peer, [](const uint8_t*, size_t) { return false; }));
}

TEST(KermitPacket, AttributesAndNames) {
  std::string a = kermBuildAttributes(5000, 2031, 7, 4, 13, 5, 9, true);
  EXPECT_EQ(a, std::string("!!4") + "1$5000" + "#1" + "20310704 13:05:09" + ".\"U8" + "0#ztC");
  auto at = kermParseAttributes(reinterpret_cast<const uint8_t*>(a.data()), a.size());
  EXPECT_EQ(at.length, 5000);
  EXPECT_EQ(at.year, 2031);
  EXPECT_EQ(at.month, 7);
  EXPECT_EQ(at.second, 9);
  EXPECT_TRUE(at.compressOffer);
  struct DateCase {
    std::string v;
    int year, hour;
  } dates[] = {{"991231", 1999, -1},       {"20250101 23:59", 2025, 23}, {"20251301", -1, -1},
               {"20250132", -1, -1},       {"20250101 24:00", 2025, -1}, {"2025010", -1, -1},
               {"19700101 00:00:60", 1970, -1}};
  for (const auto& d : dates) {
    std::string f = "#" + std::string(1, char(32 + d.v.size())) + d.v;
    auto x = kermParseAttributes(reinterpret_cast<const uint8_t*>(f.data()), f.size());
    EXPECT_EQ(x.year, d.year) << d.v;
    EXPECT_EQ(x.hour, d.hour) << d.v;
  }
  // The file type: "A" text (its length may change on the way), "B" binary, none binary.
  const struct {
    std::string v;
    bool text;
  } types[] = {{"\"#AMJ", true}, {"\"\"B8", false}, {"1$5000", false}};
  for (const auto& t : types)
    EXPECT_EQ(kermParseAttributes(reinterpret_cast<const uint8_t*>(t.v.data()), t.v.size()).text, t.text) << t.v;
  // A length field running past the packet ends the parse without reading beyond it.
  const uint8_t overrun[] = {'1', '~', '5'};
  EXPECT_EQ(kermParseAttributes(overrun, sizeof overrun).length, -1);

  struct NameCase {
    std::string in, out;
  } names[] = {{"REPORT.TXT", "REPORT.TXT"}, {"../../etc/passwd", "passwd"}, {"/abs/path/x", "x"},
               {"C:\\DOS\\A.BAT", "A.BAT"},   {"..", ""},                   {"a\x01\x1b" "b", "a\x01\x1b" "b"},
               {std::string(400, 'n'), std::string(400, 'n')}, {"dir/", ""}};
  for (const auto& n : names)
    EXPECT_EQ(kermPlainName(reinterpret_cast<const uint8_t*>(n.in.data()), n.in.size()), n.out) << n.in;
}
