// Command lines become argument vectors, and programs start without a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ztmutili/program.h"

namespace fs = std::filesystem;

namespace {

// Blanks and tabs separate arguments unless they stand inside double quotes. Backslashes are
// special only in front of a quote, so plain Windows paths pass through unchanged.
TEST(CommandLine, SplitsIntoArguments) {
  struct {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  \"C:\\Program Files\\x.exe\"\t -f  ", {"C:\\Program Files\\x.exe", "-f"}},
      {"C:\\dir\\file.txt", {"C:\\dir\\file.txt"}},
      {"a\\\\\\\"b", {"a\\\"b"}},         // 3 backslashes and a quote: one backslash, a quote
      {"\"a\\\\\" b", {"a\\", "b"}},      // 2 backslashes and a quote: one backslash, quote ends
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"x \"\" y", {"x", "", "y"}},
      {"pre\"fix mid\"post", {"prefix midpost"}},
      {"a;rm -rf x", {"a;rm", "-rf", "x"}},  // no character means anything to a shell
      {"$(id) |x `y` >z", {"$(id)", "|x", "`y`", ">z"}},
      {"\"unterminated arg", {"unterminated arg"}},
      {"", {}},
      {"   ", {}},
  };
  for (auto& c : cases) EXPECT_EQ(duSplitCommandLine(c.line), c.args) << c.line;
  EXPECT_TRUE(duSplitCommandLine(nullptr).empty());
}

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/ztmutili-prog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  // Waits (generously) until a file appears.
  static bool waitFor(const fs::path& p) {
    // The steady clock keeps the limit right even if the system time is changed while waiting.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(p)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  fs::path dir;
};

TEST_F(ProgramStart, QuotedArgumentsArriveUnchanged) {
  const fs::path out = dir / "args";
  // The shell takes the word sh as $0 and prints the remaining four arguments one per line. It
  // writes to a .tmp file and renames it when finished, so waitFor cannot return on a half-written
  // result. Single quotes mean nothing to the splitter, which is why '$HOME' arrives with its
  // quotes and unexpanded.
  std::string line = "/bin/sh -c \"printf '%s\\n' \\\"$@\\\" > '" + out.string() + ".tmp' && mv '" + out.string() +
                     ".tmp' '" + out.string() + "'\" sh \"two  words\" \"a \\\"quoted\\\" one\" C:\\dir\\f.txt '$HOME'";
  EXPECT_GT(duStartProgram(0, line.c_str(), 1), 0);
  ASSERT_TRUE(waitFor(out));
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "two  words\na \"quoted\" one\nC:\\dir\\f.txt\n'$HOME'\n");
}

TEST_F(ProgramStart, UnquotedPathWithBlanksNamingAProgram) {
  fs::create_directories(dir / "my tools");
  const fs::path prog = dir / "my tools" / "run me";
  {
    // The inner block closes the stream before the script is started, because Linux refuses to
    // execute a file that is still open for writing.
    std::ofstream f(prog);
    f << "#!/bin/sh\n: > \"$(dirname \"$0\")/ran\"\n";
  }
  fs::permissions(prog, fs::perms::owner_all);
  EXPECT_EQ(duProgramArguments(prog.c_str()), std::vector<std::string>{prog.string()});
  EXPECT_GT(duStartProgram(0, prog.c_str(), 1), 0);
  EXPECT_TRUE(waitFor(dir / "my tools" / "ran"));
  // With arguments behind it, also when one word of the path is a file of its own.
  { std::ofstream(dir / "my"); }
  // The first word alone now names an existing file, so the search for a longer program path stops
  // there and the line is split at each blank outside quotes.
  EXPECT_EQ(duProgramArguments((prog.string() + " -x \"a b\"").c_str()),
            (std::vector<std::string>{(dir / "my").string(), "tools/run", "me", "-x", "a b"}));
  // Without that file, the first part of the line that names a file is the whole path of the
  // script, and only the rest is split into arguments.
  fs::remove(dir / "my");
  EXPECT_EQ(duProgramArguments((prog.string() + " -x \"a b\"").c_str()),
            (std::vector<std::string>{prog.string(), "-x", "a b"}));
  // Not a file: split as usual.
  EXPECT_EQ(duProgramArguments("/no such/prog x"), (std::vector<std::string>{"/no", "such/prog", "x"}));
}

TEST_F(ProgramStart, FailuresAnswerZero) {
  EXPECT_EQ(duStartProgram(0, "", 1), 0);
  EXPECT_EQ(duStartProgram(0, nullptr, 1), 0);
  // A program that cannot be started has to show in the return value of the call itself, since the
  // caller gets no other sign of it here.
  EXPECT_EQ(duStartProgram(0, (dir / "missing-program").c_str(), 1), 0);
}

}  // namespace
