// The DDE transport's frame decoder over arbitrary bytes: a stream is cut into frames the
// way a connection reads them; every decoded frame encodes back to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../../src/dde_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat::ddewire;
  std::vector<uint8_t> buf(data, data + size);
  while (!buf.empty()) {
    size_t used = 0;
    Frame f;
    Decode d = decode(buf, &used, &f);
    if (d != Decode::Ok) break;
    if (used == 0 || used > buf.size()) std::abort();
    std::vector<uint8_t> again = encode(f);
    if (again.size() != used || !std::equal(again.begin(), again.end(), buf.begin())) std::abort();
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(used));
  }
  return 0;
}
