// Color Setup over a session's working settings block: system colours shown as their nearest
// palette entries, the targets and swatches, the samples, OK and Cancel, the language texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QRadioButton>

#include "qt_env.h"
#include "session/context.h"
#include "session/msgwindow.h"
#include "session/terminal_standin.h"
#include "shell/globals.h"
#include "shell/intl.h"
#include "termdialogs/colour_dialog.h"

using namespace termdialogs;

namespace {

// Gives each test a fresh context with a terminal and its settings block. A failed assertion in
// SetUp skips the test body, but TearDown still runs.
struct ColourSetup : ::testing::Test {
  void SetUp() override {
    testenv::app();
    session::sessionServices() = session::SessionServices{};
    // The palette belongs to the whole application and one test replaces it, so it is saved here
    // and restored in TearDown.
    savedPalette = QApplication::palette();
    c = session::sessCreateContext(0, "", false);
    ASSERT_TRUE(c);
    // The context gets the terminal as a raw pointer and the fixture keeps no owner. It is
    // attached before termSettings is asked for the block.
    c->terminal = session::termCreate(*c).release();
    settings = session::termSettings(*c);
    ASSERT_NE(settings, nullptr);
  }
  void TearDown() override {
    QApplication::setPalette(savedPalette);
    // LanguageTexts installs a reader that refers to its loop variable, so it must not outlive
    // that test.
    shell::intlSetReader(nullptr);
    session::sessFreeContext(c);
    session::sessionServices() = session::SessionServices{};
  }
  // Shows the dialog without running it modally, so the test can go on and drive it.
  std::unique_ptr<ColourSetupDialog> open() {
    auto d = std::make_unique<ColourSetupDialog>(*c);
    d->show();
    return d;
  }
  // Finds a button by its numeric object name and clicks it as a user would. The assertion leaves
  // only this helper, not the calling test.
  void click(QWidget* d, int id) {
    auto* b = d->findChild<QAbstractButton*>(QString::number(id));
    ASSERT_NE(b, nullptr) << id;
    b->click();
  }
  std::unique_ptr<session::SessionContext> c;
  utility::TerminalSettings* settings = nullptr;
  QPalette savedPalette;
};

}  // namespace

TEST(ColourPalette, NearestIndex) {
  struct Case {
    QColor colour;
    int index;
  } cases[] = {
      {QColor(0, 0, 0), 0},        {QColor(255, 255, 255), 15}, {QColor(192, 192, 192), 7},
      {QColor(128, 128, 32), 6},   {QColor(250, 250, 250), 15}, {QColor(10, 0, 120), 1},
      {QColor(212, 208, 200), 7},  {QColor(0, 0, 64), 0},  // a tie between 0 and 1 goes low
      {QColor(0, 0, 192), 9},      {QColor(64, 64, 64), 6},
      {QColor(255, 128, 0), 14},
  };
  // Expectations that don't stop the loop, with the colour in the message, let one run show every
  // wrong case.
  for (const Case& k : cases) EXPECT_EQ(colorNearestIndex(k.colour), k.index) << k.colour.name().toStdString();
}

// Colours above 15 stand for system colours: they open as the palette entries nearest to the
// current ones and OK without changes stores those indices.
TEST_F(ColourSetup, SystemColoursMapToTheirNearestEntries) {
  QPalette p = QApplication::palette();
  p.setColor(QPalette::Base, QColor(250, 250, 250));      // window: 15
  p.setColor(QPalette::Text, QColor(10, 0, 120));         // window text: 1
  p.setColor(QPalette::Highlight, QColor(0, 0, 200));     // active caption: 9
  p.setColor(QPalette::ButtonText, QColor(20, 20, 20));   // button text: 0
  p.setColor(QPalette::Button, QColor(212, 208, 200));    // button face: 7
  // Must come before open(), since the colours are matched when the dialog opens.
  QApplication::setPalette(p);
  // 16 is the first value past the palette's 0 to 15. These five bytes are the dialog's slots;
  // byte 15 gets the same value as a guard and must still hold it at the end.
  for (size_t off : {10, 11, 12, 13, 14}) settings->working.setByte(off, 16);
  settings->working.setByte(15, 16);  // chat background: not the dialog's
  auto d = open();
  // The order is background, text, bold for the terminal, and background, text for the backscroll.
  EXPECT_EQ(d->terminalChoices(), (std::array<int, 3>{15, 1, 9}));
  EXPECT_EQ(d->backscrollChoices(), (std::array<int, 2>{7, 0}));
  d->accept();
  struct Stored {
    ColourSlot slot;
    uint8_t value;
  } stored[] = {{COLOUR_TERM_BACKGROUND, 15}, {COLOUR_TERM_TEXT, 1}, {COLOUR_BOLD, 9},
                {COLOUR_BACK_TEXT, 0},        {COLOUR_BACK_BACKGROUND, 7}};
  for (const Stored& s : stored) EXPECT_EQ(settings->working.byteAt(colourOffset(s.slot)), s.value) << s.slot;
  EXPECT_EQ(settings->working.byteAt(15), 16);
}

// Clicks through targets and swatches and cancels, then opens a second dialog on the unchanged
// block and accepts.
TEST_F(ColourSetup, TargetsSwatchesSamplesOkAndCancel) {
  settings->working.setByte(colourOffset(COLOUR_TERM_BACKGROUND), 1);
  settings->working.setByte(colourOffset(COLOUR_TERM_TEXT), 14);
  settings->working.setByte(colourOffset(COLOUR_BOLD), 15);
  settings->working.setByte(colourOffset(COLOUR_BACK_TEXT), 0);
  settings->working.setByte(colourOffset(COLOUR_BACK_BACKGROUND), 7);
  const utility::TermSettingsBlock before = settings->working;
  // A marker value that the dialog must put back when it closes.
  shell::g_helpContext = 42;
  auto d = open();
  EXPECT_EQ(shell::g_helpContext, 60000u);
  // Both groups start at their text target.
  EXPECT_TRUE(d->findChild<QRadioButton*>("1356")->isChecked());
  EXPECT_TRUE(d->findChild<QRadioButton*>("1354")->isChecked());
  // Samples are pairs of text colour and background: 14 on 1.
  EXPECT_EQ(d->terminalSample(), std::make_pair(14, 1));
  // The first argument picks the group, true for the terminal and false for the backscroll.
  EXPECT_TRUE(d->swatchChosen(true, 14));
  EXPECT_TRUE(d->swatchChosen(false, 0));

  // Steps build on each other, each row giving the full state after its click. Terminal swatches
  // start at 1337 and backscroll ones at 1305, so 1337 + 12 gives the current terminal target
  // colour 12. Clicking a target alone changes no choice, though it can change the sample: 1356
  // brings the text colour 14 back in place of bold 12.
  struct Step {
    int click;
    std::array<int, 3> term;
    std::array<int, 2> back;
    std::pair<int, int> termSample, backSample;
  } steps[] = {
      {1357, {1, 14, 15}, {7, 0}, {15, 1}, {0, 7}},   // Bold: the sample shows the bold choice
      {1337 + 12, {1, 14, 12}, {7, 0}, {12, 1}, {0, 7}},
      {1353, {1, 14, 12}, {7, 0}, {12, 1}, {0, 7}},   // backscroll target: background
      {1305 + 3, {1, 14, 12}, {3, 0}, {12, 1}, {0, 3}},  // only the backscroll background
      {1356, {1, 14, 12}, {3, 0}, {14, 1}, {0, 3}},
      {1355, {1, 14, 12}, {3, 0}, {14, 1}, {0, 3}},
      {1337 + 4, {4, 14, 12}, {3, 0}, {14, 4}, {0, 3}},
  };
  for (const Step& s : steps) {
    click(d.get(), s.click);
    EXPECT_EQ(d->terminalChoices(), s.term) << s.click;
    EXPECT_EQ(d->backscrollChoices(), s.back) << s.click;
    EXPECT_EQ(d->terminalSample(), s.termSample) << s.click;
    EXPECT_EQ(d->backscrollSample(), s.backSample) << s.click;
  }
  // The target is now the background, so its colour 4 is marked and the text colour 14 no longer
  // is.
  EXPECT_TRUE(d->swatchChosen(true, 4));
  EXPECT_FALSE(d->swatchChosen(true, 14));
  ASSERT_TRUE(d->grab().save(testenv::screenshotDir() + "/colour-setup.png"));
  d->reject();
  EXPECT_TRUE(settings->working == before) << "Cancel leaves the block";
  EXPECT_EQ(shell::g_helpContext, 42u);

  // Cancel left the block alone, so this dialog starts again from background 1, text 14 and bold
  // 15.
  d = open();
  click(d.get(), 1357);
  click(d.get(), 1337 + 10);
  click(d.get(), 1353);
  click(d.get(), 1305 + 8);
  // Changed while the dialog is open: writing back a copy taken at opening would lose the 132.
  settings->working.setByte(9, 132);  // the other bytes of the words stay
  d->accept();
  EXPECT_EQ(settings->working.byteAt(colourOffset(COLOUR_BOLD)), 10);
  EXPECT_EQ(settings->working.byteAt(colourOffset(COLOUR_BACK_BACKGROUND)), 8);
  // The text target was never given a new colour, so OK must keep its 14.
  EXPECT_EQ(settings->working.byteAt(colourOffset(COLOUR_TERM_TEXT)), 14);
  EXPECT_EQ(settings->working.byteAt(9), 132);
}

// Runs one dialog per language setting and checks the spelling of the title and both group labels.
// With no language set, the texts are those of "enu".
TEST_F(ColourSetup, LanguageTexts) {
  struct Case {
    const char* language;
    QString title, choices;
    // AnyTerritory marks the cases whose locale isn't checked.
    QLocale::Territory territory;
  } cases[] = {
      {"eng", "Terminal Colour", "Colour choices:", QLocale::UnitedKingdom},
      {"enc", "Terminal Colour", "Colour choices:", QLocale::Canada},
      {"enu", "Color Setup", "Color choices:", QLocale::AnyTerritory},
      {nullptr, "Color Setup", "Color choices:", QLocale::AnyTerritory},
  };
  for (const Case& k : cases) {
    // Installed before open(), so the new dialog takes its texts from this case. Other keys get no
    // value.
    shell::intlSetReader([&](const std::string& key) -> std::optional<std::string> {
      if (key == "sLanguage" && k.language) return std::string(k.language);
      return std::nullopt;
    });
    auto d = open();
    EXPECT_EQ(d->windowTitle(), k.title) << (k.language ? k.language : "none");
    EXPECT_EQ(d->findChild<QLabel*>("1363")->text(), k.choices);
    EXPECT_EQ(d->findChild<QLabel*>("1364")->text(), k.choices);
    if (k.territory != QLocale::AnyTerritory) {
      EXPECT_EQ(d->locale().territory(), k.territory);
    }
    if (k.language && std::string(k.language) == "eng") {
      ASSERT_TRUE(d->grab().save(testenv::screenshotDir() + "/colour-setup-eng.png"));
    }
  }
}
