/*
 * Gives tests a core that runs on in-memory folders, and turns its picture into an indexed PNG
 * that is either compared with a stored one or written out. The comparison and the screenshot both
 * go through toPng, so they see the same palette order and pixel bytes. Differences come back as
 * text, so a test expects the empty string and a failure prints its own reason.
 */
#include "scene_support.h"

#include <sys/stat.h>

#include <cstdlib>

#include "ripcore/png.h"

namespace riptest {

Rig::Rig() {
  // The core gets pointers to the Rig's own folders. They are declared before it and so outlive
  // it, but a Rig must not be moved once built.
  core = std::make_unique<rip::RipCore>(host, rip::RipFolders{&ripFolder, &base, &temp, &fonts});
  core->Open();
}

static rip::RipPng toPng(const rip::RipCore& core) {
  rip::RipPng png;
  png.width = rip::kRipWidth;
  png.height = rip::kRipHeight;
  for (uint32_t c : core.BuildColours())
    png.palette.push_back({static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
  png.pixels.assign(core.pixels(), core.pixels() + rip::kRipWidth * rip::kRipHeight);
  return png;
}

std::string compareGolden(const rip::RipCore& core, const std::string& name) {
  std::string path = std::string(TV_TEST_DATA_DIR) + "/" + name + ".png";
  rip::RipPng png = toPng(core);
  const char* update = std::getenv("TELVANE_UPDATE_GOLDENS");
  if (update && *update == '1') return rip::ripWritePng(path, png) ? "" : "cannot write " + path;
  auto golden = rip::ripReadPng(path);
  if (!golden) return "no golden " + path;
  if (golden->width != png.width || golden->height != png.height) return "size differs";
  if (golden->palette != png.palette) return "palette differs";
  int diffs = 0, fx = -1, fy = -1;
  for (size_t i = 0; i < png.pixels.size(); ++i)
    if (png.pixels[i] != golden->pixels[i]) {
      // The old count is zero only at the first difference, so fx and fy keep the first one in row
      // order: index 1290 is pixel 10,2.
      if (!diffs++) {
        fx = static_cast<int>(i % rip::kRipWidth);
        fy = static_cast<int>(i / rip::kRipWidth);
      }
    }
  if (!diffs) return "";
  return std::to_string(diffs) + " pixels differ, first at " + std::to_string(fx) + "," + std::to_string(fy);
}

void writeScreenshot(const rip::RipCore& core, const std::string& fileName) {
  ::mkdir(TV_SCREENSHOT_DIR, 0755);
  rip::ripWritePng(std::string(TV_SCREENSHOT_DIR) + "/" + fileName, toPng(core));
}

std::string b36(int v, int w) { return rip::ripBase36(v, w); }

}  // namespace riptest
