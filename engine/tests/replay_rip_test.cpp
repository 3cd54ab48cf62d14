// RIPscrip through zt-replay: a real engine thread and the real received-byte path, with
// zt-replay answering as the RIPscrip window does. Long command lines, a stream of commands
// that hold the line for the window, and random bytes all run to their end, and the text
// after them is on the screen.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_harness.h"
#include "rip_streams.h"

namespace {

using enginetest::randomBytes;
std::string line(size_t letters) { return enginetest::ripLine(letters) + "\r\n"; }

// Ends whatever the input left open (a command, a sequence), then homes, clears and writes.
const char kAfter[] = "\r\n\033[0m\033[H\033[2Jafter";

}  // namespace

TEST(ReplayRip, StreamsThatHoldTheLineRunToTheEnd) {
  std::string flushes;
  for (int i = 0; i < 300; ++i) flushes += "!|e\r\n!|H\r\n!|*\r\n!|g\r\n";
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"196-byte line", line(191)},
      {"197-byte line", line(192)},
      {"4000-byte line", line(3995)},
      {"lines of every length", [] {
         std::string s;
         for (size_t n = 150; n < 260; ++n) s += line(n);
         return s;
       }()},
      {"flush and reset commands", flushes},
      {"random bytes", randomBytes(1 << 20, 5)},
  };
  char dir[] = "/tmp/zt-replay-rip-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const auto& c : cases) {
    std::string file = std::string(dir) + "/in.bin";
    {
      std::ofstream f(file, std::ios::binary | std::ios::trunc);
      f << c.input << kAfter;
    }
    progtest::Outcome r =
        progtest::Program(std::string(TV_BIN_DIR) + "/zt-replay", {"--emulation", "RIPscrip", file}).wait();
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    std::istringstream lines(r.out);
    std::string first;
    std::getline(lines, first);
    EXPECT_EQ(first, "after") << c.name;
    unlink(file.c_str());
  }
  rmdir(dir);
}
