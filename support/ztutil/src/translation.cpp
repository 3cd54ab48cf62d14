// Reading translation files.
#include "ztutil/translation.h"

#include <cstdio>
#include <cstring>

namespace ztutil {

namespace {
constexpr char kHeader[] = "ZTP TF Ver. 1.0 ";
constexpr size_t kHeaderSize = 32;

bool unpack(const uint8_t* p, TranslationTable* t) {
  for (size_t i = 0; i < 256; ++i) {
    const auto v = static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    if (v < -1 || v > 255) return false;  // not a character and not "remove"
    (*t)[i] = v;
  }
  return true;
}
}  // namespace

TranslationTable identityTranslation() {
  TranslationTable t{};
  for (size_t i = 0; i < 256; ++i) t[i] = static_cast<int16_t>(i);
  return t;
}

bool isIdentityTranslation(const TranslationTable& table) { return table == identityTranslation(); }

int utilReadTranslationFile(const std::string& path, TranslationTable* incoming, TranslationTable* outgoing) {
  if (path.empty() || !incoming || !outgoing) return 0;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  uint8_t buf[kTranslationFileSize];
  const size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  if (n != sizeof buf || std::memcmp(buf, kHeader, sizeof kHeader - 1) != 0) return 0;
  TranslationTable in{}, out{};
  if (!unpack(buf + kHeaderSize, &in) || !unpack(buf + kHeaderSize + 512, &out)) return 0;
  *incoming = in;
  *outgoing = out;
  return 1;
}

}  // namespace ztutil
