// noise-proxy [--seed N] [--rate PER_MILLION] [--mode flip|drop|dup|mix] [--after BYTES] -- PROGRAM ARGS...
//
// Starts PROGRAM with its stdin and stdout on a socketpair and relays bytes both ways between
// it and our own stdin and stdout, spoiling bytes at the given seeded rate: flipping one bit,
// dropping the byte or sending it twice. The first --after bytes of each direction pass
// unharmed. Exits with PROGRAM's exit code.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Drives both directions of the relay from one poll loop, in which each direction has its own
// Noise object. The byte counter and random generator of a Noise carry on from one read to the
// next, so the damage depends on a byte's place in the stream and not on how the reads split it.
// End of our input closes only the sending half towards the child. The loop runs on until the
// child's output ends or ours can't be written, and then the child is reaped.
extern char** environ;

namespace {

struct Noise {
  std::mt19937 rng;
  // At 1000000 or more, every byte past the first "after" bytes is spoiled.
  uint32_t rate = 0;  // per million bytes
  int mode = 3;       // 0 flip, 1 drop, 2 dup, 3 mix
  uint64_t after = 0;
  uint64_t seen = 0;
  // Replaces the contents of out, which can end up empty (all dropped) or twice as long as the
  // input (all doubled).
  void apply(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
    out.clear();
    for (size_t i = 0; i < n; ++i) {
      uint8_t b = in[i];
      // The count goes up for every byte, whatever the rate. With after = 3 the fourth byte is the
      // first that can be spoiled. With rate = 1000, draws 0 to 999 out of a million spoil.
      if (seen++ < after || rate == 0 || rng() % 1000000 >= rate) {
        out.push_back(b);
        continue;
      }
      // Mode 1 has no branch below: pushing nothing is the drop.
      int m = mode == 3 ? int(rng() % 3) : mode;
      if (m == 0) out.push_back(uint8_t(b ^ (1u << (rng() % 8))));
      else if (m == 2) {
        out.push_back(b);
        out.push_back(b);
      }
    }
  }
};

// A single write may take only part of the data, so this loops until all is out. With n = 0 it
// succeeds without writing, as happens when a whole chunk was dropped.
bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: noise-proxy [--seed N] [--rate PER_MILLION] [--mode flip|drop|dup|mix] [--after BYTES] -- PROGRAM ARGS...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // With SIGPIPE ignored, writing to a closed peer gives an error that writeAll reports, and we
  // live on to collect the exit code.
  signal(SIGPIPE, SIG_IGN);
  uint32_t seed = 1;
  Noise up, down;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--seed") seed = uint32_t(std::strtoul(v.c_str(), nullptr, 0));
    else if (a == "--rate") up.rate = down.rate = uint32_t(std::strtoul(v.c_str(), nullptr, 0));
    else if (a == "--after") up.after = down.after = std::strtoull(v.c_str(), nullptr, 0);
    else if (a == "--mode") {
      int m = v == "flip" ? 0 : v == "drop" ? 1 : v == "dup" ? 2 : v == "mix" ? 3 : -1;
      if (m < 0) return usage();
      up.mode = down.mode = m;
    } else {
      return usage();
    }
  }
  if (i >= argc) return usage();
  up.rng.seed(seed);
  // A different seed keeps the two directions from being spoiled in the same pattern.
  down.rng.seed(seed * 2654435761u + 1);
  int sv[2];
  // Close-on-exec keeps the socketpair's own descriptors out of the child; the copies made by dup2
  // on 0 and 1 stay open there.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 2;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[i], &fa, nullptr, argv + i, environ) != 0) {
    std::fprintf(stderr, "noise-proxy: cannot start %s\n", argv[i]);
    return 2;
  }
  posix_spawn_file_actions_destroy(&fa);
  // While we held this end too, the read below would never see end of file after the child is
  // gone.
  close(sv[1]);
  int child = sv[0];
  bool inOpen = true, childOpen = true;
  std::vector<uint8_t> buf(65536), out;
  while (childOpen) {
    pollfd fds[2] = {{child, POLLIN, 0}, {0, short(inOpen ? POLLIN : 0), 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event leads to a read, a hangup too, so output the child left behind is relayed before
    // the read returns 0.
    if (fds[0].revents) {
      ssize_t n = read(child, buf.data(), buf.size());
      if (n <= 0) {
        childOpen = false;
      } else {
        down.apply(buf.data(), size_t(n), out);
        if (!writeAll(1, out.data(), out.size())) childOpen = false;
      }
    }
    if (inOpen && fds[1].revents) {
      ssize_t n = read(0, buf.data(), buf.size());
      if (n <= 0) {
        inOpen = false;
        // Only the writing half is closed: the child sees the end of its input and can still send
        // its remaining output.
        shutdown(child, SHUT_WR);
      } else {
        up.apply(buf.data(), size_t(n), out);
        writeAll(child, out.data(), out.size());
      }
    }
  }
  // Closed before the wait, so a child still writing gets an error and doesn't block for good on a
  // full socket.
  close(child);
  close(1);
  int st = 0;
  waitpid(pid, &st, 0);
  // A child killed by a signal gives 128 plus its number, as shells do: signal 9 becomes 137.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
