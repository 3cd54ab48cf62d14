// The password file and the user list.
#include "host/userfile.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ztsf/format.h"

namespace host {
namespace {

// Argon2id with 19 MiB and 2 passes: a log-on costs tens of milliseconds, a guess as much.
constexpr unsigned long long kOpsLimit = 2;
// In bytes, as libsodium expects it: 19922944.
constexpr size_t kMemLimit = 19u * 1024u * 1024u;

// The static makes sodium_init run once, on the first call. It returns 1 when the library was
// already set up, so only a negative value is a failure.
bool sodiumReady() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The items of one line: quoted items up to their closing quote, others up to the next comma;
// blanks in front of an item are skipped. false when a quote is not closed.
bool splitItems(const std::string& line, std::vector<std::string>* items, std::vector<bool>* quoted) {
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    while (i < n && line[i] == ' ') ++i;
    if (i < n && line[i] == '"') {
      size_t close = line.find('"', i + 1);
      // There is no escape for a quote inside a quoted item; the next quote always closes it.
      if (close == std::string::npos) return false;
      items->push_back(line.substr(i + 1, close - i - 1));
      quoted->push_back(true);
      i = close + 1;
      while (i < n && line[i] == ' ') ++i;
      // After the closing quote only blanks may come before the comma or the end.
      if (i < n && line[i] != ',') return false;
    } else {
      size_t comma = line.find(',', i);
      std::string item = line.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
      while (!item.empty() && item.back() == ' ') item.pop_back();
      items->push_back(item);
      quoted->push_back(false);
      i = comma == std::string::npos ? n : comma;
    }
    // A comma at the end of the line does not stop here, so "a," gives two items, the second one
    // empty.
    if (i >= n) return true;
    ++i;  // the comma
    // Stops long before a line of mere commas fills memory; parseEntryLine wants 11 items anyway.
    if (items->size() > 32) return false;
  }
}

bool parseInt(const std::string& s, long long lo, long long hi, long long* out) {
  if (s.empty() || s.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // *end catches text after the number and errno an overflow of long long; the limits are
  // inclusive.
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool parseDouble(const std::string& s, double* out) {
  if (s.empty() || s.size() > 40) return false;
  // strtod alone would also take "inf", "nan", hexadecimal numbers and leading blanks; this lets
  // through only the characters of plain decimal numbers.
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)) && !std::strchr(".-+eE", c)) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  if (errno || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

std::string formatDouble(double v) {
  char buf[64];
  // Keeps ten significant digits: 0.123456789123 is written as 0.1234567891.
  std::snprintf(buf, sizeof buf, "%.10g", v);
  std::string s = buf;
  // Always a period as the decimal point: the C locale is in force for snprintf here.
  return s;
}

}  // namespace

const std::string& defaultScrambleKey() {
  static const std::string key = "QTVHOSTK";
  return key;
}

// Each byte is combined by XOR with the key, which repeats, and written as two hex digits behind a
// count of those digits. With key "K" the text "A" gives 41 xor 4B = 0A, so the field is "020A".
// An empty text gives "00".
std::string hostScrambleField(const std::string& text, const std::string& key) {
  static const char* hex = "0123456789ABCDEF";
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!key.empty()) c ^= static_cast<unsigned char>(key[i % key.size()]);
    digits += hex[c >> 4];
    digits += hex[c & 15];
  }
  char count[16];
  std::snprintf(count, sizeof count, "%02zu", digits.size());
  return count + digits;
}

bool hostUnscrambleField(const std::string& field, const std::string& key, std::string* text) {
  // The count has two digits, or more for a text of 50 characters and up (which an older
  // reader could not take back either way): the prefix whose value is the length of the rest.
  size_t prefix = 0, n = 0;
  // Tries a count of two, three and four digits. "020A" fits at once: 02 is the length of "0A". A
  // field of 103 characters starting with "100" fails with 10 against 101 and fits with 100
  // against 100.
  for (size_t k = 2; k <= 4 && k <= field.size(); ++k) {
    size_t v = 0;
    bool digits = true;
    for (size_t i = 0; i < k; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(field[i]))) digits = false;
      v = v * 10 + static_cast<size_t>(field[i] - '0');
    }
    if (!digits) break;
    // A count below 100 is written with two digits, so a longer prefix is accepted only from 100
    // up.
    if (v == field.size() - k && (k == 2 || v >= 100)) {
      prefix = k;
      n = v;
      break;
    }
  }
  // Two hex digits make one byte, so an odd count cannot be right. "00" passes and gives an empty
  // text.
  if (!prefix || n % 2) return false;
  std::string out;
  for (size_t i = 0; i < n / 2; ++i) {
    int hi = hexValue(field[prefix + 2 * i]), lo = hexValue(field[prefix + 1 + 2 * i]);
    // A bad digit leaves *text untouched, as it is set only once the whole field has been read.
    if (hi < 0 || lo < 0) return false;
    unsigned char c = static_cast<unsigned char>(hi * 16 + lo);
    if (!key.empty()) c ^= static_cast<unsigned char>(key[i % key.size()]);
    out += static_cast<char>(c);
  }
  *text = out;
  return true;
}

// Returns an empty string when the library is not ready or the memory cannot be had; callers must
// not store that as a password. The hash text carries its own salt and limits, so checking needs
// nothing else.
std::string hashPassword(const std::string& password) {
  if (!sodiumReady()) return {};
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), kOpsLimit, kMemLimit) != 0) return {};
  return out;
}

// The prefix alone decides how a stored password is treated, here and in reading and writing the
// file.
bool isPasswordHash(const std::string& stored) { return stored.rfind("$argon2", 0) == 0; }

bool checkPassword(const std::string& stored, const std::string& typed) {
  if (isPasswordHash(stored)) {
    // A hash has to fit crypto_pwhash_STRBYTES with its closing NUL.
    if (!sodiumReady() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(stored.c_str(), typed.data(), typed.size()) == 0;
  }
  // A password kept as text by a file of before hashes: compared exactly, in constant time.
  if (stored.empty() || stored.size() != typed.size()) return false;
  return sodium_memcmp(stored.data(), typed.data(), stored.size()) == 0;
}

// Spends the work of one hash check without a result, so a log-on that has no stored hash to
// compare can take about as long as one that has. The dummy hash is made once and kept.
void dummyPasswordCheck(const std::string& typed) {
  static const std::string dummy = hashPassword("\x01 no caller has this password \x02");
  if (!dummy.empty() && crypto_pwhash_str_verify(dummy.c_str(), typed.data(), typed.size()) == 0) {
    // never: no typed text has this password
  }
}

void wipe(std::string& s) {
  // clear only sets the length and would leave the characters in memory. sodium_memzero is not
  // optimised away, as a plain memset might be.
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

std::string listLine(const PasswordEntry& e) { return e.LastName + ", " + e.FirstName; }

bool listLess(const std::string& a, const std::string& b) { return lower(a) < lower(b); }

// Needs entries to be sorted already. The new entry goes behind those with an equal name, and its
// index is returned.
size_t UserList::insert(const PasswordEntry& e) {
  const std::string line = listLine(e);
  auto at = std::upper_bound(entries.begin(), entries.end(), line,
                             [](const std::string& l, const PasswordEntry& x) { return listLess(l, listLine(x)); });
  // Taken before the insertion, which may move the entries and make the iterator invalid.
  size_t index = static_cast<size_t>(at - entries.begin());
  entries.insert(at, e);
  return index;
}

void UserList::remove(size_t index) {
  // An index past the end is ignored.
  if (index < entries.size()) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
}

void UserList::sort() {
  // Stable, so callers whose names differ only in case keep their order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const PasswordEntry& a, const PasswordEntry& b) { return listLess(listLine(a), listLine(b)); });
}

// Reads one line of 11 items: five texts, two doubles and four integers. Everything goes into a
// local entry first, so *out changes only when the whole line is good.
bool parseEntryLine(const std::string& line, const std::string& key, PasswordEntry* out) {
  std::vector<std::string> items;
  std::vector<bool> quoted;
  if (line.size() > 4096 || !splitItems(line, &items, &quoted) || items.size() != 11) return false;
  PasswordEntry e;
  std::string* texts[] = {&e.LastName, &e.FirstName, &e.Password, &e.LimitedTo, &e.Callback};
  for (int i = 0; i < 5; ++i) {
    // A hash stands in the file unscrambled; passwords of other forms go through
    // hostUnscrambleField like the remaining texts.
    if (i == 2 && isPasswordHash(items[2])) {
      if (items[2].find('"') != std::string::npos || items[2].size() > 127) return false;
      e.Password = items[2];
      continue;
    }
    if (!hostUnscrambleField(items[i], key, texts[i])) return false;
  }
  long long v;
  if (!parseDouble(items[5], &e.LastTime) || !parseDouble(items[6], &e.LastDate)) return false;
  if (!parseInt(items[7], INT32_MIN, INT32_MAX, &v)) return false;
  e.CallCount = static_cast<int32_t>(v);
  if (!parseInt(items[8], INT32_MIN, INT32_MAX, &v)) return false;
  e.Reserved32 = static_cast<int32_t>(v);
  // The range covers both signed and unsigned spellings of 16 bits: "-32767" and "32769" give the
  // same privileges. formatEntryLine writes the signed one.
  if (!parseInt(items[9], INT16_MIN, UINT16_MAX, &v)) return false;
  e.Privileges = static_cast<uint16_t>(v);
  if (!parseInt(items[10], INT16_MIN, UINT16_MAX, &v)) return false;
  e.Reserved16 = static_cast<uint16_t>(v);
  *out = std::move(e);
  return true;
}

std::string formatEntryLine(const PasswordEntry& e, const std::string& key) {
  auto q = [](const std::string& s) { return "\"" + s + "\""; };
  // The hash goes as it is: it is no secret to hide, and it holds no quote.
  std::string password = isPasswordHash(e.Password) ? e.Password : hostScrambleField(e.Password, key);
  // The order and the quotes must match parseEntryLine. The scrambled texts are digits and letters
  // A to F only, so no quote or comma in a name can break the line.
  return q(hostScrambleField(e.LastName, key)) + "," + q(hostScrambleField(e.FirstName, key)) + "," + q(password) +
         "," + q(hostScrambleField(e.LimitedTo, key)) + "," + q(hostScrambleField(e.Callback, key)) + "," +
         formatDouble(e.LastTime) + "," + formatDouble(e.LastDate) + "," + std::to_string(e.CallCount) + "," +
         std::to_string(e.Reserved32) + "," + std::to_string(static_cast<int16_t>(e.Privileges)) + "," +
         std::to_string(static_cast<int16_t>(e.Reserved16));
}

LoadResult loadUserFile(const std::string& path, const std::string& key, UserList* list, std::string* error) {
  // Cleared first, so the list is empty after Missing or Failed too.
  list->entries.clear();
  list->damaged.clear();
  std::vector<uint8_t> bytes;
  switch (ztsf::readWholeFile(path, bytes, error)) {
    case ztsf::ReadStatus::Missing: return LoadResult::Missing;
    case ztsf::ReadStatus::Failed: return LoadResult::Failed;
    case ztsf::ReadStatus::Ok: break;
  }
  std::string text(bytes.begin(), bytes.end());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The last line may lack its line feed.
    start = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are dropped and are not written back by a save.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    PasswordEntry e;
    if (parseEntryLine(line, key, &e))
      list->entries.push_back(std::move(e));
    else
      list->damaged.push_back(line);
  }
  // The list box sorts; the list follows it, so item i is entry i whatever the file's order.
  list->sort();
  return LoadResult::Ok;
}

bool saveUserFile(const std::string& path, const std::string& key, const UserList& list, std::string* error) {
  std::string text;
  for (const PasswordEntry& e : list.entries) text += formatEntryLine(e, key) + "\r\n";
  // Lines this host could not read go back as they came, so a save loses no caller.
  for (const std::string& line : list.damaged) text += line + "\r\n";
  struct stat st;
  // An existing file that is open to group or others in any way is narrowed to its owner before
  // the write: for 0644 the masked bits are 044, so the mode becomes 0600.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077)) ::chmod(path.c_str(), 0600);
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bool ok = ztsf::writeFileAtomically(path, bytes, error);
  sodium_memzero(text.data(), text.size());
  return ok;
}

}  // namespace host
