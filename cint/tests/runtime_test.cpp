// The run-time library through scripts: the C-library rows against what the C library
// (and the Microsoft C run time, for its own names) answers, checked pointers, argument
// counts, the formatter and scanner, files, the profile reader and the memory rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "rt_harness.h"

using cint_rt_test::run;

namespace {

// One row of the tables that the tests below loop over. Each test puts the body into a main of its
// own, so a body can use only the names that it or that main declares.
struct Case {
  const char* name;
  const char* body;  // the body of main
  const char* out;   // what putd and puts wrote
};

// Each body runs as a script with a new run-time state, so nothing such as the position of strtok
// or an open file passes from one case to the next.
TEST(RuntimeRows, AnswerAsTheCLibraryDoes) {
  // Some results need a trace. With negative widths, -3 gives "[1  ]" (5 characters), and the
  // second field, whose width is 1 << 31, comes out 500 wide: 5 + 1 + 500 + 1 = 507. In the scan
  // of "abc123;0x1f 017", %*d skips 123 without counting it, so the answer is 3, with 31 and 15.
  // Blocks from malloc lie side by side (q - p is 10), so a realloc that copied more than the 4
  // old bytes would bring the '1' of the next block into r[4], where 0 is expected.
  const Case cases[] = {
      {"strlen", "putd(strlen(\"abc\"));", "3\n"},
      {"atof", "double d; d = atof(\"2.5\"); putd(d == 2.5); putd((int)(atof(\" -1.25e1x\") * 100));",
       "1\n-1250\n"},
      {"atoi atol", "putd(atoi(\" -42z\")); putd(atol(\"123456789\"));", "-42\n123456789\n"},
      {"min max abs", "putd(min(3, 7)); putd(max(3, 7)); putd(abs(-5)); putd(labs(-6));", "3\n7\n5\n6\n"},
      {"itoa radix", "char b[40]; puts(itoa(5, b, 2)); puts(itoa(35, b, 36)); puts(itoa(-12, b, 10));"
                     "puts(ultoa(-1, b, 16)); puts(itoa(-1, b, 16));",
       "101\nz\n-12\nffffffff\nffffffff\n"},
      {"strrev strupr strlwr strset", "char b[20]; strcpy(b, \"abC\"); puts(strrev(b)); puts(strupr(b));"
                                      "puts(strlwr(b)); puts(strset(b, 'x'));",
       "Cba\nCBA\ncba\nxxx\n"},
      {"stricmp strcmp strncmp", "putd(stricmp(\"ABC\", \"abc\")); putd(stricmp(\"a\", \"B\") < 0);"
                                 "putd(strcmp(\"b\", \"a\") > 0); putd(strncmp(\"abcx\", \"abcy\", 3));",
       "0\n1\n1\n0\n"},
      {"strtok", "char b[20]; strcpy(b, \"a,b;;c\"); puts(strtok(b, \",;\")); puts(strtok(0, \",;\"));"
                 "puts(strtok(0, \",;\")); putd(strtok(0, \",;\"));",
       "a\nb\nc\n0\n"},
      {"strcat strncat strncpy", "char b[20]; strcpy(b, \"ab\"); strcat(b, \"cd\"); strncat(b, \"efgh\", 2); puts(b);"
                                 "strncpy(b, \"xy\", 5); puts(b); putd(b[4]);",
       "abcdef\nxy\n0\n"},
      {"strchr strrchr strstr strspn", "char *s; s = \"hello\"; putd(strchr(s, 'l') - s); putd(strrchr(s, 'l') - s);"
                                       "putd(strstr(s, \"lo\") - s); putd(strchr(s, 'z')); putd(strspn(s, \"leh\"));",
       "2\n3\n3\n0\n4\n"},
      {"sprintf", "char b[60]; putd(sprintf(b, \"%5.2f|%-4s|%x|%%\", 3.14159, \"ab\", 255)); puts(b);",
       "15\n 3.14|ab  |ff|%\n"},
      {"sprintf widths", "char b[60]; sprintf(b, \"[%*d][%-*d][%05d][%+d][%.3s][%c][%o][%X][%hd][%ld]\", 4, 7, 3, 8, 42, 5, \"abcdef\", 65, 8, 255, 65537, 9);"
                         "puts(b);",
       "[   7][8  ][00042][+5][abc][A][10][FF][1][9]\n"},
      {"sprintf negative widths", "char *b; b = malloc(600); sprintf(b, \"[%*d][%*d]\", -3, 1, 1 << 31, 2);"
                                   "putd(strlen(b)); putd(b[7]); b[6] = 0; puts(b);",
       "507\n32\n[1  ][\n"},
      {"sprintf floats", "char b[60]; sprintf(b, \"%e|%g|%g|%.1f|%p\", 1234.5, 0.0001, 100000.0, 2.25, 16);"
                         "puts(b);",
       "1.234500e+03|0.0001|100000|2.2|00000010\n"},
      {"sscanf into a struct", "struct P { int a; char s[8]; double d; short h; } p; char c;"
                               "putd(sscanf(\"12 word 2.5 -3 xyz\", \"%d %s %lf %hd %c\", &p.a, p.s, &p.d, &p.h, &c));"
                               "putd(p.a); puts(p.s); putd(p.d == 2.5); putd(p.h); putd(c);",
       "5\n12\nword\n1\n-3\n120\n"},
      {"sscanf sets and bases", "char a[10]; char b[10]; int x; int y; int n;"
                                "n = sscanf(\"abc123;0x1f 017\", \"%[a-c]%*d;%i %o\", a, &x, &y);"
                                "putd(n); puts(a); putd(x); putd(y);"
                                "putd(sscanf(\"key=val\", \"%[^=]=%s\", a, b)); puts(a); puts(b);"
                                "putd(sscanf(\"\", \"%d\", &x)); putd(sscanf(\"z\", \"%d\", &x));",
       "3\nabc\n31\n15\n2\nkey\nval\n-1\n0\n"},
      {"ctype outside a byte", "putd(isalpha(-56)); putd(isalpha(65)); putd(isdigit(300)); putd(toupper(300));"
                               "putd(toupper(-56)); putd(tolower('Q')); putd(isascii(200)); putd(isspace(9));",
       "0\n1\n0\n300\n-56\n113\n0\n1\n"},
      {"memory rows", "char b[10]; char c[10]; memset(b, 'x', 9); b[9] = 0; memcpy(c, b, 10); puts(c);"
                      "memmove(b + 1, b, 3); putd(memcmp(b, c, 10)); putd(memchr(c, 'x', 10) - c);"
                      "putd(memchr(c, 'y', 10));",
       "xxxxxxxxx\n0\n0\n0\n"},
      {"malloc twice", "char *p; char *q; p = malloc(10); q = malloc(10); putd(q - p); free(p); putd(malloc(20000));",
       "10\n0\n"},
      {"realloc copies the smaller", "char *p; char *q; char *r; p = malloc(4); strcpy(p, \"abc\"); q = malloc(8);"
                                     "strcpy(q, \"1234567\"); r = realloc(p, 12); puts(r); putd(r[4]);"
                                     "r = realloc(q, 3); putd(r[0] == '1'); putd(r[2] == '3'); putd(realloc(0, 5) != 0);",
       "abc\n0\n1\n1\n1\n"},
      {"one drive", "putd(getdrive()); putd(chdrv(3)); putd(chdrv(1));", "3\n0\n-1\n"},
      {"time is 32 bits", "long t[2]; t[1] = 77; putd(time(t) == t[0]); putd(t[1]); putd(difftime(10, 4) == 6.0);",
       "1\n77\n1\n"},
      {"strftime reads 9 ints", "int tm[10]; char b[40]; tm[0] = 5; tm[1] = 4; tm[2] = 3; tm[3] = 2; tm[4] = 0;"
                                "tm[5] = 99; tm[6] = 6; tm[7] = 1; tm[8] = 0; tm[9] = 12345;"
                                "putd(strftime(b, 40, \"%Y-%m-%d %H:%M:%S\", tm)); puts(b);"
                                "putd(strftime(b, 5, \"%Y-%m-%d\", tm));",
       "19\n1999-01-02 03:04:05\n0\n"},
  };
  for (const Case& c : cases) {
    // Adds the name of the case to the message of a failed check, as the checks themselves are the
    // same for each row.
    SCOPED_TRACE(c.name);
    auto r = run(std::string("int main() {\n") + c.body + "\n}\n");
    EXPECT_EQ(r.out, c.out);
    // Reports do not stop a run here, because the harness answers Continue, so a case with the
    // right output must also be checked for them. The message is built only on failure, when there
    // is a report to read.
    EXPECT_TRUE(r.ids.empty()) << r.reports.front().text;
    // Finished means that main came to its end; a script that calls exit() gives Exited.
    EXPECT_EQ(r.outcome.kind, cint::Outcome::Finished);
  }
}

// A pointer outside the data memory, or a text that does not end inside it: 102, and the
// row writes nothing. The end of the memory is 0x10000 + 16384.
TEST(RuntimeRows, PointersOutsideTheMemoryAreRefused) {
  // The memory ends at 65536 + 16384 = 81920, so p = 81918 leaves 2 bytes, too few for the 7 of
  // "abcdef" or the 4 of time. From 81910 there are 10 bytes for 13 characters and a zero, and
  // from 81900 there are 20 for memset's 100. In each case the old first byte must remain, which
  // shows that the range is checked before anything is stored. sscanf also leaves its valid target
  // a at 5, and the refused fgets takes nothing from the file: the next character is still 'h',
  // 104.
  const Case cases[] = {
      {"strcpy past the end", "p = p + 81918; c0 = p[0]; strcpy(p, \"abcdef\"); putd(p[0] == c0);", "1\n"},
      {"null text", "putd(strlen(0));", "0\n"},
      {"sprintf past the end", "p = p + 81910; c0 = p[0]; sprintf(p, \"%s%s\", \"0123456789\", \"abc\"); putd(p[0] == c0);", "1\n"},
      {"sprintf %s of a bad text", "b[0] = 'k'; sprintf(b, \"%s\", p); putd(b[0]);", "107\n"},
      {"memset past the end", "p = p + 81900; c0 = p[0]; memset(p, 1, 100); putd(p[0] == c0);", "1\n"},
      {"fgets buffer past the end", "f = tmpfile(); fputs(\"hello\", f); fseek(f, 0, 0);"
                                    "p = p + 81920; putd(fgets(p, 10, f)); putd(fgetc(f));", "0\n104\n"},
      {"sscanf target outside", "a = 5; putd(sscanf(\"1 2\", \"%d %d\", &a, p)); putd(a);", "0\n5\n"},
      {"time into 2 bytes at the end", "p = p + 81918; c0 = p[0]; time(p); putd(p[0] == c0);", "1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declares the names that the bodies share and sets p to 0, so p + 81918 is that very address,
    // and p itself serves as the bad pointer where a body leaves it alone.
    auto r = run(std::string("int main() {\nchar *p; char c0; char b[10]; long f; int a;\np = 0;\n") + c.body + "\n}\n");
    EXPECT_EQ(r.out, c.out);
    // Exactly one report: the refused call gives 102 and the rest of the body must run without
    // another.
    ASSERT_EQ(r.ids, std::vector<int>{102});
  }
}

// Counts against each row's argument list, read where the call is first read; %n refused.
TEST(RuntimeRows, WrongCountsAndPercentNAreBadArguments) {
  // A wrong count does not always cost the result: strlen with an extra argument still answers 1,
  // while min with one argument gives 0. A format with %n is refused as a whole, so the call
  // returns 0 and n keeps its 9.
  const Case cases[] = {
      {"too many", "putd(strlen(\"a\", \"b\"));", "1\n"},
      {"too few", "putd(min(1));", "0\n"},
      {"printf family without its format", "char b[4]; sprintf(b);", ""},
      {"%n in sprintf", "char b[10]; int n; n = 9; putd(sprintf(b, \"ab%n\", &n)); putd(n);", "0\n9\n"},
      {"%n in sscanf", "int n; n = 9; putd(sscanf(\"ab\", \"ab%n\", &n)); putd(n);", "0\n9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(std::string("int main() {\n") + c.body + "\n}\n");
    EXPECT_EQ(r.out, c.out);
    // Stops the test when there is no report, because front() on an empty vector is undefined.
    ASSERT_FALSE(r.ids.empty());
    // Only the first id is fixed, so a case may cause further reports after its 301.
    EXPECT_EQ(r.ids.front(), 301);
  }
  // Any count after the fixed arguments of the printf and scanf families.
  auto r = run("int main() { char b[20]; sprintf(b, \"%d%d%d%d%d%d%d%d%d%d%d%d%d%d\", 1,2,3,4,5,6,7,8,9,0,1,2,3,4); puts(b); }\n");
  // 14 conversions take 14 arguments, so the check on counts must not put a small limit on the
  // open part of the list.
  EXPECT_EQ(r.out, "12345678901234\n");
  EXPECT_TRUE(r.ids.empty());
}

// Gives the start of a string literal for a script: the opening quote, the folder and a slash. The
// caller adds the file name and the closing quote. The path is not escaped, so it must not contain
// a quote or a backslash.
std::string quoted(const std::filesystem::path& p) { return "\"" + p.string() + "/"; }

// One long script takes files through their whole life: write, read back, seek, rename, remove,
// then folders, a temporary file and bad handles. The steps depend on each other, so a changed
// line alters what later ones print.
TEST(RuntimeFiles, ScriptsReadAndWriteFilesAndFolders) {
  auto dir = cint_test::scratch("files");
  // The script's chdir changes the folder of the whole test process, so the old one is kept here
  // and set again after the run.
  auto cwd = std::filesystem::current_path();
  std::string D = quoted(dir);
  // The file holds "x=42", "line two" and 'z'. A seek to 2 and a read of 3 bytes give "42" with
  // its line end and leave the position at 5. The fseek between reading and writing the temporary
  // file is needed, as C requires it when a stream changes direction. f is closed long before the
  // last fclose(f), which must give -1: its handle must not have passed to g, which was opened
  // later and is still open.
  std::string body =
      "long f; char b[300]; long g;\n"
      "f = fopen(" + D + "a.txt\", \"w\"); putd(f != 0);\n"
      "putd(fprintf(f, \"x=%d\\n\", 42)); putd(fputs(\"line two\\n\", f)); putd(fputc('z', f)); putd(fclose(f));\n"
      "f = fopen(" + D + "a.txt\", \"r\"); fgets(b, 300, f); putd(strlen(b)); putd(b[4]);\n"
      "putd(fgets(b, 300, f) == b); putd(fgetc(f)); putd(fgetc(f)); putd(feof(f));\n"
      "putd(fseek(f, 2, 0)); putd(fread(b, 1, 3, f)); b[3] = 0; puts(b); putd(ftell(f));\n"
      "putd(ungetc('Q', f)); putd(fgetc(f)); putd(fseek(f, 0, 7)); putd(fclose(f));\n"
      "putd(rename(" + D + "a.txt\", " + D + "b.txt\")); putd(fopen(" + D + "a.txt\", \"r\"));\n"
      "putd(mkdir(" + D + "sub\")); putd(chdir(" + D + "sub\")); puts(getcwd(b, 300)); putd(getcwd(b, 3));\n"
      "putd(chdir(\"..\")); putd(rmdir(" + D + "sub\")); putd(rmdir(" + D + "sub\")); putd(remove(" + D + "b.txt\"));\n"
      "putd(remove(" + D + "b.txt\"));\n"
      "g = tmpfile(); putd(g != 0); fwrite(\"tmp\", 1, 3, g); fseek(g, 0, 0); putd(fgetc(g));\n"
      "fseek(g, 0, 2); fprintf(g, \"%d %s\", 17, \"w\"); fseek(g, 3, 0); { int n; char w[8]; putd(fscanf(g, \"%d%s\", &n, w)); putd(n); puts(w); }\n"
      "putd(fgetc(12345)); putd(fclose(12345)); putd(fgets(b, 10, 999)); putd(ftell(999)); putd(fputs(\"x\", 999));\n"
      "putd(fprintf(999, \"x\")); putd(fopen(" + D + "a.txt\", \"rz\")); putd(fclose(f));\n";
  // The run empties the folder it is given before it saves the script there, so this name must
  // differ from "files", the folder the script works in.
  auto r = run("int main() {\n" + body + "}\n", "files-script");
  std::filesystem::current_path(cwd);
  // getcwd answers with symbolic links resolved, so the expected path is made canonical too. The
  // folder "sub" is gone by now, hence only its parent is resolved.
  std::string sub = (std::filesystem::canonical(dir) / "sub").string();
  // The strings are grouped like the lines of the script. "42" is followed by an empty line
  // because the text read includes its own line end and puts adds another.
  EXPECT_EQ(r.out, "1\n5\n0\n122\n0\n" "5\n10\n" "1\n122\n-1\n1\n" "0\n3\n42\n\n5\n" "81\n81\n-1\n0\n"
                   "0\n0\n" "0\n0\n" + sub + "\n0\n" "0\n0\n-1\n0\n" "-1\n" "1\n116\n" "2\n17\nw\n"
                   "-1\n-1\n0\n-1\n-1\n" "-1\n0\n-1\n");
  // Handles that are not open and files that do not exist show only in the return values (-1 or
  // 0), never as a report.
  EXPECT_TRUE(r.ids.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "b.txt"));
}

// tool.txt is in both folders and must be found in the first one listed, while other.txt exists
// only in the second, so the search has to go on past a miss.
TEST(RuntimeFiles, SearchenvLooksHereThenAlongTheList) {
  auto dir = cint_test::scratch("searchenv");
  cint_test::writeFile(dir / "one" / "tool.txt", "x");
  cint_test::writeFile(dir / "two" / "tool.txt", "y");
  cint_test::writeFile(dir / "two" / "other.txt", "y");
  // The folders are separated by a colon, and their order decides which tool.txt is found.
  setenv("CINT_TEST_PATH", ((dir / "one").string() + ":" + (dir / "two").string()).c_str(), 1);
  auto r = run("int main() { char b[300]; putd(searchenv(\"other.txt\", \"CINT_TEST_PATH\", b)); puts(b);"
               "putd(searchenv(\"tool.txt\", \"CINT_TEST_PATH\", b)); puts(b);"
               "putd(searchenv(\"none.txt\", \"CINT_TEST_PATH\", b)); puts(b); }\n");
  // When nothing is found the answer is -1 and the buffer is left as an empty text, which puts
  // prints as a bare line end.
  EXPECT_EQ(r.out, "0\n" + (dir / "two" / "other.txt").string() + "\n0\n" + (dir / "one" / "tool.txt").string() +
                       "\n-1\n\n");
}

// The files a script leaves open are flushed and closed when its state finishes.
TEST(RuntimeFiles, OpenFilesAreFlushedAtTheEnd) {
  auto dir = cint_test::scratch("flush");
  // Passed in by the test, so that it outlives the run and its count of open files can still be
  // asked for.
  cint::Runtime state;
  auto r = run("long f;\nint main() { f = fopen(" + quoted(dir) + "left.txt\", \"w\"); fprintf(f, \"kept %d\", 5); exit(3); }\n",
               "flush-script", &state);
  EXPECT_EQ(r.outcome.kind, cint::Outcome::Exited);
  EXPECT_EQ(r.outcome.exitCode, 3);
  // The harness calls finish() at the end of the run, and that must have closed the file although
  // the script ended through exit().
  EXPECT_EQ(state.openFiles(), 0u);
  // Read while the state still exists, so the text must have reached the disk through finish() and
  // not through the destructor.
  EXPECT_EQ(cint_test::slurp((dir / "left.txt").string()), "kept 5");
}

}  // namespace
