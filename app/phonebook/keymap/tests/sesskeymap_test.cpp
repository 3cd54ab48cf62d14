// Session key maps over real session files and a real engine: the map follows its session's
// keyboard-file item, No to the save question leaves the file as it was, a failed save keeps
// the old map; mapped keys send their macro text through the link to a line's far end, post
// menu commands and run files; typed keys reach the emulation once, in both cursor-key modes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "byte_diff.h"
#include "keymap/sesskeymap.h"
#include "session_line.h"
#include "platform/bytes.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "session/save.h"
#include "session/terminal_standin.h"
#include "ztutil/conn.h"

namespace fs = std::filesystem;
using namespace keymap;
using session::SessionContext;

namespace {

// Runs key maps inside session contexts against files in a scratch folder and checks the bytes on
// disk, the questions asked and the data sent. KeyMapTest installs hooks, services and a message
// box service, which the whole process shares, and resets them afterwards. A test opens a session
// by file name, or with openLine one connected to a line it can read, and reaches the map through
// mapOf. Expected files come from archiveOf, so they are compared with what the map's own store
// writes. A running line has to be closed before its context is freed.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> archiveOf(std::initializer_list<std::pair<uint16_t, std::string>> sends) {
  KeyList list;
  for (auto& [key, text] : sends) list.push_back(std::make_unique<SessMappedKey>(int16_t(key), MKA_SEND_TEXT, text, -1));
  ZTKBMapping map;
  map.setKeys(std::move(list));
  std::vector<uint8_t> out;
  map.store(out);
  return out;
}

// The cast is unchecked: keyMap must hold a CSessKeyMap. A null stays null, so a test can assert
// on the result.
CSessKeyMap* mapOf(SessionContext& c) { return static_cast<CSessKeyMap*>(c.keyMap); }

class KeyMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "sesskeymap-XXXXXX").string();
    dir = mkdtemp(t.data());
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    // Each question is recorded before it is answered, so a test can tell a Yes given in a box
    // from a Yes returned without asking.
    plat::setMessageBoxService([this](const plat::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return answer;
    });
    // The resets come first; done after kbmInstallSessionParts, they would wipe what it installs.
    session::sessionParts() = session::SessionParts{};
    keyMapServices() = KeyMapServices{};
    keyMapServices().dataFolder = [this] { return dir; };
    kbmInstallSessionParts();
  }
  void TearDown() override {
    // The line keeps a plain pointer to its context and stops the link through it, so it closes
    // before the contexts go. Contexts that a test has freed itself are still in the list and pass
    // through sessFreeContext a second time.
    line.close();
    for (auto& c : contexts) session::sessFreeContext(c);
    kbmFreeGlobalMap();
    session::keyMapHooks() = session::KeyMapHooks{};
    session::sessionParts() = session::SessionParts{};
    keyMapServices() = KeyMapServices{};
    // The service captures this fixture, so it has to be gone before the fixture is.
    plat::setMessageBoxService(nullptr);
    fs::remove_all(dir);
  }
  SessionContext* open(const std::string& name) {
    contexts.push_back(session::sessCreateContext(0, name.empty() ? "" : dir + "/" + name, false));
    return contexts.back().get();
  }
  SessionContext* openLine() {
    // The empty slot exists before the line opens, because open() puts the context there even when
    // a later step fails, and TearDown then frees it. The line holds one session at a time.
    contexts.push_back(nullptr);
    return line.open(contexts.back());
  }
  std::string dir;
  std::vector<std::string> boxes;
  int answer = plat::IDYES;
  std::vector<std::unique_ptr<SessionContext>> contexts;
  testline::SessionLine line;
};

}  // namespace

TEST_F(KeyMapTest, AChangedMapGoesToTheSessionsDefaultFileAndComesBack) {
  SessionContext* c = open("HOST.ZTS");
  ASSERT_TRUE(c && mapOf(*c));
  EXPECT_FALSE(mapOf(*c)->hasKeys());
  EXPECT_EQ(mapOf(*c)->GetDefaultFileName(), "HOST.KBM");
  EXPECT_EQ(session::sessAskToSave(*c, session::SAVE_REASON_CLOSE), plat::IDYES);
  EXPECT_TRUE(boxes.empty()) << "an unchanged map asks nothing";

  KeyList keys;
  keys.push_back(std::make_unique<SessMappedKey>(int16_t(0x8070), MKA_SEND_TEXT, "hello\r", -1));
  mapOf(*c)->setKeys(std::move(keys));
  mapOf(*c)->m_bModified = 1;
  // The map has no file name yet, so the save takes the default HOST.KBM in the session's folder
  // and puts that name into the record.
  ASSERT_EQ(session::sessSave(*c, 0), 0);
  EXPECT_EQ(boxes.size(), 1u) << "the changed map counts for the question";
  EXPECT_EQ(c->record->keyboardFile.text(), "HOST.KBM") << "kept without the session's folder";
  EXPECT_EQ(readFile(dir + "/HOST.KBM"), archiveOf({{0x8070, "hello\r"}}));
  EXPECT_FALSE(mapOf(*c)->m_bModified);

  // The first session goes before the file is opened again, so what the second one shows has come
  // from disk.
  session::sessFreeContext(contexts.back());
  SessionContext* again = open("HOST.ZTS");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->record->keyboardFile.text(), "HOST.KBM");
  EXPECT_EQ(mapOf(*again)->GetFileName(), dir + "/HOST.KBM");
  EXPECT_TRUE(kbmIsMapped(again, 0x8070));
  EXPECT_FALSE(mapOf(*again)->m_bModified);
  EXPECT_EQ(session::sessAskToSave(*again, session::SAVE_REASON_CLOSE), plat::IDYES);
  EXPECT_EQ(boxes.size(), 1u) << "loading the named file changes nothing";
}

TEST_F(KeyMapTest, TheItemHoldsNamesWithoutTheSessionsFolder) {
  SessionContext* c = open("S.ZTS");
  struct {
    std::string name, item, file;
  } cases[] = {
      {dir + "/a.kbm", "a.kbm", dir + "/a.kbm"},
      {"/elsewhere/b.kbm", "/elsewhere/b.kbm", "/elsewhere/b.kbm"},
      {"sub/c.kbm", "sub/c.kbm", dir + "/sub/c.kbm"},
      {dir + "x/d.kbm", dir + "x/d.kbm", dir + "x/d.kbm"},  // a folder that only starts alike
      {"", "", ""},
  };
  // One session takes the names in turn, so the change bits are cleared each round and the bit
  // seen belongs to this call. The folder is cut off as a whole path part: dir + "x/d.kbm" begins
  // with the same letters but has no separator after them, and keeps its full path.
  for (auto& t : cases) {
    SCOPED_TRACE(t.name);
    c->record->changeBits2 = 0;
    mapOf(*c)->SetFileName(t.name);
    EXPECT_EQ(c->record->keyboardFile.text(), t.item);
    EXPECT_EQ(mapOf(*c)->GetFileName(), t.file);
    EXPECT_NE(c->record->changeBits2 & session::SREC2_KEYBOARD, 0u) << "the item counts as changed";
  }
}

TEST_F(KeyMapTest, NoToTheQuestionLeavesTheFileAndTheMapAsTheyWere) {
  const auto before = archiveOf({{0x8070, "old"}});
  writeFile(dir + "/BBS.KBM", before);
  {
    // This first session is there to save the map's file name into BBS.ZTS, so that the next open
    // loads the map by itself.
    SessionContext* c = open("BBS.ZTS");
    mapOf(*c)->SetFileName(dir + "/BBS.KBM");
    ASSERT_EQ(session::sessSave(*c, session::SAVE_NO_ASK), 0);
    session::sessFreeContext(contexts.back());
  }
  SessionContext* c = open("BBS.ZTS");
  ASSERT_TRUE(kbmIsMapped(c, 0x8070));
  KeyList keys;
  keys.push_back(std::make_unique<SessMappedKey>(int16_t(0x8071), MKA_SEND_TEXT, "new", -1));
  mapOf(*c)->setKeys(std::move(keys));
  mapOf(*c)->m_bModified = 1;
  answer = plat::IDNO;
  // No has to reload the map from BBS.KBM as well as clear the flag: 0x8070 is back and 0x8071
  // gone while the session is still open.
  EXPECT_EQ(session::sessAskToSave(*c, session::SAVE_REASON_CLOSE), plat::IDNO);
  EXPECT_FALSE(mapOf(*c)->m_bModified);
  EXPECT_TRUE(kbmIsMapped(c, 0x8070)) << "back to what the file holds";
  EXPECT_FALSE(kbmIsMapped(c, 0x8071));
  session::sessFreeContext(contexts.back());  // the close: nothing is written now
  EXPECT_EQ(readFile(dir + "/BBS.KBM"), before);
}

TEST_F(KeyMapTest, AFailedSaveKeepsTheOldMapOnDisk) {
  const auto before = archiveOf({{0x8070, "old"}});
  writeFile(dir + "/BIG.KBM", before);
  SessionContext* c = open("BIG.ZTS");
  ASSERT_EQ(mapOf(*c)->Load(dir + "/BIG.KBM"), 1);
  KeyList keys;
  keys.push_back(std::make_unique<SessMappedKey>(int16_t(0x8070), MKA_SEND_TEXT, std::string(100000, 'x'), -1));
  mapOf(*c)->setKeys(std::move(keys));
  mapOf(*c)->m_bModified = 1;
  // Files may not grow past 4 KB while the map is written: the write fails midway.
  struct sigaction ignore {}, old {};
  // Writing past the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
  // the write fails with an error that Save can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit was{};
  getrlimit(RLIMIT_FSIZE, &was);
  rlimit small = was;
  // The hard limit stays as it was, so the old soft limit can be restored without privileges.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  int saved = mapOf(*c)->Save(dir + "/BIG.KBM");
  // Undone before the checks, since the limit holds for the whole process and would also hit other
  // files it writes.
  setrlimit(RLIMIT_FSIZE, &was);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(testsupport::byteDiff(readFile(dir + "/BIG.KBM"), before), "");
  EXPECT_TRUE(mapOf(*c)->m_bModified) << "the next save tries again";
  for (auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  EXPECT_EQ(mapOf(*c)->Save(dir + "/BIG.KBM"), 1);
  EXPECT_EQ(readFile(dir + "/BIG.KBM").size(), archiveOf({{0x8070, std::string(100000, 'x')}}).size());

  // A session save whose key map cannot be written: the save goes on, the map keeps its changes.
  mapOf(*c)->SetFileName(dir + "/missing/BIG.KBM");
  mapOf(*c)->m_bModified = 1;
  EXPECT_EQ(session::sessSave(*c, session::SAVE_NO_ASK | session::SAVE_EVERYTHING), 0);
  EXPECT_TRUE(mapOf(*c)->m_bModified);
  ASSERT_TRUE(mapOf(*c)->hasKeys());
  EXPECT_EQ((*mapOf(*c)->m_pKeys)[0]->m_strText.size(), 100000u);
}

TEST_F(KeyMapTest, FilesThatAreNoKeyMapOpenTheSessionWithAnEmptyMapAndStayOnDisk) {
  const std::string fixtures = std::string(TV_TEST_DATA_DIR) + "/kbm/";
  struct {
    std::string file;
    std::vector<uint8_t> bytes;  // empty: the fixture as it is
    std::vector<uint16_t> mapped, unmapped;
  } cases[] = {
      {"two_entries.kbm", {}, {0x8070, 0x8171}, {0x8071, 0x0070}},
      {"mixed_classes.kbm", {}, {0x8070, 0x8071}, {0x8072}},
      {"random.kbm", {0x13, 0x37, 0xFF, 0xFF, 0x00, 0x01, 0x02}, {}, {0x8070}},
      {"other.kbm", {0xFF, 0xFF, 0x00, 0x00, 0x07, 0x00, 'C', 'O', 'b', 'A', 'r', 'r', 'y', 0x00, 0x00}, {}, {0x8070}},
  };
  for (auto& t : cases) {
    SCOPED_TRACE(t.file);
    std::vector<uint8_t> bytes = t.bytes.empty() ? readFile(fixtures + t.file) : t.bytes;
    writeFile(dir + "/" + t.file, bytes);
    SessionContext* c = open("S.ZTS");
    // Set straight in the record, so the session's own map is not involved. kbmCreateSessionMap
    // then loads the named file into a separate map, which this test owns and deletes.
    c->record->keyboardFile.setText(t.file);
    CSessKeyMap* map = kbmCreateSessionMap(c);
    for (uint16_t k : t.mapped) {
      // kbmIsMapped looks in a context, so a bare one carries the map. Destroying it leaves the
      // map alone, which is why one map can serve several probes.
      SessionContext probe;
      probe.keyMap = map;
      EXPECT_TRUE(kbmIsMapped(&probe, k)) << k;
    }
    for (uint16_t k : t.unmapped) {
      SessionContext probe;
      probe.keyMap = map;
      EXPECT_FALSE(kbmIsMapped(&probe, k)) << k;
    }
    // Loading a bad file must not count as a change, or the session would have a map to save over
    // that file.
    EXPECT_FALSE(map->m_bModified);
    delete map;
    session::sessFreeContext(contexts.back());
    contexts.pop_back();
    EXPECT_EQ(readFile(dir + "/" + t.file), bytes);
  }
}

TEST_F(KeyMapTest, TheGlobalMapServesWithoutASession) {
  // Stands for the stored global name. The last check shows that loading and reloading do not
  // rewrite it with the folder in front.
  std::string setting = "keys.kbm";
  keyMapServices().globalFileName = [&] { return setting; };
  keyMapServices().setGlobalFileName = [&](const std::string& s) { setting = s; };
  writeFile(dir + "/keys.kbm", archiveOf({{0x8270, "x"}}));
  EXPECT_TRUE(kbmIsMapped(nullptr, 0x8270));
  EXPECT_FALSE(kbmIsMapped(nullptr, 0x8271));
  EXPECT_EQ(kbmGlobalMap()->GetFileName(), dir + "/keys.kbm");
  EXPECT_EQ(kbmGlobalMap()->GetDefaultFileName(), "TELVANE.KBM");
  writeFile(dir + "/keys.kbm", archiveOf({{0x8271, "y"}}));
  kbmReloadGlobalMap();
  EXPECT_TRUE(kbmIsMapped(nullptr, 0x8271));
  EXPECT_EQ(setting, "keys.kbm");
}

TEST_F(KeyMapTest, MappedKeysRunTheirActions) {
  SessionContext* c = openLine();
  ASSERT_TRUE(c);
  plat::registerClass({"KeyMapTestFrame", [](plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) {
                         return plat::defWindowProc(h, m, w, l);
                       }, 0});
  plat::HWND frame = plat::createWindow("KeyMapTestFrame");
  keyMapServices().mainWindow = [frame] { return uint32_t(frame); };
  std::vector<std::pair<void*, std::string>> runs;
  keyMapServices().runScriptOrProgram = [&](SessionContext* s, const std::string& f) {
    runs.emplace_back(s, f);
    return 1;
  };
  KeyList keys;
  keys.push_back(std::make_unique<SessMappedKey>(int16_t(0x8070), MKA_SEND_TEXT, "dir\r\x1b[0m", -1));
  keys.push_back(std::make_unique<SessMappedKey>(int16_t(0x8071), MKA_MENU_COMMAND, "&Edit|&Copy", 33148));
  keys.push_back(std::make_unique<SessMappedKey>(int16_t(0x8072), MKA_RUN, "logon.qbs", -1));
  keys.push_back(std::make_unique<SessMappedKey>(int16_t(0x8073), MKA_RUN, "", -1));
  keys.push_back(std::make_unique<SessMappedKey>(int16_t(0x8074), MKA_UNASSIGNED, "", -1));
  keys.push_back(std::make_unique<SessMappedKey>(int16_t(0x8070), MKA_SEND_TEXT, "never: the first entry wins", -1));
  mapOf(*c)->setKeys(std::move(keys));

  // An answer of 0 means the key was handled, even if it did nothing; a key outside the map comes
  // back as its own code. `runs` is the total so far, which is why it stays at 1 after 0x8072,
  // while `commands` is counted anew for each key.
  struct {
    uint16_t key;
    uint16_t answer;
    std::string sent;
    int commands;
    size_t runs;
  } cases[] = {
      {0x8070, 0, "dir\r\x1b[0m", 0, 0},
      {0x8071, 0, "", 1, 0},
      {0x8072, 0, "", 0, 1},
      {0x8073, 0, "", 0, 1},  // an empty file name runs nothing
      {0x8074, 0, "", 0, 1},  // unassigned: swallowed
      {0x8075, 0x8075, "", 0, 1},  // not mapped: the code comes back
  };
  for (auto& t : cases) {
    SCOPED_TRACE(t.key);
    EXPECT_EQ(kbmRunMappedKey(c, t.key), t.answer);
    // With nothing expected, received(0) still listens for about 100 ms, so stray bytes would
    // show.
    EXPECT_EQ(line.received(t.sent.size()), t.sent);
    int commands = 0;
    // Taking the messages out of the queue lets each round count those of its own key.
    for (plat::Msg m; plat::peekMessage(m, frame);) {
      EXPECT_EQ(m.message, plat::WM_COMMAND);
      EXPECT_EQ(m.wParam, 33148u);
      EXPECT_EQ(m.lParam, 0);
      ++commands;
    }
    EXPECT_EQ(commands, t.commands);
    EXPECT_EQ(runs.size(), t.runs);
  }
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, c);
  EXPECT_EQ(runs[0].second, "logon.qbs");
  plat::destroyWindow(frame);
}

TEST_F(KeyMapTest, TypedKeysReachTheEmulationOnce) {
  SessionContext* c = openLine();
  ASSERT_TRUE(c);
  ASSERT_TRUE(line.selectEmulation(111));  // VT100
  ASSERT_TRUE(line.keysToEmulation());
  // The emulation claims its cursor keys, not the characters.
  EXPECT_TRUE(kbmEmulationClaims(c, 0x8826));
  EXPECT_FALSE(kbmEmulationClaims(c, 0x0061));
  EXPECT_FALSE(kbmEmulationClaims(nullptr, 0x8826));

  struct {
    const char* modes;  // what the host sent before
    std::initializer_list<uint16_t> keys;
    std::string sent;
  } cases[] = {
      {"", {0x8826, 0x8828, 0x8827, 0x8825}, "\033[A\033[B\033[C\033[D"},
      {"\033[?1h", {0x8826, 0x8025}, "\033OA\033OD"},  // cursor-key mode
      {"\033[?1l", {0x8826}, "\033[A"},
      {"", {0x0061}, "a"},
      {"", {0x0061, 0x0062, 0x000D}, "ab\r"},
  };
  // The rows share one terminal and a mode stays until it is changed, so their order matters: the
  // second row turns cursor-key mode on and the third turns it off. 0x8826 therefore gives ESC [
  // A, then ESC O A, then ESC [ A again.
  for (auto& t : cases) {
    SCOPED_TRACE(t.sent);
    line.showOnTerminal(t.modes);
    EXPECT_TRUE(line.sendKeys(t.keys));
    // received() waits for the expected length and then a little longer, so a key delivered twice
    // would show up as extra bytes.
    EXPECT_EQ(line.received(t.sent.size()), t.sent);
  }
  // The outgoing table applies to typed characters, not to what the emulation makes of a key.
  std::array<int16_t, 256> in{}, out{};
  for (int i = 0; i < 256; ++i) in[size_t(i)] = out[size_t(i)] = int16_t(i);
  // -1 drops a character. The '[' entry would give the cursor key away if the table were applied
  // to it: ESC [ A would arrive as ESC { A. The four keys below give A, nothing, b and three
  // untouched bytes, five in all.
  out['a'] = 'A', out['x'] = -1, out['['] = '{';
  ztutil::linkSetTranslationTables(c->link, in, out);
  ztutil::linkSetTranslation(c->link, {false, true, ""});
  EXPECT_TRUE(line.sendKeys({'a', 'x', 'b', 0x8826}));
  EXPECT_EQ(line.received(5), "Ab\033[A");
  ztutil::linkSetTranslation(c->link, {false, false, ""});
  // Local echo still shows what the keys sent.
  ztutil::AsciiOptions o = ztutil::linkGetAsciiOptions(c->link);
  o.localEcho = true;
  ztutil::linkSetAsciiOptions(c->link, o);
  // Clears the screen and homes the cursor, so the echo starts in the first row, where the loop
  // looks for it.
  line.showOnTerminal("\033[2J\033[H");
  EXPECT_TRUE(line.sendKeys({'e', 'c', 'h', 'o'}));
  EXPECT_EQ(line.received(4), "echo");
  bool shown = false;
  // The engine thread draws the echo in its own time, so the screen is polled, 200 times 10 ms or
  // about 2 seconds at most.
  for (int i = 0; i < 200 && !shown; ++i) {
    auto rows = session::termScreenRows(*c);
    shown = !rows.empty() && rows[0].rfind("echo", 0) == 0;
    if (!shown) plat::sleepMs(10);
  }
  EXPECT_TRUE(shown);
}

TEST_F(KeyMapTest, NoEmulationKeysWhileNotConnected) {
  SessionContext* c = openLine();
  ASSERT_TRUE(c);
  ASSERT_TRUE(line.selectEmulation(111));
  ASSERT_TRUE(line.keysToEmulation());
  // Checked while the call is up, so that the false after the hang-up shows a change.
  EXPECT_TRUE(kbmEmulationClaims(c, 0x8826));
  ztutil::cnctHangUp(c->connection, 0);
  // The state may reach idle some time after cnctHangUp returns, so the test waits for it before
  // asking again.
  for (int i = 0; i < 200 && ztutil::cnctState(c->connection) != ztutil::CNCT_IDLE; ++i) plat::sleepMs(10);
  EXPECT_FALSE(kbmEmulationClaims(c, 0x8826));
}
