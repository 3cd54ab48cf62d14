// Key-map file bytes, as the map loader reads them; what reads must write back the same.
#include <cstdint>
#include <cstdlib>

#include "keymap/kbm_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<keymap::KeyList> keys;
  if (!keymap::kbmReadArchive({data, size}, keys)) {
    if (keys) std::abort();
    return 0;
  }
  std::vector<uint8_t> out;
  if (!keymap::kbmWriteArchive(keys.get(), out)) std::abort();
  std::unique_ptr<keymap::KeyList> again;
  if (!keymap::kbmReadArchive(out, again)) std::abort();
  if ((keys ? keys->size() : 0) != (again ? again->size() : 0)) std::abort();
  return 0;
}
