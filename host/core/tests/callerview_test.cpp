// The caller's view of its area on a fixture tree: typed names, the area's top, drives, a limit
// against its sibling of a longer name, links inside and out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "host/callerview.h"
#include "scripted_api.h"

using namespace host;

namespace {

struct Tree {
  hosttest::TempFolder dir;
  std::string area;
  Tree() {
    area = dir.path + "/AREA";
    ::mkdir(area.c_str(), 0755);
    ::mkdir((area + "/Sub").c_str(), 0755);
    ::mkdir((dir.path + "/AREAX").c_str(), 0755);
    std::ofstream(area + "/Sub/a.txt") << "a";
    std::ofstream(dir.path + "/AREAX/b.txt") << "b";
    std::ofstream(area + "/.hidden") << "h";
    ::mkfifo((area + "/fifo").c_str(), 0600);
    EXPECT_EQ(::symlink("../AREAX", (area + "/out").c_str()), 0);
    EXPECT_EQ(::symlink("Sub", (area + "/in").c_str()), 0);
  }
};

}  // namespace

TEST(CallerView, TypedNamesStayInsideTheArea) {
  Tree t;
  CallerView v;
  ASSERT_TRUE(v.open(t.area));
  ASSERT_EQ(v.changeDirectory("Sub"), 1);
  const std::string a = v.root();
  struct Case {
    const char* typed;
    std::string lexical;
  } cases[] = {
      {"", a + "/Sub"},          {".", a + "/Sub"},          {"..", a},
      {"..\\..\\..", a},         {"\\", a},                  {"/", a},
      {"X:", a + "/Sub"},        {"X:\\Sub", a + "/Sub"},    {"C:\\A", a + "/A"},
      {"\\Sub\\a.txt", a + "/Sub/a.txt"}, {"/etc/passwd", a + "/etc/passwd"},
      {"..\\AREAX\\b.txt", a + "/AREAX/b.txt"}, {"a.txt\\..\\..\\x", a + "/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(v.lexical(c.typed), c.lexical) << c.typed;
  EXPECT_EQ(v.shownCwd(), "C:\\Sub");
  std::string real;
  EXPECT_TRUE(v.existing("a.txt", &real));
  EXPECT_FALSE(v.existing("\\out\\b.txt", &real)) << "a link out counts as absent";
  EXPECT_FALSE(v.existing("\\.hidden", &real));
  EXPECT_FALSE(v.existing("\\fifo", &real));
  EXPECT_TRUE(v.existing("\\in\\a.txt", &real));
  EXPECT_EQ(real, a + "/Sub/a.txt");
  EXPECT_EQ(v.changeDirectory("\\out"), 2);
  EXPECT_EQ(v.changeDirectory("\\missing"), 3);
  EXPECT_EQ(v.changeDirectory("\\fifo"), 2);
  EXPECT_EQ(v.changeDirectory("X:"), 1);
  EXPECT_EQ(v.shownCwd(), "C:\\Sub") << "a drive alone changes nothing";
  // The sibling whose name begins with the area's name is not inside.
  EXPECT_TRUE(v.inside(a));
  EXPECT_TRUE(v.inside(a + "/Sub"));
  EXPECT_FALSE(v.inside(a + "X"));
  EXPECT_FALSE(v.inside(a + "X/b.txt"));
  // Names to be made: inside, plain, not over a link.
  bool exists = true;
  EXPECT_TRUE(v.creatable("new.txt", &real, &exists));
  EXPECT_FALSE(exists);
  EXPECT_FALSE(v.creatable("\\out\\new.txt", &real, &exists));
  EXPECT_FALSE(v.creatable("\\in", &real, &exists)) << "a link as the target";
  EXPECT_FALSE(v.creatable("\\", &real, &exists));
  EXPECT_FALSE(v.creatable("*.txt", &real, &exists));
  EXPECT_FALSE(v.creatable(".profile", &real, &exists));
  // A name missing as typed is the one entry that differs only in case; two such are neither.
  EXPECT_TRUE(v.existing("\\SUB\\A.TXT", &real));
  EXPECT_EQ(real, a + "/Sub/a.txt");
  EXPECT_TRUE(v.creatable("\\sub\\A.txt", &real, &exists));
  EXPECT_TRUE(exists) << "an upload of A.TXT meets a.txt";
  EXPECT_EQ(real, a + "/Sub/a.txt");
  std::ofstream(a + "/Sub/Two.txt") << "2";
  std::ofstream(a + "/Sub/TWO.txt") << "2";
  EXPECT_FALSE(v.existing("two.txt", &real));
  EXPECT_TRUE(v.existing("TWO.txt", &real));
  EXPECT_EQ(real, a + "/Sub/TWO.txt");
  // Matching ignores case; the names as they are, no 8.3 forms.
  EXPECT_TRUE(CallerView::matches("*.TXT", "a.txt"));
  EXPECT_TRUE(CallerView::matches("*.*", "README"));
  EXPECT_FALSE(CallerView::matches("LONGFI~1.TXT", "LONGFILENAME.TXT"));
}

TEST(CallerView, AnAreaThatCannotBeUsedIsRefused) {
  Tree t;
  CallerView v;
  EXPECT_FALSE(v.open(t.area + "/missing"));
  EXPECT_FALSE(v.open(t.area + "/fifo"));
  EXPECT_FALSE(v.open(""));
}

TEST(CallerView, UniqueNamesKeepTheFolderAndExtension) {
  hosttest::TempFolder dir;
  const std::string base = dir.path + "/SEVENAB";
  EXPECT_EQ(hostUniqueFileName(base + ".TXT"), base + ".TXT") << "a free name as it is";
  std::ofstream(base + ".TXT") << "x";
  for (int i = 0; i < 10; ++i) {
    const std::string next = hostUniqueFileName(base + ".TXT");
    EXPECT_EQ(next, base + std::to_string(i) + ".TXT");
    std::ofstream(next) << "x";
  }
  EXPECT_EQ(hostUniqueFileName(base + ".TXT"), dir.path + "/SEVENA10.TXT") << "cut to six letters";
  std::ofstream(dir.path + "/noext") << "x";
  EXPECT_EQ(hostUniqueFileName(dir.path + "/noext"), dir.path + "/noext0");
  // A link that points nowhere is taken as there, so nothing is written through it.
  ASSERT_EQ(::symlink("/nonexistent/x", (dir.path + "/dangling.bin").c_str()), 0);
  EXPECT_EQ(hostUniqueFileName(dir.path + "/dangling.bin"), dir.path + "/danglin0.bin");
}
