// Expressions evaluated at the top level: source line to the value written.
#include <gtest/gtest.h>

#include "harness.h"

using cint_test::runLines;

namespace {

// source is one top-level line without its newline, which the loop adds; out is the whole output
// expected, newline included.
struct Case {
  const char* source;
  const char* out;
};

// Several rows pin rules that are easy to break. A shift count wraps at 32, so 1 << 33 is 1 << 1.
// An exponent takes no plus sign, so 1e+5 is read as 1 and then + 5, giving 6. An unknown escape
// such as '\q' yields the backslash, 92. Integer constants wrap modulo 2^32, so 4294967296 + 5 is
// 5. Comparison binds tighter than &, so 7 & 3 == 3 is 7 & 1.
TEST(Expressions, ValuesOfTopLevelLines) {
  const Case cases[] = {
      {"1 + 2 * 3", "7\n"},
      {"(1 + 2) * 3", "9\n"},
      {"10 - 4 - 3", "3\n"},
      {"8 / 2 / 2", "2\n"},
      {"1 << 2 + 1", "8\n"},
      {"7 & 3 == 3", "1\n"},
      {"7 / 2", "3\n"},
      {"-7 / 2", "-3\n"},
      {"7.0 / 2", "3.5\n"},
      {"1 < 2.5", "1\n"},
      {"3 * 4", "12\n"},
      {"2.5", "2.5\n"},
      {"0x1F", "31\n"},
      {"017", "15\n"},
      {"09", "9\n"},
      {"1.5e2", "150\n"},
      {"2e-1", "0.2\n"},
      {".5", "0.5\n"},
      {"7L", "7\n"},
      {"4294967295", "-1\n"},
      {"4294967296 + 5", "5\n"},
      {"'\\e'", "27\n"},
      {"'\\c'", "3\n"},
      {"'\\x41'", "65\n"},
      {"'\\101'", "65\n"},
      {"'\\q'", "92\n"},
      {"1e+5", "6\n"},
      {"-2147483647 - 1 / -1", "-2147483646\n"},
      {"2147483647 + 1", "-2147483648\n"},
      {"65536 * 65536", "0\n"},
      {"-8 >> 1", "-4\n"},
      {"1 << 33", "2\n"},
      {"5 ^ 3 | 8", "14\n"},
      {"!0", "1\n"},
      {"!7", "0\n"},
      {"3 != 3", "0\n"},
      {"2 >= 2", "1\n"},
      {"sizeof(double)", "8\n"},
      {"(int)2.9", "2\n"},
      {"(char)300", "44\n"},
      {"(double)7 / 2", "3.5\n"},
      {"strlen(\"abc\")", "3\n"},
      {"half(5)", "2.5\n"},
  };
  for (const auto& c : cases) {
    auto r = runLines(std::string(c.source) + "\n");
    EXPECT_EQ(r.out, c.out) << c.source;
    EXPECT_TRUE(r.reports.empty()) << c.source << ": " << (r.reports.empty() ? "" : r.reports[0].text);
  }
}

TEST(Expressions, IntMinDividedByMinusOneGivesIntMin) {
  auto r = runLines("x = -2147483647 - 1;\nint x;\n");
  // The true quotient, 2147483648, does not fit an int and C++ leaves that division undefined, so
  // the interpreter needs a defined result of its own here.
  r = runLines("int x;\nx = -2147483647 - 1\nx / -1\n");
  EXPECT_EQ(r.out, "-2147483648\n-2147483648\n");
  EXPECT_TRUE(r.reports.empty());
}

// An assignment writes the value as converted to the variable's type, not the right-hand side: c =
// 200 already shows -56, and s = 70000 shows 70000 - 65536 = 4464.
TEST(Expressions, StoresConvertToTheVariablesType) {
  auto r = runLines(
      "int i; char c; unsigned char u; short s; double d; float f;\n"
      "i = 2.5\n"       // the value stored is the int 2
      "c = 200\n"
      "c\n"             // char 200 loads as -56
      "u = 200\n"
      "u\n"
      "c = 300\n"       // keeps the low byte: 44
      "s = 70000\n"
      "d = 1 / 3.0\n"
      "f = 0.5\n"
      "i = 1e300 * 1e300\n"  // infinity stores 0
      "i = 3000000000.0\n"   // wraps modulo 2^32
      );
  EXPECT_EQ(r.out, "2\n-56\n-56\n200\n200\n44\n4464\n0.333333\n0.5\n0\n-1294967296\n");
  EXPECT_TRUE(r.reports.empty());
}

// Adding to a pointer counts bytes whatever it points to, while ++ and subscripts step by the size
// of the pointee: from 100, q + 1 is 101 but q++ leaves 104. Subtraction counts bytes too, so
// neighbouring ints are 4 apart.
TEST(Expressions, PointerSteps) {
  auto r = runLines(
      "char *p; int *q; int a[4];\n"
      "p = 100\n"
      "p + 1\n"   // one byte
      "p++\n"
      "p\n"
      "q = 100\n"
      "q + 1\n"   // one byte too
      "q++\n"
      "q\n"       // four bytes
      "a[3] = 9\n"
      "a[3]\n"
      "*(a + 12)\n"  // a + 12 bytes is a[3]
      "&a[1] - &a[0]\n");
  EXPECT_EQ(r.out, "100\n101\n100\n101\n100\n101\n100\n104\n9\n9\n9\n4\n");
  EXPECT_TRUE(r.reports.empty());
}

TEST(Expressions, ErrorsTable) {
  // ids holds the reports in the order raised. out is checked as well, because a value is still
  // written after an error, such as the 0 of a failed read.
  struct ErrCase {
    const char* source;
    std::vector<int> ids;
    const char* out;
  };
  const ErrCase cases[] = {
      {"1 && 2\n", {200}, "1\n2\n"},  // the rest of the line is read on
      {"5 / 0\n", {702}, "0\n"},         // Continue gives 0
      {"int x;\n*x\n", {601}, "0\n"},     // no pointee to follow
      {"int x;\nx->a\n", {802}, "0\n"},
      {"3 % 2\n", {502, 200}, "3\n"},
      // The target is read, then written: both cross the end.
      {"int *p;\np = 16383 + 65536\n*p = 7\n", {102, 102}, "81919\n7\n"},
      {"int *p;\np = 5\n*p\n", {102}, "5\n0\n"},
  };
  for (const auto& c : cases) {
    auto r = runLines(c.source);
    EXPECT_EQ(r.ids(), c.ids) << c.source;
    EXPECT_EQ(r.out, c.out) << c.source;
  }
}

// An int at offset 16381 needs bytes up to 16384, one past the end. The bytes of -1 are all 255,
// so even a partial store would turn the last byte into -1; the final 5 shows it untouched. The
// assignment itself still writes -1.
TEST(Expressions, AStoreAcrossTheMemorysEndWritesNothing) {
  // The last byte of the memory is writable as a char, not as an int.
  auto r = runLines(
      "char *c; int *p;\n"
      "c = 65536 + 16383\n"
      "*c = 5\n"
      "*c\n"
      "p = 65536 + 16381\n"
      "*p = -1\n"
      "*c\n");
  EXPECT_EQ(r.ids(), (std::vector<int>{102, 102}));
  EXPECT_EQ(r.out, "81919\n5\n5\n81917\n-1\n5\n");
}

TEST(Expressions, NestingTooDeep) {
  // The limit lies between the 200 parentheses accepted below and the 300 refused here.
  std::string deep = std::string(300, '(') + "1" + std::string(300, ')') + "\n";
  auto r = runLines(deep + "2 + 2\n");
  EXPECT_EQ(r.ids(), std::vector<int>{905});
  // Only the end of the output is compared: it shows that the line after the refused one is still
  // evaluated.
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "4\n");
  std::string fine = std::string(200, '(') + "1" + std::string(200, ')') + "\n";
  r = runLines(fine);
  EXPECT_TRUE(r.reports.empty());
  EXPECT_EQ(r.out, "1\n");
  // Unary operators are limited too. The space after each minus keeps two of them from being read
  // as --.
  r = runLines([] { std::string s; for (int k = 0; k < 400; ++k) s += "- "; return s + "1\n"; }());
  EXPECT_EQ(r.ids(), std::vector<int>{905});
}

}  // namespace
