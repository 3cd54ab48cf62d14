#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "qt_env.h"
#include "shell/dialogs.h"
#include "shell/globals.h"
#include "shell/prefs.h"

using namespace shell;

namespace {

struct Dialogs : ::testing::Test {
  void SetUp() override {
    testenv::app();
    g_programFolder = TV_BIN_DIR;
    g_helpFile = g_programFolder + "/help/index.html";
    boxes.install();
  }
  testenv::Boxes boxes;
};

TEST_F(Dialogs, RunnerKeepsTheDepthAndReportsAMissingDialog) {
  EXPECT_EQ(uiModalDepth(), 0);
  auto* d = new QDialog;
  int depthInside = -1;
  QTimer::singleShot(0, d, [&] {
    depthInside = uiModalDepth();
    d->done(0);
  });
  EXPECT_EQ(uiDoDialog(d, "1833", nullptr), 0);
  EXPECT_EQ(depthInside, 1);
  EXPECT_EQ(uiModalDepth(), 0);
  delete d;
  EXPECT_EQ(uiDoDialog(nullptr, "1999", nullptr), -1);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].caption, "Internal Error");
  EXPECT_NE(boxes.shown[0].text.find("Couldn't load 1999"), std::string::npos);
  EXPECT_EQ(uiDrainMessages(), 0);  // an empty queue
}

TEST_F(Dialogs, ModelessRegistry) {
  EXPECT_EQ(uiModelessCount(), -1);
  QWidget a, b;
  uiRegisterModeless(&a, "a");
  uiRegisterModeless(&b, "b");
  EXPECT_EQ(uiModelessCount(), 2);
  QWidget stranger;
  EXPECT_EQ(uiUnregisterModeless(&stranger), 0);
  EXPECT_EQ(uiModelessCount(), 2);
  EXPECT_EQ(uiUnregisterModeless(&a), 1);
  EXPECT_EQ(uiUnregisterModeless(&b), 1);
  EXPECT_EQ(uiModelessCount(), -1);  // the last one frees the registry
  EXPECT_EQ(uiCreateModeless([] { return nullptr; }, "1892"), nullptr);
  EXPECT_EQ(boxes.shown.size(), 1u);
  uiUnregisterModeless(nullptr);
}

TEST_F(Dialogs, PasswordPromptAndConfirmation) {
  ProgramPrefs prefs;
  g_prefs = &prefs;
  {
    PasswordPromptDialog none(4, nullptr);
    none.onOK();  // no password set: OK with an empty field
    EXPECT_EQ(none.result(), 1);
  }
  prefsSetPassword(&prefs, "Kermit");
  PasswordPromptDialog p(1, nullptr);
  EXPECT_EQ(p.edit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(p.edit()->maxLength(), 25);
  p.edit()->setText("kERMIT");
  p.onOK();
  EXPECT_EQ(p.result(), 1);
  g_helpContext = 77;
  {
    PasswordConfirmDialog c("Kermit", nullptr);
    EXPECT_EQ(c.edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(g_helpContext, 53289u);
    c.edit()->setText("kermit");  // exact, case included
    c.onOK();
    EXPECT_EQ(c.result(), 0);
    EXPECT_EQ(boxes.shown.size(), 1u);
    c.edit()->setText("Kermit");
    c.onOK();
    EXPECT_EQ(c.result(), 1);
  }
  EXPECT_EQ(g_helpContext, 77u);
  g_prefs = nullptr;
}

TEST_F(Dialogs, EveryHelpContextOfTheShellHasAPage) {
  const uint32_t ids[] = {600, 53289, 53269, 53307, 1850, 57667, 0x50000 + 1523, 0x50000 + 1503, 0x50000 + 1408,
                          0x50000 + 1409, 0x50000 + 1410, 0x50000 + 1407, 0x50000 + 1221, 0x50000 + 1270, 0};
  for (uint32_t id : ids) {
    QString page = HelpWindow::pageFor(id);
    EXPECT_TRUE(QFileInfo::exists(page)) << id;
  }
  EXPECT_TRUE(HelpWindow::pageFor(600).endsWith("/600.html"));
  EXPECT_TRUE(HelpWindow::pageFor(0x50000 + 1503).endsWith("/controls.html"));
  ASSERT_TRUE(uiShowHelp(0x50000 + 1503, true));
  EXPECT_EQ(HelpWindow::instance()->shownContext(), 0x50000u + 1503);
  HelpWindow::destroyInstance();
}

TEST_F(Dialogs, F1OnAControlShowsItsTopic) {
  PasswordConfirmDialog c("x", nullptr);
  c.show();
  c.edit()->setFocus();
  QApplication::processEvents();
  QTest::keyClick(&c, Qt::Key_F1);
  ASSERT_NE(HelpWindow::instance(), nullptr);
  EXPECT_EQ(HelpWindow::instance()->shownContext(), 0x50000u + 1503);
  HelpWindow::destroyInstance();
}

TEST_F(Dialogs, AboutBoxSwitchesViews) {
  AboutDialog about(nullptr);
  about.show();
  QApplication::processEvents();
  auto* infoLine = about.findChild<QLabel*>("1233");
  auto* names = about.findChild<QLabel*>("1227");
  auto* button = about.findChild<QPushButton*>("1221");
  ASSERT_TRUE(infoLine && names && button);
  EXPECT_TRUE(about.infoView());
  EXPECT_TRUE(infoLine->isVisible());
  EXPECT_FALSE(names->isVisible());
  about.grab().save(testenv::screenshotDir() + "/about_box.png");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(about.infoView());
  EXPECT_FALSE(infoLine->isVisible());
  EXPECT_TRUE(names->isVisible());
  EXPECT_EQ(button->text(), "&Info");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(infoLine->isVisible());
  EXPECT_EQ(button->text(), "C&redits");
  about.toggleView();
  about.close();
  AboutDialog again(nullptr);
  EXPECT_TRUE(again.infoView());  // every opening starts with the information view
  auto* date = again.findChild<QLabel*>("1222");
  ASSERT_NE(date, nullptr);
  EXPECT_TRUE(QRegularExpression("^[A-Z][a-z]{2} [ 123]\\d \\d{4}$").match(date->text()).hasMatch()) << date->text().toStdString();
}

}  // namespace
