// Character translation tables: the ".TRN" file (a 32-byte header, then the incoming and the
// outgoing table, 256 signed 16-bit little-endian entries each; entry c is what character c
// becomes, -1 removes it) and the identity table.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace ztutil {

using TranslationTable = std::array<int16_t, 256>;

constexpr size_t kTranslationFileSize = 1056;

TranslationTable identityTranslation();
bool isIdentityTranslation(const TranslationTable& table);

// Reads both tables of a translation file. Non-zero when the file was read: it must begin with
// the header text, hold both tables whole, and every entry must be -1 or 0..255; otherwise the
// tables are left as they were and 0 is answered.
int utilReadTranslationFile(const std::string& path, TranslationTable* incoming, TranslationTable* outgoing);

}  // namespace ztutil
