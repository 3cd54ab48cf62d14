// The change log of a Global Defaults set-up run: "TELVANE.LOG" in the settings folder, plain
// text, one message a line, appended across runs. It exists only in set-up runs (mode 1).
#pragma once
#include <cstdint>
#include <string>

namespace progsettings {

void gdefSetRunMode(int mode);
int gdefRunMode();
// The log's path (the settings folder's "TELVANE.LOG").
std::string gdefLogPath();
// Opens the log for appending in a set-up run; nothing otherwise. False when it could not be
// opened.
bool gdefLogOpen();
// Writes message text `number` formatted with the arguments (our texts are the formats; paths
// and other outside texts are only ever arguments), then a line end. Nothing unless open.
void gdefLog(uint32_t number, ...);
void gdefLogClose();
bool gdefLogIsOpen();

}  // namespace progsettings
