// Small text helpers of the utility library.
#pragma once
#include <cstdint>
#include <string>

namespace ztutil {

// 40: removes leading and trailing blanks (space, tab, CR, LF, VT, FF) in place; answers text.
char* utilTrim(char* text);
std::string utilTrim(const std::string& text);
// 45: reads a leading decimal number: blanks skipped, an optional sign, then digits. The
// value is clamped to the 32-bit range; 0 when no digit follows. *end (when given) points
// after the last digit read, or at the start when there was none.
int32_t utilReadNumber(const char* text, const char** end = nullptr);
// Bounded copy: at most size - 1 characters and a terminator; answers the length copied.
size_t utilCopyText(char* out, size_t size, const char* text);

}  // namespace ztutil
