// Capture commands against the real engine (its capture file), the screen snapshot, and the
// ASCII Setup dialog's number rules and spins.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "svc_fixture.h"
#include "termsvc/dialogs.h"
#include "termsvc/entry.h"
#include "ztutil/texts.h"

using namespace termsvc;
using svctest::readFile;

TEST(CaptureWord, Commands) {
  const uint16_t capturing = CAPT_CAPTURING | CAPT_LINES | CAPT_OVERWRITE;
  // The last two rows are commands outside the four known ones: the word comes back as it was and
  // nothing is to be stored.
  struct {
    uint16_t stored;
    uint32_t command;
    uint16_t sent;
    bool store;
  } cases[] = {
      {capturing, ID_CAPT_PAUSE, capturing | CAPT_PAUSED, true},
      {capturing | CAPT_PAUSED, ID_CAPT_RESUME, capturing, true},
      {capturing, ID_CAPT_SNAPSHOT, capturing | CAPT_SNAPSHOT, false},  // never stored with 0x800
      {capturing | CAPT_PAUSED, ID_CAPT_STOP, CAPT_LINES | CAPT_OVERWRITE, true},
      {capturing, 0, capturing, false},
      {capturing, 33188, capturing, false},
  };
  for (auto& c : cases) {
    bool store = false;
    EXPECT_EQ(captWordFor(c.stored, c.command, &store), c.sent) << c.command;
    EXPECT_EQ(store, c.store) << c.command;
  }
  // Pause then Resume leaves the word as it was.
  bool store;
  EXPECT_EQ(captWordFor(captWordFor(capturing, ID_CAPT_PAUSE, &store), ID_CAPT_RESUME, &store), capturing);
  // The word lies low byte first, so 0x8201 shows as 01 and then 82.
  std::vector<uint8_t> b = captRequestBlock(0x8201, "/tmp/x.txt");
  ASSERT_EQ(b.size(), 268u);
  EXPECT_EQ(b[0], 13);
  EXPECT_EQ(b[4], 0x01);
  EXPECT_EQ(b[5], 0x82);
  // The string is read up to the first zero, so this also checks that the path is closed.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 6)), "/tmp/x.txt");
}

TEST(AsciiSetup, WaitCharacterAndSpins) {
  // "0D" is refused though its digits are hexadecimal, because without the h the number is read as
  // decimal; "h" alone has no digits.
  struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {{"", true, 0},     {"0Dh", true, 13},  {"1bH", true, 27}, {"13", true, 13},
               {"0D", false, 0},  {"h", false, 0},    {"12x", false, 0}, {"FFh", true, 255}};
  for (auto& c : cases) {
    // Starts at a value that is not in the table, so an accepted text has to have set it, the
    // empty one to 0 as well.
    uint32_t v = 99;
    EXPECT_EQ(parseWaitChar(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  struct {
    uint32_t value;
    const char* shown;
  } shown[] = {{13, "0Dh"}, {0, "00h"}, {255, "FFh"}, {256, "0Dh"}, {70000, "0Dh"}};
  for (auto& s : shown) EXPECT_EQ(formatWaitChar(s.value), s.shown) << s.value;
  struct {
    int spin, buddy;
  } buddies[] = {{1264, 2044}, {1265, 2045}, {1266, 2046}, {1267, 2047}, {1300, 1300}};
  for (auto& b : buddies) EXPECT_EQ(tdlgAsciiSpinBuddy(b.spin), b.buddy);
  // A negative delta counts up. The second and third rows stand at the ends of their ranges and do
  // not move.
  struct {
    int value, delta, lo, hi, result;
  } steps[] = {{4999, -1, 0, 5000, 5000}, {5000, -1, 0, 5000, 5000}, {0, 1, 0, 500, 0}, {10, 1, 0, 20, 9}};
  for (auto& s : steps) EXPECT_EQ(spinStep(s.value, s.delta, s.lo, s.hi), s.result);
}

namespace {
// A session and a catcher for message boxes, new for each test. A failed session stops the test in
// SetUp, before the body uses it.
struct Capture : ::testing::Test {
  svctest::Session s;
  testenv::Boxes boxes;
  void SetUp() override {
    ASSERT_TRUE(s.c);
    boxes.install();
  }
};
}  // namespace

TEST_F(Capture, StartWritesWhatArrivesAndStopEndsIt) {
  // This stored state is what the dialog must show as its first choices, checked through action(1)
  // and mode(3) below.
  session::srecSetCaptureState(*s.c->record, int16_t(CAPT_OVERWRITE | CAPT_RAW));
  svctest::onModal<CaptureDialog>([&](CaptureDialog* d) {
    EXPECT_TRUE(d->action(1)->isChecked());
    EXPECT_TRUE(d->mode(3)->isChecked());
    d->name()->setEditText("session log");
    d->makeDefault()->setChecked(true);
    d->grab().save(testenv::screenshotDir() + "/capture-to-file.png");
    // Buttons are found by their object name, which is the control's number as text.
    d->findChild<QPushButton*>("1")->click();
  });
  // The handler has to be in place before this call, which does not return until the dialog has
  // ended.
  ASSERT_EQ(captCmdStart(*s.c, nullptr), 1);
  uint16_t word = uint16_t(session::srecGetCaptureState(*s.c->record));
  // The start adds the capturing bit to the action and mode chosen in the dialog.
  EXPECT_EQ(word, CAPT_CAPTURING | CAPT_RAW | CAPT_OVERWRITE);
  // The name got ".txt" and is kept relative to the session's folder.
  EXPECT_EQ(session::srecGetActiveCaptureFile(*s.c->record), "session log.txt");
  // The ticked default box saved the choice too, without the capturing bit, so a later session
  // would not begin as if a capture were running.
  EXPECT_EQ(uint16_t(session::srecGetSavedCaptureState(*s.c->record)), CAPT_RAW | CAPT_OVERWRITE);
  // While a capture runs unpaused, Pause and Stop are open, and Resume and a second Start are not.
  struct {
    uint32_t command;
    bool pause, resume, stop;
  } enabling[] = {{0, true, false, true}};
  for (auto& e : enabling) {
    EXPECT_EQ(termsvcCommandEnabled(*s.c, ID_CAPT_PAUSE), e.pause);
    EXPECT_EQ(termsvcCommandEnabled(*s.c, ID_CAPT_RESUME), e.resume);
    EXPECT_EQ(termsvcCommandEnabled(*s.c, ID_CAPT_STOP), e.stop);
    EXPECT_FALSE(termsvcCommandEnabled(*s.c, ID_CAPT_START));
  }
  ASSERT_TRUE(s.hostSends("captured text\r\n", "captured text"));
  EXPECT_EQ(captCmd(*s.c, nullptr, ID_CAPT_PAUSE), 0);  // the engine's answer to a pause is 0
  EXPECT_TRUE(termsvcCommandEnabled(*s.c, ID_CAPT_RESUME));
  // Waits until the text has arrived while the capture is still paused; resuming sooner could let
  // it into the file.
  ASSERT_TRUE(s.hostSends("paused text\r\n", "paused text"));
  captCmd(*s.c, nullptr, ID_CAPT_RESUME);
  ASSERT_TRUE(s.hostSends("after\r\n", "after"));
  EXPECT_EQ(captCmd(*s.c, nullptr, ID_CAPT_STOP), 1);
  // Stop took away the capturing bit and left mode and action for the next start.
  EXPECT_EQ(uint16_t(session::srecGetCaptureState(*s.c->record)), CAPT_RAW | CAPT_OVERWRITE);
  std::string file = readFile(s.dir + "/session log.txt");
  EXPECT_NE(file.find("captured text"), std::string::npos);
  EXPECT_EQ(file.find("paused text"), std::string::npos);
  EXPECT_NE(file.find("after"), std::string::npos);
  // An empty name only beeps and keeps the dialog.
  bool stayed = false;
  svctest::onModal<CaptureDialog>([&](CaptureDialog* d) {
    d->name()->setEditText("");
    d->findChild<QPushButton*>("1")->click();
    stayed = d->isVisible();
    // The refused click leaves the dialog open, so it has to be ended here or captCmdStart would
    // not return.
    d->reject();
  });
  EXPECT_EQ(captCmdStart(*s.c, nullptr), 0);
  EXPECT_TRUE(stayed);
}

TEST_F(Capture, SnapshotReplacesALongerFile) {
  ASSERT_TRUE(s.hostSends("snap one\r\nsnap two", "snap two"));
  std::string path = s.dir + "/snap.txt";
  // Every row of the screen, the empty ones too, each but the last with CR LF.
  std::string screen = "snap one\r\nsnap two";
  // Two rows hold text and 22 are empty; with the break between the first two that makes 23 breaks
  // for 24 rows.
  for (int i = 0; i < 22; ++i) screen += "\r\n";
  // The screen's text is 62 bytes long, so any rest of these 5000 would be seen in the comparison.
  svctest::writeFile(path, std::string(5000, 'o'));
  EXPECT_EQ(captSnapshot(*s.c, path, CAPT_OVERWRITE), 0);
  EXPECT_EQ(readFile(path), screen);
  EXPECT_EQ(captSnapshot(*s.c, path, CAPT_APPEND), 0);
  EXPECT_EQ(readFile(path), screen + screen);
  std::string written;
  // The file exists, so the sequence action must choose another name and report it through the
  // last argument.
  EXPECT_EQ(captSnapshot(*s.c, path, CAPT_RENAME_SEQ, &written), 0);
  EXPECT_NE(written, path);
  EXPECT_EQ(readFile(written), screen);
  // Through the dialog's Snapshot button, which ends it.
  svctest::writeFile(path, std::string(5000, 'o'));
  svctest::onModal<CaptureDialog>([&](CaptureDialog* d) {
    d->name()->setEditText("snap.txt");
    d->action(1)->setChecked(true);
    d->findChild<QPushButton*>("1285")->click();
  });
  // 0, because a snapshot starts no capture.
  EXPECT_EQ(captCmdStart(*s.c, nullptr), 0);
  EXPECT_EQ(readFile(path), screen);
}

TEST_F(Capture, AsciiSetupShowsAndStoresTheLinkOptions) {
  ztutil::AsciiOptions o;
  o.waitForChar = true;
  o.waitChar = 0x11;
  o.lineDelayMs = 4999;
  o.charDelayMs = 20;
  o.tabSpaces = 4;
  o.localEcho = true;
  ztutil::linkSetAsciiOptions(s.c->link, o);
  ztutil::TranslationOptions t;
  t.tableFile = "/tables/DEFAULT.TRN";
  ztutil::linkSetTranslation(s.c->link, t);
  // Kept so that the dialog can be told to set the opposite, which shows a change whichever way
  // the engine started.
  bool lineWrapBefore = s.src().lineWrap();
  svctest::onModal<AsciiSetupDialog>([&](AsciiSetupDialog* d) {
    EXPECT_EQ(shell::g_helpContext, 53252u);
    EXPECT_EQ(d->waitChar()->text(), "11h");
    EXPECT_TRUE(d->check(1260)->isChecked());
    EXPECT_TRUE(d->check(1255)->isChecked());
    EXPECT_EQ(d->spin(2045)->value(), 4999);
    EXPECT_EQ(d->spin(2047)->value(), 4);
    // Spins stay inside their ranges.
    struct {
      // Qt's stepBy stops at the end of the range: 4999 + 5 gives 5000 and 4 + 30 gives 20. This
      // differs from spinStep, which drops such a step.
      int id, steps, value;
    } spins[] = {{2045, 5, 5000}, {2044, -30, 0}, {2047, 30, 20}, {2046, 30, 20}};
    for (auto& sp : spins) {
      d->spin(sp.id)->stepBy(sp.steps);
      EXPECT_EQ(d->spin(sp.id)->value(), sp.value) << sp.id;
    }
    d->grab().save(testenv::screenshotDir() + "/ascii-setup.png");
    // Hexadecimal digits without the final h: 1052, the dialog stays.
    d->waitChar()->setText("1B");
    d->findChild<QPushButton*>("1")->click();
    EXPECT_TRUE(d->isVisible());
    // Without an h this is decimal, so the same character that "1B" failed to give is now accepted
    // as 27.
    d->waitChar()->setText("27");
    d->check(1259)->setChecked(true);
    d->check(1256)->setChecked(true);
    d->check(1261)->setChecked(!lineWrapBefore);
    d->findChild<QPushButton*>("1")->click();
  });
  EXPECT_EQ(tdlgRunAsciiSetup(*s.c, nullptr), 1);
  // One box in all: the refused "1B" brought it and the accepted second click added none.
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, ztutil::utilText(1052));
  ztutil::AsciiOptions back = ztutil::linkGetAsciiOptions(s.c->link);
  EXPECT_EQ(back.waitChar, 27);
  EXPECT_EQ(back.lineDelayMs, 5000);
  // The spin 2044, stepped down by 30 from 20, stopped at 0.
  EXPECT_EQ(back.charDelayMs, 0);
  EXPECT_TRUE(back.uploadLineFeeds);
  EXPECT_TRUE(ztutil::linkGetTranslation(s.c->link).outgoing);
  // The table file was set before and is not touched in the dialog, so storing the other options
  // must not lose it.
  EXPECT_EQ(ztutil::linkGetTranslation(s.c->link).tableFile, "/tables/DEFAULT.TRN");
  // Line wrap is read back from the text source, not from the link's options.
  EXPECT_EQ(s.src().lineWrap(), !lineWrapBefore);
}
