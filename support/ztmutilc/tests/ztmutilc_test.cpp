/*
 * Tests the property sheet, wizard, status bar, message box service, tips dialog and toolbar array
 * on real widgets. Each test calls app() first, since no widget may exist before the QApplication.
 * Windows are shown and events processed where the code under test acts on being shown. Blocking
 * dialogs are answered by timers set up beforehand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/msgbox.h"
#include "ztmutilc/ztmutilc.h"

// The system's font configuration library keeps caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace ztmutilc;

namespace {

// One QApplication is made on first use, shared by all tests and never deleted. It keeps
// references to argc and argv, so those must be static too. The last argument 0 of setenv keeps a
// platform the user has already set.
QApplication* app() {
  static QApplication* a = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "ztmutilc_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return a;
}

// Records the calls it receives. The log must outlive the page, so the tests declare it before the
// sheet.
struct Page : CTvcPropertyPage {
  Page(int id, std::vector<std::string>* log) : CTvcPropertyPage(id, QString::number(id)), log_(log) {}
  void UpdatePageData() override { log_->push_back("update " + std::to_string(templateId())); }
  void OnOK() override { log_->push_back("ok " + std::to_string(templateId())); }
  bool OnKillActive() override { return allowLeave; }
  bool allowLeave = true;
  std::vector<std::string>* log_;
};

TEST(PropertySheet, ApplyCallsEveryShownPage) {
  app();
  std::vector<std::string> log;
  CTvcPropertySheet sheet("Props", nullptr, 0);
  auto* a = new Page(1, &log);
  auto* b = new Page(2, &log);
  auto* c = new Page(3, &log);
  sheet.AddPage(a);
  sheet.AddPage(b);
  sheet.AddPage(c);
  sheet.show();
  QApplication::processEvents();
  EXPECT_TRUE(a->wasShown());
  // Jumps over page index 1, so b stays the one page never shown.
  sheet.SetActivePage(2);
  EXPECT_TRUE(c->wasShown());
  EXPECT_FALSE(b->wasShown());
  // Not modified, yet every shown page is asked for its data; the never shown one is not.
  EXPECT_TRUE(sheet.OnApplyNow());
  // The order matters: all pages deliver their data before the first gets OnOK.
  EXPECT_EQ(log, (std::vector<std::string>{"update 1", "update 3", "ok 1", "ok 3"}));
  log.clear();
  c->allowLeave = false;  // the current page refuses to let go
  EXPECT_FALSE(sheet.OnOK());
  // The refusal has to come before any page is asked for data, so that nothing is half applied.
  EXPECT_TRUE(log.empty());
  c->SetModified();
  EXPECT_TRUE(sheet.applyButton()->isEnabled());
}

// The steps share one sheet and build on each other, so their order is part of the test. The first
// apply covers both shown pages and clears their marks; after that a page is applied again only
// once it is modified or shown again.
TEST(PropertySheet, OnlyPagesWithTheChangedMarkAreApplied) {
  app();
  std::vector<std::string> log;
  CTvcPropertySheet sheet("Props", nullptr, 0);
  auto* a = new Page(1, &log);
  auto* b = new Page(2, &log);
  sheet.AddPage(a);
  sheet.AddPage(b);
  sheet.show();
  QApplication::processEvents();
  sheet.SetActivePage(1);
  EXPECT_FALSE(sheet.wasApplied());
  struct Step { const char* what; std::vector<std::string> applied; };
  const Step steps[] = {
      {"first apply: both were shown", {"update 1", "update 2", "ok 1", "ok 2"}},
      {"nothing changed since", {}},
      {"page 1 marked modified", {"update 1", "ok 1"}},
      {"page 1 shown again", {"update 1", "ok 1"}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    if (i == 2) a->SetModified();
    if (i == 3) {
      // Page 2 was current until now. Showing page 1 again is expected to mark it changed without
      // any SetModified.
      sheet.SetActivePage(0);
      b->ClearChanged();  // applied early by another page
    }
    log.clear();
    EXPECT_TRUE(sheet.OnApplyNow());
    EXPECT_EQ(log, steps[i].applied) << steps[i].what;
    EXPECT_FALSE(a->isChanged());
  }
  EXPECT_TRUE(sheet.wasApplied());
}

struct WizPage : CTvcWizardPage {
  explicit WizPage(int id) : CTvcWizardPage(id) {}
  bool OnKillActive() override { return ok; }
  bool ok = true;
};

struct SkipSheet : CTvcWizardSheet {
  SkipSheet() : CTvcWizardSheet("W") {}
  void OnWizNext() override {  // a derived sheet chooses the next page itself
    if (currentIndex() == 0) SetActivePage(2);
    else CTvcWizardSheet::OnWizNext();
  }
};

// The skipping sheet goes from 0 straight to 2, the last page, where Finish is enabled. Back then
// lands on 1, because it steps by index and does not retrace the pages visited.
TEST(Wizard, NextBackAndOverrides) {
  app();
  SkipSheet w;
  auto* p0 = new WizPage(10);
  w.AddPage(p0);
  w.AddPage(new WizPage(11));
  w.AddPage(new WizPage(12));
  w.show();
  QApplication::processEvents();
  EXPECT_EQ(w.currentIndex(), 0);
  EXPECT_FALSE(w.backButton()->isEnabled());
  w.OnWizNext();
  EXPECT_EQ(w.currentIndex(), 2);
  EXPECT_TRUE(w.finishButton()->isEnabled());
  w.OnWizBack();
  EXPECT_EQ(w.currentIndex(), 1);
  CTvcWizardSheet plain("P");
  auto* q = new WizPage(20);
  plain.AddPage(q);
  plain.AddPage(new WizPage(21));
  plain.show();
  QApplication::processEvents();
  // A refusing OnKillActive must stop Next before the page changes.
  q->ok = false;
  plain.OnWizNext();
  EXPECT_EQ(plain.currentIndex(), 0);  // the page keeps the user
}

TEST(StatusBar, PanesStretchAndHit) {
  app();
  CTVStatusBar bar;
  bar.resize(400, 20);
  bar.SetIndicators({10, 20, 30});
  bar.SetPaneInfo(0, 10, 0, 50);
  bar.SetPaneInfo(1, 20, SBPS_STRETCH, 10);
  bar.SetPaneInfo(2, 30, 0, 60);
  QRect r1 = bar.GetItemRect(1);
  // The stretching pane ignores its given width of 10 and takes what is left: 400 - 50 - 60 - 8 =
  // 282.
  EXPECT_EQ(r1.width(), 400 - 50 - 60 - 2 * 4);
  bar.SetPaneText(1, "text");
  // The answer is the pane's id 20, not its index 1. The text is set first because an empty pane
  // gives -1.
  EXPECT_EQ(bar.ToolHitTest(r1.center(), nullptr), 20);
  EXPECT_EQ(bar.ToolHitTest(bar.GetItemRect(0).center(), nullptr), -1);  // empty pane: no tip
  EXPECT_EQ(bar.CommandToIndex(30), 2);
}

// A worker thread asks the question while this thread runs the event loop. The worker cannot go on
// until the box is answered here, so joining it before serving the loop would hang the test.
TEST(MessageBoxService, CallsFromOtherThreadsRunOnTheUiThread) {
  app();
  installQtMessageBoxService();
  std::thread::id boxThread;
  int answer = 0;
  // Answer the box when it shows, noting the thread it runs on.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "TelvaneMessageBox" && w->isVisible()) {
        boxThread = std::this_thread::get_id();
        auto* box = static_cast<QMessageBox*>(w);
        box->button(QMessageBox::No)->click();
      }
  });
  poll.start();
  std::atomic<bool> done{false};
  std::thread t([&] {
    answer = plat::messageBox(0, "Question?", "Caption", plat::MB_YESNO | plat::MB_ICONQUESTION);
    // Set after answer is written; because done is atomic, a thread that sees it true also sees
    // the answer.
    done = true;
  });
  // The caller thread waits for this thread's loop: keep serving it until the answer is in.
  // The poll timer wakes the loop every 10 ms, so the wait below never sleeps for good.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < deadline)
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  if (!done) {
    ADD_FAILURE() << "the message box was never answered";
    t.detach();
    return;
  }
  t.join();
  EXPECT_EQ(answer, plat::IDNO);
  EXPECT_EQ(boxThread, std::this_thread::get_id());
  // Takes the service out again so that it does not reach into later tests.
  removeQtMessageBoxService();
}

TEST(Tips, ReadsTheFileAndKeepsTheIndex) {
  app();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QString file = folder.filePath("tips.txt");
  {
    // The inner block closes the file, which flushes it before tvReadTips opens it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("; comment\nFirst tip\n\nSecond tip\n");
  }
  // The line starting with a semicolon and the blank line are not tips.
  EXPECT_EQ(tvReadTips(file), (QStringList{"First tip", "Second tip"}));
  int index = 1;
  bool show = true;
  // tvTipsDialog blocks in its own event loop, so the timers that accept it must be started first.
  // The second is a fallback for a dialog not yet up when the first fires; if it is already
  // closed, no modal widget is found and nothing happens.
  QTimer::singleShot(0, [] {
    if (auto* d = QApplication::activeModalWidget()) static_cast<QDialog*>(d)->accept();
  });
  QTimer::singleShot(50, [] {
    if (auto* d = QApplication::activeModalWidget()) static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(tvTipsDialog(nullptr, "Tip", file, &index, &show), 1);
  EXPECT_EQ(index, 1);
  QFile::remove(file);
}

}  // namespace

TEST(ToolBarArray, ShowsHidesAndTogglesItsBars) {
  app();
  QMainWindow owner;
  CToolBarArray array("Test/Bars");
  EXPECT_FALSE(array.AreBarsVisible());  // no bars
  // Toggling an empty array must be harmless and still report nothing visible.
  array.ShowActiveBars(-1);
  EXPECT_FALSE(array.AreBarsVisible());
  // The 0 between the commands makes a separator.
  TVToolBar* a = array.AddToolBar(&owner, "A", {1, 0, 2});
  TVToolBar* b = array.AddToolBar(&owner, "B", {3});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(owner.toolBarArea(a), Qt::TopToolBarArea);  // a bar of a main window docks in it
  struct {
    int how;
    bool before, after;
  } steps[] = {{0, true, false}, {0, false, false}, {-1, false, true}, {1, true, true}, {-1, true, false}};
  for (auto& s : steps) {
    EXPECT_EQ(array.AreBarsVisible(), s.before) << s.how;
    array.ShowActiveBars(s.how);
    EXPECT_EQ(array.AreBarsVisible(), s.after) << s.how;
    EXPECT_EQ(a->isHidden(), !s.after);
    EXPECT_EQ(b->isHidden(), !s.after);
  }
  // The last step left both bars hidden, so b alone decides the answer.
  b->show();  // one bar shown is enough
  EXPECT_TRUE(array.AreBarsVisible());
  // A QPointer turns null when its object is deleted, which proves that Destroy deletes the bars
  // and does not just forget them.
  QPointer<TVToolBar> gone(a);
  array.Destroy();
  EXPECT_EQ(array.count(), 0);
  EXPECT_TRUE(gone.isNull());
  EXPECT_FALSE(array.AreBarsVisible());
}
