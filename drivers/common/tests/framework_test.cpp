// The framework's pure parts: the command splitter, the value helpers, the parity detector,
// the thread ranks, character values of the pages, and device lock files.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "drvcommon/command.h"
#include "drvcommon/comm_device.h"
#include "drvcommon/line.h"
#include "drvcommon/page.h"

namespace {

// Checks the framework's helpers mostly through tables of inputs and expected results, so a new
// case is usually one more row. The path and lock tests use the real system instead: a
// pseudo-terminal, lock files on disk and the process's own id. The lock test is one sequence in
// which each step starts from the state the step before left.
TEST(CommandParser, SplitsVerbKeyAndValue) {
  struct Case {
    const char* text;
    uint16_t status;
    drv::Verb verb;
    const char* key;
    const char* value;
  } cases[] = {
      {"SET XON_CHAR=17", 0, drv::Verb::Set, "XON_CHAR", "17"},
      {"set xon_char 17", 0, drv::Verb::Set, "xon_char", "17"},
      {"SET AUTODETECT= 1", 0, drv::Verb::Set, "AUTODETECT", "1"},
      {"SET K=a b c", 0, drv::Verb::Set, "K", "a b c"},
      {"SET =5", 0, drv::Verb::Set, "", "5"},  // no key: left to the key table (21)
      {"SET K=", 19, drv::Verb::Set, "", ""},
      {"SET K=   ", 19, drv::Verb::Set, "", ""},
      {"SET K", 19, drv::Verb::Set, "", ""},
      {"SETK=1", 19, drv::Verb::Set, "", ""},
      {"QUERY ERRORS", 0, drv::Verb::Query, "ERRORS", ""},
      {"Query AutoDetect", 0, drv::Verb::Query, "AutoDetect", ""},
      {"QUERY", 0, drv::Verb::Query, "", ""},
      {"Send Break", 0, drv::Verb::Send, "Break", ""},
      {"GIVEUP", 0, drv::Verb::GiveUp, "", ""},
      {"takeover now", 0, drv::Verb::TakeOver, "", ""},
      {"", 21, drv::Verb::Set, "", ""},
      {"HELLO", 19, drv::Verb::Set, "", ""},
  };
  for (const auto& c : cases) {
    drv::Command cmd = drv::parseCommand(c.text);
    EXPECT_EQ(cmd.status, c.status) << c.text;
    // Rows with a failing status carry filler in the other columns, so those are compared only on
    // success.
    if (c.status == 0) {
      EXPECT_EQ(cmd.verb, c.verb) << c.text;
      EXPECT_EQ(cmd.key, c.key) << c.text;
      EXPECT_EQ(cmd.value, c.value) << c.text;
    }
  }
  EXPECT_EQ(drv::parseCommand(nullptr).status, 21);
  EXPECT_EQ(drv::parseCommand(std::string(99, 'Q').c_str()).status, 19);  // an unknown word, not too long
  // "QUERY " is 6 characters: with 93 more the command is 99 long and accepted, with 94 it is 100
  // and refused.
  EXPECT_EQ(drv::parseCommand(("QUERY " + std::string(93, 'K')).c_str()).status, 0);
  EXPECT_EQ(drv::parseCommand(("QUERY " + std::string(94, 'K')).c_str()).status, 19);
}

TEST(CommandParser, Values) {
  uint32_t v = 7;
  EXPECT_TRUE(drv::parseStrictUnsigned(" 255", 255, &v));
  EXPECT_EQ(v, 255u);
  // A leading space is allowed, a trailing one is not, and 256 is just over the limit passed in.
  for (const char* bad : {"256", "17x", "", "  ", "-1", "1 ", "99999999999999999999"})
    EXPECT_FALSE(drv::parseStrictUnsigned(bad, 255, &v)) << bad;
  EXPECT_EQ(drv::parseLooseUnsigned("12ab"), 12u);
  EXPECT_EQ(drv::parseLooseUnsigned("x"), 0u);
  // The loose form stops at the first non-digit and holds at the largest 32-bit value instead of
  // wrapping.
  EXPECT_EQ(drv::parseLooseUnsigned("99999999999999999999"), 0xFFFFFFFFu);
  char a[4];
  // "abc" needs four bytes with its terminator, so a buffer of three is refused.
  EXPECT_EQ(drv::putAnswer(a, 4, "abc"), 0);
  EXPECT_EQ(drv::putAnswer(a, 3, "abc"), 21);
  EXPECT_EQ(drv::putAnswer(nullptr, 0, ""), 21);
}

// The rows follow from counting one bits: 0xC1 has three (odd), 0xC3 four (even), 0x41 two. Two
// odd bytes with the top bit set decide odd; 0x41 then 0xC1 disagree, so there is no parity. 0x41
// twice never sets the top bit and a lone 0x80 is too little, so both stay undecided.
TEST(ParityDetector, Decisions) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint8_t decision;
  } cases[] = {
      {{0xC1, 0xC1}, drv::ParityDetector::kOdd},
      {{0x41, 0xC1}, drv::ParityDetector::kNone},
      {{0x41, 0x41}, drv::ParityDetector::kUndecided},
      {{0xC3, 0xC3}, drv::ParityDetector::kEven},
      {{0x80}, drv::ParityDetector::kUndecided},
  };
  for (const auto& c : cases) {
    drv::ParityDetector d;
    d.reset();
    for (uint8_t b : c.bytes)
      if (!d.decided()) d.feed(b);
    EXPECT_EQ(d.decision(), c.decision);
  }
}

TEST(ThreadRanks, FromThePrioritySetting) {
  using drv::ThreadRank;
  struct Case {
    uint16_t setting;
    ThreadRank reader, writer;
  } cases[] = {
      {4, ThreadRank::Highest, ThreadRank::Highest},
      {3, ThreadRank::TimeCritical, ThreadRank::TimeCritical},
      {0, ThreadRank::Highest, ThreadRank::AboveNormal},
      {2, ThreadRank::TimeCritical, ThreadRank::Highest},
      {8, ThreadRank::Highest, ThreadRank::AboveNormal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drv::readerRank(c.setting), c.reader) << c.setting;
    EXPECT_EQ(drv::writerRank(c.setting), c.writer) << c.setting;
  }
}

// A value is decimal unless it ends in h or H, which is why "0D" fails while " 0Dh " gives 13. "h"
// has no digits left once the suffix is gone.
TEST(Page, CharacterValues) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t value;
  } cases[] = {{"13", true, 13}, {" 0Dh ", true, 13}, {"11H", true, 17}, {"ffh", true, 255}, {"256", false, 0},
               {"1Fx", false, 0}, {"h", false, 0},    {"", false, 0},    {"0D", false, 0}};
  for (const auto& c : cases) {
    uint8_t v = 0;
    EXPECT_EQ(drv::parseCharValue(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(drv::charValueText(17), "11h");
  EXPECT_EQ(drv::charValueText(19), "13h");
}

TEST(DevicePaths, OnlyTerminalDevices) {
  int m, sl;
  char name[128];
  // A pseudo-terminal gives a genuine terminal path without needing any serial hardware.
  ASSERT_EQ(openpty(&m, &sl, name, nullptr, nullptr), 0);
  EXPECT_TRUE(drv::isTerminalDevicePath(name));
  close(m);
  close(sl);
  // "/dev/tty" has nothing after the prefix, "/dev/pts/../null" resolves to /dev/null, and the
  // last name has no real path at all.
  for (const char* p : {"/dev/tty", "/etc/passwd", "/dev/null", "/dev/pts/../null", "/dev/pts/", "", "/dev/ttyNOSUCH99"})
    EXPECT_FALSE(drv::isTerminalDevicePath(p)) << p;
  EXPECT_EQ(drv::openTtyLine("/dev/null"), nullptr);
}

TEST(DeviceLock, HeldBusyAndStale) {
  // The process id keeps test runs side by side from sharing a lock file. The device need not
  // exist, since the lock goes by name alone.
  const std::string dev = "/dev/drvlocktest" + std::to_string(getpid());
  drv::DeviceLock a;
  ASSERT_EQ(a.acquire(dev), 0);
  EXPECT_TRUE(drv::DeviceLock::isHeld(dev));
  drv::DeviceLock b;
  // The owner is this very process, which is alive, so the call waits out the whole grace of 25
  // steps of 10 ms before it answers.
  EXPECT_EQ(b.acquire(dev), EBUSY);
  const std::string file = a.path();
  a.release();
  EXPECT_FALSE(drv::DeviceLock::isHeld(dev));
  // A lock left by a process that is gone is taken over.
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // 2147483632 is above any process id Linux hands out, so the owner is surely gone and the file
  // is replaced without a wait.
  std::fprintf(f, "%10d\n", 0x7FFFFFF0);
  std::fclose(f);
  EXPECT_EQ(b.acquire(dev), 0);
  EXPECT_EQ(b.path(), file);
  // A holder that lets go a moment later (it is closing the device) is waited for.
  std::thread closer([&] {
    // 40 ms lies well within the 250 ms grace, so the waiting acquire succeeds instead of
    // reporting busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    b.release();
  });
  EXPECT_EQ(a.acquire(dev), 0);
  closer.join();
  EXPECT_EQ(a.path(), file);
  a.release();
  // A lock file that never names anyone is stale once the grace is over.
  std::fclose(std::fopen(file.c_str(), "w"));
  // An empty file reads as owner 0, which gets the same grace as a live holder before the file is
  // removed.
  EXPECT_EQ(b.acquire(dev), 0);
}

}  // namespace
