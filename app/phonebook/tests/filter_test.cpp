/*
 * Tests the phonebook filter in three layers: matching one entry, packing the criteria into a byte
 * block, and a scan that applies them. A criterion has a flag bit and a text, and it tests
 * something only when both are set. The block kept in the preferences has to be loaded with
 * pbfLoadCriteria before a phonebook scans with it. The default session is listed even when it
 * does not match.
 */
#include <gtest/gtest.h>

#include "pb_fixture.h"
#include "phonebook/document.h"
#include "phonebook/entry.h"
#include "phonebook/filter.h"
#include "qt_env.h"
#include "shell/filedlg.h"

using namespace phonebook;
using namespace pbtest;

namespace {

// The session file exists in memory only; the path passed on is what the file name criteria look
// at.
PhoneEntry entryOf(const Items& items, const std::string& path) {
  SFHANDLE h = sfOpenSessionFileEx("/nonexistent-folder/memory.zts", 0);
  for (auto& [n, b] : items) sfPutSessionItem(h, n, uint32_t(b.size()), b.data());
  PhoneEntry e = entryFromSessionFile(h, path);
  sfCloseSessionFile(h);
  return e;
}

// Sets one flag and one text independently, so a test can also build a flag without a text or a
// text without its flag.
PhoneFilter only(uint16_t bit, int slot, const std::string& text) {
  PhoneFilter f;
  f.flags = bit;
  f.texts[size_t(slot)] = text;
  return f;
}

TEST(PhonebookFilter, Matches) {
  // The phone number holds a 0xFF byte, and what follows it is not part of the number: "555-12"
  // matches, a filter reaching past the byte does not.
  Items telnet = {{49, text("ABCD")}, {16, u32(2)}, {25, text("Telnet")}, {26, text("host.example")},
                  {27, text("x27")}, {28, text("x28")}, {784, raw("555-12\xff" "99")}};
  // Without item 784 the phone criterion falls back to item 29.
  Items noPhone784 = {{49, text("AB")}, {29, text("0171 555")}};
  PhoneEntry t = entryOf(telnet, "/pb/HOME.ZTS");
  PhoneEntry old = entryOf(noPhone784, "/pb/old.zts");
  // Matching ignores case. The file criteria see only the name after the last slash, so "pb" does
  // not match /pb/HOME.ZTS. The port name is compared with stored item 26, although the list shows
  // "(Telnet)" for such an entry.
  struct {
    const char* what;
    const PhoneEntry* e;
    PhoneFilter f;
    int pass;
  } cases[] = {
      {"no criteria", &t, PhoneFilter(), 1},
      {"file begins with home", &t, only(PBF_FILE_BEGINS, 2, "home"), 1},
      {"file contains ME.Z", &t, only(PBF_FILE_CONTAINS, 3, "ME.Z"), 1},
      {"file begins with homes", &t, only(PBF_FILE_BEGINS, 2, "homes"), 0},
      {"folder is not the file name", &t, only(PBF_FILE_BEGINS, 2, "pb"), 0},
      {"name begins with abc", &t, only(PBF_NAME_BEGINS, 0, "abc"), 1},
      {"name AB is too short for abc", &old, only(PBF_NAME_BEGINS, 0, "abc"), 0},
      {"name contains bc", &t, only(PBF_NAME_CONTAINS, 1, "BC"), 1},
      {"checked with an empty text tests nothing", &t, only(PBF_NAME_BEGINS, 0, ""), 1},
      {"text without its bit tests nothing", &t, only(0, 0, "zzz"), 1},
      {"port type Telnet kept, any case", &t, only(PBF_PORT_TYPE, 4, "TELNET"), 1},
      {"port name is the stored one", &t, only(PBF_PORT_NAME, 5, "HOST.EXAMPLE"), 1},
      {"port name not the kind text", &t, only(PBF_PORT_NAME, 5, "(Telnet)"), 0},
      {"item 27", &t, only(PBF_ITEM27, 6, "X27"), 1},
      {"item 28 differs", &t, only(PBF_ITEM28, 7, "x27"), 0},
      {"phone as shown, cut at 0xFF", &t, only(PBF_PHONE_BEGINS, 8, "555-12"), 1},
      {"phone past 0xFF", &t, only(PBF_PHONE_BEGINS, 8, "555-12\xff" "9"), 0},
      {"item 29 when 784 is missing", &old, only(PBF_PHONE_BEGINS, 8, "0171"), 1},
      {"item 29 ignored when 784 is there", &t, only(PBF_PHONE_BEGINS, 8, "0171"), 0},
  };
  for (auto& c : cases) EXPECT_EQ(pbfMatchEntry(*c.e, &c.f), c.pass) << c.what;
  // No filter at all lets every entry pass.
  EXPECT_EQ(pbfMatchEntry(t, nullptr), 1);
}

TEST(PhonebookFilter, PackedForm) {
  PhoneFilter full;
  full.flags = 0x1FF;
  for (size_t i = 0; i < 9; ++i) full.texts[i] = std::string(255, char('a' + i));
  std::vector<uint8_t> b = pbfPack(full);
  // Two bytes of flags, then nine texts of 255 characters with a closing zero each: 2 + 9 * 256 =
  // 2306.
  EXPECT_EQ(b.size(), 2u + 9 * 256);
  PhoneFilter back = pbfUnpack(b);
  EXPECT_EQ(back.flags, 0x1FF);
  // Unpacking turns the texts to upper case, so 'a' + i comes back as 'A' + i.
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(back.texts[i], std::string(255, char('A' + i))) << i;

  PhoneFilter longer;
  longer.texts[0] = std::string(400, 'q');
  // A text of 400 characters is cut to 255 on the way through the block.
  EXPECT_EQ(pbfUnpack(pbfPack(longer)).texts[0].size(), 255u);

  // The flags are stored low byte first: 03 01 gives 0x103. A block too short for them yields an
  // empty filter, and a last text without its closing zero ends where the block ends.
  struct {
    const char* what;
    std::vector<uint8_t> block;
    uint16_t flags;
    std::string text0, text1;
  } cases[] = {
      {"none", {}, 0, "", ""},
      {"one byte", {0x05}, 0, "", ""},
      {"flags only", {0x03, 0x01}, 0x103, "", ""},
      {"texts upper-cased", {0x01, 0, 'a', 'b', 0, 'c', 0}, 1, "AB", "C"},
      {"cut short: stays inside", {0x01, 0, 'a', 'b'}, 1, "AB", ""},
  };
  for (auto& c : cases) {
    PhoneFilter f = pbfUnpack(c.block);
    EXPECT_EQ(f.flags, c.flags) << c.what;
    EXPECT_EQ(f.texts[0], c.text0) << c.what;
    EXPECT_EQ(f.texts[1], c.text1) << c.what;
  }
}

TEST(PhonebookFilter, ScanListsWhatPassesAndTheDefault) {
  testenv::app();
  DataFolder data;
  testenv::Boxes boxes;
  boxes.install();
  shell::sessionChooserHooks() = {};
  shell::g_prefs = new shell::ProgramPrefs;
  shell::g_prefs->displayMode = 33126;
  shell::g_prefs->filterBlock = pbfPack(only(PBF_NAME_CONTAINS, 1, "net"));
  // Turns the packed block into the criteria the scan uses, so it has to run before the phonebook
  // is constructed.
  pbfLoadCriteria(shell::g_prefs);
  for (const char* n : {"Echo Net", "Harbour net", "Library"})
    writeSession(data.file(std::string(n) + ".zts"), {{49, text(n)}});
  {
    ZTPhonebook pb;
    std::vector<std::string> names;
    for (int i = 0; i < pb.tableSize(); ++i)
      if (pb.entry(i)) names.push_back(pb.entry(i)->text(PE_NAME));
    std::sort(names.begin(), names.end());
    // "net" is found in "Echo Net" and "Harbour net" whatever the case; "Library" is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"Default Session", "Echo Net", "Harbour net"}));
    shell::g_prefs->displayMode = 33117;
    pb.Refresh();
    // With the other display mode the criteria stay loaded but no longer count: three files and
    // the default session.
    EXPECT_EQ(pb.liveCount(), 4);
  }
  // The criteria are freed through the preferences, so they must go first.
  pbfFreeCriteria(shell::g_prefs);
  shell::prefsFree(shell::g_prefs);
}

}  // namespace
