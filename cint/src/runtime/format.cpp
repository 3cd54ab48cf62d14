// The printf and scanf families' formatter and scanner. The script's format is read here,
// one conversion at a time; only a conversion spec built by this code (flags, width and
// precision checked and bounded) ever reaches the C library's snprintf.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "rt.h"

namespace cint::rt {

namespace {

// Turns a printf-style format and the script's arguments into text, and a scanf-style format and
// an input into values in script memory. formatText gathers each conversion into a Spec, then
// appends the result through hostSpec and emit, or directly for plain text and strings. scanText
// reads ahead by one character, pushes back what it does not use, and queues converted values with
// their addresses until the format has been walked. Both take arguments from index next onward and
// have a fallback when these run out. A false or empty answer means the call failed.
constexpr int kFieldMax = 500;  // widths and precisions beyond this are cut

// For width and precision -1 means not given, which differs from 0: "%.0f" prints no decimals
// while "%f" prints six.
struct Spec {
  std::string flags;
  int width = -1, precision = -1;
  char size = 0;  // 'h', 'l' or 0
  char conv = 0;
};

// Rebuilds a spec from checked parts: flags "-", width 8, precision 2 and 'f' give "%-8.2f". The
// caller must pass emit a value of the type that conv expects.
std::string hostSpec(const Spec& s, const char* length, char conv) {
  std::string f = "%" + s.flags;
  if (s.width >= 0) f += std::to_string(s.width);
  if (s.precision >= 0) f += "." + std::to_string(s.precision);
  f += length;
  f += conv;
  return f;
}

template <typename T>
void emit(std::string& out, const std::string& spec, T v) {
  // Room for the longest number: the largest double has 309 digits before the point, and 500
  // decimals, a point and a sign make 811 of the 1400 bytes.
  char buf[kFieldMax * 2 + 400];
  int n = std::snprintf(buf, sizeof buf, spec.c_str(), v);
  // snprintf answers the length it wanted, which can exceed what it wrote, so the count is held to
  // the buffer.
  if (n > 0) out.append(buf, size_t(std::min<int>(n, int(sizeof buf) - 1)));
}

}  // namespace

bool formatText(Args& a, const std::string& fmt, size_t next, std::string& out) {
  size_t count = a.call().args().size();
  // Past the last argument this hands out a static empty one, so a format with too many
  // conversions does not read beyond the list.
  auto take = [&]() -> const BuiltinArg* {
    static const BuiltinArg none{};
    return next < count ? &a.call().args()[next++] : &none;
  };
  for (size_t k = 0; k < fmt.size(); ++k) {
    char ch = fmt[k];
    if (ch != '%') {
      out += ch;
      continue;
    }
    size_t start = k++;
    Spec s;
    while (k < fmt.size() && std::strchr("-+ #0", fmt[k])) {
      // Each flag is kept once, so a long run such as "-----" cannot lengthen the host spec.
      if (s.flags.find(fmt[k]) == std::string::npos) s.flags += fmt[k];
      ++k;
    }
    auto number = [&](int& field) {
      if (k < fmt.size() && fmt[k] == '*') {
        int v = take()->i;
        ++k;
        if (v < 0 && &field == &s.width) {
          // A negative width from the arguments means the flag "-" and its size.
          if (s.flags.find('-') == std::string::npos) s.flags += '-';
          // Compared before negating, because -2147483648 has no positive int. So -7 becomes 7 and
          // -900 becomes 500.
          v = v < -kFieldMax ? kFieldMax : -v;
        }
        // Only a precision can still be negative here, and it then counts as not given.
        field = v < 0 ? -1 : std::min(v, kFieldMax);
        return;
      }
      if (k >= fmt.size() || !std::isdigit(static_cast<unsigned char>(fmt[k]))) return;
      long v = 0;
      while (k < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[k]))) {
        // Cut at each digit, so v cannot overflow however long the number: "99999" goes 9, 99,
        // 500, 500, 500.
        v = std::min<long>(v * 10 + (fmt[k] - '0'), kFieldMax);
        ++k;
      }
      field = int(v);
    };
    number(s.width);
    if (k < fmt.size() && fmt[k] == '.') {
      ++k;
      // A point with no digits after it means precision 0, which number leaves in place.
      s.precision = 0;
      number(s.precision);
    }
    while (k < fmt.size() && (fmt[k] == 'h' || fmt[k] == 'l' || fmt[k] == 'L')) s.size = fmt[k++];
    if (k >= fmt.size()) {
      // The format ended inside a conversion: "%-5" is written out as text.
      out.append(fmt, start, std::string::npos);
      break;
    }
    s.conv = fmt[k];
    switch (s.conv) {
      case '%': out += '%'; break;
      case 'd': case 'i': {
        int32_t v = take()->i;
        // Keeps the low 16 bits with their sign: 65535 prints as -1 under "%hd". The other size
        // letters change nothing for integers.
        if (s.size == 'h') v = int16_t(v);
        emit(out, hostSpec(s, "", 'd'), int(v));
        break;
      }
      case 'u': case 'x': case 'X': case 'o': {
        uint32_t v = uint32_t(take()->i);
        if (s.size == 'h') v = uint16_t(v);
        emit(out, hostSpec(s, "", s.conv), unsigned(v));
        break;
      }
      case 'c': {
        // Of the flags only "-" has a defined meaning for 'c', so the others and the precision are
        // dropped before the host sees them.
        Spec c = s;
        c.precision = -1;
        c.flags = s.flags.find('-') != std::string::npos ? "-" : "";
        emit(out, hostSpec(c, "", 'c'), int(uint8_t(take()->i)));
        break;
      }
      case 'p': {
        Spec p;
        p.flags = s.flags.find('-') != std::string::npos ? "-" : "";
        p.width = s.width;
        std::string hex;
        // The eight digits are made first and then padded as a string: 255 becomes 000000FF, set
        // within the width.
        emit(hex, "%08X", unsigned(uint32_t(take()->i)));
        emit(out, hostSpec(p, "", 's'), hex.c_str());
        break;
      }
      case 's': {
        uint32_t addr = uint32_t(take()->i);
        std::string text;
        if (s.precision >= 0) {
          // A precision reads at most that many bytes: no terminator is needed within them.
          for (int n = 0; n < s.precision; ++n) {
            uint8_t b = 0;
            if (!a.mem().read8(addr + uint32_t(n), b)) {
              a.overflow();
              return false;
            }
            if (!b) break;
            text += char(b);
          }
        } else {
          auto t = a.textAt(addr);
          if (!t) return false;
          text = *t;
        }
        Spec t = s;
        t.precision = -1;
        t.flags = s.flags.find('-') != std::string::npos ? "-" : "";
        // Padded here and not through emit, whose fixed buffer would cut a long text. "%5s" with
        // "ab" gives three blanks and then "ab".
        if (t.width > 0 && size_t(t.width) > text.size()) {
          std::string pad(size_t(t.width) - text.size(), ' ');
          out += t.flags.empty() ? pad + text : text + pad;
        } else {
          out += text;
        }
        break;
      }
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': {
        const BuiltinArg* v = take();
        // An argument that is not a double is converted from its integer: 3 under "%.1f" prints
        // 3.0.
        double d = v->type == kDouble ? v->d : double(v->i);
        emit(out, hostSpec(s, "", s.conv), d);
        break;
      }
      case 'n':
        // "%n" would store a count through an address taken from the arguments; the call fails
        // instead.
        a.call().fail(err::BadArgument);
        return false;
      default:
        // Not a conversion: written as it stands.
        out.append(fmt, start, k - start + 1);
        break;
    }
  }
  return true;
}

namespace {

// Answers the first character that is not a space, already taken from the input, or a negative
// value at the end. The caller must use it or push it back.
int skipSpace(ScanInput& in) {
  int c;
  do c = in.get();
  while (c >= 0 && std::isspace(c));
  return c;
}

// One scan set "[...]" from fmt at k (k on the '['); answers the member bytes.
bool scanSet(const std::string& fmt, size_t& k, bool member[256]) {
  ++k;
  bool invert = false;
  if (k < fmt.size() && fmt[k] == '^') {
    invert = true;
    ++k;
  }
  bool set[256] = {};
  bool first = true;
  // A ']' in first place is a member, not the end: "[]a]" holds ']' and 'a'.
  while (k < fmt.size() && (fmt[k] != ']' || first)) {
    unsigned char lo = static_cast<unsigned char>(fmt[k]);
    // A '-' just before the closing ']' is an ordinary member: "[a-]" holds 'a' and '-'.
    if (k + 2 < fmt.size() && fmt[k + 1] == '-' && fmt[k + 2] != ']') {
      unsigned char hi = static_cast<unsigned char>(fmt[k + 2]);
      // The counter is wider than a byte, so a range up to 255 ends instead of wrapping to 0. A
      // reversed range such as "z-a" adds nothing.
      for (unsigned c = lo; c <= hi; ++c) set[c] = true;
      k += 3;
    } else {
      set[lo] = true;
      ++k;
    }
    first = false;
  }
  // On success k stays on the closing ']', and the caller's loop steps past it.
  if (k >= fmt.size()) return false;
  for (int c = 0; c < 256; ++c) member[c] = set[c] != invert;
  return true;
}

}  // namespace

std::optional<int32_t> scanText(Args& a, ScanInput& in, const std::string& fmt, size_t next) {
  struct Store {
    uint32_t addr;
    std::string bytes;
  };
  std::vector<Store> stores;
  size_t count = a.call().args().size();
  // With no argument left the address is 0, which goes through the same fit test as the others
  // before the write.
  auto target = [&]() -> uint32_t { return next < count ? uint32_t(a.call().args()[next++].i) : 0; };
  int assigned = 0;
  bool inputEnded = false, anyConversion = false;
  // Lowest byte first: 0x01020304 becomes 04 03 02 01.
  auto word32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };

  size_t k = 0;
  for (; k < fmt.size(); ++k) {
    unsigned char f = static_cast<unsigned char>(fmt[k]);
    if (std::isspace(f)) {
      int c = skipSpace(in);
      // Space in the format matches any amount of input space, even none, so the end of the input
      // is no failure here.
      if (c >= 0) in.unget(c);
      continue;
    }
    if (f != '%' || (k + 1 < fmt.size() && fmt[k + 1] == '%')) {
      if (f == '%') ++k;
      int c = in.get();
      // "%%" skips input space before it compares, while other literal characters must match at
      // once.
      if (f == '%') {
        while (c >= 0 && std::isspace(c)) c = in.get();
      }
      if (c != f) {
        if (c < 0) inputEnded = true;
        else in.unget(c);
        // Leaving early keeps k below the format's size, which the last test uses: the format "a"
        // on empty input answers -1.
        break;
      }
      continue;
    }
    ++k;
    bool suppress = false;
    if (k < fmt.size() && fmt[k] == '*') {
      suppress = true;
      ++k;
    }
    int width = 0;
    while (k < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[k])))
      width = std::min(width * 10 + (fmt[k++] - '0'), 4096);
    char size = 0;
    while (k < fmt.size() && (fmt[k] == 'h' || fmt[k] == 'l' || fmt[k] == 'L')) size = fmt[k++];
    if (k >= fmt.size()) break;
    char conv = fmt[k];
    if (conv == 'n') {
      a.call().fail(err::BadArgument);
      return std::nullopt;
    }
    if (!std::strchr("diuxXoceEfgGs[", conv)) break;
    anyConversion = true;
    // Without a width 'c' takes one character, and the others are in effect unlimited.
    int limit = width > 0 ? width : (conv == 'c' ? 1 : 1 << 30);

    if (conv == 'c' || conv == 's' || conv == '[') {
      bool member[256];
      if (conv == '[' && !scanSet(fmt, k, member)) break;
      int c = conv == 'c' ? in.get() : conv == 's' ? skipSpace(in) : in.get();
      std::string got;
      while (c >= 0 && int(got.size()) < limit) {
        if (conv == 's' && std::isspace(c)) break;
        if (conv == '[' && !member[c]) break;
        got += char(c);
        // Runs one character ahead: "%3c" on "abcd" takes "abc", holds 'd' and pushes it back
        // below.
        c = in.get();
      }
      if (c >= 0) in.unget(c);
      // 'c' needs its full width, while 's' and a set need only one character.
      if (got.empty() || (conv == 'c' && int(got.size()) < limit)) {
        if (c < 0) inputEnded = true;
        break;
      }
      if (!suppress) {
        // Strings and sets are stored with a terminator; "%c" stores exactly its characters.
        if (conv != 'c') got += '\0';
        stores.push_back({target(), got});
        ++assigned;
      }
      continue;
    }

    // Numbers: the characters that can belong to one are collected, then converted.
    int c = skipSpace(in);
    std::string tok;
    // Takes c into tok and reads the next one only if the test holds and the width allows it. A
    // refusal leaves c unchanged for the next test.
    auto accept = [&](bool cond) {
      if (cond && int(tok.size()) < limit) {
        tok += char(c);
        c = in.get();
        return true;
      }
      return false;
    };
    bool isFloat = std::strchr("eEfgG", conv) != nullptr;
    if (c >= 0) accept(c == '+' || c == '-');
    int base = conv == 'x' || conv == 'X' ? 16 : conv == 'o' ? 8 : conv == 'i' ? 0 : 10;
    if (isFloat) {
      while (accept(std::isdigit(c) != 0)) {}
      if (accept(c == '.'))
        while (accept(std::isdigit(c) != 0)) {}
      // An exponent is taken only after a digit, so ".e3" stops at the 'e' and fails as a number.
      if (tok.find_first_of("0123456789") != std::string::npos && accept(c == 'e' || c == 'E')) {
        accept(c == '+' || c == '-');
        while (accept(std::isdigit(c) != 0)) {}
      }
    } else {
      // The prefix picks the base for "%i": "0x1F" is read in base 16 as 31 and "017" in base 8 as
      // 15. The characters stay in tok and count toward the width.
      if ((base == 0 || base == 16) && accept(c == '0')) {
        if (accept(c == 'x' || c == 'X')) base = 16;
        else if (base == 0) base = 8;
      }
      if (base == 0) base = 10;
      auto digit = [&](int ch) {
        if (base == 16) return std::isxdigit(ch) != 0;
        if (base == 8) return ch >= '0' && ch <= '7';
        return std::isdigit(ch) != 0;
      };
      while (accept(c >= 0 && digit(c))) {}
    }
    if (c >= 0) in.unget(c);
    bool hasDigit = tok.find_first_of(base == 16 ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos;
    // A lone sign is no number: on "-x" the '-' stays consumed and only 'x' is pushed back.
    if (!hasDigit) {
      if (c < 0 && tok.empty()) inputEnded = true;
      break;
    }
    if (suppress) continue;
    uint32_t at = target();
    if (isFloat) {
      double d = std::strtod(tok.c_str(), nullptr);
      // "%lf" stores an 8-byte double and plain "%f" a 4-byte float, so the script's variable must
      // match.
      std::string b(size == 'l' || size == 'L' ? 8 : 4, '\0');
      if (b.size() == 8) std::memcpy(b.data(), &d, 8);
      else {
        float fl = float(d);
        std::memcpy(b.data(), &fl, 4);
      }
      stores.push_back({at, b});
    } else {
      const std::string& digits = tok;
      unsigned long long v = std::strtoull(digits.c_str() + (digits[0] == '-' || digits[0] == '+'), nullptr, base);
      // Negated as unsigned, so it wraps without overflow: "-5" stores 0xFFFFFFFB, the 32-bit form
      // of -5.
      if (digits[0] == '-') v = 0ull - v;
      std::string b = word32(uint32_t(v));
      // The low bytes come first in word32, so cutting to two keeps the low 16 bits.
      if (size == 'h') b.resize(2);
      stores.push_back({at, b});
    }
    ++assigned;
  }
  // Every target is checked before anything is written.
  for (const Store& s : stores)
    if (!a.fits(s.addr, s.bytes.size())) return std::nullopt;
  for (const Store& s : stores) a.mem().writeBytes(s.addr, s.bytes.data(), uint32_t(s.bytes.size()));
  // "%d" answers -1 on empty input but 0 on "x", where a character was there and did not match.
  if (assigned == 0 && inputEnded && (anyConversion || k < fmt.size())) return -1;
  return assigned;
}

}  // namespace cint::rt
