// Translation file bytes, as the link's table reader takes them: what reads writes back the
// same tables.
#include <cstdint>
#include <cstdlib>

#include "ztutil/translation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ztutil::TranslationTable in = ztutil::identityTranslation(), out = ztutil::identityTranslation();
  if (!ztutil::utilParseTranslationData(data, size, &in, &out)) {
    if (in != ztutil::identityTranslation() || out != ztutil::identityTranslation()) std::abort();
    return 0;
  }
  for (int16_t v : in)
    if (v < -1 || v > 255) std::abort();
  for (int16_t v : out)
    if (v < -1 || v > 255) std::abort();
  const auto bytes = ztutil::utilTranslationFileBytes(in, out);
  ztutil::TranslationTable in2{}, out2{};
  if (!ztutil::utilParseTranslationData(bytes.data(), bytes.size(), &in2, &out2)) std::abort();
  if (in2 != in || out2 != out) std::abort();
  return 0;
}
