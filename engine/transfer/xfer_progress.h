// Progress figures shared by the protocol drivers: elapsed seconds, throughput and the
// estimate of the time left, stored once a second (or when forced) through the counters
// setter.
#pragma once
#include <cstdint>

#include "platform/window.h"
#include "xfer_manager.h"

namespace xfer {

struct Progress {
  uint64_t startMs = 0;
  bool started = false;
  int64_t lastSecond = -1;

  void start() {
    if (!started) {
      startMs = plat::nowMs();
      started = true;
    }
  }
  uint64_t elapsedTenths() const { return started ? (plat::nowMs() - startMs) / 100 : 0; }

  // files/counted: the batch's number of files and those counted so far; total: the batch's
  // bytes (0 unknown); announced: the current file's size (-1 unknown).
  void update(TransferManager& m, bool force, uint64_t fileDone, uint64_t earlier, uint64_t total, uint32_t files,
              uint32_t counted, int64_t announced) {
    if (!started) return;
    uint64_t tenths = elapsedTenths();
    int64_t sec = int64_t(tenths / 10);
    if (!force && sec == lastSecond) return;
    lastSecond = sec;
    uint64_t done = earlier + fileDone;
    int64_t tput = -1, remaining = -1;
    // Figures need some elapsed time: nothing is ever divided by zero.
    if ((sec > 2 || force) && tenths > 0) tput = int64_t(done * 10 / tenths);
    if (tput > 0) {
      if (total > 0) {
        remaining = int64_t((total > done ? total - done : 0) / uint64_t(tput)) + (files > counted ? files - counted : 0);
      } else if (announced > 0) {
        remaining = int64_t((uint64_t(announced) > fileDone ? uint64_t(announced) - fileDone : 0) / uint64_t(tput));
      }
    }
    m.statusSetCounters(sec, remaining, tput, int64_t(uint32_t(fileDone)), int64_t(uint32_t(done)));
  }
};

}  // namespace xfer
