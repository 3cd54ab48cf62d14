// The stored list of open sessions, as the preferences file gives it.
#include <cstdint>
#include <vector>

#include "session/openlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  auto entries = session::openListDecode(bytes);
  auto again = session::openListDecode(session::openListEncode(entries));
  if (again.size() > entries.size()) __builtin_trap();
  return 0;
}
