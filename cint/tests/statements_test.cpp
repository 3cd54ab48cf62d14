// Statement fixtures: each script of data/stmt runs as the program runs it; its debug
// output must match the .out beside it, and its reports the ids (and places) listed.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"

namespace {

using cint_test::slurp;

struct Fixture {
  const char* name;
  std::vector<int> ids;
};

TEST(Statements, Fixtures) {
  const Fixture cases[] = {
      {"for_break", {}},
      {"return_in_loop", {}},
      {"switch", {}},
      {"goto", {}},
      {"factorial", {}},
      {"call_before_definition", {}},
      // Not a statement: in the reading and in each of the two runs of the loop body.
      {"continue", {200, 500, 200, 500, 200, 500}},
      {"static_local", {}},
      {"char_params", {}},
      {"recursion_deep", {905}},   // the 257th nested call is not made
      {"frame_exhaust", {102}},    // a frame that would cross static storage
      {"bodyless", {403}},         // declared, never defined: reported at the call
      {"Main", {702, 702}},
      {"extern_local", {}},
      {"strings", {}},
      {"structs", {}},
  };
  for (const auto& c : cases) {
    std::string base = std::string(TV_TEST_DATA_DIR) + "/stmt/" + c.name;
    auto r = cint_test::runPath(base + ".c");
    EXPECT_EQ(r.out, slurp(base + ".out")) << c.name;
    EXPECT_EQ(r.ids(), c.ids) << c.name << (r.reports.empty() ? "" : ": " + r.reports[0].text);
    EXPECT_EQ(r.outcome.kind, cint::Outcome::Finished) << c.name;
    EXPECT_EQ(r.outcome.exitCode, 0) << c.name;
  }
}

TEST(Statements, ErrorsNameTheRunningTokensFileAndLine) {
  // The division in the included function names the include as written (case kept)
  // and its own line; the one in main names the script and its line.
  std::string base = std::string(TV_TEST_DATA_DIR) + "/stmt/";
  auto r = cint_test::runPath(base + "Main.c");
  ASSERT_EQ(r.reports.size(), 2u);
  EXPECT_EQ(r.reports[0].file, "Lib.h");
  EXPECT_EQ(r.reports[0].line, 4);
  EXPECT_EQ(r.reports[0].text, "Lib.h (4) : error 702 : Division by zero");
  EXPECT_EQ(r.reports[1].file, base + "Main.c");
  EXPECT_EQ(r.reports[1].line, 6);
}

TEST(Statements, CancelEndsTheRunWithExitCodeOne) {
  cint::RunOptions o;
  o.report = [](const cint::Report&) { return cint::Answer::Cancel; };
  auto r = cint_test::runPath(std::string(TV_TEST_DATA_DIR) + "/stmt/Main.c", o);
  EXPECT_EQ(r.outcome.kind, cint::Outcome::Failed);
  EXPECT_EQ(r.outcome.exitCode, 1);
  EXPECT_EQ(r.out, "2\n");  // the run stopped at the first error
}

TEST(Statements, ExitBuiltinEndsTheScriptWithItsCode) {
  auto r = cint_test::runText("int main()\n{\n  putd(1);\n  exit(3);\n  putd(2);\n}\n");
  EXPECT_EQ(r.outcome.kind, cint::Outcome::Exited);
  EXPECT_EQ(r.outcome.exitCode, 3);
  EXPECT_EQ(r.out, "1\n");
}

TEST(Statements, StatementBudgetStopsAnEndlessLoop) {
  cint::RunOptions o;
  o.statementBudget = 10000;
  auto dir = cint_test::scratch("budget");
  cint_test::writeFile(dir / "t.c", "int main()\n{\n  while (1)\n    ;\n}\n");
  auto r = cint_test::runPath((dir / "t.c").string(), o);
  EXPECT_EQ(r.outcome.kind, cint::Outcome::Failed);
  EXPECT_TRUE(r.outcome.budgetSpent);
}

TEST(Statements, MallocAnswersZeroWhenStaticStorageWouldMeetTheStack) {
  auto r = cint_test::runLines(
      "char *a; char *b;\n"
      "a = malloc(10)\n"
      "b = malloc(10)\n"
      "b - a\n"            // two blocks 10 bytes apart
      "malloc(16356)\n"    // one byte more than is left below the stack: not made
      "malloc(16355)\n"
      "malloc(1)\n");
  EXPECT_EQ(r.out, "65544\n65554\n10\n0\n65564\n0\n");
}

TEST(Statements, NestingLimits) {
  struct Case {
    std::string source;
    std::vector<int> ids;
    const char* out;
  };
  auto blocks = [](int n) { return std::string(size_t(n), '{') + "putd(1);" + std::string(size_t(n), '}'); };
  auto switches = [](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += "switch (1) { case 1: ";
    s += "putd(2);";
    for (int k = 0; k < n; ++k) s += " }";
    return s;
  };
  const Case cases[] = {
      // 40 scope levels: the parameters, the body and 38 blocks inside it.
      {"int main()\n{\n" + blocks(38) + "\n}\n", {}, "1\n"},
      {"int main()\n{\n" + blocks(39) + "\nputd(3);\n}\n", {905, 905}, "3\n"},
      {"int main()\n{\n" + switches(15) + "\n}\n", {}, "2\n"},
      {"int main()\n{\n" + switches(16) + "\nputd(3);\n}\n", {905, 905}, "3\n"},
  };
  for (const auto& c : cases) {
    auto r = cint_test::runText(c.source);
    EXPECT_EQ(r.ids(), c.ids) << c.source;
    EXPECT_EQ(r.out, c.out) << c.source;
  }
}

}  // namespace
