/*
 * Turns the recorder's event blocks into lines of script source, and keeps a list of recent names.
 * A block goes through learnParseEvent into a LearnEvent; learnEventLines then picks the text
 * resources for its kind, escapes the recorded bytes and fills them in with learnFormat. The
 * functions keep no state between calls, so settings and limits come in as arguments.
 */
#include "learn/script.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "ztutil/texts.h"

namespace automation {

namespace {

bool needsPiece(uint8_t c) { return c < 32 || c == '"'; }

// The result belongs inside a quoted script string: it closes the string, adds the character by
// its code and opens the string again. Byte 13 becomes 14 characters, byte 9 becomes 13.
std::string piece(uint8_t c) {
  if (!needsPiece(c)) return std::string(1, char(c));
  return "\"+Chr$( " + std::to_string(c) + " )+\"";
}

}  // namespace

// The limit applies to the escaped output, and a piece goes in whole or not at all. The result is
// the number of input bytes used, so a caller can go on from there; it is 0 when even the first
// piece does not fit.
size_t learnEscapeText(std::string& out, const uint8_t* bytes, size_t n, size_t limit) {
  out.clear();
  size_t used = 0;
  for (; used < n; ++used) {
    std::string p = piece(bytes[used]);
    if (out.size() + p.size() > limit) break;
    out += p;
  }
  return used;
}

// Pieces are collected from the last byte backwards until one does not fit, then joined in reverse
// to restore the order.
size_t learnEscapeTail(std::string& out, const uint8_t* bytes, size_t n, size_t limit) {
  std::vector<std::string> pieces;
  size_t total = 0, used = 0;
  while (used < n) {
    std::string p = piece(bytes[n - 1 - used]);
    if (total + p.size() > limit) break;
    total += p.size();
    pieces.push_back(std::move(p));
    ++used;
  }
  out.clear();
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) out += *it;
  return used;
}

// Fills %s, %d and numbered forms such as %2$s from args; %% gives one percent sign and other
// sequences are copied as they are. An argument that is not there leaves nothing, and inserted
// text is not scanned again.
std::string learnFormat(uint32_t number, const std::vector<std::string>& args) {
  const std::string t = ztutil::utilText(number);
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%' || i + 1 >= t.size()) {
      out += t[i];
      continue;
    }
    if (t[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1, index = next;
    if (std::isdigit(uint8_t(t[j]))) {
      size_t k = j, v = 0;
      while (k < t.size() && std::isdigit(uint8_t(t[k]))) v = v * 10 + size_t(t[k++] - '0');
      if (k < t.size() && t[k] == '$' && v > 0) {
        index = v - 1;
        j = k + 1;
      }
    }
    if (j < t.size() && (t[j] == 's' || t[j] == 'd')) {
      // A numbered form moves the running position only when it names the next argument: after
      // "%1$s" a plain "%s" takes the second one, after "%2$s" still the first.
      if (index == next) ++next;
      if (index < args.size()) out += args[index];
      i = j;
      continue;
    }
    out += t[i];
  }
  return out;
}

bool learnParseEvent(const uint8_t* b, size_t size, LearnEvent& e) {
  e = LearnEvent{};
  if (!b || size < 10) return false;
  e.kind = plat::getU32(b + 6);
  auto word = [&](size_t at, uint32_t& v) {
    if (at + 4 > size) return false;
    v = plat::getU32(b + at);
    return true;
  };
  auto text = [&](size_t at) {
    uint32_t n = 0;
    // word has already shown that at + 4 is within size, so the subtraction cannot wrap. Adding n
    // to the offset instead could overflow with a huge length.
    if (!word(at, n) || n > size - at - 4) return false;
    e.bytes.assign(reinterpret_cast<const char*>(b) + at + 4, n);
    return true;
  };
  switch (e.kind) {
    case 1: case 2: return true;
    case 3: return word(10, e.value) && word(14, e.waited) && text(18);
    case 4: case 8: return text(10);
    case 5: case 7: return word(10, e.value);
    case 6: {
      const char* p = reinterpret_cast<const char*>(b) + 10;
      const size_t avail = size - 10;
      const size_t t = strnlen(p, avail);
      // Both texts need their zero byte inside the block; this also refuses a block with nothing
      // after its header.
      if (t >= avail) return false;
      const size_t i = strnlen(p + t + 1, avail - t - 1);
      if (t + 1 + i >= avail) return false;
      e.title.assign(p, t);
      e.instructions.assign(p + t + 1, i);
      return true;
    }
    default: return false;
  }
}

// The recorded wait is rounded up to whole seconds before the allowance is added: 2500 ms with 30
// seconds gives 3000 + 30000 = 33000. The sum is made in 64 bits and capped at the largest signed
// 32-bit value.
uint32_t learnWaitTimeout(uint32_t waitedMs, const LearnLineSettings& s) {
  if (!s.stopOnNoResponse) return 100000;
  const uint64_t whole = (uint64_t(waitedMs) + 999) / 1000 * 1000;
  return uint32_t(std::min<uint64_t>(whole + uint64_t(s.responseSeconds) * 1000, 0x7FFFFFFF));
}

std::vector<std::string> learnEventLines(const LearnEvent& e, const LearnLineSettings& s) {
  std::vector<std::string> lines;
  // Each action takes two lines, or four when the script is to stop on no response.
  auto action = [&](const std::string& line) {
    lines.push_back(learnFormat(s.stopOnNoResponse ? 1897 : 1898, {}));
    lines.push_back(line);
    if (s.stopOnNoResponse) {
      lines.push_back(learnFormat(1917, {}));
      lines.push_back(learnFormat(1916, {}));
    }
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(e.bytes.data());
  switch (e.kind) {
    case 1: {
      // The header is a comment line: control bytes of the name do not end it.
      std::string name = s.sessionName;
      for (char& ch : name)
        if (uint8_t(ch) < 32) ch = ' ';
      lines.push_back(learnFormat(1902, {name, s.dateTime}));
      lines.push_back(learnFormat(1894, {}));
      lines.push_back(learnFormat(s.stopOnNoResponse ? 1895 : 1910, {}));
      if (s.stopOnNoResponse) lines.push_back(learnFormat(1896, {}));
      lines.push_back(learnFormat(1912, {}));
      break;
    }
    // The recorder window does not come through here for the stop, since writeScript adds the same
    // text itself.
    case 2: lines.push_back(learnFormat(1914, {})); break;
    case 3: {
      // The prompt is the end of what came: a text too long for one line keeps its end.
      std::string text;
      learnEscapeTail(text, bytes, e.bytes.size());
      if (text.empty()) break;
      action(learnFormat(1900, {text, std::to_string(e.value), std::to_string(learnWaitTimeout(e.waited, s))}));
      break;
    }
    case 4: {
      // Typed text that does not fit one line goes in several, in order.
      size_t at = 0;
      while (at < e.bytes.size()) {
        std::string text;
        size_t used = learnEscapeText(text, bytes + at, e.bytes.size() - at);
        if (used == 0) break;
        at += used;
        action(learnFormat(1899, {text}));
      }
      break;
    }
    case 5: action(learnFormat(1901, {std::to_string(e.value)})); break;
    case 6: {
      std::string title, instructions;
      learnEscapeText(title, reinterpret_cast<const uint8_t*>(e.title.data()), e.title.size());
      learnEscapeText(instructions, reinterpret_cast<const uint8_t*>(e.instructions.data()), e.instructions.size());
      action(learnFormat(1903, {title, instructions}));
      action(learnFormat(1904, {}));
      break;
    }
    case 7:
      // The field number picks its text: 1 to 3 give 1907 to 1909.
      if (e.value < 1 || e.value > 3) break;
      action(learnFormat(1906, {ztutil::utilText(1906 + e.value)}));
      action(learnFormat(1904, {}));
      break;
    case 8: action(learnFormat(1911, {})); break;
    default: break;
  }
  return lines;
}

std::vector<std::string> learnNameList(const std::string& item) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < item.size() && names.size() < kLearnNamesMax) {
    size_t end = item.find('\0', at);
    if (end == std::string::npos) end = item.size();
    if (end > at) names.push_back(item.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// Moves the name to the front, drops its older entry and cuts the list at the maximum. Returns
// false for an empty name or when the stored item stays the same.
bool learnAddName(std::string& item, const std::string& name) {
  if (name.empty()) return false;
  std::vector<std::string> names = learnNameList(item);
  std::erase(names, name);
  names.insert(names.begin(), name);
  if (names.size() > kLearnNamesMax) names.resize(kLearnNamesMax);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += '\0';
    out += names[i];
  }
  const bool changed = out != item;
  item = out;
  return changed;
}

}  // namespace automation
