// Typed names through the caller's view: whatever is typed, the path stays inside the area.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/callerview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::CallerView view = [] {
    host::CallerView v;
    if (!v.open("/tmp")) std::abort();
    return v;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;
  const std::string lex = view.lexical(text);
  if (!view.inside(lex)) std::abort();
  if (lex.find("/../") != std::string::npos || lex.find("/./") != std::string::npos) std::abort();
  std::string folder, last;
  host::CallerView::split(text, &folder, &last);
  (void)host::CallerView::matches(last, "Name.TXT");
  return 0;
}
