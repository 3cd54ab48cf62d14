/*
 * Checks how icon files and bitmaps become images, and that damaged or oversized input gives a
 * null image. Bytes go straight to iconFromData, or through iconLoadFile, which also reads the
 * file, limits its size and hands back the raw data. The damage cases mostly patch one field of a
 * good 16x16 icon, so that field alone causes the refusal.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "qt_env.h"
#include "shell/icons.h"

using namespace shell;

namespace {

QByteArray fixture(const char* name) {
  QFile f(QString(TV_TEST_DATA_DIR) + "/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return f.readAll();
}

// Points into the array, so the array has to outlive the call that reads it.
const uint8_t* bytes(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

TEST(Icons, ResourceNumbers) {
  testenv::app();
  // Without data the number picks a built-in icon: 17000 to 17032 are valid, and the numbers next
  // to both ends are not.
  struct {
    uint32_t n;
    bool icon;
  } cases[] = {{16999, false}, {17000, true}, {17032, true}, {17033, false}};
  for (auto& c : cases) EXPECT_EQ(!iconFromData(c.n, nullptr, 0).isNull(), c.icon) << c.n;
}

TEST(Icons, IconFileFollowsItsMask) {
  testenv::app();
  QByteArray ico = fixture("icon16.ico");
  QImage img = iconFromData(0, bytes(ico), size_t(ico.size()));
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.size(), QSize(16, 16));
  // Mask rows 0x0F 0xF0: the first four pixels of a row are opaque, the next four clear.
  EXPECT_EQ(qAlpha(img.pixel(0, 0)), 255);
  EXPECT_EQ(qAlpha(img.pixel(4, 0)), 0);
  // A set mask bit is a clear pixel. 0xF0 covers pixels 8 to 15, so 8 is clear and 12 opaque.
  EXPECT_EQ(qAlpha(img.pixel(8, 5)), 0);
  EXPECT_EQ(qAlpha(img.pixel(12, 5)), 255);
}

TEST(Icons, BitmapBecomesAnOpaqueSystemSizeIcon) {
  testenv::app();
  QByteArray bmp = fixture("red.bmp");
  QImage img = iconFromData(0, bytes(bmp), size_t(bmp.size()));
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.size(), QSize(kSystemIconSize, kSystemIconSize));
  EXPECT_EQ(qAlpha(img.pixel(5, 5)), 255);
  EXPECT_EQ(qRed(img.pixel(5, 5)), 255);
}

TEST(Icons, DamagedDataGivesNoIcon) {
  testenv::app();
  QByteArray ico = fixture("icon16.ico");
  // Patches a copy and answers whether it is refused. Offsets follow the icon format, with numbers
  // stored low byte first. The patches give their length because a literal holding zero bytes
  // would otherwise end early.
  auto with = [&](int offset, QByteArray patch) {
    QByteArray b = ico;
    b.replace(offset, patch.size(), patch);
    return iconFromData(0, bytes(b), size_t(b.size())).isNull();
  };
  EXPECT_TRUE(with(4, QByteArray("\x03\x00", 2)));                      // three images
  EXPECT_TRUE(with(18, QByteArray("\xF0\xFF\xFF\xFF", 4)));             // offset beyond the file
  EXPECT_TRUE(with(14, QByteArray("\x30\x00\x00\x00", 4)));             // image cut short
  EXPECT_TRUE(with(22 + 14, QByteArray("\x18\x00", 2)));                // 24 bits per pixel
  EXPECT_TRUE(with(6, QByteArray("\x00\x00", 2)));                      // 256x256 claimed, no bytes
  EXPECT_TRUE(iconFromData(0, bytes(ico), 40).isNull());                // truncated
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_TRUE(iconFromData(0, junk, sizeof junk).isNull());
}

TEST(Icons, LoadFileLimits) {
  testenv::app();
  QString home = testenv::freshHome();
  testenv::Boxes boxes;
  boxes.install();
  QByteArray ico = fixture("icon16.ico");
  auto writeFile = [&](const QString& name, QByteArray b) {
    QFile f(home + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
    return (home + "/" + name).toStdString();
  };
  uint16_t size = 99;
  std::vector<uint8_t> data;
  // Padded with zeros to 8100 bytes, the largest size accepted; one byte more is refused.
  QImage ok = iconLoadFile(writeFile("a.ico", ico + QByteArray(8100 - ico.size(), 0)), &size, &data);
  EXPECT_FALSE(ok.isNull());
  EXPECT_EQ(size, 8100);
  EXPECT_EQ(data.size(), 8100u);
  size = 99;
  EXPECT_TRUE(iconLoadFile(writeFile("b.ico", ico + QByteArray(8101 - ico.size(), 0)), &size, &data).isNull());
  EXPECT_EQ(size, 99);  // untouched
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find("too large"), std::string::npos);
  EXPECT_TRUE(iconLoadFile((home + "/missing.ico").toStdString(), &size, &data).isNull());
  EXPECT_EQ(boxes.shown.size(), 2u);
  QByteArray three = ico;
  three[4] = 3;
  EXPECT_TRUE(iconLoadFile(writeFile("c.ico", three), &size, &data).isNull());
  // Unlike a file that is too large, one read but not usable resets the size and empties the data.
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(data.empty());
}

}  // namespace
