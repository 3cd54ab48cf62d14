// The transfer folder lists of session files and the set-up run's change log.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "pb_fixture.h"
#include "platform/system.h"
#include "progsettings/changelog.h"
#include "progsettings/folderlist.h"
#include "ztutil/texts.h"

using namespace progsettings;
using pbtest::Bytes;

namespace {

// Builds one list item as it is stored: a size word and a flag word, both low byte first, then the
// text and two zero bytes. The size counts the whole item, so "/a" has 2 + 6 = 8 and comes out as
// 8, 0, flags, 0, '/', 'a', 0, 0.
Bytes entry(const std::string& text, uint16_t flags = 0) {
  const uint16_t size = uint16_t(text.size() + 6);
  Bytes b = {uint8_t(size), uint8_t(size >> 8), uint8_t(flags), uint8_t(flags >> 8)};
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  b.push_back(0);
  return b;
}

// Keeps a session file open for one test. dir must stay declared before path, whose initial value
// reads it. The destructor body runs before the members go, so the handle is closed by the time
// the temporary folder is removed.
struct File {
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/s.zts";
  SFHANDLE h = 0;
  explicit File(const pbtest::Items& items) {
    pbtest::writeSession(path, items);
    h = sfOpenSessionFile(path.c_str());
  }
  ~File() {
    if (h) sfCloseSessionFile(h);
  }
  // Loads into a list of its own, so the texts come from the stored items and not from the list
  // that gdefPushFolder works on.
  std::vector<std::string> texts(uint32_t base) {
    FolderList l;
    l.load(h, base);
    std::vector<std::string> out;
    for (auto& e : l.entries()) out.push_back(e.text());
    return out;
  }
};

// The count is passed apart from the texts so that a test can store one that does not match them.
// Flag word 7 tells entries that came from the file from a pushed one, which is stored with 0.
pbtest::Items listOf(uint32_t base, const std::vector<std::string>& texts, uint16_t count) {
  pbtest::Items items = {{base, pbtest::u16(count)}};
  for (size_t k = 0; k < texts.size(); ++k) items.push_back({base + uint32_t(k) + 1, entry(texts[k], 7)});
  return items;
}

TEST(FolderList, PushKeepsSevenMostRecentFirstWithoutDuplicates) {
  const std::vector<std::string> seven = {"/a", "/b", "/c", "/d", "/e", "/f", "/g"};
  struct Case {
    const char* what;
    std::vector<std::string> stored;
    std::string pushed;
    std::vector<std::string> expected;
  } cases[] = {
      {"empty list", {}, "/dl", {"/dl"}},
      {"new in front", {"/a", "/b"}, "/new", {"/new", "/a", "/b"}},
      {"seven full drops the oldest", seven, "/new", {"/new", "/a", "/b", "/c", "/d", "/e", "/f"}},
      {"other letter case moves to front and keeps its text", {"/a", "/Dl/X", "/c"}, "/dl/x", {"/Dl/X", "/a", "/c"}},
      {"already first", {"/a", "/b"}, "/A", {"/a", "/b"}},
  };
  for (const auto& c : cases) {
    // gdefPushFolder takes no handle: it works on the list that the load left behind, and the save
    // writes that list back. The order load, push, save therefore matters.
    File f(listOf(448, c.stored, uint16_t(c.stored.size())));
    ASSERT_TRUE(gdefLoadFolderList(f.h, 448)) << c.what;
    gdefPushFolder(c.pushed);
    ASSERT_TRUE(gdefSaveFolderList(f.h, 448)) << c.what;
    EXPECT_EQ(f.texts(448), c.expected) << c.what;
    FolderList l;
    l.load(f.h, 448);
    EXPECT_EQ(l.entries().front().flags(), 0) << c.what;  // the pushed entry's flag word
    EXPECT_EQ(l.entries().front().bytes.size(), l.entries().front().text().size() + 6) << c.what;
  }
}

TEST(FolderList, AnEmptyPushMarksTheFirstEntryOnly) {
  // Both entries start with flag 7. The empty push adds no entry and moves none: the first gets
  // the empty-push flag in place of its 7, the second keeps its own.
  File f(listOf(456, {"/up", "/old"}, 2));
  gdefLoadFolderList(f.h, 456);
  gdefPushFolder("");
  gdefSaveFolderList(f.h, 456);
  FolderList l;
  l.load(f.h, 456);
  ASSERT_EQ(l.entries().size(), 2u);
  EXPECT_EQ(l.entries()[0].flags(), kFolderFlagEmptyPush);
  EXPECT_EQ(l.entries()[0].text(), "/up");
  EXPECT_EQ(l.entries()[1].flags(), 7);
}

TEST(FolderList, AStoredCountAboveSevenNeverReachesTheItemsBehind) {
  // Count 20 at the download list: items 449-455 are its entries, 456 on belong to the upload
  // list, which must come out as it went in.
  pbtest::Items items = listOf(448, {"/1", "/2", "/3", "/4", "/5", "/6", "/7"}, 20);
  for (auto& i : listOf(456, {"/up"}, 1)) items.push_back(i);
  File f(items);
  ASSERT_TRUE(gdefLoadFolderList(f.h, 448));
  gdefPushFolder("/new");
  ASSERT_TRUE(gdefSaveFolderList(f.h, 448));
  EXPECT_EQ(f.texts(448), (std::vector<std::string>{"/new", "/1", "/2", "/3", "/4", "/5", "/6"}));
  EXPECT_EQ(f.texts(456), std::vector<std::string>{"/up"});
  uint8_t count[2] = {};
  uint32_t n = 2;
  // The save replaces the stored 20 with the true count, seven, found in the low byte of the word.
  ASSERT_EQ(sfGetSessionItem(f.h, 448, &n, count), SF_OK);
  EXPECT_EQ(count[0], 7);
}

TEST(FolderList, ShortOrUnterminatedEntriesStopTheLoad) {
  struct Case {
    const char* what;
    Bytes bad;
  } cases[] = {
      {"under six bytes", {5, 0, 0, 0, 'a'}},
      {"no zero after the text", {8, 0, 0, 0, 'a', 'b', 'c', 'd'}},
      {"empty item", {}},
  };
  for (const auto& c : cases) {
    // The count promises three entries and the second is the bad one. The good third entry must
    // stay out too, because the load ends at an entry it can't read instead of stepping over it.
    File f({{448, pbtest::u16(3)}, {449, entry("/first")}, {450, c.bad}, {451, entry("/third")}});
    FolderList l;
    EXPECT_FALSE(l.load(f.h, 448)) << c.what;
    ASSERT_EQ(l.entries().size(), 1u) << c.what;  // what came before it is kept
    EXPECT_EQ(l.entries()[0].text(), "/first") << c.what;
  }
  // A missing count item is an empty list.
  File none({{49, pbtest::text("x")}});
  FolderList l;
  EXPECT_TRUE(l.load(none.h, 448));
  EXPECT_TRUE(l.entries().empty());
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ChangeLog, OnlySetUpRunsAppendToIt) {
  QTemporaryDir home;
  // Has to come before the log path is asked for, so that the log lands in the temporary folder.
  setenv("XDG_CONFIG_HOME", home.path().toUtf8().constData(), 1);
  const std::string log = gdefLogPath();
  EXPECT_EQ(log, plat::configFolder() + "/TELVANE.LOG");
  // A normal run neither creates nor touches it.
  gdefSetRunMode(0);
  EXPECT_FALSE(gdefLogOpen());
  gdefLog(5308);
  gdefLogClose();
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(log)));
  // Two set-up runs: both runs' lines, one after the other; paths only as arguments.
  for (const char* path : {"/data/a%s.zts", "/data/b.zts"}) {
    gdefSetRunMode(1);
    ASSERT_TRUE(gdefLogOpen());
    gdefLog(5308);
    // The %s inside the first path must reach the log as it stands, which holds only if the path
    // is never used as a format itself.
    gdefLog(5300, path);
    gdefLogClose();
  }
  const std::string start = ztutil::utilText(5308);
  EXPECT_EQ(slurp(log), start + "\n/data/a%s.zts could not be opened.\n" + start + "\n/data/b.zts could not be opened.\n");
  gdefSetRunMode(0);
  gdefLogOpen();
  gdefLog(5300, "/x");
  gdefLogClose();
  EXPECT_EQ(slurp(log).find("/x"), std::string::npos);
}

}  // namespace
