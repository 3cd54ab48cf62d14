// The terminal settings module: a terminal object's emulation list and its 280-byte
// terminal settings block (loaded from and saved to a session's numbered items, compared,
// reverted). The same module serves the main program's terminal object and the engine's.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace utility {

constexpr size_t kTermSettingsSize = 280;

using plat::getU16;
using plat::getU32;
using plat::putU16;
using plat::putU32;

// The 280-byte TermSettingsBlock, held as its bytes. Offsets: 0 word 0 (option bits), 4 word 1
// (byte 0 VT220 set, byte 1 VT100 set, bits 16-31 emulation id), 8 word 2 (rows, columns, text
// and background colours), 12 word 3 (bold, backscroll text/background, chat background),
// 16 word 4 (byte 0 colour index, bits 8-15 graphics options), 20 the icon folder (260 bytes).
struct TermSettingsBlock {
  std::array<uint8_t, kTermSettingsSize> bytes{};

  uint32_t word(int index) const { return getU32(&bytes[size_t(index) * 4]); }
  void setWord(int index, uint32_t v) { putU32(&bytes[size_t(index) * 4], v); }
  uint8_t byteAt(size_t offset) const { return bytes[offset]; }
  void setByte(size_t offset, uint8_t v) { bytes[offset] = v; }
  uint32_t bits(int wordIndex, int first, int count) const {
    return (word(wordIndex) >> first) & ((count >= 32) ? 0xFFFFFFFFu : ((1u << count) - 1));
  }
  void setBits(int wordIndex, int first, int count, uint32_t value) {
    uint32_t mask = ((count >= 32) ? 0xFFFFFFFFu : ((1u << count) - 1)) << first;
    setWord(wordIndex, (word(wordIndex) & ~mask) | ((value << first) & mask));
  }
  uint16_t emulationId() const { return uint16_t(word(1) >> 16); }
  void setEmulationId(uint16_t id) { setBits(1, 16, 16, id); }
  uint8_t rows() const { return bytes[8]; }
  uint8_t columns() const { return bytes[9]; }
  std::string iconFolder() const;
  void setIconFolder(const std::string& text);
  bool operator==(const TermSettingsBlock& o) const { return bytes == o.bytes; }
  bool operator!=(const TermSettingsBlock& o) const { return !(*this == o); }
};

// Word 0 option bits.
enum : uint32_t {
  TS_REVERSE_DEL_BS = 0x1,
  TS_KEY_MODE_MASK = 0x6,
  TS_CURSOR_BLINK = 0x20,
  TS_DESTRUCTIVE_BS = 0x40,
  TS_132_COLUMNS = 0x100000,
  TS_LINE_WRAP = 0x200000,
  TS_CHAT_MODE = 0x400000,
};

struct EmulationListEntry {
  char name[16] = {};
  int32_t id = 0;
};
constexpr size_t kMaxEmulationEntries = 25;
constexpr uint32_t kEmulationListResource = 3328;

// Numbered items of a session file, as the session-file library offers them. getItem with a
// null destination only asks the size. Answers 0 when done, 401 when the item is missing,
// anything else on a read failure; putItem answers 0 when written.
class TermItemStore {
 public:
  virtual ~TermItemStore() = default;
  virtual int getItem(uint32_t item, uint32_t* size, void* dest) = 0;
  virtual int putItem(uint32_t item, uint32_t size, const void* src) = 0;
};

// An entry of a character-set list: its name (at most 19 characters) and its id, the
// designator the engine's character map knows ('B' ASCII, 'A', 'K', 'R', 'Q', '<').
struct CharSetEntry {
  std::string name;
  int32_t id = 0;
};
constexpr uint32_t kVt100CharSetResource = 3383;
constexpr uint32_t kVt220CharSetResource = 3384;

// The settings part of a terminal object.
struct TerminalSettings {
  TermSettingsBlock working;
  TermSettingsBlock committed;
  bool saveAll = false;
  int32_t emulationId = 0;
  int displayRows = 24;
  int displayColumns = 80;
  std::vector<EmulationListEntry> emulations;
  size_t listCursor = 0;
  uint32_t resModule = 0;        // resource module the list comes from
  TermItemStore* store = nullptr;  // the session's items; null: none open
  // The character-set lists of the VT100 and VT220 dialogs, loaded on first use.
  std::vector<CharSetEntry> vt100Sets, vt220Sets;
  bool vt100SetsLoaded = false, vt220SetsLoaded = false;
};

// Fills a block with the defaults a new session gets (blink and line wrap on, 24 rows).
void temuDefaultSettings(TermSettingsBlock* block);
// 0, or 1 when the resource cannot be loaded (the list stays empty).
int temuLoadEmulationList(TerminalSettings* t);
// Builds the list from resource bytes (records of a NUL-terminated name and an i16 id).
void temuParseEmulationList(TerminalSettings* t, const uint8_t* data, size_t size);
int temuListFirst(TerminalSettings* t, char* name, size_t size);
int temuListNext(TerminalSettings* t, char* name, size_t size);
bool temuLoadSettings(TerminalSettings* t);
bool temuSettingsChanged(const TerminalSettings* t);
int temuRevertSettings(TerminalSettings* t);
int temuSaveSettings(TerminalSettings* t);
int temuSaveAllSettings(TerminalSettings* t);
// Commits the working block (apply): working -> committed, save-all set.
void temuCommitSettings(TerminalSettings* t);
// The list entry of an id (null when none) and the id of a name (-1 when none).
const EmulationListEntry* temuFindById(const TerminalSettings* t, int32_t id);
int32_t temuFindByName(const TerminalSettings* t, const char* name);

// Character-set list resources: a 16-bit count, then per entry a NUL-terminated name and a
// 16-bit id. The parse stops at the count or where an entry would pass the end of the data.
std::vector<CharSetEntry> temuParseCharSetList(const uint8_t* data, size_t size);
// The list of resource 3383 (VT100) or 3384 (VT220), loaded into the terminal object the
// first time it is asked for; a resource that does not load gives an empty list.
const std::vector<CharSetEntry>& temuCharSetList(TerminalSettings* t, uint32_t resource);
// Puts the two lists the program ships into the resource registry (once).
void temuRegisterCharSetResources();

// Row arrays: count rows of width characters (spaces) or attributes (0) and a final null.
int temuAllocCharRows(char*** rows, int count, int width);
int temuAllocAttrRows(uint32_t*** rows, int count, int width);
void temuFreeCharRows(char*** rows);
void temuFreeAttrRows(uint32_t*** rows);

// The 16-colour palette that the settings' colour indices 0 to 15 and the cells' attribute
// nibbles name (red, green, blue). Entry 6 has blue 32.
struct PaletteColour {
  uint8_t r, g, b;
};
inline constexpr std::array<PaletteColour, 16> kTermPalette = {{
    {0, 0, 0}, {0, 0, 128}, {0, 128, 0}, {0, 128, 128}, {128, 0, 0}, {128, 0, 128}, {128, 128, 32}, {192, 192, 192},
    {128, 128, 128}, {0, 0, 255}, {0, 255, 0}, {0, 255, 255}, {255, 0, 0}, {255, 0, 255}, {255, 255, 0},
    {255, 255, 255},
}};
// The entry of PALETTE nearest to R, G, B: the smallest sum of squared differences; the first
// smallest wins and an exact match ends the search.
template <typename Palette, typename Channels>
int paletteNearestIndex(const Palette& palette, Channels channels, int r, int g, int b) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < int(palette.size()); ++i) {
    const auto [pr, pg, pb] = channels(palette[size_t(i)]);
    const long dr = long(pr) - r, dg = long(pg) - g, db = long(pb) - b;
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
    if (d == 0) break;
  }
  return best;
}
inline int paletteNearestIndex(int r, int g, int b) {
  return paletteNearestIndex(kTermPalette, [](const PaletteColour& c) { return std::array<int, 3>{c.r, c.g, c.b}; }, r,
                             g, b);
}

}  // namespace utility
