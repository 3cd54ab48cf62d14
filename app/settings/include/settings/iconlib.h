// The icon library file: the icons imported for all sessions, kept in the data folder. A
// 32-byte signature, then records of an 8-byte head (next record's offset or 0, data size,
// byte sum) and the icon or bitmap file's bytes. No widgets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace settings {

constexpr size_t kIconLibraryMaxRecords = 32;
constexpr size_t kIconDataMax = 8100;

// The records of a library's bytes: at most 32, each inside the bytes, of at most 8100 bytes,
// each next offset past the record before (so a loop cannot form). A wrong signature or a
// damaged head ends the reading; what was read before stays.
std::vector<std::vector<uint8_t>> parseIconLibrary(const uint8_t* data, size_t size);
// The bytes of a library holding these records (an empty library: the signature and one head
// of zeros).
std::vector<uint8_t> buildIconLibrary(const std::vector<std::vector<uint8_t>>& records);
// The library's path: the data folder and text 519.
std::string iconLibraryPath();
// Reads the file (a missing file: no records).
std::vector<std::vector<uint8_t>> readIconLibrary(const std::string& path);
// Writes the file whole to a temporary file beside it, then puts it in place; false when it
// could not be written (the old file is then as it was).
bool writeIconLibrary(const std::string& path, const std::vector<std::vector<uint8_t>>& records);

}  // namespace settings
