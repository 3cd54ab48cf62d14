// ZMODEM and the files at our end: crash recovery (`sz -r` continues a local file only when the
// existing-file action lets that file be written and its start is the sender's, checked with
// ZCRC; otherwise the action decides as for any other file; a sender that cannot answer the
// check gets no resume), and file times, which travel as UTC seconds whatever the local zone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <ctime>
#include <functional>

#include "xfer_harness.h"
#include "xfer_zmodem_wire.h"

using namespace xfertest;

namespace {

constexpr uint32_t kZm = 8, kParam = 0x800 | (5u << 16) | (5u << 20);
constexpr uint32_t kAppend = 0x100, kOverwrite = 0x200, kRefuse = 0x300, kRename = 0x600;

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Our end (RUN) against the lrzsz program ARGS started in DIR: our status; the peer's exit code
// in *PEER when asked.
int withPeer(const std::vector<std::string>& args, const std::string& dir,
             const std::function<int(xfer::TransferManager&)>& run, int* peer = nullptr) {
  Line line;
  xfer::TransferManager m;
  m.setPort(line.port);
  Peer p;
  if (!p.start(args, line.peer, dir)) return -100;
  int status = run(m);
  int rc = p.wait();
  if (peer) *peer = rc;
  return status;
}

struct ResumeRow {
  const char* name;
  uint32_t action;
  bool prefix;     // the local file is the start of the sender's (else unrelated bytes)
  int status;      // our receiver's
  enum Result { Whole, Appended, Untouched } local;  // what the local file holds afterwards
  bool renamed;    // the sender's file arrived under a new name beside it
};

class ZmodemResumeFromSz : public ::testing::TestWithParam<ResumeRow> {};

TEST_P(ZmodemResumeFromSz, OnlyWhereTheActionAllowsAndThePrefixMatches) {
  const ResumeRow& c = GetParam();
  std::string src = makeTempDir(), dst = makeTempDir();
  auto data = randomBytes(60000, 21);
  writeFile(src + "r.bin", data);
  std::vector<uint8_t> local = c.prefix ? std::vector<uint8_t>(data.begin(), data.begin() + 20000)
                                        : randomBytes(20000, 22);
  writeFile(dst + "r.bin", local);
  int status = withPeer({"sz", "-q", "-r", "r.bin"}, src,
                        [&](xfer::TransferManager& m) { return runReceive(m, kZm | c.action, kParam, dst); });
  EXPECT_EQ(status, c.status);
  std::vector<uint8_t> got;
  ASSERT_TRUE(readFile(dst + "r.bin", &got));
  switch (c.local) {
    case ResumeRow::Whole: EXPECT_EQ(got, data); break;
    case ResumeRow::Appended: EXPECT_EQ(got, concat(local, data)); break;
    case ResumeRow::Untouched: EXPECT_EQ(got, local); break;
  }
  if (c.renamed) {
    bool found = false;
    if (DIR* d = opendir(dst.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        std::vector<uint8_t> other;
        if (n != "r.bin" && n[0] != '.' && readFile(dst + n, &other)) found = found || other == data;
      }
      closedir(d);
    }
    EXPECT_TRUE(found) << "no new file with the sender's data";
  }
  removeTree(src);
  removeTree(dst);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, ZmodemResumeFromSz,
    ::testing::Values(ResumeRow{"append_prefix_resumes", kAppend, true, 0, ResumeRow::Whole, false},
                      ResumeRow{"overwrite_prefix_resumes", kOverwrite, true, 0, ResumeRow::Whole, false},
                      ResumeRow{"append_unrelated_appends", kAppend, false, 0, ResumeRow::Appended, false},
                      ResumeRow{"overwrite_unrelated_overwrites", kOverwrite, false, 0, ResumeRow::Whole, false},
                      ResumeRow{"refuse_keeps_the_file", kRefuse, true, 23, ResumeRow::Untouched, false},
                      ResumeRow{"rename_keeps_the_file", kRename, false, 0, ResumeRow::Untouched, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The check itself against a scripted sender: the position asked for after the ZCRC answer.
struct CheckRow {
  const char* name;
  int answer;       // what the sender answers to ZCRC: zwire::ZCRC with the right or a wrong
  bool rightCrc;    // value, or zwire::ZFILE (it offers the file again: no ZCRC known)
  uint32_t zrpos;   // where the receiver then asks the data to start
};

class ZmodemResumeCheck : public ::testing::TestWithParam<CheckRow> {};

TEST_P(ZmodemResumeCheck, ResumesOnlyOnAMatchingCrc) {
  using namespace zwire;
  const CheckRow& c = GetParam();
  std::string dst = makeTempDir();
  auto data = randomBytes(3000, 5);
  writeFile(dst + "f.bin", std::vector<uint8_t>(data.begin(), data.begin() + 1000));
  againstScript([&](xfer::TransferManager& m) { return runReceive(m, kZm | kAppend, kParam, dst); }, [&](Wire& w) {
    w.timeoutMs = 10000;
    std::string info = std::string("f.bin") + '\0' + "3000 0 100644 0 1 3000" + '\0';
    auto offer = [&] {
      w.binHeader16(ZFILE, uint32_t(3) << 24);  // ZF0 = ZCRESUM
      w.data16(reinterpret_cast<const uint8_t*>(info.data()), info.size(), ZCRCW);
    };
    Header h;
    do h = w.header();
    while (h.type >= 0 && h.type != ZRINIT);
    offer();
    h = w.header();
    ASSERT_EQ(h.type, ZCRC);
    EXPECT_EQ(h.pos, 768u);  // the local 1000 bytes less one, down to a multiple of 256
    if (c.answer == ZCRC) {
      uint32_t v = ~crc32(data.data(), h.pos);
      w.hex(ZCRC, c.rightCrc ? v : v ^ 1);
    } else {
      offer();
    }
    do h = w.header();
    while (h.type >= 0 && h.type != ZRPOS);
    EXPECT_EQ(h.type, ZRPOS);
    EXPECT_EQ(h.pos, c.zrpos);
    w.hex(ZCAN, 0);  // enough seen: the sender gives up
    w.send(std::vector<uint8_t>(10, 0x18));
  });
  removeTree(dst);
}

INSTANTIATE_TEST_SUITE_P(Answers, ZmodemResumeCheck,
                         ::testing::Values(CheckRow{"matching_crc_resumes", zwire::ZCRC, true, 768},
                                           CheckRow{"other_crc_appends_from_0", zwire::ZCRC, false, 0},
                                           CheckRow{"no_zcrc_appends_from_0", zwire::ZFILE, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both ways against lrzsz in a zone east of UTC: the received file gets the sender's time,
// the file we send arrives with ours.
TEST(ZmodemTimes, CarryUtcSecondsInAnyZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "XST-5:30", 1);
  tzset();
  const time_t t = 1000000000;  // 2001-09-09 01:46:40 UTC
  auto setTime = [&](const std::string& path) {
    timeval tv[2] = {{t, 0}, {t, 0}};
    utimes(path.c_str(), tv);
  };
  auto timeOf = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : time_t(-1);
  };
  std::string src = makeTempDir(), dst = makeTempDir();
  writeFile(src + "t.bin", randomBytes(4000, 8));
  setTime(src + "t.bin");
  EXPECT_EQ(withPeer({"sz", "-q", "t.bin"}, src,
                     [&](xfer::TransferManager& m) { return runReceive(m, kZm | 0x10000, kParam, dst); }),
            0);
  EXPECT_EQ(timeOf(dst + "t.bin"), t) << "received from sz";
  removeTree(dst);
  dst = makeTempDir();
  EXPECT_EQ(withPeer({"rz", "-q", "-y"}, dst,
                     [&](xfer::TransferManager& m) { return runSend(m, kZm, kParam, {src + "t.bin"}); }),
            0);
  EXPECT_EQ(timeOf(dst + "t.bin"), t) << "sent to rz";
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  removeTree(src);
  removeTree(dst);
}

// The name goes out as it is spelt: rz stores it so.
TEST(ZmodemNames, KeepTheirCaseOnTheWayOut) {
  std::string src = makeTempDir(), dst = makeTempDir();
  auto data = randomBytes(3000, 9);
  writeFile(src + "MixedCase.Bin", data);
  int peer = -1;
  EXPECT_EQ(withPeer({"rz", "-q", "-y"}, dst,
                     [&](xfer::TransferManager& m) { return runSend(m, kZm, kParam, {src + "MixedCase.Bin"}); }, &peer),
            0);
  EXPECT_EQ(peer, 0);
  std::vector<uint8_t> got;
  EXPECT_TRUE(readFile(dst + "MixedCase.Bin", &got));
  EXPECT_EQ(got, data);
  removeTree(src);
  removeTree(dst);
}

}  // namespace
