// ZMODEM through the noise proxy at fixed seeds: zt-xfer against sz and rz in both directions
// and against itself, with bit flips at one per million, per 100 000 and per 10 000 bytes and
// with dropped bytes at one per 100 000. Each seed first runs the reference pair (sz to rz)
// on the same line: wherever it delivers the file intact, ours must too. At any rate a status
// 0 means the file is intact byte for byte, and a failed receive leaves no partial file.
#include <gtest/gtest.h>

#include "xfer_harness.h"

using namespace xfertest;

namespace {

const std::string kBin = TV_BIN_DIR;

enum class Ends { FromSz, ToRz, Self };

struct NoiseRow {
  const char* name;
  Ends ends;
  const char* mode;  // noise-proxy --mode
  uint32_t rate;     // spoiled bytes per million
};

struct Outcome {
  int rc = -1;  // zt-xfer's exit code (our receiver's, or our sender's towards rz)
  bool intact = false, present = false;
};

std::string noise(const NoiseRow& r, int seed) {
  return kBin + "/noise-proxy --seed " + std::to_string(seed) + " --mode " + r.mode + " --rate " +
         std::to_string(r.rate) + " --after 300 -- ";
}

// Runs the shell commands PEER and OURS joined by socat (the noise goes in front of OURS); the
// exit code of OURS, collected in RCFILE. Bounded: timeout ends a run that hangs.
int join(const std::string& peer, const std::string& ours, const std::string& rcFile) {
  std::string script = "timeout 240 socat SYSTEM:'" + peer + "' SYSTEM:'" + ours + "; echo $? > " + rcFile +
                       "',nofork 2>/dev/null";
  Peer p;
  if (!p.start({"sh", "-c", script}, 2, "")) return -1;
  p.wait(300000);
  std::vector<uint8_t> t;
  if (!readFile(rcFile, &t)) return -1;
  return std::atoi(std::string(t.begin(), t.end()).c_str());
}

Outcome check(const std::string& path, const std::vector<uint8_t>& data, int rc) {
  Outcome r;
  r.rc = rc;
  std::vector<uint8_t> got;
  r.present = readFile(path, &got);
  r.intact = r.present && got == data;
  return r;
}

class ZmodemNoise : public ::testing::TestWithParam<NoiseRow> {};

TEST_P(ZmodemNoise, IntactWhereTheReferenceIsAndNeverCorrupt) {
  const NoiseRow& row = GetParam();
  const std::string zt = kBin + "/zt-xfer";
  for (int seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string src = makeTempDir(), ref = makeTempDir(), dst = makeTempDir();
    auto data = randomBytes(2 * 1024 * 1024, uint32_t(100 + seed));
    writeFile(src + "z.bin", data);
    std::string n = noise(row, seed);

    Outcome reference = check(ref + "z.bin", data,
                          join("cd " + src + " && sz -q z.bin", n + "sh -c \"cd " + ref + " && exec rz -q -y\"",
                               ref + "rc"));
    Outcome ours;
    switch (row.ends) {
      case Ends::FromSz:
        ours = check(dst + "z.bin", data,
                     join("cd " + src + " && sz -q z.bin",
                          n + zt + " receive --protocol zmodem --dir " + dst + " 2>" + dst + "status", dst + "rc"));
        break;
      case Ends::ToRz:
        ours = check(dst + "z.bin", data,
                     join("cd " + dst + " && rz -q -y",
                          n + zt + " send --protocol zmodem " + src + "z.bin 2>" + ref + "status", dst + "rc"));
        break;
      case Ends::Self:
        ours = check(dst + "z.bin", data,
                     join(zt + " send --protocol zmodem " + src + "z.bin 2>/dev/null",
                          n + zt + " receive --protocol zmodem --dir " + dst + " 2>" + dst + "status", dst + "rc"));
        break;
    }
    if (reference.intact) {
      EXPECT_TRUE(ours.intact) << "sz to rz delivered the file on this line, we did not (exit " << ours.rc << ")";
    }
    if (ours.rc == 0) {
      EXPECT_TRUE(ours.intact) << "status 0 with a damaged or missing file";
    } else if (row.ends != Ends::ToRz) {
      EXPECT_FALSE(ours.present) << "a failed receive left its partial file";
    }
    removeTree(src);
    removeTree(ref);
    removeTree(dst);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ZmodemNoise,
    ::testing::Values(NoiseRow{"from_sz_flip_1e6", Ends::FromSz, "flip", 1},
                      NoiseRow{"from_sz_flip_1e5", Ends::FromSz, "flip", 10},
                      NoiseRow{"from_sz_flip_1e4", Ends::FromSz, "flip", 100},
                      NoiseRow{"from_sz_drop_1e5", Ends::FromSz, "drop", 10},
                      NoiseRow{"to_rz_flip_1e6", Ends::ToRz, "flip", 1},
                      NoiseRow{"to_rz_flip_1e5", Ends::ToRz, "flip", 10},
                      NoiseRow{"to_rz_flip_1e4", Ends::ToRz, "flip", 100},
                      NoiseRow{"to_rz_drop_1e5", Ends::ToRz, "drop", 10},
                      NoiseRow{"self_flip_1e6", Ends::Self, "flip", 1},
                      NoiseRow{"self_flip_1e5", Ends::Self, "flip", 10},
                      NoiseRow{"self_flip_1e4", Ends::Self, "flip", 100},
                      NoiseRow{"self_drop_1e5", Ends::Self, "drop", 10}),
    [](const auto& info) { return std::string(info.param.name); });

// Sending to rz, which offers CRC-32 in its ZRINIT, at one dropped byte in 10 000: our frames
// are 32-bit ones (a binary header of kind "C"; no CRC-16 binary header goes out), and each send
// ends intact or failed and said so.
TEST(ZmodemToRz, DroppedBytesMeetThirtyTwoBitFrames) {
  const std::string zt = kBin + "/zt-xfer";
  for (int seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string src = makeTempDir(), dst = makeTempDir();
    auto data = randomBytes(512 * 1024, uint32_t(200 + seed));
    writeFile(src + "z.bin", data);
    NoiseRow row{"to_rz_drop_1e4", Ends::ToRz, "drop", 100};
    // socat's -R keeps what comes from our side (through the noise) towards rz.
    std::string script = "timeout 240 socat -R " + src + "sent.bin SYSTEM:'cd " + dst + " && exec rz -q -y' SYSTEM:'" +
                         noise(row, seed) + zt + " send --protocol zmodem " + src + "z.bin 2>" + src +
                         "status; echo $? > " + src + "rc' 2>/dev/null";
    Peer p;
    ASSERT_TRUE(p.start({"sh", "-c", script}, 2, ""));
    p.wait(300000);
    std::vector<uint8_t> rcText, sent, got;
    ASSERT_TRUE(readFile(src + "rc", &rcText)) << "zt-xfer did not finish in time";
    ASSERT_TRUE(readFile(src + "sent.bin", &sent));
    const std::string wire(sent.begin(), sent.end());
    EXPECT_NE(wire.find("*\x18" "C"), std::string::npos) << "no 32-bit frame went out";
    EXPECT_EQ(wire.find("*\x18" "A"), std::string::npos) << "a CRC-16 binary header went out";
    int rc = std::atoi(std::string(rcText.begin(), rcText.end()).c_str());
    if (rc == 0) {
      ASSERT_TRUE(readFile(dst + "z.bin", &got));
      EXPECT_TRUE(got == data) << "status 0 with a damaged file";
    }
    removeTree(src);
    removeTree(dst);
  }
}

}  // namespace
