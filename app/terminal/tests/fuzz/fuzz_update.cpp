// The screen-update applier on arbitrary records and engine buffers: two bytes choose the
// screen's size, 240 bytes are the record, the rest is split between the two buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "terminal/temu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 + terminal::SU_SIZE) return 0;
  const int rows = 1 + data[0] % 60, cols = 1 + data[1] % 140;
  terminal::TerminalEmulation t;
  terminal::temuAllocRows(&t, rows, cols, 0);
  const uint8_t* u = data + 2;
  const uint8_t* rest = u + terminal::SU_SIZE;
  size_t n = size - 2 - terminal::SU_SIZE;
  std::vector<uint8_t> chars(rest, rest + n / 3), attrs(rest + n / 3, rest + n);
  terminal::temuApplyUpdate(&t, u, terminal::SU_SIZE, chars.data(), chars.size(), attrs.data(), attrs.size());
  char line[256];
  for (int r = 0; r < rows; ++r) terminal::temuGetRowText(&t, r, line, sizeof line);
  return 0;
}
