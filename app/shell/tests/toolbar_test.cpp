/*
 * Checks toolbar arrays, the setup page that edits a bar's buttons, and the text helpers, using
 * widgets parented to one host. The page edits a working copy, which the tests read through
 * working(): SaveInfo moves the edit field into it, LoadInfo moves it back, and accept() hands it
 * to the bar. Saved arrays are read back through a second array with the same key.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "qt_env.h"
#include "shell/apptoolbar.h"

using namespace shell;

namespace {

struct Toolbars : ::testing::Test {
  // Qt needs a QApplication before the first QWidget, so host comes last. Arrays and pages are
  // locals of the test bodies and are gone before TearDown deletes host.
  void SetUp() override {
    testenv::app();
    testenv::freshHome();
    host = new QWidget;
  }
  void TearDown() override { delete host; }
  QWidget* host = nullptr;
};

TEST_F(Toolbars, SwitchingKindsKeepsTheMenuCommand) {
  CAppToolBarArray arr("Telvane/Session Toolbars");
  arr.SetOptions(TB_OPTION_MACRO);
  auto* bar = static_cast<CAppToolBar*>(arr.AddToolBar(host, "Session", defaultSessionToolbar()));
  ASSERT_NE(bar, nullptr);
  CAppTBSetup page(host, bar);
  page.OnInitDialog();
  EXPECT_TRUE(page.macroAllowed);
  page.select(1);  // 33192
  ASSERT_EQ(page.working()[1].command, 33192u);
  page.chooseKind(1);
  EXPECT_EQ(page.working()[1].command, ID_TOOL_SCRIPT);
  page.edit()->setText("/home/u/run.qbs");
  page.SaveInfo(1);
  // Going from script straight to macro must not replace the remembered command with
  // ID_TOOL_SCRIPT, or kind 0 could not bring back 33192.
  page.chooseKind(2);
  EXPECT_EQ(page.working()[1].command, ID_TOOL_MACRO);
  page.chooseKind(0);
  EXPECT_EQ(page.working()[1].kind, 0u);
  EXPECT_EQ(page.working()[1].command, 33192u);  // the original command is back
  page.chooseKind(1);
  page.chooseKind(0);
  EXPECT_EQ(page.working()[1].command, 33192u);
}

TEST_F(Toolbars, MacroTextInCaretNotation) {
  CAppToolBarArray arr("Telvane/Session Toolbars");
  arr.SetOptions(TB_OPTION_MACRO);
  auto* bar = static_cast<CAppToolBar*>(arr.AddToolBar(host, "Session", defaultSessionToolbar()));
  CAppTBSetup page(host, bar);
  page.OnInitDialog();
  page.select(0);
  page.chooseKind(2);
  // In caret notation ^M stands for code 13 ('M' is 77, less 64) and ^^ for a single caret, so 12
  // typed characters are stored as 10.
  page.edit()->setText("ATDT123^M^^x");
  page.SaveInfo(0);
  EXPECT_EQ(page.working()[0].text, std::string("ATDT123\r^x"));
  page.LoadInfo(0);
  EXPECT_EQ(page.edit()->text(), "ATDT123^M^^x");
  page.accept();
  EXPECT_EQ(bar->buttons()[0].text, std::string("ATDT123\r^x"));
  bar->press(0);
  EXPECT_EQ(GetCurrentButtonText(bar, 5), "ATDT1");
  EXPECT_EQ(CAppToolBarArray::lastArray(), &arr);
}

TEST_F(Toolbars, PhonebookBarsOfferNoMacro) {
  CAppToolBarArray arr("Telvane/Phonebook Toolbars");  // no option 256
  auto* bar = static_cast<CAppToolBar*>(arr.AddToolBar(host, "Phonebook", {33176, 33177}));
  CAppTBSetup page(host, bar);
  page.OnInitDialog();
  EXPECT_FALSE(page.macroAllowed);
  EXPECT_TRUE(page.macroButton()->isHidden());
  page.select(0);
  // Hiding the button is not enough: choosing kind 2 by a direct call must also leave the kind at
  // 0.
  page.chooseKind(2);
  EXPECT_EQ(page.working()[0].kind, 0u);
  EXPECT_EQ(GetCurrentButtonText(bar, 256), "");  // never pressed
}

TEST_F(Toolbars, TipTextIsCut) {
  ztmutilc::setCommandTextProvider([](uint32_t) { return QString("Tip\n") + QString(200, 'x'); });
  CAppToolBarArray arr("k");
  auto* bar = arr.AddToolBar(host, "B", {33188});
  QString t;
  // The provider's text has 204 characters. Sizes 0, 81 and 500 all give the 79-character limit,
  // while 10 further down gives 9, one less than the size.
  for (size_t size : {size_t(0), size_t(81), size_t(500)}) {
    ASSERT_TRUE(GetButtonTipText(&arr, bar, 33188, size, &t));
    EXPECT_EQ(t.size(), 79);
  }
  ASSERT_TRUE(GetButtonTipText(&arr, bar, 33188, 10, &t));
  EXPECT_EQ(t.size(), 9);
  QWidget other;
  EXPECT_FALSE(GetButtonTipText(&arr, &other, 33188, 0, &t));
  ztmutilc::setCommandTextProvider(nullptr);
}

TEST_F(Toolbars, ArraysAreSavedAndLoaded) {
  {
    // This array goes out of scope before the second one loads, so the values checked below come
    // from what Save stored.
    CAppToolBarArray arr("Telvane/Session Toolbars");
    auto* bar = arr.AddToolBar(host, "Session", defaultSessionToolbar());
    auto bs = bar->buttons();
    bs[0].kind = 2;
    bs[0].command = ID_TOOL_MACRO;
    bs[0].savedCommand = 33188;
    bs[0].text = "hi\r";
    bar->setButtons(bs);
    ASSERT_TRUE(arr.Save());
  }
  CAppToolBarArray again("Telvane/Session Toolbars");
  ASSERT_TRUE(again.Load(host));
  ASSERT_EQ(again.count(), 1);
  const auto& b = again.bar(0)->buttons();
  ASSERT_EQ(b.size(), defaultSessionToolbar().size());
  EXPECT_EQ(b[0].kind, 2u);
  EXPECT_EQ(b[0].savedCommand, 33188u);
  EXPECT_EQ(b[0].text, "hi\r");
  CAppToolBarArray none("Telvane/Nothing");
  EXPECT_FALSE(none.Load(host));
}

}  // namespace
