// How often each thread of this process has woken: its context switches (voluntary and not)
// from /proc/self/task/*/status, by thread id, and a thread's name, to tell an idle line that
// sleeps from one that polls.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace telnettest {

inline std::map<int, long> threadSwitches() {
  std::map<int, long> out;
  DIR* d = opendir("/proc/self/task");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/status");
    std::string line;
    long n = 0;
    while (std::getline(f, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        n += std::atol(line.c_str() + line.find(':') + 1);
    out[std::atoi(e->d_name)] = n;
  }
  closedir(d);
  return out;
}

inline std::string threadName(int tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string s;
  std::getline(f, s);
  return s;
}

// Blocks the calling thread for SECONDS and answers, for every other thread that woke more than
// MOST times meanwhile, a line naming it and its count (empty: every other thread slept).
inline std::string threadsAwakeOver(int seconds, long most) {
  const auto before = threadSwitches();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = threadSwitches();
  const int self = int(gettid());
  std::string out;
  for (const auto& [tid, n] : after) {
    auto it = before.find(tid);
    if (tid == self || it == before.end() || n - it->second <= most) continue;
    out += "thread " + std::to_string(tid) + " (" + threadName(tid) + ") woke " + std::to_string(n - it->second) +
           " times in " + std::to_string(seconds) + " s\n";
  }
  return out;
}

}  // namespace telnettest
