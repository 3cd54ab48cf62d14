/*
 * Translates between the numbers and command texts that automation clients send and the values the
 * session keeps. The conversions are tables, switches and bit masks without shared mutable state,
 * and an unknown number comes back as 0, an error code or an empty optional. The text readers all
 * work on the raw command: one helper finds where an argument starts, a second finds where nested
 * text ends, and the public readers combine them. Wait commands are parsed apart, because their
 * strings follow the closing parenthesis.
 */
#include "autocore/protocol.h"

#include <cctype>
#include <climits>

namespace autocore {

const std::vector<ProtocolCode>& protocolCodes() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Both lookups below scan these rows, so a new protocol needs only a row here.
  static const std::vector<ProtocolCode> t = {
      {"TV_ZEZUV", 1, 3},  {"TV_COMPUSERV_B", 2, 2}, {"TV_KERMIT", 3, 4},   {"TV_XMODEM", 4, 5},
      {"TV_XMODEM_1K", 5, 1}, {"TV_YMODEM", 6, 6},   {"TV_YMODEM_G", 7, 7}, {"TV_ZMODEM", 8, 8},
  };
  return t;
}

uint32_t protoEngineCode(int automationCode) {
  for (const ProtocolCode& p : protocolCodes())
    if (p.automationCode == automationCode) return p.engineCode;
  // No row has engine code 0, so 0 can only mean that the number is unknown.
  return 0;
}

int protoAutomationCode(uint32_t engineCode) {
  for (const ProtocolCode& p : protocolCodes())
    if (p.engineCode == engineCode) return p.automationCode;
  return TV_ERR_BAD_PARAM;
}

// Builds one bit per group and gives up at the first value without a bit, so a caller never gets a
// partial word. Seven data bits, parity 2 and stopBits 0 give 1 + 4 + 128 = 133.
std::optional<uint16_t> portModeBits(const DeviceCommonSettings& s) {
  uint16_t bits = 0;
  switch (s.dataBits) {
    case 7: bits |= TV_M_7_BIT; break;
    case 8: bits |= TV_M_8_BIT; break;
    default: return std::nullopt;
  }
  switch (s.parity) {
    case 0: bits |= TV_M_N_PRTY; break;
    case 1: bits |= TV_M_O_PRTY; break;
    case 2: bits |= TV_M_E_PRTY; break;
    case 3: bits |= TV_M_M_PRTY; break;
    case 4: bits |= TV_M_S_PRTY; break;
    default: return std::nullopt;
  }
  switch (s.stopBits) {
    // The stored value is a code, not a count: 0 is one stop bit and 2 is two, while 1 has no bit
    // and empties the result.
    case 0: bits |= TV_M_1_STOP; break;
    case 2: bits |= TV_M_2_STOP; break;
    default: return std::nullopt;
  }
  return bits;
}

// Each group is masked out and compared as a whole, so two bits of one group match no case and
// leave that setting alone. For 130 = 2 + 128, data bits become 8, stopBits becomes 0 and parity
// is kept. Each group that is written also marks its own bit in validMask.
bool applyPortModeBits(uint16_t bits, DeviceCommonSettings* s) {
  bool any = false;
  switch (bits & 3) {
    case TV_M_7_BIT: s->dataBits = 7; s->validMask |= 2; any = true; break;
    case TV_M_8_BIT: s->dataBits = 8; s->validMask |= 2; any = true; break;
    default: break;
  }
  int parity = -1;
  switch (bits & 0x7C) {
    case TV_M_E_PRTY: parity = 2; break;
    case TV_M_O_PRTY: parity = 1; break;
    case TV_M_N_PRTY: parity = 0; break;
    case TV_M_M_PRTY: parity = 3; break;
    case TV_M_S_PRTY: parity = 4; break;
    default: break;
  }
  if (parity >= 0) {
    s->parity = uint16_t(parity);
    s->validMask |= 8;
    any = true;
  }
  switch (bits & 0x180) {
    case TV_M_1_STOP: s->stopBits = 0; s->validMask |= 4; any = true; break;
    case TV_M_2_STOP: s->stopBits = 2; s->validMask |= 4; any = true; break;
    default: break;
  }
  return any;
}

uint16_t asciiFlags(const ztutil::AsciiOptions& o) {
  uint16_t f = 0;
  if (o.uploadLineFeeds) f |= TV_AFS_LF;
  if (o.expandBlankLines) f |= TV_AFS_BLS;
  if (o.localEcho) f |= TV_AFS_ECHO;
  if (o.waitForChar) f |= TV_AFS_WAIT;
  if (o.appendLineFeeds) f |= TV_AFR_LF;
  if (o.strip8thBit) f |= TV_AFR_7BIT;
  if (o.remoteEcho) f |= TV_AFR_ECHO;
  if (o.wrapLines) f |= TV_AFR_WRAP;
  if (o.hexView) f |= TV_AFR_HEX;
  return f;
}

// Every switch listed is assigned, not merged, so a bit missing from the word turns its option
// off. A caller changing one switch must start from the asciiFlags word.
void applyAsciiFlags(uint16_t f, ztutil::AsciiOptions* o) {
  o->uploadLineFeeds = f & TV_AFS_LF;
  o->expandBlankLines = f & TV_AFS_BLS;
  o->localEcho = f & TV_AFS_ECHO;
  o->waitForChar = f & TV_AFS_WAIT;
  o->appendLineFeeds = f & TV_AFR_LF;
  o->strip8thBit = f & TV_AFR_7BIT;
  o->remoteEcho = f & TV_AFR_ECHO;
  o->wrapLines = f & TV_AFR_WRAP;
  o->hexView = f & TV_AFR_HEX;
}

std::vector<int16_t> asciiValues(const ztutil::AsciiOptions& o) {
  // Outgoing tabs read as 0 while conversion is off, even though tabSpaces may still hold a count;
  // applyAsciiValue takes 0 back as "off".
  return {int16_t(asciiFlags(o)), int16_t(o.waitChar), int16_t(o.convertTabs ? o.tabSpaces : 0),
          int16_t(o.charDelayMs), int16_t(o.lineDelayMs), int16_t(o.incomingTabs)};
}

void applyAsciiValue(int index, int16_t v, ztutil::AsciiOptions* o) {
  // Limits are applied in int before narrowing to unsigned, so a negative input becomes the lower
  // limit instead of a huge number.
  auto clamp = [](int x, int lo, int hi) { return uint16_t(x < lo ? lo : x > hi ? hi : x); };
  switch (index) {
    case TV_AI_WFCHAR: o->waitChar = uint16_t(v & 0xFF); break;
    case TV_AI_OTABS:
      // Outgoing tabs: a count of blanks, 0 leaves tabs as they are.
      o->convertTabs = v > 0;
      // A zero or negative value only turns conversion off; the former count stays in tabSpaces.
      if (v > 0) o->tabSpaces = clamp(v, 1, 20);
      break;
    case TV_AI_CWAIT: o->charDelayMs = clamp(v, 0, 500); break;
    case TV_AI_LWAIT: o->lineDelayMs = clamp(v, 0, 5000); break;
    case TV_AI_ITABS: o->incomingTabs = clamp(v, 0, 20); break;
    default: break;
  }
}

std::optional<uint32_t> captureWord(int kind, std::optional<int> option) {
  static constexpr uint32_t kBits[5] = {0, 0x0200, 0x0100, 0x1000, 0x0400};
  if (kind < 1 || kind > 4) return std::nullopt;
  // An absent option and an invalid one differ: absent gives 1, out of range gives 2. Kind 3 with
  // option 9 thus yields 0x1000 | 2 | 0x8000 = 0x9002.
  int opt = !option ? 1 : (*option <= 0 || *option > 4) ? 2 : *option;
  return kBits[kind] | uint32_t(opt) | 0x8000u;
}

std::optional<uint32_t> printerFlags(int kind, int mode) {
  static constexpr uint32_t kKinds[4] = {0, 0x10, 0x20, 0x40};
  static constexpr uint32_t kModes[3] = {0, 0x02, 0x01};
  if (kind < 1 || kind > 3 || mode < 1 || mode > 2) return std::nullopt;
  return kKinds[kind] | kModes[mode];
}

int pbViewModeWord(int view) {
  static constexpr int kWords[6] = {0, 0x1000, 0x5000, 0x4000, 0x3000, 0x6000};
  return view >= 1 && view <= 5 ? kWords[view] : 0;
}

int pbViewNumber(int word) {
  switch (word) {
    case 0x1000: return 1;
    case 0x5000: return 2;
    case 0x4000: return 3;
    case 0x6000: return 5;
    // View 4's own word, 0x3000, lands here together with every unknown word, so an unrecognised
    // preference shows as view 4.
    default: return 4;
  }
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view commandWord(std::string_view text) {
  size_t end = text.find_first_of("(<");
  return text.substr(0, end == std::string_view::npos ? text.size() : end);
}

namespace {

// The position just after the N-th separator: "(" for 0, each "," after it for more.
std::optional<size_t> argStart(std::string_view text, int n) {
  size_t p = text.find('(');
  if (p == std::string_view::npos) return std::nullopt;
  ++p;
  for (int i = 0; i < n; ++i) {
    // Commas are counted wherever they stand, even inside parentheses, so a free text argument
    // must be the last one; its own commas then stay in it.
    p = text.find(',', p);
    if (p == std::string_view::npos) return std::nullopt;
    ++p;
  }
  return p;
}

// From FROM up to the ")" that closes the command (a "(" inside opens one more level).
std::string nestedFrom(std::string_view text, size_t from) {
  int depth = 0;
  size_t i = from;
  for (; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    else if (text[i] == ')') {
      // Only a ")" at depth 0 ends the text. In "a(b)c)" the first one closes the inner "(", and
      // the second stops the scan, giving "a(b)c".
      if (depth == 0) break;
      --depth;
    }
  }
  return std::string(text.substr(from, i - from));
}

}  // namespace

// An argument without digits reads as 0, not as missing; only a missing separator gives an empty
// result.
std::optional<long> argNumber(std::string_view text, int n) {
  auto p = argStart(text, n);
  if (!p) return std::nullopt;
  size_t i = *p;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    // Capping after each digit keeps the next multiplication within long long however long the
    // input is. The sign is applied afterwards, so the lowest result is -2147483647.
    if (v > INT32_MAX) v = INT32_MAX;  // a number never grows past 32 bits
  }
  return long(neg ? -v : v);
}

std::string argTextNested(std::string_view text) {
  auto p = argStart(text, 0);
  return p ? nestedFrom(text, *p) : std::string();
}

std::optional<std::string> argTextToLast(std::string_view text, bool needClose) {
  auto p = argStart(text, 0);
  // Without "(" the result is an empty text even when needClose is set; that flag concerns only
  // the missing ")".
  if (!p) return std::string();
  size_t close = text.rfind(')');
  if (close == std::string_view::npos || close < *p) {
    if (needClose) return std::nullopt;
    return std::string(text.substr(*p));
  }
  return std::string(text.substr(*p, close - *p));
}

std::optional<std::string> argTextAfterComma(std::string_view text, int n) {
  auto p = argStart(text, n);
  if (!p) return std::nullopt;
  return nestedFrom(text, *p);
}

std::vector<std::string> waitStrings(std::string_view text) {
  std::vector<std::string> out;
  size_t open = text.find('(');
  // The first ")" is taken, since only numbers precede it; a later one belongs to a string.
  size_t close = open == std::string_view::npos ? std::string_view::npos : text.find(')', open);
  if (close == std::string_view::npos) return out;
  size_t i = close + 1;
  std::string cur;
  while (i < text.size()) {
    char ch = text[i];
    if (ch == '|') {
      // Pairs are taken from the left before single bars, so "a|||b" gives "a|" and "b".
      if (i + 1 < text.size() && text[i + 1] == '|') {
        cur += '|';
        i += 2;
        continue;
      }
      // Two bars in a row are read as a literal one, so only a single bar at the very start gets
      // here: "|a" yields no strings.
      if (cur.empty()) return out;
      out.push_back(cur);
      cur.clear();
      ++i;
      continue;
    }
    cur += ch;
    ++i;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

uint32_t connectFlags(long mode) {
  // The flags do not follow the mode order: mode 1 gives 2 and mode 2 gives 1.
  static constexpr uint32_t kFlags[6] = {0, 2, 1, 4, 8, 16};
  return mode >= 1 && mode <= 5 ? kFlags[mode] : 0;
}

}  // namespace autocore
