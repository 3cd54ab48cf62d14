// Seams of the automation library for its tests and benchmarks (C++, the static core only):
// the time limits of its waits and starts, the program it starts when no ZT32 answers, and a
// counter of the times a waiting call woke up.
#pragma once
#include <cstdint>
#include <string>

namespace zt32auto {

struct Limits {
  uint32_t answerMs = 60000;      // commands the main program answers at once
  uint32_t waitExtraMs = 60000;   // added to a waiting command's own time-out
  uint32_t terminateMs = 3000;    // tvTerminate waits this long for the server's terminate
  uint32_t startMs = 20000;       // a started ZT32 must answer within this time
  uint32_t startLockedMs = 60000; // ... or this, while the program holding ZT32's lock lives
  uint32_t retryFirstMs = 100;    // the first pause between initiates while ZT32 starts
  uint32_t retryMaxMs = 1000;     // the longest pause
  uint32_t idleMs = 50;           // the idle callback runs at least this often
};

// The limits in force; setLimits replaces them (for the calling process).
Limits limits();
void setLimits(const Limits& l);
// The program tvInitialize starts; empty restores "ZT32" in the library's folder.
void setProgramPath(const std::string& path);
std::string programPath();
// Times the calling process's waits came back from sleeping.
uint64_t wakeCount();
// Live connection records (for leak checks).
size_t connectionCount();

}  // namespace zt32auto
