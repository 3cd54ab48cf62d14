// Any module blocks: the input is the size of A and of B (32 bits each), then A, B and C.
// Loading verifies them; what loads is run with a step limit.
#include <cstdlib>
#include <cstring>

#include "fuzz/run_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint32_t sa, sb;
  std::memcpy(&sa, data, 4);
  std::memcpy(&sb, data + 4, 4);
  size_t rest = size - 8;
  if (sa > rest || sb > rest - sa) return 0;
  uint32_t sc = uint32_t(rest - sa - sb);
  basic::ScriptModuleDesc m;
  auto copy = [](const uint8_t* p, uint32_t n) {
    auto* b = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (n) std::memcpy(b, p, n);
    return b;
  };
  m.blockA = copy(data + 8, sa);
  m.blockB = copy(data + 8 + sa, sb);
  m.blockC = copy(data + 8 + sa + sb, sc);
  m.sizeA = sa;
  m.sizeB = sb;
  m.sizeC = sc;
  fuzzrun::runModule(m);
  std::free(m.blockA);
  std::free(m.blockB);
  std::free(m.blockC);
  return 0;
}
