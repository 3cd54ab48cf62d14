/*
 * Checks the search for session files, first as a plain function with places and criteria, then
 * through the dialog that runs it and opens the chosen results. Env lays out a small tree: two
 * readable sessions and one unreadable file in the top folder, and a second "Home BBS" in a folder
 * below. That layout yields the expected numbers, since the count a search reports can exceed the
 * sessions it lists. The last two tests cover matching open sessions by path and the list of
 * places offered for a search.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <fstream>

#include "pb_fixture.h"
#include "phonebook/findsession.h"
#include "qt_env.h"
#include "shell/filedlg.h"

using namespace phonebook;
using namespace pbtest;

namespace {

template <class T>
T* child(QWidget& d, int id) {
  return d.findChild<T*>(QString::number(id));
}

struct Env {
  DataFolder data;
  testenv::Boxes boxes;
  Env() {
    testenv::app();
    boxes.install();
    shell::sessionChooserHooks() = {};
    std::string sub = data.mkdir("sub");
    writeSession(data.file("home.zts"), {{49, text("Home BBS")}});
    writeSession(data.file("work.zts"), {{49, text("Work")}});
    writeSession(sub + "/twin.zts", {{49, text("Home BBS")}});
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before a search reads it.
    std::ofstream(data.file("broken.zts")) << "not a session file";
  }
  // Tests install hooks that capture their own local variables by reference, so the hooks must not
  // outlive the test.
  ~Env() { shell::sessionChooserHooks() = {}; }
};

// Sorted so that the comparison does not depend on the order in which files are found. Duplicates
// stay, because two sessions may share a name.
std::vector<std::string> names(const std::vector<FoundSession>& f) {
  std::vector<std::string> out;
  for (auto& s : f) out.push_back(s.name);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FindSession, Criteria) {
  Env env;
  SearchPlace folder{"pb", {env.data.path}, false};
  SearchPlace tree{"tree", {env.data.path}, true};
  // The flag bit and the text slot have to belong together: the bit turns a criterion on and the
  // slot holds its text.
  auto only = [](uint16_t bit, int slot, const char* t) {
    PhoneFilter f;
    f.flags = bit;
    f.texts[size_t(slot)] = t;
    return f;
  };
  // For example, "HOME" over the whole tree lists home.zts and twin.zts but counts 3, because
  // broken.zts cannot be ruled out by a name that cannot be read. "WIN" tests the file name, which
  // is known without reading, so broken.zts drops out and the count is 1.
  struct {
    const char* what;
    SearchPlace place;
    std::optional<PhoneFilter> criteria;
    std::vector<std::string> found;
    int count;
  } cases[] = {
      {"every session file of the folder", folder, std::nullopt, {"Home BBS", "Work"}, 3},
      {"with the folders below", tree, std::nullopt, {"Home BBS", "Home BBS", "Work"}, 4},
      {"name starts with", tree, only(PBF_NAME_BEGINS, 0, "HOME"), {"Home BBS", "Home BBS"}, 3},
      {"file name contains", tree, only(PBF_FILE_CONTAINS, 3, "WIN"), {"Home BBS"}, 1},
      {"file name starts with", folder, only(PBF_FILE_BEGINS, 2, "w"), {"Work"}, 1},
  };
  for (auto& c : cases) {
    std::atomic<bool> cancel{false};
    // Starts at -1 so that a search that never stores its count fails the comparison.
    int n = -1;
    auto f = findSessions({c.place}, c.criteria ? &*c.criteria : nullptr, cancel, &n);
    EXPECT_EQ(names(f), c.found) << c.what;
    EXPECT_EQ(n, c.count) << c.what;  // the unreadable file is counted, not listed
  }
}

TEST(FindSession, TwoSessionsOfOneNameOpenTheirOwnFiles) {
  Env env;
  std::string twin = env.data.file("sub/twin.zts");
  // Env has emptied this list, so the two folders added here are its whole content. The twin's
  // folder is named itself and does not depend on a search of subfolders.
  if (!shell::g_pbFolders) shell::g_pbFolders = ztutil::listCreate();
  ztutil::listAppendText(shell::g_pbFolders, env.data.path.c_str());
  ztutil::listAppendText(shell::g_pbFolders, env.data.file("sub").c_str());
  FindSessionDialog d;
  std::vector<std::string> opened;
  d.openSession = [&](const std::string&, const std::string& path) -> void* {
    opened.push_back(path);
    return nullptr;
  };
  d.show();
  child<QCheckBox>(d, 1446)->setChecked(true);
  child<QLineEdit>(d, 1447)->setText("home");
  bool done = false;
  // Connected before the click, so the end of the search cannot be missed.
  QObject::connect(&d, &FindSessionDialog::searchDone, [&] { done = true; });
  child<QPushButton>(d, 1441)->click();
  EXPECT_EQ(child<QPushButton>(d, 1441)->text(), "S&top");
  ASSERT_TRUE(testenv::waitFor([&] { return done; }, 60000));
  EXPECT_EQ(child<QPushButton>(d, 1441)->text(), "&Search");
  // The unreadable file passes the name tests it cannot be read for: counted, not listed.
  EXPECT_EQ(child<QLabel>(d, 1443)->text(), "3 sessions found");
  QListWidget* list = child<QListWidget>(d, 1442);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), list->item(1)->text());
  EXPECT_TRUE(d.grab().save(testenv::screenshotDir() + "/find-session.png"));
  // Both rows show the same text, so the twin is picked by the path in its tooltip. Clearing first
  // leaves it as the only row chosen, whatever was selected before.
  list->clearSelection();
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->toolTip().toStdString() == twin) list->item(i)->setSelected(true);
  child<QPushButton>(d, 1439)->click();
  EXPECT_EQ(opened, std::vector<std::string>{twin});
  // The list is global and would otherwise keep naming folders that are deleted with this test.
  ztutil::listClear(shell::g_pbFolders);
}

TEST(FindSession, OpenSessionsByExactPath) {
  Env env;
  int a = 0, b = 0;
  auto& h = shell::sessionChooserHooks();
  h.openSessions = [&] { return std::vector<void*>{&a, &b}; };
  // The two paths differ only in the case of one letter, so a comparison that ignored case could
  // return the wrong session or find one for "/pb/HOME.ZTS".
  h.sessionPath = [&](void* c) { return c == &a ? std::string("/pb/Home.zts") : std::string("/pb/home.zts"); };
  EXPECT_EQ(pbFindOpenSession("/pb/home.zts"), &b);
  EXPECT_EQ(pbFindOpenSession("/pb/Home.zts"), &a);
  EXPECT_EQ(pbFindOpenSession("/pb/HOME.ZTS"), nullptr);
}

TEST(FindSession, PlacesStartWithThePhonebookFolders) {
  Env env;
  // No phonebook folders are set here, so the first place falls back to the data folder.
  auto places = findSearchPlaces();
  ASSERT_GE(places.size(), 2u);
  EXPECT_EQ(places[0].label, "(Phonebook folders)");
  EXPECT_EQ(places[0].folders, std::vector<std::string>{env.data.path});
  EXPECT_FALSE(places[0].subfolders);
  for (auto& p : places) EXPECT_NE(p.label, "/proc");
}

}  // namespace
