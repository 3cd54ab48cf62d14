// The emulation settings dialogs over a session's terminal settings: the dispatcher's table,
// the key-mode, cursor and option controls as tables, the character-set lists, Restore tabs
// then Cancel against the real engine, and the commit with a restart the engine refuses.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "platform/bytes.h"
#include "qt_env.h"
#include "session/context.h"
#include "session/link.h"
#include "session/msgwindow.h"
#include "session/terminal_standin.h"
#include "shell/globals.h"
#include "termdialogs/emulation_dialogs.h"
#include "ztutil/texts.h"

using namespace termdialogs;

namespace {

// Base fixture for tests that need terminal settings but no running engine. A session context gets
// a terminal attached by hand and no link is started, so a commit has nothing to send to. Tests
// write the working block, open a dialog over it, and read the block back after OK or Cancel.
struct EmulationDialogs : ::testing::Test {
  void SetUp() override {
    testenv::app();
    session::sessionServices() = session::SessionServices{};
    boxes.install();
    c = session::sessCreateContext(0, "", false);
    ASSERT_TRUE(c);
    // release() gives up the unique_ptr and leaves the raw pointer in the context, so the fixture
    // itself never deletes the terminal.
    c->terminal = session::termCreate(*c).release();
    settings = session::termSettings(*c);
    ASSERT_NE(settings, nullptr);
  }
  void TearDown() override {
    if (c) {
      // The plain fixture starts no link. This branch serves the derived engine fixture, whose
      // link has to stop before its context is freed.
      if (c->channel && c->channel->engineWindow) session::sessStopLink(*c);
      session::sessDestroyMsgWindow(*c);
      session::sessFreeContext(c);
    }
    session::sessionServices() = session::SessionServices{};
    // The hooks are process-wide, and some tests install a lambda that refers to a counter on
    // their own stack. Clearing them keeps a later test from calling into a dead frame.
    session::termApplyHooks() = {};
  }
  // A dialog for an emulation, shown (its controls set from the working block).
  std::unique_ptr<EmulationSettingsDialog> open(int id) {
    // The id goes into the working block before the dialog exists, so the block and the table row
    // name the same emulation. The other settings stay as the test stored them. Call it only with
    // ids that have a row, because the row is dereferenced even after the check on it has failed.
    settings->working.setEmulationId(uint16_t(id));
    const EmuDialogRow* row = emuDialogRow(id);
    EXPECT_NE(row, nullptr) << id;
    auto d = std::make_unique<EmulationSettingsDialog>(*c, *row);
    d->show();
    return d;
  }
  // Finds a child by object name, which is the control's number in decimal: 1801 is looked up as
  // "1801". A missing control marks the test failed but still returns null, so a test for absence
  // calls findChild itself.
  template <class T>
  T* control(QWidget* d, int id) {
    T* w = d->findChild<T*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  std::unique_ptr<session::SessionContext> c;
  // Not owned: it points at the settings of c's terminal and is good only while that context
  // lives.
  utility::TerminalSettings* settings = nullptr;
  testenv::Boxes boxes;
};

}  // namespace

TEST_F(EmulationDialogs, DispatcherTable) {
  struct Row {
    int id;
    QString caption;
    uint32_t help;
  } rows[] = {
      {101, "ANSI Terminal Settings", 53323},      {102, "CompuServe Terminal Settings", 53325},
      {110, "TTY Terminal Settings", 53333},       {104, "IBM 3101 Terminal Settings", 53327},
      {105, "IBM 3278 Terminal Settings", 53329},  {106, "RENX3278 Terminal Settings", 53331},
      {116, "WANG Terminal Settings", 53341},      {107, "TV925 Terminal Settings", 53335},
      {108, "TV950 Terminal Settings", 53335},     {111, "VT100 Terminal Settings", 53339},
      {112, "VT102 Terminal Settings", 53339},     {113, "VT220 Terminal Settings", 53339},
      {114, "VT320 Terminal Settings", 53339},     {115, "VT52 Terminal Settings", 53339},
      {118, "ADM3A Terminal Settings", 53321},     {123, "RIPscrip Terminal Settings", 61010},
      {124, "RIPscrip Terminal Settings", 61010},
  };
  // 777 is the help id of no row below, so the checks can tell the dialog's own value from the
  // restored one.
  shell::g_helpContext = 777;
  for (const Row& r : rows) {
    settings->working.setEmulationId(uint16_t(r.id));
    QString caption;
    uint32_t help = 0;
    // The run call blocks while the dialog is up, so the callback is armed first. It copies the
    // title and help context while they are in force, then rejects, which ends the call with 0. If
    // no dialog came up, caption and help would keep their empty and zero values and the
    // comparisons would fail.
    testenv::onNextModal([&](QWidget* w) {
      caption = w->windowTitle();
      help = shell::g_helpContext;
      static_cast<QDialog*>(w)->reject();
    });
    EXPECT_EQ(tdlgRunEmulationDialog(*c, nullptr), 0) << r.id;
    EXPECT_EQ(caption, r.caption) << r.id;
    EXPECT_EQ(help, r.help) << r.id;
    EXPECT_EQ(shell::g_helpContext, 777u) << r.id << ": the help context comes back";
  }
  // Emulations without a dialog get the notice box and answer 0.
  for (int id : {103, 109, 117, 119, 120, 121, 122, 0}) {
    // Cleared on each pass so that the count of one below belongs to this id alone.
    boxes.shown.clear();
    settings->working.setEmulationId(uint16_t(id));
    // The settings' own emulationId is set along with the block's, so both name the same emulation
    // without a dialog.
    settings->emulationId = id;
    EXPECT_EQ(tdlgRunEmulationDialog(*c, nullptr), 0) << id;
    ASSERT_EQ(boxes.shown.size(), 1u) << id;
    EXPECT_EQ(boxes.shown[0].text, "Under Construction!");
    EXPECT_EQ(boxes.shown[0].caption, "Terminal Settings");
  }
}

// The key mode is two bits of word 0, starting at bit 1. Each case stores a mode, opens the dialog
// and accepts it untouched. OK writes the mode of the ticked button, not the stored number: with
// emulation 111 a stored 2 ticks 1800, and OK turns it into 1. With 101, which has a button for
// mode 2, a stored 2 stays 2, while 3 falls back to 1249 and becomes 0.
TEST_F(EmulationDialogs, KeyModeTable) {
  struct Case {
    int emulation;
    uint32_t stored;
    int ticked;
    uint32_t written;  // after OK as it opened
  } cases[] = {
      {111, 0, 1801, 0}, {111, 1, 1800, 1}, {111, 2, 1800, 1},  // doorway in a two-button dialog
      {118, 2, 1239, 1}, {104, 0, 1474, 0}, {107, 3, 1757, 1},
      {101, 0, 1249, 0}, {101, 1, 1247, 1}, {101, 2, 1245, 2}, {101, 3, 1249, 0},
      {123, 2, 1687, 2}, {123, 1, 1688, 1},
  };
  for (const Case& k : cases) {
    // open() changes only the emulation id, so the mode stored here is what the dialog reads.
    settings->working.setBits(0, 1, 2, k.stored);
    auto d = open(k.emulation);
    EXPECT_TRUE(control<QRadioButton>(d.get(), k.ticked)->isChecked()) << k.emulation << " mode " << k.stored;
    d->accept();
    EXPECT_EQ(settings->working.bits(0, 1, 2), k.written) << k.emulation << " mode " << k.stored;
  }
  // Picking another button writes its mode; Cancel writes nothing.
  settings->working.setBits(0, 1, 2, 0);
  // The same change is made twice, once dropped and once accepted. The first half shows that
  // ticking a button leaves the working block alone until OK.
  auto d = open(101);
  control<QRadioButton>(d.get(), 1245)->setChecked(true);
  d->reject();
  EXPECT_EQ(settings->working.bits(0, 1, 2), 0u);
  d = open(101);
  control<QRadioButton>(d.get(), 1245)->setChecked(true);
  d->accept();
  EXPECT_EQ(settings->working.bits(0, 1, 2), 2u);
}

// The shape is two bits of word 0 from bit 3, and blink is the single bit 5. A shape without a
// button falls back to the one for 0: emulation 111 with shape 3 ticks 1799 and writes 0. Blink
// has to come through OK unchanged, whatever happens to the shape.
TEST_F(EmulationDialogs, CursorTable) {
  struct Case {
    int emulation;
    uint32_t shape, blink;
    int ticked;
    uint32_t written;
  } cases[] = {
      {111, 0, 1, 1799, 0}, {111, 1, 0, 1798, 1}, {111, 2, 1, 1799, 0}, {111, 3, 0, 1799, 0},
      {110, 1, 1, 1746, 1}, {118, 0, 0, 1240, 0},
      // TV925: "None" shows and keeps shape 2 (the panes draw it without height).
      {107, 2, 1, 1752, 2}, {107, 1, 0, 1751, 1}, {107, 3, 1, 1753, 0},
  };
  for (const Case& k : cases) {
    settings->working.setBits(0, 3, 2, k.shape);
    settings->working.setBits(0, 5, 1, k.blink);
    auto d = open(k.emulation);
    EXPECT_TRUE(control<QRadioButton>(d.get(), k.ticked)->isChecked()) << k.emulation << " shape " << k.shape;
    d->accept();
    EXPECT_EQ(settings->working.bits(0, 3, 2), k.written) << k.emulation << " shape " << k.shape;
    EXPECT_EQ(settings->working.bits(0, 5, 1), k.blink) << k.emulation;
  }
  // No "None" outside the TV925 dialog.
  auto d = open(111);
  // Asked of the dialog directly, since control() would fail the test for a control that is meant
  // to be absent.
  EXPECT_EQ(d->findChild<QRadioButton*>("1752"), nullptr);
}

// Each box shows its bit and OK writes it: ticking every box of a dialog sets exactly its bits.
TEST_F(EmulationDialogs, OptionBoxesAndGroups) {
  struct Case {
    int emulation;
    std::vector<int> boxes;
    uint32_t word0, word4;  // the bits the boxes carry
  } cases[] = {
      {113, {1792, 1791, 1796, 1787, 1788, 1794, 1793}, (1u << 13) | (1u << 12) | (1u << 11) | (1u << 20) | (1u << 10) | (1u << 14) | 1u, 0},
      {111, {1792, 1791, 1790, 1787}, (1u << 13) | (1u << 12) | (1u << 11) | (1u << 20), 0},
      {115, {1792, 1791}, (1u << 13) | (1u << 12), 0},
      {118, {1237, 1241, 1236, 1238}, (1u << 15) | (1u << 16) | (1u << 9) | 1u, 0},
      {104, {1461, 1463, 1464}, (1u << 17) | (1u << 18) | (1u << 16), 0},
      {110, {1743}, 1u << 6, 0},
      {123, {1681, 1678, 1684, 1679, 1682}, 0, (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 14)},
  };
  for (const Case& k : cases) {
    // Both words are cleared so that each box starts unticked and no bit set by the case before
    // can make this one pass.
    settings->working.setWord(0, 0);
    settings->working.setWord(4, 0);
    auto d = open(k.emulation);
    for (int id : k.boxes) {
      EXPECT_FALSE(control<QCheckBox>(d.get(), id)->isChecked()) << id;
      control<QCheckBox>(d.get(), id)->setChecked(true);
    }
    d->accept();
    // The mask removes what radio groups and blink own, because OK may write those too: 0x1E
    // covers key mode and cursor shape (bits 1 to 4), the next term bits 23 to 30 (turnaround),
    // the last one blink. Emulation 104 needs this, as its turnaround of 0 is written back as 13.
    // Its transmission bit 19 needs no mask, since a stored 0 stays 0.
    EXPECT_EQ(settings->working.word(0) & ~0x1Eu & ~(0xFFu << 23) & ~(1u << 5), k.word0) << k.emulation;
    EXPECT_EQ(settings->working.word(4), k.word4) << k.emulation;
    // Opened again over the block just written, which proves the reading direction as well: a box
    // tied to the wrong bit when reading would show up here.
    d = open(k.emulation);
    for (int id : k.boxes) EXPECT_TRUE(control<QCheckBox>(d.get(), id)->isChecked()) << k.emulation << " " << id;
  }
  // The destructive backspace reads as set for TTY only; CompuServe hides it and writes 0.
  settings->working.setBits(0, 6, 1, 1);
  auto d = open(105);
  EXPECT_FALSE(control<QCheckBox>(d.get(), 1475)->isChecked());
  d = open(102);
  EXPECT_TRUE(control<QCheckBox>(d.get(), 1743)->isHidden());
  d->accept();
  EXPECT_EQ(settings->working.bits(0, 6, 1), 0u);

  // Radio groups: turnaround, transmission, edit mode (value stored -> ticked -> written).
  struct Group {
    int emulation, first, width;
    uint32_t stored;
    int ticked;
    uint32_t written;
  } groups[] = {
      {104, 23, 8, 3, 1471, 3},   {104, 23, 8, 4, 1470, 4}, {104, 23, 8, 19, 1469, 19},
      {104, 23, 8, 13, 1472, 13}, {104, 23, 8, 0, 1472, 13}, {104, 23, 8, 77, 1472, 13},
      {104, 19, 1, 1, 1465, 1},   {104, 19, 1, 0, 1466, 0},
      {107, 7, 2, 1, 1754, 1},    {107, 7, 2, 2, 1755, 2},  {107, 7, 2, 3, 1756, 0},
  };
  for (const Group& g : groups) {
    settings->working.setBits(0, g.first, g.width, g.stored);
    auto dg = open(g.emulation);
    EXPECT_TRUE(control<QRadioButton>(dg.get(), g.ticked)->isChecked()) << g.emulation << " " << g.stored;
    dg->accept();
    EXPECT_EQ(settings->working.bits(0, g.first, g.width), g.written) << g.emulation << " " << g.stored;
  }
}

// The chosen set is kept as a one-byte code, in byte 5 for emulation 111 and in byte 4 for 113 and
// 114. The combo box shows the name that belongs to the code, and OK stores the code of the chosen
// name: 'B' shows as United States, and picking French writes 'R'.
TEST_F(EmulationDialogs, CharacterSetsAndIconFolder) {
  struct Case {
    int emulation;
    size_t byte;
    uint8_t stored;
    QString shown;   // empty: nothing selected
    QString pick;    // empty: leave it
    uint8_t written;
  } cases[] = {
      {111, 5, 'K', "German", "", 'K'},
      {111, 5, 'B', "United States", "French", 'R'},
      {111, 5, 0, "", "", 0},  // nothing selected: the stored value stays
      {113, 4, '<', "DEC Multinational", "United Kingdom", 'A'},
      {114, 4, 'Q', "French Canadian", "", 'Q'},
  };
  for (const Case& k : cases) {
    settings->working.setByte(k.byte, k.stored);
    auto d = open(k.emulation);
    auto* combo = control<QComboBox>(d.get(), 1795);
    // An index below zero means no selection. It becomes a null QString, which compares equal to
    // the empty text in the table.
    EXPECT_EQ(combo->currentIndex() < 0 ? QString() : combo->currentText(), k.shown) << k.emulation;
    if (!k.pick.isEmpty()) combo->setCurrentIndex(combo->findText(k.pick));
    d->accept();
    EXPECT_EQ(settings->working.byteAt(k.byte), k.written) << k.emulation;
  }
  // A list resource that does not load: an empty box, the stored set stays.
  utility::TerminalSettings fresh;
  // Marked as loaded while the list is empty, which is the state a failed load leaves. The box
  // then has no items, and OK must not write a code for "nothing selected" over the stored 'A'.
  settings->vt100SetsLoaded = true;
  settings->vt100Sets.clear();
  settings->working.setByte(5, 'A');
  auto d = open(111);
  EXPECT_EQ(control<QComboBox>(d.get(), 1795)->count(), 0);
  d->accept();
  EXPECT_EQ(settings->working.byteAt(5), 'A');

  settings->working.setIconFolder("/srv/icons");
  d = open(123);
  auto* folder = control<QLineEdit>(d.get(), 1685);
  EXPECT_EQ(folder->text(), "/srv/icons");
  // 300 characters are typed and 259 come back, so a longer folder name is cut, not refused, and
  // OK still goes through.
  folder->setText(QString(300, 'f'));
  d->accept();
  EXPECT_EQ(settings->working.iconFolder(), std::string(259, 'f'));
}

// Without an engine the commit still takes the working block (it reaches the engine at the next
// start); an unchanged block leaves the save-all flag as it was.
TEST_F(EmulationDialogs, CommitWithoutAnEngine) {
  int applied = 0;
  // The hook counts commits that reached an engine. It has to stay at 0 here although both commits
  // answer 1.
  session::termApplyHooks().applied = [&](session::SessionContext&) { ++applied; };
  settings->saveAll = false;
  EXPECT_EQ(session::temuApplySettings(*c), 1);
  EXPECT_FALSE(settings->saveAll);
  // One changed bit is enough to make the working block differ from the committed one. The commit
  // then copies it over and raises the save-all flag.
  settings->working.setBits(0, 13, 1, 1);
  EXPECT_EQ(session::temuApplySettings(*c), 1);
  EXPECT_TRUE(settings->committed == settings->working);
  EXPECT_TRUE(settings->saveAll);
  EXPECT_EQ(applied, 0);
}

// Screens of the dialogs, as a user sees them.
TEST_F(EmulationDialogs, Screenshots) {
  struct Shot {
    int id;
    const char* file;
  } shots[] = {{113, "emulation-settings-vt220.png"},  {111, "emulation-settings-vt100.png"},
               {115, "emulation-settings-vt52.png"},   {101, "emulation-settings-ansi.png"},
               {110, "emulation-settings-tty.png"},    {104, "emulation-settings-ibm3101.png"},
               {105, "emulation-settings-ibm3278.png"}, {107, "emulation-settings-tv925.png"},
               {118, "emulation-settings-adm3a.png"},  {123, "emulation-settings-ripscrip.png"}};
  // Gives the VT220 dialog a stored set to show. The VT100 dialog reads byte 5, which is left as
  // it was.
  settings->working.setByte(4, 'K');
  for (const Shot& s : shots) {
    auto d = open(s.id);
    // Fits the dialog to its contents first, because grab() draws it at whatever size it has.
    d->adjustSize();
    ASSERT_TRUE(d->grab().save(testenv::screenshotDir() + "/" + s.file)) << s.file;
  }
}

// Against the real engine: Restore tabs acts at once and Cancel keeps it; a commit whose
// restart the engine refuses is reported, answers 0 and sends nothing.
struct EmulationDialogsEngine : EmulationDialogs {
  // Stands in for the base SetUp instead of calling it, because this context needs a file path and
  // a started link. There is no termCreate call here, and the settings are asked for only after
  // the link is up.
  void SetUp() override {
    testenv::app();
    session::sessionServices() = session::SessionServices{};
    boxes.install();
    // mkdtemp overwrites the six X characters in place, so it needs a writable string and cannot
    // be given a temporary or a constant.
    std::string t = (std::filesystem::temp_directory_path() / "emudlg-XXXXXX").string();
    dir = mkdtemp(t.data());
    c = session::sessCreateContext(0, dir + "/host.zts", false);
    ASSERT_TRUE(c);
    ASSERT_EQ(session::sessStartLink(*c), 1);
    settings = session::termSettings(*c);
    ASSERT_NE(settings, nullptr);
  }
  void TearDown() override {
    // The base part goes first: it stops the link and frees the context while the session's folder
    // still exists.
    EmulationDialogs::TearDown();
    std::filesystem::remove_all(dir);
  }
  // Sends bytes to the engine as if they were to be displayed. The request is an 8-byte head, the
  // number 17 and then the length, followed by the data. The length leaves out the head: "\tZ\r\n"
  // has length 4 in a request of 12 bytes.
  void show(const std::string& bytes) {
    std::vector<uint8_t> req(8 + bytes.size());
    plat::putU32(req.data(), 17);
    plat::putU32(req.data() + 4, uint32_t(bytes.size()));
    std::memcpy(req.data() + 8, bytes.data(), bytes.size());
    ASSERT_EQ(session::engSendRequest(c->channel, req.data(), req.size()), 0);
  }
  // Screen rows are kept as a ring that starts at origin, so the row number wraps. With 24 rows
  // and origin 3, row 22 is at (3 + 22) % 24 = 1. Trailing blanks are cut so that tests can
  // compare just the visible text. An empty screen gives an empty string.
  std::string row(int r) {
    int origin = 0;
    auto rows = session::termScreenRows(*c, &origin);
    if (rows.empty()) return {};
    std::string s = rows[size_t((origin + r) % int(rows.size()))];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string dir;
};

TEST_F(EmulationDialogsEngine, RestoreTabsThenCancel) {
  settings->working.setEmulationId(111);
  // Commits first, so that the engine really runs 111 and the working block has nothing pending
  // when it is copied below.
  ASSERT_EQ(session::temuApplySettings(*c), 1);
  const utility::TermSettingsBlock before = settings->working;
  // The blanks before Z measure the first default stop, so the test need not know where it is. A
  // stop eight columns in, for instance, would give eight blanks and a Z.
  show("\tZ\r\n");  // where the emulation's own stops are
  const std::string defaults = row(0);
  ASSERT_EQ(defaults.back(), 'Z');
  show("\033[3g\033[2;3H\033H\r\tA");  // every stop cleared, one set at column 3
  ASSERT_EQ(row(1), "  A");
  auto d = open(111);
  // Leaves an option change pending, so that Cancel has something to drop. The restored tabs are
  // not part of the block and have to outlast it.
  control<QCheckBox>(d.get(), 1787)->setChecked(true);
  auto* restore = control<QPushButton>(d.get(), 1797);
  restore->click();
  EXPECT_EQ(restore->text().toStdString(), ztutil::utilText(3137));
  EXPECT_FALSE(restore->isEnabled());
  d->reject();
  EXPECT_TRUE(settings->working == before) << "Cancel changes no option";
  show("\r\n\tB");
  // The third row must equal the first with its Z replaced by B. With the single stop at column 3
  // still set it would read "  B".
  EXPECT_EQ(row(2), defaults.substr(0, defaults.size() - 1) + "B") << "the emulation's own stops are back";
}

TEST_F(EmulationDialogsEngine, ApplyWithAFailedRestart) {
  // The engine's own copy of the block, taken before the failures. Later fetches are compared with
  // this one and not with the working block, which does change.
  utility::TermSettingsBlock engineBefore;
  ASSERT_TRUE(session::termFetchEngineSettings(*c, &engineBefore));
  int applied = 0;
  session::termApplyHooks().applied = [&](session::SessionContext&) { ++applied; };

  // Two ways to be refused: 124 gets a list entry whose name the engine does not accept, and 121
  // gets no entry at all. Both have to end in the same message.
  struct Case {
    int32_t id;
    const char* listName;  // put into the emulation list under this id (null: none)
  } cases[] = {{124, "RIPX"}, {121, nullptr}};
  for (const Case& k : cases) {
    if (k.listName) {
      utility::EmulationListEntry e;
      std::strcpy(e.name, k.listName);
      e.id = k.id;
      settings->emulations.push_back(e);
    }
    boxes.shown.clear();
    settings->working.setEmulationId(uint16_t(k.id));
    // A change besides the id, so that a block sent by mistake would differ from the engine's. It
    // also stays in the working block through both failures, and the good commit further down is
    // expected to deliver it.
    settings->working.setBits(0, 20, 1, 1);
    EXPECT_EQ(session::temuApplySettings(*c), 0) << k.id;
    ASSERT_EQ(boxes.shown.size(), 1u) << k.id;
    EXPECT_NE(boxes.shown[0].text.find("There is no emulation named"), std::string::npos) << boxes.shown[0].text;
    utility::TermSettingsBlock engineNow;
    ASSERT_TRUE(session::termFetchEngineSettings(*c, &engineNow));
    EXPECT_TRUE(engineNow == engineBefore) << k.id << ": nothing was sent";
    EXPECT_EQ(applied, 0);
  }
  // A good restart sends the block after it.
  settings->working.setEmulationId(113);
  // Only the id was changed since the last refusal. The engine must now hold both 113 and bit 20,
  // and the hook must have run once in the whole test, for this commit.
  EXPECT_EQ(session::temuApplySettings(*c), 1);
  utility::TermSettingsBlock engineNow;
  ASSERT_TRUE(session::termFetchEngineSettings(*c, &engineNow));
  EXPECT_EQ(engineNow.emulationId(), 113);
  EXPECT_EQ(engineNow.bits(0, 20, 1), 1u);
  EXPECT_EQ(applied, 1);
  EXPECT_TRUE(settings->saveAll);
  // Cancel puts the committed block and the running emulation back.
  settings->working.setEmulationId(101);
  settings->working.setBits(0, 0, 1, 1);
  EXPECT_EQ(session::temuCancelSettings(*c), 0);
  EXPECT_EQ(settings->working.emulationId(), 113);
  EXPECT_EQ(settings->working.bits(0, 0, 1), 0u);
}
