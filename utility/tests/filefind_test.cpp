/*
 * Builds real files, folders and links in a temporary folder and checks what the search, size,
 * date, unique-name and folder-scan functions report about them. Each test makes its own Tree,
 * which is removed when the test ends, so the tests share no files. The find helper runs a whole
 * search from first match to close and returns the names. The rel helper cuts the tree's root off
 * scanned paths, so expected values do not depend on the random folder name. Scan results go into
 * lists that the test must free itself.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "utility/filesys.h"
#include "ztutil/buffile.h"
#include "ztutil/list.h"

using namespace utility;

namespace {
struct Tree {
  std::string root;
  Tree() {
    // mkdtemp overwrites the six X in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char t[] = "/tmp/flfindXXXXXX";
    root = mkdtemp(t);
  }
  // Runs also when an ASSERT leaves the test early. The quotes keep the shell from splitting the
  // path.
  ~Tree() { std::system(("rm -rf '" + root + "'").c_str()); }
  // The folder part of rel must exist already, because ofstream makes no folders. A size of 0
  // gives an empty file.
  void file(const std::string& rel, size_t size = 0) { std::ofstream(root + "/" + rel) << std::string(size, 'x'); }
  // Makes one level only, so parents come first: "s1" before "s1/s2".
  void dir(const std::string& rel) { mkdir((root + "/" + rel).c_str(), 0755); }
  // The target is stored as given: a relative one counts from the link's own folder, and it need
  // not exist. ASSERT_EQ leaves only this helper, not the calling test.
  void link(const std::string& target, const std::string& rel) { ASSERT_EQ(symlink(target.c_str(), (root + "/" + rel).c_str()), 0); }
};

// flFindNext refills the same fd, so each name is copied out before the next call. The close also
// runs when the first call found nothing.
std::vector<std::string> find(const std::string& pattern, uint16_t filter) {
  std::vector<std::string> out;
  FileFindData fd;
  for (int ok = flFindFirst(nullptr, pattern, filter, fd); ok; ok = flFindNext(nullptr, fd)) out.push_back(fd.longName);
  flFindClose(nullptr, fd);
  return out;
}

// Cuts by length, so each text must begin with the root. With "/tmp/flfindAb12Cd" (17 characters)
// the path "/tmp/flfindAb12Cd/a.zts" becomes "/a.zts", its slash kept.
std::vector<std::string> rel(const Tree& t, ztutil::UtilList* l) {
  std::vector<std::string> out;
  for (auto& s : ztutil::listTexts(l)) out.push_back(s.substr(t.root.size()));
  return out;
}
}  // namespace

TEST(FileFind, FilterSkipsEntriesThatDoNotMatch) {
  Tree t;
  t.file("B.ZTS", 10);
  t.file("a.zts", 1000);
  t.dir("m_folder");
  t.file("c.txt");
  t.dir("zdir");
  // the files sort between the folders: a folder search must go past them, not stop there
  EXPECT_EQ(find(t.root + "/*", FA_DIRECTORY), (std::vector<std::string>{".", "..", "m_folder", "zdir"}));
  // The order is by byte value: 'B' is 66 and 'a' is 97, so B.ZTS comes first although the pattern
  // itself ignores case.
  EXPECT_EQ(find(t.root + "/*.*", FA_FILES), (std::vector<std::string>{"B.ZTS", "a.zts", "c.txt"}));
  EXPECT_EQ(find(t.root + "/*.zts", FA_FILES), (std::vector<std::string>{"B.ZTS", "a.zts"}));  // any case
  EXPECT_EQ(find(t.root + "/*.zts", FA_DIRECTORY), (std::vector<std::string>{}));
  EXPECT_EQ(find(t.root + "/a.zts", 0), (std::vector<std::string>{"a.zts"}));
  EXPECT_EQ(find(t.root + "/A.ZTS", 0), (std::vector<std::string>{}));  // a plain name is itself
  EXPECT_EQ(find(t.root + "/nothing*", 0), (std::vector<std::string>{}));
  // A folder that does not exist ends like a pattern without a match: no names and no other sign.
  EXPECT_EQ(find("/no/such/folder/*", 0), (std::vector<std::string>{}));

  FileFindData fd;
  ASSERT_EQ(flFindFirst(nullptr, t.root + "/a.zts", FA_FILES, fd), 1);
  EXPECT_EQ(fd.size, 1000u);
  EXPECT_EQ(fd.attributes, FA_ARCHIVE);
  EXPECT_NE(fd.dosDate, 0);
  EXPECT_GT(fd.writeTime, 116444736000000000ull);
  // A plain name can match once at most, so the search is already over here; closing it still
  // returns 0.
  EXPECT_EQ(flFindNext(nullptr, fd), 0);
  EXPECT_EQ(flFindClose(nullptr, fd), 0);
}

TEST(FileFind, SizesExistenceAndFolders) {
  Tree t;
  t.file("k.bin", 1000);
  t.file("empty");
  t.dir("d");
  // Starts at a value no call should give, so a call that leaves it untouched is noticed.
  uint64_t size = 7;
  // The third argument is a unit and the size is rounded up to whole units: 1000 bytes in units of
  // 512 make 2. A unit of 0 gives plain bytes.
  EXPECT_EQ(flGetFileSize(nullptr, t.root + "/k.bin", 512, &size), 1);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(flGetFileSize(nullptr, t.root + "/k.bin", 0, &size), 1);
  EXPECT_EQ(size, 1000u);
  // Rounding up does not turn an empty file into one unit.
  EXPECT_EQ(flGetFileSize(nullptr, t.root + "/empty", 1024, &size), 1);
  EXPECT_EQ(size, 0u);
  // Folders, patterns and an empty path have no size, even though "k.*" would match exactly one
  // file.
  EXPECT_EQ(flGetFileSize(nullptr, t.root + "/d", 1, &size), 0);
  EXPECT_EQ(flGetFileSize(nullptr, t.root + "/k.*", 1, &size), 0);
  EXPECT_EQ(flGetFileSize(nullptr, "", 1, &size), 0);
  EXPECT_EQ(flFileExists(nullptr, t.root + "/k.bin"), 1);
  EXPECT_EQ(flFileExists(nullptr, t.root + "/none"), 0);

  EXPECT_EQ(flIsFolder(nullptr, "/"), 1);
  EXPECT_EQ(flIsFolder(nullptr, t.root + "/d"), 1);
  EXPECT_EQ(flIsFolder(nullptr, t.root + "/k.bin"), 0);
  EXPECT_EQ(flIsFolder(nullptr, t.root + "/*"), 0);
  std::string r;
  // Outer blanks and the last slash are taken off before the check, and r gets the cleaned path.
  EXPECT_TRUE(flValidateFolder(nullptr, "  " + t.root + "/d/ ", r));
  EXPECT_EQ(r, t.root + "/d");
  // Empty text is accepted and stays empty, while text made of blanks only is refused.
  EXPECT_TRUE(flValidateFolder(nullptr, "", r));
  EXPECT_EQ(r, "");
  EXPECT_FALSE(flValidateFolder(nullptr, "   ", r));
  EXPECT_FALSE(flValidateFolder(nullptr, t.root + "/k.bin", r));
  EXPECT_FALSE(flValidateFolder(nullptr, t.root + "/missing", r));

  // Paths are compared by where they lead: ".." is worked out and a link counts as its target.
  // Case still matters.
  EXPECT_EQ(flSamePath(nullptr, t.root + "/d/../k.bin", t.root + "/k.bin"), 1);
  t.link(t.root + "/k.bin", "alias");
  EXPECT_EQ(flSamePath(nullptr, t.root + "/alias", t.root + "/k.bin"), 1);
  EXPECT_EQ(flSamePath(nullptr, t.root + "/K.BIN", t.root + "/k.bin"), 0);
  // These come last because they take k.bin away. The second call finds nothing to delete, and a
  // folder is refused as well.
  EXPECT_EQ(flDeleteFile(t.root + "/k.bin"), 0);
  EXPECT_EQ(flDeleteFile(t.root + "/k.bin"), -1);
  EXPECT_EQ(flDeleteFile(t.root + "/d"), -1);
}

// A large folder (its names looked up side by side): each file once, in order, with its own
// size and identity; a folder and a dangling link among them as in a small folder.
TEST(FileFind, LargeFolderGivesEachFileItsOwnRecord) {
  Tree t;
  const int files = 5000;
  // All numbers have five digits, so text order equals number order. Sizes run 0 to 6 in turn, so
  // neighbours differ and a record given to the wrong name shows up.
  for (int i = 0; i < files; ++i) t.file("f" + std::to_string(10000 + i), size_t(i % 7));
  t.dir("f20000");
  t.link(t.root + "/nowhere", "f20001");
  FileFindData fd;
  int seen = 0;
  std::set<uint64_t> inodes;
  std::string last;
  for (int ok = flFindFirst(nullptr, t.root + "/f*", FA_FILES, fd); ok; ok = flFindNext(nullptr, fd)) {
    // Strictly rising names prove both the order and that no name comes twice.
    EXPECT_LT(last, fd.longName);
    last = fd.longName;
    if (fd.longName == "f20001") continue;  // the link itself, as a small folder lists it
    // Skips the 'f': "f10003" gives 3. Had the folder f20000 slipped through the filter, it would
    // give 10000 and fail the range check below.
    const int i = std::atoi(fd.longName.c_str() + 1) - 10000;
    ASSERT_TRUE(i >= 0 && i < files) << fd.longName;
    EXPECT_EQ(fd.fullSize, uint64_t(i % 7)) << fd.longName;
    struct stat st;
    ASSERT_EQ(::stat((t.root + "/" + fd.longName).c_str(), &st), 0);
    EXPECT_EQ(fd.inode, uint64_t(st.st_ino));
    inodes.insert(fd.inode);
    ++seen;
  }
  flFindClose(nullptr, fd);
  EXPECT_EQ(seen, files);
  // The set drops repeats, so its size equals the file count only if no two records share an
  // inode.
  EXPECT_EQ(inodes.size(), size_t(files));
  EXPECT_EQ(last, "f20001");
}

TEST(FileFind, FileDates) {
  Tree t;
  t.file("f.txt", 3);
  ztutil::BufFile* f = ztutil::bfOpen(t.root + "/f.txt", ztutil::BF_READWRITE);
  ASSERT_NE(f, nullptr);
  FlDateTime set{2001, 2, 3, 4, 5, 6};
  EXPECT_EQ(flSetFileDate(nullptr, f, set), 1);
  FlDateTime got;
  ASSERT_EQ(flGetFileDate(nullptr, f, got), 1);
  EXPECT_EQ(flPackDateTime(nullptr, got), flPackDateTime(nullptr, set));
  // The packed form holds seconds halved, so 6 and 7 would pack alike; the exact second needs its
  // own check.
  EXPECT_EQ(got.second, 6);
  // only the date: the time of day stays
  EXPECT_EQ(flSetFileDate(nullptr, f, FlDateTime{2010, 7, 8, -1, 0, -1}), 1);
  // Hour -1 marks the time as not given, so 4:05:06 from the first call must come back beside the
  // new date.
  ASSERT_EQ(flGetFileDate(nullptr, f, got), 1);
  EXPECT_EQ(flPackDateTime(nullptr, got), flPackDateTime(nullptr, FlDateTime{2010, 7, 8, 4, 5, 6}));
  // only the time
  EXPECT_EQ(flSetFileDate(nullptr, f, FlDateTime{-1, 0, 0, 13, 14, 15}), 1);
  // Year -1 marks the date as not given; the zero month and day beside it must not reach the file.
  ASSERT_EQ(flGetFileDate(nullptr, f, got), 1);
  EXPECT_EQ(flPackDateTime(nullptr, got), flPackDateTime(nullptr, FlDateTime{2010, 7, 8, 13, 14, 15}));
  ztutil::bfClose(f);
  EXPECT_EQ(flGetFileDate(nullptr, -1, got), 0);
}

TEST(FileFind, UniqueNamesAreCreated) {
  Tree t;
  t.file("cap.txt");
  std::string r;
  // The number goes between name and extension and starts at 0.
  EXPECT_EQ(flUniqueName(nullptr, t.root + "/cap.txt", r), 1);
  EXPECT_EQ(r, t.root + "/cap0.txt");
  EXPECT_EQ(flFileExists(nullptr, r), 1);  // the name is taken at once
  EXPECT_EQ(flUniqueName(nullptr, t.root + "/cap.txt", r), 1);
  EXPECT_EQ(r, t.root + "/cap1.txt");
  t.dir("TF00");  // a folder of that name counts as taken too
  // Without a name in the path, TF and a two-digit number are used.
  EXPECT_EQ(flUniqueName(nullptr, t.root + "/", r), 1);
  EXPECT_EQ(r, t.root + "/TF01");
  // A pattern cannot name a new file: the result is -1 and r holds the path as it was passed.
  EXPECT_EQ(flUniqueName(nullptr, t.root + "/c*.txt", r), -1);
  EXPECT_EQ(r, t.root + "/c*.txt");
  EXPECT_EQ(flUniqueName(nullptr, t.root + "/missing/x.txt", r), -1);

  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char date[40];
  // Month, day, year, two digits each: 5 March 2024 gives "030524".
  snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  EXPECT_EQ(flUniqueDatedName(nullptr, t.root + "/log.txt", r), 1);
  EXPECT_EQ(r, t.root + "/log.000." + date + ".txt");
  EXPECT_EQ(flUniqueDatedName(nullptr, t.root + "/log.txt", r), 1);
  EXPECT_EQ(r, t.root + "/log.001." + date + ".txt");
  // Without a name the letter D stands in, and no extension follows.
  EXPECT_EQ(flUniqueDatedName(nullptr, t.root + "/", r), 1);
  EXPECT_EQ(r, t.root + "/D.000." + date);
}

TEST(FileFind, TwoThreadsNeverGetTheSameUniqueName) {
  Tree t;
  constexpr int kEach = 60;
  // One vector per thread, so pushing needs no lock; both are read only after the joins.
  std::vector<std::string> names[2];
  auto work = [&](int k) {
    for (int i = 0; i < kEach; ++i) {
      std::string r;
      if (flUniqueName(nullptr, t.root + "/rx.bin", r) == 1) names[k].push_back(r);
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  std::set<std::string> all(names[0].begin(), names[0].end());
  all.insert(names[1].begin(), names[1].end());
  EXPECT_EQ(names[0].size(), size_t{kEach});
  EXPECT_EQ(names[1].size(), size_t{kEach});
  // 120 different names are left only if no name was handed out twice.
  EXPECT_EQ(all.size(), size_t{2 * kEach});
}

TEST(FolderScan, RecursiveScanSkipsDotFoldersAndLinkLoops) {
  Tree t;
  t.file("a.zts");
  t.dir("s1");
  t.file("s1/b.zts");
  t.file("s1/x.txt");
  t.dir("s1/s2");
  t.file("s1/s2/C.zts");
  t.dir(".hidden");
  t.file(".hidden/d.zts");
  t.link(t.root, "s1/loop");      // back to the top: a loop
  t.link("..", "s1/s2/up");       // another way round
  t.dir("s1/b.zts.d");
  ztutil::UtilList* l = ztutil::listCreate();
  EXPECT_EQ(flScanFolder(l, t.root, true, "*.zts", ztutil::LIST_ORDER_TEXT, nullptr, nullptr), 3);
  EXPECT_EQ(rel(t, l), (std::vector<std::string>{"/a.zts", "/s1/b.zts", "/s1/s2/C.zts"}));
  // The scan adds to the list it is given, so the first result has to go.
  ztutil::listClear(l);
  // Returning 1 keeps a file and 0 drops it; dropped files are not counted either, hence 2 below.
  auto noB = [](void*, const char* path) { return std::string(path).find("b.zts") == std::string::npos ? 1 : 0; };
  // The slash at the end of the folder must not be doubled in the results.
  EXPECT_EQ(flScanFolder(l, t.root + "/", true, "*.zts", 0, noB, nullptr), 2);
  // appended: the subfolders' files come before the folder's own
  EXPECT_EQ(rel(t, l), (std::vector<std::string>{"/s1/s2/C.zts", "/a.zts"}));
  ztutil::listFree(l);
}

TEST(FolderScan, FolderListAndDataFolder) {
  Tree t;
  t.file("top.zts");
  t.dir("sub");
  t.file("sub/inner.zts");
  t.dir("data");
  t.file("data/default.zts");
  // The resolver refers to t, so it must be taken out before t is destroyed, as the last line
  // does.
  flSetFolderResolver([&](void*, FlFolder which) { return which == FlFolder::Data ? t.root + "/data" : std::string(); });
  ztutil::UtilList* folders = ztutil::listCreate();
  ztutil::listAppendText(folders, t.root.c_str());  // not the root: searched alone
  ztutil::listAppendText(folders, (t.root + "/missing").c_str());
  // With a null pointer the scan makes the list itself; the second call gets that list and adds to
  // it.
  ztutil::UtilList* out = nullptr;
  // The missing folder is passed over without an error, and sub/inner.zts is not found because
  // subfolders are left out.
  EXPECT_EQ(flScanFolders(&out, folders, "*.zts", 0, nullptr, nullptr), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(rel(t, out), (std::vector<std::string>{"/top.zts"}));
  ztutil::listClear(folders);
  // The result counts what this call added, 1, and not the 2 entries now in the list.
  EXPECT_EQ(flScanFolders(&out, folders, "*.zts", 0, nullptr, nullptr), 1);  // empty list: the data folder
  EXPECT_EQ(rel(t, out), (std::vector<std::string>{"/top.zts", "/data/default.zts"}));
  ztutil::listFree(out);
  ztutil::listFree(folders);
  flSetFolderResolver(nullptr);
}
