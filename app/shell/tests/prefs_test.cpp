/*
 * Exercises loading, repairing, changing and saving the program preferences against a real profile
 * file in a temporary folder. The usual path is to load a ProgramPrefs, change fields, save with
 * change bits set, then read back through the raw profile items or a second load. Raw items go in
 * and out beneath the preferences code, so a test can seed stored bytes or see exactly what a save
 * left. The code under test also works on the globals g_prefs, g_pbFolders and g_dataFolder, so
 * these are set up and released around each test.
 */
#include <gtest/gtest.h>

#include "qt_env.h"
#include "shell/globals.h"
#include "shell/prefs.h"
#include "ztsf/ztsf.h"
#include "ztutil/list.h"

using namespace shell;

namespace {

struct PrefsTest : ::testing::Test {
  void SetUp() override {
    home = testenv::freshHome();
    // The data folder must be named before a load, because an empty profile takes it as its one
    // phonebook folder.
    g_dataFolder = (home + "/data").toStdString();
    QDir().mkpath(QString::fromStdString(g_dataFolder));
    boxes.install();
    profilePath = (home + "/TELVANE.PRF").toStdString();
    s = sfOpenSessionFile(profilePath.c_str());
    ASSERT_NE(s, 0u);
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, and then s is still 0. Tests that
    // reopen the profile assign the new handle to s, so the one closed here is the current one.
    if (s) sfCloseSessionFile(s);
    // Tests that load into g_prefs leave it to be freed here, while those with a local pointer
    // free it themselves. Clearing the global keeps the next TearDown from freeing it twice.
    prefsFree(g_prefs);
    g_prefs = nullptr;
    ztutil::listFree(g_pbFolders);
    g_pbFolders = nullptr;
  }
  // The profile's items, as the settings library keeps them: item (section << 16) | key.
  void put(uint32_t sec, uint32_t key, const std::vector<uint8_t>& b) {
    // The section fills the upper 16 bits and the key the lower ones: 5100 and 5102 are 0x13EC and
    // 0x13EE, which gives item 0x13EC13EE.
    ASSERT_EQ(sfPutSessionItem(s, (sec << 16) | key, uint32_t(b.size()), b.data()), SF_OK);
  }
  // Asks for the size with a null buffer first, then fetches the bytes. A missing item and an item
  // of length zero both come back as an empty vector.
  std::vector<uint8_t> get(uint32_t sec, uint32_t key) {
    uint32_t n = 0;
    if (sfGetSessionItem(s, (sec << 16) | key, &n, nullptr) != SF_OK) return {};
    std::vector<uint8_t> b(n);
    if (n) sfGetSessionItem(s, (sec << 16) | key, &n, b.data());
    return b;
  }
  bool has(uint32_t sec, uint32_t key) {
    uint32_t n = 0;
    return sfGetSessionItem(s, (sec << 16) | key, &n, nullptr) == SF_OK;
  }
  // A load fills the global folder list, so the one from an earlier load is freed first. The
  // caller owns the result. The check on the status does not stop the test, so after a failed load
  // the pointer may still be null.
  ProgramPrefs* load(SFHANDLE s) {
    ztutil::listFree(g_pbFolders);
    g_pbFolders = nullptr;
    ProgramPrefs* p = nullptr;
    EXPECT_EQ(prefsLoad(s, &p), 0);
    return p;
  }
  QString home;
  std::string profilePath;
  SFHANDLE s = 0;
  testenv::Boxes boxes;
};

// Builds a stored column list with the low byte first: 1 | 0x8000 is 0x8001 and becomes the bytes
// 01 80.
std::vector<uint8_t> cols(std::initializer_list<uint16_t> ids) {
  std::vector<uint8_t> b;
  for (uint16_t i : ids) {
    b.push_back(uint8_t(i));
    b.push_back(uint8_t(i >> 8));
  }
  return b;
}

TEST_F(PrefsTest, DefaultsOfAnEmptyProfile) {
  ProgramPrefs* p = load(s);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->columns4000.size(), 9u);
  EXPECT_EQ(p->columns5000.size(), 7u);
  EXPECT_EQ(p->columns5000.front(), 257 | 0x8000);
  EXPECT_EQ(p->wallpaper, 1);
  EXPECT_EQ(p->viewMode, 4096);
  EXPECT_EQ(p->restoreSessions, 1);
  EXPECT_EQ(p->displayMode, 33117);
  EXPECT_EQ(p->filterBlock, std::vector<uint8_t>(32, 0));
  // The data folder alone is scanned.
  EXPECT_EQ(prefsUnpackFolders(p->foldersBlock), std::vector<std::string>{g_dataFolder});
  EXPECT_EQ(ztutil::listTexts(g_pbFolders), std::vector<std::string>{g_dataFolder});
  // A default filled in for a missing item counts as a change, so its bit is already set after the
  // load.
  EXPECT_TRUE(p->changeBits & PCB_COLUMNS_4000);
  EXPECT_TRUE(p->changeBits & PCB_FOLDERS);
  EXPECT_TRUE(p->changeBits & PCB_VIEW_MODE);
  EXPECT_TRUE(p->changeBits & PCB_RESTORE);
  prefsFree(p);
}

TEST_F(PrefsTest, ColumnListIsRepairedAndWrittenBack) {
  // The stored list has the unknown column 17 and lacks column 3. The repair drops 17, keeps the
  // order of the rest and appends 3 with the 0x8000 bit, which makes nine entries again.
  put(5100, 5102, cols({1 | 0x8000, 17, 2, 4, 5, 6, 7, 8, 9 | 0x8000}));
  ProgramPrefs* p = load(s);
  std::vector<uint16_t> want = {1 | 0x8000, 2, 4, 5, 6, 7, 8, 9 | 0x8000, 3 | 0x8000};
  EXPECT_EQ(p->columns4000, want);
  EXPECT_TRUE(p->changeBits & PCB_COLUMNS_4000);
  // No bit is set by hand here: the repair itself has to mark the list, or the save would leave
  // the old bytes.
  ASSERT_EQ(prefsSave(p, s), 0);
  EXPECT_EQ(get(5100, 5102), cols({1 | 0x8000, 2, 4, 5, 6, 7, 8, 9 | 0x8000, 3 | 0x8000}));
  prefsFree(p);
}

TEST_F(PrefsTest, RoundTripOfEveryField) {
  ProgramPrefs* p = load(s);
  // The values differ from the defaults checked in the first test, so a field that was not stored
  // would show after the reload.
  p->wallpaper = 0;
  p->viewMode = 16384;
  p->sortOrder = 3;
  p->restoreSessions = 2;
  p->openSessions = {1, 2, 3, 4};
  p->displayMode = 33126;
  p->filterBlock = std::vector<uint8_t>(32, 7);
  p->startupProgram = "/opt/run/start.qbs";
  p->keyMapFile = "/home/u/keys.kbm";
  p->textViewer = "/usr/bin/less";
  p->protectOnMinimise = 1;
  p->alwaysSave = 1;
  // Needs more than 16 bits: cut to 16 it would come back as 70000 - 65536 = 4464.
  p->faxDelay = 70000;
  p->soundOptions = 3;
  ASSERT_NE(prefsSetPassword(p, "Secret1"), nullptr);
  // Assigning a member directly does not touch the change bits, so all of them are set to have
  // each field written.
  p->changeBits = 0xFFFFFFFF;
  ASSERT_EQ(prefsSave(p, s), 0);
  // The profile file itself was written: a fresh handle reads the same values.
  sfCloseSessionFile(s);
  s = sfOpenSessionFileEx(profilePath.c_str(), SF_OPEN_EXISTING);
  ASSERT_NE(s, 0u);
  // The profile never holds the password text.
  auto pw = get(5100, 5137);
  std::string stored(pw.begin(), pw.end());
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("Secret1"), std::string::npos);
  // The check ignores ASCII case, so an upper-cased copy would give the password away just as
  // well.
  EXPECT_EQ(stored.find("SECRET1"), std::string::npos);
  ProgramPrefs* q = load(s);
  EXPECT_EQ(q->wallpaper, 0);
  EXPECT_EQ(q->viewMode, 16384);
  EXPECT_EQ(q->sortOrder, 3);
  EXPECT_EQ(q->restoreSessions, 2);
  EXPECT_EQ(q->openSessions, p->openSessions);
  EXPECT_EQ(q->displayMode, 33126);
  EXPECT_EQ(q->filterBlock, p->filterBlock);
  EXPECT_EQ(q->startupProgram, p->startupProgram);
  EXPECT_EQ(q->keyMapFile, p->keyMapFile);
  EXPECT_EQ(q->textViewer, p->textViewer);
  EXPECT_EQ(q->protectOnMinimise, 1);
  EXPECT_EQ(q->alwaysSave, 1);
  EXPECT_EQ(q->faxDelay, 70000u);
  EXPECT_EQ(q->soundOptions, 3);
  // With all items present in the profile the load has no default to fill in, so nothing is marked
  // as changed.
  EXPECT_EQ(q->changeBits & ~uint32_t(0), 0u);
  EXPECT_TRUE(prefsHasPassword(q));
  prefsFree(p);
  prefsFree(q);
}

TEST_F(PrefsTest, PasswordIgnoresAsciiCaseOnly) {
  ProgramPrefs p;
  EXPECT_EQ(prefsCheckPassword(&p, "anything"), 1);  // no password set
  ASSERT_NE(prefsSetPassword(&p, "Modem42x"), nullptr);
  EXPECT_TRUE(p.changeBits & PCB_PASSWORD);
  // Case is folded but length counts: one character less or a trailing space is a mismatch, and so
  // is an empty entry once a password is set.
  struct {
    const char* typed;
    int ok;
  } cases[] = {{"Modem42x", 1}, {"MODEM42X", 1}, {"modem42x", 1}, {"Modem42", 0}, {"Modem42x ", 0}, {"", 0}};
  for (auto& c : cases) EXPECT_EQ(prefsCheckPassword(&p, c.typed), c.ok) << c.typed;
  std::string first = p.password;
  prefsSetPassword(&p, "Modem42x");
  EXPECT_NE(p.password, first);  // a fresh salt each time
  // An empty text takes the password away instead of storing a hash of it.
  prefsSetPassword(&p, "");
  EXPECT_EQ(prefsHasPassword(&p), 0);
  p.password = "not a hash";  // a damaged setting never matches
  EXPECT_EQ(prefsCheckPassword(&p, "not a hash"), 0);
}

TEST_F(PrefsTest, FolderThatDoesNotFitIsRefusedNotCut) {
  // prefsStorePbFolders works on g_prefs, so the loaded preferences have to be the global ones.
  g_prefs = load(s);
  ztutil::UtilList* list = ztutil::listCreate();
  std::string big(250, 'a');
  std::vector<std::string> folders;
  for (int i = 0; i < 40; ++i) {  // 40 * 254 bytes: beyond the 8100-byte block
    // The number at the end makes the folders differ, so a cut or misplaced entry fails the
    // comparison below.
    std::string f = "/" + big + std::to_string(1000 + i);
    folders.push_back(f);
    ztutil::listAppendText(list, f.c_str());
  }
  EXPECT_FALSE(prefsStorePbFolders(list));
  // Although the call answers false, the leading folders that fit are in the block.
  auto kept = prefsUnpackFolders(g_prefs->foldersBlock);
  ASSERT_FALSE(kept.empty());
  EXPECT_LE(g_prefs->foldersBlock.size(), 8100u);
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], folders[i]);  // whole, never cut
  EXPECT_FALSE(boxes.shown.empty());
  // A stored block of the largest size is read whole.
  ASSERT_EQ(prefsSave(g_prefs, s), 0);
  ProgramPrefs* q = load(s);
  EXPECT_EQ(prefsUnpackFolders(q->foldersBlock), kept);
  prefsFree(q);
  // Storing does not take over the list; it still belongs to the test.
  ztutil::listFree(list);
}

TEST_F(PrefsTest, AddingFolders) {
  g_prefs = load(s);
  // Counts are compared with this starting value because the load has already put the data folder
  // in the list.
  size_t before = size_t(ztutil::listCount(g_pbFolders));
  QString sub = home + "/pb";
  ASSERT_TRUE(QDir().mkpath(sub));
  EXPECT_TRUE(prefsAddPbFolder((sub + "/missing/a.zts").toStdString()));  // the nearest existing folder
  EXPECT_FALSE(prefsAddPbFolder((sub + "/b.zts").toStdString()));         // already there
  EXPECT_EQ(size_t(ztutil::listCount(g_pbFolders)), before + 1);
  EXPECT_EQ(ztutil::listTexts(g_pbFolders).back(), sub.toStdString());
  // A folder longer than an entry holds is refused with a message, not cut.
  QString deep = home + "/" + QString(200, 'z') + "/" + QString(100, 'w');
  // Each part of the path is short enough for a file name, so the folder can be created although
  // the whole path has more than 300 characters.
  ASSERT_TRUE(QDir().mkpath(deep));
  boxes.shown.clear();
  EXPECT_FALSE(prefsAddPbFolder((deep + "/a.zts").toStdString()));
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(size_t(ztutil::listCount(g_pbFolders)), before + 1);
  // Offering asks; No leaves the list alone.
  QString other = home + "/other";
  ASSERT_TRUE(QDir().mkpath(other));
  // Queued answers are used up before the recorder falls back to the default button, so this No
  // goes to the question asked next.
  boxes.answers = {plat::IDNO};
  boxes.shown.clear();
  EXPECT_FALSE(prefsOfferPbFolder((other + "/c.zts").toStdString()));
  // The question names the folder it would add.
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Add the folder " + other.toStdString() + " to the phonebook folders?");
  boxes.answers = {plat::IDYES};
  EXPECT_TRUE(prefsOfferPbFolder((other + "/c.zts").toStdString()));
  EXPECT_EQ(size_t(ztutil::listCount(g_pbFolders)), before + 2);
}

TEST_F(PrefsTest, SaveFailuresAreReportedWithTheirStatus) {
  ProgramPrefs* p = load(s);
  p->changeBits = PCB_FOLDERS | PCB_WALLPAPER | PCB_SOUNDS;
  // Stores soundOptions as two zero bytes, which the read-only step below expects to find
  // unchanged.
  ASSERT_EQ(prefsSave(p, s), 0);
  // A profile that cannot be written to: the first write fails, nothing follows, one report.
  sfCloseSessionFile(s);
  s = sfOpenSessionFileEx(profilePath.c_str(), SF_OPEN_READONLY);
  ASSERT_NE(s, 0u);
  p->soundOptions = 3;
  boxes.shown.clear();
  EXPECT_EQ(prefsSave(p, s), 1);
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(get(5100, 5141), (std::vector<uint8_t>{0, 0}));
  // A profile whose file cannot be replaced: the flush status is answered.
  sfCloseSessionFile(s);
  s = sfOpenSessionFile(profilePath.c_str());
  // The items can still be set in the open handle, and the failure comes when the file is written
  // out. That is why the status is SF_ERR_WRITE here and not the 1 of a refused item.
  ASSERT_EQ(sfSetSessionFileName(s, (home + "/no/such/folder/TELVANE.PRF").toUtf8().constData()), SF_OK);
  boxes.shown.clear();
  EXPECT_EQ(prefsSave(p, s), SF_ERR_WRITE);
  EXPECT_EQ(boxes.shown.size(), 1u);
  // A handle that is not open is a failure, not a silent success.
  EXPECT_EQ(prefsSave(p, 0), 1);
  // Starts as a pointer that is not null and is never followed, so the null afterwards must come
  // from the failed load.
  ProgramPrefs* none = reinterpret_cast<ProgramPrefs*>(1);
  EXPECT_EQ(prefsLoad(0, &none), -1);
  EXPECT_EQ(none, nullptr);
  prefsFree(p);
}

TEST_F(PrefsTest, WallpaperToggles) {
  g_prefs = load(s);
  // Loading an empty profile leaves bits set for its defaults; they are cleared so that a bit seen
  // later comes from the calls below.
  g_prefs->changeBits = 0;
  EXPECT_EQ(prefsSetWallpaper(1), 1);
  EXPECT_FALSE(g_prefs->changeBits & PCB_WALLPAPER);
  // The value 2 toggles and the answer is the new state: 1 becomes 0, then 0 becomes 1. Setting
  // the state it already has, as above, marks no change.
  EXPECT_EQ(prefsSetWallpaper(2), 0);
  EXPECT_TRUE(g_prefs->changeBits & PCB_WALLPAPER);
  EXPECT_EQ(prefsSetWallpaper(2), 1);
}

}  // namespace
