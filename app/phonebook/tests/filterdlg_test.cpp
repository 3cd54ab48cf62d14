/*
 * Drives the phonebook's filter dialog through the numeric ids of its controls, then checks the
 * packed filter block, the display mode and the loaded criteria in the shared preferences. Env
 * builds fresh preferences from an opening filter, puts a phonebook over two session files, and
 * counts the refreshes announced to its views. Each test creates Env before the dialog, because
 * the dialog's results land in those global preferences. Between them the tests fix when Apply, OK
 * and Cancel rebuild the list and what Cancel puts back.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "pb_fixture.h"
#include "phonebook/document.h"
#include "phonebook/filter.h"
#include "phonebook/filterdlg.h"
#include "qt_env.h"
#include "shell/filedlg.h"

using namespace phonebook;
using namespace pbtest;

namespace {

struct Env {
  DataFolder data;
  testenv::Boxes boxes;
  std::unique_ptr<ZTPhonebook> pb;
  int refreshes = 0;
  Env(const PhoneFilter& opening, uint16_t display) {
    testenv::app();
    boxes.install();
    shell::sessionChooserHooks() = {};
    shell::g_prefs = new shell::ProgramPrefs;
    shell::g_prefs->displayMode = display;
    shell::g_prefs->filterBlock = pbfPack(opening);
    // The criteria are unpacked before the phonebook is constructed, so the opening filter is
    // already in place when it comes up.
    pbfLoadCriteria(shell::g_prefs);
    for (const char* n : {"Echo Net", "Library"}) writeSession(data.file(std::string(n) + ".zts"), {{49, text(n)}});
    pb = std::make_unique<ZTPhonebook>();
    QObject::connect(pb.get(), &ZTPhonebook::viewHint, [this](int h, int) { refreshes += h == PB_HINT_REFRESH_BEGIN; });
  }
  // The order matters: the phonebook goes while the preferences still exist, and the criteria are
  // freed while the preferences that hold them are still valid.
  ~Env() {
    pb.reset();
    pbfFreeCriteria(shell::g_prefs);
    shell::prefsFree(shell::g_prefs);
  }
};

template <class T>
T* child(QWidget& d, int id) {
  return d.findChild<T*>(QString::number(id));
}

TEST(FilterDialog, ApplyThenCancelPutsTheOpeningBack) {
  PhoneFilter opening;
  Env env(opening, 33117);
  std::vector<uint8_t> block = shell::g_prefs->filterBlock;
  PhoneFilterDialog d;
  d.show();
  child<QCheckBox>(d, 1781)->setChecked(true);
  child<QLineEdit>(d, 1782)->setText("net");
  child<QPushButton>(d, 1769)->click();
  EXPECT_EQ(env.refreshes, 1);
  EXPECT_EQ(env.pb->liveCount(), 2);  // Echo Net and the default session
  EXPECT_FALSE(d.changed());
  // Apply has already changed the preferences and dropped Library from the list, so cancelling has
  // to restore both, which costs the second refresh and brings the count from 2 back to 3.
  d.reject();
  EXPECT_EQ(env.refreshes, 2);
  EXPECT_EQ(shell::g_prefs->filterBlock, block);
  EXPECT_EQ(shell::g_prefs->displayMode, 33117);
  EXPECT_EQ(env.pb->liveCount(), 3);
}

TEST(FilterDialog, OkAfterApplyDoesNotRebuildAgain) {
  PhoneFilter opening;
  Env env(opening, 33117);
  PhoneFilterDialog d;
  d.show();
  child<QCheckBox>(d, 1783)->setChecked(true);
  child<QLineEdit>(d, 1784)->setText("lib");
  child<QPushButton>(d, 1769)->click();
  d.accept();
  EXPECT_EQ(env.refreshes, 1);
  EXPECT_EQ(shell::g_prefs->displayMode, 33126);
  EXPECT_EQ(pbfActive(shell::g_prefs)->texts[0], "lib");
}

TEST(FilterDialog, OkWithoutChangesKeepsTheDisplay) {
  PhoneFilter opening;
  Env env(opening, 33117);
  // Cleared so that the filter bit found at the end can only have been set by the dialog's OK.
  shell::g_prefs->changeBits = 0;
  PhoneFilterDialog d;
  d.show();
  d.accept();
  EXPECT_EQ(env.refreshes, 0);
  EXPECT_EQ(shell::g_prefs->displayMode, 33117);
  EXPECT_TRUE(shell::g_prefs->changeBits & shell::PCB_FILTER);
}

TEST(FilterDialog, PortTypeSurvivesTheUpperCasedLoad) {
  PhoneFilter opening;
  opening.flags = PBF_PORT_TYPE;
  opening.texts[4] = "Telnet";
  Env env(opening, 33126);
  // GTEST_SKIP returns from a void function, so the lambda hands back a marker string instead. Its
  // end also destroys the dialog before the criteria are checked.
  std::string list = [&] {
    PhoneFilterDialog d;
    d.show();
    QComboBox* c = child<QComboBox>(d, 1779);
    if (c->count() == 0) return std::string("<no drivers>");
    std::string shown = c->currentText().toStdString();
    d.accept();
    return shown;
  }();
  if (list == "<no drivers>") GTEST_SKIP() << "no port driver is built beside the tests";
  EXPECT_EQ(QString::fromStdString(list).toUpper(), "TELNET");
  EXPECT_EQ(pbfActive(shell::g_prefs)->texts[4], "TELNET");  // still set after OK
  EXPECT_TRUE(pbfActive(shell::g_prefs)->flags & PBF_PORT_TYPE);
}

TEST(FilterDialog, Screenshot) {
  PhoneFilter opening;
  opening.flags = PBF_NAME_CONTAINS | PBF_PHONE_BEGINS;
  opening.texts[1] = "net";
  opening.texts[8] = "555";
  Env env(opening, 33126);
  PhoneFilterDialog d;
  d.show();
  // The condition never holds, so the wait runs to its limit and gives the window time to paint
  // before the grab.
  testenv::waitFor([] { return false; }, 100);
  EXPECT_TRUE(d.grab().save(testenv::screenshotDir() + "/phonebook-filter.png"));
  d.reject();
}

}  // namespace
