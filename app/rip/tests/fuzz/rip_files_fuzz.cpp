// The file readers: icons, stroked and bitmap fonts, the variable database, and the saved
// states (text window, clipboard, fields, screen) read back by a terminal core.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ripcore/ripcore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> f(data, data + size);
  if (auto icon = rip::ripReadIcon(f)) (void)rip::ripWriteIcon(*icon);
  rip::RipFont stroked = rip::RipFont::strokedFont(1 + size % 10, &f);
  (void)stroked.textWidth("Hello");
  rip::RipFont bitmap = rip::RipFont::bitmapFont(&f);
  (void)bitmap.textWidth("x");
  rip::VariableDatabase db = rip::VariableDatabase::fromBytes(f);
  (void)db.toBytes();
  rip::RipRecordingHost host;
  rip::RipMemoryFolder ripFolder, base, temp, fonts;
  for (const char* name : {"text.sav", "clipbrd.sav", "fields.sav", "screen.sav", "screen.sa1"}) temp.write(name, f);
  ripFolder.write("x.icn", f);
  ripFolder.write("x.hic", f);
  base.write("database.dat", f);
  fonts.write("TRIP.CHR", f);
  rip::RipCore core(host, rip::RipFolders{&ripFolder, &base, &temp, &fonts});
  core.Open();
  core.PutHostText("!|1\x1b" "0000$RESTOREALL$$RESTORE1$|1I00000000x|Y01000100|@0000Hi|1P000000\r");
  core.PutHostText("!|1B0000020" "1G8X" "0000000000000000000000000000000|1U00000A0A000x<>lbl<>cmd\r");
  core.OnMouseButton(true, 5, 5);
  core.OnMouseButton(false, 5, 5);
  return 0;
}
