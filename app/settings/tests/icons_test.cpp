// The icon library file and the Change Icon dialog.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <fstream>

#include "changeicon.h"
#include "qt_env.h"
#include "session/context.h"
#include "settings/iconlib.h"
#include "ztutil/sessfile.h"

using namespace settings;

namespace {

// Counts up from seed and wraps past 255, so bytesOf(198, 2) holds 2 to 199. Different seeds and
// lengths keep the records of a test apart.
std::vector<uint8_t> bytesOf(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i);
  return v;
}

// Puts the lowest byte first, whatever the machine's own byte order. The caller keeps at + 3
// inside the vector, because b[] does no range check.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(IconLibrary, RecordsSitWhereTheHeadsSay) {
  const auto b = buildIconLibrary({bytesOf(766, 1), bytesOf(198, 2)});
  // The first head follows the 32-byte signature and its data runs from 40 to 805. That puts the
  // second head at 806, its data at 814 and the end of the file at 1012.
  ASSERT_EQ(b.size(), 32u + 8 + 766 + 8 + 198);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "Telvane icon library");
  EXPECT_EQ(u32(b, 32), 806u);   // the second head
  // Within a head the size sits at offset 4 and the checksum at offset 6, two bytes each, low byte
  // first. The first head's size is therefore at 32 + 4 = 36.
  EXPECT_EQ(b[36] | b[37] << 8, 766);
  EXPECT_EQ(u32(b, 806), 0u);    // the last record
  EXPECT_EQ(b[810] | b[811] << 8, 198);
  // The checksum is the plain sum of the data bytes, cut to 16 bits. For the values 2 to 199 it is
  // 19899.
  uint32_t sum = 0;
  for (uint8_t v : bytesOf(198, 2)) sum += v;
  EXPECT_EQ(b[812] | b[813] << 8, int(sum & 0xFFFF));
  const auto back = parseIconLibrary(b.data(), b.size());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], bytesOf(766, 1));
  EXPECT_EQ(back[1], bytesOf(198, 2));
  // No imports: the signature and one head of zeros.
  EXPECT_EQ(buildIconLibrary({}).size(), 40u);
  EXPECT_TRUE(parseIconLibrary(buildIconLibrary({}).data(), 40).empty());
}

TEST(IconLibrary, DamagedFilesReadWhatIsSound) {
  // The heads sit at 32 and at 32 + 8 + 100 = 140, and the file is 198 bytes long. The expected
  // counts show how far reading gets before the damage stops it.
  const auto good = buildIconLibrary({bytesOf(100, 1), bytesOf(50, 2)});
  struct Case { const char* what; std::vector<uint8_t> bytes; size_t records; };
  auto loop = good;
  loop[32] = 32;  // the first record's next offset points back at itself
  loop[33] = loop[34] = loop[35] = 0;
  auto big = good;
  big[36] = 0xFF;  // a size of 65535
  big[37] = 0xFF;
  auto past = good;
  // Bytes 34 and 35 are already zero, so the offset becomes 0xFFF0, far beyond the 198 bytes. The
  // first record itself is complete and still counts.
  past[32] = 0xF0;  // a next offset past the end
  past[33] = 0xFF;
  auto sig = good;
  sig[3] = 'X';
  // The cut falls into the second record's data, so the first one is still read.
  auto truncated = std::vector<uint8_t>(good.begin(), good.end() - 10);
  const Case cases[] = {
      {"loop", loop, 1}, {"65535", big, 0}, {"past the end", past, 1}, {"signature", sig, 0},
      {"truncated", truncated, 1}, {"head only", std::vector<uint8_t>(good.begin(), good.begin() + 36), 0},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIconLibrary(c.bytes.data(), c.bytes.size()).size(), c.records) << c.what;
  // At most 32 records are read.
  std::vector<std::vector<uint8_t>> many(40, bytesOf(10, 3));
  const auto b = buildIconLibrary(many);
  EXPECT_EQ(parseIconLibrary(b.data(), b.size()).size(), 32u);
}

TEST(IconLibrary, WrittenWholeThenPutInPlace) {
  testenv::app();
  const std::string home = testenv::freshHome().toStdString();
  const std::string path = home + "/lib/icons.dat";
  ASSERT_TRUE(writeIconLibrary(path, {bytesOf(20, 1)}));
  EXPECT_EQ(readIconLibrary(path).size(), 1u);
  ASSERT_TRUE(writeIconLibrary(path, {}));
  EXPECT_TRUE(readIconLibrary(path).empty());
  // Opening at the end makes tellg give the file's length. The library with one 20-byte record
  // took 60 bytes, so a leftover tail would show here.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  EXPECT_EQ(int(f.tellg()), 40);  // replaced, not written over the longer file
}

// A small icon file of the fixtures.
std::vector<uint8_t> iconFile() {
  std::ifstream f(std::string(TV_TEST_DATA_DIR) + "/icon16.ico", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct IconDialog : ::testing::Test {
  void SetUp() override {
    testenv::app();
    home = testenv::freshHome().toStdString();
    boxes.install();
    const std::string path = home + "/s.zts";
    ztutil::SessionFileHandle h = 0;
    ASSERT_EQ(ztutil::utilOpenSessionFile(nullptr, 0, path.c_str(), &h), 0);
    ztutil::utilWriteSessionItem(h, 49, 2, "S");
    ztutil::utilCloseSessionFile(h);
    ctx = session::sessCreateContext(0, path, true);
    ASSERT_TRUE(ctx);
    icon = home + "/one.ico";
    const auto b = iconFile();
    std::ofstream(icon, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  }
  void TearDown() override { session::sessFreeContext(ctx); }
  std::string home, icon;
  std::unique_ptr<session::SessionContext> ctx;
  testenv::Boxes boxes;
};

TEST_F(IconDialog, ImportSelectsTheNewIconAndOkStoresIt) {
  {
    // The dialog has its own block, so it is gone before the record and the library file are
    // checked.
    CChangeIconDlg d(ctx.get(), nullptr);
    d.show();
    ASSERT_EQ(d.entryCount(), 32);
    EXPECT_EQ(d.currentIndex(), 0);  // a session without an icon starts on the first
    ASSERT_TRUE(d.importFile(icon));
    // The built-in icons take the indexes 0 to 31, so the first imported one is 32.
    EXPECT_EQ(d.currentIndex(), 32);
    EXPECT_EQ(d.findChild<QListWidget*>("1402")->currentRow(), 32);
    EXPECT_TRUE(d.findChild<QPushButton*>("1401")->isEnabled());
    d.grab().save(testenv::screenshotDir() + "/change-icon.png");
    d.OnOK();
  }
  EXPECT_EQ(ctx->record->iconData, iconFile());
  EXPECT_TRUE(ctx->record->changeBits & session::SREC_ICON);
  EXPECT_EQ(readIconLibrary(iconLibraryPath()).size(), 1u);
  // The next run finds the session's icon among the imported ones.
  CChangeIconDlg again(ctx.get(), nullptr);
  again.show();
  EXPECT_EQ(again.entryCount(), 33);
  EXPECT_EQ(again.currentIndex(), 32);
}

TEST_F(IconDialog, AFullTableSaysSo) {
  std::vector<std::vector<uint8_t>> lib(32, iconFile());
  ASSERT_TRUE(writeIconLibrary(iconLibraryPath(), lib));
  CChangeIconDlg d(ctx.get(), nullptr);
  d.show();
  ASSERT_EQ(d.entryCount(), 64);
  EXPECT_FALSE(d.importFile(icon));
  EXPECT_EQ(d.entryCount(), 64);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find("full"), std::string::npos);
}

TEST_F(IconDialog, DeletingTheUsedIconKeepsTheSessionsIcon) {
  // The icon is set before the dialog is built, which then finds it by its content among the
  // imported ones.
  ctx->record->iconData = iconFile();
  ASSERT_TRUE(writeIconLibrary(iconLibraryPath(), {iconFile()}));
  CChangeIconDlg d(ctx.get(), nullptr);
  d.show();
  ASSERT_EQ(d.currentIndex(), 32);
  d.findChild<QListWidget*>("1402")->setCurrentRow(32);
  d.Delete();
  d.OnOK();
  // The record holds its own copy of the bytes, so removing the library entry must not empty it.
  EXPECT_EQ(ctx->record->iconData, iconFile());
  EXPECT_TRUE(readIconLibrary(iconLibraryPath()).empty());
}

}  // namespace
