// Kermit on a heavily damaged line (one flipped bit in a thousand bytes, the noise proxy with
// fixed seeds): between our own ends and against C-Kermit both ways with zt-xfer's own settings,
// each transfer ends with the file intact, or failed and said so (our receiver leaves no file);
// never status 0 with a wrong file. With the one-character block check, which lets damage
// through, our receiver still never ends with status 0 and a file of another length than the
// sender announced (damage that keeps the length is beyond what that check can see).
#include <gtest/gtest.h>

#include "xfer_harness.h"

using namespace xfertest;

namespace {

const std::string kBin = TV_BIN_DIR;

enum Side { SELF, WE_RECEIVE, WE_SEND };

struct KermitNoiseCase {
  const char* name;
  Side side;
  const char* peer;    // C-Kermit's command (in its folder), "" for our own other end
  const char* params;  // zt-xfer's, both of our ends
  int seeds;
  bool lengthOnly;     // only the length is sure to be checked
};

class KermitNoise : public ::testing::TestWithParam<KermitNoiseCase> {};

TEST_P(KermitNoise, IntactOrFailedNeverAWrongFile) {
  const KermitNoiseCase& c = GetParam();
  std::string peer = c.peer;
  if (!peer.empty() && system("command -v kermit >/dev/null") != 0) GTEST_SKIP() << "kermit is not installed";
  for (int seed = 1; seed <= c.seeds; ++seed) {
    SCOPED_TRACE(seed);
    std::string src = makeTempDir(), dst = makeTempDir();
    auto data = randomBytes(60000, uint32_t(seed) * 13);
    writeFile(src + "n.bin", data);
    std::string noise = kBin + "/noise-proxy --seed " + std::to_string(seed) + " --rate 1000 --mode flip --after 300 -- ";
    std::string prm = c.params;
    // Our end runs from a script inside the noise proxy, which writes the exit code: it is
    // there once socat ends.
    std::string ourCommand = c.side == WE_SEND
                                 ? kBin + "/zt-xfer send --protocol kermit" + prm + " " + src + "n.bin"
                                 : kBin + "/zt-xfer receive --protocol kermit" + prm + " --dir " + dst;
    std::string script = ourCommand + " 2>" + dst + "status.txt\necho $? > " + dst + "rc.txt\n";
    writeFile(src + "ours.sh", std::vector<uint8_t>(script.begin(), script.end()));
    std::string ours = noise + "sh " + src + "ours.sh", theirs;
    if (c.side == WE_SEND)
      theirs = "cd " + dst + " && exec " + peer;
    else
      theirs = c.side == SELF ? kBin + "/zt-xfer send --protocol kermit" + prm + " " + src + "n.bin"
                              : "cd " + src + " && exec " + peer;
    const bool pty = c.side != SELF;  // C-Kermit needs a controlling terminal
    std::string theirAddr = "SYSTEM:'" + theirs + "'" + (pty ? ",pty,raw,echo=0,setsid,ctty" : "");
    std::string ourAddr = "SYSTEM:'" + ours + "'" + (pty ? ",pty,raw,echo=0" : "");
    Peer sh;
    ASSERT_TRUE(sh.start({"sh", "-c", "timeout -k 5 240 socat " + theirAddr + " " + ourAddr + " 2>/dev/null"}, 2, src));
    sh.wait(260000);
    std::vector<uint8_t> rcText, got, statusText;
    ASSERT_TRUE(readFile(dst + "rc.txt", &rcText)) << "zt-xfer did not finish in time";
    readFile(dst + "status.txt", &statusText);
    SCOPED_TRACE(std::string(statusText.begin(), statusText.end()));
    ASSERT_NE(std::string(statusText.begin(), statusText.end()).find("status "), std::string::npos)
        << "zt-xfer did not run the transfer";
    int rc = std::atoi(std::string(rcText.begin(), rcText.end()).c_str());
    bool have = readFile(dst + "n.bin", &got);
    if (!have) have = readFile(dst + "N.BIN", &got);  // C-Kermit's form of the name
    if (rc == 0) {
      ASSERT_TRUE(have) << "status 0 without the file";
      EXPECT_EQ(got.size(), data.size()) << "status 0 with a file of another length";
      if (!c.lengthOnly) EXPECT_TRUE(got == data) << "status 0 with a wrong file";
    } else if (c.side != WE_SEND) {
      EXPECT_FALSE(have) << "a failed receive left its partial file";
    }
    removeTree(src);
    removeTree(dst);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HeavyNoise, KermitNoise,
    ::testing::Values(KermitNoiseCase{"self_one_character_check", SELF, "", " --param check=1", 8, true},
                      KermitNoiseCase{"self", SELF, "", "", 3, false},
                      KermitNoiseCase{"to_ckermit", WE_SEND, "kermit -Y -q -i -r", "", 3, false},
                      KermitNoiseCase{"from_ckermit", WE_RECEIVE, "kermit -Y -q -i -s n.bin", "", 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
