// Declarations: storage offsets, struct, union and enum layouts, typedefs, and the
// errors of the declaration parser.
#include <gtest/gtest.h>

#include "harness.h"

using cint_test::runLines;

namespace {

TEST(Declarations, LayoutsAndValues) {
  struct Case {
    const char* source;
    const char* out;
  };
  const Case cases[] = {
      // Globals lie one after the other in static storage from offset 0.
      {"int a, *b, c[4];\n&a\n&b\n&c\nsizeof(c)\n", "65536\n65540\n65544\n16\n"},
      {"static x;\nsizeof(x)\nx = 2.5\n", "4\n2\n"},
      {"struct s { char c; int i; };\nstruct s v;\nsizeof(struct s)\n(int)&v.i - (int)&v.c\n",
       "5\n1\n"},
      {"union u { char c; int i; };\nsizeof(union u)\n", "5\n"},
      {"enum e { A, B = 5, C };\nA\nB\nC\n", "0\n5\n6\n"},
      {"typedef int T;\nT x;\nsizeof(x)\nx = 7.9\n", "4\n7\n"},
      {"int m[2][3];\nsizeof(m)\nsizeof(m[1])\n&m[1][2] - &m[0][0]\n", "24\n12\n20\n"},
      {"int g = 5;\ndouble h = 1.5;\ng\nh\n", "5\n1.5\n"},
      {"char *s = \"hi\";\ns[1]\n", "105\n"},
      {"unsigned char u;\nu = -1\nsizeof(unsigned short)\n", "255\n2\n"},
  };
  for (const auto& c : cases) {
    auto r = runLines(c.source);
    EXPECT_EQ(r.out, c.out) << c.source;
    EXPECT_TRUE(r.reports.empty()) << c.source << (r.reports.empty() ? "" : r.reports[0].text);
  }
}

TEST(Declarations, KAndRParameters) {
  auto r = runLines(
      "int f(a, b)\nchar *b;\n{\n  return a + b[1];\n}\n"
      "f(1, \"AB\")\n");
  EXPECT_EQ(r.out, "67\n");
  EXPECT_TRUE(r.reports.empty());
}

TEST(Declarations, Errors) {
  struct Case {
    const char* source;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"int f(int a) { return a; }\n", {200, 301}},
      {"int f() { int a[0]; }\n", {306}},
      {"int f() { int g() { return 1; } return 2; }\n", {602}},
      {"struct;\n", {300}},
      {"int f() { int a; int a; }\n", {600}},
      {"enum e { A, A };\n", {600}},
      {"sizeof((char *)1)\n", {300}},
  };
  for (const auto& c : cases) {
    auto r = runLines(c.source);
    EXPECT_EQ(r.ids(), c.ids) << c.source;
  }
  auto r = runLines("int f(int a) { return a; }\n");
  ASSERT_FALSE(r.reports.empty());
  EXPECT_NE(r.reports[0].text.find("Bad syntax 'int'"), std::string::npos) << r.reports[0].text;
}

TEST(Declarations, StaticStorageAndTheStackNeverMeet) {
  // A global that would cross the value stack is not made and raises 102; so does a
  // literal. Nothing after them is lost.
  auto r = runLines("char big[16350];\nchar more[1000];\nint after;\nafter = 4\n\"this literal no longer fits here\"\n");
  EXPECT_EQ(r.ids(), (std::vector<int>{102, 102}));
  EXPECT_EQ(r.out, "4\n0\n");
}

}  // namespace
