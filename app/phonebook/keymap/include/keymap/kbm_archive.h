// The ".KBM" file: the class library's archive of one object reference, the map's key list.
// A map without entries is the null reference (two zero bytes); otherwise a "CObList" of
// "ZTMappedKey" or "SessMappedKey" objects, each with key code, action, text and command id.
//
// Archive words are little-endian: tag 0 null; 0xFFFF a new class (u16 schema, u16 name
// length, name); 0x8000|index a class seen before; 0x7FFF then u32 for indices from 0x7FFF
// (0x80000000|index for a class). Classes and objects share one index counter from 1.
// Counts are u16, or 0xFFFF then u32; string lengths u8, or 0xFF then u16, or 0xFF 0xFFFF
// then u32.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "keymap/keymap.h"

namespace keymap {

constexpr size_t kKbmMaxEntries = 65535;

// Reads a whole file. On success `keys` is the list, or null for the null reference; on
// failure it is null and `error` says why.
bool kbmReadArchive(std::span<const uint8_t> bytes, std::unique_ptr<KeyList>& keys, std::string* error = nullptr);
// Writes `keys` (null or empty: the null reference) as a whole file into `out`.
bool kbmWriteArchive(const KeyList* keys, std::vector<uint8_t>& out, std::string* error = nullptr);

}  // namespace keymap
