// Reading and writing the drivers' numbered session-file items with their fixed widths
// (little-endian), and the numbered program settings the framework reads.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace drv {

// Reads an item of exactly `width` bytes (1, 2 or 4) into *value; false when the item is
// missing or has another size (the caller keeps its value).
bool readItem(uint32_t sessionFile, uint32_t item, uint32_t width, uint32_t* value);
// Writes an item of `width` bytes; answers the session-file status (0 done).
int writeItem(uint32_t sessionFile, uint32_t item, uint32_t width, uint32_t value);
// Writes items in order and stops at the first that fails: its status, or 0 when all are done.
struct ItemValue {
  uint32_t item, width, value;
};
int writeItems(uint32_t sessionFile, std::initializer_list<ItemValue> items);

// The engine and driver thread priority (program setting section 5000, key 5004; 0 when
// absent).
uint16_t readThreadPrioritySetting();

}  // namespace drv
