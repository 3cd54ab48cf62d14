// Byte-text helpers.
#include "ztmutili/textutil.h"

#include <cstring>

namespace {
// Bounded copy, append, search, compare and split helpers for byte texts that accept null
// pointers. A null source, search text or separator list is read as an empty text, while a null
// text to search gives null. Only duStrTok keeps state between calls, one position per thread.
const char kEmpty[] = "";
inline const char* orEmpty(const char* s) { return s ? s : kEmpty; }
// Only A to Z change, independent of the locale; bytes of other alphabets compare as they are.
inline unsigned char lowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }
thread_local char* t_tokenNext = nullptr;
}  // namespace

char* duStrCopy(char* dst, const char* src, size_t size) {
  if (!dst || size == 0) return dst;
  src = orEmpty(src);
  // One byte is kept for the zero: size 4 and "hello" give "hel". The memmove below allows the two
  // to overlap.
  size_t n = strnlen(src, size - 1);
  std::memmove(dst, src, n);
  dst[n] = '\0';
  return dst;
}

char* duStrAppend(char* dst, const char* src, size_t size) {
  if (!dst || size == 0) return dst;
  size_t used = strnlen(dst, size);
  if (used >= size) return dst;  // not a text within its size: leave it alone
  src = orEmpty(src);
  size_t n = strnlen(src, size - 1 - used);
  std::memmove(dst + used, src, n);
  dst[used + n] = '\0';
  return dst;
}

const char* duStrChr(const char* text, int c) { return text ? std::strchr(text, static_cast<char>(c)) : nullptr; }
const char* duStrRChr(const char* text, int c) { return text ? std::strrchr(text, static_cast<char>(c)) : nullptr; }
char* duStrChr(char* text, int c) { return text ? std::strchr(text, static_cast<char>(c)) : nullptr; }
char* duStrRChr(char* text, int c) { return text ? std::strrchr(text, static_cast<char>(c)) : nullptr; }

const char* duStrStr(const char* text, const char* find) {
  return text ? std::strstr(text, orEmpty(find)) : nullptr;
}
char* duStrStr(char* text, const char* find) { return text ? std::strstr(text, orEmpty(find)) : nullptr; }

int duStrNCmp(const char* a, const char* b, size_t n) { return std::strncmp(orEmpty(a), orEmpty(b), n); }

int duStrNICmp(const char* a, const char* b, size_t n) {
  auto* p = reinterpret_cast<const unsigned char*>(orEmpty(a));
  auto* q = reinterpret_cast<const unsigned char*>(orEmpty(b));
  for (size_t i = 0; i < n; ++i) {
    int d = lowerAscii(p[i]) - lowerAscii(q[i]);
    // Stops at the first difference or at a common end, so neither text is read past its zero.
    if (d || !p[i]) return d;
  }
  return 0;
}

// Cuts the caller's buffer in place, so that buffer must outlive the whole series. Pass the text
// once and then null; runs of separators count as one, and two series on one thread cannot be
// interleaved.
char* duStrTok(char* text, const char* separators) {
  separators = orEmpty(separators);
  char* p = text ? text : t_tokenNext;
  if (!p) return nullptr;
  p += std::strspn(p, separators);
  if (!*p) {
    t_tokenNext = nullptr;
    return nullptr;
  }
  char* end = p + std::strcspn(p, separators);
  if (*end) {
    *end = '\0';
    t_tokenNext = end + 1;
  } else {
    t_tokenNext = nullptr;
  }
  return p;
}
