// The 60-byte font record of the session window layout (session-file item 527): the logical
// font of the terminal panes, in its stored little-endian layout.
//   +0 height (i32: negative = character height in pixels, positive = cell height)
//   +4 width, +8 escapement, +12 orientation, +16 weight (i32 each)
//   +20 italic, underline, strike-out, character set, output precision, clip precision,
//       quality, pitch and family (one byte each)
//   +28 face name, 32 bytes, zero-terminated (at most 31 characters)
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace utility {

constexpr size_t kLogFontSize = 60;
constexpr size_t kLogFontFaceMax = 31;
constexpr uint8_t kOutTrueTypePrecision = 4;  // the output precision that marks a scalable font
constexpr uint8_t kFixedPitch = 1;

struct LogFont {
  int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 400;
  uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0, outPrecision = 0, clipPrecision = 0,
          quality = 0, pitchAndFamily = 0;
  std::string faceName;  // at most kLogFontFaceMax bytes
};

std::array<uint8_t, kLogFontSize> logFontEncode(const LogFont& f);
// False for a record of another size; a face name without its zero is cut at 31 bytes.
bool logFontDecode(const uint8_t* data, size_t size, LogFont* out);
// The character height of a point size at a screen's logical dots per inch, as the record
// stores it: negative, rounded to the nearest pixel (12 points at 96 DPI: -16).
int32_t logFontHeightForPoints(int points, int dpi);

}  // namespace utility
