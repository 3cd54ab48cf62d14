// The session record, its statistics and identity over real session files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/bytes.h"
#include "session/record.h"
#include "session/usage.h"
#include "ztsf/ztsf.h"

namespace fs = std::filesystem;
using namespace session;

namespace {

// Runs the session record, its usage statistics and its GUID against real session files in a
// temporary folder made anew for each test. The helpers put raw items into a file, and load()
// turns an open handle into a record. A test then changes the record through its setters, saves
// what changed and looks at the stored items or at a second load. Handles from file() gather in
// open_ so that TearDown closes them before the folder is removed. reopen() flushes and closes
// them midway, so a later load starts from a newly opened file.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "record-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the string's own buffer, which therefore has to be a
    // writable copy.
    dir_ = mkdtemp(t.data());
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    path_ = dir_ + "/Host.zts";
  }
  void TearDown() override {
    for (SFHANDLE h : open_) sfCloseSessionFile(h);
    fs::remove_all(dir_);
  }
  // Opens whatever path_ names at the time of the call, so a test can switch to another file by
  // changing path_ first.
  SFHANDLE file() {
    SFHANDLE h = sfOpenSessionFile(path_.c_str());
    open_.push_back(h);
    return h;
  }
  // Handles a test got earlier are dead after this. The list is cleared so that TearDown does not
  // close them a second time.
  void reopen() {
    for (SFHANDLE h : open_) {
      sfFlushSessionFile(h);
      sfCloseSessionFile(h);
    }
    open_.clear();
  }
  // The screen of 1024 by 768 is part of what the tests expect: a stored window position is judged
  // against it on loading.
  std::unique_ptr<SessionRecord> load(SFHANDLE h) {
    RecordSource src;
    src.file = h;
    src.path = path_;
    src.dataFolder = dir_;
    src.screenWidth = 1024;
    src.screenHeight = 768;
    return srecLoad(src);
  }
  void putU32(SFHANDLE h, uint32_t item, uint32_t v) {
    uint8_t b[4];
    plat::putU32(b, v);
    sfPutSessionItem(h, item, 4, b);
  }
  // Asks once without a buffer for the size, then again to fill it. A missing item and an empty
  // one both come back as an empty vector, so callers cannot tell them apart.
  std::vector<uint8_t> item(SFHANDLE h, uint32_t n) {
    uint32_t size = 0;
    if (sfGetSessionItem(h, n, &size, nullptr) != SF_OK) return {};
    std::vector<uint8_t> b(size);
    sfGetSessionItem(h, n, &size, b.data());
    return b;
  }
  std::string dir_, path_;
  std::vector<SFHANDLE> open_;
};

}  // namespace

TEST_F(RecordTest, DefaultsAndStoredValues) {
  SFHANDLE h = file();
  auto fresh = load(h);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->fileName, "Host.zts");
  EXPECT_EQ(fresh->folder, dir_);
  EXPECT_EQ(fresh->backscrollLines, 250);
  EXPECT_EQ(fresh->jumpScroll, 12);
  EXPECT_EQ(srecGetXmodemParams(fresh.get()), kXmodemDefault);
  EXPECT_EQ(srecGetZmodemParams(fresh.get()), kZmodemDefault);
  uint32_t k[3];
  srecGetKermitParams(fresh.get(), k);
  EXPECT_EQ(k[0], kKermitDefault0);
  EXPECT_EQ(k[2], kKermitDefault2);
  EXPECT_EQ(fresh->xferLargeView, 1u);

  // A stored -1 keeps the default; ids outside 17000-17031 give no icon.
  putU32(h, ITEM_XMODEM, 0xFFFFFFFF);
  putU32(h, ITEM_ZMODEM, 0x1234);
  putU32(h, ITEM_BS_LINES, 5000);
  uint8_t id[2];
  struct {
    uint16_t id;
    uint16_t kept;
  } icons[] = {{16999, 0}, {17000, 17000}, {17031, 17031}, {17032, 0}};
  // Each round overwrites the icon item and loads a new record, so the icon checks do not depend
  // on one another. 16999 and 17032 are the first ids beyond either end and load as 0.
  for (auto& c : icons) {
    plat::putU16(id, c.id);
    sfPutSessionItem(h, ITEM_ICON, 2, id);
    auto r = load(h);
    EXPECT_EQ(r->iconId, c.kept) << c.id;
    EXPECT_EQ(srecGetXmodemParams(r.get()), kXmodemDefault);
    EXPECT_EQ(srecGetZmodemParams(r.get()), 0x1234u);
    EXPECT_EQ(r->backscrollLines, 5000);
  }
  // Without a session file the Kermit cells stay 0 and the folder is the data folder.
  RecordSource none;
  // The slash at the end must not survive: the record's folder is compared with dir_ without it.
  none.dataFolder = dir_ + "/";
  auto bare = srecLoad(none);
  srecGetKermitParams(bare.get(), k);
  EXPECT_EQ(k[0], 0u);
  EXPECT_EQ(bare->folder, dir_);
  // A null record is accepted here and gives 0, not the protocol's default.
  EXPECT_EQ(srecGetXmodemParams(nullptr), 0u);
}

TEST_F(RecordTest, ItemsThatDoNotFitAreRefused) {
  SFHANDLE h = file();
  std::string huge(70000, 'x');
  sfPutSessionItem(h, ITEM_NAME, uint32_t(huge.size()), huge.data());
  uint8_t one = 7;
  sfPutSessionItem(h, ITEM_XFER_OPTIONS, 1, &one);  // too short for its word
  auto r = load(h);
  // A refused item does not fail the load. Its field stays empty or 0, and no part of the 70000
  // bytes is kept as a shortened name.
  EXPECT_TRUE(r->sessionName.empty());
  EXPECT_EQ(r->transferOptions, 0u);
  // A name item without its terminating zero still reads as its text.
  sfPutSessionItem(h, ITEM_NAME, 4, "Host");
  EXPECT_EQ(load(h)->sessionName, "Host");
}

TEST_F(RecordTest, ChangeBitsSilentBitsAndForgetting) {
  SFHANDLE h = file();
  auto r = load(h);
  // The asks column says whether the change alone makes the record count as modified. The first
  // three are remembered without that.
  struct {
    const char* what;
    std::function<void(SessionRecord&)> change;
    bool asks;
  } cases[] = {
      {"name", [](SessionRecord& s) { srecSetSessionName(s, "BBS"); }, false},
      {"window position", [](SessionRecord& s) { srecSetTransferWindowPos(s, 10, 20); }, false},
      {"download flag", [](SessionRecord& s) { srecSetDownloadFlag(s, 1, 1); }, false},
      {"notes", [](SessionRecord& s) { srecSetNotes(s, "call at night"); }, true},
      {"protocol", [](SessionRecord& s) { srecSetReceiveProtocol(s, PROTO_ZMODEM); }, true},
      {"jump scroll", [](SessionRecord& s) { srecSetJumpScroll(s, 3); }, true},
      {"keyboard file", [](SessionRecord& s) { srecMarkKeyboardFileChanged(s); }, true},
  };
  for (auto& c : cases) {
    // Both words are cleared so that a case is judged by its own change and not by bits left from
    // the case before.
    r->changeBits = r->changeBits2 = 0;
    c.change(*r);
    EXPECT_EQ(srecIsModified(*r), c.asks) << c.what;
    // Taken before forgetting, because srecForgetChanges must drop the other bits and leave
    // exactly these standing.
    uint32_t silent = r->changeBits & SREC_SILENT;
    EXPECT_TRUE(srecForgetChanges(*r)) << c.what;
    EXPECT_FALSE(srecIsModified(*r)) << c.what;
    EXPECT_EQ(r->changeBits, silent) << c.what;
  }
  // The same value again sets nothing.
  r->changeBits = 0;
  // 3 and 10, 20 are the values the table above left in the record: forgetting clears change bits,
  // not the settings. Changing the table's values means changing these too.
  srecSetJumpScroll(*r, 3);
  srecSetTransferWindowPos(*r, 10, 20);
  EXPECT_EQ(r->changeBits, 0u);
}

TEST_F(RecordTest, BooleanSettersAndProtocolCells) {
  SFHANDLE h = file();
  auto r = load(h);
  // Only exactly 1 switches a setting on. The 1 before the 2 and before the 7 makes sure that
  // their 0 is a real switch to off and not a value left over.
  for (uint32_t given : {1u, 2u, 0u, 1u, 7u}) {
    srecSetKeepPartialFiles(*r, given);
    EXPECT_EQ(srecGetKeepPartialFiles(*r), given == 1 ? 1u : 0u) << given;
    srecSetUseReceivedNames(*r, given);
    EXPECT_EQ(srecGetUseReceivedNames(*r), given == 1 ? 1u : 0u) << given;
  }
  // Of the bits given, only 8 to 11 read back: 0x1FFFF & 0xF00 = 0xF00.
  srecSetExistingFileAction(*r, 0x1FFFF);
  EXPECT_EQ(srecGetExistingFileAction(*r), 0xF00u);

  // words is how many 32-bit words the protocol's parameters take, and bit is the only change bit
  // that setting them may raise. Codes 1 and 5 share one bit, as do 6 and 7.
  struct {
    uint32_t protocol, words, bit, column;
  } cells[] = {{1, 1, SREC_XMODEM, 5}, {5, 1, SREC_XMODEM, 5}, {3, 1, SREC_ZEZUV, 3}, {4, 3, SREC_KERMIT, 4},
               {6, 1, SREC_YMODEM, 6},  {7, 1, SREC_YMODEM, 6}, {8, 1, SREC_ZMODEM, 8}};
  for (auto& c : cells) {
    r->changeBits = 0;
    uint8_t in[12], out[12];
    // Protocol 4 gets the bytes 0x40 to 0x4B, for example. The highest byte used is 0x8B, so 0xEE
    // in the output can only mean that the byte was not written.
    for (int i = 0; i < 12; ++i) in[i] = uint8_t(0x10 * c.protocol + i), out[i] = 0xEE;
    srecSetProtocolParams(*r, c.protocol, in);
    EXPECT_EQ(r->changeBits, c.bit) << c.protocol;
    srecGetProtocolParams(*r, c.protocol, out);
    // With one word, bytes 0 to 3 match the input and 4 to 11 keep 0xEE. Protocol 4 has three
    // words, so all 12 are copied.
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(out[i], i < 4 * c.words ? in[i] : 0xEE) << c.protocol << " " << i;
  }
  // CompuServe B and unknown codes change nothing either way.
  for (uint32_t p : {0u, 2u, 9u}) {
    r->changeBits = 0;
    uint8_t in[12] = {1, 2, 3}, out[12] = {9, 9, 9};
    srecSetProtocolParams(*r, p, in);
    srecGetProtocolParams(*r, p, out);
    EXPECT_EQ(r->changeBits, 0u);
    EXPECT_EQ(out[0], 9);
  }
}

TEST_F(RecordTest, SaveWritesWhatChangedAndReloads) {
  SFHANDLE h = file();
  auto r = load(h);
  srecSetSessionName(*r, "Library BBS");
  srecSetNotes(*r, "line 1\nline 2");
  srecSetReceiveProtocol(*r, PROTO_KERMIT);
  srecSetZmodemParams(r.get(), 0xABCDEF);
  // The text is set on the field itself and not through a srecSet function, so the change is
  // marked by a call of its own.
  r->logFile.setText("/var/log/host.log");
  srecMarkLogFileChanged(*r);
  r->receiveFolder.setText("/tmp/in", 0);
  r->receiveFolder.setText("/tmp/in2", 1);
  srecMarkReceiveFolderChanged(*r);
  // 2000 lies beyond the screen width of 1024 and comes back as 1024 / 2 = 512 after the reload.
  // 30 is within the height of 768 and is kept.
  srecSetTransferWindowPos(*r, 2000, 30);
  // Logon data is changed as a whole: take a copy, edit it, hand it back. It is the handing back
  // that raises SREC_LOGON.
  LogonData d = srecGetLogonData(*r);
  d.fullName = "Ann Other";
  d.userId = "ann";
  d.password.set("s3cret pass");
  d.recorderLeft = 5;
  d.recorderHeight = 99;
  srecSetLogonData(*r, d);
  EXPECT_TRUE(r->changeBits & SREC_LOGON);
  int touched = 0;
  // The callback runs once for the whole save, however many items are written.
  EXPECT_EQ(srecSaveChanged(*r, h, [&] { ++touched; }), 0);
  EXPECT_EQ(touched, 1);
  EXPECT_TRUE(item(h, ITEM_XMODEM).empty());  // unchanged items are not written
  reopen();

  SFHANDLE h2 = file();
  auto back = load(h2);
  EXPECT_EQ(back->sessionName, "Library BBS");
  EXPECT_EQ(back->notes, "line 1\nline 2");
  EXPECT_EQ(back->receiveProtocol, PROTO_KERMIT);
  EXPECT_EQ(srecGetZmodemParams(back.get()), 0xABCDEFu);
  EXPECT_EQ(back->logFile.text(), "/var/log/host.log");
  EXPECT_EQ(back->receiveFolder.text(1), "/tmp/in2");
  EXPECT_EQ(srecGetActiveReceiveFolder(*back), "/tmp/in");
  EXPECT_EQ(back->xferWindowLeft, 512);  // beyond the screen: half its width
  EXPECT_EQ(back->xferWindowTop, 30);
  EXPECT_EQ(back->logon.fullName, "Ann Other");
  EXPECT_EQ(back->logon.password.get(), "s3cret pass");
  EXPECT_EQ(back->logon.recorderLeft, 5);
  EXPECT_EQ(back->logon.recorderHeight, 99);
  EXPECT_EQ(srecLogSafeName(*back), "Library BBS");
  back->sessionName = "two\r\nlines";
  // Each control character becomes a blank of its own, so \r\n turns into two blanks.
  EXPECT_EQ(srecLogSafeName(*back), "two  lines");
}

TEST_F(RecordTest, PasswordIsSealedWithTheUsersKey) {
  SFHANDLE h = file();
  auto r = load(h);
  LogonData d;
  d.password.set("hunter2-hunter2");
  srecSetLogonData(*r, d);
  ASSERT_EQ(srecSaveChanged(*r, h), 0);
  std::vector<uint8_t> stored = item(h, ITEM_PASSWORD);
  std::string asText(stored.begin(), stored.end());
  EXPECT_EQ(asText.find("hunter2"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(secretKeyPath().c_str(), &st), 0);
  // Saving the password has created the key file, which its owner alone may read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A value that does not open (damaged, another user's key, the old scrambled form) loads empty.
  stored.back() ^= 1;
  sfPutSessionItem(h, ITEM_PASSWORD, uint32_t(stored.size()), stored.data());
  EXPECT_TRUE(load(h)->logon.password.empty());
  // The literal has seven bytes, and its closing zero makes the eighth.
  sfPutSessionItem(h, ITEM_PASSWORD, 8, "\x12\x34\x56\x78\x9a\xbc\xde");
  EXPECT_TRUE(load(h)->logon.password.empty());
  // An empty password is stored empty.
  auto r2 = load(h);
  LogonData none;
  // The loaded password is already empty, so the name is what differs from the record. The save
  // must still leave none of the eight stored bytes behind.
  none.fullName = "x";
  srecSetLogonData(*r2, none);
  ASSERT_EQ(srecSaveChanged(*r2, h), 0);
  EXPECT_TRUE(item(h, ITEM_PASSWORD).empty());
}

TEST_F(RecordTest, DefaultSessionIsTheDataFoldersOwnFile) {
  struct {
    std::string name;
    bool isDefault;
  } cases[] = {{"default.zts", true}, {"Default.zts", false}, {"other.zts", false}};
  // The comparison minds upper and lower case: Default.zts in the same folder is an ordinary
  // session.
  for (auto& c : cases) {
    path_ = dir_ + "/" + c.name;
    auto r = load(file());
    EXPECT_EQ(srecIsDefaultSession(*r), c.isDefault) << c.name;
  }
}

TEST_F(RecordTest, UsageStatisticsAndGuid) {
  uint32_t now = 1000;
  // The clock reads the local variable by reference, so assigning to now moves the time for the
  // calls that follow.
  g_usageClock = [&] { return now; };
  SFHANDLE h = file();
  UsageStats u = usageCreate(h);
  EXPECT_EQ(u.created, 1000u);
  EXPECT_EQ(u.item88, -1);
  ASSERT_EQ(usageSaveChanged(u, h), 0);
  // A newly created set of statistics counts as changed, so the first save writes it with the time
  // 1000.
  EXPECT_EQ(plat::getU32(item(h, ITEM_USAGE_CHANGED).data()), 1000u);
  now = 2000;
  ASSERT_EQ(usageSaveChanged(u, h), 0);  // nothing changed: item 82 stays
  EXPECT_EQ(plat::getU32(item(h, ITEM_USAGE_CHANGED).data()), 1000u);

  // Three calls of 60 add up to 180 in the total, while the last duration is replaced each time
  // and stays 60.
  for (int call = 0; call < 3; ++call) {
    usageSetLastConnected(u);
    usageSetConnectCount(u, usageGetConnectCount(u) + 1);
    usageAddCallDuration(u, 60);
  }
  usageSetFilesTransferred(u, 12);
  ASSERT_EQ(usageSaveChanged(u, h), 0);
  UsageStats back = usageCreate(h);
  EXPECT_EQ(back.connectCount, 3u);
  EXPECT_EQ(back.totalConnectTime, 180);
  EXPECT_EQ(back.lastDuration, 60);
  EXPECT_EQ(back.filesTransferred, 12u);
  EXPECT_EQ(back.lastChanged, 2000u);
  // The test clock refers to a local variable, so it has to be replaced before the function
  // returns.
  g_usageClock = [] { return uint32_t(::time(nullptr)); };

  // A missing GUID is made but not written until the next save.
  SessionGuid g;
  guidLoad(g, h);
  EXPECT_FALSE(g.guid.isNull());
  EXPECT_EQ(g.guidChanged, 1u);
  EXPECT_TRUE(item(h, ITEM_GUID).empty());
  ASSERT_EQ(guidSaveChanged(g, h), 0);
  EXPECT_EQ(g.guidChanged, 0u);
  SessionGuid again;
  // The second load finds the stored GUID, so it makes none and has nothing to save.
  guidLoad(again, h);
  EXPECT_EQ(again.guid, g.guid);
  EXPECT_EQ(again.guidChanged, 0u);
}

// Item 392 keeps the recorder's names as one list (zeros between them) through a save; an old
// single name reads as a list of one. The recording's own logon fields are kept in memory and
// never mark the record changed.
TEST_F(RecordTest, RecordedScriptNamesKeepTheirListAndRecordingFieldsStayInMemory) {
  SFHANDLE h = file();
  sfPutSessionItem(h, ITEM_RECORDER_SCRIPT, 8, "old.qbs");
  auto r = load(h);
  EXPECT_EQ(r->recorderScriptFile.text(), "old.qbs");
  // The length is given because the text has a zero inside: 7 + 1 + 7 = 15. Without it the string
  // would end after the first name.
  r->recorderScriptFile.setText(std::string("new.qbs\0old.qbs", 15));
  srecMarkRecorderScriptChanged(*r);
  LogonData d = srecGetLogonData(*r);
  d.recording = 1;
  d.skipEvents = 2;
  d.recordedScriptFile = "/tmp/x.qbs";
  const uint32_t before = r->changeBits & SREC_LOGON;
  srecSetLogonData(*r, d);
  EXPECT_EQ(before, r->changeBits & SREC_LOGON);
  EXPECT_EQ(1, srecGetLogonData(*r).recording);
  EXPECT_EQ(2, srecGetLogonData(*r).skipEvents);
  EXPECT_EQ("/tmp/x.qbs", srecGetLogonData(*r).recordedScriptFile);
  ASSERT_EQ(srecSaveChanged(*r, h), 0);
  const std::vector<uint8_t> stored = item(h, ITEM_RECORDER_SCRIPT);
  // The stored form carries one more zero at its end, 16 bytes in all, which the reload takes off
  // again.
  EXPECT_EQ(std::string("new.qbs\0old.qbs\0", 16), std::string(stored.begin(), stored.end()));
  reopen();
  auto back = load(file());
  EXPECT_EQ(back->recorderScriptFile.text(), std::string("new.qbs\0old.qbs", 15));
}
