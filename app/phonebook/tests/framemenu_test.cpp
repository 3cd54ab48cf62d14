// The phonebook window in the started program: the main frame shows its menu and toolbars
// while it is active, its commands reach the list, the sessions and the main frame, its
// platform window takes the call queue's events and the programs to run, and the details
// keep the order the user dragged their rows into.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstring>

#include "pb_fixture.h"
#include "phonebook/calls.h"
#include "phonebook/callsdlg.h"
#include "phonebook/customorder.h"
#include "phonebook/details.h"
#include "phonebook/document.h"
#include "phonebook/framemenu.h"
#include "phonebook/install.h"
#include "phonebook/listview.h"
#include "platform/window.h"
#include "qt_env.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/phonebook_window.h"
#include "shell/startup.h"
#include "ztmutilc/toolbar.h"

using namespace phonebook;
using namespace pbtest;

namespace {

QStringList titles(const QList<QMenu*>& menus) {
  QStringList out;
  for (QMenu* m : menus) out << m->title();
  return out;
}

struct Program : ::testing::Test {
  void SetUp() override {
    testenv::app();
    home = testenv::freshHome();
    shell::resetNeighbours();
    shell::sessionChooserHooks() = {};
    boxes.install();
    phonebook::install();
    app = std::make_unique<shell::CZT32App>();
    app->instanceFolder = home + "/instance";
    app->useQtMessageBoxes = false;
    ASSERT_TRUE(app->InitInstance({"ZT32"}));
    mf = shell::mainFrame();
    ASSERT_NE(mf, nullptr);
    pb = qobject_cast<shell::PhonebookWindow*>(mf->phonebookWindow());
    ASSERT_NE(pb, nullptr);
    content = qobject_cast<PhoneFrameContent*>(pb->widget());
    ASSERT_NE(content, nullptr);
    mf->resize(900, 650);
    mf->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    shell::sessionChooserHooks() = {};
    if (app) app->ExitInstance();
    app.reset();
    delete thePhonebook;  // each test's program has a phonebook of its own folders
    shell::resetNeighbours();
  }
  QMdiSubWindow* addSession() {
    auto* w = new QMdiSubWindow;
    w->setWidget(new QLabel("a session"));
    w->setAttribute(Qt::WA_DeleteOnClose);
    mf->mdiClient()->addSubWindow(w);
    w->resize(300, 200);
    w->show();
    return w;
  }
  void activate(QMdiSubWindow* w) {
    mf->mdiClient()->setActiveSubWindow(w);
    QApplication::processEvents();
  }
  void choose(const std::vector<std::string>& paths) {
    std::vector<int> entries;
    for (auto& p : paths) entries.push_back(thePhonebook->FindEntry(p));
    content->list()->selectEntries(entries);
  }
  QString home;
  testenv::Boxes boxes;
  std::unique_ptr<shell::CZT32App> app;
  shell::CMainFrame* mf = nullptr;
  shell::PhonebookWindow* pb = nullptr;
  PhoneFrameContent* content = nullptr;
};

}  // namespace

TEST_F(Program, MenuAndToolbarsFollowTheActiveWindow) {
  const QStringList phonebookMenus = {"&File",   "&Edit",  "&View",   "&Tools", "&On-Line",
                                      "S&cript", "&Setup", "&Window", "&Help"};
  const QStringList frameMenus = {"&File", "&Options", "&Tools", "&Window", "&Help"};
  ztmutilc::CToolBarArray* bars = mf->bars(shell::CMainFrame::BARS_PHONEBOOK);
  ASSERT_NE(bars, nullptr);
  QMdiSubWindow* session = addSession();
  struct {
    QMdiSubWindow* active;
    QStringList menus;
    bool barsShown;
  } steps[] = {{pb, phonebookMenus, true}, {session, frameMenus, false}, {pb, phonebookMenus, true}};
  for (auto& s : steps) {
    activate(s.active);
    EXPECT_EQ(titles(mf->shownMenus()), s.menus);
    EXPECT_EQ(bars->AreBarsVisible(), s.barsShown);
    EXPECT_EQ(mf->toolbarArray(0), s.barsShown ? bars : nullptr);
  }
  // Its Window menu is the frame's, with the list of the open windows.
  EXPECT_TRUE(mf->shownMenus().contains(mf->windowMenu()));
  // The phonebook's View > Toolbar hides them, and they stay hidden after a visit elsewhere.
  phoneFrameRunCommand(*content, 33279);
  EXPECT_FALSE(bars->AreBarsVisible());
  activate(session);
  activate(pb);
  EXPECT_FALSE(bars->AreBarsVisible());
  phoneFrameRunCommand(*content, 33279);
  EXPECT_TRUE(bars->AreBarsVisible());
  // A toolbar button runs its command in the phonebook.
  activate(pb);
  int mode = content->list()->mode();
  emit bars->command(mode == PB_MODE_LIST ? 33118 : 33124);
  EXPECT_NE(content->list()->mode(), mode);
  EXPECT_TRUE(mf->grab().save(testenv::screenshotDir() + "/phonebook-menu.png"));
}

TEST_F(Program, CommandsReachTheListTheSessionsAndTheFrame) {
  std::string a = shell::g_dataFolder + "/alpha.zts", b = shell::g_dataFolder + "/beta.zts";
  ASSERT_TRUE(writeSession(a, {{49, text("Alpha")}}));
  ASSERT_TRUE(writeSession(b, {{49, text("Beta")}}));
  thePhonebook->Refresh();
  std::vector<std::string> edited, opened;
  auto& h = shell::sessionChooserHooks();
  h.editProperties = [&](const std::string& p) { return edited.push_back(p), 2; };
  h.openSession = [&](const std::string& p, bool asNew) -> void* {
    opened.push_back(p + (asNew ? " as new" : ""));
    return nullptr;
  };
  struct {
    std::vector<std::string> chosen;
    uint32_t command;
    bool enabled;
    std::vector<std::string> edits, opens;
  } cases[] = {
      {{a}, 33107, true, {a}, {}},
      {{a, b}, 33107, false, {}, {}},  // Properties with exactly one chosen
      {{}, 33107, false, {}, {}},
      {{}, 33025, true, {}, {" as new"}},  // New: a new session, its Session Properties first
      {{b}, 33018, true, {}, {b + " as new"}},
      {{}, 33023, false, {}, {}},  // the import program has no form here
  };
  for (auto& c : cases) {
    edited.clear();
    opened.clear();
    choose(c.chosen);
    ASSERT_EQ(content->list()->selectedEntries(9).size(), c.chosen.size()) << c.command;
    EXPECT_EQ(phoneFrameCommandEnabled(*content, c.command), c.enabled) << c.command;
    phoneFrameRunCommand(*content, c.command);
    EXPECT_EQ(edited, c.edits) << c.command;
    EXPECT_EQ(opened, c.opens) << c.command;
  }
  // A command of the main frame goes on to it.
  int subWindows = int(mf->mdiClient()->subWindowList().size());
  phoneFrameRunCommand(*content, 57650);  // Cascade
  EXPECT_EQ(int(mf->mdiClient()->subWindowList().size()), subWindows);
  // Posted commands reach the phonebook through its platform window.
  ASSERT_EQ(pb->hwnd(), shell::g_hwndPhonebook);
  EXPECT_EQ(plat::windowClassName(shell::g_hwndPhonebook), "ZTPhoneFrame");
  choose({a});
  edited.clear();
  plat::postMessage(shell::g_hwndPhonebook, plat::WM_COMMAND, 33107, 0);
  EXPECT_TRUE(testenv::waitFor([&] { return !edited.empty(); }));
}

TEST_F(Program, PlatformWindowServesTheCallQueueAndProgramsToRun) {
  std::vector<std::string> ran;
  shell::neighbours().runStartupProgram = [&](const char* f) { return ran.push_back(f), 1; };
  plat::postMessage(shell::g_hwndPhonebook, shell::ZTM_RUN_PROGRAM, 0, reinterpret_cast<plat::LPARAM>(strdup("logon.qbs")));
  EXPECT_TRUE(testenv::waitFor([&] { return !ran.empty(); }));
  EXPECT_EQ(ran, std::vector<std::string>{"logon.qbs"});

  // The queue's start, posted by the Multiple Calls dialog, comes back through the window.
  std::string a = shell::g_dataFolder + "/one.zts", b = shell::g_dataFolder + "/two.zts";
  ASSERT_TRUE(writeSession(a, {{49, text("One")}}));
  ASSERT_TRUE(writeSession(b, {{49, text("Two")}}));
  thePhonebook->Refresh();
  CallQueue* q = thePhonebook->callQueue();
  ASSERT_NE(q, nullptr);
  std::vector<std::string> opened;
  q->hooks.sessOpen = [&](const std::string&, const std::string& path) -> void* {
    opened.push_back(path);
    return nullptr;
  };
  q->setSelection({thePhonebook->FindEntry(a), thePhonebook->FindEntry(b)});
  q->hooks.post(MCALL_START, nullptr);
  EXPECT_TRUE(testenv::waitFor([&] { return !opened.empty(); }));
  EXPECT_EQ(opened.front(), a);
  q->onEvent(MCALL_FREE, nullptr);
}

TEST(DetailsOrder, MergedFromAStoredList) {
  testenv::app();
  struct {
    const char* stored;
    std::vector<int32_t> order;
    int placed;
  } cases[] = {
      {"3,1", {3, 1, 0, 2}, 2},
      {"2,2,0", {2, 0, 1, 3}, 2},      // an id named twice counts once
      {"9,x,,1", {1, 0, 2, 3}, 1},     // ids without a row and damaged items are passed over
      {"", {0, 1, 2, 3}, 0},
      {"3,2,1,0", {3, 2, 1, 0}, 4},
  };
  for (auto& c : cases) {
    CPhoneDetailsPane pane;
    for (int i = 0; i < 4; ++i) pane.AddItem("x", "", i);
    EXPECT_EQ(pane.MergeRowOrder(c.stored), c.placed) << c.stored;
    std::vector<int32_t> got;
    for (int r = 0; r < pane.rowCount(); ++r) got.push_back(pane.rowId(r));
    EXPECT_EQ(got, c.order) << c.stored;
  }
}

TEST_F(Program, DetailsKeepTheDraggedOrder) {
  CPhoneDetailsPane* pane = content->details()->pane();
  std::vector<int32_t> before;
  for (int r = 0; r < pane->rowCount(); ++r) before.push_back(pane->rowId(r));
  ASSERT_GE(before.size(), 3u);
  pane->show();
  int h = 1;
  while (pane->hitTest(QPoint(5, h)) == 0) ++h;
  QTest::mousePress(pane, Qt::LeftButton, {}, QPoint(5, h / 2));
  QTest::mouseMove(pane, QPoint(5, 2 * h + h / 2));
  QTest::mouseRelease(pane, Qt::LeftButton, {}, QPoint(5, 2 * h + h / 2));
  std::vector<int32_t> after;
  for (int r = 0; r < pane->rowCount(); ++r) after.push_back(pane->rowId(r));
  std::vector<int32_t> want = before;
  std::rotate(want.begin(), want.begin() + 1, want.begin() + 3);
  EXPECT_EQ(after, want);
  // A new details view (the next run) shows the rows in that order.
  ZTPhonePropView next(thePhonebook);
  std::vector<int32_t> again;
  for (int r = 0; r < next.pane()->rowCount(); ++r) again.push_back(next.pane()->rowId(r));
  EXPECT_EQ(again, want);
  // Back as it was, for the tests that follow.
  CPhoneDetailsPane fresh;
  for (int32_t id : before) fresh.AddItem("x", "", id);
  fresh.SaveRowOrder(5100, 5151);
}

TEST_F(Program, CustomOrderAndMultipleCallsDialogs) {
  for (const char* n : {"Library", "Weather", "Mail", "News"})
    ASSERT_TRUE(writeSession(shell::g_dataFolder + "/" + n + ".zts", {{49, text(n)}}));
  thePhonebook->Refresh();
  {
    CustomOrderDialog d(mf);
    d.show();
    d.clickRow(1);
    QApplication::processEvents();
    EXPECT_TRUE(d.grab().save(testenv::screenshotDir() + "/phonebook-custom-order.png"));
    d.reject();
    d.reject();
  }
  {
    std::vector<int> chosen;
    for (const char* n : {"Library", "Weather", "Mail"})
      chosen.push_back(thePhonebook->FindEntry(shell::g_dataFolder + "/" + n + ".zts"));
    thePhonebook->callQueue()->setSelection(chosen);
    MultipleCallsDialog d(thePhonebook->callQueue(), mf);
    d.show();
    QApplication::processEvents();
    EXPECT_TRUE(d.grab().save(testenv::screenshotDir() + "/phonebook-multiple-calls.png"));
    d.reject();
  }
}
