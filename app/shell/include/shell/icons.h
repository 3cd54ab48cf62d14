// Session icons: a built-in icon by resource number (17000 to 17032), or the bytes of an
// icon file (one or two images; the first of 1, 4 or 8 bits per pixel is used) or of a
// bitmap file, as a session file stores them. Session files are shared, so every count,
// offset and size in the bytes is checked before it is used.
#pragma once
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shell {

constexpr uint32_t kIconFileMax = 8100;  // the largest icon or bitmap file a session keeps
constexpr int kSystemIconSize = 32;

// An image of the icon (null image: no icon). size 0: data is read as a resource number.
QImage iconFromData(uint32_t resourceNumber, const uint8_t* data, size_t size);
// The built-in icon of a resource number (17000-17032), drawn by the program.
QImage builtInIcon(uint32_t number);
// Reads a file: the icon, and its bytes for the caller to keep. A missing file gives text
// 1088, a file of 8101 bytes or more text 1030; both give no icon and leave the outputs.
QImage iconLoadFile(const std::string& path, uint16_t* sizeOut, std::vector<uint8_t>* dataOut);

}  // namespace shell
