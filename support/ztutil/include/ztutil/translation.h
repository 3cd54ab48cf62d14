// Character translation tables: the ".TRN" file (a 32-byte header, then the incoming and the
// outgoing table, 256 signed 16-bit little-endian entries each; entry c is what character c
// becomes, -1 removes it) and the identity table.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ztutil {

using TranslationTable = std::array<int16_t, 256>;

constexpr size_t kTranslationFileSize = 1056;
constexpr size_t kTranslationHeaderSize = 32;

TranslationTable identityTranslation();
bool isIdentityTranslation(const TranslationTable& table);

// Both tables from a file's bytes: they must begin with the header text and hold both tables
// whole, and every entry must be -1 or 0..255 (bytes past the tables are ignored). False leaves
// the tables as they were.
bool utilParseTranslationData(const uint8_t* data, size_t size, TranslationTable* incoming,
                              TranslationTable* outgoing);
// Reads both tables of a translation file. Non-zero when the file was read (as above);
// otherwise the tables are left as they were and 0 is answered.
int utilReadTranslationFile(const std::string& path, TranslationTable* incoming, TranslationTable* outgoing);

// The 1056 bytes of a translation file: "ZTP TF Ver. 1.0 ", CR LF, Ctrl-Z, 13 zero bytes, the
// incoming table, the outgoing table.
std::vector<uint8_t> utilTranslationFileBytes(const TranslationTable& incoming, const TranslationTable& outgoing);
// Writes a translation file: 1 when the whole file was written. The file is replaced in one
// step, so a failed write leaves the old file as it was; ERROR (when given) says why on failure.
int utilWriteTranslationFile(const std::string& path, const TranslationTable& incoming,
                             const TranslationTable& outgoing, std::string* error = nullptr);

}  // namespace ztutil
