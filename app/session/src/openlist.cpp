#include "session/openlist.h"

#include <cctype>

namespace session {
namespace {

void appendEscaped(std::string& out, const std::string& s) {
  for (char c : s) {
    if (c == '|' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
}

// Splits an entry at its unescaped '|'s.
std::vector<std::string> splitFields(const std::string& e) {
  std::vector<std::string> f(1);
  for (size_t i = 0; i < e.size(); ++i) {
    char c = e[i];
    if (c == '\\' && i + 1 < e.size()) {
      f.back().push_back(e[++i]);
    } else if (c == '|') {
      f.emplace_back();
    } else {
      f.back().push_back(c);
    }
  }
  return f;
}

// The leading decimal digits of a number field (a minus sign ends them: the number is 0).
int digitsOf(const std::string& s) {
  long v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    v = v * 10 + (c - '0');
    if (v > 1000000) break;
  }
  return int(v);
}

}  // namespace

std::vector<uint8_t> openListEncode(const std::vector<OpenSessionEntry>& entries) {
  std::vector<uint8_t> out;
  for (const auto& e : entries) {
    if (e.path.empty() || e.path.size() > kOpenListPathMax) continue;  // never cut a path
    std::string line;
    line.push_back(e.state == 'M' || e.state == 'I' ? e.state : 'N');
    line.push_back('|');
    appendEscaped(line, e.path);
    line.push_back('|');
    appendEscaped(line, e.name.substr(0, e.name.find('\0')));
    line += "|" + std::to_string(e.left) + "|" + std::to_string(e.top) + "|" + std::to_string(e.width) + "|" +
            std::to_string(e.height);
    if (out.size() + line.size() + 1 > kOpenListBlock) break;
    out.insert(out.end(), line.begin(), line.end());
    out.push_back(0);
  }
  return out;
}

std::vector<OpenSessionEntry> openListDecode(const std::vector<uint8_t>& bytes) {
  std::vector<OpenSessionEntry> out;
  size_t pos = 0;
  while (pos < bytes.size() && bytes[pos] != 0) {
    size_t end = pos;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    std::string e(bytes.begin() + long(pos), bytes.begin() + long(end));
    pos = end + 1;
    std::vector<std::string> f = splitFields(e);
    OpenSessionEntry s;
    size_t first = 0;
    if (e.size() >= 2 && e[1] == '|') {
      s.state = (e[0] == 'M' || e[0] == 'I') ? e[0] : 'N';
      first = 1;
    }
    if (f.size() < first + 6) continue;
    size_t n = f.size();
    s.height = digitsOf(f[n - 1]);
    s.width = digitsOf(f[n - 2]);
    s.top = digitsOf(f[n - 3]);
    s.left = digitsOf(f[n - 4]);
    s.path = f[first];
    // A name written by an older list may hold a '|' of its own: whatever lies between the path
    // and the numbers is the name.
    for (size_t i = first + 1; i < n - 4; ++i) s.name += (i > first + 1 ? "|" : "") + f[i];
    if (s.path.empty() || s.path.size() > kOpenListPathMax) continue;
    if (s.name.size() > kOpenListPathMax) s.name.resize(kOpenListPathMax);
    out.push_back(s);
  }
  return out;
}

}  // namespace session
