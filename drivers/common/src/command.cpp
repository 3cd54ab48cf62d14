// Splitting the drivers' text commands and the value helpers of their keys.
#include "drvcommon/command.h"

#include <cstring>

namespace drv {

namespace {
// Only ASCII letters are folded, so the comparison does not depend on the locale and other bytes
// must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}
}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The equal sizes checked above keep b[i] in range.
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool istartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

Command parseCommand(const char* text) {
  Command c;
  if (!text || !*text) {
    c.status = 21;
    return c;
  }
  // Never read past the longest command we take, whatever the caller's text.
  const size_t len = strnlen(text, kMaxCommandLength + 1);
  // The scan may go one character beyond the limit, which tells a text of exactly the maximum
  // length from one that is too long.
  if (len > kMaxCommandLength) {
    c.status = 19;
    return c;
  }
  std::string_view line(text, len);
  size_t blank = line.find(' ');
  std::string_view word = line.substr(0, blank);
  std::string_view rest = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
  if (iequals(word, "SET")) {
    c.verb = Verb::Set;
    // The first blank or '=' ends the key: "SET BREAK_DURATION=  250" gives key "BREAK_DURATION"
    // and, once leading blanks are skipped, value "250".
    size_t sep = rest.find_first_of(" =");
    std::string_view key = rest.substr(0, sep);
    std::string_view value = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
    value = skipBlanks(value);
    if (value.empty()) {
      c.status = 19;
      return c;
    }
    c.key.assign(key);
    c.value.assign(value);
  } else if (iequals(word, "QUERY")) {
    c.verb = Verb::Query;
    // An empty key passes here; deviceSpecial answers it with DEV_OK and no text.
    c.key.assign(rest);
  } else if (iequals(word, "SEND")) {
    c.verb = Verb::Send;
    c.key.assign(rest);
  } else if (iequals(word, "GIVEUP")) {
    c.verb = Verb::GiveUp;
  } else if (iequals(word, "TAKEOVER")) {
    c.verb = Verb::TakeOver;
  } else {
    c.status = 19;
  }
  return c;
}

// Digits must run to the end of the text, and *out is written only on success.
bool parseStrictUnsigned(std::string_view text, uint32_t max, uint32_t* out) {
  text = skipBlanks(text);
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<uint64_t>(ch - '0');
    // Checking after each digit keeps v at or below max before the next multiplication, so 64 bits
    // cannot overflow.
    if (v > max) return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

// Stops at the first non-digit: "12ab" gives 12 and "on" gives 0, which CONNECT and AUTODETECT
// take as off. Larger numbers saturate.
uint32_t parseLooseUnsigned(std::string_view text) {
  text = skipBlanks(text);
  uint64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') break;
    v = v * 10 + static_cast<uint64_t>(ch - '0');
    if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}

uint16_t putAnswer(char* answer, uint32_t size, std::string_view text) {
  // The terminator needs room too: four characters need a size of 5. A text that does not fit is
  // refused whole, never cut.
  if (!answer || size == 0 || text.size() + 1 > size) return 21;
  std::memcpy(answer, text.data(), text.size());
  answer[text.size()] = '\0';
  return 0;
}

}  // namespace drv
