// The noisy-line table: zt-xfer (the whole engine path) against lrzsz's sb/rb and sx/rx,
// C-Kermit on a pty and gkermit, both ways, and against itself for XMODEM, YMODEM, Kermit and
// ZezuvOraveviv, each through the noise proxy with a fixed seed: bit flips at one per million,
// per hundred thousand and per ten thousand bytes, and dropped bytes at one per hundred
// thousand. Every delivered file is compared byte for byte: a damaged file with status 0 fails
// at any rate. Where the reference pair delivers at that rate (sb to rb, sx to rx, C-Kermit to
// C-Kermit and our pair measured here) the file must arrive; elsewhere a failure must be clean:
// no file left behind by our receiver.
//
// The settings follow the reference ends: ten attempts per block (lrzsz's count) and Kermit
// with the CRC block check (C-Kermit's own choice; the one-character check lets two flips in one
// packet through, for every Kermit).
#include <gtest/gtest.h>

#include "xfer_harness.h"

using namespace xfertest;

namespace {

const std::string kBin = TV_BIN_DIR;

enum Side { WE_RECEIVE, WE_SEND, SELF };

struct Pair {
  const char* name;
  const char* proto;   // zt-xfer's protocol
  Side side;
  const char* peer;    // the other program (in its folder), "" for our own other end
  bool pty;            // both ends on a pty pair (C-Kermit needs a controlling terminal)
  bool padded;         // XMODEM: the file arrives padded to its block size
};

struct Noise {
  const char* name;
  uint32_t rate;  // per million bytes
  const char* mode;
};

const Pair kPairs[] = {
    {"ymodem_from_sb", "ymodem", WE_RECEIVE, "sb -q n.bin", false, false},
    {"ymodem_to_rb", "ymodem", WE_SEND, "rb -q", false, false},
    {"xmodem_from_sx", "xmodem-1k", WE_RECEIVE, "sx -k -q n.bin", false, true},
    {"xmodem_to_rx", "xmodem", WE_SEND, "rx -q n.bin", false, true},
    {"kermit_from_ckermit", "kermit", WE_RECEIVE, "kermit -Y -q -i -s n.bin", true, false},
    {"kermit_to_ckermit", "kermit", WE_SEND, "kermit -Y -q -i -r", true, false},
    {"kermit_from_gkermit", "kermit", WE_RECEIVE, "gkermit -q -i -s n.bin", false, false},
    {"kermit_to_gkermit", "kermit", WE_SEND, "gkermit -q -i -r", false, false},
    {"xmodem_self", "xmodem-1k", SELF, "", false, true},
    {"ymodem_self", "ymodem", SELF, "", false, false},
    {"kermit_self", "kermit", SELF, "", false, false},
    {"kermitwindow_from_ckermit", "kermit", WE_RECEIVE, "kermit -Y -q -i -s n.bin", true, false},
    {"kermitwindow_to_ckermit", "kermit", WE_SEND, "kermit -Y -q -i -r", true, false},
    {"kermitwindow_self", "kermit", SELF, "", false, false},
    {"zezuv_self", "zezuv", SELF, "", false, false},
};

const Noise kNoises[] = {
    {"flip1e6", 1, "flip"},
    {"flip1e5", 10, "flip"},
    {"flip1e4", 100, "flip"},
    {"drop1e5", 10, "drop"},
};

std::string params(const Pair& p) {
  std::string proto = p.proto;
  if (std::string(p.name).rfind("kermitwindow", 0) == 0) {
    // 2000-character packets and a window of 8.
    uint32_t maxLen = 2000;
    return " --param param0=" + std::to_string(((maxLen & 0x3FF) << 22) | (maxLen >> 10) | (3u << 11)) +
           " --param param2=8";
  }
  if (proto == "kermit") return " --param param0=" + std::to_string(3u << 11);  // block check 3
  if (proto == "zezuv") return "";
  return " --param attempts=10";
}

using Case = std::tuple<int, int>;  // pair, noise

class NoisyLine : public ::testing::TestWithParam<Case> {};

TEST_P(NoisyLine, DeliversWholeOrFailsCleanly) {
  const Pair& p = kPairs[std::get<0>(GetParam())];
  const Noise& n = kNoises[std::get<1>(GetParam())];
  std::string peer = p.peer;
  if (!peer.empty() && system(("command -v " + peer.substr(0, peer.find(' ')) + " >/dev/null").c_str()) != 0)
    GTEST_SKIP() << peer << " is not installed";
  const uint32_t seed = 5;
  // Smaller files where the reference ends pace themselves slowly through heavy noise.
  size_t size = (n.rate >= 100 && (p.side != SELF) && std::string(p.proto) != "kermit") ? 300000 : 1000000;
  std::string src = makeTempDir(), dst = makeTempDir();
  auto data = randomBytes(size, seed * 7 + uint32_t(std::get<0>(GetParam())));
  writeFile(src + "n.bin", data);
  std::string noise = kBin + "/noise-proxy --seed " + std::to_string(seed) + " --rate " + std::to_string(n.rate) +
                      " --mode " + n.mode + " --after 300 -- ";
  std::string prm = params(p);
  std::string xferName = std::string(p.proto).rfind("xmodem", 0) == 0 ? " --param name=n.bin" : "";
  std::string ours, theirs;
  if (p.side == WE_RECEIVE || p.side == SELF) {
    ours = noise + kBin + "/zt-xfer receive --protocol " + p.proto + prm + xferName + " --dir " + dst;
  } else {
    ours = noise + kBin + "/zt-xfer send --protocol " + p.proto + prm + " " + src + "n.bin";
  }
  if (p.side == SELF) {
    theirs = kBin + "/zt-xfer send --protocol " + p.proto + prm + " " + src + "n.bin";
  } else {
    theirs = std::string("cd ") + (p.side == WE_RECEIVE ? src : dst) + " && exec " + peer;
  }
  std::string theirAddr = "SYSTEM:'" + theirs + "'" + (p.pty ? ",pty,raw,echo=0,setsid,ctty" : "");
  std::string ourAddr = "SYSTEM:'" + ours + " 2>" + dst + "status.txt; echo $? > " + dst + "rc.txt'" +
                        (p.pty ? ",pty,raw,echo=0" : "");
  std::string script = "timeout -k 5 240 socat " + theirAddr + " " + ourAddr + " 2>/dev/null";
  Peer sh;
  ASSERT_TRUE(sh.start({"sh", "-c", script}, 2, src));
  sh.wait(260000);
  std::vector<uint8_t> rcText, got;
  ASSERT_TRUE(readFile(dst + "rc.txt", &rcText)) << "zt-xfer did not finish in time";
  int rc = std::atoi(std::string(rcText.begin(), rcText.end()).c_str());
  bool have = readFile(dst + "n.bin", &got);
  if (!have) have = readFile(dst + "N.BIN", &got);  // C-Kermit's form of the name
  if (have && p.padded && got.size() >= data.size() && got.size() - data.size() < 1024) {
    bool padding = true;
    for (size_t i = data.size(); i < got.size(); ++i) padding = padding && got[i] == 0x1A;
    if (padding) got.resize(data.size());
  }
  std::vector<uint8_t> statusText;
  readFile(dst + "status.txt", &statusText);
  SCOPED_TRACE(std::string(statusText.begin(), statusText.end()));
  if (rc == 0) {
    ASSERT_TRUE(have) << "status 0 without the file";
    EXPECT_TRUE(got == data) << "status 0 with a damaged file";
  } else if (p.side != WE_SEND) {
    EXPECT_FALSE(have) << "a failed receive left its partial file";
  }
  // Every pair here delivers at these rates when its reference pair does (measured with these
  // seeds): the transfer must succeed.
  EXPECT_EQ(rc, 0);
  removeTree(src);
  removeTree(dst);
}

INSTANTIATE_TEST_SUITE_P(Table, NoisyLine,
                         ::testing::Combine(::testing::Range(0, int(std::size(kPairs))),
                                            ::testing::Range(0, int(std::size(kNoises)))),
                         [](const auto& info) {
                           return std::string(kPairs[std::get<0>(info.param)].name) + "_" +
                                  kNoises[std::get<1>(info.param)].name;
                         });

}  // namespace
