// The work an emulation does for a received byte follows the cells it changes or the row it
// works on, never the size of the screen: the same random stream into a 24x80 and a 200x250
// screen costs about the same screen work a byte (rows and cells written, scanned or moved,
// counted by the screen layer), for every emulation.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness.h"

namespace {

using enginetest::Harness;

// Random bytes (xorshift: the same stream every run); with escapes, every fourth byte is an
// ESC, so the escape and control sequences of every emulation come often.
std::string randomBytes(size_t n, bool escapes) {
  uint32_t s = 2463534242u;
  std::string out(n, '\0');
  for (auto& c : out) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    c = char(s >> 11);
    if (escapes && (s & 3) == 0) c = '\x1b';
  }
  return out;
}

double workPerByte(const char* emulation, int rows, int cols, const std::string& bytes) {
  Harness h(emulation);
  EXPECT_EQ(h.term().resize(rows, cols), 0);
  const uint64_t before = engine::screenWork();
  h.feed(bytes);
  return double(engine::screenWork() - before) / double(bytes.size());
}

TEST(EmulationCost, RandomBytesCostTheSameOnABigScreen) {
  // The big screen has 8 times the rows and 26 times the cells; a byte may cost a little more
  // there (a longer row, a clear of more rows), never in proportion to the screen.
  constexpr double kBound = 3.0;
  for (bool escapes : {false, true}) {
    const std::string bytes = randomBytes(64 * 1024, escapes);
    for (const char* name : {"TTY", "ANSI", "VT52", "VT100", "VT102", "VT220", "VT320", "TV925", "TV950",
                             "CompuServe", "WANG", "RENX3278", "IBM3278", "IBM3101", "ADM3A", "RIPscrip"}) {
      SCOPED_TRACE(std::string(name) + (escapes ? ", escape-heavy" : ""));
      double small = workPerByte(name, 24, 80, bytes);
      double big = workPerByte(name, 200, 250, bytes);
      std::printf("%-11s %-7s %8.2f %8.2f work a byte (24x80, 200x250)\n", name, escapes ? "escapes" : "random",
                  small, big);
      ASSERT_GT(small, 0.0);
      EXPECT_LE(big / small, kBound);
    }
  }
}

}  // namespace
