// The Usage Log sheet driven as a user would: sessions chosen, boxes ticked, Find Now, the
// results sorted, columns hidden and shown, Open on a found file.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <fstream>

#include "platform/msgbox.h"
#include "session/context.h"
#include "session/log.h"
#include "shell/intl.h"
#include "usagelogui/usagelogsheet.h"
#include "ztutil/sessfile.h"

// Runs the usage log sheet on log files, stored ones and ones written into temporary folders, and
// checks what the model, the header and the buttons then show. Each test calls app() first, since
// widgets need a QApplication, then fills the sheet through openUsageLogForSessions or its files
// page, ticks the event boxes and clicks Find Now before reading rows. Controls are looked up by
// object name, a number in text form. The message box service, the file opener and the working
// folder belong to the whole process, so a test that changes one puts it back at its end. Leaks
// reported through libfontconfig are exempted here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace usagelogui;

namespace {

// The lambda runs on the first call alone, so the tests share one QApplication whichever of them
// runs first. argc and argv are static because QApplication keeps references to them for as long
// as it lives.
QApplication* app() {
  static QApplication* a = [] {
    static int argc = 1;
    static char name[] = "usagelog_sheet_test";
    static char* argv[] = {name, nullptr};
    auto* q = new QApplication(argc, argv);
    // The regional formats the fixture logs were written with: "yy/mm/dd", 12-hour clock.
    shell::intlSetReader([](const std::string&) { return std::optional<std::string>(); });
    // Must follow the reader's replacement: the load then asks a reader that has no value for any
    // name.
    shell::intlLoadSettings();
    return q;
  }();
  return a;
}

const std::string kLogs = TV_LOG_DATA_DIR;

// Collects message boxes instead of showing them and answers each with its default button, so no
// test waits for a user. The service holds this object's address, so the object must stay where it
// is until the destructor removes the service.
struct Boxes {
  std::vector<plat::MessageBoxRequest> shown;
  Boxes() {
    plat::setMessageBoxService([this](const plat::MessageBoxRequest& r) {
      shown.push_back(r);
      return plat::defaultButton(r.style);
    });
  }
  ~Boxes() { plat::setMessageBoxService(nullptr); }
};

// Writes a small session file holding a name, a log path and an icon number, and returns its path.
// The text sizes count the closing zero, hence size() + 1.
std::string writeSession(const QTemporaryDir& dir, const std::string& file, const std::string& name,
                         const std::string& log, uint16_t icon) {
  std::string path = dir.path().toStdString() + "/" + file;
  ztutil::SessionFileHandle h = 0;
  EXPECT_EQ(ztutil::utilOpenSessionFile(nullptr, 0, path.c_str(), &h), 0);
  ztutil::utilWriteSessionItem(h, 49, uint32_t(name.size() + 1), name.c_str());
  ztutil::utilWriteSessionItem(h, 432, uint32_t(log.size() + 1), log.c_str());
  // Low byte first: 17001 is 0x4269 and is stored as 0x69, 0x42.
  uint8_t iconBytes[2] = {uint8_t(icon), uint8_t(icon >> 8)};
  ztutil::utilWriteSessionItem(h, 50, 2, iconBytes);
  EXPECT_EQ(ztutil::utilCloseSessionFile(h), 0);
  return path;
}

// Reads the display text from the model, not the view, so hidden columns can still be read and the
// rows come in the model's current order.
std::vector<std::string> column(const CUsageLogSheet& s, int col) {
  std::vector<std::string> out;
  for (int r = 0; r < s.model()->rowCount(); ++r)
    out.push_back(s.model()->index(r, col).data().toString().toStdString());
  return out;
}

void tickAll(CUsageLogSheet& s) {
  for (int bit : {1, 2, 4, 8}) s.eventPage()->box(bit)->setChecked(true);
}

QString shot(const QString& name) {
  QString dir = TV_SCREENSHOT_DIR;
  QDir().mkpath(dir);
  return dir + "/" + name;
}

}  // namespace

TEST(UsageLogSheet, ChosenSessionsSharingOneLog) {
  app();
  QTemporaryDir dir;
  std::string log = kLogs + "/shared.log";
  auto a = writeSession(dir, "alpha.zts", "Alpha BBS", log, 17001);
  auto b = writeSession(dir, "beta.zts", "Beta Host", log, 17002);
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  // Both sessions name the same log, and only Alpha brings an image, so the icon checks below can
  // tell a hit with an icon from one without.
  auto* sheet = openUsageLogForSessions(nullptr, {{a, "Alpha BBS", red}, {b, "Beta Host", QImage()}});
  // Becomes null once the sheet is destroyed, which lets the end of the test check the deletion
  // without touching a dead pointer.
  QPointer<CUsageLogSheet> guard(sheet);
  auto* findNow = sheet->findChild<QPushButton*>("1095");
  ASSERT_NE(findNow, nullptr);
  EXPECT_FALSE(findNow->isEnabled()) << "no event box ticked";
  tickAll(*sheet);
  EXPECT_TRUE(findNow->isEnabled());
  findNow->click();
  // The log is read once; Gamma was not chosen.
  EXPECT_EQ(column(*sheet, 0), (std::vector<std::string>{"Alpha BBS", "Beta Host", "alpha bbs", "Alpha BBS"}));
  EXPECT_FALSE(sheet->model()->index(0, 0).data(Qt::DecorationRole).isNull()) << "Alpha's icon";
  EXPECT_TRUE(sheet->model()->index(1, 0).data(Qt::DecorationRole).isNull()) << "Beta has none";
  EXPECT_EQ(column(*sheet, 3)[1], "/home/u/dl/notes.txt");
  // Browse replaces the files page's icons; every hit keeps its own.
  sheet->filesPage()->setEntries({{"", -1, "", "/nowhere.log"}}, {});
  EXPECT_FALSE(sheet->model()->index(0, 0).data(Qt::DecorationRole).isNull());
  EXPECT_EQ(column(*sheet, 4)[1], "C:\\DL\\notes.txt");

  // Sorting: by time for the date column, by text for the others; always ascending.
  sheet->results()->header()->sectionClicked(2);
  EXPECT_EQ(column(*sheet, 2), (std::vector<std::string>{"26/03/14 10:05AM", "26/03/14 11:20AM", "26/03/16 12:30PM",
                                                         "26/03/17 12:10AM"}));
  sheet->results()->header()->sectionClicked(1);
  // The second click on the same column would turn a toggling header to descending; the order
  // expected below is still ascending.
  sheet->results()->header()->sectionClicked(1);
  EXPECT_EQ(column(*sheet, 1), (std::vector<std::string>{"Connected", "Disconnected", "Receiving", "Receiving"}));

  // Column menu: column 0 stays; another hides and comes back in its place.
  auto* menu = sheet->columnMenu();
  // A right button press on the header opens the column menu.
  sheet->show();
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), sheet->results()->header()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(sheet->results()->header()->viewport(), &rightClick);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
  // Stops the test here on a mismatch, because the lines below index the actions directly.
  ASSERT_EQ(menu->actions().size(), 7);
  EXPECT_FALSE(menu->actions()[0]->isEnabled());
  // Calls the toggle directly, past the disabled menu entry, to show that the sheet itself also
  // refuses to hide column 0.
  sheet->toggleColumn(0);
  EXPECT_FALSE(sheet->results()->isColumnHidden(0));
  menu->actions()[3]->trigger();
  EXPECT_TRUE(sheet->results()->isColumnHidden(3));
  EXPECT_FALSE(menu->actions()[3]->isChecked());
  menu->actions()[3]->trigger();
  EXPECT_FALSE(sheet->results()->isColumnHidden(3));
  EXPECT_EQ(sheet->results()->header()->visualIndex(3), 3);

  sheet->resize(760, 560);
  sheet->results()->selectionModel()->select(sheet->model()->index(2, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  sheet->grab().save(shot("usage-log-results.png"));
  sheet->findChild<QPushButton*>("2")->click();
  // Deferred deletions wait for an event loop, and none runs in the test, so they are delivered by
  // hand before the pointer is checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull()) << "the sheet deletes itself when closed";
}

TEST(UsageLogSheet, CaseBoxAndDateRange) {
  app();
  CUsageLogSheet sheet(nullptr, std::vector<ChosenSession>{});
  // This sheet lives on the stack, so closing it must not delete it.
  sheet.setAttribute(Qt::WA_DeleteOnClose, false);
  auto* adv = sheet.advancedPage();
  // The hits check one another: the 14th to the 16th gives 4 and the 17th alone gives 1, together
  // the 5 records found with no test applied. A range of one day finds that day's record, so both
  // ends count.
  struct {
    bool textOn, caseOn;
    const char* text;
    bool dateOn;
    QDate from, to;
    size_t hits;
  } cases[] = {
      {true, false, "complete", false, {}, {}, 2},
      {true, true, "complete", false, {}, {}, 0},
      {false, true, "complete", false, {}, {}, 5},  // the text box unticked: no text test
      {false, false, "", true, QDate(2026, 3, 14), QDate(2026, 3, 15), 3},
      {false, false, "", true, QDate(2026, 3, 16), QDate(2026, 3, 14), 4},  // reversed
      {false, false, "", true, QDate(2026, 3, 17), QDate(2026, 3, 17), 1},
  };
  // A log file listed by name shows every record.
  sheet.filesPage()->setEntries({{"", -1, "", kLogs + "/shared.log"}}, {});
  sheet.UpdateFindNow();
  tickAll(sheet);
  for (auto& c : cases) {
    adv->findChild<QCheckBox*>("1100")->setChecked(c.textOn);
    adv->findChild<QCheckBox*>("1098")->setChecked(c.caseOn);
    adv->findChild<QLineEdit*>("1096")->setText(c.text);
    adv->findChild<QCheckBox*>("1099")->setChecked(c.dateOn);
    if (c.dateOn) {
      adv->fromEdit()->setDate(c.from);
      adv->toEdit()->setDate(c.to);
    }
    sheet.findChild<QPushButton*>("1095")->click();
    // The same sheet serves all the cases, so exact counts such as 2, then 0, then 5 also show
    // that each search replaces the rows of the one before.
    EXPECT_EQ(size_t(sheet.model()->rowCount()), c.hits) << c.text << " case " << c.caseOn << " date " << c.dateOn;
  }
  EXPECT_TRUE(adv->fromEdit()->isEnabled());
  adv->fromEdit()->setDate(QDate(2026, 3, 14));
  EXPECT_EQ(adv->fromEdit()->date().year(), 2026) << "four-digit years";
  auto* tabs = sheet.findChild<QTabWidget*>();
  tabs->setCurrentIndex(2);
  sheet.resize(760, 560);
  sheet.grab().save(shot("usage-log-advanced.png"));
}

TEST(UsageLogSheet, OpenHandsOverOneFileAndRefusesPrograms) {
  app();
  QTemporaryDir dir;
  Boxes boxes;
  std::vector<QString> opened;
  // Stands in for the real opener, so nothing is started and each path handed over is recorded.
  setFileOpener([&](const QString& p) {
    opened.push_back(p);
    return true;
  });
  const std::string d = dir.path().toStdString();
  // Blanks, quotes, shell syntax and %1 in one file name: a command line or template built from it
  // would split or expand it, so the comparison below holds only if the path is passed on whole.
  const std::string hostile = d + "/a b; touch $(echo pwned) 'x' & `id` %1.txt";
  std::ofstream(hostile) << "text";
  const std::string program = d + "/tool.sh";
  std::ofstream(program) << "#!/bin/sh\n";
  ::chmod(program.c_str(), 0755);
  // Gets no execute permission, unlike tool.sh, yet is expected to be refused as well.
  const std::string desktop = d + "/start.desktop";
  std::ofstream(desktop) << "[Desktop Entry]\n";
  std::string log;
  for (const std::string& f : {hostile, program, desktop, d + "/missing.txt"})
    log += "\"S\" - %26/01/01 1:00AM%\nReceiving: \"" + f + "\"\nComplete\n";
  std::string logPath = d + "/open.log";
  // The temporary stream closes at the end of this statement, so the whole log is on disk before
  // the sheet reads it.
  std::ofstream(logPath) << log;

  CUsageLogSheet sheet(nullptr, std::vector<ChosenSession>{});
  sheet.setAttribute(Qt::WA_DeleteOnClose, false);
  sheet.filesPage()->setEntries({{"", -1, "", logPath}}, {});
  tickAll(sheet);
  sheet.findChild<QPushButton*>("1095")->click();
  // The cases below pick rows by number and rely on the four records keeping the order in which
  // they were written.
  ASSERT_EQ(sheet.model()->rowCount(), 4);
  auto* open = sheet.findChild<QPushButton*>("1094");
  EXPECT_FALSE(open->isEnabled());
  struct {
    int row;
    bool opens;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}};
  for (auto& c : cases) {
    // Both lists are emptied for each row, so the counts below belong to that row's click alone.
    opened.clear();
    boxes.shown.clear();
    sheet.results()->selectionModel()->select(sheet.model()->index(c.row, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(open->isEnabled());
    open->click();
    if (c.opens) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].toStdString(), hostile) << "the name stays one argument";
      EXPECT_TRUE(boxes.shown.empty());
    } else {
      EXPECT_TRUE(opened.empty()) << c.row;
      EXPECT_EQ(boxes.shown.size(), 1u) << c.row;
    }
  }
  // The opener refers to the local list of opened paths, so it is removed before that list goes
  // away.
  setFileOpener(nullptr);
}

// A session whose log is named without a folder writes it beside the session file; the sheet,
// started from another working folder, finds the call there.
TEST(UsageLogSheet, FindsTheCallOfALogNamedBesideTheSession) {
  app();
  Boxes boxes;
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/pb") && QDir().mkpath(dir.path() + "/elsewhere"));
  // Created inside the first temporary folder and declared after it, so it is removed first.
  QTemporaryDir pbDir(dir.path() + "/pb/XXXXXX");
  const std::string path = writeSession(pbDir, "home.zts", "Home host", "calls.log", 17001);
  {
    // The inner block writes the call through the session code itself and frees the context before
    // the sheet looks for the log.
    auto c = session::sessCreateContext(0, path, true);
    ASSERT_TRUE(c);
    const std::string line = session::sessLogConnection(*c, 3143);  // the session's record of the call
    ASSERT_FALSE(line.empty());
    session::sessFreeContext(c);
  }
  ASSERT_TRUE(QFile::exists(pbDir.path() + "/calls.log"));
  char before[4096] = {};
  // The working folder is kept so that it can be restored below; otherwise later tests would start
  // in a folder that is deleted with this test.
  ASSERT_TRUE(getcwd(before, sizeof before));
  ASSERT_EQ(chdir((dir.path() + "/elsewhere").toStdString().c_str()), 0);
  auto* sheet = openUsageLogForSessions(nullptr, {{path, "Home host", QImage()}});
  QPointer<CUsageLogSheet> guard(sheet);
  tickAll(*sheet);
  sheet->findChild<QPushButton*>("1095")->click();
  ASSERT_EQ(sheet->model()->rowCount(), 1);
  EXPECT_EQ(column(*sheet, 0)[0], "Home host");
  EXPECT_EQ(column(*sheet, 1)[0], "Connected");
  // The streamed text is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
  sheet->resize(760, 420);
  sheet->grab().save(shot("usage-log-first-call.png"));
  EXPECT_EQ(chdir(before), 0);
  sheet->findChild<QPushButton*>("2")->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}
