// Scans of received files against a signature database of our own.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "scan/scan.h"

namespace fs = std::filesystem;

namespace {

const std::string kDb = TV_TEST_DATA_DIR;
// The marker between "start" and "end" is what the test database's signature is expected to match.
const std::string kInfected = "start TELVANE-SCAN-TEST-SIGNATURE-7f3a end\n";
const std::string kClean = "nothing to see here\n";

struct Member {
  std::string name;
  std::string data;
  // The default lets most tests list a member as just a name and its data.
  bool encrypted = false;
};

// A fresh folder for each instance, removed with everything in it on destruction, so tests may
// leave files behind.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in place, so it gets a writable string of its own.
    std::string t = (fs::temp_directory_path() / "scan-test-XXXXXX").string();
    path_ = mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string file(const std::string& n) const { return path_ + "/" + n; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Writes the members as regular files in the order given, which is the order the scan tests count
// on. The ASSERT macros return from this helper only; the calling test goes on after a failure.
void writeZip(const std::string& path, const std::vector<Member>& members) {
  archive* a = archive_write_new();
  ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
  bool anyEncrypted = false;
  for (auto& m : members) anyEncrypted |= m.encrypted;
  // Encryption is an option of the whole archive: one encrypted member switches it on for all. It
  // has to be chosen before the archive is opened for writing.
  if (anyEncrypted) {
    ASSERT_EQ(archive_write_set_options(a, "zip:encryption=traditional"), ARCHIVE_OK) << archive_error_string(a);
    ASSERT_EQ(archive_write_set_passphrase(a, "secret"), ARCHIVE_OK);
  }
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (auto& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, la_int64_t(m.data.size()));
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    archive_write_data(a, m.data.data(), m.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Stands in for the user: it replays prepared answers and keeps each question and report as one
// text for the tests to search. The lock guards the lists against calls from several threads.
struct Recorder : scan::ScanPrompt {
  std::vector<bool> answers;  // answers to the delete questions, in order (missing: No)
  std::mutex lock;
  std::vector<std::string> asked, notScanned;
  bool askDelete(const std::string& virus, const std::string& path) override {
    std::lock_guard<std::mutex> h(lock);
    asked.push_back(virus + " @ " + path);
    // The question is already in the list, so its index is the size minus one. With answers
    // {true}, the first question gives 1 <= 1 and answers[0], a Yes; the second gives 2 <= 1, a
    // No.
    return asked.size() <= answers.size() && answers[asked.size() - 1];
  }
  void tellNotScanned(const std::string& path, const std::string& member, const std::string& why) override {
    std::lock_guard<std::mutex> h(lock);
    notScanned.push_back(path + "|" + member + "|" + why);
  }
};

class ScanTest : public ::testing::Test {
 protected:
  // Releases the engine once after the last test of the suite, so the tests in between can share a
  // loaded one.
  static void TearDownTestSuite() { scan::scanShutdown(); }
  TempDir dir;
};

}  // namespace

TEST(ScanNames, ArchivesByName) {
  // Covers letter case, a name that is nothing but the extension, an extension in the middle, a
  // name too short to hold one, and a folder whose name ends like an archive.
  struct {
    const char* path;
    bool archive;
  } cases[] = {{"/r/a.zip", true}, {"/r/B.ZIP", true}, {"/r/c.Zip", true}, {"/r/.zip", false},
               {"/r/x.zip.txt", false}, {"zip", false}, {"/r.zip/file", false}};
  for (auto& c : cases) EXPECT_EQ(scan::isArchiveName(c.path), c.archive) << c.path;
}

TEST_F(ScanTest, PlainFilesCleanAndInfected) {
  struct {
    std::string data;
    std::vector<bool> answers;
    bool virus, deleted;
  } cases[] = {{kClean, {}, false, false}, {kInfected, {false}, true, false}, {kInfected, {true}, true, true}};
  for (auto& c : cases) {
    std::string f = dir.file("received.bin");
    writeFile(f, c.data);
    Recorder rec;
    rec.answers = c.answers;
    scan::ScanResult r = scan::scanReceivedFile(f, kDb, rec);
    EXPECT_TRUE(r.engineReady);
    EXPECT_EQ(r.virusFound, c.virus);
    EXPECT_EQ(r.deleted, c.deleted);
    // Checks the disk as well as the result: the file must be gone exactly when the deletion is
    // reported.
    EXPECT_EQ(fs::exists(f), !c.deleted);
    EXPECT_EQ(rec.asked.size(), c.virus ? 1u : 0u);
    if (c.virus) {
      EXPECT_NE(rec.asked[0].find("Telvane.Test.Signature"), std::string::npos) << rec.asked[0];
    }
    EXPECT_TRUE(rec.notScanned.empty());
    // After the Yes case the file is already gone; fs::remove does not treat that as an error.
    fs::remove(f);
  }
}

TEST_F(ScanTest, VirusInSecondOfThreeMembers) {
  // Yes deletes the archive and the third member is never looked at; No goes on to it.
  for (bool yes : {true, false}) {
    // The upper-case name also takes the archive path through the case-insensitive name check.
    std::string z = dir.file("GAMES.ZIP");
    writeZip(z, {{"one.txt", kClean}, {"two.exe", kInfected}, {"three.txt", kClean}});
    Recorder rec;
    rec.answers = {yes};
    scan::ScanResult r = scan::scanReceivedFile(z, kDb, rec);
    EXPECT_TRUE(r.asArchive);
    EXPECT_TRUE(r.virusFound);
    ASSERT_EQ(rec.asked.size(), 1u);
    // The question names the archive, since that is what a Yes deletes, not the member.
    EXPECT_NE(rec.asked[0].find(z), std::string::npos);
    EXPECT_EQ(r.deleted, yes);
    EXPECT_EQ(fs::exists(z), !yes);
    // The infected member counts as scanned: one.txt and two.exe make 2 after a Yes, and three.txt
    // makes it 3 after a No.
    EXPECT_EQ(r.scanned, yes ? 2 : 3);
    fs::remove(z);
  }
}

TEST_F(ScanTest, HostileMemberNamesStayInside) {
  // Members are never written under their own names: nothing appears outside (or inside) any folder.
  std::string sub = dir.file("in");
  fs::create_directory(sub);
  std::string z = sub + "/evil.zip";
  std::string outside = dir.file("escaped.txt");
  // One name climbs out of the folder and the other is absolute; both would land inside the test's
  // own folder if they were ever used for extraction.
  writeZip(z, {{"../escaped.txt", kInfected}, {dir.file("absolute.txt"), kClean}});
  Recorder rec;
  // The recorder has no answers, so the virus question gets a No: the archive stays and the second
  // member is scanned too, which the count of 2 and the folder listing below rely on.
  scan::ScanResult r = scan::scanReceivedFile(z, kDb, rec);
  EXPECT_TRUE(r.virusFound);
  EXPECT_EQ(r.scanned, 2);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(dir.file("absolute.txt")));
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(sub)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"evil.zip"});
}

TEST_F(ScanTest, ConcurrentArchivesWithEqualMemberNames) {
  std::string a = dir.file("a.zip"), b = dir.file("b.zip");
  // Repeated because a clash between the two threads would depend on timing and could miss a
  // single round.
  for (int round = 0; round < 5; ++round) {
    writeZip(a, {{"same.txt", kInfected}, {"other.txt", kClean}});
    // Both archives hold a same.txt but only the first one's is infected, so temporary files
    // shared by name could show up as a virus in the wrong result.
    writeZip(b, {{"same.txt", kClean}, {"other.txt", kClean}});
    Recorder ra, rb;
    scan::ScanResult resA, resB;
    // Each thread has its own recorder and result, read only after both joins; the engine for kDb
    // is what the two scans have in common.
    std::thread ta([&] { resA = scan::scanReceivedFile(a, kDb, ra); });
    std::thread tb([&] { resB = scan::scanReceivedFile(b, kDb, rb); });
    ta.join();
    tb.join();
    EXPECT_TRUE(resA.virusFound);
    EXPECT_FALSE(resB.virusFound);
    EXPECT_EQ(resA.scanned, 2);
    EXPECT_EQ(resB.scanned, 2);
  }
}

TEST_F(ScanTest, MembersThatCannotBeScannedAreTold) {
  std::string z = dir.file("locked.zip");
  writeZip(z, {{"secret.txt", kInfected, true}});
  Recorder rec;
  scan::ScanResult r = scan::scanReceivedFile(z, kDb, rec);
  // The contents are infected but cannot be read, so no virus is found; the notScanned count is
  // what tells this apart from a clean file.
  EXPECT_FALSE(r.virusFound);
  EXPECT_EQ(r.notScanned, 1);
  ASSERT_EQ(rec.notScanned.size(), 1u);
  // The bars are the recorder's separators, so this matches the member field exactly and not a
  // part of the path.
  EXPECT_NE(rec.notScanned[0].find("|secret.txt|"), std::string::npos) << rec.notScanned[0];

  // A damaged archive: whatever could be read is scanned, the rest is reported.
  std::string d = dir.file("cut.zip");
  writeZip(d, {{"first.txt", kClean}, {"second.txt", std::string(100000, 'x') + kInfected}});
  auto size = fs::file_size(d);
  fs::resize_file(d, size / 2);
  Recorder rec2;
  scan::ScanResult r2 = scan::scanReceivedFile(d, kDb, rec2);
  // Only a lower limit: where the cut falls decides how much is still readable.
  EXPECT_GE(r2.notScanned, 1);
  EXPECT_FALSE(rec2.notScanned.empty());
}

TEST_F(ScanTest, NotAZipIsScannedWhole) {
  std::string f = dir.file("fake.zip");
  // Plain text under an archive's name: no zip header is found, and the scan must fall back to the
  // whole file instead of passing it over.
  writeFile(f, kInfected);
  Recorder rec;
  scan::ScanResult r = scan::scanReceivedFile(f, kDb, rec);
  EXPECT_FALSE(r.asArchive);
  EXPECT_TRUE(r.virusFound);
}

TEST_F(ScanTest, NoDatabaseIsToldNotPassedAsClean) {
  // A second, empty folder serves as the database, apart from the one holding the received file.
  TempDir empty;
  std::string f = dir.file("x.bin");
  writeFile(f, kInfected);
  Recorder rec;
  scan::ScanResult r = scan::scanReceivedFile(f, empty.path(), rec);
  EXPECT_FALSE(r.engineReady);
  EXPECT_FALSE(r.virusFound);
  ASSERT_EQ(rec.notScanned.size(), 1u);
  // The reason has to mention the signatures, so the user learns what is lacking.
  EXPECT_NE(rec.notScanned[0].find("signatures"), std::string::npos) << rec.notScanned[0];
  std::string why;
  EXPECT_FALSE(scan::scanEngineReady(empty.path(), &why));
  // A failed load must not stick: asking for a good folder right after the empty one has to
  // succeed.
  EXPECT_TRUE(scan::scanEngineReady(kDb, &why)) << why;
}
