// Shared memory, modules, processes, thread priority and folders.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// Tries shared memory, modules, child processes, thread niceness and the user's folders against
// the real system. Results are checked from outside where possible, with stat, a forked child, a
// helper program's output file or getpriority, and not only by asking the library. Shared memory
// names carry the process id, so test runs at the same time do not meet, and the process and
// folder fixtures work in fresh directories that they remove. The folder test changes environment
// variables, which belong to the whole process, so its fixture puts them back.
std::string uniqueName(const char* stem) { return std::string(stem) + "-" + std::to_string(getpid()); }

TEST(SharedMemoryTest, SeenByAForkedChild) {
  std::string name = uniqueName("CommObj");
  bool created = false;
  auto m = SharedMemory::createOrOpen(name, 4096, &created);
  ASSERT_TRUE(m);
  EXPECT_TRUE(created);
  EXPECT_EQ(m->size(), 4096u);
  EXPECT_EQ(m->name(), name);
  m->data()[0] = 'P';

  // The effective user id is part of the real name, so two users with the same name get separate
  // objects: user 1000 and process 4321 give telvane-1000-CommObj-4321.
  std::string path = "/dev/shm/telvane-" + std::to_string(geteuid()) + "-" + name;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Opened again by name, since the mapping inherited through fork would prove nothing about the
    // lookup. The child leaves by _exit, so it runs none of the parent's destructors or test
    // reporting, and its verdict travels in the exit status.
    auto c = SharedMemory::open(name, 4096);
    if (!c || c->data()[0] != 'P') _exit(1);
    // Eleven bytes: ten characters and the terminator that the string comparison in the parent
    // relies on.
    std::memcpy(c->data() + 100, "from child", 11);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(m->data() + 100), "from child");

  // Opening an existing object keeps its contents; the child's text is still there.
  auto again = SharedMemory::createOrOpen(name, 4096, &created);
  ASSERT_TRUE(again);
  EXPECT_FALSE(created);
  EXPECT_EQ(again->data()[100], 'f');
  EXPECT_TRUE(SharedMemory::unlink(name));
  EXPECT_FALSE(SharedMemory::open(name, 4096));
  EXPECT_EQ(m->data()[0], 'P');  // mappings outlive the name
}

TEST(SharedMemoryTest, RefusesAMappingOthersCanReach) {
  std::string name = uniqueName("squat");
  std::string raw = "/telvane-" + std::to_string(geteuid()) + "-" + name;
  int fd = shm_open(raw.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // Set separately, because the mode given to shm_open is cut down by the umask.
  ASSERT_EQ(fchmod(fd, 0666), 0);
  close(fd);
  EXPECT_FALSE(SharedMemory::open(name, 64));
  // An existing object with wider rights is refused, not tightened and reused.
  EXPECT_FALSE(SharedMemory::createOrOpen(name, 64));
  shm_unlink(raw.c_str());
}

TEST(ModuleTest, LoadsAPluginByItsWindowsName) {
  EXPECT_EQ(moduleFileName("ZTCWSTD.DLL"), programFolder() + "/libZTCWSTD.so");
  // The Windows folder is dropped and the base name becomes lib<name>.so beside the program, while
  // a path that already names a .so is kept as it is.
  EXPECT_EQ(moduleFileName("C:\\TELVANE\\ZTCWSTD.DLL"), programFolder() + "/libZTCWSTD.so");
  EXPECT_EQ(moduleFileName("/opt/x/libfoo.so"), "/opt/x/libfoo.so");

  for (const char* name : {"TVPTEST.DLL", "tvptest.dll", "TVPTEST"}) {
    SCOPED_TRACE(name);
    HMODULE m = loadModule(name);
    ASSERT_NE(m, 0u) << lastModuleError();
    using AddFn = int32_t (*)(int32_t, int32_t);
    // The cast checks nothing, so AddFn has to match the export's real signature.
    auto add = reinterpret_cast<AddFn>(getProcAddress(m, "tvpAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    EXPECT_EQ(getProcAddress(m, "noSuchExport"), nullptr);
    EXPECT_FALSE(lastModuleError().empty());
    EXPECT_TRUE(freeModule(m));
    // Once freed, the handle is dead: a second free fails and lookups give null.
    EXPECT_FALSE(freeModule(m));
    EXPECT_EQ(getProcAddress(m, "tvpAdd"), nullptr);
  }
  EXPECT_EQ(loadModule("NOSUCHMOD.DLL"), 0u);
  EXPECT_FALSE(lastModuleError().empty());
}

// A field ends at its NUL, a byte no argument can contain. Empty fields are kept, so "a", NUL, NUL
// gives "a" and "", while bytes after the last NUL are dropped. A file that cannot be read gives
// an empty list.
std::vector<std::string> readFields(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') {
      out.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/tvp-spawn-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(ProcessTest, ArgumentsReachTheChildUnchanged) {
  std::string out = dir + "/args";
  // A shell in between would split, expand or drop each of these, the empty one included.
  std::vector<std::string> args = {"with blanks  inside", "it's \"quoted\"", "$HOME;echo `id` | cat", "", "*"};
  std::vector<std::string> argv = {std::string(TV_BIN_DIR) + "/tvp_argdump", out};
  argv.insert(argv.end(), args.begin(), args.end());
  SpawnOptions opts;
  opts.workingDir = dir;
  opts.env = {"TVP_EXTRA=a b 'c'"};
  int pid = spawnProcess(argv, opts);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitProcess(pid), 3);
  auto fields = readFields(out);
  std::vector<std::string> want = args;
  // After the arguments the helper writes its working directory and then TVP_EXTRA. The path is
  // made canonical because the child reports it with links resolved.
  want.push_back(fs::canonical(dir).string());
  want.push_back("a b 'c'");
  EXPECT_EQ(fields, want);
}

TEST_F(ProcessTest, DetachedProgramLeadsItsOwnSession) {
  std::string out = dir + "/detached";
  SpawnOptions opts;
  opts.detach = true;
  opts.env = {"TVP_SESSION=1"};
  ASSERT_GT(spawnProcess({std::string(TV_BIN_DIR) + "/tvp_argdump", out}, opts), 0);
  // Waits for the file for at most 6000 * 10 ms, one minute.
  for (int i = 0; i < 6000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto fields = readFields(out);
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(fields.back(), "leader");
}

TEST_F(ProcessTest, OutputFilesTakeTheStandardStreams) {
  // Appended, never truncated: a line already in the file stays.
  std::string out = dir + "/out", err = dir + "/err";
  { std::ofstream(out) << "before\n"; }
  SpawnOptions opts;
  opts.stdoutFile = out;
  opts.stderrFile = err;
  // One path exists and one does not, so ls writes to both streams and fails. With -d it prints
  // the directory itself, which makes the expected output exactly one line.
  int pid = spawnProcess({"ls", "-d", dir, dir + "/no-such-entry"}, opts);
  ASSERT_GT(pid, 0);
  EXPECT_NE(waitProcess(pid), 0);
  std::stringstream o, e;
  o << std::ifstream(out).rdbuf();
  e << std::ifstream(err).rdbuf();
  EXPECT_EQ(o.str(), "before\n" + dir + "\n");
  EXPECT_NE(e.str().find("no-such-entry"), std::string::npos);
  EXPECT_EQ(fs::status(err).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ProcessTest, PathLookupTimeOutAndSignals) {
  int pid = spawnProcess({"sleep", "60"});
  ASSERT_GT(pid, 0);
  // -2 means the time ran out; the child is left running and can still be signalled and waited
  // for.
  EXPECT_EQ(waitProcess(pid, 20), -2);
  kill(pid, SIGTERM);
  // Death by a signal is reported as 128 plus its number, so SIGTERM, 15, gives 143.
  EXPECT_EQ(waitProcess(pid), 128 + SIGTERM);
  EXPECT_EQ(waitProcess(pid, 0), -1);  // already reaped

  // A program that is not found fails the spawn itself, so there is no child to wait for.
  EXPECT_EQ(spawnProcess({"tvp-no-such-program-anywhere"}), -1);
  EXPECT_EQ(spawnProcess({}), -1);
  int quick = spawnProcess({"true"});
  EXPECT_EQ(waitProcess(quick, 60000), 0);
}

TEST(PriorityTest, LoweringTheCallingThreadOnly) {
  int before = getpriority(PRIO_PROCESS, 0);
  if (before > 5) GTEST_SKIP() << "already running below normal";
  // Outside the niceness range of -20 to 19, so it cannot pass for a real reading.
  int seen = -100;
  bool ok = false;
  // Done on a thread of its own, because an ordinary user may not be able to raise the priority
  // again afterwards.
  std::thread([&] {
    ok = setCurrentThreadPriority(ThreadPriority::BelowNormal);
    // Linux keeps niceness per thread, so the thread id is needed; the process id would read the
    // main thread.
    seen = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  }).join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
}

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tvp-folders-XXXXXX";
    root = mkdtemp(tmpl);
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "HOME", "TMPDIR"}) {
      const char* old = std::getenv(v);
      // Copied at once, since a later setenv may invalidate the pointer from getenv. An unset
      // variable is kept apart from an empty one, so that TearDown can unset it again.
      saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
  }
  void TearDown() override {
    for (auto& [k, v] : saved) {
      if (v)
        setenv(k.c_str(), v->c_str(), 1);
      else
        unsetenv(k.c_str());
    }
    fs::remove_all(root);
  }
  std::string root;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(FolderTest, XdgVariablesAndFallbacks) {
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  EXPECT_EQ(dataFolder(), root + "/data/telvane");
  EXPECT_EQ(configFolder(), root + "/config/telvane");
  mkdir((root + "/run").c_str(), 0700);
  // The call also creates the folder, with access for the owner only, as the stat below confirms.
  EXPECT_EQ(runtimeFolder(), root + "/run/telvane");
  struct stat st;
  ASSERT_EQ(stat((root + "/run/telvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  setenv("HOME", root.c_str(), 1);
  // A relative path is ignored, so the data folder falls back to the one under HOME.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", root.c_str(), 1);
  EXPECT_EQ(dataFolder(), root + "/.local/share/telvane");
  EXPECT_EQ(configFolder(), root + "/.config/telvane");
  std::string fallback = root + "/telvane-" + std::to_string(geteuid());
  EXPECT_EQ(runtimeFolder(), fallback);
  // A folder someone else could have made is not taken as it stands.
  chmod(fallback.c_str(), 0755);
  // The user's own folder with too wide a mode is brought back to 0700 and used.
  EXPECT_EQ(runtimeFolder(), fallback);
  ASSERT_EQ(stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove(fallback);
  fs::create_directory_symlink(root, fallback);
  // A link in the folder's place is not followed, even though it leads to a directory of the same
  // user; the answer is empty.
  EXPECT_EQ(runtimeFolder(), "");

  // Missing parents are created too, and an existing directory counts as success. A plain file in
  // the way, at the end or in the middle of the path, makes it fail.
  EXPECT_TRUE(ensureFolder(root + "/a/b/c", 0750));
  EXPECT_TRUE(fs::is_directory(root + "/a/b/c"));
  EXPECT_TRUE(ensureFolder(root + "/a/b/c"));
  std::ofstream(root + "/file") << "x";
  EXPECT_FALSE(ensureFolder(root + "/file"));
  EXPECT_FALSE(ensureFolder(root + "/file/sub"));
  EXPECT_FALSE(programFolder().empty());
  EXPECT_TRUE(fs::exists(programFolder() + "/tvp_argdump"));
}

}  // namespace
