// Fuzz entry: the icon library reader on any bytes.
#include <cstddef>
#include <cstdint>

#include "settings/iconlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto records = settings::parseIconLibrary(data, size);
  size_t total = 0;
  for (const auto& r : records) total += r.size();
  if (records.size() > settings::kIconLibraryMaxRecords || total > size) __builtin_trap();
  return 0;
}
