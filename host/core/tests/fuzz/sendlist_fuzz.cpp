// A caller's send list through the reader: every entry is one line the library would send, with
// no line end, no quote and nothing empty; an entry the host may pass on reaches the program whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& entry : host::hostReadSendList(text)) {
    if (entry.empty() || entry.find_first_of("\r\n\"") != std::string::npos) std::abort();
    if (host::hostArgumentWhole(entry)) {
      int depth = 0;
      for (char c : entry) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (depth < 0 || c == '\0') std::abort();
      }
      if (depth != 0) std::abort();
    }
  }
  return 0;
}
