/*
 * Turns icon files, bitmap files and built-in icon numbers into ARGB images. iconLoadFile checks
 * the size, reads the file and hands the bytes to iconFromData, which picks a decoder by the
 * leading bytes. A null QImage means no icon throughout, so callers test for that.
 */
#include "shell/icons.h"

#include <QFile>
#include <QPainter>

#include "platform/bytes.h"
#include "platform/msgbox.h"
#include "utility/filesys.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace shell {
namespace {

using plat::getU16;
using plat::getU32;
int32_t getS32(const uint8_t* p) { return int32_t(getU32(p)); }

// Reads a device-independent image of 1, 4 or 8 bits per pixel with an AND mask. Every
// offset is checked against the end of the data; anything that does not fit gives no icon.
QImage iconImage(const uint8_t* d, size_t size) {
  // 22 bytes are the 6-byte file header and one 16-byte directory entry.
  if (size < 22) return {};
  int count = getU16(d + 4);
  // Accepts type 1 with one or two images; the code below reads just the first entry.
  if (getU16(d) != 0 || getU16(d + 2) != 1 || (count != 1 && count != 2)) return {};
  if (size < 6 + 16 * size_t(count)) return {};
  // The size fields are single bytes, so 0 stands for 256. These values, not those in the image
  // header, set the size used below.
  int w = d[6] ? d[6] : 256, h = d[7] ? d[7] : 256;
  uint32_t bytes = getU32(d + 14), off = getU32(d + 18);
  if (off >= size) return {};
  size_t avail = std::min<size_t>(bytes, size - off);  // cut at the end of the file
  const uint8_t* img = d + off;
  if (avail < 40) return {};
  uint32_t hdr = getU32(img);
  if (hdr < 40 || hdr > avail) return {};
  int bpp = getU16(img + 14);
  if (bpp != 1 && bpp != 4 && bpp != 8) return {};
  size_t colours = bpp == 4 ? 16 : bpp == 8 ? 256 : 2;
  size_t tableEnd = size_t(hdr) + colours * 4;
  // Rows are padded to 32 bits. At 32 pixels and 4 bits per pixel a colour row takes 16 bytes and
  // a mask row 4.
  size_t xorRow = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
  size_t andRow = ((size_t(w) + 31) / 32) * 4;
  size_t xorEnd = tableEnd + xorRow * size_t(h);
  size_t andEnd = xorEnd + andRow * size_t(h);
  // Covers the reads in the loop below. A 32 x 32 image with 4 bits and a 40-byte header has its
  // table end at 104, colours at 616 and mask at 744, so avail must be at least 744.
  if (andEnd > avail) return {};
  const uint8_t* table = img + hdr;
  QImage out(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) {
    const uint8_t* xr = img + tableEnd + xorRow * size_t(h - 1 - y);  // rows are stored bottom-up
    const uint8_t* ar = img + xorEnd + andRow * size_t(h - 1 - y);
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      size_t idx;
      // The leftmost pixel sits in the high bits: at 4 bits, x = 0 takes the upper half of the
      // byte and x = 1 the lower.
      if (bpp == 8) idx = xr[x];
      else if (bpp == 4) idx = (xr[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
      else idx = (xr[x / 8] >> (7 - (x & 7))) & 1;
      const uint8_t* c = table + idx * 4;
      bool transparent = (ar[x / 8] >> (7 - (x & 7))) & 1;
      // Table entries are stored as blue, green, red, so the order is turned round. A set mask bit
      // makes the pixel transparent.
      line[x] = transparent ? qRgba(0, 0, 0, 0) : qRgb(c[2], c[1], c[0]);
    }
  }
  return out;
}

// Checks the header fields against the data before Qt decodes it.
QImage bitmapImage(const uint8_t* d, size_t size) {
  if (size < 14 + 40 || d[0] != 'B' || d[1] != 'M') return {};
  uint32_t bitsOff = getU32(d + 10);
  uint32_t hdr = getU32(d + 14);
  if (hdr < 12 || 14 + size_t(hdr) > size || bitsOff >= size) return {};
  if (hdr >= 40) {
    int32_t w = getS32(d + 18), h = getS32(d + 22);
    int bpp = getU16(d + 28);
    // A negative height marks rows stored top-down, so it is allowed; the limit of 4096 applies
    // both ways.
    if (w <= 0 || w > 4096 || h == 0 || h > 4096 || h < -4096) return {};
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return {};
    // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, which take 32 bytes.
    size_t row = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
    if (bitsOff + row * size_t(std::abs(h)) > size) return {};
  }
  QImage img;
  if (!img.loadFromData(d, int(size), "BMP")) return {};
  // The icon is the system icon size and fully opaque.
  return img.scaled(kSystemIconSize, kSystemIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Draws a small screen for numbers 17000 to 17032. Steps of 11 degrees give each number its own
// hue, as the last one reaches 352; 17005 gets hue 55 and the label 5.
QImage builtInIcon(uint32_t n) {
  if (n < 17000 || n > 17032) return {};
  QImage img(kSystemIconSize, kSystemIconSize, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QColor c = QColor::fromHsv(int((n - 17000) * 11 % 360), 160, 200);
  p.setBrush(c);
  p.setPen(Qt::black);
  p.drawRoundedRect(3, 5, 26, 20, 3, 3);
  p.setBrush(Qt::black);
  p.drawRect(7, 9, 18, 12);
  p.setPen(QColor(0, 255, 0));
  p.drawText(QRect(7, 9, 18, 12), Qt::AlignCenter, QString::number((n - 17000) % 100));
  return img;
}

// No data means the built-in icon for the number. The size is tested before the leading bytes are
// read.
QImage iconFromData(uint32_t number, const uint8_t* data, size_t size) {
  if (size == 0 || !data) return builtInIcon(number);
  if (size >= 6 && getU16(data) == 0 && getU16(data + 2) == 1) return iconImage(data, size);
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return bitmapImage(data, size);
  return {};
}

QImage iconLoadFile(const std::string& path, uint16_t* sizeOut, std::vector<uint8_t>* dataOut) {
  uint64_t size = 0;
  if (utility::flGetFileSize(nullptr, path, 1, &size) != 1 || size == 0) {
    plat::messageBox(0, ztutil::utilText(1088), ztutil::utilText(1038), plat::MB_ICONEXCLAMATION);
    return {};
  }
  if (size > kIconFileMax) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 1030, path.c_str());
    return {};
  }
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  // Reads one byte more than allowed, so a file that grew after the size check is still noticed.
  QByteArray bytes = f.read(kIconFileMax + 1);
  if (bytes.size() > int(kIconFileMax)) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 1030, path.c_str());
    return {};
  }
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.constData());
  // Number 0 has no built-in icon, so an empty read gives a null image.
  QImage icon = iconFromData(0, d, size_t(bytes.size()));
  // The count is stored in 16 bits, so kIconFileMax must not exceed 65535. The early returns above
  // leave both outputs untouched.
  if (sizeOut) *sizeOut = icon.isNull() ? 0 : uint16_t(bytes.size());
  if (dataOut) {
    if (icon.isNull())
      dataOut->clear();
    else
      dataOut->assign(d, d + bytes.size());
  }
  return icon;
}

}  // namespace shell
