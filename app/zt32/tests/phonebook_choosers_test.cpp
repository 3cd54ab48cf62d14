// The phonebook's commands on the selection, with nothing selected, ask for a session file: the
// list view posts the phonebook window's chooser command and the chooser shows.
#include <QComboBox>

#include "phonebook/details.h"
#include "phonebook/listview.h"
#include "program_fixture.h"

namespace {

struct PhonebookChoosers : zt32test::ProgramFixture {};

TEST_F(PhonebookChoosers, NothingSelectedShowsTheChooser) {
  ASSERT_TRUE(start());
  phonebook::PhoneFrameContent* pb = phonebookContent();
  ASSERT_NE(pb, nullptr);
  struct Case {
    uint32_t command;
    const char* what;
  };
  const Case cases[] = {{33026, "Open"}, {33078, "Connect"}, {33075, "Terminal (AT) Mode"}, {33080, "Ignore Logon Script"}};
  for (const Case& k : cases) {
    pb->list()->selectEntries({});
    ASSERT_TRUE(pb->list()->selectedEntries(1).empty());
    bool shown = false;
    testenv::onNextModal([&](QWidget* w) {
      shown = true;
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    });
    plat::postMessage(shell::g_hwndPhonebook, plat::WM_COMMAND, plat::WPARAM(k.command), 0);
    EXPECT_TRUE(waitFor([&] { return shown; })) << k.what;
  }
}

}  // namespace

namespace {

// The program-wide Keyboard Editor (Tools) lists the main frame's menu commands.
TEST_F(PhonebookChoosers, TheKeyboardEditorListsTheFramesMenuCommands) {
  ASSERT_TRUE(start());
  int listed = -1;
  bool connect = false;
  testenv::onNextModal([&](QWidget* w) {
    if (auto* list = w->findChild<QComboBox*>("1067")) {
      listed = list->count();
      for (int i = 0; i < list->count(); ++i) connect |= list->itemText(i).contains("Connect");
    }
    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
  });
  plat::postMessage(shell::g_hwndPhonebook, plat::WM_COMMAND, 33101, 0);
  ASSERT_TRUE(waitFor([&] { return listed >= 0; }));
  EXPECT_GT(listed, 10);
  EXPECT_TRUE(connect);
}

}  // namespace
