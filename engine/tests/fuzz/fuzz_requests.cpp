// Fuzz entry point: request blocks of every code, as a client could send them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enginetest::Harness h("ANSI");
  for (size_t off = 0; off < size; off += 576) {
    std::vector<uint8_t> block(576, 0);
    size_t n = std::min<size_t>(576, size - off);
    std::memcpy(block.data(), data + off, n);
    // Capture would make files named by the input: it is not fuzzed here.
    if (block[0] == 13 && block[1] == 0 && block[2] == 0 && block[3] == 0) block[0] = 9;
    // The block may also be short, as a careless client might send it.
    size_t len = (n < 576 && (data[off] & 1)) ? n : 576;
    block.resize(len);
    h.request(block);
    h.feed("x\r\n");
    h.link.advance(100000);
  }
  return 0;
}
