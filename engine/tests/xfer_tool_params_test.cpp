// zt-xfer's named parameters: each protocol's names go into that protocol's own parameter
// words (the layouts the engine's protocols read), a name of another protocol is refused, and
// --help prints the usage with every name.
#include <gtest/gtest.h>

#include <cstdio>

#include "program_harness.h"

namespace {

struct Words {
  uint32_t proto, p0, p1, p2;
};

// The request zt-xfer would send: its protocol word and parameter words.
bool request(const std::string& dir, const std::string& proto, const std::vector<std::string>& params, Words* w,
             std::string* text) {
  std::vector<std::string> args = {dir, "--protocol", proto, "--print-request"};
  for (auto& p : params) args.insert(args.end(), {"--param", p});
  if (dir == "receive") args.insert(args.end(), {"--dir", "/tmp"});
  else args.push_back("/tmp/x");
  progtest::Outcome r = progtest::Program(std::string(TV_BIN_DIR) + "/zt-xfer", args, true).wait();
  *text = r.err + r.out;
  if (r.status != 0) return false;
  return std::sscanf(text->c_str(), "protocol-word 0x%x params 0x%x 0x%x 0x%x", &w->proto, &w->p0, &w->p1,
                     &w->p2) == 4;
}

struct ParamCase {
  const char* proto;
  const char* param;  // NAME=VALUE
  int word;           // 0, 1, 2 for the parameter words, 3 for the protocol word
  uint32_t mask;      // the bits the parameter sets
  uint32_t value;     // what they hold
};

// Expected bits from the protocols' parameter layouts.
const ParamCase kCases[] = {
    // XMODEM and YMODEM (word 0: block wait 0-5, byte wait 6-11, attempts 12-16, checks 17-19,
    // compression 20 on, 21 off).
    {"xmodem", "timeout=7", 0, 0x3F, 7},
    {"ymodem", "block-wait=9", 0, 0x3F, 9},
    {"xmodem-1k", "byte-wait=4", 0, 0x3F << 6, 4 << 6},
    {"ymodem-g", "attempts=10", 0, 0x1F << 12, 10 << 12},
    {"xmodem", "check=auto", 0, 0xE0000, 0x20000},
    {"xmodem", "check=checksum", 0, 0xE0000, 0x40000},
    {"xmodem", "check=crc", 0, 0xE0000, 0x80000},
    {"ymodem", "lzw=1", 0, 0x300000, 0x100000},
    {"ymodem", "lzw=0", 0, 0x300000, 0x200000},
    // ZMODEM (word 0: management 4-6 with "follow the sender" 1, resume 2-3, sender resume 8,
    // no window 11, window 12-15, subpacket 16-19, time-out 20-25, CRC-32 26, escape all 28).
    {"zmodem", "timeout=12", 0, 0x3F << 20, 12 << 20},
    {"zmodem", "crc32=0", 0, 0x4000000, 0},
    {"zmodem", "crc32=1", 0, 0x4000000, 0x4000000},
    {"zmodem", "escape-all=1", 0, 0x10000000, 0x10000000},
    {"zmodem", "window=none", 0, 0x800, 0x800},
    {"zmodem", "window=4", 0, 0xF800, 3 << 12},
    {"zmodem", "subpacket=256", 0, 0xF << 16, 3 << 16},
    {"zmodem", "resume=ask", 0, 0xC, 0},
    {"zmodem", "resume=never", 0, 0xC, 0x8},
    {"zmodem", "resume=always", 0, 0xC, 0xC},
    {"zmodem", "sender-resume=1", 0, 0x100, 0x100},
    {"zmodem", "management=5", 0, 0x72, (5 << 4) | 0x2},
    // Kermit (word 0: packet length 22-31 and 0-3 high, compression 5, attempts 6-10, block check
    // 11-15, time-out 16-21; word 2: window 0-4).
    {"kermit", "timeout=10", 0, 0x3F << 16, 10 << 16},
    {"kermit", "attempts=12", 0, 0x1F << 6, 12 << 6},
    {"kermit", "check=1", 0, 0x1F << 11, 1 << 11},
    {"kermit", "check=2", 0, 0x1F << 11, 2 << 11},
    {"kermit", "check=crc", 0, 0x1F << 11, 3 << 11},
    {"kermit", "check=checksum", 0, 0x1F << 11, 1 << 11},
    {"kermit", "packet-length=2000", 0, 0xFFC0000Fu, ((2000u & 0x3FF) << 22) | (2000u >> 10)},
    {"kermit", "packet-length=9024", 0, 0xFFC0000Fu, ((9024u & 0x3FF) << 22) | (9024u >> 10)},
    {"kermit", "window=8", 2, 0x1F, 8},
    {"kermit", "lzw=1", 0, 0x20, 0x20},
    // ZezuvOraveviv (word 0: block size 0-15, sum 16, CRC 17, compression 18 on, 19 off).
    {"zezuv", "block-size=4096", 0, 0xFFFF, 4096},
    {"zezuv", "check=checksum", 0, 0x30000, 0x10000},
    {"zezuv", "check=crc", 0, 0x30000, 0x20000},
    {"zezuv", "lzw=1", 0, 0xC0000, 0x40000},
    {"zezuv", "lzw=0", 0, 0xC0000, 0x80000},
    // CompuServe B (word 0: old B 8-11 = 1, packet size in 128s 12-15).
    {"bplus", "packet-size=1024", 0, 0xF000, 8 << 12},
    {"bplus", "old-b=1", 0, 0xF00, 0x100},
    // The raw words and the request's options, for every protocol.
    {"kermit", "param1=0x0d000000", 1, 0xFFFFFFFFu, 0x0d000000},
    {"zmodem", "param2=31", 2, 0xFFFFFFFFu, 31},
    {"xmodem", "param0=5", 0, 0xFFFFFFFFu, 5},
    {"kermit", "action=append", 3, 0xF00, 0x100},
    {"zmodem", "action=rename", 3, 0xF00, 0x600},
    {"zezuv", "sender-name=1", 3, 0x2000, 0x2000},
    {"ymodem", "keep-folders=1", 3, 0x4000, 0x4000},
    {"bplus", "keep-partial=1", 3, 0x8000, 0x8000},
    {"kermit", "sender-time=1", 3, 0x10000, 0x10000},
};

TEST(ZtXferParams, EachNameSetsItsProtocolsBits) {
  const std::string dir = "send";
  for (const ParamCase& c : kCases) {
    SCOPED_TRACE(std::string(c.proto) + " " + c.param);
    Words w{}, base{};
    std::string text;
    const std::string p = c.param;
    ASSERT_TRUE(request(std::string(c.proto) == "bplus" ? "receive" : dir, c.proto, {p}, &w, &text)) << text;
    ASSERT_TRUE(request(std::string(c.proto) == "bplus" ? "receive" : dir, c.proto, {}, &base, &text)) << text;
    const uint32_t got[4] = {w.p0, w.p1, w.p2, w.proto};
    const uint32_t was[4] = {base.p0, base.p1, base.p2, base.proto};
    EXPECT_EQ(got[c.word] & c.mask, c.value);
    // Nothing else changes (the management option also turns on following the sender's).
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k] & ~(k == c.word ? c.mask : 0u), was[k] & ~(k == c.word ? c.mask : 0u)) << k;
  }
}

TEST(ZtXferParams, DefaultsOfTheTool) {
  struct {
    const char* proto;
    int word;
    uint32_t mask, value;
  } defaults[] = {
      {"kermit", 0, 0x1F << 11, 3 << 11},        // the CRC block check, as C-Kermit's default
      {"zmodem", 0, 0x4000000, 0x4000000},       // 32-bit frames when the receiver offers them
      {"xmodem", 0, 0x1FFFF, 20 | (3 << 6) | (5 << 12)},
  };
  for (auto& d : defaults) {
    SCOPED_TRACE(d.proto);
    Words w{};
    std::string text;
    ASSERT_TRUE(request("send", d.proto, {}, &w, &text)) << text;
    const uint32_t got[3] = {w.p0, w.p1, w.p2};
    EXPECT_EQ(got[d.word] & d.mask, d.value);
  }
}

TEST(ZtXferParams, RefusedNamesAndValues) {
  struct {
    const char* proto;
    const char* param;
    const char* says;
  } refused[] = {
      {"kermit", "crc32=1", "does not apply"},      {"xmodem", "window=4", "does not apply"},
      {"zmodem", "packet-length=100", "does not apply"}, {"kermit", "check=4", "bad value"},
      {"kermit", "timeout=2", "bad value"},          {"zmodem", "subpacket=100", "bad value"},
      {"xmodem", "check=crc32", "bad value"},        {"zezuv", "block-size=64", "bad value"},
      {"bplus", "packet-size=100", "bad value"},     {"zmodem", "colour=red", "unknown parameter"},
      {"ymodem", "attempts=x", "bad value"},
  };
  for (auto& r : refused) {
    SCOPED_TRACE(std::string(r.proto) + " " + r.param);
    Words w{};
    std::string text;
    EXPECT_FALSE(request("send", r.proto, {r.param}, &w, &text));
    EXPECT_NE(text.find(r.says), std::string::npos) << text;
  }
}

TEST(ZtXferParams, HelpPrintsTheUsageAndEveryName) {
  progtest::Outcome r = progtest::Program(std::string(TV_BIN_DIR) + "/zt-xfer", {"--help"}, true).wait();
  EXPECT_EQ(r.status, 0);
  const std::string text = r.out + r.err;
  EXPECT_NE(text.find("usage: zt-xfer send"), std::string::npos) << text;
  for (const char* name : {"block-wait=", "byte-wait=", "crc32=", "escape-all=", "subpacket=", "resume=",
                           "packet-length=", "window=", "block-size=", "packet-size=", "old-b=", "action=",
                           "sender-time=", "name="})
    EXPECT_NE(text.find(name), std::string::npos) << name;
}

}  // namespace
