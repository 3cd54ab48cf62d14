/*
 * Gives keys their display names and converts key sequences to and from printable text. Names come
 * from numbered program texts, looked up through one table for keys below 128 and a switch for the
 * rest. Control bytes are written in caret form and read back by the matching function.
 * keyCodesToText joins these names into pieces such as "<...>", mixed with plain characters. The
 * buffer functions end their output with a zero and stop when the space runs out.
 */
#include "shell/keytext.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "ztutil/texts.h"

namespace shell {
namespace {

constexpr uint32_t kTextCtrl = 1792, kTextAlt = 1793, kTextShift = 1794, kTextUnnamed = 1893;
// Counted in bytes, without the terminating zero.
constexpr size_t kNameMax = 31;

// The text numbers of the keys below 128: 1795 onwards, in order, for the keys that have one.
uint32_t lowKeyText(uint8_t vk) {
  // Numbers are dealt out in range order, so 'A' (65) gets 1835 and key 127 gets 1892, just below
  // kTextUnnamed. Changing a range would shift the name of each later key. A 0 marks a key without
  // a name.
  static const std::array<uint16_t, 128> table = [] {
    std::array<uint16_t, 128> t{};
    uint16_t next = 1795;
    for (auto [from, to] : {std::pair{1, 4}, {8, 9}, {12, 13}, {16, 20}, {27, 27}, {32, 57}, {65, 90}, {96, 127}})
      for (int k = from; k <= to; ++k) t[size_t(k)] = next++;
    return t;
  }();
  return table[vk & 0x7F];
}

// Keys from 128 have names of their own (not those of their low seven bits).
uint32_t highKeyText(uint8_t vk) {
  if (vk >= 128 && vk <= 135) return 7900 + (vk - 128);  // F17-F24
  switch (vk) {
    case 144: return 7908;
    case 145: return 7909;
    case 186: return 7910;
    case 187: return 7911;
    case 188: return 7912;
    case 189: return 7913;
    case 190: return 7914;
    case 191: return 7915;
    case 192: return 7916;
    case 219: return 7917;
    case 220: return 7918;
    case 221: return 7919;
    case 222: return 7920;
    default: return 0;
  }
}

std::string textOf(uint32_t number) {
  std::string s = ztutil::utilText(number);
  if (s.size() > kNameMax) s.resize(kNameMax);
  return s;
}

}  // namespace

std::string keyNameOf(uint8_t vk) {
  uint32_t n = vk < 128 ? lowKeyText(vk) : highKeyText(vk);
  return textOf(n ? n : kTextUnnamed);
}

// Writes byte 3 as "^C", a caret as "^^" and 127 as a caret followed by byte 191, which the
// reverse function turns back into 127. A null source counts as empty.
char* keyEscapeControls(const char* src, char* dst, size_t dstSize) {
  if (!dst || dstSize == 0) return dst;
  size_t out = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src ? src : ""); *p && dstSize - out >= 2; ++p) {
    const unsigned char c = *p;
    if (c < 32 || c == 127 || c == '^') {
      // A caret pair needs two bytes plus the terminator; stopping here avoids leaving half a
      // pair.
      if (dstSize - out < 3) break;
      dst[out++] = '^';
      dst[out++] = char(c == '^' ? '^' : uint8_t(c + 64));
    } else {
      dst[out++] = char(c);
    }
  }
  dst[out] = 0;
  return dst;
}

char* keyUnescapeControls(const char* src, char* dst, size_t dstSize) {
  if (!dst || dstSize == 0) return dst;
  size_t out = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src ? src : ""); *p && dstSize - out >= 2; ++p) {
    unsigned char c = *p;
    if (c == '^') {
      if (!p[1]) break;  // a last caret stands for nothing
      unsigned char n = *++p;
      if (n == '^') {
        c = '^';
      } else {
        // Lower case is accepted, so "^c" and "^C" both give 3.
        if (n >= 'a' && n <= 'z') n = uint8_t(n - 32);
        c = uint8_t(n - 64);
        if (c == 0) break;  // ^@ ends the text
      }
    }
    dst[out++] = char(c);
  }
  dst[out] = 0;
  return dst;
}

// size counts the terminating zero, so size 10 allows nine bytes of result.
std::string keyEscapeControls(const std::string& text, size_t size) {
  if (size == 0) return {};
  std::vector<char> buf(size);
  return keyEscapeControls(text.c_str(), buf.data(), size);
}

std::string keyUnescapeControls(const std::string& text, size_t size) {
  if (size == 0) return {};
  std::vector<char> buf(size);
  return keyUnescapeControls(text.c_str(), buf.data(), size);
}

// Returns the length written. A null context gives 0 and leaves dst untouched, though the context
// is not otherwise used.
uint16_t keyCodesToText(void* context, const uint16_t* keys, size_t count, char* dst, size_t size) {
  if (!context || !dst || size == 0) return 0;
  std::memset(dst, 0, size);
  size_t used = 0;
  auto append = [&](const std::string& piece) {
    // The extra 1 keeps room for the terminator.
    if (used + piece.size() + 1 > size) return false;
    std::memcpy(dst + used, piece.data(), piece.size());
    used += piece.size();
    return true;
  };
  for (size_t i = 0; i < count && keys; ++i) {
    uint16_t code = keys[i];
    if (!(code & 0x8000)) {
      const uint8_t low = uint8_t(code);
      // Backspace, Tab, Enter and Escape are shown by key name instead of as Ctrl with a letter.
      if (low == 8 || low == 9 || low == 13 || low == 27) {
        code = uint16_t(0x8000 | (code & 0x7F00) | low);
      } else if (low >= 32) {
        if (!append(std::string(1, char(low)))) break;
        continue;
      } else {
        // Other control characters become Ctrl plus their letter: 3 turns into key 67, 'C', with
        // the Ctrl bit.
        code = uint16_t(0x8000 | 0x200 | (code & 0x7F00) | uint8_t(low + 64));
      }
    }
    // Pieces go in one by one: the first that does not fit ends the text there.
    std::vector<std::string> pieces = {"<"};
    if (code & 0x200) pieces.push_back(textOf(kTextCtrl));
    if (code & 0x100) pieces.push_back(textOf(kTextAlt));
    if (code & 0x400) pieces.push_back(textOf(kTextShift));
    pieces.push_back(keyNameOf(uint8_t(code)));
    pieces.push_back(">");
    bool fits = true;
    for (const std::string& p : pieces)
      if (!(fits = append(p))) break;
    if (!fits) break;
  }
  dst[used < size ? used : size - 1] = 0;
  return uint16_t(used);
}

}  // namespace shell
