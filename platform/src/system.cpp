// Named shared memory, modules, processes, thread priority and the system's folders.
#include "platform/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/handles.h"

// Wraps the system's calls for shared memory, loadable modules, child processes, thread niceness
// and per-user folders. Shared memory names pass through shmName, and an existing object is mapped
// only after ownMapping accepts it. Modules sit in a handle table that loadModule fills,
// getProcAddress reads and freeModule empties; their files are looked up beside the executable
// through programFolder. Failures come back as null, zero, false, empty or negative values, with
// the detail in errno for spawnProcess and in a per-thread text for modules.
extern char** environ;

namespace plat {
namespace {

// Shared memory names are private to the user: "/telvane-<uid>-<name>", with "/" kept out.
std::string shmName(const std::string& name) {
  std::string clean;
  // A NUL would end the name early at c_str(). For user 1000, "a/b" becomes "/telvane-1000-a_b".
  for (char c : name) clean += (c == '/' || c == '\0') ? '_' : c;
  return "/telvane-" + std::to_string(static_cast<unsigned>(geteuid())) + "-" + clean;
}

// A mapping someone else made (or opened wider than 0600) is not ours to use.
bool ownMapping(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  // The mask 077 covers the group and other bits: 0600 passes, while 0640 leaves 040 and is
  // refused.
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Grows the object when it is smaller than size but never shrinks it, so asking for less leaves
// the pages of other mappings in place. Bytes added by ftruncate read as zero. data is set only on
// success, and closing fd stays the caller's job.
bool sizeAndMap(int fd, size_t size, uint8_t*& data) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
  // mmap rejects a length of zero, so an empty request maps one byte; the destructor must apply
  // the same rule.
  void* p = mmap(nullptr, size ? size : 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  data = static_cast<uint8_t*>(p);
  return true;
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::createOrOpen(const std::string& name, size_t size, bool* created) {
  if (created) *created = false;
  if (name.empty()) return nullptr;
  std::string n = shmName(name);
  bool made = true;
  // O_EXCL lets exactly one caller create the object, which is how created is known; the others
  // get EEXIST and open what is there.
  int fd = shm_open(n.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = shm_open(n.c_str(), O_RDWR, 0600);
  }
  if (fd < 0) return nullptr;
  if (!ownMapping(fd)) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<SharedMemory> m(new SharedMemory);
  if (!sizeAndMap(fd, size, m->data_)) {
    close(fd);
    // Only the caller that made the name removes it on failure, since an existing object may be in
    // use elsewhere.
    if (made) shm_unlink(n.c_str());
    return nullptr;
  }
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  m->size_ = size;
  m->name_ = name;
  if (created) *created = made;
  return m;
}

// Without O_CREAT a missing name gives null, but an existing object smaller than size is still
// grown.
std::unique_ptr<SharedMemory> SharedMemory::open(const std::string& name, size_t size) {
  if (name.empty()) return nullptr;
  int fd = shm_open(shmName(name).c_str(), O_RDWR, 0600);
  if (fd < 0) return nullptr;
  if (!ownMapping(fd)) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<SharedMemory> m(new SharedMemory);
  bool ok = sizeAndMap(fd, size, m->data_);
  close(fd);
  if (!ok) return nullptr;
  m->size_ = size;
  m->name_ = name;
  return m;
}

// Drops this mapping only; the name and its contents stay until unlink is called.
SharedMemory::~SharedMemory() {
  if (data_) munmap(data_, size_ ? size_ : 1);
}

// Removes just the name: existing mappings keep working, and a later createOrOpen makes a fresh
// object.
bool SharedMemory::unlink(const std::string& name) { return shm_unlink(shmName(name).c_str()) == 0; }

// ---- modules ----

namespace {

struct Module {
  void* handle = nullptr;
  std::string path;
};

HandleTable<Module>& modules() {
  // Never deleted, so the table stays usable while static objects are destroyed at exit.
  static auto* t = new HandleTable<Module>(0x2000);
  return *t;
}

// Per thread, so one thread's failure does not overwrite another's. Only a successful loadModule
// clears it; a successful getProcAddress leaves the old text.
thread_local std::string t_moduleError;

std::string lowerText(std::string s) {
  // The cast matters because tolower is undefined for negative values other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// A name with "/" is used as it stands; anything else becomes a file in the program folder.
// "C:\bin\Driver.dll" gives "libDriver.so", while "driver.so" keeps its name.
std::string moduleFileName(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  // A Windows-style path keeps only its last part: modules come from the program folder.
  std::string base = name.substr(name.find_last_of("\\:") == std::string::npos ? 0 : name.find_last_of("\\:") + 1);
  std::string file;
  std::string lw = lowerText(base);
  if (lw.size() > 3 && lw.compare(lw.size() - 3, 3, ".so") == 0) {
    file = base;
  } else {
    // The suffix is tested on the lower-case copy but cut from base, so the rest keeps its case.
    if (lw.size() > 4 && lw.compare(lw.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
    file = "lib" + base + ".so";
  }
  std::string folder = programFolder();
  std::string path = folder + "/" + file;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // Names from settings may differ in case from the file.
    for (auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (lowerText(entry.path().filename().string()) == lowerText(file)) return entry.path().string();
    }
  }
  // With no match the built path is returned anyway, so that dlopen reports the failure.
  return path;
}

HMODULE loadModule(const std::string& name) {
  if (name.empty()) {
    t_moduleError = "no module name";
    return 0;
  }
  std::string path = moduleFileName(name);
  // Clears an older error, so the text read below belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the module's symbols from serving libraries loaded later.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    // dlerror forgets its text once read, so it is called once and the result kept.
    const char* err = dlerror();
    t_moduleError = err ? err : ("cannot load " + path);
    return 0;
  }
  auto m = std::make_shared<Module>();
  m->handle = h;
  m->path = path;
  t_moduleError.clear();
  return modules().add(std::move(m));
}

// A symbol whose address is null counts as missing. The pointer must not be used once freeModule
// has unloaded the module.
void* getProcAddress(HMODULE module, const std::string& symbol) {
  auto m = modules().get(module);
  if (!m) {
    t_moduleError = "bad module handle";
    return nullptr;
  }
  dlerror();
  void* p = dlsym(m->handle, symbol.c_str());
  if (!p) {
    const char* err = dlerror();
    t_moduleError = err ? err : ("no symbol " + symbol);
  }
  return p;
}

bool freeModule(HMODULE module) {
  // The entry leaves the table before dlclose, so a second call with the same handle returns false
  // and does not close twice.
  auto m = modules().remove(module);
  if (!m) return false;
  return dlclose(m->handle) == 0;
}

std::string lastModuleError() { return t_moduleError; }

// ---- processes ----

int spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& opts) {
  if (argv.empty() || argv[0].empty()) {
    // Set by hand so that errno explains a -1 here just as it does after a failed spawn.
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The environment: ours, with the extra entries replacing those of the same name.
  std::vector<std::string> envStore;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    // Without "=" find gives npos and the whole entry is the key. If opts.env holds "LANG=C", our
    // own "LANG=..." is dropped here and the new one appended after the loop.
    std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (auto& x : opts.env)
      if (x.substr(0, x.find('=')) == key) replaced = true;
    if (!replaced) envStore.push_back(entry);
  }
  for (auto& x : opts.env) envStore.push_back(x);
  // Pointers are taken only once envStore is complete, because growing it could move the strings.
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // File actions run in the order added, so relative paths for the standard streams resolve inside
  // workingDir.
  if (!opts.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.workingDir.c_str());
  if (!opts.stdinFile.empty()) posix_spawn_file_actions_addopen(&fa, 0, opts.stdinFile.c_str(), O_RDONLY, 0);
  // With O_APPEND, output and errors sent to the same file follow each other instead of
  // overwriting.
  if (!opts.stdoutFile.empty())
    posix_spawn_file_actions_addopen(&fa, 1, opts.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (!opts.stderrFile.empty())
    posix_spawn_file_actions_addopen(&fa, 2, opts.stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // A blocked or ignored signal would stay so across exec; the child starts with an empty mask and
  // default handling of these four.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A session of its own detaches the child from our terminal and its signals.
  if (opts.detach) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawnp returns its error number and need not set errno.
    errno = rc;
    return -1;
  }
  // The thread below collects the exit status, so waitProcess cannot be relied on for a detached
  // pid.
  if (opts.detach) {
    // Nobody waits for a detached program: reap it when it ends so it leaves no zombie.
    std::thread([pid] {
      int st;
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return pid;
}

// Returns the exit code, 128 plus the signal number, -1 on error or -2 on timeout: exit(3) gives 3
// and SIGKILL gives 137. Zero and negative pids are refused because waitpid would take them for
// groups or any child. A result reaps the child, so it can be had once.
int waitProcess(int pid, uint32_t timeoutMs) {
  if (pid <= 0) return -1;
  auto decode = [](int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
  };
  int st = 0;
  if (timeoutMs == 0xFFFFFFFFu) {
    for (;;) {
      pid_t r = waitpid(pid, &st, 0);
      if (r == pid) return decode(st);
      if (r < 0 && errno != EINTR) return -1;
    }
  }
  // The steady clock ignores changes of the wall clock. A timeout of 0 still polls once before
  // returning -2.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto step = std::chrono::milliseconds(1);
  for (;;) {
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return decode(st);
    if (r < 0 && errno != EINTR) return -1;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return -2;
    // Sleeps double from 1 ms up to 32 ms, and the last is cut to the time left: a 10 ms timeout
    // sleeps about 1, 2, 4 and 3.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, deadline - now));
    if (step < std::chrono::milliseconds(20)) step *= 2;
  }
}

// A lower nice value means more processor time. Lowering it usually needs a privilege, so the
// raised levels, or a return from Idle to Normal, can give false.
bool setCurrentThreadPriority(ThreadPriority p) {
  int nice = 0;
  switch (p) {
    case ThreadPriority::Idle: nice = 19; break;
    case ThreadPriority::Lowest: nice = 10; break;
    case ThreadPriority::BelowNormal: nice = 5; break;
    case ThreadPriority::Normal: nice = 0; break;
    case ThreadPriority::AboveNormal: nice = -5; break;
    case ThreadPriority::Highest: nice = -10; break;
    case ThreadPriority::TimeCritical: nice = -15; break;
  }
  // On Linux niceness belongs to the thread, so the thread id is passed where a process id is
  // expected.
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

// ---- folders ----

namespace {

std::string envPath(const char* var) {
  const char* v = std::getenv(var);
  // Relative values are ignored, as the XDG rules say.
  return (v && v[0] == '/') ? std::string(v) : std::string();
}

std::string homeFolder() {
  std::string h = envPath("HOME");
  return h.empty() ? std::string("/tmp") : h;
}

// A folder we own, not a link, reachable by us alone.
bool privateFolder(const std::string& path) {
  struct stat st;
  // lstat looks at the path itself, so a link to a folder fails S_ISDIR.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

// The folder of the running executable, whatever the working folder is; "." when the link cannot
// be read.
std::string programFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

// Builds the path without creating it: HOME=/home/u alone gives "/home/u/.local/share/telvane".
std::string dataFolder() {
  std::string base = envPath("XDG_DATA_HOME");
  if (base.empty()) base = homeFolder() + "/.local/share";
  return base + "/telvane";
}

std::string configFolder() {
  std::string base = envPath("XDG_CONFIG_HOME");
  if (base.empty()) base = homeFolder() + "/.config";
  return base + "/telvane";
}

std::string runtimeFolder() {
  std::string base = envPath("XDG_RUNTIME_DIR");
  std::string folder;
  if (!base.empty()) {
    folder = base + "/telvane";
  } else {
    // Without a runtime folder of the session, a private one under the temporary folder.
    std::string tmp = envPath("TMPDIR");
    if (tmp.empty()) tmp = "/tmp";
    folder = tmp + "/telvane-" + std::to_string(static_cast<unsigned>(geteuid()));
  }
  // The folder must exist before privateFolder can inspect it, and ensureFolder also accepts one
  // that someone else made. An empty result means no usable folder.
  if (!ensureFolder(folder, 0700) || !privateFolder(folder)) return {};
  return folder;
}

// Creates each missing level in turn: "/a/b" tries "/a", then "/a/b", skipping the empty part
// before the first slash. Existing levels keep their mode; new ones get mode less the umask.
bool ensureFolder(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string cur;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    cur = path.substr(0, next);
    if (!cur.empty() && mkdir(cur.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    pos = next + 1;
  }
  // EEXIST also comes from a plain file, so the end of the path is checked to be a folder.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace plat
