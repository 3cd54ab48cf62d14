// Key tables (loaded from numbered resources of the utility library) and the default key
// operation.
#include <algorithm>
#include <iterator>
#include <mutex>

#include "terminal.h"
#include "ztutil/texts.h"

namespace engine {

// Turns key codes into the bytes the host receives, first by lookup in sorted tables and otherwise
// by a fixed rule. Built-in key lists are packed into a byte layout and registered as resources;
// loading unpacks the same layout into a KeyTable ordered by code, which the binary search relies
// on. keyFromTables tries the caller's tables in order, sends the first match and hands a code
// found in none of them to keyDefault. Results are positions within a table, with -1 for no entry,
// and a query gets the position without sending.
int Terminal::kmapLoad(uint32_t resource, KeyTable& table) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (ztutil::utilLoadResource(resModule, resource, &data, &size) != 0) return 0;
  int n = size >= 2 ? (data[0] | data[1] << 8) : 0;
  // An empty or too short resource returns here, before the caller's table is touched, so its
  // earlier entries stay.
  if (n == 0) {
    ztutil::utilFreeResource(resModule, data);
    return 0;
  }
  std::vector<KeyItem> items;
  size_t pos = 2;
  // Entries are read only as far as the resource goes; a cut entry ends the table.
  for (int i = 0; i < n && pos + 2 <= size; ++i) {
    KeyItem it;
    it.code = uint32_t(data[pos] | data[pos + 1] << 8);
    pos += 2;
    size_t start = pos;
    while (pos < size && data[pos] != 0xFF) ++pos;
    it.bytes.assign(reinterpret_cast<const char*>(data + start), pos - start);
    // At the end of the data there is no 0xFF to skip, and the bytes read so far still become the
    // entry.
    if (pos < size) ++pos;  // the 0xFF
    items.push_back(std::move(it));
  }
  // The items hold their own copies of the bytes by now, so the resource can go.
  ztutil::utilFreeResource(resModule, data);
  // Being stable, the sort keeps entries with equal codes in resource order, and kmapFind then
  // lands on the first of them.
  std::stable_sort(items.begin(), items.end(), [](const KeyItem& a, const KeyItem& b) { return a.code < b.code; });
  table.items = std::move(items);
  return int(table.items.size());
}

// Every key mode looks the key up: with "Windows accelerator keys" the program keeps the keys
// it binds itself (they never come here), and every other key reaches the host as the
// emulation's table says.
int Terminal::kmapFind(uint16_t code, const KeyTable& table) const {
  auto it = std::lower_bound(table.items.begin(), table.items.end(), uint32_t(code),
                             [](const KeyItem& a, uint32_t c) { return a.code < c; });
  // lower_bound gives the first code not below the wanted one, which may be a larger code, hence
  // the equality test.
  if (it == table.items.end() || it->code != code) return -1;
  return int(it - table.items.begin());
}

// s is a length byte followed by that many bytes, at most 126. Length 0 leaves an entry that sends
// nothing but is still found, so keyFromTables does not fall through to keyDefault. Codes don't
// change, so the order holds.
bool Terminal::kmapReplace(uint16_t code, const uint8_t* s, KeyTable& table) {
  int i = kmapFind(code, table);
  if (i < 0 || !s || s[0] >= 127) return false;
  table.items[size_t(i)].bytes.assign(reinterpret_cast<const char*>(s + 1), s[0]);
  return true;
}

// An index out of range, such as the -1 of a failed kmapFind, sends nothing.
void Terminal::sendKeyString(int index, const KeyTable& table) {
  if (index < 0 || size_t(index) >= table.items.size()) return;
  const std::string& b = table.items[size_t(index)].bytes;
  sendToHost(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

int keyNone(Terminal&, uint16_t, bool) { return -1; }

// Answers -1 even after sending a byte, because no table entry was used.
int keyDefault(Terminal& t, uint16_t code, bool query) {
  if (query) return -1;
  if ((t.emulationId == EMU_TTY || t.emulationId == EMU_ADM3A) && (t.settingsWord0() & utility::TS_REVERSE_DEL_BS)) {
    if (code == KEY_BACKSPACE)
      code = KEY_DELETE;
    else if (code == KEY_DELETE || code == KEY_DELETE_EXT)
      code = KEY_BACKSPACE;
  }
  // Keypad digits count up from 0x8060: 0x8065 gives '0' + 5, which is '5'. Other codes with the
  // top bit set send nothing, and the rest send their low byte.
  int b = -1;
  if (code == KEY_BACKSPACE)
    b = 8;
  else if (code == KEY_DELETE || code == KEY_DELETE_EXT)
    b = 127;
  else if (code >= 0x8060 && code <= 0x8069)
    b = '0' + (code - 0x8060);
  else if (code == 0x806A)
    b = '*';
  else if (code == 0x806B)
    b = '+';
  else if (code == 0x806D)
    b = '-';
  else if (code == 0x806E)
    b = '.';
  else if (code == KEY_CTRL_BREAK || code == KEY_CTRL_BREAK_EXT) {
    t.host->textCommand("Send Break");
    return -1;
  } else if (code & 0x8000)
    return -1;
  else
    b = code & 0xFF;
  t.host->putByte(uint8_t(b));
  // The parser compares incoming characters with the front of this buffer to tell the user's echo
  // from the other side's text. With 512 bytes waiting, further ones are sent but not remembered.
  if (t.chatMode && t.typed.size() < 512) t.typed.push_back(uint8_t(b));
  return -1;
}

// Writes what kmapLoad reads, low byte first: code 0x8826 with ESC [ A becomes 26 88 1B 5B 41 FF.
// A key's bytes must not contain 0xFF, which would end the entry early.
std::vector<uint8_t> keyTableResource(const KeyDef* defs, size_t n) {
  std::vector<uint8_t> out = {uint8_t(n), uint8_t(n >> 8)};
  for (size_t i = 0; i < n; ++i) {
    out.push_back(uint8_t(defs[i].code));
    out.push_back(uint8_t(defs[i].code >> 8));
    out.insert(out.end(), defs[i].bytes, defs[i].bytes + defs[i].len);
    out.push_back(0xFF);
  }
  return out;
}

uint16_t reverseDelBs(const Terminal& t, uint16_t code, bool ctrlH) {
  if (!(t.settingsWord0() & utility::TS_REVERSE_DEL_BS)) return code;
  // With ctrlH set, a plain code 8 counts as Backspace too. Returning at once keeps the next test
  // from swapping the result back.
  if (code == KEY_BACKSPACE || (ctrlH && code == 8)) return KEY_DELETE;
  if (code == KEY_DELETE || code == KEY_DELETE_EXT) return KEY_BACKSPACE;
  return code;
}

int keyFromTables(Terminal& t, uint16_t code, const int* order, size_t n, bool query) {
  for (size_t k = 0; k < n; ++k) {
    // A negative entry is an unused slot; the others must be valid positions in keyTables.
    if (order[k] < 0) continue;
    const KeyTable& table = t.keyTables[size_t(order[k])];
    int i = t.kmapFind(code, table);
    if (i < 0) continue;
    if (!query) t.sendKeyString(i, table);
    return i;
  }
  return keyDefault(t, code, query);
}

namespace {

// The length comes from the literal's size less its terminator, so an embedded NUL counts: "\0H"
// has length 2. A pointer in place of a literal would give a wrong length.
#define K(code, s) {code, s, sizeof(s) - 1}

// Terminal keys of an ANSI (BBS) terminal: cursor and editing keys as ANSI sequences,
// function keys as the common PC terminal strings.
const KeyDef kAnsiKeys[] = {
    K(0x8826, "\033[A"),  K(0x8828, "\033[B"),  K(0x8827, "\033[C"),  K(0x8825, "\033[D"),
    K(0x8026, "\033[A"),  K(0x8028, "\033[B"),  K(0x8027, "\033[C"),  K(0x8025, "\033[D"),
    K(0x8824, "\033[H"),  K(0x8823, "\033[K"),  K(0x8024, "\033[H"),  K(0x8023, "\033[K"),
    K(0x8821, "\033[V"),  K(0x8822, "\033[U"),  K(0x8021, "\033[V"),  K(0x8022, "\033[U"),
    K(0x882D, "\033[@"),  K(0x802D, "\033[@"),  K(0x882E, "\x7f"),    K(0x8070, "\033OP"),
    K(0x8071, "\033OQ"),  K(0x8072, "\033OR"),  K(0x8073, "\033OS"),  K(0x8074, "\033[15~"),
    K(0x8075, "\033[17~"), K(0x8076, "\033[18~"), K(0x8077, "\033[19~"), K(0x8078, "\033[20~"),
    K(0x8079, "\033[21~"), K(0x807A, "\033[23~"), K(0x807B, "\033[24~"),
};

// Doorway mode: a NUL and the PC keyboard's scan code.
const KeyDef kDoorwayKeys[] = {
    K(0x8826, "\0H"), K(0x8828, "\0P"), K(0x8827, "\0M"), K(0x8825, "\0K"), K(0x8026, "\0H"), K(0x8028, "\0P"),
    K(0x8027, "\0M"), K(0x8025, "\0K"), K(0x8824, "\0G"), K(0x8823, "\0O"), K(0x8024, "\0G"), K(0x8023, "\0O"),
    K(0x8821, "\0I"), K(0x8822, "\0Q"), K(0x8021, "\0I"), K(0x8022, "\0Q"), K(0x882D, "\0R"), K(0x802D, "\0R"),
    K(0x882E, "\0S"), K(0x8070, "\0;"), K(0x8071, "\0<"), K(0x8072, "\0="), K(0x8073, "\0>"), K(0x8074, "\0?"),
    K(0x8075, "\0@"), K(0x8076, "\0A"), K(0x8077, "\0B"), K(0x8078, "\0C"), K(0x8079, "\0D"),
    K(0x807A, "\0\x85"), K(0x807B, "\0\x86"),
};
#undef K

}  // namespace

void registerKeyTables() {
  static std::once_flag once;
  // Later calls do nothing, and concurrent callers wait until the first has registered both
  // tables.
  std::call_once(once, [] {
    ztutil::utilRegisterResource(3385, keyTableResource(kAnsiKeys, std::size(kAnsiKeys)));
    ztutil::utilRegisterResource(3401, keyTableResource(kDoorwayKeys, std::size(kDoorwayKeys)));
  });
}

}  // namespace engine
