// The session's dialogs, offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "qt_env.h"
#include "sessionui/session_dialogs.h"

using namespace sessionui;

// Shows two session dialogs on contexts that have no session window, sets their controls as a user
// would, and checks what accepting leaves in the context. Controls are found by object names that
// are numbers, so a renumbered control makes findChild return null and the test crash. Each test
// also saves a picture of its dialog to the screenshot folder.
TEST(SessionDialogs, RuntimeDataStrings) {
  testenv::app();
  testenv::freshHome();
  auto c = session::sessCreateContext(0, "", true);
  ASSERT_TRUE(c);
  c->dataStrings.set(0, "first");
  c->dataStrings.set(11, "kept one");
  RuntimeDataStringsDialog d(*c);
  d.show();
  ASSERT_TRUE(testenv::waitFor([&] { return d.isVisible(); }));
  EXPECT_EQ(d.findChild<QLineEdit*>("1690")->text(), "first");
  EXPECT_EQ(d.findChild<QLineEdit*>("1693")->text(), "kept one");  // the twelfth field is string 11
  EXPECT_EQ(d.windowTitle(), "Runtime Data Strings");
  d.grab().save(testenv::screenshotDir() + "/runtime-data-strings.png");

  // Control numbers don't follow string numbers: 1690 is string 0, 1701 is string 1 and 1693 is
  // string 11. The 300 characters typed here come back as 255.
  d.findChild<QLineEdit*>("1701")->setText(QString(300, 'x'));  // string 1
  d.findChild<QLineEdit*>("1693")->clear();  // string 11 goes
  d.accept();
  ASSERT_TRUE(c->dataStrings.get(1));
  EXPECT_EQ(c->dataStrings.get(1)->size(), 255u);
  // An emptied field removes the string altogether instead of storing an empty one.
  EXPECT_FALSE(c->dataStrings.get(11));
  EXPECT_EQ(*c->dataStrings.get(0), "first");
  session::sessFreeContext(c);
}

TEST(SessionDialogs, CaptureToPrinterChoicesAndDefaults) {
  testenv::app();
  testenv::freshHome();
  CaptureToPrinterDialog::g_defaultPrinter = [] { return QString("office-laser"); };
  auto c = session::sessCreateContext(0, "", false);
  ASSERT_TRUE(c);
  {
    // The inner scope destroys this dialog before the stored options change and a second one is
    // built.
    CaptureToPrinterDialog d(*c);
    d.show();
    ASSERT_TRUE(testenv::waitFor([&] { return d.isVisible(); }));
    // No stored options: By page and Lines.
    EXPECT_TRUE(d.findChild<QRadioButton*>("1632")->isChecked());
    EXPECT_TRUE(d.findChild<QRadioButton*>("1634")->isChecked());
    EXPECT_TRUE(d.findChild<QLabel*>("1636")->text().contains("office-laser"));
    d.grab().save(testenv::screenshotDir() + "/capture-to-printer.png");
    struct {
      const char *method, *mode;
      // One method bit joined with one mode bit: 1631 gives 0x01 and 1632 gives 0x02, while 1633,
      // 1634 and 1635 give 0x10, 0x20 and 0x40. The last row is 0x01 | 0x40 = 0x41.
      uint32_t options;
    } table[] = {{"1631", "1633", 0x11}, {"1632", "1634", 0x22}, {"1631", "1635", 0x41}};
    for (auto& t : table) {
      d.findChild<QRadioButton*>(t.method)->setChecked(true);
      d.findChild<QRadioButton*>(t.mode)->setChecked(true);
      EXPECT_EQ(d.options(), t.options) << t.method << " " << t.mode;
    }
    d.reject();
  }
  // Set before the second dialog is built, which must then show these choices instead of the By
  // page and Lines defaults.
  c->printerEcho->options = session::PRN_BY_SESSION | session::PRN_SCREENS;
  CaptureToPrinterDialog d2(*c);
  d2.show();
  ASSERT_TRUE(testenv::waitFor([&] { return d2.isVisible(); }));
  EXPECT_TRUE(d2.findChild<QRadioButton*>("1631")->isChecked());
  EXPECT_TRUE(d2.findChild<QRadioButton*>("1635")->isChecked());
  d2.findChild<QCheckBox*>("1630")->setChecked(true);
  d2.accept();  // no engine: the requests fail quietly, the choices are kept
  EXPECT_EQ(c->printerEcho->makeDefault, 1u);
  session::sessFreeContext(c);
}
