// Fuzz entry point of the session-file reader: any bytes either fail with a reason or
// parse into items that write back into an image that parses to the same items.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ztsf/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ztsf::ItemMap items;
  std::string error;
  uint64_t stamp = 0;
  if (!ztsf::parseImage(data, size, items, &error, &stamp)) {
    if (error.empty() || !items.empty()) std::abort();
    return 0;
  }
  auto image = ztsf::buildImage(items, stamp);
  ztsf::ItemMap again;
  if (!ztsf::parseImage(image.data(), image.size(), again, &error) || again != items) {
    std::fprintf(stderr, "round trip failed: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
