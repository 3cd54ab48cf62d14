// The option list of the host's settings on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  host::HostSettings s;
  host::parseOptionList(text, &s);
  host::HostSettings again;
  host::parseOptionList(host::formatOptionList(s), &again);
  (void)host::leadingNumber(text);
  (void)host::welcomeFileFrom(text, "/h");
  return 0;
}
