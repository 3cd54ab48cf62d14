// The PC character set (code page 437) of the terminal's bytes, as UTF-8 text and as Unicode
// code points, and back: bytes 1-31 and 127 are the PC glyphs (smileys, arrows, the house).
#pragma once
#include <array>
#include <cstdint>

namespace ztutil {

const char* cp437ToUtf8(uint8_t c);
char32_t cp437ToUnicode(uint8_t c);
// The byte of a code point, or -1 when the character set has none.
int unicodeToCp437(char32_t u);

}  // namespace ztutil
