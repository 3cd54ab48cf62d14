// Session files: round trips, missing items, damaged files, crash-safe flushes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "ztsf/format.h"
#include "ztsf/ztsf.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty, so comparisons against known contents also catch a
// missing file.
std::vector<uint8_t> readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The same n and seed give the same bytes, so a test can compute the expected contents again
// instead of keeping them.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Goes through both forms of the read, size query and copy, and checks that they agree. It uses
// EXPECT because the ASSERT macros need a function returning void.
std::vector<uint8_t> getItem(SFHANDLE h, uint32_t item) {
  uint32_t size = 0;
  EXPECT_EQ(sfGetSessionItem(h, item, &size, nullptr), SF_OK) << "item " << item;
  std::vector<uint8_t> v(size);
  uint32_t got = size;
  EXPECT_EQ(sfGetSessionItem(h, item, &got, v.data()), SF_OK);
  EXPECT_EQ(got, size);
  return v;
}

// A failed ASSERT leaves this helper but not the test that called it.
void put(SFHANDLE h, uint32_t item, const std::vector<uint8_t>& v) {
  ASSERT_EQ(sfPutSessionItem(h, item, static_cast<uint32_t>(v.size()), v.data()), SF_OK);
}

void putText(SFHANDLE h, uint32_t item, const char* text) {
  ASSERT_EQ(sfPutSessionItem(h, item, static_cast<uint32_t>(std::strlen(text)), text), SF_OK);
}

// Rewrites the checksum of a hand-edited image, so a test reaches the checks behind it.
void fixCrc(std::vector<uint8_t>& img) {
  // Repeats the library's rule on a copy: the checksum field counts as zero, and the sum runs on
  // from header to body.
  std::vector<uint8_t> h(img.begin(), img.begin() + ztsf::kHeaderSize);
  std::memset(h.data() + 32, 0, 4);
  uint32_t crc = ztsf::crc32(img.data() + ztsf::kHeaderSize, img.size() - ztsf::kHeaderSize,
                             ztsf::crc32(h.data(), h.size()));
  // Low byte first, as the format stores its words.
  for (int i = 0; i < 4; ++i) img[32 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// Each test gets a new folder of its own, so tests cannot see one another's files and entries()
// can show a leftover temporary file.
class SessionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp fills in the name in place.
    char tmpl[] = "/tmp/ztsf-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // A test that stops early may leave the folder without write permission, and remove_all would
    // then fail.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }
  std::string path(const char* name) const { return (dir / name).string(); }
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
  fs::path dir;
};

TEST_F(SessionFileTest, RoundTripManyLargeAndEmptyItems) {
  const std::string p = path("a.zts");
  std::map<uint32_t, std::vector<uint8_t>> want;
  SFHANDLE h = sfOpenSessionFile(p.c_str());
  ASSERT_GT(h, 0u);
  // Numbers run from 1 to 13994 and lengths from 0 to 299, so further empty items are among them.
  for (uint32_t i = 0; i < 2000; ++i) want[i * 7 + 1] = pattern(i % 300, i);
  want[0] = {};                                // empty item
  want[0xFFFFFFFFu] = pattern(3 << 20, 99);    // 3 MiB item at the highest number
  // 4096 is 585 * 7 + 1, so this replaces an entry of the loop, and the map ends with 2002 items.
  want[4096] = pattern(70000, 5);
  for (auto& [item, v] : want) put(h, item, v);
  EXPECT_EQ(sfIsSessionFileChanged(h), 1);
  ASSERT_EQ(sfCloseSessionFile(h), SF_OK);

  h = sfOpenSessionFile(p.c_str());
  ASSERT_GT(h, 0u) << sfLastError();
  EXPECT_EQ(sfIsSessionFileChanged(h), 0);
  uint32_t count = 0;
  ASSERT_EQ(sfGetSessionItemCount(h, &count), SF_OK);
  EXPECT_EQ(count, want.size());
  std::vector<uint32_t> order;
  // Has no bound of its own: the error for the first index past the end stops it.
  for (uint32_t i = 0;; ++i) {
    uint32_t item = 0, size = 0;
    if (sfEnumSessionItems(h, i, &item, &size) != SF_OK) break;
    EXPECT_EQ(size, want[item].size());
    order.push_back(item);
  }
  EXPECT_EQ(order, sfListSessionItems(h));
  ASSERT_EQ(order.size(), want.size());
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  for (auto& [item, v] : want) EXPECT_EQ(getItem(h, item), v) << "item " << item;
  EXPECT_EQ(sfCloseSessionFile(h), SF_OK);
}

TEST_F(SessionFileTest, ReadsHonourTheCallersSizeAndDefaults) {
  SFHANDLE h = sfOpenSessionFile(path("b.zts").c_str());
  ASSERT_GT(h, 0u);
  // Stored without the terminating zero, hence the size of 6 expected below.
  putText(h, 49, "My BBS");

  // A missing item answers 401 and leaves buffer and size alone.
  uint16_t speed = 1234;
  uint32_t size = sizeof speed;
  EXPECT_EQ(sfGetSessionItem(h, 22, &size, &speed), SF_ERR_NOT_FOUND);
  EXPECT_EQ(speed, 1234);
  EXPECT_EQ(size, sizeof speed);
  EXPECT_EQ(sfLastStatus(), SF_ERR_NOT_FOUND);

  // Null buffer: the size; small buffer: a prefix and the full size.
  size = 0;
  EXPECT_EQ(sfGetSessionItem(h, 49, &size, nullptr), SF_OK);
  EXPECT_EQ(size, 6u);
  // Four bytes for a stated size of 3: the last x shows that nothing is written past the limit.
  char small[4] = {'x', 'x', 'x', 'x'};
  size = 3;
  EXPECT_EQ(sfGetSessionItem(h, 49, &size, small), SF_OK);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::string(small, 4), "My x");
  // A bigger buffer keeps what lies behind the item.
  char big[10];
  std::memset(big, '#', sizeof big);
  size = sizeof big;
  EXPECT_EQ(sfGetSessionItem(h, 49, &size, big), SF_OK);
  EXPECT_EQ(std::string(big, 10), "My BBS####");

  // Delete, replace, bad arguments and handles.
  EXPECT_EQ(sfDeleteSessionItem(h, 49), SF_OK);
  EXPECT_EQ(sfDeleteSessionItem(h, 49), SF_ERR_NOT_FOUND);
  EXPECT_EQ(sfGetSessionItem(h, 49, &size, nullptr), SF_ERR_NOT_FOUND);
  // A size with no data is refused, while size 0 with null data would be accepted.
  EXPECT_EQ(sfPutSessionItem(h, 5, 4, nullptr), SF_ERR_BAD_ARG);
  // The missing size pointer is found before the item is looked up, so it does not matter that
  // item 5 does not exist.
  EXPECT_EQ(sfGetSessionItem(h, 5, nullptr, nullptr), SF_ERR_BAD_ARG);
  EXPECT_EQ(sfCloseSessionFile(h), SF_OK);
  // The closed handle must be refused by reads and by a second close alike.
  EXPECT_EQ(sfGetSessionItem(h, 49, &size, nullptr), SF_ERR_BAD_HANDLE);
  EXPECT_EQ(sfCloseSessionFile(h), SF_ERR_BAD_HANDLE);
  EXPECT_EQ(sfOpenSessionFile(""), 0u);
  EXPECT_EQ(sfOpenSessionFile(nullptr), 0u);
}

TEST_F(SessionFileTest, MissingFileOpensEmptyAndIsCreatedOnFlush) {
  const std::string p = path("new.zts");
  // Must fail without creating the file, or the exists check further down would fail.
  EXPECT_EQ(sfOpenSessionFileEx(p.c_str(), SF_OPEN_EXISTING), 0u);
  EXPECT_EQ(sfLastStatus(), SF_ERR_MISSING);
  SFHANDLE h = sfOpenSessionFile(p.c_str());
  ASSERT_GT(h, 0u);
  // Starts at 9 so that the 0 expected below must come from the call.
  uint32_t count = 9;
  EXPECT_EQ(sfGetSessionItemCount(h, &count), SF_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(sfFlushSessionFile(h), SF_OK);  // nothing changed, but the file is made
  EXPECT_TRUE(fs::exists(p));
  EXPECT_EQ(sfCloseSessionFile(h), SF_OK);
  h = sfOpenSessionFileEx(p.c_str(), SF_OPEN_EXISTING);
  EXPECT_GT(h, 0u);
  sfCloseSessionFile(h);
}

TEST_F(SessionFileTest, UnknownItemsSurviveARewrite) {
  const std::string p = path("c.zts");
  SFHANDLE h = sfOpenSessionFile(p.c_str());
  putText(h, 16, "link");
  putText(h, 70000, "an item some later version wrote");
  putText(h, 123456789, "another");
  ASSERT_EQ(sfCloseSessionFile(h), SF_OK);

  // A reader that only knows item 16 changes it and writes the file back.
  h = sfOpenSessionFile(p.c_str());
  putText(h, 16, "changed");
  // The close that follows has nothing left to write; both must succeed.
  ASSERT_EQ(sfFlushSessionFile(h), SF_OK);
  ASSERT_EQ(sfCloseSessionFile(h), SF_OK);

  // Opened again so the texts come from the file and not from the memory of the handle that wrote
  // them.
  h = sfOpenSessionFile(p.c_str());
  auto text = [&](uint32_t item) {
    auto v = getItem(h, item);
    return std::string(v.begin(), v.end());
  };
  EXPECT_EQ(text(16), "changed");
  EXPECT_EQ(text(70000), "an item some later version wrote");
  EXPECT_EQ(text(123456789), "another");
  sfCloseSessionFile(h);
}

TEST_F(SessionFileTest, DamagedFilesFailToOpenAndStayUntouched) {
  // A sound file to damage.
  const std::string good = path("good.zts");
  SFHANDLE h = sfOpenSessionFile(good.c_str());
  putText(h, 1, "one");
  putText(h, 2, "two two");
  ASSERT_EQ(sfCloseSessionFile(h), SF_OK);
  const auto img = readBytes(good);
  // 40 header bytes, then 11 for item 1 and 15 for item 2, 66 in all. The offsets used by the
  // cases below depend on this layout.
  ASSERT_EQ(img.size(), ztsf::kHeaderSize + 8 + 3 + 8 + 7);

  // Each case alters a copy of the sound image and names a word its error text must contain. Cases
  // aimed at a check behind the checksum call fixCrc; without it they would stop at the checksum
  // mismatch.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }, "empty"},
      {"bad magic", [](auto& b) { b[0] = 'X'; }, "signature"},
      {"text file", [](auto& b) { b.assign({'[', 'S', 'e', 's', 's', 'i', 'o', 'n', ']', '\n'}); }, "signature"},
      {"truncated header", [](auto& b) { b.resize(20); }, "truncated"},
      {"truncated body", [](auto& b) { b.resize(b.size() - 3); }, "truncated"},
      {"bad checksum", [](auto& b) { b[ztsf::kHeaderSize + 9] ^= 0x20; }, "checksum"},
      {"header edited", [](auto& b) { b[24] ^= 1; }, "checksum"},
      {"bytes behind", [](auto& b) { b.push_back(0); }, "unexpected bytes"},
      {"newer version", [](auto& b) { b[8] = 2; fixCrc(b); }, "newer"},
      {"length past the end",
       [](auto& b) {
         // Low byte of the first record's length. After its 8 header bytes 18 body bytes are left,
         // so 255 cannot fit.
         b[ztsf::kHeaderSize + 4] = 0xFF;  // item 1 claims 255 bytes
         fixCrc(b);
       },
       "past the end"},
      {"huge length",
       [](auto& b) {
         // The length becomes 0xFFFFFFFF, a value that could wrap if the reader added it to a
         // 32-bit position.
         std::memset(b.data() + ztsf::kHeaderSize + 4, 0xFF, 4);
         fixCrc(b);
       },
       "past the end"},
      {"count too large",
       [](auto& b) {
         // 26 body bytes have room for at most 26 / 8 = 3 records, so this count is refused before
         // any record is read.
         std::memset(b.data() + 12, 0xFF, 4);
         fixCrc(b);
       },
       "count"},
      {"duplicate item",
       [](auto& b) {
         // The first record takes 8 + 3 bytes, so this is the low byte of the second item number,
         // changed from 2 to 1.
         b[ztsf::kHeaderSize + 8 + 3] = 1;  // the second record becomes item 1 again
         fixCrc(b);
       },
       "twice"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bad = img;
    c.damage(bad);
    const std::string p = path("damaged.zts");
    writeBytes(p, bad);
    EXPECT_EQ(sfOpenSessionFile(p.c_str()), 0u);
    EXPECT_EQ(sfLastStatus(), SF_ERR_DAMAGED);
    EXPECT_NE(std::string(sfLastError()).find(c.reason), std::string::npos) << sfLastError();
    EXPECT_NE(std::string(sfLastError()).find("damaged.zts"), std::string::npos) << sfLastError();
    // The failed open must leave the damaged bytes exactly as they were.
    EXPECT_EQ(readBytes(p), bad);
    EXPECT_EQ(entries(), 2u);  // good.zts and damaged.zts, nothing else
  }
}

TEST_F(SessionFileTest, FailedFlushLeavesTheOldFileIntact) {
  const std::string p = path("keep.zts");
  SFHANDLE h = sfOpenSessionFile(p.c_str());
  putText(h, 1, "old contents");
  ASSERT_EQ(sfFlushSessionFile(h), SF_OK);
  const auto before = readBytes(p);

  // The temporary file cannot grow past 64 KiB: the write fails half-way.
  put(h, 2, pattern(1 << 20, 3));
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Lowers the soft limit alone, which an ordinary process may raise again afterwards.
  struct rlimit lim = old;
  lim.rlim_cur = 64 * 1024;
  // The default action of SIGXFSZ ends the process. Ignored, it lets write fail with an error that
  // the flush can report.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  // The result is kept and checked later, so limit and handler are restored before any check can
  // write output or leave the test.
  int rc = sfFlushSessionFile(h);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(rc, SF_ERR_WRITE);
  EXPECT_STRNE(sfLastError(), "");
  EXPECT_EQ(readBytes(p), before);
  EXPECT_EQ(entries(), 1u);  // no temporary file left behind
  // The changes must still count as unsaved; the later close relies on this to write them.
  EXPECT_EQ(sfIsSessionFileChanged(h), 1);

  // A folder that cannot be written (only meaningful when not running as root).
  if (geteuid() != 0) {
    // Without write permission on the folder the temporary file cannot be created, so this flush
    // fails at an earlier step than the one above.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(sfFlushSessionFile(h), SF_ERR_WRITE);
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(readBytes(p), before);
  }

  // Once writing works again, the next flush writes everything.
  EXPECT_EQ(sfCloseSessionFile(h), SF_OK);
  h = sfOpenSessionFile(p.c_str());
  ASSERT_GT(h, 0u);
  EXPECT_EQ(getItem(h, 2), pattern(1 << 20, 3));
  sfCloseSessionFile(h);
}

TEST_F(SessionFileTest, SetSessionFileNameRedirectsLaterWrites) {
  const std::string a = path("a.zts"), b = path("b.zts");
  SFHANDLE h = sfOpenSessionFile(a.c_str());
  putText(h, 49, "first");
  ASSERT_EQ(sfFlushSessionFile(h), SF_OK);
  const auto aBefore = readBytes(a);

  // Item 49 is not stored again after this. It reaches the second file because a flush writes the
  // whole memory copy.
  ASSERT_EQ(sfSetSessionFileName(h, b.c_str()), SF_OK);
  EXPECT_EQ(sfGetSessionFileName(h), b);
  putText(h, 59, "notes");
  ASSERT_EQ(sfCloseSessionFile(h), SF_OK);
  EXPECT_EQ(readBytes(a), aBefore);

  h = sfOpenSessionFile(b.c_str());
  auto v49 = getItem(h, 49), v59 = getItem(h, 59);
  EXPECT_EQ(std::string(v49.begin(), v49.end()), "first");
  EXPECT_EQ(std::string(v59.begin(), v59.end()), "notes");
  sfCloseSessionFile(h);
}

TEST_F(SessionFileTest, ReadOnlyHandlesNeverWrite) {
  const std::string p = path("ro.zts");
  SFHANDLE h = sfOpenSessionFile(p.c_str());
  putText(h, 1, "x");
  sfCloseSessionFile(h);
  const auto before = readBytes(p);
  h = sfOpenSessionFileEx(p.c_str(), SF_OPEN_READONLY);
  ASSERT_GT(h, 0u);
  // Each call that would change the handle or the file is refused with the same status, and item 1
  // stays in place.
  EXPECT_EQ(sfPutSessionItem(h, 2, 1, "y"), SF_ERR_READ_ONLY);
  EXPECT_EQ(sfDeleteSessionItem(h, 1), SF_ERR_READ_ONLY);
  EXPECT_EQ(sfSetSessionFileName(h, path("other.zts").c_str()), SF_ERR_READ_ONLY);
  EXPECT_EQ(sfFlushSessionFile(h), SF_ERR_READ_ONLY);
  // Succeeds although the flush just failed: close returns for a read-only handle before it gets
  // to the flush.
  EXPECT_EQ(sfCloseSessionFile(h), SF_OK);
  EXPECT_EQ(readBytes(p), before);
}

TEST_F(SessionFileTest, SymbolicLinkStaysALink) {
  const std::string real = path("real.zts"), link = path("link.zts");
  SFHANDLE h = sfOpenSessionFile(real.c_str());
  // The flush is what makes the empty file; a close alone would not create it for an unchanged
  // handle.
  sfFlushSessionFile(h);
  sfCloseSessionFile(h);
  fs::create_symlink(real, link);
  h = sfOpenSessionFile(link.c_str());
  putText(h, 7, "via link");
  ASSERT_EQ(sfCloseSessionFile(h), SF_OK);
  EXPECT_TRUE(fs::is_symlink(link));
  // Opened by its real path, to show that the write went through the link into the target.
  h = sfOpenSessionFile(real.c_str());
  EXPECT_EQ(getItem(h, 7).size(), 8u);
  sfCloseSessionFile(h);
}

TEST_F(SessionFileTest, ConcurrentWritersOnOneHandle) {
  const std::string p = path("t.zts");
  SFHANDLE h = sfOpenSessionFile(p.c_str());
  std::vector<std::thread> threads;
  // Thread t uses items t * 1000 to t * 1000 + 199, so the ranges do not overlap and 4 * 200 = 800
  // items must remain.
  for (uint32_t t = 0; t < 4; ++t)
    threads.emplace_back([h, t] {
      for (uint32_t i = 0; i < 200; ++i) {
        auto v = pattern(i + 1, t * 1000 + i);
        sfPutSessionItem(h, t * 1000 + i, static_cast<uint32_t>(v.size()), v.data());
        // Flushes at 0, 50, 100 and 150 in each thread, so whole-file writes mix with the puts of
        // the other threads.
        if (i % 50 == 0) sfFlushSessionFile(h);
      }
    });
  // Every thread has to be done before the close, since a put on a released handle would be
  // refused and its item lost.
  for (auto& th : threads) th.join();
  ASSERT_EQ(sfCloseSessionFile(h), SF_OK);
  h = sfOpenSessionFile(p.c_str());
  ASSERT_GT(h, 0u);
  uint32_t count = 0;
  sfGetSessionItemCount(h, &count);
  EXPECT_EQ(count, 800u);
  // The last item of thread 3, with i = 199: 200 bytes from seed 3199.
  EXPECT_EQ(getItem(h, 3199), pattern(200, 3199));
  sfCloseSessionFile(h);
}

}  // namespace

namespace {

// The seed files were made by an independent writer from the documented layout.
TEST(SessionFileFormat, ReadsFilesOfTheDocumentedLayout) {
  // From the test data folder (a compiler cache may make __FILE__ relative to the build).
  const std::string corpus = (fs::path(TV_TEST_DATA_DIR).parent_path() / "fuzz/corpus/").string();
  // Read-only keeps the shared data file from being changed, and the existing flag turns a wrong
  // folder into an error instead of an empty file.
  SFHANDLE h = sfOpenSessionFileEx((corpus + "session.zts").c_str(), SF_OPEN_READONLY | SF_OPEN_EXISTING);
  ASSERT_GT(h, 0u) << sfLastError();
  EXPECT_EQ(sfListSessionItems(h), (std::vector<uint32_t>{16, 22, 49, 59, 4096}));
  // Starts at 0, so an item shorter than four bytes would leave the upper bytes zero on a
  // little-endian machine.
  uint32_t speed = 0, size = sizeof speed;
  EXPECT_EQ(sfGetSessionItem(h, 22, &size, &speed), SF_OK);
  EXPECT_EQ(speed, 38400u);
  size = 0;
  // Item 59 exists with no bytes, which must answer success with size 0 and not the status for a
  // missing item.
  EXPECT_EQ(sfGetSessionItem(h, 59, &size, nullptr), SF_OK);
  EXPECT_EQ(size, 0u);
  sfCloseSessionFile(h);
  for (const char* bad : {"bad-checksum.zts", "truncated.zts", "bad-magic.zts"}) {
    EXPECT_EQ(sfOpenSessionFile((corpus + bad).c_str()), 0u) << bad;
    // This status also shows that the file was found: without the existing flag, a missing one
    // would have opened empty.
    EXPECT_EQ(sfLastStatus(), SF_ERR_DAMAGED);
  }
}

}  // namespace
