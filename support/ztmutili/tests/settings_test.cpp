// Numbered settings: every value form, the sources and their routing, files shared between
// store objects and processes, damaged files, the modem store.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "ztmutili/modem.h"
#include "ztmutili/settings.h"
#include "ztsf/ztsf.h"

namespace fs = std::filesystem;

namespace {

// Returns the whole file unconverted. A file that cannot be opened gives an empty vector, not an
// error.
std::vector<uint8_t> readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test its own directory and resets the settings state that lives outside the fixture,
// so that tests do not see each other's values.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ztmutili-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Points the program store into the temporary directory. Without this the tests would read and
    // write the settings of the user who runs them.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    duSetProgramSettingsPath("");
    duReleaseProfile();
    duSelectSettingsSource(0);
  }
  void TearDown() override {
    // Selection and routes are dropped before the sources they may name are closed, and the files
    // are removed last.
    duSelectSettingsSource(0);
    duReleaseProfile();
    for (DUSOURCE s : opened) duCloseSettingsSource(s);
    fs::remove_all(dir);
  }
  // Remembers the source so that TearDown closes it. Calling this twice with one name gives two
  // store objects on the same file, which the sharing tests rely on.
  DUSOURCE openFile(const char* name) {
    DUSOURCE s = duOpenSettingsFile((dir / name).c_str());
    opened.push_back(s);
    return s;
  }
  fs::path dir;
  std::vector<DUSOURCE> opened;
};

// Writes one value of every form, reads each back, and checks that missing settings leave
// the caller's defaults alone; runs against whatever source is selected.
void roundTripEveryForm() {
  // No two values share a section and key pair, so each can be read back after all have been
  // written. Several share section 5100 and differ only in the key.
  EXPECT_EQ(duWriteWord(0xBEEF, 2, 5000, 5003), 1);
  EXPECT_EQ(duWriteDword(0xDEADBEEFu, 4, 5100, 5139), 1);
  EXPECT_EQ(duWriteInt(-42, 4, 5375, 5376), 1);
  EXPECT_EQ(duWriteString(DU_TEXT_TYPE, 5200, 5366, "/opt/telvane/ZT32.HLP"), 1);
  const uint8_t bin[] = {1, 0, 2, 0, 0x03, 0x80};
  EXPECT_EQ(duWriteBinary(bin, sizeof bin, 5100, 5102), 1);
  EXPECT_EQ(duWriteBinary(nullptr, 0, 5100, 5111), 1);
  // Each text ends with a zero and one more zero ends the list: 11 + 8 + 1 = 20 bytes. The literal
  // adds its own zero, so sizeof list is 21.
  const char list[] = "/home/u/pb\0/srv/pb\0\0";
  EXPECT_EQ(duWriteStringList(list, sizeof list, 5201, 5202), 1);

  uint16_t w = 0;
  uint32_t d = 0;
  int32_t i = 0;
  DString s;
  EXPECT_EQ(duReadWord(&w, 2, 5000, 5003), 1);
  EXPECT_EQ(w, 0xBEEF);
  EXPECT_EQ(duReadDword(&d, 4, 5100, 5139), 1);
  EXPECT_EQ(d, 0xDEADBEEFu);
  EXPECT_EQ(duReadInt(&i, 4, 5375, 5376), 1);
  EXPECT_EQ(i, -42);
  EXPECT_EQ(duReadString(s, DU_TEXT_TYPE, 5200, 5366), 1);
  EXPECT_EQ(s, "/opt/telvane/ZT32.HLP");
  EXPECT_EQ(duGetBinaryLen(5100, 5102), sizeof bin);
  uint8_t got[8] = {};
  EXPECT_EQ(duReadBinary(got, sizeof got, 5100, 5102), 1);
  EXPECT_EQ(std::memcmp(got, bin, sizeof bin), 0);
  // A length of 0 is also the answer for a missing setting, so only duSettingExists can tell an
  // empty value from none.
  EXPECT_EQ(duGetBinaryLen(5100, 5111), 0u);
  EXPECT_EQ(duSettingExists(5100, 5111), 1);  // empty, but there
  char buf[64];
  // Filled with x so that the zeros compared below must come from the read.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(duReadStringList(buf, sizeof buf, 5201, 5202), 1);
  EXPECT_EQ(std::memcmp(buf, list, sizeof list - 1), 0);  // the literal has one zero more

  // Missing settings: non-zero never, defaults untouched.
  w = 7;
  d = 8;
  i = 9;
  s = "default";
  EXPECT_EQ(duReadWord(&w, 2, 5000, 5215), 0);
  EXPECT_EQ(duReadDword(&d, 4, 5000, 5215), 0);
  EXPECT_EQ(duReadInt(&i, 4, 5000, 5215), 0);
  EXPECT_EQ(duReadString(s, DU_TEXT_TYPE, 5000, 5215), 0);
  EXPECT_EQ(duReadBinary(got, sizeof got, 5000, 5215), 0);
  EXPECT_EQ(duGetBinaryLen(5000, 5215), 0u);
  EXPECT_EQ(duReadStringList(buf, sizeof buf, 5000, 5215), 0);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(d, 8u);
  EXPECT_EQ(i, 9);
  EXPECT_EQ(s, "default");
  // A missing setting also leaves a message behind, so a caller can ask why a read returned 0.
  EXPECT_STRNE(duLastError(), "");
}

TEST_F(SettingsTest, EveryFormRoundTripsInTheProgramStore) {
  roundTripEveryForm();
  EXPECT_TRUE(fs::exists(dir / "config/telvane/settings.dat"));
  EXPECT_EQ(duProgramSettingsPath(), (dir / "config/telvane/settings.dat").string());
  // Released and read again from the file.
  duReleaseProfile();
  uint16_t w = 0;
  EXPECT_EQ(duReadWord(&w, 2, 5000, 5003), 1);
  EXPECT_EQ(w, 0xBEEF);
  // The file is a session file: setting (section, key) is item (section << 16) | key.
  SFHANDLE h = sfOpenSessionFileEx((dir / "config/telvane/settings.dat").c_str(), SF_OPEN_READONLY);
  ASSERT_GT(h, 0u);
  uint32_t size = 0;
  // The null buffer asks for the size only. For section 5000 and key 5003 the item number is
  // 327680000 + 5003 = 327685003.
  EXPECT_EQ(sfGetSessionItem(h, (5000u << 16) | 5003u, &size, nullptr), SF_OK);
  EXPECT_EQ(size, 2u);
  sfCloseSessionFile(h);
}

// Here the settings live inside a session file that the test opens and closes itself. The source
// only works through that handle, so it is usable no longer than the handle is open.
TEST_F(SettingsTest, EveryFormRoundTripsInAProfileSessionFile) {
  const std::string prf = (dir / "TELVANE.PRF").string();
  SFHANDLE h = sfOpenSessionFile(prf.c_str());
  DUSOURCE src = duSettingsOnSessionFile(h);
  ASSERT_NE(src, 0u);
  opened.push_back(src);
  {
    // Selects the source until the end of the block. The read and write calls take no source
    // argument, so this is what sends the shared round trip to the profile.
    DuSettingsScope scope(src);
    roundTripEveryForm();
  }
  EXPECT_FALSE(fs::exists(prf));  // written by the profile's flush, not before
  // Closing writes the collected settings to disk. The result is asserted because the second half
  // of the test reads the file back.
  ASSERT_EQ(sfCloseSessionFile(h), SF_OK);
  EXPECT_FALSE(fs::exists(dir / "config/telvane/settings.dat"));  // nothing went elsewhere

  // A new handle needs a new source, and reading through it shows that the values came from the
  // file and not from memory.
  h = sfOpenSessionFile(prf.c_str());
  DUSOURCE again = duSettingsOnSessionFile(h);
  opened.push_back(again);
  DuSettingsScope scope(again);
  DString s;
  EXPECT_EQ(duReadString(s, DU_TEXT_TYPE, 5200, 5366), 1);
  EXPECT_EQ(s, "/opt/telvane/ZT32.HLP");
  sfCloseSessionFile(h);
  uint16_t w = 0;
  EXPECT_EQ(duReadWord(&w, 2, 5000, 5003), 0);  // its file is closed: nothing to read
  // No source can be made on a handle that is already closed.
  EXPECT_EQ(duSettingsOnSessionFile(h), 0u);
}

TEST_F(SettingsTest, NumbersReadAcrossStoredWidths) {
  DuSettingsScope scope(openFile("n.dat"));
  // Values are stored low byte first, in one, two or four bytes; other lengths do not read as
  // numbers. FF FF gives 65535 as a word or dword but -1 as an int, because the int read extends
  // the sign. From 78 56 34 12 a word read keeps the low half, 0x5678.
  struct {
    std::vector<uint8_t> stored;
    int ok;
    uint16_t word;
    uint32_t dword;
    int32_t integer;
  } cases[] = {
      {{0x34, 0x12}, 1, 0x1234, 0x1234, 0x1234},
      {{0xFF, 0xFF}, 1, 0xFFFF, 0xFFFF, -1},
      {{0x78, 0x56, 0x34, 0x12}, 1, 0x5678, 0x12345678, 0x12345678},
      {{0x05}, 1, 5, 5, 5},
      {{1, 2, 3}, 0, 0, 0, 0},
      {{}, 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.stored.size());
    // Written as raw bytes because the typed writers could not produce the odd widths. Each pass
    // replaces the value of the pass before under the same key.
    ASSERT_EQ(duWriteBinary(c.stored.data(), static_cast<uint32_t>(c.stored.size()), 1, 1), 1);
    // Starting from zero lets the rows that must fail show that the variables were not written.
    uint16_t w = 0;
    uint32_t d = 0;
    int32_t i = 0;
    EXPECT_EQ(duReadWord(&w, 2, 1, 1), c.ok);
    EXPECT_EQ(duReadDword(&d, 4, 1, 1), c.ok);
    EXPECT_EQ(duReadInt(&i, 4, 1, 1), c.ok);
    EXPECT_EQ(w, c.word);
    EXPECT_EQ(d, c.dword);
    EXPECT_EQ(i, c.integer);
  }
  // Section and key are each one 16-bit half of the item number, so neither may exceed 65535.
  EXPECT_EQ(duWriteWord(1, 2, 70000, 1), 0);  // out of range
  EXPECT_EQ(duWriteWord(1, 2, 1, 70000), 0);
}

TEST_F(SettingsTest, PackedListsStayWellFormed) {
  DuSettingsScope scope(openFile("l.dat"));
  const char list[] = "alpha\0beta\0gamma\0\0";
  ASSERT_EQ(duWriteStringList(list, sizeof list, 7, 1), 1);
  // A text is delivered whole or not at all, and room for the end mark is always kept. All three
  // texts need 6 + 5 + 6 + 1 = 18 bytes. With 17, alpha and beta take 11 and the mark makes 12.
  // With 6, even alpha would need 7, so the result is an empty list of two zeros.
  struct {
    uint32_t size;
    std::string want;  // including the final zeros
  } cases[] = {
      {64, std::string("alpha\0beta\0gamma\0\0", 18)},
      {18, std::string("alpha\0beta\0gamma\0\0", 18)},
      {17, std::string("alpha\0beta\0\0", 12)},  // gamma does not fit whole
      {7, std::string("alpha\0\0", 7)},
      {6, std::string("\0\0", 2)},
      {2, std::string("\0\0", 2)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The four extra bytes are a guard area behind the size that the read is told.
    std::vector<char> buf(c.size + 4, 'x');
    EXPECT_EQ(duReadStringList(buf.data(), c.size, 7, 1), 1);
    EXPECT_EQ(std::string(buf.data(), c.want.size()), c.want);
    EXPECT_EQ(buf[c.size], 'x');  // nothing written past the size
  }
  char one[1];
  // An empty list already takes two zeros, so a buffer of one byte cannot hold any valid answer
  // and the read fails.
  EXPECT_EQ(duReadStringList(one, 1, 7, 1), 0);

  // A block without its end mark is taken up to its size; the stored form is complete.
  const char unended[] = {'a', 'b', '\0', 'c', 'd'};
  ASSERT_EQ(duWriteStringList(unended, sizeof unended, 7, 2), 1);
  std::vector<std::string> texts;
  EXPECT_EQ(duReadStringList(texts, 7, 2), 1);
  EXPECT_EQ(texts, (std::vector<std::string>{"ab", "cd"}));
  // The stored block is ab and cd with a zero each, then the end mark: 3 + 3 + 1 = 7 bytes, two
  // more than were passed in.
  EXPECT_EQ(duGetBinaryLen(7, 2), 7u);
  // A list stored as raw bytes without terminators still reads as a well-formed list.
  ASSERT_EQ(duWriteBinary("xyz", 3, 7, 3), 1);
  char buf[8];
  EXPECT_EQ(duReadStringList(buf, sizeof buf, 7, 3), 1);
  // Compared with an explicit length, since a plain C text comparison would stop at the first zero
  // and miss the end mark.
  EXPECT_EQ(std::string(buf, 5), std::string("xyz\0\0", 5));
}

TEST_F(SettingsTest, SecondStoreObjectAndOtherProcessesSeeWrites) {
  DUSOURCE a = openFile("shared.dat"), b = openFile("shared.dat");
  uint32_t v = 0;
  {
    DuSettingsScope s(b);
    EXPECT_EQ(duReadDword(&v, 4, 1, 1), 0);  // b has read the (missing) file once
  }
  {
    DuSettingsScope s(a);
    ASSERT_EQ(duWriteDword(111, 4, 1, 1), 1);
  }
  {
    DuSettingsScope s(b);
    // The earlier read found no file, so b must notice that the file has changed since and not
    // answer from what it knew.
    EXPECT_EQ(duReadDword(&v, 4, 1, 1), 1);
    EXPECT_EQ(v, 111u);
    ASSERT_EQ(duWriteDword(222, 4, 1, 2), 1);  // b's write keeps a's setting
  }
  // Another process changes the file.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child opens its own source on the path, as an unrelated process would, and reports the
    // outcome through its exit status.
    DUSOURCE c = duOpenSettingsFile((dir / "shared.dat").c_str());
    duSelectSettingsSource(c);
    // _exit skips destructors and the test framework's own shutdown, so the child cannot run
    // TearDown and delete the directory the parent still uses.
    _exit(duWriteDword(333, 4, 1, 1) == 1 ? 0 : 1);
  }
  int st = 0;
  // Waiting here guarantees that the child's write is finished before the parent reads.
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  // Store a last wrote 111 itself. It must now see 333 from the child under key 1 and 222 from b
  // under key 2, so neither writer may have dropped the other's value.
  DuSettingsScope s(a);
  EXPECT_EQ(duReadDword(&v, 4, 1, 1), 1);
  EXPECT_EQ(v, 333u);
  EXPECT_EQ(duReadDword(&v, 4, 1, 2), 1);
  EXPECT_EQ(v, 222u);
}

TEST_F(SettingsTest, ConcurrentWritersThroughTwoStoresLoseNothing) {
  // Threads 0 and 2 share the first store and threads 1 and 3 the second, so writers meet both
  // inside one store object and between two objects on one file.
  DUSOURCE stores[2] = {openFile("c.dat"), openFile("c.dat")};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // The selection belongs to the thread, so each thread has to make its own.
      DuSettingsScope s(stores[t % 2]);
      // Thread t writes keys t * 100 to t * 100 + 24, so no two threads touch the same key. Any
      // count below 4 * 25 = 100 afterwards means that one write overwrote the result of another.
      for (uint32_t k = 0; k < 25; ++k) duWriteDword(t * 100 + k, 4, 9, t * 100 + k);
    });
  for (auto& th : threads) th.join();
  DuSettingsScope s(stores[0]);
  EXPECT_EQ(duListKeys(9).size(), 100u);
  uint32_t v = 0;
  EXPECT_EQ(duReadDword(&v, 4, 9, 324), 1);
  EXPECT_EQ(v, 324u);
}

TEST_F(SettingsTest, DamagedStoreIsNeverOverwritten) {
  const fs::path p = dir / "bad.dat";
  { std::ofstream(p) << "[Telvane]\nnot a settings file\n"; }
  // Taken before the store is opened, so that a change made by any later step would show.
  const auto before = readBytes(p);
  DuSettingsScope s(openFile("bad.dat"));
  uint16_t w = 5;
  EXPECT_EQ(duReadWord(&w, 2, 1, 1), 0);
  EXPECT_EQ(w, 5);
  EXPECT_NE(std::string(duLastError()).find("not a session file"), std::string::npos) << duLastError();
  // A store that could not read its file refuses to write as well, because saving would replace
  // contents it does not understand.
  EXPECT_EQ(duWriteWord(1, 2, 1, 1), 0);
  EXPECT_NE(std::string(duLastError()).find("bad.dat"), std::string::npos) << duLastError();
  EXPECT_EQ(readBytes(p), before);
}

TEST_F(SettingsTest, SelectionIsPerThreadAndRoutesBySection) {
  DUSOURCE prof = openFile("prof.dat");
  // Routes count only while no source is selected, which is the state SetUp leaves. A section
  // without a route answers 0 and goes to the program store.
  ASSERT_EQ(duBindSection(5100, prof), 1);
  EXPECT_EQ(duSourceForSection(5100), prof);
  EXPECT_EQ(duSourceForSection(5200), 0u);
  ASSERT_EQ(duWriteWord(4096, 2, 5100, 5107), 1);   // routed to prof
  ASSERT_EQ(duWriteString(DU_TEXT_TYPE, 5200, 5203, "/data"), 1);  // program store
  {
    DuSettingsScope s(prof);
    DString t;
    // An explicit selection overrides the routing: prof has no such setting, and the program store
    // that holds it is not asked.
    EXPECT_EQ(duReadString(t, DU_TEXT_TYPE, 5200, 5203), 0);
    uint16_t w = 0;
    EXPECT_EQ(duReadWord(&w, 2, 5100, 5107), 1);
    // Another thread keeps routing by section while this one has selected prof.
    std::thread([] {
      DString t2;
      EXPECT_EQ(duSelectedSettingsSource(), 0u);
      EXPECT_EQ(duReadString(t2, DU_TEXT_TYPE, 5200, 5203), 1);
    }).join();
  }
  // The scope has ended, so routing by section applies again and finds the value in prof.
  EXPECT_EQ(duSettingExists(5100, 5107), 1);
  duReleaseProfile();  // drops the routes
  EXPECT_EQ(duSourceForSection(5100), 0u);
  // The value is still in prof.dat, but section 5100 now leads to the program store, which never
  // received it.
  EXPECT_EQ(duSettingExists(5100, 5107), 0);
  // A closed source: calls that select it fail instead of writing elsewhere.
  duCloseSettingsSource(prof);
  // Selecting a closed source is accepted silently; the failure shows in the calls made under it.
  DuSettingsScope s(prof);
  EXPECT_EQ(duWriteWord(1, 2, 5100, 5107), 0);
  EXPECT_EQ(duBindSection(5100, prof), 0);
}

TEST_F(SettingsTest, DeleteAndListKeys) {
  DuSettingsScope s(openFile("k.dat"));
  // Written out of order to show that the listing is sorted, with 65535 as the highest possible
  // key. The setting in section 4 must not appear in the list for section 3.
  for (uint32_t k : {5, 1, 65535}) duWriteWord(1, 2, 3, k);
  duWriteWord(1, 2, 4, 2);
  EXPECT_EQ(duListKeys(3), (std::vector<uint32_t>{1, 5, 65535}));
  EXPECT_EQ(duDeleteSetting(3, 5), 1);
  EXPECT_EQ(duDeleteSetting(3, 5), 1);  // already gone is fine
  EXPECT_EQ(duListKeys(3), (std::vector<uint32_t>{1, 65535}));
}

TEST_F(SettingsTest, ModemStoreRoundTrip) {
  DuSettingsScope s(openFile("m.dat"));
  EXPECT_EQ(duGetModemCount(), 0);
  // The next number is one above the highest in use, not the first gap: 1 for an empty store, and
  // 4 once modems 3 and 1 are saved although 2 is free.
  EXPECT_EQ(duGetNextModemNumber(), 1u);
  CModemData m;
  m.name = "Sportster 33.6 on ttyS0";
  m.number = 3;
  m.portName = "/dev/ttyS0";
  m.type = "Modem";
  m.lineId = 0;
  m.kind = 1;
  ASSERT_EQ(duSaveModem(m), 1);
  CModemData t;
  t.name = "TAPI line";
  t.number = 1;
  t.lineId = 0x10002;
  t.tapi = 1;
  t.created = 1;
  t.kind = 2;
  ASSERT_EQ(duSaveModem(t), 1);
  EXPECT_EQ(duGetModemCount(), 2);
  EXPECT_EQ(duGetNextModemNumber(), 4u);
  CModemData got;
  // The index counts modems in order of their number, not in order of saving, so index 0 is number
  // 1 even though number 3 was saved first.
  ASSERT_EQ(duLoadModem(0, got), 1);
  EXPECT_EQ(got.name, "TAPI line");
  EXPECT_EQ(got.lineId, 0x10002u);
  EXPECT_EQ(got.tapi, 1);
  EXPECT_EQ(got.created, 1);
  EXPECT_EQ(got.kind, 2);
  EXPECT_TRUE(got.type.IsEmpty());
  // The same object is loaded again, so the values left from the first modem must be replaced.
  ASSERT_EQ(duLoadModem(1, got), 1);
  EXPECT_EQ(got.number, 3u);
  EXPECT_EQ(got.portName, "/dev/ttyS0");
  EXPECT_EQ(got.type, "Modem");
  EXPECT_EQ(duLoadModem(2, got), 0);
  EXPECT_EQ(duLoadModem(-1, got), 0);
  // A damaged record does not load.
  duWriteBinary("\x01\x02", 2, DU_MODEM_SECTION, 9);
  // Number 9 would come after 1 and 3, which makes it index 2.
  EXPECT_EQ(duLoadModem(2, got), 0);
  EXPECT_EQ(duDeleteModem(9), 1);
  // Unlike duDeleteSetting, deleting a modem that is already gone answers 0.
  EXPECT_EQ(duDeleteModem(9), 0);
  // Modem numbers start at 1, and saving under 0 is refused.
  m.number = 0;
  EXPECT_EQ(duSaveModem(m), 0);
}

}  // namespace
