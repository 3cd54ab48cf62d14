/*
 * Exercises the custom order of the phonebook in three stages: reading stored positions out of
 * session files, moving one path within a list, and letting the dialog do both and save. The file
 * tests build an Env first, write their session files into its extra folder, and only then create
 * what reads them. The dialog test keeps a phonebook open beside the dialog, to show that a saved
 * order reaches entries that are already loaded.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pb_fixture.h"
#include "phonebook/customorder.h"
#include "phonebook/document.h"
#include "qt_env.h"
#include "shell/filedlg.h"

using namespace phonebook;
using namespace pbtest;

namespace {

struct Env {
  DataFolder data;
  testenv::Boxes boxes;
  std::string other;
  Env() {
    testenv::app();
    boxes.install();
    shell::sessionChooserHooks() = {};
    // The phonebook folder is not the data folder: the default session file comes last.
    other = data.mkdir("pb");
    // The list is shared by the whole process, so it is created on demand, and the destructor
    // clears it to keep this folder out of the next test.
    if (!shell::g_pbFolders) shell::g_pbFolders = ztutil::listCreate();
    ztutil::listAppendText(shell::g_pbFolders, other.c_str());
    writeSession(data.file("default.zts"), {{49, text("Default")}});
  }
  ~Env() { ztutil::listClear(shell::g_pbFolders); }
  std::string file(const char* n) { return other + "/" + n; }
};

std::vector<std::string> tails(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (auto& p : paths) out.push_back(p.substr(p.rfind('/') + 1));
  return out;
}

TEST(CustomOrder, FilledByStoredPosition) {
  Env env;
  writeSession(env.file("a.zts"), {{88, u16(2)}});
  writeSession(env.file("b.zts"), {{49, text("no position")}});
  writeSession(env.file("c.zts"), {{88, u16(0)}});
  writeSession(env.file("d.zts"), {{88, u16(40000)}});  // negative as a 16-bit number
  std::vector<std::string> paths;
  for (auto& it : customOrderFill()) paths.push_back(it.path);
  // d reads as 40000 - 65536 = -25536, b without item 88 counts as -1, then come 0 and 2. The
  // default file has no position either, yet stands last.
  EXPECT_EQ(tails(paths), (std::vector<std::string>{"d.zts", "b.zts", "c.zts", "a.zts", "default.zts"}));
}

// The target is the row to stand before, counted while the picked row is still in place. Moving 0
// to 2 takes out a, which shifts c to index 1, so a goes in at 1. A target equal to the pick, a
// pick of -1 or a target past the end changes nothing.
TEST(CustomOrder, Moves) {
  struct {
    int picked, target;
    std::vector<std::string> order;
  } cases[] = {
      {0, 2, {"b", "a", "c", "d"}},  // before c: one less, as a stood above
      {3, 0, {"d", "a", "b", "c"}},
      {1, 3, {"a", "c", "b", "d"}},  // before the last, never behind it
      {2, 2, {"a", "b", "c", "d"}},
      {-1, 1, {"a", "b", "c", "d"}},
      {1, 4, {"a", "b", "c", "d"}},
  };
  for (auto& c : cases) {
    std::vector<std::string> p = {"a", "b", "c", "d"};
    customOrderMove(p, c.picked, c.target);
    EXPECT_EQ(p, c.order) << c.picked << "->" << c.target;
  }
}

TEST(CustomOrder, OkWritesThePlacesAndTheListFollows) {
  Env env;
  for (const char* n : {"a.zts", "b.zts", "c.zts"}) writeSession(env.file(n), {{49, text(n)}});
  std::ofstream(env.file("broken.zts")) << "damaged";
  ZTPhonebook pb;
  CustomOrderDialog d;
  d.show();
  std::vector<std::string> start = tails(d.paths());
  // With no positions stored the files come by name, the unreadable one included.
  EXPECT_EQ(start, (std::vector<std::string>{"a.zts", "b.zts", "broken.zts", "c.zts", "default.zts"}));
  d.clickRow(3);  // pick c
  EXPECT_EQ(d.picked(), 3);
  d.reject();     // drops the pick, stays open
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.picked(), -1);
  d.clickRow(3);
  d.clickRow(0);  // c before a
  EXPECT_EQ(tails(d.paths()), (std::vector<std::string>{"c.zts", "a.zts", "b.zts", "broken.zts", "default.zts"}));
  d.accept();
  EXPECT_FALSE(d.isVisible());
  // The damaged file is reported and left as it was.
  std::ifstream in(env.file("broken.zts"));
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "damaged");
  EXPECT_EQ(env.boxes.shown.size(), 2u);  // the scan's "not a session file", then the save
  std::vector<std::pair<int32_t, std::string>> order;
  // The phonebook is read without a Refresh here: saving must have updated its entries. The
  // damaged file has no entry, so four names remain.
  for (int i = 0; i < pb.tableSize(); ++i)
    if (PhoneEntry* e = pb.entry(i)) order.push_back({e->number(PE_CUSTOM_ORDER), e->text(PE_NAME)});
  std::sort(order.begin(), order.end());
  std::vector<std::string> names;
  for (auto& o : order) names.push_back(o.second);
  EXPECT_EQ(names, (std::vector<std::string>{"c.zts", "a.zts", "b.zts", "Default"}));
}

}  // namespace
