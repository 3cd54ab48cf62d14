// RIPscrip bytes from a host into a terminal core over in-memory folders (icons, scenes and
// saved states the bytes themselves write and read).
#include <cstddef>
#include <cstdint>
#include <string>

#include "ripcore/ripcore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  rip::RipRecordingHost host;
  host.textAnswers = {std::string("answer"), std::nullopt, std::string("")};
  host.pickAnswers = {0, 5, -1};
  rip::RipMemoryFolder ripFolder, base, temp, fonts;
  // The scene "self" plays itself (ten levels deep) and draws; "input" is the first bytes.
  ripFolder.put("self.rip", "!|1R00000000self\r!|c0E|L00000A0A\r");
  ripFolder.write("input.rip", std::vector<uint8_t>(data, data + std::min<size_t>(size, 512)));
  rip::RipCore core(host, rip::RipFolders{&ripFolder, &base, &temp, &fonts});
  core.Open();
  core.PutHostText(std::string_view(reinterpret_cast<const char*>(data), size));
  // Clicks and keys over whatever fields the bytes made.
  for (int i = 0; i < 4 && i < static_cast<int>(size); ++i) {
    int x = data[i] * 5 % 640, y = data[size - 1 - i] * 3 % 350;
    core.OnMouseButton(true, x, y);
    core.OnMouseMove(x + 7, y + 3);
    core.OnMouseButton(false, x, y);
    core.OnKey(i % 2 ? 9 : 13, 0);
    core.OnKey(data[i], 0);
  }
  uint8_t ch[4] = {'a', 0xDB, 1, 0};
  uint32_t attrs[4] = {0x0207, 0x1000, 0, 0x20000};
  uint8_t fg[4] = {15, 1, 2, 3}, bg[4] = {0, 4, 5, 6}, sel[4] = {0, 1, 0, 1};
  core.DrawCells(ch, attrs, fg, bg, sel, data[0] % 50, size % 100, 4);
  core.TakeUpdate();
  return 0;
}
