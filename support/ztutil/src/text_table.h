// The table of numbered message texts (internal to the library).
#pragma once
#include <cstddef>
#include <cstdint>

namespace ztutil {

struct TextEntry {
  uint32_t number;
  const char* text;
};

extern const TextEntry kTextTable[];
extern const size_t kTextTableSize;

}  // namespace ztutil
