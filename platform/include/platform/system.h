// Named shared memory, loadable modules, program start with argument vectors, thread
// priority and the folders the system keeps its files in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

// Named shared memory (shm_open, mode 0600, the name made private to the user).
class SharedMemory {
 public:
  // Creates the mapping or opens it when it exists; *created tells which. null on failure.
  static std::unique_ptr<SharedMemory> createOrOpen(const std::string& name, size_t size, bool* created = nullptr);
  static std::unique_ptr<SharedMemory> open(const std::string& name, size_t size);  // null when none
  ~SharedMemory();
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  const std::string& name() const { return name_; }
  // Removes the name (the memory goes when the last mapping closes).
  static bool unlink(const std::string& name);

 private:
  SharedMemory() = default;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::string name_;
};

// Modules. A Windows-style name ("ZTCWSTD.DLL") maps to "libZTCWSTD.so" in the program
// folder; a name with a "/" is taken as a path. 0 on failure (lastModuleError tells why).
HMODULE loadModule(const std::string& name);
void* getProcAddress(HMODULE module, const std::string& symbol);
bool freeModule(HMODULE module);
std::string lastModuleError();
std::string moduleFileName(const std::string& name);  // the path loadModule would open

// Processes: argv[0] is looked up on PATH when it has no "/"; never through a shell.
// Answers the process id, or -1 (errno set).
struct SpawnOptions {
  std::string workingDir;          // empty: the current folder
  std::vector<std::string> env;    // extra NAME=VALUE entries
  bool detach = false;             // start a new session, not waited for
  std::string stdinFile;           // when set, the program reads this file as its standard input
  std::string stdoutFile;          // when set, standard output is appended to this file (made 0600)
  std::string stderrFile;          // the same for standard error
};
int spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& opts = {});
// Waits for the process; answers its exit code, 128+signal when it was killed, -1 on error,
// or -2 when the time ran out (the process keeps running).
int waitProcess(int pid, uint32_t timeoutMs = 0xFFFFFFFFu);

// Thread priority as a best effort (nice values for the calling thread); false when refused.
enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
bool setCurrentThreadPriority(ThreadPriority p);

// Folders. The program folder holds the binaries and resources; the data folder is
// $XDG_DATA_HOME/telvane, the settings folder $XDG_CONFIG_HOME/telvane, the runtime folder
// $XDG_RUNTIME_DIR/telvane (0700). ensureFolder creates a folder and its parents.
std::string programFolder();
std::string dataFolder();
std::string configFolder();
std::string runtimeFolder();
bool ensureFolder(const std::string& path, unsigned mode = 0700);

}  // namespace plat
