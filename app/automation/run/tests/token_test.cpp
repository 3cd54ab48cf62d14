// The session token and the command lines programs start with, read back by a program that
// writes out the arguments it got.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "run/run.h"
#include "shell/globals.h"

namespace fs = std::filesystem;
using namespace automation;

TEST(SessionToken, HandleAndCheckDigits) {
  struct Case {
    int32_t handle;
    const char* token;
  };
  for (Case c : {Case{1234, "[TELVANE:123410]"}, Case{5, "[TELVANE:505]"}, Case{0, "[TELVANE:000]"},
                 Case{7654321, "[TELVANE:765432128]"}, Case{99999999, "[TELVANE:9999999972]"},
                 Case{-3, "[TELVANE:-300]"}})
    EXPECT_EQ(c.token, runSessionToken(c.handle)) << c.handle;
}

namespace {

struct Folder {
  fs::path dir = fs::temp_directory_path() / ("tvrun-" + std::to_string(::getpid()));
  fs::path oldCwd = fs::current_path();
  Folder() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  ~Folder() {
    fs::current_path(oldCwd);
    fs::remove_all(dir);
  }
  void program(const std::string& name) const {
    fs::copy_file(std::string(TV_BIN_DIR) + "/tvp_argdump", dir / name);
    fs::permissions(dir / name, fs::perms::owner_all);
  }
  void file(const std::string& name) const { std::ofstream(dir / name) << "text\n"; }
};

// The argument dump writes the arguments behind its first into the file its first names.
std::string waitForDump(const fs::path& p) {
  for (int i = 0; i < 3000 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ProgramStart, CommandLinesByKind) {
  Folder f;
  f.program("zt32host");
  f.program("tool");
  f.file("notes.txt");
  f.file("my script.c");
  shell::g_programFolder = f.dir.string();
  const std::string d = f.dir.string();
  using V = std::vector<std::string>;
  EXPECT_EQ((V{d + "/zt32host", "[TELVANE:000]"}), runProgramArgv(nullptr, d + "/zt32host"));
  EXPECT_EQ((V{d + "/tool"}), runProgramArgv(nullptr, d + "/tool"));
  EXPECT_EQ((V{d + "/ZTCINT", "[]", d + "/my script.c"}), runProgramArgv(nullptr, d + "/my script.c"));
  // A file that is neither a script nor a program cannot start.
  EXPECT_TRUE(runProgramArgv(nullptr, d + "/notes.txt").empty());
  EXPECT_EQ(0, runInFolder(nullptr, "notes.txt", d));
  EXPECT_EQ(0, runInFolder(nullptr, "missing", d));
}

TEST(ProgramStart, ArgumentsArriveWhole) {
  Folder f;
  f.program("zt32host");
  f.program("ZTCINT");
  f.file("my script.c");
  shell::g_programFolder = f.dir.string();
  const std::string d = f.dir.string();
  // The interpreter gets "[]" and the path, each one argument (the dump names its file by the
  // first of them and writes the rest, then its folder).
  ASSERT_EQ(1, runInFolder(nullptr, "my script.c", d));
  EXPECT_EQ(d + "/my script.c" + '\0' + d + '\0', waitForDump(f.dir / "[]"));
  ASSERT_EQ(1, runInFolder(nullptr, "zt32host", d));
  EXPECT_EQ(d + '\0', waitForDump(f.dir / "[TELVANE:000]"));
}
