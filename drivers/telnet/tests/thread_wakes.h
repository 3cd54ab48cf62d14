// How often each thread of this process has woken: its context switches (voluntary and not)
// from /proc/self/task/*/status, by thread id, and a thread's name, to tell an idle line that
// sleeps from one that polls.
#pragma once
#include <dirent.h>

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

}  // namespace telnettest
