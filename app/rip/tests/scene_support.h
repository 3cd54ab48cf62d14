// What the RIPscrip tests share: a core over in-memory folders with the program's fonts, and
// the comparison of a picture with its golden indexed PNG (TELVANE_UPDATE_GOLDENS=1 writes it).
#pragma once
#include <memory>
#include <string>

#include "ripcore/ripcore.h"

namespace riptest {

struct Rig {
  rip::RipRecordingHost host;
  rip::RipMemoryFolder ripFolder, base, temp;
  rip::RipDiskFolder fonts{TV_RIP_FONTS_DIR};
  std::unique_ptr<rip::RipCore> core;
  Rig();
  void feed(const std::string& bytes) { core->PutHostText(bytes); }
  // EGA number of a pixel.
  int at(int x, int y) const { return core->canvas().egaAt(x, y); }
  // System palette index of a pixel (the cells' colours are in that order).
  int idx(int x, int y) const { return core->pixels()[y * rip::kRipWidth + x]; }
};

// "" when the picture matches tests/data/NAME.png, else what differs.
std::string compareGolden(const rip::RipCore& core, const std::string& name);
// Writes the picture into the build folder's screenshots/.
void writeScreenshot(const rip::RipCore& core, const std::string& fileName);
// A base-36 number of w digits.
std::string b36(int v, int w = 2);

}  // namespace riptest
