// The profile reader: Windows' rules for INI files (names without case, the lists of
// sections or keys for a null section or key, a default without its trailing blanks, one
// pair of quotes taken off) over the files the shell writes with QSettings (keys and
// sections with "%XX", "%UXXXX" and "\" for "/", values with C escapes and parts in
// double quotes, lists of values joined by ", ").
#include <cctype>
#include <string>
#include <vector>

#include "cint/runtime.h"

namespace cint {

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// A key or section name as QSettings escapes it.
std::string unescapeName(const std::string& s) {
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    if (c == '\\') {
      out += '/';
    } else if (c == '%' && k + 5 < s.size() && s[k + 1] == 'U') {
      unsigned cp = 0;
      bool good = true;
      for (size_t j = 2; j < 6; ++j) {
        int h = hexValue(s[k + j]);
        if (h < 0) good = false;
        cp = cp * 16 + unsigned(h < 0 ? 0 : h);
      }
      if (good) {
        appendUtf8(out, cp);
        k += 5;
      } else {
        out += c;
      }
    } else if (c == '%' && k + 2 < s.size() && hexValue(s[k + 1]) >= 0 && hexValue(s[k + 2]) >= 0) {
      out += char(hexValue(s[k + 1]) * 16 + hexValue(s[k + 2]));
      k += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
      return false;
  return true;
}

// A value as QSettings reads it: C escapes, parts in double quotes kept whole, blanks
// around the parts dropped; the parts of a list are joined again by ", ".
std::string unquoteValue(const std::string& raw) {
  std::string v = trim(raw);
  std::string out, part;
  bool quoted = false, anyQuote = false;
  auto endPart = [&] {
    if (!anyQuote) part = trim(part);
    out += part;
    part.clear();
    anyQuote = false;
  };
  for (size_t k = 0; k < v.size(); ++k) {
    char c = v[k];
    if (c == '"') {
      quoted = !quoted;
      anyQuote = true;
      continue;
    }
    if (c == ',' && !quoted) {
      endPart();
      out += ", ";
      while (k + 1 < v.size() && (v[k + 1] == ' ' || v[k + 1] == '\t')) ++k;
      continue;
    }
    if (c != '\\' || k + 1 >= v.size()) {
      part += c;
      continue;
    }
    char e = v[++k];
    switch (e) {
      case 'a': part += '\a'; break;
      case 'b': part += '\b'; break;
      case 'f': part += '\f'; break;
      case 'n': part += '\n'; break;
      case 'r': part += '\r'; break;
      case 't': part += '\t'; break;
      case 'v': part += '\v'; break;
      case 'x': {
        unsigned cp = 0;
        while (k + 1 < v.size() && hexValue(v[k + 1]) >= 0) cp = cp * 16 + unsigned(hexValue(v[++k]));
        appendUtf8(part, cp);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          unsigned cp = unsigned(e - '0');
          while (k + 1 < v.size() && v[k + 1] >= '0' && v[k + 1] <= '7') cp = cp * 8 + unsigned(v[++k] - '0');
          appendUtf8(part, cp);
        } else {
          part += e;
        }
    }
  }
  endPart();
  return out;
}

struct Entry {
  std::string key, value;
};
struct Section {
  std::string name;
  std::vector<Entry> entries;
};

std::vector<Section> parse(const std::string& text) {
  std::vector<Section> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = trim(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string name = unescapeName(trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      out.push_back({name, {}});
      continue;
    }
    if (out.empty()) continue;  // entries before the first section belong to none
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    out.back().entries.push_back({unescapeName(trim(line.substr(0, eq))), line.substr(eq + 1)});
  }
  return out;
}

}  // namespace

std::string profileLookup(const std::string& iniText, const char* section, const char* key,
                          const char* fallback, bool& isList) {
  std::vector<Section> sections = parse(iniText);
  isList = !section || !key;
  std::string list;
  if (!section) {
    std::vector<std::string> seen;
    for (const Section& s : sections) {
      bool dup = false;
      for (const auto& n : seen) dup = dup || sameName(n, s.name);
      if (dup) continue;
      seen.push_back(s.name);
      list += s.name + '\0';
    }
    return list;
  }
  std::vector<std::string> keys;
  for (const Section& s : sections) {
    if (!sameName(s.name, section)) continue;
    for (const Entry& e : s.entries) {
      if (!key) {
        bool dup = false;
        for (const auto& n : keys) dup = dup || sameName(n, e.key);
        if (!dup) {
          keys.push_back(e.key);
          list += e.key + '\0';
        }
      } else if (sameName(e.key, key)) {
        return unquoteValue(e.value);
      }
    }
  }
  if (!key) return list;
  std::string def = fallback ? fallback : "";
  while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.pop_back();
  return def;
}

}  // namespace cint
