// Fuzz entry point of the profile reader: any file bytes, looked up as a value, as the list
// of a section's keys and as the list of sections.
#include <cstdint>
#include <string>

#include "cint/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  bool list = false;
  (void)cint::profileLookup(text, "Section", "Key", "default", list);
  (void)cint::profileLookup(text, "section", nullptr, "", list);
  (void)cint::profileLookup(text, nullptr, nullptr, "", list);
  return 0;
}
