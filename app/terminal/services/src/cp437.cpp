#include "termsvc/cp437.h"

#include "ztutil/cp437.h"

namespace termsvc {

// Controls and ASCII pass as they are (a copied line keeps its CR, LF and TAB); the upper half is
// the PC character set's.
std::u16string cp437ToUnicode(const std::string& bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) out.push_back(b < 0x80 ? char16_t(b) : char16_t(ztutil::cp437ToUnicode(b)));
  return out;
}

std::string unicodeToCp437(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    if (u < 0x80) {
      out.push_back(char(u));
      continue;
    }
    // A surrogate pair is one character outside the set.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    const int b = ztutil::unicodeToCp437(u);
    out.push_back(b >= 0x80 ? char(b) : '?');
  }
  return out;
}

}  // namespace termsvc
