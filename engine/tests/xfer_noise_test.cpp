// The whole path through zt-xfer (engine thread, request blocks, manager, driver) against
// lrzsz, clean and through the noise proxy: the file arrives intact with status 0, or the
// transfer fails and leaves no partial file (partial files are not kept). Never a corrupt
// file with status 0.
#include <gtest/gtest.h>

#include "xfer_harness.h"

using namespace xfertest;

namespace {

const std::string kBin = TV_BIN_DIR;

int runShell(const std::string& script) {
  Peer p;
  if (!p.start({"sh", "-c", script}, 2, "")) return -1;
  return p.wait(180000);
}

struct NoiseCase {
  const char* name;
  bool toUs;          // lrzsz sends, zt-xfer receives
  const char* proto;  // zt-xfer's protocol
  const char* peer;   // the lrzsz command
  uint32_t rate;      // spoiled bytes per million
};

class ThroughZtXfer : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(ThroughZtXfer, IntactOrFailedNeverCorrupt) {
  const NoiseCase& c = GetParam();
  for (int seed = 1; seed <= (c.rate ? 3 : 1); ++seed) {
    SCOPED_TRACE(seed);
    std::string src = makeTempDir(), dst = makeTempDir();
    auto data = randomBytes(200000, uint32_t(seed));
    writeFile(src + "n.bin", data);
    std::string noise = c.rate ? kBin + "/noise-proxy --seed " + std::to_string(seed) + " --rate " +
                                     std::to_string(c.rate) + " --after 300 -- "
                               : std::string();
    std::string ours, theirs;
    if (c.toUs) {
      ours = noise + kBin + "/zt-xfer receive --protocol " + c.proto + " --param timeout=3 --dir " + dst;
      theirs = std::string("cd ") + src + " && " + c.peer + " n.bin";
    } else {
      ours = noise + kBin + "/zt-xfer send --protocol " + c.proto + " --param timeout=3 " + src + "n.bin";
      theirs = std::string("cd ") + dst + " && " + c.peer;
    }
    std::string script = "socat SYSTEM:'" + theirs + "' SYSTEM:'" + ours + " 2>" + dst + "status.txt; echo $? > " +
                         dst + "rc.txt',nofork 2>/dev/null";
    runShell(script);
    std::vector<uint8_t> rcText, got;
    ASSERT_TRUE(readFile(dst + "rc.txt", &rcText));
    int rc = std::atoi(std::string(rcText.begin(), rcText.end()).c_str());
    bool have = readFile(dst + "n.bin", &got);
    if (rc == 0) {
      ASSERT_TRUE(have);
      EXPECT_EQ(got, data);
    } else if (c.toUs) {
      EXPECT_FALSE(have) << "a failed receive left its partial file";
    }
    if (!c.rate) {
      EXPECT_EQ(rc, 0);
    }
    removeTree(src);
    removeTree(dst);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ThroughZtXfer,
    ::testing::Values(NoiseCase{"zmodem_in", true, "zmodem", "sz -q", 0},
                      NoiseCase{"zmodem_out", false, "zmodem", "rz -q -y", 0},
                      NoiseCase{"ymodem_in", true, "ymodem", "sb -q", 0},
                      NoiseCase{"zmodem_in_noisy", true, "zmodem", "sz -q", 30},
                      NoiseCase{"zmodem_out_noisy", false, "zmodem", "rz -q -y", 30},
                      NoiseCase{"ymodem_in_noisy", true, "ymodem", "sb -q", 20}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
