// The phonebook filter: up to nine criteria (a flag bit and a text each) that a session
// file must all pass to be listed while the display mode is Filter, their packed form in
// the preferences (setting 5100/5111) and the predicate.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace shell {
struct ProgramPrefs;
}

namespace phonebook {

class PhoneEntry;

enum : uint16_t {
  PBF_NAME_BEGINS = 0x1,
  PBF_NAME_CONTAINS = 0x2,
  PBF_FILE_BEGINS = 0x4,
  PBF_FILE_CONTAINS = 0x8,
  PBF_PORT_TYPE = 0x10,
  PBF_PORT_NAME = 0x20,
  PBF_ITEM27 = 0x40,
  PBF_ITEM28 = 0x80,
  PBF_PHONE_BEGINS = 0x100,
};

constexpr size_t kFilterTextMax = 255;

struct PhoneFilter {
  uint16_t flags = 0;
  std::array<std::string, 9> texts;  // slot n belongs to bit n
};

// The packed form: the flag word, then the nine texts each with a zero byte. Texts are cut
// at 255 characters, so the block is never longer than 2 + 9 * 256 bytes.
std::vector<uint8_t> pbfPack(const PhoneFilter& f);
// Reads a packed block within its length (a block of 1 byte or none is an empty filter);
// texts are upper-cased, as every load makes them.
PhoneFilter pbfUnpack(const std::vector<uint8_t>& block);

// 1 when the entry passes (no criteria: passes).
int pbfMatchEntry(const PhoneEntry& e, const PhoneFilter* criteria);

// The preferences' active filter: built from the packed block, freed, packed back.
void pbfLoadCriteria(shell::ProgramPrefs* prefs);
void pbfFreeCriteria(shell::ProgramPrefs* prefs);
void pbfPackCriteria(shell::ProgramPrefs* prefs);
PhoneFilter* pbfActive(shell::ProgramPrefs* prefs);

}  // namespace phonebook
