// The C-library rows over script texts and buffers, the memory rows, the profile reader,
// and time.
#include <ctype.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform/system.h"
#include "rt.h"

namespace cint::rt {

namespace {

// The character functions take any int: outside -1..255 the test answers 0 and the case
// change keeps the value (the C library leaves those undefined).
template <int (*F)(int)>
BuiltinResult ctypeRow(BuiltinCall& c) {
  int v = c.arg(0);
  if (v < 0 || v > 255) return ok(0);
  // The C library may answer any nonzero value for yes; scripts get exactly 1.
  return ok(F(v) ? 1 : 0);
}
int isAscii(int v) { return v >= 0 && v < 128; }

template <int (*F)(int)>
BuiltinResult caseRow(BuiltinCall& c) {
  int v = c.arg(0);
  if (v < 0 || v > 255) return ok(v);
  return ok(F(v));
}

BuiltinResult absRow(BuiltinCall& c) {
  int32_t v = c.arg(0);
  // The smallest int has no positive counterpart, and std::abs on it would overflow, so it is
  // returned unchanged.
  return ok(v == INT32_MIN ? v : std::abs(v));
}
BuiltinResult minRow(BuiltinCall& c) { return ok(std::min(c.arg(0), c.arg(1))); }
BuiltinResult maxRow(BuiltinCall& c) { return ok(std::max(c.arg(0), c.arg(1))); }

int32_t clampLong(long long v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
BuiltinResult atoiRow(BuiltinCall& c) {
  Args a(c);
  auto s = a.text(0);
  // The number is read in 64 bits and then limited: "3000000000" gives 2147483647. Text without a
  // number gives 0.
  return ok(s ? clampLong(std::strtoll(s->c_str(), nullptr, 10)) : 0);
}
BuiltinResult atofRow(BuiltinCall& c) {
  Args a(c);
  auto s = a.text(0);
  return okDouble(s ? std::strtod(s->c_str(), nullptr) : 0);
}

// ---- strings ----

BuiltinResult strlenRow(BuiltinCall& c) {
  Args a(c);
  auto s = a.text(0);
  return ok(s ? int32_t(s->size()) : 0);
}
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }
// A text counts as zero bytes past its end, so the shorter one sorts first: "ab" against "abc"
// compares 0 with 'c' and gives -1. Bytes compare unsigned, and SIZE_MAX as n means no limit,
// since the loop ends at a zero common to both.
int compareBytes(const std::string& x, const std::string& y, size_t n, bool nocase) {
  for (size_t k = 0; k < n; ++k) {
    int cx = k < x.size() ? static_cast<unsigned char>(x[k]) : 0;
    int cy = k < y.size() ? static_cast<unsigned char>(y[k]) : 0;
    if (nocase) cx = std::tolower(cx), cy = std::tolower(cy);
    if (cx != cy) return sign(cx - cy);
    if (!cx) return 0;
  }
  return 0;
}
BuiltinResult strcmpRow(BuiltinCall& c) {
  Args a(c);
  auto x = a.text(0), y = a.text(1);
  return ok(x && y ? compareBytes(*x, *y, SIZE_MAX, false) : 0);
}
BuiltinResult stricmpRow(BuiltinCall& c) {
  Args a(c);
  auto x = a.text(0), y = a.text(1);
  return ok(x && y ? compareBytes(*x, *y, SIZE_MAX, true) : 0);
}
// The first n bytes of a text, which need not end within them.
std::optional<std::string> prefix(Args& a, uint32_t addr, uint32_t n) {
  std::string out;
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t b = 0;
    // Reading byte by byte lets an unended text near the memory's end work as long as n stops in
    // time. The first byte outside marks the overflow and gives up.
    if (!a.mem().read8(addr + k, b)) {
      a.overflow();
      return std::nullopt;
    }
    if (!b) break;
    out += char(b);
  }
  return out;
}
BuiltinResult strncmpRow(BuiltinCall& c) {
  Args a(c);
  // A negative count becomes 0, which compares nothing and answers 0. The second text is read only
  // if the first could be, so one bad call marks one overflow here.
  uint32_t n = std::max(c.arg(2), 0);
  auto x = prefix(a, a.u(0), n), y = x ? prefix(a, a.u(1), n) : std::nullopt;
  return ok(x && y ? compareBytes(*x, *y, n, false) : 0);
}
BuiltinResult strspnRow(BuiltinCall& c) {
  Args a(c);
  auto s = a.text(0), set = a.text(1);
  return ok(s && set ? int32_t(std::strspn(s->c_str(), set->c_str())) : 0);
}
BuiltinResult strcpyRow(BuiltinCall& c) {
  Args a(c);
  // The source is copied out of script memory before the target is written, so overlapping texts
  // do no harm.
  auto s = a.text(1);
  if (!s || !a.putText(a.u(0), *s)) return ok(0);
  return ok(a.i(0));
}
BuiltinResult strncpyRow(BuiltinCall& c) {
  Args a(c);
  uint32_t n = std::max(c.arg(2), 0);
  auto s = prefix(a, a.u(1), n);
  if (!s) return ok(0);
  std::string out = *s;
  out.resize(n, '\0');  // padded with zeros to n, not ended when the source is as long
  if (!a.put(a.u(0), out.data(), n)) return ok(0);
  return ok(a.i(0));
}
BuiltinResult strcatRow(BuiltinCall& c) {
  Args a(c);
  auto d = a.text(0), s = d ? a.text(1) : std::nullopt;
  // The added text begins on the old ending zero of the target: for "abc" at address 1000 it is
  // written from 1003.
  if (!s || !a.putText(a.u(0) + uint32_t(d->size()), *s)) return ok(0);
  return ok(a.i(0));
}
BuiltinResult strncatRow(BuiltinCall& c) {
  Args a(c);
  uint32_t n = std::max(c.arg(2), 0);
  auto d = a.text(0), s = d ? prefix(a, a.u(1), n) : std::nullopt;
  if (!s || !a.putText(a.u(0) + uint32_t(d->size()), *s)) return ok(0);
  return ok(a.i(0));
}
// strchr and strrchr: the first or last place of a byte; the zero byte is the text's end.
BuiltinResult findByte(BuiltinCall& c, bool last) {
  Args a(c);
  auto s = a.text(0);
  if (!s) return ok(0);
  char ch = char(c.arg(1));
  // The std::string doesn't contain the ending zero, so its place is worked out from the length:
  // 1003 for "abc" at 1000.
  if (ch == 0) return ok(a.i(0) + int32_t(s->size()));
  size_t at = last ? s->rfind(ch) : s->find(ch);
  return ok(at == std::string::npos ? 0 : a.i(0) + int32_t(at));
}
BuiltinResult strchrRow(BuiltinCall& c) { return findByte(c, false); }
BuiltinResult strrchrRow(BuiltinCall& c) { return findByte(c, true); }
BuiltinResult strstrRow(BuiltinCall& c) {
  Args a(c);
  auto s = a.text(0), t = s ? a.text(1) : std::nullopt;
  if (!t) return ok(0);
  // An empty second text is found at 0, so the answer is the start of the first.
  size_t at = s->find(*t);
  return ok(at == std::string::npos ? 0 : a.i(0) + int32_t(at));
}
// The in-place changes: the text is rewritten over itself.
template <typename F>
BuiltinResult inPlace(BuiltinCall& c, F change) {
  Args a(c);
  auto s = a.text(0);
  if (!s) return ok(0);
  change(*s);
  a.putText(a.u(0), *s);
  return ok(a.i(0));
}
BuiltinResult strlwrRow(BuiltinCall& c) {
  return inPlace(c, [](std::string& s) {
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  });
}
BuiltinResult struprRow(BuiltinCall& c) {
  return inPlace(c, [](std::string& s) {
    for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  });
}
BuiltinResult strrevRow(BuiltinCall& c) {
  return inPlace(c, [](std::string& s) { std::reverse(s.begin(), s.end()); });
}
BuiltinResult strsetRow(BuiltinCall& c) {
  char ch = char(c.arg(1));
  return inPlace(c, [ch](std::string& s) { s.assign(s.size(), ch); });
}
// strtok: a text (or 0 to go on in the last one) cut at any byte of the separators.
BuiltinResult strtokRow(BuiltinCall& c) {
  Args a(c);
  Runtime& st = state(c);
  auto seps = a.text(1);
  if (!seps) return ok(0);
  uint32_t at = a.u(0) ? a.u(0) : st.tokenNext;
  if (!at) return ok(0);
  auto s = a.textAt(at);
  if (!s) return ok(0);
  size_t begin = s->find_first_not_of(*seps);
  // Only separators are left, so the text is finished and later calls with 0 answer 0 too.
  if (begin == std::string::npos) {
    st.tokenNext = 0;
    return ok(0);
  }
  size_t end = s->find_first_of(*seps, begin);
  if (end == std::string::npos) {
    st.tokenNext = 0;
  } else {
    a.mem().write8(at + uint32_t(end), 0);
    st.tokenNext = at + uint32_t(end) + 1;
  }
  return ok(int32_t(at + uint32_t(begin)));
}

// ---- numbers to text in a radix ----

std::string inRadix(uint32_t v, int radix) {
  // The digits come out lowest first and are turned round at the end: 10 in radix 2 is built as
  // "0101" and becomes "1010". The loop body runs before its test, so 0 gives "0" and not an empty
  // text.
  std::string out;
  do {
    int d = int(v % uint32_t(radix));
    out += char(d < 10 ? '0' + d : 'a' + d - 10);
    v /= uint32_t(radix);
  } while (v);
  std::reverse(out.begin(), out.end());
  return out;
}
BuiltinResult radixRow(BuiltinCall& c, bool isSigned) {
  Args a(c);
  int radix = c.arg(2);
  int32_t v = c.arg(0);
  std::string text;
  // A radix outside 2..36 writes an empty text. A minus sign appears in radix 10 alone; -1 in
  // radix 16 is "ffffffff". The negation is done unsigned, so the smallest int gives 2147483648
  // without overflow.
  if (radix < 2 || radix > 36) text = "";
  else if (isSigned && radix == 10 && v < 0) text = "-" + inRadix(0u - uint32_t(v), 10);
  else text = inRadix(uint32_t(v), radix);
  if (!a.putText(a.u(1), text)) return ok(0);
  return ok(a.i(1));
}
BuiltinResult itoaRow(BuiltinCall& c) { return radixRow(c, true); }
BuiltinResult ultoaRow(BuiltinCall& c) { return radixRow(c, false); }

// ---- memory ----

BuiltinResult memcpyRow(BuiltinCall& c) {
  Args a(c);
  uint32_t n = std::max(c.arg(2), 0);
  // The bytes pass through a copy of their own, so overlapping blocks come out right and the same
  // function can serve memmove.
  auto b = a.bytes(a.u(1), n);
  if (!b || !a.put(a.u(0), b->data(), n)) return ok(0);
  return ok(a.i(0));
}
BuiltinResult memsetRow(BuiltinCall& c) {
  Args a(c);
  uint32_t n = std::max(c.arg(2), 0);
  std::string b(n, char(c.arg(1)));
  if (!a.put(a.u(0), b.data(), n)) return ok(0);
  return ok(a.i(0));
}
BuiltinResult memcmpRow(BuiltinCall& c) {
  Args a(c);
  uint32_t n = std::max(c.arg(2), 0);
  auto x = a.bytes(a.u(0), n), y = x ? a.bytes(a.u(1), n) : std::nullopt;
  if (!y) return ok(0);
  // A count of 0 answers 0 without calling memcmp on buffers that may be empty. Other answers are
  // reduced to -1, 0 or 1.
  return ok(n ? sign(std::memcmp(x->data(), y->data(), n)) : 0);
}
BuiltinResult memchrRow(BuiltinCall& c) {
  Args a(c);
  uint32_t n = std::max(c.arg(2), 0);
  auto b = a.bytes(a.u(0), n);
  if (!b) return ok(0);
  for (uint32_t k = 0; k < n; ++k)
    if ((*b)[k] == uint8_t(c.arg(1))) return ok(a.i(0) + int32_t(k));
  return ok(0);
}
// Script blocks come from the same static storage as string literals. The size is noted under the
// block's address, because reallocRow needs it to know how much to copy.
BuiltinResult mallocRow(BuiltinCall& c) {
  int32_t n = c.arg(0);
  if (n < 0) return ok(0);
  auto off = c.memory().allocateStatic(uint32_t(n));
  if (!off) return ok(0);
  uint32_t addr = DataMemory::address(*off);
  state(c).blocks[addr] = uint32_t(n);
  return ok(int32_t(addr));
}
// Does nothing, as allocateStatic moves its top upwards and has no way to take a block back. The
// size stays in blocks, so reallocRow still knows the address.
BuiltinResult freeRow(BuiltinCall&) { return ok(0); }
// A new block; the old one's bytes are copied as far as the smaller of the two sizes goes.
BuiltinResult reallocRow(BuiltinCall& c) {
  Args a(c);
  uint32_t old = a.u(0);
  int32_t n = c.arg(1);
  if (n < 0) return ok(0);
  // An old address of 0 keeps this at 0, and the call then works like malloc. Growing a block from
  // 10 to 20 bytes copies 10, shrinking it from 20 to 8 copies 8.
  uint32_t keep = 0;
  if (old) {
    auto it = state(c).blocks.find(old);
    if (it == state(c).blocks.end()) {
      // Not a block of malloc: the bytes up to the memory's end are all it can have.
      if (!DataMemory::inside(old, 0)) {
        a.overflow();
        return ok(0);
      }
      keep = std::min<uint32_t>(uint32_t(n), Args::roomFrom(old));
    } else {
      keep = std::min<uint32_t>(uint32_t(n), it->second);
    }
  }
  auto off = c.memory().allocateStatic(uint32_t(n));
  // On failure the old block and its entry are untouched, so the script can go on using it.
  if (!off) return ok(0);
  uint32_t addr = DataMemory::address(*off);
  state(c).blocks[addr] = uint32_t(n);
  if (keep) {
    std::vector<uint8_t> b(keep);
    c.memory().readBytes(old, b.data(), keep);
    c.memory().writeBytes(addr, b.data(), keep);
  }
  return ok(int32_t(addr));
}

// ---- the printf and scanf families over texts ----

BuiltinResult sprintfRow(BuiltinCall& c) {
  Args a(c);
  auto fmt = a.text(1);
  std::string out;
  // The 2 is the index of the first argument after the target and the format. The whole output is
  // built before anything is written, so the target may also be one of the arguments.
  if (!fmt || !formatText(a, *fmt, 2, out)) return ok(0);
  if (!a.putText(a.u(0), out)) return ok(0);
  return ok(int32_t(out.size()));
}

struct TextInput : ScanInput {
  std::string text;
  size_t at = 0;
  // The position moves on even at the end, so that unget undoes exactly one get. With "7", the get
  // after the digit returns -1 and moves to 2, and unget goes back to 1; without that step unget
  // would bring the '7' back.
  int get() override { return at < text.size() ? static_cast<unsigned char>(text[at++]) : (++at, -1); }
  void unget(int) override {
    if (at) --at;
  }
};

BuiltinResult sscanfRow(BuiltinCall& c) {
  Args a(c);
  auto src = a.text(0), fmt = src ? a.text(1) : std::nullopt;
  if (!fmt) return ok(0);
  TextInput in;
  in.text = *src;
  // The destinations start at argument 2, after the text and the format. A scan without a result
  // answers 0.
  auto n = scanText(a, in, *fmt, 2);
  return ok(n ? *n : 0);
}

// ---- time: 32-bit seconds and a 9-int struct tm ----

BuiltinResult timeRow(BuiltinCall& c) {
  Args a(c);
  int32_t now = int32_t(std::time(nullptr));
  // An address of 0 asks for the returned value alone; otherwise the seconds are also stored, low
  // byte first like other values in script memory.
  if (a.u(0)) {
    uint8_t b[4] = {uint8_t(now), uint8_t(now >> 8), uint8_t(now >> 16), uint8_t(uint32_t(now) >> 24)};
    if (!a.put(a.u(0), b, 4)) return ok(0);
  }
  return ok(now);
}
// Both values become doubles before the subtraction, since a difference of two ints could
// overflow.
BuiltinResult difftimeRow(BuiltinCall& c) { return okDouble(double(c.arg(0)) - double(c.arg(1))); }

// A value outside the range moves to the nearest limit and doesn't go round: 75 within 0..59 gives
// 59, not 15.
int wrap(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
BuiltinResult strftimeRow(BuiltinCall& c) {
  Args a(c);
  int32_t max = c.arg(1);
  auto fmt = a.text(2);
  // The whole target buffer must lie in script memory before any formatting starts, even if the
  // result turns out shorter.
  if (!fmt || max <= 0 || !a.fits(a.u(0), uint32_t(max))) return ok(0);
  // Nine ints of 4 bytes each. They are put together byte by byte, low byte first, so the host's
  // own struct tm layout plays no part.
  auto raw = a.bytes(a.u(3), 36);
  if (!raw) return ok(0);
  int v[9];
  for (int k = 0; k < 9; ++k)
    v[k] = int32_t(uint32_t((*raw)[size_t(k) * 4]) | uint32_t((*raw)[size_t(k) * 4 + 1]) << 8 |
                   uint32_t((*raw)[size_t(k) * 4 + 2]) << 16 | uint32_t((*raw)[size_t(k) * 4 + 3]) << 24);
  std::tm t{};
  // Fields kept within their ranges, so every conversion has a meaning.
  t.tm_sec = wrap(v[0], 0, 60);
  t.tm_min = wrap(v[1], 0, 59);
  t.tm_hour = wrap(v[2], 0, 23);
  t.tm_mday = wrap(v[3], 1, 31);
  t.tm_mon = wrap(v[4], 0, 11);
  // Counted from 1900, this allows the years 0 to 9999.
  t.tm_year = wrap(v[5], -1900, 8099);
  t.tm_wday = wrap(v[6], 0, 6);
  t.tm_yday = wrap(v[7], 0, 365);
  t.tm_isdst = wrap(v[8], -1, 1);
  std::vector<char> buf(size_t(max) + 1);
  // strftime answers 0 for a result that doesn't fit, so an empty format is handled apart; it
  // gives length 0 and still writes the ending zero.
  size_t n = fmt->empty() ? 0 : std::strftime(buf.data(), size_t(max), fmt->c_str(), &t);
  if (n == 0 && !fmt->empty()) return ok(0);  // it did not fit: the buffer is left as it was
  buf[n] = 0;
  a.put(a.u(0), buf.data(), n + 1);
  return ok(int32_t(n));
}

// ---- the profile reader ----

BuiltinResult profileRow(BuiltinCall& c) {
  Args a(c);
  bool noSection = false, noKey = false, noDefault = false, noFile = false;
  // Each text is read only if the one before it could be, so testing file alone covers all four.
  // The flags tell a null argument from a text that couldn't be read.
  auto section = a.textOrNull(0, noSection);
  auto key = section ? a.textOrNull(1, noKey) : std::nullopt;
  auto def = key ? a.textOrNull(2, noDefault) : std::nullopt;
  auto file = def ? a.textOrNull(5, noFile) : std::nullopt;
  int32_t size = c.arg(4);
  if (!file) return ok(0);
  if (size <= 0) return ok(0);
  if (!a.fits(a.u(3), uint32_t(size))) return ok(0);
  // A null or empty file name selects telvane.ini. A name without a '/' is looked for in the
  // configuration folder, any other is used as it is.
  std::string name = noFile || file->empty() ? std::string("telvane.ini") : *file;
  std::string path = name.find('/') == std::string::npos ? plat::configFolder() + "/" + name : name;
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened leaves the text empty, and the lookup still runs so that the
    // call has an answer.
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool isList = false;
  std::string got = profileLookup(text, noSection ? nullptr : section->c_str(), noKey ? nullptr : key->c_str(),
                                  noDefault ? "" : def->c_str(), isList);
  // Windows' answers: a value cut to size - 1; a list cut so that it still ends in two zeros.
  std::string out;
  int32_t result;
  if (isList) {
    // The entries already end in zeros, and one more closes the list: "a" and "b" make 4 bytes, 5
    // with the closing zero, and the answer is 4. In a buffer of 4 the list is cut to 2 bytes plus
    // two zeros, and the answer is 2.
    if (int32_t(got.size()) + 1 <= size) {
      out = got + '\0';
      result = int32_t(got.size());
    } else {
      out = got.substr(0, size_t(std::max(size - 2, 0)));
      out += std::string(size >= 2 ? 2 : 1, '\0');
      result = std::max(size - 2, 0);
    }
    // An empty list still needs two zeros where the buffer has room for them, so the single one
    // made above is replaced.
    if (got.empty()) {
      out = std::string(size >= 2 ? 2 : 1, '\0');
      result = 0;
    }
  } else {
    // With a size of 4, "hello" is stored as "hel" and a zero, and the answer is 3.
    out = got.substr(0, size_t(size - 1));
    out += '\0';
    result = int32_t(out.size() - 1);
  }
  a.put(a.u(3), out.data(), out.size());
  return ok(result);
}

}  // namespace

// A row joins the script's name for a function to its result type, a letter per parameter and the
// function that runs it; a '.' in the letters stands for further arguments. Functions are shared
// where 32-bit int and long behave alike, as with atoi and atol. New rows go behind those already
// in the list.
void addClibRows(std::vector<BuiltinRow>& rows) {
  const BuiltinRow mine[] = {
      {"GetPrivateProfileString", kInt, "pppipp", profileRow},
      {"abs", kInt, "i", absRow},
      {"atof", kDouble, "p", atofRow},
      {"atoi", kInt, "p", atoiRow},
      {"atol", kLong, "p", atoiRow},
      {"difftime", kDouble, "ll", difftimeRow},
      {"free", kInt, "p", freeRow},
      {"isalnum", kInt, "i", ctypeRow<::isalnum>},
      {"isalpha", kInt, "i", ctypeRow<::isalpha>},
      {"isascii", kInt, "i", ctypeRow<isAscii>},
      {"isdigit", kInt, "i", ctypeRow<::isdigit>},
      {"isgraph", kInt, "i", ctypeRow<::isgraph>},
      {"islower", kInt, "i", ctypeRow<::islower>},
      {"isprint", kInt, "i", ctypeRow<::isprint>},
      {"isspace", kInt, "i", ctypeRow<::isspace>},
      {"isupper", kInt, "i", ctypeRow<::isupper>},
      {"itoa", kPointer, "ipi", itoaRow},
      {"labs", kLong, "l", absRow},
      {"ltoa", kInt, "lpi", itoaRow},
      {"malloc", kPointer, "i", mallocRow},
      {"max", kInt, "ii", maxRow},
      {"memchr", kInt, "pii", memchrRow},
      {"memcmp", kInt, "ppi", memcmpRow},
      {"memcpy", kInt, "ppi", memcpyRow},
      {"memmove", kPointer, "ppi", memcpyRow},
      {"memset", kPointer, "pii", memsetRow},
      {"min", kInt, "ii", minRow},
      {"realloc", kPointer, "pi", reallocRow},
      {"sprintf", kInt, "pp.", sprintfRow},
      {"sscanf", kInt, "pp.", sscanfRow},
      {"strcat", kPointer, "pp", strcatRow},
      {"strchr", kPointer, "pi", strchrRow},
      {"strcmp", kInt, "pp", strcmpRow},
      {"strcpy", kPointer, "pp", strcpyRow},
      {"strftime", kInt, "pipp", strftimeRow},
      {"stricmp", kInt, "pp", stricmpRow},
      {"strlen", kInt, "p", strlenRow},
      {"strlwr", kPointer, "p", strlwrRow},
      {"strncat", kPointer, "ppi", strncatRow},
      {"strncmp", kInt, "ppi", strncmpRow},
      {"strncpy", kPointer, "ppi", strncpyRow},
      {"strrchr", kPointer, "pi", strrchrRow},
      {"strrev", kPointer, "p", strrevRow},
      {"strset", kPointer, "pi", strsetRow},
      {"strspn", kInt, "pp", strspnRow},
      {"strstr", kPointer, "pp", strstrRow},
      {"strtok", kPointer, "pp", strtokRow},
      {"strupr", kPointer, "p", struprRow},
      {"time", kLong, "p", timeRow},
      {"tolower", kInt, "i", caseRow<::tolower>},
      {"toupper", kInt, "i", caseRow<::toupper>},
      {"ultoa", kPointer, "lpi", ultoaRow},
  };
  rows.insert(rows.end(), std::begin(mine), std::end(mine));
}

}  // namespace cint::rt
