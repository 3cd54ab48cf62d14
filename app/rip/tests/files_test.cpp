// The file formats: icons, the variable database, saved states, fonts, and host file names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/bytes.h"
#include "scene_support.h"

using riptest::b36;
using riptest::Rig;

// Checks the file formats by building small files in memory or saving real ones, then comparing
// what comes back with values worked out by hand. Icons, databases and stroked fonts go straight
// through their readers and writers, while icon commands and saved states are driven through a
// Rig, which is fed command lines and then asked for pixels, fields and folder contents. Order
// matters there, since the line that saves has to run before the line that wipes and restores. The
// tests on disk work in directories named after the process id, which they remove before and
// after.
TEST(RipFiles, IconLayoutsTable) {
  struct Case {
    int width, height;
    std::vector<uint8_t> pixels;
    // Four header bytes hold width - 1 and height - 1, low byte first, and then each row holds
    // four planes, highest colour bit first. In the 10-wide case the header starts with 9, pixel 0
    // (colour 15) sets 0x80 in all four planes, and pixel 9 (colour 1) sets only 0x40 in the
    // second byte of the last plane.
    std::vector<uint8_t> file;  // as written (with its trailing 0)
  } cases[] = {
      {1, 1, {0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Colour 9 sets its bit in the first (8) and last (1) plane.
      {1, 1, {9}, {0, 0, 0, 0, 0x80, 0, 0, 0x80, 0}},
      // 10 wide: 2 bytes a plane, 8 a row.
      {10, 1, {15, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       {9, 0, 0, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0x40, 0}},
  };
  for (const Case& c : cases) {
    rip::RipImage img{c.width, c.height, c.pixels};
    std::vector<uint8_t> file = rip::ripWriteIcon(img);
    EXPECT_EQ(file, c.file);
    auto back = rip::ripReadIcon(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, c.width);
    EXPECT_EQ(back->pixels, c.pixels);
  }
}

TEST(RipFiles, IconsTooLargeOrShortAreRefused) {
  // Both sizes read as 0xFFFF + 1 = 65536, with no rows behind them.
  std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(rip::ripReadIcon(huge));
  std::vector<uint8_t> wide = {0x80, 0x02, 0, 0};  // 641 wide
  // 641 pixels need 81 bytes a plane, so the one row is complete and only the width can be the
  // reason for the refusal.
  wide.resize(4 + 4 * 81, 0);
  EXPECT_FALSE(rip::ripReadIcon(wide));
  std::vector<uint8_t> shortRows = {7, 0, 1, 0, 1, 2, 3, 4};  // 8 x 2 needs 8 bytes of rows
  EXPECT_FALSE(rip::ripReadIcon(shortRows));
  // 4 header bytes and 8 bytes of rows are enough: the reader does not insist on the trailing 0
  // that the writer adds.
  shortRows.resize(12, 0);
  EXPECT_TRUE(rip::ripReadIcon(shortRows));
}

TEST(RipFiles, IconCommandsRoundTripThroughTheFolder) {
  Rig r;
  // Get a 10 x 2 image, write it as an icon, load it back to the clipboard elsewhere.
  r.feed("!|c09|L00000900|S0102|B00010901|1C00000901000|1W0saved\r");
  // The host gave only "saved"; the icon extension was added for it.
  auto file = r.ripFolder.read("SAVED.ICN");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 4u + 2 * 8 + 1);
  // The pair of backslashes that reaches the parser stands for one in the name. The directory part
  // is then dropped, so this finds the icon saved above.
  r.feed("!|1I" + b36(100) + b36(100) + "00000dir\\\\Saved\r");
  EXPECT_EQ(r.at(100, 100), 9);
  EXPECT_EQ(r.at(109, 101), 2);
  // Put mode 4 of the image: the source inverted.
  r.feed("!|1P" + b36(200) + b36(100) + "040\r");
  // The top row is colour 9 from the line, so inverted it is 9 ^ 15 = 6.
  EXPECT_EQ(r.at(200, 100), 9 ^ 15);
  // Icons are the only files the host may write.
  r.feed("!|1W0other.rip|1W0..\r");
  EXPECT_FALSE(r.ripFolder.read("other.rip"));
  // One file in all shows that neither refused name was written under some changed name either.
  EXPECT_EQ(r.ripFolder.list().size(), 1u);
}

TEST(RipFiles, LoadIconToClipboardWithModeFiveDrawsNothing) {
  Rig r;
  r.ripFolder.write("dot.icn", rip::ripWriteIcon({2, 2, {7, 7, 7, 7}}));
  // After the position come mode 05 and the digit 1, which asks for the clipboard copy. The screen
  // stays 0 while the clipboard still gets the 2 x 2 image.
  r.feed("!|1I" + b36(10) + b36(10) + "05100dot\r");
  EXPECT_EQ(r.at(10, 10), 0);
  ASSERT_TRUE(r.core->clipboard());
  EXPECT_EQ(r.core->clipboard()->width, 2);
}

TEST(RipFiles, HostNamesBecomeOnePlainName) {
  struct Case {
    const char* name;
    const char* ext;
    // Empty when nothing usable is left: no name, only dots, a bare drive or directory, or a
    // control character. The extension is added only to a name without a dot, so "icon" gains
    // ".icn" but "a.b" stays as it is.
    std::optional<std::string> plain;
  } cases[] = {
      {"icon", ".icn", "icon.icn"},  {"C:\\rip\\icons\\Icon", ".icn", "Icon.icn"}, {"../../etc/passwd", ".icn", "passwd.icn"},
      {"a.b", ".icn", "a.b"},        {"..", ".icn", std::nullopt},               {".", ".icn", std::nullopt},
      {"", ".rip", std::nullopt},    {"x\x01y", ".rip", std::nullopt},           {"D:", ".rip", std::nullopt},
      {"name.", ".", "name"},         {"dir/", ".rip", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rip::ripBuildPath(c.name, c.ext), c.plain);
  }
}

TEST(RipFiles, DatabaseLoadsSavesAndKeepsOrder) {
  rip::RipMemoryFolder folder;
  folder.write("database.dat", {1, 0});  // 2 bytes: empty
  {
    rip::VariableDatabase db(&folder, "database.dat");
    EXPECT_EQ(db.count(), 0u);
    // The last argument says whether Save writes the entry. An entry set with false can be looked
    // up until the database object goes.
    db.Set("zeta", "last", true);
    db.Set("Alpha", "first", true);
    db.Set("temp", "not kept", false);
    EXPECT_EQ(*db.Lookup("ALPHA"), "first");
    EXPECT_EQ(*db.Lookup("temp"), "not kept");
    EXPECT_TRUE(db.Save());
  }
  auto file = folder.read("database.dat");
  ASSERT_TRUE(file);
  // Two records, not three, because "temp" was set with false.
  EXPECT_EQ(plat::getU32(file->data()), 2u);
  // Names are stored in capitals and in sorted order, so ALPHA comes first although zeta was set
  // before it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->data() + 4)), "ALPHA");
  // A record is 13 bytes of name, 4 of length and the value with its NUL: 23 bytes for "first" and
  // 22 for "last", 49 with the count.
  EXPECT_EQ(file->size(), 4u + (13 + 4 + 6) + (13 + 4 + 5));
  rip::VariableDatabase again(&folder, "database.dat");
  EXPECT_EQ(again.count(), 2u);
  EXPECT_FALSE(again.Lookup("TEMP"));
}

TEST(RipFiles, MalformedDatabasesLoadWhatTheyHold) {
  auto record = [](const std::string& name, const std::string& value, uint32_t len) {
    // The filler X shows that a name ends at its NUL and not at the end of the 13-byte field. A
    // 13-letter name fills the field and has no NUL.
    std::vector<uint8_t> r(13, 'X');
    std::copy(name.begin(), name.end(), r.begin());
    if (name.size() < 13) r[name.size()] = 0;
    r.resize(17);
    // The length is passed apart from the value so that a record can claim more bytes than it has.
    plat::putU32(&r[13], len);
    r.insert(r.end(), value.begin(), value.end());
    r.push_back(0);
    return r;
  };
  std::vector<uint8_t> f(4);
  plat::putU32(f.data(), 0xFFFFFFFFu);  // count far beyond the records
  for (auto& r : {record("ZED", "1", 1), record("ABC", "2", 1), record("ABC", "dup", 3),
                  record("THIRTEENCHARS", "4", 1), record("BIG", "x", 0xFFFFFFFFu)})
    f.insert(f.end(), r.begin(), r.end());
  rip::VariableDatabase db = rip::VariableDatabase::fromBytes(f);
  // ZED, ABC and the cut THIRTEENCHAR remain. The second ABC is passed over, so the first value
  // stands, and BIG is dropped because its length runs past the end of the data.
  EXPECT_EQ(db.count(), 3u);
  EXPECT_EQ(*db.Lookup("abc"), "2");
  EXPECT_EQ(*db.Lookup("zed"), "1");
  EXPECT_TRUE(db.Lookup("THIRTEENCHAR"));  // ended at 12
  // ABC has index 0 although ZED comes first in the file, so loading also leaves the entries
  // sorted.
  EXPECT_EQ(db.Find("ABC"), 0);
}

TEST(RipFiles, FailedDatabaseWriteKeepsTheOldFile) {
  std::string dir = std::string(::testing::TempDir()) + "/ripdb" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  rip::RipDiskFolder folder(dir);
  {
    rip::VariableDatabase db(&folder, "database.dat");
    db.Set("KEPT", "yes", true);
    ASSERT_TRUE(db.Save());
  }
  // The rename cannot replace a folder of that name: the write fails and nothing is lost.
  rip::RipDiskFolder other(dir + "/other");
  ::mkdir((dir + "/other/database.dat").c_str(), 0700);
  rip::VariableDatabase db(&other, "database.dat");
  db.Set("NEW", "value", true);
  EXPECT_FALSE(db.Save());
  // A failed save leaves the entries in memory.
  EXPECT_EQ(*db.Lookup("NEW"), "value");
  rip::VariableDatabase kept(&folder, "database.dat");
  EXPECT_EQ(*kept.Lookup("KEPT"), "yes");
  std::filesystem::remove_all(dir);
}

TEST(RipFiles, DatabaseKilledDuringItsWriteIsTheOldOrTheNewFileWhole) {
  std::string dir = std::string(::testing::TempDir()) + "/ripkill" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  constexpr int kNames = 2000;
  // Values of 2,000 letters make a file of about 4 MB, so that a write lasts long enough to be
  // caught halfway. One letter for each database makes a mixture of two writes visible.
  const std::string letters[2] = {std::string(2000, 'a'), std::string(2000, 'b')};
  auto name = [](int i) { return "V" + std::to_string(i); };
  int saves[2];
  ASSERT_EQ(::pipe(saves), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes the database again and again, each time all of one letter; tells of each write.
    ::close(saves[0]);
    rip::RipDiskFolder folder(dir);
    // Both are bound to the same file and filled before the first save, so each Save replaces the
    // whole content with the other letter.
    rip::VariableDatabase a(&folder, "database.dat"), b(&folder, "database.dat");
    for (int i = 0; i < kNames; ++i) {
      a.Set(name(i), letters[0], true);
      b.Set(name(i), letters[1], true);
    }
    for (int round = 0;; ++round) {
      // Even rounds save a, odd rounds b. The loop has no end of its own: the parent kills the
      // child. _exit leaves without running the exit handlers and stream flushes copied from the
      // parent by fork.
      if (!(round % 2 ? b : a).Save()) ::_exit(1);
      const char one = 1;
      // One byte for each finished save, which lets the parent count them.
      if (::write(saves[1], &one, 1) != 1) ::_exit(1);
    }
  }
  ::close(saves[1]);
  // Killed after a few whole writes, as soon as one is seen under way (the file short of its
  // size, or a second file beside it), else after fifty.
  const size_t whole = 4u + size_t(kNames) * (13 + 4 + 2001);
  auto underWay = [&] {
    // With an error code, a file renamed away between the listing and the size query does not
    // throw. file_size then returns the largest value, which differs from the whole size and
    // counts as a write under way.
    std::error_code ec;
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      ++files;
      if (e.path().filename() == "database.dat" && e.file_size(ec) != whole) return true;
    }
    return files > 1;
  };
  char b;
  // These reads block until three saves are complete, so a whole file exists before the kill. The
  // parent has closed its own write end, so if the child dies early the read returns 0 and the
  // test fails instead of hanging.
  for (int n = 0; n < 3; ++n) ASSERT_EQ(::read(saves[0], &b, 1), 1);
  ::fcntl(saves[0], F_SETFL, O_NONBLOCK);
  // The pipe no longer blocks here, so the directory is looked at again and again between bytes; n
  // grows only when a byte arrives.
  for (int n = 3; n < 50 && !underWay();)
    if (::read(saves[0], &b, 1) == 1) ++n;
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(saves[0]);
  // Ended by the signal and not by _exit(1), so no save or pipe write had failed in the child.
  ASSERT_TRUE(WIFSIGNALED(status));
  rip::RipDiskFolder folder(dir);
  auto file = folder.read("database.dat");
  ASSERT_TRUE(file);
  // Each record: the name in 13 bytes, the value's length, the value and its NUL.
  EXPECT_EQ(file->size(), whole);
  rip::VariableDatabase db(&folder, "database.dat");
  ASSERT_EQ(db.count(), size_t(kNames));
  // Either letter is right, since the kill may come before or after the replacement. What counts
  // is that the other values equal this one.
  const std::string* first = db.Lookup(name(0));
  ASSERT_TRUE(first);
  int same = 0;
  for (int i = 0; i < kNames; ++i)
    if (const std::string* v = db.Lookup(name(i)); v && *v == *first) ++same;
  EXPECT_EQ(same, kNames) << "the file holds parts of two writes";
  std::filesystem::remove_all(dir);
}

TEST(RipFiles, SavedStatesComeBack) {
  Rig r;
  // Text window, clipboard, three fields and a screen.
  r.feed("!|w02050U0K12|g0304|c0E|B0A0A1414|1C0A0A0F0F0|1M00" + b36(10) + b36(10) + b36(20) + b36(20) +
         "1000000first|1M00" + b36(30) + b36(10) + b36(40) + b36(20) + "0000000second|1M00" + b36(50) + b36(10) +
         b36(60) + b36(20) + "0000000third\r");
  // The literal is split after \x1b because a hex escape takes in all hex digits that follow, and
  // would swallow the 0000.
  std::string save = "!|1" "\x1b" "0000$SAVEALL$\r";
  r.feed(save);
  EXPECT_EQ(r.host.sent, "");
  // A copy, since the next line clears the picture these pixels are compared with.
  std::vector<uint8_t> before(r.core->pixels(), r.core->pixels() + 640 * 350);
  r.feed("!|*|1K\r");
  EXPECT_TRUE(r.core->fields().empty());
  r.feed("!|1" "\x1b" "0000$RESTOREALL$\r");
  EXPECT_EQ(r.core->textWindow().x0, 2);
  EXPECT_EQ(r.core->textWindow().y1, 20);
  EXPECT_EQ(r.core->textWindow().size, 2);
  EXPECT_EQ(r.core->cursorColumn(), 3);
  EXPECT_EQ(r.core->cursorRow(), 4);
  ASSERT_TRUE(r.core->clipboard());
  // Columns 0A to 0F are 10 to 15, 6 in all.
  EXPECT_EQ(r.core->clipboard()->width, 6);
  std::vector<std::string> order;
  for (const auto& f : r.core->fields()) order.push_back(f.command);
  // The list runs from the newest field to the oldest, and the restore must not turn it round.
  EXPECT_EQ(order, (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_TRUE(r.core->fields().back().invertable);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), r.core->pixels()));
}

TEST(RipFiles, NumberedScreensRestoreOnce) {
  Rig r;
  r.feed("!|S0104|B00000A0A|1" "\x1b" "0000$SAVE3$|E|1" "\x1b" "0000$RESTORE3$\r");
  EXPECT_EQ(r.at(5, 5), 4);
  // The first restore used up the saved screen, so after this second erase nothing comes back and
  // the pixel stays 0.
  r.feed("!|E|1" "\x1b" "0000$RESTORE3$\r");
  EXPECT_EQ(r.at(5, 5), 0);
}

TEST(RipFiles, ClipboardSaveWithoutImageDeletesTheFile) {
  Rig r;
  r.feed("!|1C00000505000|1" "\x1b" "0000$SCB$\r");
  EXPECT_TRUE(r.temp.read("clipbrd.sav"));
  // The reset drops the image, so the second save has nothing to store and removes the file. If
  // the old file stayed, the restore after it would bring back an image that is gone.
  r.feed("!|*|1" "\x1b" "0000$SCB$|1" "\x1b" "0000$RCB$\r");
  EXPECT_FALSE(r.temp.read("clipbrd.sav"));
  EXPECT_FALSE(r.core->clipboard());
}

TEST(RipFiles, StwWithTheTextWindowOffWritesZeros) {
  Rig r;
  r.feed("!|1" "\x1b" "0000$DTW$$STW$\r");
  auto f = r.temp.read("text.sav");
  ASSERT_TRUE(f);
  // The first 16 bytes are four 32-bit numbers, all 0 when the window is off.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(plat::getU32(f->data() + 4 * i), 0u);
  EXPECT_EQ(r.core->textWindow().x1, 0);
}

TEST(RipFiles, MalformedSavedStatesAreBounded) {
  Rig r;
  std::vector<uint8_t> clip(16, 0);
  // The file claims 100000 x 100000 pixels and holds none. The product, 10^10, does not fit in 32
  // bits.
  plat::putU32(&clip[8], 100000);
  plat::putU32(&clip[12], 100000);
  r.temp.write("clipbrd.sav", clip);
  std::vector<uint8_t> fields(4);
  // More than two thousand million fields claimed, with no record behind the count.
  plat::putU32(fields.data(), 0x7FFFFFFF);
  r.temp.write("fields.sav", fields);
  std::vector<uint8_t> screen(16 + 40, 0);
  plat::putU32(&screen[16 + 32], 100000);  // colour count beyond 256
  r.temp.write("screen.sav", screen);
  r.feed("!|1" "\x1b" "0000$RCB$$RMF$$RESTORE$\r");
  EXPECT_FALSE(r.core->clipboard());
  EXPECT_TRUE(r.core->fields().empty());
  EXPECT_TRUE(r.core->graphicsOn());
}

TEST(RipFiles, StrokedFontsBoundTheirTables) {
  // A two-glyph stroked font made here: "A" a line up, "B" a move and two lines.
  std::vector<uint8_t> f(144, 0);
  // Bytes 129 on hold the count, 132 the first character, 133 the offset of the strokes, 136 the
  // capital height and 138 the depth below the base line, which is negative. The height is
  // therefore 10 - (-3) = 13.
  f[129] = 2;
  f[132] = 'A';
  f[136] = 10;
  f[138] = static_cast<uint8_t>(-3);
  // Counted from byte 128: 16 header bytes, then 2 bytes of offset and 1 of width for each of the
  // two glyphs.
  uint16_t strokeOffset = 16 + 3 * 2;
  plat::putU16(&f[133], strokeOffset);
  auto put = [&](std::vector<uint8_t> v) { f.insert(f.end(), v.begin(), v.end()); };
  put({0, 0, 6, 0});  // offsets
  put({5, 7});        // widths
  // Each pair is x then y in the low seven bits. The top bits choose the action: set in x alone
  // moves, set in both draws, clear in both ends the glyph. So 0x80 0x8A draws to (0, 10).
  put({0x80, 0x00, 0x80, 0x8A, 0x00, 0x00});          // A: move 0,0; draw 0,10; end
  put({0x81, 0x00, 0x81, 0x85, 0x86, 0x85, 0, 0});     // B: move 1,0; draw 1,5; draw 6,5
  rip::RipFont font = rip::RipFont::strokedFont(1, &f);
  ASSERT_EQ(font.count, 2);
  EXPECT_EQ(font.height(), 13);
  EXPECT_EQ(font.glyph('A')->strokes.size(), 2u);
  EXPECT_EQ(font.glyph('B')->strokes.back().x, 6);
  font.setSize(4);
  EXPECT_EQ(font.textWidth("AB"), 12);
  EXPECT_EQ(font.textWidth("AC"), 5);  // C is outside the font
  // A count beyond the file, and offsets past its end, give no characters or no strokes.
  std::vector<uint8_t> bad = f;
  // 200 characters would need 600 bytes of tables from byte 144 on, but the file has only 164
  // bytes.
  bad[129] = 200;
  EXPECT_EQ(rip::RipFont::strokedFont(1, &bad).count, 0);
  bad = f;
  plat::putU16(&bad[144], 60000);
  EXPECT_TRUE(rip::RipFont::strokedFont(1, &bad).glyph('A')->strokes.empty());
}

TEST(RipFiles, StrokedTextDrawsAtFileCoordinatesAtSizeFour) {
  std::vector<uint8_t> f(144, 0);
  f[129] = 1;
  f[132] = 'I';
  f[136] = 10;
  plat::putU16(&f[133], 16 + 3);
  // One offset of 0, a width of 4, then a move to (0, 0), a draw to (0, 10) and the end.
  for (uint8_t b : {0, 0, 4, 0x80, 0x00, 0x80, 0x8A, 0x00, 0x00}) f.push_back(b);
  Rig r;
  rip::RipMemoryFolder fonts;
  fonts.write("TRIP.CHR", f);
  // The old core is destroyed before the new one is built; assignment alone would build the new
  // one while the old still existed.
  r.core.reset();
  r.core = std::make_unique<rip::RipCore>(r.host, rip::RipFolders{&r.ripFolder, &r.base, &r.temp, &fonts});
  r.core->Open();
  r.feed("!|c0F|Y01000400|@" + b36(100) + b36(100) + "I\r");
  // The stroke from (0, 0) up to (0, 10) with the base line at y + height = 110.
  EXPECT_EQ(r.at(100, 110), 15);
  EXPECT_EQ(r.at(100, 100), 15);
  // At size 4 the stroke is exactly 10 units long, so the row above its end stays empty.
  EXPECT_EQ(r.at(100, 99), 0);
}

TEST(RipFiles, DiskFolderFindsNamesIgnoringCase) {
  std::string dir = std::string(::testing::TempDir()) + "/ripcase" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  rip::RipDiskFolder folder(dir);
  ASSERT_TRUE(folder.write("Intro.RIP", {'!', '|', 'c', '0', '1', '\r'}));
  EXPECT_TRUE(folder.read("INTRO.rip"));
  EXPECT_EQ(folder.stat("intro.rip")->size, 6u);
  // Rewriting under another case keeps the one file.
  ASSERT_TRUE(folder.write("INTRO.RIP", {'x'}));
  // The first spelling stays in the listing, although the content is now that of the second write.
  EXPECT_EQ(folder.list(), std::vector<std::string>{"Intro.RIP"});
  EXPECT_FALSE(folder.read("../Intro.RIP"));
  EXPECT_TRUE(folder.remove("intro.rip"));
  EXPECT_TRUE(folder.list().empty());
  std::filesystem::remove_all(dir);
}
