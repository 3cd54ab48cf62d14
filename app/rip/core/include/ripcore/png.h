// Indexed PNG images of the picture (16-colour palette, one byte per pixel), for goldens and
// screenshots.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rip {

struct RipPng {
  int width = 0, height = 0;
  std::vector<std::array<uint8_t, 3>> palette;
  std::vector<uint8_t> pixels;
};

bool ripWritePng(const std::string& path, const RipPng& png);
std::optional<RipPng> ripReadPng(const std::string& path);

}  // namespace rip
