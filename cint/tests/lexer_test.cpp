// The lexer: source text to token codes and values, line numbers, and the
// preprocessor's macros and includes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "../src/interp_impl.h"
#include "harness.h"

using cint::detail::Interp;

namespace {

// What one text lexes to. The tokens stand in a single string with one blank between them, and
// lines has one entry per token in the same order. ids has no such tie: a report may come without
// a token, as for "~x ?", which gives one token and two ids.
struct Lexed {
  std::string tokens;
  std::vector<int> lines;
  std::vector<int> ids;
};

// Lexes a text as the script "t.c": names as themselves, constants as "#value" (doubles
// with a "d", strings as "#str:" and their bytes), other tokens as their codes.
Lexed lexAll(const std::string& text) {
  Lexed out;
  cint::RunOptions o;
  // Serves just the name "t.c" from memory and refuses other paths, so an include in a case cannot
  // pick up a file from the disk.
  o.readFile = [&](const std::string& path, std::string& bytes) {
    if (path != "t.c") return false;
    bytes = text;
    return true;
  };
  // Continue lets the lexer go on after an error, so a case can check the tokens behind a bad
  // character as well as the ids.
  o.report = [&](const cint::Report& r) {
    out.ids.push_back(r.id);
    return cint::Answer::Continue;
  };
  Interp in(o);
  in.openSource("t.c", "t.c");
  // The count bounds the loop should the lexer never return L_ENDINPUT: the test then fails on its
  // tokens instead of hanging. A case must stay below 1000 tokens.
  for (int guard = 0; guard < 1000; ++guard) {
    cint::detail::Value v;
    int code = in.lex(v);
    if (code == cint::detail::L_ENDINPUT) break;
    if (!out.tokens.empty()) out.tokens += ' ';
    char buf[64];
    if (code == cint::detail::L_SYM) {
      out.tokens += v.sym->name;
    } else if (code == cint::detail::L_CONST && v.type.kind == cint::detail::T_DOUBLE) {
      // %g drops trailing zeros, so 1.5e2 reads "#150d" and 3. reads "#3d".
      std::snprintf(buf, sizeof buf, "#%gd", v.d);
      out.tokens += buf;
    } else if (code == cint::detail::L_CONST && v.type.kind == cint::detail::T_PTR) {
      // A string constant's value is the address of its bytes in the interpreter's data memory, so
      // the text is read back from there; "?" stands for an address that yields no text.
      out.tokens += "#str:" + in.mem.readString(uint32_t(v.i)).value_or("?");
    } else if (code == cint::detail::L_CONST) {
      // Values print as signed numbers, which is why 4294967295 is expected as "#-1". The L suffix
      // keeps long constants apart from int ones.
      out.tokens += "#" + std::to_string(v.i) + (v.type.kind == cint::detail::T_LONG ? "L" : "");
    } else {
      out.tokens += std::to_string(code);
    }
    // Taken right after each token. For a string that spans two lines the expected number is that
    // of the line it starts on.
    out.lines.push_back(in.curLine);
  }
  return out;
}

// Texts that must lex without a report. Comparing the whole token string also catches extra,
// missing or split tokens.
TEST(Lexer, TextToCodesAndValues) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  // The code of & and * depends on what stands before: after a name they are the binary 38 and 42,
  // while at the start or after "(", "," or "=" they are the prefix forms 150 and 151. Some C
  // spellings are not joined: >>= gives 143 and 61, and 1e+5 gives 1, a plus (43) and 5. A
  // character constant is not cut to a byte, so '\777' is 7*64 + 7*8 + 7 = 511, and an unknown
  // escape such as '\q' gives the backslash, 92.
  const Case cases[] = {
      {"a&b", "a 38 b"},
      {"&b", "150 b"},
      {"(&b", "40 150 b"},
      {"f(x,&b)", "f 40 x 44 150 b 41"},
      {"x*y", "x 42 y"},
      {"z=*p", "z 61 151 p"},
      {"x>>=1", "x 143 61 #1"},
      {"a->b", "a 154 b"},
      {"a<-1", "a 60 45 #1"},
      {"i++ --j", "i 148 149 j"},
      {"a == b != c <= d >= e << f", "a 144 b 145 c 147 d 146 e 142 f"},
      {"&& ||", "152 153"},
      {"0x1F 017 09 7L", "#31 #15 #9 #7L"},
      {"1.5e2 2e-1 .5 3.", "#150d #0.2d #0.5d #3d"},
      {"1e+5", "#1d 43 #5"},
      {"4294967295", "#-1"},
      {"'\\e' '\\c' '\\x41' '\\101' '\\q' 'a' '\\777'", "#27 #3 #65 #65 #92 #97 #511"},
      {"\"a\\tb\" \"q\\\"\"", "#str:a\tb #str:q\""},
      {"\"two\nlines\"", "#str:two\nlines"},
      {"\"open", "#str:open"},  // an unclosed literal ends quietly at the end of the file
      {"\"x\xFFy\" /* \xFF */ z", "#str:x\xFFy z"},
      {"if else for switch while case goto return break continue sizeof",
       "5 6 7 8 128 129 130 4 156 157 155"},
      {"static extern void char short int long double float signed unsigned typedef",
       "131 132 133 134 135 136 137 138 139 140 141 161"},
      {"struct union enum default run @list @edit", "162 163 164 165 159 158 160"},
  };
  for (const auto& c : cases) {
    auto r = lexAll(c.text);
    EXPECT_EQ(r.tokens, c.tokens) << c.text;
    EXPECT_TRUE(r.ids.empty()) << c.text;
  }
}

// A character the lexer cannot use is reported once and skipped, and the tokens on both sides
// still come out. An unclosed character constant (500) still gives its value, 97 for 'a, while an
// unclosed comment (501) gives no token.
TEST(Lexer, UnexpectedCharacters) {
  struct Case {
    const char* text;
    const char* tokens;
    // The ids in the order of the reports, one for each bad character: two 0xFF bytes in a row
    // give 502 twice.
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"a % b", "a b", {502}},
      {"~x ?", "x", {502, 502}},
      {"x # y", "x y", {502}},
      {"a \xFF b", "a b", {502}},  // 0xFF is a character, not the end of the file
      {"a \xFF\xFF", "a", {502, 502}},
      {"'a", "#97", {500}},
      {"x /* open", "x", {501}},
  };
  for (const auto& c : cases) {
    auto r = lexAll(c.text);
    EXPECT_EQ(r.tokens, c.tokens) << c.text;
    EXPECT_EQ(r.ids, c.ids) << c.text;
  }
}

TEST(Lexer, LineNumbers) {
  struct Case {
    const char* text;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"a\nb\nc", {1, 2, 3}},
      {"a\r\nb\r\nc", {1, 2, 3}},
      {"a\rb\rc", {1, 2, 3}},
      {"a /* one\ntwo\nthree */\nb", {1, 4}},
      {"a /* one\r\ntwo\r\n */ b\r\nc", {1, 3, 4}},
      {"\"x\ny\" b", {1, 2}},
  };
  for (const auto& c : cases) {
    auto r = lexAll(c.text);
    EXPECT_EQ(r.lines, c.lines) << c.text;
  }
}

// Of the 300 characters the first 127 are kept and the other 173 are dropped with a single 904.
// They must not come back as a second name, so x is the next token.
TEST(Lexer, ALongNameIsCutAtItsLimit) {
  std::string name(300, 'n');
  auto r = lexAll(name + " x");
  EXPECT_EQ(r.ids, std::vector<int>{904});
  EXPECT_EQ(r.tokens, std::string(127, 'n') + " x");
}

TEST(Lexer, ErrorOnTheLineAfterACommentNamesThatLine) {
  auto r = cint_test::runLines("/* one\r\n two\r\n three */\r\n1 % 2\r\n");
  ASSERT_FALSE(r.reports.empty());
  EXPECT_EQ(r.reports[0].id, 502);
  EXPECT_EQ(r.reports[0].line, 4);
}

// These cases run as scripts: the value of each top-level expression, assignments included, is
// written to the output, which shows what a macro expanded to.
TEST(Preprocessor, Macros) {
  struct Case {
    const char* source;
    const char* out;
    std::vector<int> ids;
  };
  // In the case with P and Q, P becomes Q, which becomes P again and stops there, so P prints 1
  // and Q prints 2. A second #define of a name is reported with 600 and the first text stays.
  // After a failed directive the script goes on, so the number on the next line is still printed.
  const Case cases[] = {
      {"#define N 10\nN + 1\n", "11\n", {}},
      {"#define A B\n#define B 5\nA * 2\n", "10\n", {}},  // chained
      {"#define N 10\n#define N 20\nN\n", "10\n", {600}},
      // A macro's own name inside its expansion is not expanded again.
      {"int X;\nX = 3\n#define X (X * 2)\nX\n", "3\n6\n", {}},
      {"int P; int Q;\nP = 1\nQ = 2\n#define P Q\n#define Q P\nP\nQ\n", "1\n2\n1\n2\n", {}},
      {"#define E\nE 4\n", "4\n", {}},
      {"#define T 1 /* note */   \nT\n", "1\n", {}},
      {"#if X\n5\n", "0\n5\n", {200, 401}},  // the rest of the line is script text
      {"#define 9x 1\n2\n", "1\n2\n", {201}},
      {"#include nothing\n3\n", "3\n", {502}},
      {"#include \"open\n3\n", "3\n", {500}},
      {"#include \"no-such-file.h\"\n3\n", "3\n", {900}},
  };
  for (const auto& c : cases) {
    auto r = cint_test::runLines(c.source);
    EXPECT_EQ(r.out, c.out) << c.source;
    EXPECT_EQ(r.ids(), c.ids) << c.source;
  }
  // Here the rest of the line is the valid expression 1 and not an undeclared name, so the
  // directive's own report is the only one and its text can be checked.
  auto r = cint_test::runLines("#if 1\n");
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_NE(r.reports[0].text.find("Bad syntax '#if'"), std::string::npos) << r.reports[0].text;
}

TEST(Preprocessor, AnExpansionThatWouldOverflowTheGiveBackStackIsDropped) {
  // Each level doubles the text; the last one no longer fits and is dropped.
  std::string src = "#define L0 1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1\n";
  for (int k = 1; k <= 6; ++k)
    src += "#define L" + std::to_string(k) + " L" + std::to_string(k - 1) + "+L" +
           std::to_string(k - 1) + "\n";
  // L0 is a sum of 32 ones and each level doubles it, so L5 is 32 * 2^5 = 1024 and must still
  // expand in full.
  auto r = cint_test::runLines(src + "L5\n");
  EXPECT_TRUE(r.reports.empty());
  EXPECT_EQ(r.out, "1024\n");
  // W is 250 digits, each of W0 to W4 holds it four times and Z holds those five, which makes 20
  // copies or 5000 digits. How many reports follow is left open, but each must be 904 or 200.
  std::string big = "#define W " + std::string(250, '1') + "\n";
  for (int k = 0; k < 5; ++k) big += "#define W" + std::to_string(k) + " W W W W\n";
  r = cint_test::runLines(big + "#define Z W0 W1 W2 W3 W4\nZ\n");
  EXPECT_FALSE(r.reports.empty());
  for (const auto& rep : r.reports) EXPECT_TRUE(rep.id == 904 || rep.id == 200) << rep.text;
}

TEST(Preprocessor, IncludeFolders) {
  // The script's folder first, then the name as written (from the current folder),
  // then the program folder.
  auto dir = cint_test::scratch("include-folders");
  // Each header prints a number of its own, so the output shows both which files were found and in
  // what order.
  cint_test::writeFile(dir / "script" / "local.h", "int fromScript;\nfromScript = 1\n");
  cint_test::writeFile(dir / "cwd.h", "int fromCwd;\nfromCwd = 2\n");
  cint_test::writeFile(dir / "prog" / "prog.h", "int fromProgram;\nfromProgram = 3\n");
  // The path is relative to the current folder of the test process, which therefore must not
  // change before the run.
  auto rel = std::filesystem::relative(dir / "cwd.h").string();
  cint_test::writeFile(dir / "script" / "t.c",
                       "#include \"local.h\"\n#include <" + rel + ">\n#include \"prog.h\"\nint main() {}\n");
  cint::RunOptions o;
  o.programFolder = (dir / "prog").string();
  auto r = cint_test::runPath((dir / "script" / "t.c").string(), o);
  EXPECT_EQ(r.out, "1\n2\n3\n");
  // The text after << is evaluated only when the check fails, so reports[0] is read only if there
  // is a report.
  EXPECT_TRUE(r.reports.empty()) << r.reports[0].text;
}

TEST(Preprocessor, IncludeDepthIsBounded) {
  auto dir = cint_test::scratch("include-depth");
  // i0.h includes i1.h ... i17.h: the 17th level is refused with 901 and the run goes on.
  for (int k = 0; k < 18; ++k)
    cint_test::writeFile(dir / ("i" + std::to_string(k) + ".h"),
                         "#include \"i" + std::to_string(k + 1) + ".h\"\n" + std::to_string(k) + "\n");
  // Each header prints its number after its include, so the output runs from the deepest file
  // outwards. i0.h to i15.h are 16 levels and i16.h is the refused 17th. That file does exist, so
  // the refusal comes from the depth and not from a missing file, which would be 900.
  cint_test::writeFile(dir / "t.c", "#include \"i0.h\"\n99\nint main() {}\n");
  auto r = cint_test::runPath((dir / "t.c").string());
  EXPECT_EQ(r.ids(), std::vector<int>{901});
  std::string want;
  for (int k = 15; k >= 0; --k) want += std::to_string(k) + "\n";
  EXPECT_EQ(r.out, want + "99\n");
  EXPECT_EQ(r.outcome.kind, cint::Outcome::Finished);

  // A file that includes itself meets the same limit: 16 copies are read, each prints 7, and the
  // next is refused with 901.
  cint_test::writeFile(dir / "self.h", "#include \"self.h\"\n7\n");
  cint_test::writeFile(dir / "s.c", "#include \"self.h\"\nint main() {}\n");
  r = cint_test::runPath((dir / "s.c").string());
  EXPECT_EQ(r.ids(), std::vector<int>{901});
  EXPECT_EQ(r.out, [] { std::string s; for (int k = 0; k < 16; ++k) s += "7\n"; return s; }());
}

}  // namespace
