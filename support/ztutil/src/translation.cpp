// Reading and writing translation files.
#include "ztutil/translation.h"

#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "ztsf/format.h"

namespace ztutil {

namespace {
// Sixteen characters; the NUL the compiler adds is cut off wherever this is used, by sizeof
// kHeader - 1. The version is part of the match, so another version text is refused.
constexpr char kHeader[] = "ZTP TF Ver. 1.0 ";
constexpr size_t kTableBytes = 512;

// Each entry is 16 bits read as signed: 0xFFFF becomes -1 (remove), 0x0041 becomes 65, and 0x0100
// (256) is refused. Entries before a bad one are already stored in *t by then, so the caller must
// pass a scratch table.
bool unpack(const uint8_t* p, TranslationTable* t) {
  for (size_t i = 0; i < 256; ++i) {
    const auto v = static_cast<int16_t>(plat::getU16(p + 2 * i));
    if (v < -1 || v > 255) return false;  // not a character and not "remove"
    (*t)[i] = v;
  }
  return true;
}

// The range is not checked here: entries must be -1 to 255, or unpack will refuse the file later.
void pack(const TranslationTable& t, uint8_t* p) {
  for (size_t i = 0; i < 256; ++i) plat::putU16(p + 2 * i, static_cast<uint16_t>(t[i]));
}
}  // namespace

TranslationTable identityTranslation() {
  TranslationTable t{};
  for (size_t i = 0; i < 256; ++i) t[i] = static_cast<int16_t>(i);
  return t;
}

bool isIdentityTranslation(const TranslationTable& table) { return table == identityTranslation(); }

bool utilParseTranslationData(const uint8_t* data, size_t size, TranslationTable* incoming,
                              TranslationTable* outgoing) {
  if (!data || !incoming || !outgoing || size < kTranslationFileSize) return false;
  // Bytes 16 and up of the header are not compared, so a file that differs only there is still
  // read.
  if (std::memcmp(data, kHeader, sizeof kHeader - 1) != 0) return false;
  // Both tables are unpacked into locals first, so a bad outgoing table leaves the caller's
  // incoming one unchanged too.
  TranslationTable in{}, out{};
  if (!unpack(data + kTranslationHeaderSize, &in) || !unpack(data + kTranslationHeaderSize + kTableBytes, &out))
    return false;
  *incoming = in;
  *outgoing = out;
  return true;
}

int utilReadTranslationFile(const std::string& path, TranslationTable* incoming, TranslationTable* outgoing) {
  if (path.empty() || !incoming || !outgoing) return 0;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  // Only the header and the two tables are read, whatever the file's size.
  uint8_t buf[kTranslationFileSize];
  // A file that is too short gives a small n, which the parser's size check turns into a failure,
  // so the unfilled end of buf is never read.
  const size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  return utilParseTranslationData(buf, n, incoming, outgoing) ? 1 : 0;
}

std::vector<uint8_t> utilTranslationFileBytes(const TranslationTable& incoming, const TranslationTable& outgoing) {
  // Zero fill covers any header bytes after the 0x1A at index 18.
  std::vector<uint8_t> b(kTranslationFileSize, 0);
  std::memcpy(b.data(), kHeader, sizeof kHeader - 1);
  b[16] = '\r';
  b[17] = '\n';
  // 0x1A is the DOS end-of-text mark, so showing the file as text there stops before the binary
  // tables.
  b[18] = 0x1A;
  pack(incoming, b.data() + kTranslationHeaderSize);
  pack(outgoing, b.data() + kTranslationHeaderSize + kTableBytes);
  return b;
}

// Returns 1 on success and 0 on failure; *error is set only on failure, and may be null.
int utilWriteTranslationFile(const std::string& path, const TranslationTable& incoming,
                             const TranslationTable& outgoing, std::string* error) {
  std::string why;
  if (path.empty()) {
    if (error) *error = "no file name";
    return 0;
  }
  // The file is replaced whole: an old longer file leaves no tail, a failed write no cut file.
  if (!ztsf::writeFileAtomically(path, utilTranslationFileBytes(incoming, outgoing), &why)) {
    if (error) *error = why;
    return 0;
  }
  return 1;
}

}  // namespace ztutil
