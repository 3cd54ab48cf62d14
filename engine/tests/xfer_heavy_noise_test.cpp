// Transfers on a heavily damaged line (one flipped bit in a thousand bytes, the noise proxy with
// fixed seeds). Kermit between our own ends and against C-Kermit both ways with zt-xfer's own
// settings, XMODEM-1K and YMODEM between our own ends: each ends with the file intact, or failed
// and said so (our receiver leaves no file); never status 0 with a wrong file. With Kermit's
// one-character block check, which lets damage through, our receiver still never ends with
// status 0 and a file of another length than the sender announced (damage that keeps the length
// is beyond what that check can see). X/YMODEM must deliver with these seeds: a damaged block
// start is answered once the line is quiet, a damaged answer sends the block again, and 1K
// blocks the line keeps spoiling go on as 128-byte blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include "xfer_harness.h"

using namespace xfertest;

namespace {

const std::string kBin = TV_BIN_DIR;

enum Side { SELF, WE_RECEIVE, WE_SEND };

struct HeavyCase {
  const char* name;
  const char* proto;   // zt-xfer's protocol
  Side side;
  const char* peer;    // C-Kermit's command (in its folder), "" for our own other end
  const char* params;  // zt-xfer's, both of our ends
  int seeds;
  bool lengthOnly;     // only the length is sure to be checked
  bool mustDeliver;
};

class HeavyNoise : public ::testing::TestWithParam<HeavyCase> {};

TEST_P(HeavyNoise, IntactOrFailedNeverAWrongFile) {
  const HeavyCase& c = GetParam();
  std::string peer = c.peer;
  if (!peer.empty() && system("command -v kermit >/dev/null") != 0) GTEST_SKIP() << "kermit is not installed";
  const std::string zt = kBin + "/zt-xfer ", proto = std::string("--protocol ") + c.proto + c.params;
  for (int seed = 1; seed <= c.seeds; ++seed) {
    SCOPED_TRACE(seed);
    std::string src = makeTempDir(), dst = makeTempDir();
    auto data = randomBytes(c.side == SELF && !c.lengthOnly ? 150000 : 60000, uint32_t(seed) * 13);
    writeFile(src + "n.bin", data);
    std::string noise = kBin + "/noise-proxy --seed " + std::to_string(seed) + " --rate 1000 --mode flip --after 300 -- ";
    // Our end runs from a script inside the noise proxy, which writes the exit code: it is
    // there once socat ends.
    std::string ourCommand = c.side == WE_SEND ? zt + "send " + proto + " " + src + "n.bin"
                                               : zt + "receive " + proto + " --param name=n.bin --dir " + dst;
    std::string script = ourCommand + " 2>" + dst + "status.txt\necho $? > " + dst + "rc.txt\n";
    writeFile(src + "ours.sh", std::vector<uint8_t>(script.begin(), script.end()));
    std::string ours = noise + "sh " + src + "ours.sh", theirs;
    if (c.side == SELF)
      theirs = zt + "send " + proto + " " + src + "n.bin";
    else
      theirs = "cd " + (c.side == WE_SEND ? dst : src) + " && exec " + peer;
    const bool pty = c.side != SELF;  // C-Kermit needs a controlling terminal
    std::string theirAddr = "SYSTEM:'" + theirs + "'" + (pty ? ",pty,raw,echo=0,setsid,ctty" : "");
    std::string ourAddr = "SYSTEM:'" + ours + "'" + (pty ? ",pty,raw,echo=0" : "");
    Peer sh;
    ASSERT_TRUE(sh.start({"sh", "-c", "timeout -k 5 240 socat " + theirAddr + " " + ourAddr + " 2>/dev/null"}, 2, src));
    sh.wait(260000);
    std::vector<uint8_t> rcText, got, statusText;
    // socat may end (and end the noise proxy) before our end has: its script still writes the
    // exit code when it does.
    for (int i = 0; i < 2400 && !readFile(dst + "rc.txt", &rcText); ++i) usleep(50000);
    ASSERT_FALSE(rcText.empty()) << "zt-xfer did not finish in time";
    readFile(dst + "status.txt", &statusText);
    SCOPED_TRACE(std::string(statusText.begin(), statusText.end()));
    ASSERT_NE(std::string(statusText.begin(), statusText.end()).find("status "), std::string::npos)
        << "zt-xfer did not run the transfer";
    int rc = std::atoi(std::string(rcText.begin(), rcText.end()).c_str());
    bool have = readFile(dst + "n.bin", &got);
    if (!have) have = readFile(dst + "N.BIN", &got);  // C-Kermit's form of the name
    // XMODEM pads the last block.
    if (have && std::string(c.proto) == "xmodem-1k" && got.size() > data.size() && got.size() - data.size() < 1024)
      got.resize(data.size());
    if (rc == 0) {
      ASSERT_TRUE(have) << "status 0 without the file";
      EXPECT_EQ(got.size(), data.size()) << "status 0 with a file of another length";
      if (!c.lengthOnly) {
        EXPECT_TRUE(got == data) << "status 0 with a wrong file";
      }
    } else if (c.side != WE_SEND) {
      EXPECT_FALSE(have) << "a failed receive left its partial file";
    }
    if (c.mustDeliver) {
      EXPECT_EQ(rc, 0);
    }
    removeTree(src);
    removeTree(dst);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FlipsOneInAThousand, HeavyNoise,
    ::testing::Values(HeavyCase{"kermit_self_one_character_check", "kermit", SELF, "", " --param check=1", 8, true, false},
                      HeavyCase{"kermit_self", "kermit", SELF, "", "", 3, false, false},
                      HeavyCase{"kermit_to_ckermit", "kermit", WE_SEND, "kermit -Y -q -i -r", "", 3, false, false},
                      HeavyCase{"kermit_from_ckermit", "kermit", WE_RECEIVE, "kermit -Y -q -i -s n.bin", "", 3, false,
                                false},
                      HeavyCase{"ymodem_self", "ymodem", SELF, "", "", 3, false, true},
                      HeavyCase{"xmodem_1k_self", "xmodem-1k", SELF, "", "", 3, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
