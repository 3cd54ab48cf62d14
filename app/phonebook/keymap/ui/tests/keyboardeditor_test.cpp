// The Keyboard Editor window on a map made here: keys clicked on the drawn keyboard, the
// content typed in caret notation, Save, the global map's limits, the menu-command list, and
// the pictures (screenshots).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "keymapui/keyboardeditor.h"
#include "platform/msgbox.h"

// The leak sanitizer calls this by name for its suppression list; leaks with libfontconfig in
// their stack are then not reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace keymapui;

namespace {

// Makes the application on the first call and gives the same one to later tests, as Qt allows one
// at a time and widgets need it first. QApplication keeps references to argc and argv, so they are
// static too.
QApplication* app() {
  static QApplication* a = [] {
    static int argc = 1;
    static char name[] = "keyboardeditor_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return a;
}

// Takes the place of the message boxes while it lives: it records each request and answers at
// once, so no modal window stops a test. An answer of 0 means the box's default button. The
// destructor removes the service, whose lambda points to this object.
struct Boxes {
  std::vector<plat::MessageBoxRequest> shown;
  int answer = 0;
  Boxes() {
    plat::setMessageBoxService([this](const plat::MessageBoxRequest& r) {
      shown.push_back(r);
      return answer ? answer : plat::defaultButton(r.style);
    });
  }
  ~Boxes() { plat::setMessageBoxService(nullptr); }
};

// Sends a real mouse click to the middle of the cap with this code, so the picture's own hit test
// is covered too. Hidden caps are skipped because a click at their place would reach whichever cap
// is shown there. A code that is not found fails the test.
void clickKey(CKeyboardEditorDlg& dlg, uint16_t code) {
  auto& ed = dlg.editor();
  for (keymap::CKeyCap* c : ed.picture().shown) {
    if (c->m_wKey != code || !c->visible(ed.keyboardType(), ed.numLockView())) continue;
    QPoint p(c->m_rcKey.left + c->m_rcKey.width() / 2, c->m_rcKey.top + c->m_rcKey.height() / 2);
    QTest::mouseClick(dlg.picture(), Qt::LeftButton, {}, p);
    return;
  }
  ADD_FAILURE() << "no shown key " << std::hex << code;
}

QString shot(const QString& name) {
  QString dir = TV_SCREENSHOT_DIR;
  QDir().mkpath(dir);
  return dir + "/" + name;
}

std::unique_ptr<keymap::KbdLayout> layout(const char* name) { return keymap::KbdLayout::fromNames(name); }

}  // namespace

TEST(KeyboardEditorDlg, SendTextTypedInCaretNotationIsSavedAsBytes) {
  app();
  keymap::ZTKBMapping map;
  CKeyboardEditorDlg dlg(&map, false, keymap::EmulationKeys{111}, layout("us"), nullptr, nullptr,
                         [](uint32_t, std::vector<uint8_t>&) { return false; });
  dlg.show();
  ASSERT_TRUE(dlg.opened());
  EXPECT_FALSE(dlg.actionList()->isEnabled()) << "nothing selected";
  clickKey(dlg, 0x8070);  // F1
  EXPECT_EQ(dlg.findChild<QLabel*>("1078")->text(), "F1");
  dlg.actionList()->setCurrentIndex(keymap::MKA_SEND_TEXT);
  // Four typed characters, which Save stores as the two bytes expected below.
  QTest::keyClicks(dlg.contentEdit(), "^M^J");
  // A line edit passes Return on to the dialog, so this covers the empty accept and the buttons'
  // auto-default setting.
  QTest::keyClick(dlg.contentEdit(), Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible()) << "Enter does not close the editor";
  dlg.grab().save(shot("keyboard-editor-us.png"));
  dlg.findChild<QPushButton*>("1076")->click();
  EXPECT_FALSE(dlg.isVisible());
  ASSERT_NE(map.m_pKeys, nullptr);
  ASSERT_EQ(map.m_pKeys->size(), 1u);
  // The cast makes the expected value signed: 0x8070 is 32880 as an int but -32656 in 16 bits.
  EXPECT_EQ((*map.m_pKeys)[0]->m_wKey, int16_t(0x8070));
  EXPECT_EQ((*map.m_pKeys)[0]->m_strText, "\r\n");
  EXPECT_STREQ((*map.m_pKeys)[0]->className(), "SessMappedKey");
  EXPECT_TRUE(map.m_bModified);
}

TEST(KeyboardEditorDlg, ContentOverEightyCharactersIsRefusedAtSave) {
  app();
  Boxes boxes;
  keymap::ZTKBMapping map;
  CKeyboardEditorDlg dlg(&map, true, std::nullopt, layout("us"), nullptr);
  dlg.show();
  clickKey(dlg, 0x8071);
  dlg.actionList()->setCurrentIndex(keymap::MKA_RUN);
  // One character over the limit; the 80 set further down are the longest text that passes.
  dlg.contentEdit()->setText(QString(81, 'x'));
  dlg.findChild<QPushButton*>("1076")->click();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(boxes.shown.size(), 1u);
  // A null key list shows that the refused text was not stored.
  EXPECT_EQ(map.m_pKeys, nullptr);
  dlg.contentEdit()->setText(QString(80, 'x'));
  dlg.findChild<QPushButton*>("1076")->click();
  EXPECT_FALSE(dlg.isVisible());
  ASSERT_NE(map.m_pKeys, nullptr);
}

TEST(KeyboardEditorDlg, GlobalMapOffersThreeActionsAndNoDefault) {
  app();
  keymap::ZTKBMapping map;
  CKeyboardEditorDlg dlg(&map, true, std::nullopt, layout("us"), nullptr);
  // The limits are set in the constructor, so the dialog need not be shown.
  EXPECT_EQ(dlg.actionList()->count(), 3);
  EXPECT_FALSE(dlg.findChild<QPushButton*>("1069")->isEnabled());
  EXPECT_EQ(runKeyboardEditor(nullptr, nullptr, true, std::nullopt, nullptr), 2) << "no map: closed at once";
}

TEST(KeyboardEditorDlg, MenuCommandsFromTheMenuBar) {
  app();
  QMenuBar bar;
  QMenu* edit = bar.addMenu("&Edit");
  // The items cover the cases of plainItemText: a shortcut after a tab, dots without a mnemonic,
  // and a doubled ampersand before the real one.
  edit->addAction("&Copy\tCtrl+C")->setObjectName("57634");
  edit->addSeparator();
  QMenu* copyTo = edit->addMenu("C&opy to");
  copyTo->addAction("&Host")->setObjectName("33151");
  copyTo->addAction("Printer...")->setObjectName("33152");
  bar.addMenu("&Tools")->addAction("Fish && &Chips")->setObjectName("33200");
  keymap::ZTKBMapping map;
  CKeyboardEditorDlg dlg(&map, true, std::nullopt, layout("us"), &bar);
  QComboBox* list = dlg.menuCommands();
  std::vector<std::pair<QString, int>> got;
  for (int i = 0; i < list->count(); ++i) got.emplace_back(list->itemText(i), list->itemData(i).toInt());
  // Four rows come from this menu bar: the separator and the "Copy to" menu itself add none.
  // "Printer..." has no mnemonic, so a dot takes the place of its letter.
  std::vector<std::pair<QString, int>> want = {{"Edit | Copy (EC)", 57634},
                                               {"Edit | Copy to | Host (EOH)", 33151},
                                               {"Edit | Copy to | Printer (EO.)", 33152},
                                               {"Tools | Fish && Chips (TC)", 33200}};
  EXPECT_EQ(got, want);
  // A menu command stored on a key keeps its id.
  dlg.show();
  // The letter's code is 0x51, so the cap looked for is 0x8051. The dialog had to be shown first,
  // since isVisible is false for children of a hidden window.
  clickKey(dlg, 0x8000 | 'Q');
  dlg.actionList()->setCurrentIndex(keymap::MKA_MENU_COMMAND);
  EXPECT_TRUE(list->isVisible());
  EXPECT_FALSE(dlg.contentEdit()->isVisible());
  // Row 1 is the Host item, whose id and full text are expected in the map.
  list->setCurrentIndex(1);
  dlg.findChild<QPushButton*>("1076")->click();
  ASSERT_NE(map.m_pKeys, nullptr);
  EXPECT_EQ((*map.m_pKeys)[0]->m_nCommandId, 33151);
  EXPECT_EQ((*map.m_pKeys)[0]->m_strText, "Edit | Copy to | Host (EOH)");
}

TEST(KeyboardEditorDlg, Pictures) {
  app();
  {
    keymap::ZTKBMapping map;
    CKeyboardEditorDlg dlg(&map, false, std::nullopt, layout("fr"), nullptr);
    dlg.show();
    clickKey(dlg, 0x8000 | 'A');  // scan 16 on AZERTY
    EXPECT_EQ(dlg.findChild<QLabel*>("1078")->text(), "A");
    dlg.grab().save(shot("keyboard-editor-fr.png"));
  }
  {
    keymap::ZTKBMapping map;
    // Set before the dialog is made, because the constructor reads the type from the map.
    map.m_nKeyboardType = 1;
    CKeyboardEditorDlg dlg(&map, false, std::nullopt, layout("us"), nullptr);
    dlg.show();
    EXPECT_EQ(dlg.editor().keyboardType(), 1);
    // Has to come before the keypad click: until the view changes, the cap for code 101 is hidden
    // and clickKey would not find it.
    clickKey(dlg, 0x8890);  // Num Lock: the embedded keypad shows
    EXPECT_EQ(dlg.editor().numLockView(), 201);
    clickKey(dlg, 0x8000 | 101);  // keypad 5 in the place of I
    EXPECT_EQ(dlg.findChild<QLabel*>("1078")->text(), "5");
    dlg.grab().save(shot("keyboard-editor-laptop-201.png"));
  }
}
