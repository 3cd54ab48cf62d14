// XMODEM-1K and YMODEM between our own ends on a heavily damaged line (one flipped bit in a
// thousand bytes, the noise proxy with fixed seeds): a damaged block start is answered as soon
// as the line is quiet, a damaged answer sends the block again, and 1K blocks the line keeps
// spoiling go as 128-byte blocks. Each file arrives intact (these seeds deliver), and never
// with status 0 and damage; a failed receive leaves no file.
#include <gtest/gtest.h>

#include "xfer_harness.h"

using namespace xfertest;

namespace {

const std::string kBin = TV_BIN_DIR;

struct BlockNoiseCase {
  const char* name;
  const char* proto;
  const char* params;
};

class BlockNoise : public ::testing::TestWithParam<BlockNoiseCase> {};

TEST_P(BlockNoise, DeliversOrFailsCleanly) {
  const BlockNoiseCase& c = GetParam();
  for (int seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    std::string src = makeTempDir(), dst = makeTempDir();
    auto data = randomBytes(150000, uint32_t(seed) * 17);
    writeFile(src + "n.bin", data);
    std::string noise = kBin + "/noise-proxy --seed " + std::to_string(seed) + " --rate 1000 --mode flip --after 300 -- ";
    // Our receiver runs from a script inside the noise proxy, which writes the exit code.
    std::string script = kBin + "/zt-xfer receive --protocol " + c.proto + c.params + " --dir " + dst + " 2>" + dst +
                         "status.txt\necho $? > " + dst + "rc.txt\n";
    writeFile(src + "ours.sh", std::vector<uint8_t>(script.begin(), script.end()));
    std::string sender = kBin + "/zt-xfer send --protocol " + c.proto + c.params + " " + src + "n.bin";
    Peer sh;
    ASSERT_TRUE(sh.start({"sh", "-c", "timeout -k 5 240 socat SYSTEM:'" + sender + "' SYSTEM:'" + noise + "sh " + src +
                                          "ours.sh' 2>/dev/null"},
                         2, src));
    sh.wait(260000);
    std::vector<uint8_t> rcText, got, statusText;
    ASSERT_TRUE(readFile(dst + "rc.txt", &rcText)) << "zt-xfer did not finish in time";
    readFile(dst + "status.txt", &statusText);
    SCOPED_TRACE(std::string(statusText.begin(), statusText.end()));
    int rc = std::atoi(std::string(rcText.begin(), rcText.end()).c_str());
    bool have = readFile(dst + "n.bin", &got);
    if (have && got.size() > data.size() && got.size() - data.size() < 1024) got.resize(data.size());  // padding
    if (rc == 0) {
      ASSERT_TRUE(have) << "status 0 without the file";
      EXPECT_TRUE(got == data) << "status 0 with a damaged file";
    } else {
      EXPECT_FALSE(have) << "a failed receive left its partial file";
    }
    EXPECT_EQ(rc, 0);
    removeTree(src);
    removeTree(dst);
  }
}

INSTANTIATE_TEST_SUITE_P(HeavyNoise, BlockNoise,
                         ::testing::Values(BlockNoiseCase{"ymodem", "ymodem", ""},
                                           BlockNoiseCase{"xmodem_1k", "xmodem-1k", " --param name=n.bin"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
