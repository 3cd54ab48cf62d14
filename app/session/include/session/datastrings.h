// A session's twenty data strings, which scripts and programs share: strings 0 to 9 live in
// memory only, 10 to 19 are kept in session-file item 47 (ten zero-terminated texts).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace session {

using SessionFileHandle = uint32_t;
constexpr uint32_t ITEM_DATA_STRINGS = 47;
constexpr size_t kDataStringMax = 255;

struct DataStrings {
  std::array<std::optional<std::string>, 20> strings;
  // An empty text unsets the string.
  bool set(int index, const std::string& text);
  const std::optional<std::string>& get(int index) const;
};

// 1 (a missing item is no strings); the item is read bounded, a text cut at its limit.
int ddeLoadDataStrings(DataStrings& d, SessionFileHandle h);
// Writes item 47 when it differs from what is stored: 1, or 0 when the write failed.
int ddeSaveDataStrings(const DataStrings& d, SessionFileHandle h);

}  // namespace session
