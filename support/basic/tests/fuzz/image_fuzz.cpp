// Any BUILTINS image: read, and what reads must write back to the same bytes and register.
#include <cstring>

#include "fuzz/run_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  basic::BuiltinsModel m;
  std::string why;
  if (!basic::biReadImage(data, size, &m, &why)) return 0;
  auto again = basic::biWriteImage(m);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
  basic::BasInstance* inst = basic::basCreateInstance(7, 0, nullptr);
  basic::basRegisterLibraryImage(inst, "x", fuzzrun::quietCallback, data, size);
  basic::basDestroyInstance(inst);
  return 0;
}
