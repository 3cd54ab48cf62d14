// Small text helpers.
#include "ztutil/strutil.h"

#include <climits>
#include <cstring>

namespace ztutil {
namespace {
// Trims blanks, parses a leading decimal number with clamping and copies text into bounded
// buffers. The helpers keep no state, and those taking a text pointer accept null.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

char* utilTrim(char* text) {
  if (!text) return text;
  char* s = text;
  while (isBlank(*s)) ++s;
  size_t n = std::strlen(s);
  while (n && isBlank(s[n - 1])) --n;
  // The ranges overlap once leading blanks were skipped, so memcpy would not do here.
  std::memmove(text, s, n);
  text[n] = 0;
  return text;
}

std::string utilTrim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

int32_t utilReadNumber(const char* text, const char** end) {
  if (end) *end = text;
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  // Without a digit, end stays at text, which tells "no number" from a parsed 0.
  if (*p < '0' || *p > '9') return 0;
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    // The last growth starts from at most 2147483648 and gives at most 21474836489, which fits
    // int64_t.
    if (v <= int64_t{INT32_MAX} + 1) v = v * 10 + (*p - '0');  // stops growing once out of range
    ++p;
  }
  if (end) *end = p;
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

size_t utilCopyText(char* out, size_t size, const char* text) {
  if (!out || size == 0) return 0;
  // One byte is kept for the terminator: size 4 and "abcdef" store "abc" and return 3.
  size_t n = text ? strnlen(text, size - 1) : 0;
  std::memcpy(out, text ? text : "", n);
  out[n] = 0;
  return n;
}

}  // namespace ztutil
