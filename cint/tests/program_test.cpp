// ZTCINT as a process: its command line ("[" token "]" and the rest of the line as the
// path), exit codes, and what a run without a display writes to standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>

#include "cint/program.h"
#include "harness.h"
#include "ztcint_process.h"

using cint_test::runZtcint;

namespace {

struct Case {
  const char* name;
  const char* script;                // written to "<folder with blanks>/My Script.c"
  std::vector<std::string> argsHead;  // the arguments before the path
  enum { OneArgument, SplitAtBlanks, NoPath } path;
  int code;
  std::string err;  // "" for nothing; text with "@" for the script's path
};

TEST(ZtcintProgram, CommandLineExitCodeAndErrors) {
  const Case cases[] = {
      {"[] and the path as one argument", "int main() { exit(0); }\n", {"[]"}, Case::OneArgument, 0, ""},
      {"[] and the path split at its blanks", "int main() { exit(0); }\n", {"[]"}, Case::SplitAtBlanks, 0, ""},
      {"a token and blanks before the path", "int main() { }\n", {"[TELVANE:12303]", " "}, Case::SplitAtBlanks, 0, ""},
      {"no ]", "int main() { }\n", {"[abc"}, Case::OneArgument, 1, ""},
      {"no [", "int main() { }\n", {}, Case::OneArgument, 1, ""},
      {"] before [", "int main() { }\n", {"]x["}, Case::OneArgument, 1, ""},
      {"clean run", "int x;\nint main() { x = 1; }\n", {"[]"}, Case::OneArgument, 0, ""},
      {"the script's exit code", "int main() { exit(7); }\n", {"[]"}, Case::OneArgument, 7, ""},
      {"no main", "int x;\n", {"[]"}, Case::OneArgument, 1, "@ (2) : error 903 : No main function\n"},
      {"a headless error cancels", "int main() {\n  strlen(0);\n  exit(0);\n}\n", {"[]"}, Case::OneArgument, 1,
       "@ (2) : error 102 : Memory overflow\n"},
      {"top-level values", "3 * 4\n2.5\nint main() { }\n", {"[]"}, Case::OneArgument, 0, "12\n2.5\n"},
      {"a call of a function never declared", "int main() {\n  printd(1);\n  exit(0);\n}\n", {"[]"},
       Case::OneArgument, 1, "@ (2) : error 403 : Unknown function 'printd'\n"},
  };
  auto dir = cint_test::scratch("With Blanks");
  std::string path = (dir / "My Script.c").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cint_test::writeFile(path, c.script);
    std::vector<std::string> args = c.argsHead;
    if (c.path == Case::OneArgument) {
      args.push_back(path);
    } else {
      size_t at = 0;
      for (size_t sp; (sp = path.find(' ', at)) != std::string::npos; at = sp + 1) args.push_back(path.substr(at, sp - at));
      args.push_back(path.substr(at));
    }
    auto r = runZtcint(args);
    EXPECT_EQ(r.code, c.code);
    std::string err = c.err;
    if (auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, path);
    EXPECT_EQ(r.err, err);
  }
}

TEST(ZtcintProgram, MissingScriptIs902) {
  auto r = runZtcint({"[]", "/nonexistent/Gone.c"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(" : error 902 : Can't open '/nonexistent/Gone.c'\n"), std::string::npos) << r.err;
}

// exit() flushes and closes what the script left open.
TEST(ZtcintProgram, ExitFlushesOpenFiles) {
  auto dir = cint_test::scratch("exit-flush");
  std::string out = (dir / "out.txt").string();
  cint_test::writeFile(dir / "s.c", "long f;\nint main() { f = fopen(\"" + out +
                                        "\", \"w\"); fprintf(f, \"%s %d\", \"left\", 3); exit(3); }\n");
  auto r = runZtcint({"[]", (dir / "s.c").string()});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(cint_test::slurp(out), "left 3");
}

// The script looks at its own process: a run without errors has loaded no Qt library, and
// tvapi.h (beside the program) is found by the include search.
TEST(ZtcintProgram, AnErrorFreeRunMapsNoQt) {
  auto dir = cint_test::scratch("no-qt");
  cint_test::writeFile(dir / "s.c",
                       "#include <tvapi.h>\n"
                       "long f; char line[512];\n"
                       "int main() {\n"
                       "  if (TV_ERR_BUSY != -7) exit(4);\n"
                       "  if (TV_AFR_HEX != 512) exit(4);\n"
                       "  f = fopen(\"/proc/self/maps\", \"r\");\n"
                       "  if (!f) exit(3);\n"
                       "  while (fgets(line, 512, f))\n"
                       "    if (strstr(line, \"libQt\")) exit(5);\n"
                       "  exit(0);\n"
                       "}\n");
  auto r = runZtcint({"[]", (dir / "s.c").string()});
  EXPECT_EQ(r.code, 0) << r.err;
}

// A display but no dialog plug-in beside the program: the error goes to standard error and
// ends the run as Cancel would.
TEST(ZtcintProgram, WithoutThePlugInTheErrorGoesToStandardError) {
  auto dir = cint_test::scratch("no-plugin");
  std::filesystem::copy_file(cint_test::ztcintPath(), dir / "ZTCINT");
  std::filesystem::permissions(dir / "ZTCINT", std::filesystem::perms::owner_all);
  std::string script = (dir / "e.c").string();
  cint_test::writeFile(script, "int main() {\n  strlen(0);\n  exit(0);\n}\n");
  auto r = runZtcint({"[]", script}, {"QT_QPA_PLATFORM=offscreen"}, (dir / "ZTCINT").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, script + " (2) : error 102 : Memory overflow\n");
}

// The Edit button's program without a viewer in the settings: $VISUAL (or $EDITOR) split at
// blanks when standard input is a terminal (a real pseudo-terminal here), else xdg-open; the
// path is always one argument of its own.
TEST(ZtcintProgram, EditorWithoutASettingsViewer) {
  auto dir = cint_test::scratch("editor");
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const std::string path = "/scripts/My Dir/Logon Script.C";
  int saved = dup(0);
  int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  dup2(null, 0);
  setenv("VISUAL", "vi -R", 1);
  EXPECT_EQ(cint::editorCommand(path), (std::vector<std::string>{"xdg-open", path}));
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  dup2(slave, 0);
  EXPECT_EQ(cint::editorCommand(path), (std::vector<std::string>{"vi", "-R", path}));
  unsetenv("VISUAL");
  setenv("EDITOR", "nano", 1);
  EXPECT_EQ(cint::editorCommand(path), (std::vector<std::string>{"nano", path}));
  unsetenv("EDITOR");
  EXPECT_EQ(cint::editorCommand(path), (std::vector<std::string>{"xdg-open", path}));
  dup2(saved, 0);
  for (int fd : {saved, null, slave, master}) close(fd);
}

}  // namespace
