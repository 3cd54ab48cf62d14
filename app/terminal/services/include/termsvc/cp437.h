// Terminal bytes (the PC character set) to Unicode and back, for the clipboard. Controls and
// ASCII stay as they are; a character the set has no byte for becomes "?".
#pragma once
#include <string>

namespace termsvc {

std::u16string cp437ToUnicode(const std::string& bytes);
std::string unicodeToCp437(const std::u16string& text);

}  // namespace termsvc
