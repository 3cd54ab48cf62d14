// Script runner shared by the emulation tests: bytes in, then the first screen rows (blanks
// and the never-written blank 0xFF shown as spaces, trailing spaces cut), the cursor and the
// replies to the host, byte for byte.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace enginetest {

struct Script {
  const char* name;
  const char* emulation;
  std::string input;
  std::vector<std::string> rows;
  int row, col;
  std::string replies = "";
};

inline std::string repeat(char c, int n) { return std::string(size_t(n), c); }

inline std::string screenRow(Harness& h, int r) {
  Terminal& t = h.term();
  std::string s(reinterpret_cast<const char*>(t.rowText(r)), t.rowLength(r));
  for (char& c : s)
    if (uint8_t(c) == 0xFF) c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class Scripts : public ::testing::TestWithParam<Script> {};

TEST_P(Scripts, Run) {
  const Script& s = GetParam();
  Harness h(s.emulation);
  h.feed(s.input);
  for (size_t i = 0; i < s.rows.size(); ++i) EXPECT_EQ(screenRow(h, int(i)), s.rows[i]) << "row " << i;
  EXPECT_EQ(h.term().curRow, s.row);
  EXPECT_EQ(h.term().curCol, s.col);
  h.link.flushPort();
  EXPECT_EQ(h.link.replies, s.replies);
}

// Terminal keys: key mode bits set in the settings block.
inline void setKeyMode(Harness& h, uint32_t extra = 0) {
  uint8_t block[280];
  std::memcpy(block, h.term().settings.bytes.data(), 280);
  block[0] |= 2;
  for (int i = 0; i < 4; ++i) block[i] |= uint8_t(extra >> (8 * i));
  h.term().applySettings(block);
}

// A printer that records what the print controller hands it.
struct RecordingPrinter {
  std::string text, passed;
  int docs = 0;
  PrintSinkFactory factory() {
    return [this] {
      struct Sink : PrintSink {
        RecordingPrinter* p;
        explicit Sink(RecordingPrinter* r) : p(r) {}
        int startDoc(const std::string&) override { return 1; }
        int linesPerPage() override { return 60; }
        int text(const char* s, size_t n) override {
          p->text.append(s, n);
          return 1;
        }
        int carriageReturn() override { return 1; }
        int lineFeed() override {
          p->text += '\n';
          return 1;
        }
        int endPage() override { return 1; }
        int startPage() override { return 1; }
        int passThrough(const uint8_t* d, size_t n) override {
          p->passed.append(reinterpret_cast<const char*>(d), n);
          return 1;
        }
        int endDoc() override {
          ++p->docs;
          return 1;
        }
      };
      return std::unique_ptr<PrintSink>(new Sink(this));
    };
  }
};

}  // namespace enginetest
