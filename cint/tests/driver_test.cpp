// The driver: options, sources, the "run" keyword, "@list" and the outcome.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"

namespace {

using cint_test::slurp;

// A bare expression has its value written; a struct variable gets a fixed sentence instead of its
// members.
TEST(Driver, TopLevelValues) {
  auto r = cint_test::runLines("3 * 4\n2.5\nstruct s { int a; } v;\nv\n");
  EXPECT_EQ(r.out, "12\n2.5\nSorry, no struct printing yet...\n");
}

// The line after "run" would not parse, so the empty report list proves that reading stopped
// there.
TEST(Driver, RunCallsMainAndStopsReading) {
  auto r = cint_test::runText("int main()\n{\n  putd(1);\n}\nrun\n%%% never read %%%\n");
  EXPECT_EQ(r.out, "Calling main...\n1\n");
  EXPECT_TRUE(r.reports.empty());
  EXPECT_EQ(r.outcome.kind, cint::Outcome::Finished);
}

// A second call of main would write 2 as well, so the single 1 proves one run.
TEST(Driver, MainRunsOnceAtTheEnd) {
  auto r = cint_test::runText("int n;\nint main()\n{\n  n++;\n  putd(n);\n}\n");
  EXPECT_EQ(r.out, "1\n");
}

// A source without main is reported as 903, yet the run still counts as finished with exit code 0.
TEST(Driver, NoMain) {
  auto r = cint_test::runText("int x;\n");
  EXPECT_EQ(r.ids(), std::vector<int>{903});
  EXPECT_EQ(r.outcome.kind, cint::Outcome::Finished);
  EXPECT_EQ(r.outcome.exitCode, 0);
}

TEST(Driver, OptionsAndSources) {
  cint_test::Result r;
  cint::RunOptions o;
  // The callback adds to r across all three runs, so the reports are cleared before each later
  // one.
  o.report = [&](const cint::Report& rep) {
    r.reports.push_back(rep);
    return cint::Answer::Continue;
  };
  auto dir = cint_test::scratch("driver-options");
  cint_test::writeFile(dir / "t.c", "int main() {}\n");
  // The 400 belongs to -x, as -run alone raises none below; the run still finishes.
  auto out = cint::runDriver({"cint", "-x", "-run", (dir / "t.c").string()}, o);
  EXPECT_EQ(r.ids(), std::vector<int>{400});
  EXPECT_EQ(out.kind, cint::Outcome::Finished);

  r.reports.clear();
  out = cint::runDriver({"cint", "-run", (dir / "missing.c").string()}, o);
  EXPECT_EQ(r.ids(), std::vector<int>{902});
  EXPECT_EQ(out.kind, cint::Outcome::Failed);
  EXPECT_EQ(out.exitCode, 1);

  r.reports.clear();
  std::vector<std::string> words{"cint"};
  // 22 names give one 901 and no 902, so the count is refused before a missing file is reported.
  for (int k = 0; k < 22; ++k) words.push_back("f" + std::to_string(k) + ".c");
  out = cint::runDriver(words, o);
  EXPECT_EQ(r.ids(), std::vector<int>{901});
  EXPECT_EQ(out.exitCode, 1);
}

TEST(Driver, SourceNameKeepsItsCase) {
  auto dir = cint_test::scratch("driver-case");
  // The division by zero stands on the third line, which gives the one report a known place.
  cint_test::writeFile(dir / "MixedCase.C", "int main()\n{\n  putd(1 / 0);\n}\n");
  auto r = cint_test::runPath((dir / "MixedCase.C").string());
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0].file, (dir / "MixedCase.C").string());
  EXPECT_EQ(r.reports[0].line, 3);
}

TEST(Driver, ListingOfASmallScript) {
  std::string base = std::string(TV_TEST_DATA_DIR) + "/list";
  auto r = cint_test::runPath(base + ".c");
  EXPECT_EQ(r.out, slurp(base + ".out"));
  EXPECT_TRUE(r.reports.empty());
}

TEST(Driver, ErrorTextIsCutAt255) {
  std::string name(127, 'q');
  auto dir = cint_test::scratch("driver-long");
  // The path has over 100 characters and the include name 200, enough together to pass the limit
  // of 255.
  std::string path = (dir / (std::string(100, 'p') + ".c")).string();
  cint_test::writeFile(path, "#include \"" + std::string(200, 'z') + "\"\nint main() {}\n");
  auto r = cint_test::runPath(path);
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0].id, 900);
  EXPECT_EQ(r.reports[0].text.size(), 255u);
}

}  // namespace
