// Test helpers for the transfer drivers: a port over one end of a socketpair, a transfer
// manager on it, request blocks, peer programs (lrzsz) with their stdin and stdout on the
// other end, and scratch folders.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "xfer_manager.h"
#include "ztutil/conn.h"

// Backs tests that move files between a transfer manager and another endpoint over a local stream
// socket. A test makes a scratch folder, fills it with seeded bytes, opens a Line, and may start a
// Peer on the Line's other descriptor. runSend and runReceive pack their arguments into
// fixed-offset byte blocks, submit them through req, and then run the manager on the calling
// thread. Peer and Line clean up in their destructors, but scratch folders stay until removeTree
// is called.
extern char** environ;

namespace xfertest {

// Returns the new folder with a trailing slash, so file names can be appended directly, or an
// empty string if mkdtemp fails.
inline std::string makeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/xfer-test.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  char* d = mkdtemp(buf.data());
  return d ? std::string(d) + "/" : std::string();
}

inline void removeTree(const std::string& dir) {
  // Refuses very short paths, such as the empty string from a failed makeTempDir or "/tmp/" (5
  // characters), before the recursive delete.
  if (dir.size() < 8) return;
  pid_t pid = 0;
  std::vector<std::string> args = {"rm", "-rf", dir};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid, "rm", nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
}

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  // Keeps the low 8 bits of each output; mt19937's sequence is fixed by the standard, so a seed
  // gives the same bytes everywhere.
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// False means the file could not be opened, and out is then untouched; an empty file gives true
// and an empty vector.
inline bool readFile(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

inline bool exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

// A peer program with stdin and stdout on fd, started in dir.
struct Peer {
  pid_t pid = -1;
  bool start(const std::vector<std::string>& args, int fd, const std::string& dir) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // dup2 leaves descriptors 0 and 1 without close-on-exec, so they survive the exec even when fd
    // itself is marked to close.
    posix_spawn_file_actions_adddup2(&fa, fd, 0);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0 && !std::getenv("XFER_TEST_PEER_STDERR")) posix_spawn_file_actions_adddup2(&fa, devnull, 2);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (devnull >= 0) close(devnull);
    if (rc != 0) pid = -1;
    return rc == 0;
  }
  // The exit code (or -1); waits at most about ms.
  int wait(int ms = 60000) {
    if (pid < 0) return -1;
    // Polls every 10 ms, so the default of 60000 allows 6000 tries; ms below 10 kills the peer
    // without polling.
    for (int i = 0; i < ms / 10; ++i) {
      int st = 0;
      pid_t r = waitpid(pid, &st, WNOHANG);
      if (r == pid) {
        pid = -1;
        // Death by signal is reported shell-style: SIGTERM (15) gives 143.
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Clearing pid once the child is reaped keeps the destructor from signalling a process that
    // has reused the number.
    pid = -1;
    return -1;
  }
  ~Peer() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// A port on the calling thread over one end of a socketpair; the other end is `peer`.
struct Line {
  PortObject* port = nullptr;
  int peer = -1;
  Line() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    port = ztutil::portCreate(0);
    ztutil::portAttachFds(port, sv[0], sv[0], true);
    ztutil::portActivate(port, "");
    peer = sv[1];
  }
  // A port over a given descriptor (for two ends in one process).
  explicit Line(int fd) {
    port = ztutil::portCreate(0);
    ztutil::portAttachFds(port, fd, fd, true);
    ztutil::portActivate(port, "");
  }
  ~Line() {
    if (port) ztutil::portFree(port);
    // Line closes peer itself, so a test that closes it early must set it to -1.
    if (peer >= 0) close(peer);
  }
};

// Request blocks.
inline std::vector<uint8_t> receiveBlock(uint32_t protoWord, uint32_t param0, const std::string& target,
                                         uint32_t doneFlags = 0, uint32_t recvOptions = 0, uint32_t code = 5) {
  std::vector<uint8_t> b(300, 0);
  engine::ByteView v(b.data(), b.size());
  v.put32(0, code);
  v.put32(12, doneFlags);
  v.put32(20, protoWord);
  v.put32(24, param0);
  // At most 259 bytes fit from offset 36, ending at 295; that byte stays zero as terminator before
  // the word at 296. Longer targets are cut.
  v.copyIn(36, target.data(), std::min<size_t>(target.size(), 259));
  v.put32(296, recvOptions);
  return b;
}
inline std::vector<uint8_t> addFileBlock(const std::string& path) {
  std::vector<uint8_t> b(12 + 261, 0);
  engine::ByteView v(b.data(), b.size());
  v.put32(0, 7);
  // The block leaves 261 bytes for the path, so capping the copy at 260 keeps a final zero.
  v.copyIn(12, path.data(), std::min<size_t>(path.size(), 260));
  return b;
}
inline std::vector<uint8_t> sendBlock(uint32_t protoWord, uint32_t param0, uint16_t files, uint32_t total,
                                      uint32_t doneFlags = 0) {
  std::vector<uint8_t> b(44, 0);
  engine::ByteView v(b.data(), b.size());
  v.put32(0, 6);
  v.put32(12, doneFlags);
  v.put16(20, files);
  v.put32(24, total);
  v.put32(28, protoWord);
  v.put32(32, param0);
  return b;
}
// Takes the block by value, so the view stays valid during the call and anything written into it
// is discarded on return.
inline int req(xfer::TransferManager& m, std::vector<uint8_t> b) {
  return m.request(engine::ByteView(b.data(), b.size()));
}

// Sets up a send of the files and runs it: the transfer status.
inline int runSend(xfer::TransferManager& m, uint32_t proto, uint32_t param, const std::vector<std::string>& files) {
  uint32_t total = 0;
  for (auto& f : files) {
    // Files are queued before the send block, which carries only their count and total size: two
    // files of 100 and 50 bytes give 2 and 150. A file that stat cannot read adds nothing to the
    // total but is still counted.
    req(m, addFileBlock(f));
    struct stat st {};
    if (stat(f.c_str(), &st) == 0) total += uint32_t(st.st_size);
  }
  if (req(m, sendBlock(proto, param, uint16_t(files.size()), total)) != 1) return -100;
  return m.run();
}

inline int runReceive(xfer::TransferManager& m, uint32_t proto, uint32_t param, const std::string& target) {
  // Returns -100 without running the manager when the request does not answer 1.
  if (req(m, receiveBlock(proto, param, target)) != 1) return -100;
  return m.run();
}

}  // namespace xfertest
