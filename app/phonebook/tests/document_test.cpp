/*
 * Tests the phonebook document against real files: scanning folders, filtering, reloading,
 * deleting, linking open sessions and reusing table slots. Nearly every check goes by path, with
 * FindEntry turning it into a table index that holds only until the table changes. The constructor
 * already scans, so files, folders and preferences must be in place before a ZTPhonebook is
 * created, while filters and hooks set afterwards need a Refresh or Refilter to act. Message boxes
 * are recorded, which lets the tests count the reports. Folder list, preferences and hooks are
 * shared by the process and are put back after use.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <fstream>
#include <map>

#include "pb_fixture.h"
#include "phonebook/document.h"
#include "qt_env.h"
#include "shell/filedlg.h"

using namespace phonebook;
using namespace pbtest;

namespace {

// Every test: a QApplication, a data folder of its own, recorded boxes, preferences in
// memory, no session layer.
struct Env {
  DataFolder data;
  testenv::Boxes boxes;
  // The display mode decides whether the filter counts: with 33117 entries are listed whatever the
  // filter says, with 33126 it is applied. It is a parameter because the scan in the phonebook
  // constructor already runs under it.
  Env(uint16_t display = 33117) {
    testenv::app();
    boxes.install();
    shell::g_prefs = new shell::ProgramPrefs;
    shell::g_prefs->displayMode = display;
    shell::sessionChooserHooks() = {};
  }
  // A phonebook declared after the Env is destroyed before it, so it never outlives the
  // preferences freed here. Clearing the hooks drops lambdas that refer to locals of the finished
  // test.
  ~Env() {
    shell::prefsFree(shell::g_prefs);
    shell::sessionChooserHooks() = {};
  }
  // Counts boxes, not occurrences: a box holding the text twice still adds one.
  int shown(const std::string& part) const {
    int n = 0;
    for (auto& b : boxes.shown) n += b.text.find(part) != std::string::npos;
    return n;
  }
};

// Reads one item straight from the file, past the phonebook, and tells a file that won't open from
// an item that can't be read.
std::string itemText(const std::string& path, uint32_t item) {
  SFHANDLE h = sfOpenSessionFileEx(path.c_str(), SF_OPEN_READONLY | SF_OPEN_EXISTING);
  if (!h) return "<no file>";
  char buf[300] = {};
  // One byte is held back, so the zeroed buffer still ends in a zero after an item of 299 bytes.
  uint32_t size = sizeof buf - 1;
  int rc = sfGetSessionItem(h, item, &size, buf);
  sfCloseSessionFile(h);
  return rc == SF_OK ? std::string(buf) : "<missing>";
}

// Freed slots are null and skipped. The result is sorted by byte value, so tests do not depend on
// the order in which a folder is read, and capitals come before small letters.
std::vector<std::string> names(const ZTPhonebook& pb) {
  std::vector<std::string> out;
  for (int i = 0; i < pb.tableSize(); ++i)
    if (pb.entry(i)) out.push_back(pb.entry(i)->text(PE_NAME));
  std::sort(out.begin(), out.end());
  return out;
}

// access follows symbolic links, so for a link this answers for its target.
bool fileThere(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next line runs.
void writeBytes(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

TEST(PhonebookScan, FirstStartWritesTheDefaultSessionOnce) {
  Env env;
  std::string def = env.data.file("default.zts");
  {
    // The folder is empty, so the scan writes the default session file itself; the one live entry
    // is that file, and its name, item 49, is the only item in it.
    ZTPhonebook pb;
    EXPECT_EQ(pb.liveCount(), 1);
    SFHANDLE h = sfOpenSessionFileEx(def.c_str(), SF_OPEN_READONLY | SF_OPEN_EXISTING);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(sfListSessionItems(h), std::vector<uint32_t>{49});
    sfCloseSessionFile(h);
  }
  // A default session file of the user's own is never written over.
  writeSession(def, {{49, text("Mine")}, {87, u32(3)}});
  ZTPhonebook pb;
  EXPECT_EQ(itemText(def, 49), "Mine");
  // The list shows the user's name for the file, not the built-in one.
  EXPECT_EQ(names(pb), std::vector<std::string>{"Mine"});
  EXPECT_EQ(env.boxes.shown.size(), 0u);
}

TEST(PhonebookScan, MissingDataFolderEndsTheProgram) {
  Env env;
  // The default session file can't be created in a folder that does not exist, which makes the
  // scan fail.
  shell::g_dataFolder = env.data.path + "/not-there";
  int exits = 0;
  // The exit hook is set by the constructor: the scan of the constructor posts to no frame.
  ZTPhonebook pb;
  EXPECT_EQ(env.shown("default session file is missing"), 1);
  // The constructor's scan has already shown its box. The counter goes in afterwards, so exits
  // counts the failure of Refresh alone.
  pb.exitProgram = [&] { ++exits; };
  pb.Refresh();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(pb.liveCount(), 0);
}

TEST(PhonebookScan, DefaultSessionListedOnceAndDespiteTheFilter) {
  struct {
    const char* what;
    uint16_t display;
    bool dataFolderTwice;
    std::vector<std::string> listed;
  } cases[] = {
      {"display all", 33117, false, {"A", "B", "Default Session"}},
      {"data folder named twice", 33117, true, {"A", "B", "Default Session"}},
      {"filter rejecting all", 33126, false, {"Default Session"}},
      {"filter rejecting all, folder twice", 33126, true, {"Default Session"}},
  };
  for (auto& c : cases) {
    Env env(c.display);
    writeSession(env.data.file("a.zts"), {{49, text("A")}});
    writeSession(env.data.file("b.zts"), {{49, text("B")}});
    if (c.dataFolderTwice) {
      // The folder is named once as it is and once with a slash at the end. Both spellings have to
      // be recognised as the data folder, or A, B and the default session would be listed more
      // than once.
      if (!shell::g_pbFolders) shell::g_pbFolders = ztutil::listCreate();
      ztutil::listAppendText(shell::g_pbFolders, env.data.path.c_str());
      ztutil::listAppendText(shell::g_pbFolders, (env.data.path + "/").c_str());
    }
    ZTPhonebook pb;
    // Set after the constructor has scanned, so the Refresh is needed for it to count. It rejects
    // even the default session, which must still be listed.
    pb.setEntryFilter([](const PhoneEntry&) { return false; });
    pb.Refresh();
    EXPECT_EQ(names(pb), c.listed) << c.what;
  }
  ztutil::listClear(shell::g_pbFolders);
}

// Needs a file system that tells upper from lower case; otherwise the second write would replace
// the first file.
TEST(PhonebookScan, CaseTwinsAreTwoEntries) {
  Env env;
  std::string upper = env.data.file("Home.zts"), lowerName = env.data.file("home.zts");
  writeSession(upper, {{49, text("Upper")}});
  writeSession(lowerName, {{49, text("Lower")}});
  ZTPhonebook pb;
  int u = pb.FindEntry(upper), l = pb.FindEntry(lowerName);
  ASSERT_GE(u, 0);
  ASSERT_GE(l, 0);
  EXPECT_NE(u, l);
  EXPECT_EQ(pb.entry(u)->text(PE_NAME), "Upper");
  EXPECT_EQ(pb.entry(l)->text(PE_NAME), "Lower");
  EXPECT_EQ(pb.entry(u)->path(), upper);  // as found, not upper-cased
  // A third spelling matches neither file, so paths are not compared without regard to case.
  EXPECT_EQ(pb.FindEntry(env.data.file("HOME.ZTS")), -1);
  EXPECT_EQ(pb.DeleteEntry(l, false, true), 0);
  EXPECT_FALSE(fileThere(lowerName));
  EXPECT_TRUE(fileThere(upper));
  EXPECT_EQ(names(pb), (std::vector<std::string>{"Default Session", "Upper"}));
}

TEST(PhonebookScan, RefreshReadsOnlyChangedFiles) {
  Env env;
  std::string a = env.data.file("a.zts");
  writeSession(a, {{49, text("First")}});
  writeSession(env.data.file("b.zts"), {{49, text("B")}});
  writeBytes(env.data.file("junk.zts"), "not a session file");
  ZTPhonebook pb;
  // The constructor has opened files too, so later checks compare with this number instead of with
  // zero.
  int read = pb.filesRead();
  EXPECT_EQ(env.shown("is not a session file"), 1);
  pb.Refresh();
  EXPECT_EQ(pb.filesRead(), read);  // nothing changed, nothing opened
  // The unchanged junk file is remembered as bad and not reported a second time.
  EXPECT_EQ(env.shown("is not a session file"), 1);
  writeSession(a, {{49, text("Second")}});  // the library writes by rename
  pb.Refresh();
  // Only a.zts was written again, so exactly one more file is read.
  EXPECT_EQ(pb.filesRead(), read + 1);
  EXPECT_EQ(names(pb), (std::vector<std::string>{"B", "Default Session", "Second"}));
}

// The filter and the display change the list from the entries kept: no file is opened again,
// the default session file stays listed, and a refresh leaves no link that no open session has.
TEST(PhonebookScan, FilterAndDisplayWorkOnTheKeptEntries) {
  Env env;
  writeSession(env.data.file("a.zts"), {{49, text("A")}});
  writeSession(env.data.file("b.zts"), {{49, text("B")}});
  ZTPhonebook pb;
  pb.setEntryFilter([](const PhoneEntry& e) { return e.text(PE_NAME) == "B"; });
  // Taken after the first scan: from here to the end of the test the number must not move.
  const int read = pb.filesRead();
  struct Step {
    uint16_t display;
    std::vector<std::string> listed;
  } steps[] = {
      {33126, {"B", "Default Session"}},
      {33117, {"A", "B", "Default Session"}},
      {33126, {"B", "Default Session"}},
  };
  // The steps narrow, widen and narrow again, so A has to come back without its file being read.
  for (const Step& s : steps) {
    shell::g_prefs->displayMode = s.display;
    pb.Refilter();
    EXPECT_EQ(names(pb), s.listed) << s.display;
  }
  EXPECT_EQ(pb.filesRead(), read);

  shell::g_prefs->displayMode = 33117;
  pb.Refilter();
  int a = pb.FindEntry(env.data.file("a.zts"));
  ASSERT_GE(a, 0);
  // Any address will do as a link, since it is only compared. The hooks name no open session, so
  // both Refilter and Refresh have to drop it.
  int session = 0;
  pb.SetLink(a, &session);
  pb.Refilter();
  EXPECT_EQ(pb.GetLink(pb.FindEntry(env.data.file("a.zts"))), nullptr);
  // Looked up anew, because Refilter may have moved the entry to another index.
  pb.SetLink(pb.FindEntry(env.data.file("a.zts")), &session);
  pb.Refresh();
  EXPECT_EQ(pb.GetLink(pb.FindEntry(env.data.file("a.zts"))), nullptr);
  EXPECT_EQ(pb.filesRead(), read);
}

TEST(PhonebookScan, FilesOtherProgramsAddOrRemoveShowUp) {
  Env env;
  ZTPhonebook pb;
  // No Refresh follows in this test: the added and the removed file must be noticed by the watch
  // alone.
  pb.watchFolders(50);
  std::string p = env.data.file("added.zts");
  writeSession(p, {{49, text("Added")}});
  // The path is searched again on each try, and the wait ends as soon as the entry appears.
  EXPECT_TRUE(testenv::waitFor([&] { return pb.FindEntry(p) >= 0; }, 20000));
  ::unlink(p.c_str());
  EXPECT_TRUE(testenv::waitFor([&] { return pb.FindEntry(p) < 0; }, 20000));
}

TEST(PhonebookReload, KeepsTheFocusOnTheEntry) {
  Env env;
  std::string a = env.data.file("a.zts");
  writeSession(a, {{49, text("A")}});
  ZTPhonebook pb;
  std::vector<std::pair<int, int>> hints;
  QObject::connect(&pb, &ZTPhonebook::viewHint, [&](int h, int p) { hints.push_back({h, p}); });
  // A path without an entry reloads nothing and sends no hint to the views.
  EXPECT_EQ(pb.ReloadEntry(env.data.file("none.zts")), 0);
  EXPECT_TRUE(hints.empty());
  int i = pb.FindEntry(a);
  writeSession(a, {{49, text("A2")}});
  EXPECT_EQ(pb.ReloadEntry(a), 1);
  int j = pb.FindEntry(a);
  EXPECT_EQ(pb.entry(j)->text(PE_NAME), "A2");
  // Each hint number is a base plus a table index. The views must let go of the old index before
  // it is removed and can select the new one only after it is added. i and j are kept apart
  // because the reloaded entry may land in another slot.
  std::vector<std::pair<int, int>> expected = {
      {PB_HINT_SELECT + i, 0}, {PB_HINT_REMOVED + i, 0}, {PB_HINT_ADDED + j, 0}, {PB_HINT_SELECT + j, 1}};
  EXPECT_EQ(hints, expected);
}

TEST(PhonebookDelete, BackscrollFileOnlyInsideTheFolders) {
  Env env;
  QTemporaryDir elsewhere;  // beside neither the data folder nor the sessions
  std::string outsideDir = elsewhere.path().toStdString();
  std::string sessions = env.data.mkdir("sessions");
  if (!shell::g_pbFolders) shell::g_pbFolders = ztutil::listCreate();
  ztutil::listAppendText(shell::g_pbFolders, sessions.c_str());
  std::string outside = outsideDir + "/keep.bsc";
  std::string profile = env.data.file("TELVANE.PRF");
  std::string other = sessions + "/other.zts";
  ::symlink(outside.c_str(), (sessions + "/link.bsc").c_str());
  // Item 408 names the backscroll file, and a name without a folder counts from the session's own
  // folder. The ".." case climbs from sessions over the data folder to its parent, so it reaches
  // keep.bsc when both temporary folders lie side by side. For the link the check looks at the
  // target, which must survive.
  struct {
    const char* what;
    std::string item408;
    std::string file;     // the file the name leads to
    bool deleted;
  } cases[] = {
      {"beside the session", "own.bsc", sessions + "/own.bsc", true},
      {"in the data folder", env.data.file("data.bsc"), env.data.file("data.bsc"), true},
      {"outside with ..", "../../" + QFileInfo(elsewhere.path()).fileName().toStdString() + "/keep.bsc", outside,
       false},
      {"outside, absolute", outside, outside, false},
      {"through a link", "link.bsc", outside, false},
      {"another session file", "other.zts", other, false},
      {"the program profile", profile, profile, false},
  };
  for (auto& c : cases) {
    // Files are written afresh for each case, since an earlier one may have removed them. The
    // files that must survive get their content here, and line by line the condition below leaves
    // them alone and creates only the deletable ones.
    writeBytes(outside, "x");
    writeBytes(profile, "p");
    writeSession(other, {{49, text("Other")}});
    if (c.file != outside && c.file != profile && c.file != other) writeBytes(c.file, "b");
    std::string s = sessions + "/victim.zts";
    writeSession(s, {{49, text("Victim")}, {408, text(c.item408)}});
    ZTPhonebook pb;
    // The result is 0 even where the backscroll file is refused: deleting the session itself still
    // succeeds.
    ASSERT_EQ(pb.DeleteEntry(pb.FindEntry(s), true, true), 0) << c.what;
    EXPECT_FALSE(fileThere(s)) << c.what;
    EXPECT_EQ(!fileThere(c.file), c.deleted) << c.what;
    EXPECT_EQ(pb.FindEntry(s), -1) << c.what;
  }
  ztutil::listClear(shell::g_pbFolders);
}

TEST(PhonebookDelete, RefusalsAndFailures) {
  Env env;
  std::string gone = env.data.file("gone.zts");
  writeSession(gone, {{49, text("Gone")}});
  // Built while gone.zts still exists, so that an entry is left behind when the file is unlinked
  // further down.
  ZTPhonebook pb;
  // The default session file is never deleted.
  EXPECT_EQ(pb.DeleteEntry(pb.FindEntry(ZTPhonebook::RequiredFile()), true, false), 1);
  EXPECT_TRUE(fileThere(ZTPhonebook::RequiredFile()));
  // Refusing the default session is silent, unlike a failed delete.
  EXPECT_EQ(env.boxes.shown.size(), 0u);
  // A delete that fails is reported and the entry stays.
  ::unlink(gone.c_str());
  // No refresh has run since the unlink, so the entry is still found and the delete fails on the
  // file.
  int i = pb.FindEntry(gone);
  EXPECT_EQ(pb.DeleteEntry(i, false, false), 1);
  EXPECT_EQ(env.shown("gone.zts"), 1);
  EXPECT_EQ(pb.FindEntry(gone), i);
  // -1 is what FindEntry returns for an unknown path, so passing its result on unchecked is
  // refused rather than used as an index.
  EXPECT_EQ(pb.DeleteEntry(-1, false, false), 1);
}

TEST(PhonebookDelete, ReadOnlyFolderIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root deletes in a read-only folder";
  Env env;
  std::string ro = env.data.mkdir("ro");
  std::string s = ro + "/s.zts";
  // Written before the folder loses its write permission. Removing a file needs that permission on
  // the folder, not on the file, so 0555 is enough to make the delete fail. It is restored at the
  // end so that the folder can be cleaned up.
  writeSession(s, {{49, text("S")}});
  ::chmod(ro.c_str(), 0555);
  if (!shell::g_pbFolders) shell::g_pbFolders = ztutil::listCreate();
  ztutil::listAppendText(shell::g_pbFolders, ro.c_str());
  {
    ZTPhonebook pb;
    EXPECT_EQ(pb.DeleteEntry(pb.FindEntry(s), false, false), 1);
    EXPECT_TRUE(fileThere(s));
    EXPECT_EQ(env.shown("s.zts"), 1);
    EXPECT_GE(pb.FindEntry(s), 0);
  }
  ::chmod(ro.c_str(), 0755);
  ztutil::listClear(shell::g_pbFolders);
}

TEST(PhonebookLinks, OpenSessionsLinkByExactPath) {
  Env env;
  std::string a = env.data.file("A.zts"), b = env.data.file("a.zts");
  writeSession(a, {{49, text("A")}});
  writeSession(b, {{49, text("a")}});
  int s1 = 1, s2 = 2;  // two sessions: their contexts are only compared
  // s1 has a.zts open; s2 has a path that differs from A.zts only in case.
  std::map<void*, std::string> paths = {{&s1, b}, {&s2, env.data.file("A.ZTS")}};
  auto& hooks = shell::sessionChooserHooks();
  // s2 comes first, so a match that ignored case would have the chance to link it wrongly. The
  // lambdas refer to locals of this test, and the Env destructor removes them.
  hooks.openSessions = [&] { return std::vector<void*>{&s2, &s1}; };
  hooks.sessionPath = [&](void* c) { return paths[c]; };
  ZTPhonebook pb;
  EXPECT_EQ(pb.GetLink(pb.FindEntry(b)), nullptr);  // the first build links nothing
  pb.Refresh();
  EXPECT_EQ(pb.GetLink(pb.FindEntry(b)), &s1);
  EXPECT_EQ(pb.GetLink(pb.FindEntry(a)), nullptr);  // "A.ZTS" is another file
  // Unlinking goes by context, while linking asks the sessionPath hook which entry the context
  // belongs to.
  pb.UnlinkSession(&s1);
  EXPECT_EQ(pb.GetLink(pb.FindEntry(b)), nullptr);
  pb.LinkSession(&s1);
  EXPECT_EQ(pb.GetLink(pb.FindEntry(b)), &s1);
  // The marker is no session context, so it is taken off by path.
  pb.SetLink(pb.FindEntry(a), kQueuedMarker);
  pb.UnlinkPath(a);
  EXPECT_EQ(pb.GetLink(pb.FindEntry(a)), nullptr);
}

TEST(PhonebookTable, FreedSlotsAreReused) {
  Env env;
  for (const char* n : {"a", "b", "c"}) writeSession(env.data.file(std::string(n) + ".zts"), {{49, text(n)}});
  ZTPhonebook pb;
  // Three files written here and the default session added by the scan.
  ASSERT_EQ(pb.liveCount(), 4);
  int i = pb.FindEntry(env.data.file("b.zts"));
  ASSERT_EQ(pb.DeleteEntry(i, false, false), 0);
  EXPECT_EQ(pb.liveCount(), 3);
  // Deleting leaves a hole instead of moving later entries down, so their indexes stay valid.
  EXPECT_EQ(pb.freeCount(), 1);
  writeSession(env.data.file("d.zts"), {{49, text("d")}});
  // The new entry takes the hole at i, and the table stays at four slots instead of growing to
  // five.
  EXPECT_EQ(pb.AddEntry(env.data.file("d.zts")), i);
  EXPECT_EQ(pb.freeCount(), 0);
  EXPECT_EQ(pb.tableSize(), 4);
}

}  // namespace
