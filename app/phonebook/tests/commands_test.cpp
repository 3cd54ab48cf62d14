/*
 * Runs the phone book view's commands on real widgets and temporary session files, and checks
 * which sessions open and which commands reach them. Env writes the files, builds the phone book
 * and the view, and replaces the shell's session hooks with ones that record in opened and
 * commands. A test selects entries by name, then triggers a command by number, key or mouse. Some
 * of the work is done later from the event loop, so those tests wait with waitFor before they
 * check. Message boxes take their replies from boxes.answers, which has to be filled before the
 * command runs.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QRadioButton>
#include <QAbstractItemView>
#include <QTreeView>
#include <map>
#include <memory>

#include "pb_fixture.h"
#include "phonebook/calls.h"
#include "phonebook/callsdlg.h"
#include "phonebook/document.h"
#include "phonebook/listview.h"
#include "qt_env.h"
#include "shell/filedlg.h"

using namespace phonebook;
using namespace pbtest;

namespace {

// A stand-in session layer: opening a file makes a context and links its entry, as the
// session document does when it opens.
struct Env {
  DataFolder data;
  testenv::Boxes boxes;
  std::unique_ptr<ZTPhonebook> pb;
  std::unique_ptr<ZTPhoneView> view;
  std::vector<std::unique_ptr<int>> contexts;
  std::map<void*, std::string> paths;
  std::vector<std::string> opened;
  std::vector<std::pair<std::string, int>> commands;

  // The number beside each name is written to the file as the entry's link kind; the tests use 1
  // for serial, 2 for Telnet and 4 for modem.
  explicit Env(std::vector<std::pair<std::string, uint32_t>> sessions) {
    testenv::app();
    boxes.install();
    shell::g_prefs = new shell::ProgramPrefs;
    // The view mode is set before the view is built, so that it starts in the details report.
    shell::g_prefs->viewMode = PB_MODE_DETAILS;
    auto& h = shell::sessionChooserHooks();
    h = {};
    h.sessionPath = [this](void* c) { return paths.count(c) ? paths[c] : ""; };
    h.openSessions = [this] {
      std::vector<void*> v;
      for (auto& [c, p] : paths) v.push_back(c);
      return v;
    };
    // Linking happens inside the hook, so the entry already points to its context when the caller
    // gets it back. The context's path is stored first because sessionPath answers from that map.
    h.openSession = [this](const std::string& path, bool) -> void* {
      opened.push_back(name(path));
      contexts.push_back(std::make_unique<int>(0));
      void* c = contexts.back().get();
      paths[c] = path;
      pb->LinkSession(c);
      return c;
    };
    h.postCommand = [this](void* c, int cmd) { commands.push_back({name(paths[c]), cmd}); };
    for (auto& [n, link] : sessions) writeSession(data.file(n + ".zts"), {{49, text(n)}, {16, u32(link)}});
    pb = std::make_unique<ZTPhonebook>();
    view = std::make_unique<ZTPhoneView>(pb.get());
    view->resize(600, 300);
    view->show();
  }
  ~Env() {
    // The view was built on a pointer to the phone book and must go before it; the hooks capture
    // this Env and are cleared so that none outlives it.
    view.reset();
    pb.reset();
    shell::prefsFree(shell::g_prefs);
    shell::sessionChooserHooks() = {};
  }
  static std::string name(const std::string& path) {
    size_t s = path.rfind('/');
    // Drops the folder and the four-character extension, so "/x/work.zts" gives "work": 11 - 2 - 5
    // = 4 characters from position 3.
    return path.substr(s + 1, path.size() - s - 5);
  }
  int idx(const std::string& n) { return pb->FindEntry(data.file(n + ".zts")); }
  void select(std::vector<std::string> names) {
    std::vector<int> e;
    for (auto& n : names) e.push_back(idx(n));
    view->selectEntries(e);
  }
  // Sorted, so that a test can compare names whatever the order of the rows in the view.
  std::vector<std::string> selectedNames() {
    std::vector<std::string> out;
    for (int e : view->selectedEntries()) out.push_back(pb->entry(e)->text(PE_NAME));
    std::sort(out.begin(), out.end());
    return out;
  }
};

using Names = std::vector<std::string>;

TEST(PhoneViewCommands, TerminalModeReachesEverySelectedEntry) {
  Env env({{"a", 1}, {"b", 1}, {"c", 4}});
  env.select({"a", "b", "c"});
  EXPECT_TRUE(env.view->terminalModeAllowed());
  // A nonzero command is posted to the sessions once they are open, so three entries must give
  // three commands with the same number.
  env.view->OpenSelected(33185);
  ASSERT_TRUE(testenv::waitFor([&] { return env.commands.size() == 3; }));
  for (auto& c : env.commands) EXPECT_EQ(c.second, 33185) << c.first;
  std::sort(env.opened.begin(), env.opened.end());
  EXPECT_EQ(env.opened, (Names{"a", "b", "c"}));
}

// One entry of another link kind is enough to refuse the whole selection, while an empty selection
// is allowed.
TEST(PhoneViewCommands, TerminalModeOnlyForSerialAndModemLinks) {
  Env env({{"serial", 1}, {"modem", 4}, {"telnet", 2}});
  struct {
    Names selection;
    bool allowed;
  } cases[] = {{{}, true}, {{"serial", "modem"}, true}, {{"serial", "telnet"}, false}, {{"telnet"}, false}};
  for (auto& c : cases) {
    env.select(c.selection);
    EXPECT_EQ(env.view->terminalModeAllowed(), c.allowed) << c.selection.size();
  }
}

// Six entries bring up a single question for the lot: Yes opens all six and No opens none. Command
// 0 means open without posting anything, so commands stays empty.
TEST(PhoneViewCommands, OpeningManyAsksOnce) {
  struct {
    int answer;
    size_t opened;
  } cases[] = {{plat::IDYES, 6}, {plat::IDNO, 0}};
  for (auto& c : cases) {
    Env env({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}});
    env.boxes.answers = {c.answer};
    env.select({"a", "b", "c", "d", "e", "f"});
    env.view->OpenSelected(0);
    if (c.opened) {
      ASSERT_TRUE(testenv::waitFor([&] { return env.opened.size() == c.opened; }));
    }
    // The condition is never true, so this lets the full 100 pass and gives a late, unwanted
    // opening the time to show up before the count is checked.
    testenv::waitFor([] { return false; }, 100);
    EXPECT_EQ(env.opened.size(), c.opened);
    EXPECT_EQ(env.boxes.shown.size(), 1u);
    EXPECT_TRUE(env.commands.empty());
  }
}

// The default session is put between two ordinary ones to show that refusing it does not stop the
// deletion of "b" after it. Two of the three files go, and the last box shown names the default
// session file.
TEST(PhoneViewCommands, DeleteRefusesOnlyTheDefaultSession) {
  Env env({{"a", 1}, {"b", 1}});
  env.boxes.answers = {plat::IDOK, plat::IDNO};
  std::vector<int> sel = {env.idx("a"), env.pb->FindEntry(ZTPhonebook::RequiredFile()), env.idx("b")};
  env.view->selectEntries(sel);
  EXPECT_EQ(env.view->DeleteSelected(), 2);
  ASSERT_EQ(env.boxes.shown.size(), 3u);
  EXPECT_EQ(env.boxes.shown[0].text, "Delete the 3 selected session files?");
  EXPECT_NE(env.boxes.shown[2].text.find("default session file"), std::string::npos);
  EXPECT_EQ(env.pb->liveCount(), 1);
}

TEST(PhoneViewCommands, DeleteCancelledDeletesNothing) {
  Env env({{"a", 1}});
  env.boxes.answers = {plat::IDCANCEL};
  env.select({"a"});
  EXPECT_EQ(env.view->DeleteSelected(), 0);
  // The count is 2 because the default session has an entry besides "a".
  EXPECT_EQ(env.pb->liveCount(), 2);
}

// "Home" and "home" differ only in case, so a lookup that ignored case could select the wrong one
// after the refresh. The test needs a file system that keeps the two files apart.
TEST(PhoneViewCommands, RefreshKeepsTheSelectionByPath) {
  Env env({{"Home", 1}, {"home", 1}, {"work", 1}});
  env.select({"home", "work"});
  env.pb->Refresh();
  EXPECT_EQ(env.selectedNames(), (Names{"home", "work"}));
}

TEST(PhoneViewCommands, ReloadKeepsTheFocus) {
  Env env({{"a", 1}, {"b", 1}});
  QTreeView* r = env.view->reportView();
  r->setCurrentIndex(env.view->model()->index(env.view->model()->rowOfEntry(env.idx("b")), 0));
  // The file gets a new display name under the same path. The current row must still lead to the
  // entry found by that path, wherever the reload puts it.
  writeSession(env.data.file("b.zts"), {{49, text("b2")}, {16, u32(1)}});
  env.pb->ReloadEntry(env.data.file("b.zts"));
  EXPECT_EQ(env.view->model()->entryIndex(r->currentIndex().row()), env.idx("b"));
}

TEST(PhoneViewCommands, ConnectingSeveralStartsTheMultipleCalls) {
  Env env({{"a", 1}, {"b", 1}});
  env.select({"a", "b"});
  // The handler is registered before OpenSelected because the dialog is modal and is answered
  // while that call is running.
  testenv::onNextModal([](QWidget* w) {
    w->findChild<QLineEdit*>("1527")->setText("5000");
    w->findChild<QRadioButton*>("1525")->setChecked(true);
    static_cast<QDialog*>(w)->accept();
  });
  env.view->OpenSelected(33188);
  CallQueue* q = env.pb->callQueue();
  // The typed 5000 is cut to the upper limit of 1000.
  EXPECT_EQ(q->retries(), 1000);
  EXPECT_TRUE(q->callAll());
  ASSERT_TRUE(testenv::waitFor([&] { return env.commands.size() == 1; }));
  EXPECT_EQ(env.commands[0], (std::pair<std::string, int>{"a", 33188}));
  // The queue waits for the outcome of "a" before it goes on, so "b" must not be open yet.
  EXPECT_EQ(env.opened, Names{"a"});  // one at a time
}

TEST(PhoneViewCommands, MenuCommands) {
  Env env({{"a", 1}, {"b", 2}});
  struct {
    int command;
    uint16_t mode;
  } modes[] = {{33121, PB_MODE_LARGE_ICONS}, {33125, PB_MODE_SMALL_ICONS}, {33124, PB_MODE_LIST},
               {33118, PB_MODE_DETAILS},     {33127, PB_MODE_STATISTICS}};
  // A mode command has to change both the view and the stored preference, so that the next view
  // starts the same way.
  for (auto& m : modes) {
    env.view->runCommand(m.command);
    EXPECT_EQ(env.view->mode(), m.mode) << m.command;
    EXPECT_EQ(shell::g_prefs->viewMode, int16_t(m.mode)) << m.command;
  }
  struct {
    int command;
    int slot;
  } sorts[] = {{33112, PE_TIMES_CALLED}, {33111, PE_LAST_CALL}, {33016, PE_NAME}};
  for (auto& s : sorts) {
    env.view->runCommand(s.command);
    EXPECT_EQ(env.view->model()->sortSlot(), s.slot) << s.command;
    EXPECT_EQ(shell::g_prefs->sortOrder, s.command);
  }
  env.select({"b"});
  std::unique_ptr<QMenu> menu(env.view->makeItemMenu());
  std::map<int, bool> enabled;
  // Actions without data, such as separators, carry no command number and are skipped.
  for (QAction* a : menu->actions())
    if (a->data().isValid()) enabled[a->data().toInt()] = a->isEnabled();
  EXPECT_TRUE(enabled[33078]);
  EXPECT_FALSE(enabled[33075]);  // a Telnet session has no terminal mode
}

TEST(PhoneViewCommands, KeysConnectOpenAndDelete) {
  Env env({{"a", 1}, {"b", 1}});
  // Switches to the details report, the view that the key presses below are sent to.
  env.view->runCommand(33118);
  env.select({"a"});
  // Shift+Return opens the session without a connect command; plain Return on "b" below also posts
  // 33188.
  QTest::keyClick(env.view->reportView(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(env.opened, Names{"a"});
  EXPECT_TRUE(env.commands.empty());
  env.select({"b"});
  QTest::keyClick(env.view->reportView(), Qt::Key_Return);
  EXPECT_EQ(env.commands, (std::vector<std::pair<std::string, int>>{{"b", 33188}}));
  env.boxes.answers = {plat::IDCANCEL};
  env.view->selectEntries({env.pb->FindEntry(ZTPhonebook::RequiredFile())});
  QTest::keyClick(env.view->reportView(), Qt::Key_Delete);
  // One box is shown for the Delete key, and its Cancel reply leaves the entry alone.
  EXPECT_EQ(env.boxes.shown.size(), 1u);
}

}  // namespace

#include "usagelogui/usagelogsheet.h"

// Usage Log opens the sheet over the chosen sessions' logs.
TEST(PhoneViewCommands, UsageLogOpensTheSheetForTheChosenSessions) {
  Env env({{"a", 1}, {"b", 1}});
  env.select({"b"});
  env.view->runCommand(33074);
  QWidget* sheet = nullptr;
  // The sheet is a top-level window of its own, so it is looked for among the application's
  // visible windows until it appears.
  ASSERT_TRUE(testenv::waitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && qobject_cast<usagelogui::CUsageLogSheet*>(w)) sheet = w;
    return sheet != nullptr;
  }));
  // Closed here so that the sheet does not stay on screen during later tests.
  sheet->close();
}

#include <QPushButton>
#include "shell/globals.h"

// Keyboard Editor edits the program's own key map and writes it where the preferences say.
TEST(PhoneViewCommands, KeyboardEditorSavesTheGlobalMap) {
  Env env({{"a", 1}});
  // The data folder is pointed at the temporary one, so the key map is written there and not among
  // real settings.
  shell::g_dataFolder = env.data.path;
  // Must be set before the command runs, since the modal editor would otherwise wait for somebody
  // to press its button.
  testenv::onNextModal([](QWidget* m) {
    if (auto* save = m->findChild<QPushButton*>("1076")) save->click();
  });
  env.view->runCommand(33101);
  std::string path = env.data.path + "/global.kbm";
  EXPECT_EQ(shell::g_prefs->keyMapFile, path);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
}

// A double click connects an entry; with Shift it only opens it. In every view mode: the icon
// views select one cell of a row, the reports the whole row.
TEST(PhoneViewCommands, DoubleClickConnectsShiftDoubleClickOpens) {
  for (auto [shift, mode] : {std::pair{false, PB_MODE_DETAILS}, {true, PB_MODE_DETAILS},
                             {false, PB_MODE_LARGE_ICONS}, {false, PB_MODE_LIST}}) {
    SCOPED_TRACE(std::to_string(mode) + (shift ? " shift" : ""));
    Env env({{"a", 1}});
    env.pb->SetMode(uint16_t(mode));
    env.select({"a"});
    EXPECT_EQ(env.selectedNames(), (Names{"a"}));
    // Qt's item views receive mouse events on their viewport, a child widget with this fixed
    // object name; the rectangle from visualRect is in its coordinates too.
    auto* v = env.view->currentWidget()->findChild<QWidget*>("qt_scrollarea_viewport");
    ASSERT_NE(v, nullptr);
    QAbstractItemView* view = qobject_cast<QAbstractItemView*>(env.view->currentWidget());
    ASSERT_NE(view, nullptr);
    QModelIndex first = view->model()->index(0, 0);
    QRect r = view->visualRect(first);
    // A Qt item view accepts a double click only on the item that was pressed just before, so a
    // single click at the same spot comes first.
    QTest::mouseClick(v, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier, r.center());
    QTest::mouseDClick(v, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier, r.center());
    ASSERT_TRUE(testenv::waitFor([&] { return !env.opened.empty(); }));
    EXPECT_EQ(env.opened, (Names{"a"}));
    if (shift) {
      EXPECT_TRUE(env.commands.empty());
    } else {
      ASSERT_TRUE(testenv::waitFor([&] { return !env.commands.empty(); }));
      EXPECT_EQ(env.commands[0].second, 33188);
    }
  }
}

#include "session/context.h"
#include "shell/neighbours.h"

// Properties opens the Session Properties sheet, saving on OK, on a context read from the one
// chosen entry's file; with several chosen it is not offered. Alt+Enter is the same command.
TEST(PhoneViewCommands, PropertiesEditsTheOneChosenEntry) {
  Env env({{"a", 1}, {"b", 1}});
  struct Call {
    int saveOnOk, page, isNew;
    std::string path;
  };
  std::vector<Call> calls;
  // The hook copies the path out during the call, so the checks below do not depend on the context
  // still existing.
  shell::neighbours().propShowSessionProperties = [&](int saveOnOk, void* c, int page, int isNew) {
    calls.push_back({saveOnOk, page, isNew, static_cast<session::SessionContext*>(c)->path});
    return 1;
  };
  env.view->runCommand(33118);
  struct Case {
    Names chosen;
    bool offered;
  };
  for (const Case& c : {Case{{"b"}, true}, Case{{"a", "b"}, false}}) {
    calls.clear();
    env.select(c.chosen);
    std::unique_ptr<QMenu> menu(env.view->makeItemMenu());
    bool enabled = false;
    // An action without data converts to 0 and so cannot be mistaken for 33107.
    for (QAction* a : menu->actions())
      if (a->data().toInt() == 33107) enabled = a->isEnabled();
    EXPECT_EQ(enabled, c.offered);
    env.view->runCommand(33107);
    QTest::keyClick(env.view->reportView(), Qt::Key_Return, Qt::AltModifier);
    // Two calls are expected for a single entry, one from the command and one from Alt+Return;
    // with two entries chosen, neither may open the sheet.
    ASSERT_EQ(calls.size(), c.offered ? 2u : 0u);
    for (const Call& k : calls) {
      EXPECT_EQ(k.saveOnOk, 1);
      EXPECT_EQ(k.page, 0);
      EXPECT_EQ(k.isNew, 0);
      EXPECT_EQ(k.path, env.data.file("b.zts"));
    }
  }
  EXPECT_TRUE(env.opened.empty());  // edited, not opened
  // The hook refers to the local calls vector, so it is removed before that goes out of scope.
  shell::resetNeighbours();
}
