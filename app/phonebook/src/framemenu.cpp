/*
 * Describes the phonebook window's menus in one table, builds them and runs their commands. A row
 * of kCommands holds an id, a text, a menu path, an action and optional tests for enabled and
 * ticked. buildPhonebookMenus() turns the rows with a menu into Qt menus; the rows without one
 * answer ids that arrive by other ways. Clicks and keys end in phoneFrameRunCommand(), which finds
 * the row, checks that it is enabled and calls its action, while ids outside the table go to the
 * main frame. The tests read the current state whenever a menu opens, so the menus keep no state
 * of their own.
 */
#include "phonebook/framemenu.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <functional>
#include <map>
#include <string>

#include "phonebook/details.h"
#include "phonebook/document.h"
#include "phonebook/listview.h"
#include "session/context.h"
#include "session/msgwindow.h"
#include "session/scriptstate.h"
#include "shell/commands.h"
#include "shell/apptoolbar.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/prefs.h"

namespace phonebook {
namespace {

// Asked for at each use and tested for null by the functions here, so without a main frame their
// commands do nothing and their tests answer no.
shell::CMainFrame* frame() { return shell::mainFrame(); }

// ---- actions

// Commands of the list view (the selection's).
void toView(PhoneFrameContent& c, uint32_t id) { c.list()->runCommand(int(id)); }
// Commands of the main frame (Window, Help, companion programs, Close All).
void toFrame(PhoneFrameContent&, uint32_t id) {
  if (frame()) frame()->onCommand(id);
}

void fileNew(PhoneFrameContent&, uint32_t) {
  // The new-session wizard has no form here: a new session from the default session file,
  // its Session Properties first.
  if (auto& open = shell::sessionChooserHooks().openSession) open({}, true);
}

void fileExit(PhoneFrameContent&, uint32_t) {
  // Sends the frame its own exit command, whatever id this action was called with.
  if (frame()) frame()->onCommand(shell::ID_APP_EXIT);
}

void toggleToolbar(PhoneFrameContent&, uint32_t) {
  if (auto* bars = frame() ? frame()->bars(shell::CMainFrame::BARS_PHONEBOOK) : nullptr) bars->ShowActiveBars(-1);
}
bool toolbarShown(PhoneFrameContent&) {
  auto* bars = frame() ? frame()->bars(shell::CMainFrame::BARS_PHONEBOOK) : nullptr;
  return bars && bars->AreBarsVisible();
}
// Used by two rows: without a toolbar array, both showing the toolbar and setting it up are
// disabled.
bool haveToolbar(PhoneFrameContent&) { return frame() && frame()->bars(shell::CMainFrame::BARS_PHONEBOOK); }

void toggleStatusBar(PhoneFrameContent&, uint32_t) {
  // isHidden() tells whether the bar itself was hidden, while isVisible() is also false when the
  // frame around it is not showing. Passing it to setVisible() flips the state.
  if (frame()) frame()->statusBar()->setVisible(frame()->statusBar()->isHidden());
}
bool statusBarShown(PhoneFrameContent&) { return frame() && !frame()->statusBar()->isHidden(); }

void toggleWallpaper(PhoneFrameContent&, uint32_t) {
  shell::prefsSetWallpaper(2);
  // The new setting shows only once the area behind the windows is painted again.
  if (frame()) frame()->mdiClient()->viewport()->update();
}
bool wallpaperOn(PhoneFrameContent&) { return shell::prefsGetWallpaper() != 0; }

// 33126 is the value the filter dialog stores when a filter is applied. Any other value counts as
// showing all, so exactly one of the two menu items is ticked.
bool displayAll(PhoneFrameContent&) { return shell::prefsGetPbDisplay(shell::g_prefs) != 33126; }
bool filtered(PhoneFrameContent&) { return shell::prefsGetPbDisplay(shell::g_prefs) == 33126; }

// The mode is a template argument, so a table row can name a ready-made test that takes nothing
// but the window's content.
template <int mode>
bool inMode(PhoneFrameContent& c) {
  return c.list()->mode() == mode;
}

// The argument is the id of the row's own sort command. Row 33112 is ticked when
// pbSortSlotOfOrder(33112) equals the slot the model sorts by.
template <int order>
bool sortedBy(PhoneFrameContent& c) {
  return c.list()->model()->sortSlot() == pbSortSlotOfOrder(order);
}

// The tests built on this tell apart none, one and more than one; they do not depend on the exact
// number beyond that.
size_t chosen(PhoneFrameContent& c) { return c.list()->selectedEntries(2).size(); }
bool anyChosen(PhoneFrameContent& c) { return chosen(c) > 0; }
bool oneChosen(PhoneFrameContent& c) { return chosen(c) == 1; }
bool terminalMode(PhoneFrameContent& c) { return c.list()->terminalModeAllowed(); }

// Scripts for the program (no session).
std::string programFolder() { return shell::g_programFolder; }
void scriptNewFile(PhoneFrameContent& c, uint32_t) { shell::fdlgNewScriptFile(c.window(), nullptr, programFolder()); }
void scriptNewProject(PhoneFrameContent& c, uint32_t) {
  shell::fdlgNewScriptProject(c.window(), nullptr, programFolder());
}
void scriptEdit(PhoneFrameContent& c, uint32_t) { shell::fdlgEditScript(c.window(), nullptr, programFolder()); }
void scriptRun(PhoneFrameContent& c, uint32_t) { shell::fdlgRunScript(c.window(), nullptr, programFolder()); }
void scriptCompile(PhoneFrameContent& c, uint32_t) { shell::fdlgCompileScript(c.window(), nullptr, programFolder()); }
// The chooser, then Record Logon on the chosen session.
void recordLogon(PhoneFrameContent& c, uint32_t) {
  // The chosen entry, or the chooser when none is chosen.
  if (!c.list()->selectedEntries(1).empty())
    c.list()->OpenSelected(33190);
  else if (shell::g_helpContext != 53307)
    shell::fdlgOpenSessionAndCommand(c.window(), 33190);
}

// The choosers the list view posts when nothing is selected (not while a chooser runs: 53307).
void chooseOpen(PhoneFrameContent& c, uint32_t) {
  // A command that arrives while a chooser is up is dropped and not kept for later.
  if (shell::g_helpContext != 53307) shell::fdlgOpenSession(c.window());
}
void chooseDelete(PhoneFrameContent& c, uint32_t) {
  if (shell::g_helpContext != 53307) shell::fdlgDeleteSession(c.window());
}
// The command to run after the choice is fixed by the table row and does not come from the id
// passed in: row 33079 always asks for ID_CONNECT.
template <int command>
void chooseThen(PhoneFrameContent& c, uint32_t) {
  if (shell::g_helpContext != 53307) shell::fdlgOpenSessionAndCommand(c.window(), command);
}
// Copy stays enabled with nothing chosen, unlike Delete, and is refused from two entries on.
bool atMostOneChosen(PhoneFrameContent& c) { return chosen(c) < 2; }

void programProperties(PhoneFrameContent&, uint32_t) { shell::neighbours().propShowProgramProperties(1); }
// This and the next command make the same call; the argument alone decides which of the two
// dialing dialogs is meant.
void dialingWindows(PhoneFrameContent&, uint32_t) { shell::neighbours().propShowDialingProperties(1); }
void dialingQuillon(PhoneFrameContent&, uint32_t) { shell::neighbours().propShowDialingProperties(0); }
void modems(PhoneFrameContent&, uint32_t) { shell::neighbours().propShowModemSetup(1); }
void globalDefaults(PhoneFrameContent&, uint32_t) { shell::neighbours().gdefRunWizard(0); }

// The set-up runs once the menu has closed: the command comes back through the queue.
void toolbarSetUp(PhoneFrameContent&, uint32_t) {
  QTimer::singleShot(0, [] {
    // The frame is looked up when the timer fires and not when it is set, since it may have gone
    // in between.
    if (auto* f = frame())
      shell::appRunToolbarSetup(f, dynamic_cast<shell::CAppToolBarArray*>(f->bars(shell::CMainFrame::BARS_PHONEBOOK)));
  });
}

// The button of the active toolbar bound to a script or program runs for no session.
void runCurrentButton(PhoneFrameContent&, uint32_t) {
  // Each step can come up empty: no frame, an array of another kind, no current bar (-1), or a
  // button without text. In any of these cases nothing is run.
  auto* array = frame() ? dynamic_cast<shell::CAppToolBarArray*>(frame()->toolbarArray(0)) : nullptr;
  if (!array || array->currentBar == -1) return;
  auto* bar = dynamic_cast<shell::CAppToolBar*>(array->bar(array->currentBar));
  QString text = bar ? shell::GetCurrentButtonText(bar, 260) : QString();
  if (!text.isEmpty()) shell::neighbours().runScriptOrProgram(nullptr, text.toStdString());
}

// For these commands the frame decides whether they are enabled, as it is also the one that
// carries them out through toFrame().
bool companion(uint32_t id) { return frame() && frame()->commandEnabled(id); }
bool faxManager(PhoneFrameContent&) { return companion(33031); }
bool netroam(PhoneFrameContent&) { return companion(33001); }
bool pictureDesk(PhoneFrameContent&) { return companion(33022); }
bool archiveDesk(PhoneFrameContent&) { return companion(33032); }
bool closeAll(PhoneFrameContent&) { return companion(shell::ID_CLOSE_ALL); }
// Keeps a row visible but greyed. For a row without a menu, such as 57602, it makes the id known
// here, so that it is not handed on to the frame.
bool never(PhoneFrameContent&) { return false; }
bool scriptHost(PhoneFrameContent&) { return shell::scriptHostInstalled(); }
// Record Logon needs the script recorder, which starts at the entry's connection.
bool recorder(PhoneFrameContent&) { return bool(session::sessionServices().learnStartOnConnect); }
// The scripts of no session (the program's own context) stop from the phonebook's Script menu.
bool programScriptsRun(PhoneFrameContent&) {
  // The program's own context may not exist, which counts as no script running.
  session::SessionContext* c = session::sessProgramContext();
  return c && session::sessIsScriptRunning(*c);
}
void stopProgramScripts(PhoneFrameContent&, uint32_t) {
  if (session::SessionContext* c = session::sessProgramContext()) session::sessStopScripts(*c);
}

// These texts are menu titles and also the keys by which buildPhonebookMenus() finds a menu again.
// A slash divides a pop-up from the menu it hangs in. The part before the slash must equal the
// parent's text to the letter, ampersand included: "&View/S&ort" belongs to "&View", and any other
// spelling would create a second top menu.
constexpr const char* kFile = "&File";
constexpr const char* kEdit = "&Edit";
constexpr const char* kView = "&View";
// A pop-up takes its place in the menu where its first row stands in the table. The first sort row
// follows a separator of the View menu, so Sort appears right below that line.
constexpr const char* kSort = "&View/S&ort";
constexpr const char* kTools = "&Tools";
constexpr const char* kOnLine = "&On-Line";
constexpr const char* kSpecial = "&On-Line/Connect &Special";
constexpr const char* kScript = "S&cript";
// Its rows come before those of the Script menu itself. Building them creates Script first and
// then New as its top item.
constexpr const char* kScriptNew = "S&cript/&New";
constexpr const char* kSetup = "&Setup";
constexpr const char* kDialing = "&Setup/&Dialing";
constexpr const char* kWindow = "&Window";
constexpr const char* kHelp = "&Help";

// A null text in a menu's place marks a separator.
const std::vector<PhoneFrameCommand> kCommands = {
    {33025, "&New...\tCtrl+N", kFile, fileNew, nullptr, nullptr},
    {57600, nullptr, nullptr, fileNew, nullptr, nullptr},
    {33026, "&Open...\tShift+Enter", kFile, toView, nullptr, nullptr},
    {33107, "&Properties\tAlt+Enter", kFile, toView, oneChosen, nullptr},
    {0, nullptr, kFile, nullptr, nullptr, nullptr},
    // The import program is a companion that has no form here.
    {33023, "I&mport...", kFile, nullptr, never, nullptr},
    {0, nullptr, kFile, nullptr, nullptr, nullptr},
    {33031, "Start &Faxwell MAX", kFile, toFrame, faxManager, nullptr},
    {33001, "Start &Netroam", kFile, toFrame, netroam, nullptr},
    {0, nullptr, kFile, nullptr, nullptr, nullptr},
    {33020, "E&xit", kFile, fileExit, nullptr, nullptr},
    {33018, "&Copy...", kEdit, toView, atMostOneChosen, nullptr},
    {33275, "&Delete\tDel", kEdit, toView, anyChosen, nullptr},
    {0, nullptr, kEdit, nullptr, nullptr, nullptr},
    {33000, "&Select All\tCtrl+A", kEdit, toView, nullptr, nullptr},
    {33279, "&Toolbar", kView, toggleToolbar, haveToolbar, toolbarShown},
    {59393, "&Status Bar", kView, toggleStatusBar, nullptr, statusBarShown},
    {33138, "&Wallpaper", kView, toggleWallpaper, nullptr, wallpaperOn},
    {0, nullptr, kView, nullptr, nullptr, nullptr},
    {33121, "&Large Icons", kView, toView, nullptr, inMode<PB_MODE_LARGE_ICONS>},
    {33125, "S&mall Icons", kView, toView, nullptr, inMode<PB_MODE_SMALL_ICONS>},
    {33124, "L&ist", kView, toView, nullptr, inMode<PB_MODE_LIST>},
    {33118, "Session &Details", kView, toView, nullptr, inMode<PB_MODE_DETAILS>},
    {33127, "&Call Statistics", kView, toView, nullptr, inMode<PB_MODE_STATISTICS>},
    {0, nullptr, kView, nullptr, nullptr, nullptr},
    {33016, "by &Name", kSort, toView, nullptr, sortedBy<33016>},
    {33112, "by &Most Called", kSort, toView, nullptr, sortedBy<33112>},
    {33111, "by &Last Called", kSort, toView, nullptr, sortedBy<33111>},
    {33109, "&Custom...", kSort, toView, nullptr, sortedBy<33109>},
    {0, nullptr, kView, nullptr, nullptr, nullptr},
    {33117, "Dis&play All", kView, toView, nullptr, displayAll},
    {33126, "&Filter...", kView, toView, nullptr, filtered},
    {33022, "&Picture Desk...", kTools, toFrame, pictureDesk, nullptr},
    {33032, "&Archive Desk...", kTools, toFrame, archiveDesk, nullptr},
    {0, nullptr, kTools, nullptr, nullptr, nullptr},
    {33101, "&Keyboard Editor...", kTools, toView, nullptr, nullptr},
    {33074, "&Usage Log...", kTools, toView, nullptr, nullptr},
    {33120, "&Find...", kTools, toView, nullptr, nullptr},
    {33078, "&Connect\tEnter", kOnLine, toView, nullptr, nullptr},
    {33075, "&Terminal (AT) Mode", kSpecial, toView, terminalMode, nullptr},
    {33080, "&Ignore Logon Script", kSpecial, toView, nullptr, nullptr},
    {33092, "&File...", kScriptNew, scriptNewFile, nullptr, nullptr},
    {33091, "&Project...", kScriptNew, scriptNewProject, nullptr, nullptr},
    {33090, "&Edit...", kScript, scriptEdit, nullptr, nullptr},
    {33093, "&Run...", kScript, scriptRun, scriptHost, nullptr},
    {33088, "&Stop", kScript, stopProgramScripts, programScriptsRun, nullptr},
    {33089, "Com&pile...", kScript, scriptCompile, scriptHost, nullptr},
    {0, nullptr, kScript, nullptr, nullptr, nullptr},
    // Recording comes with the script recorder.
    {33083, "Record &Logon", kScript, recordLogon, recorder, nullptr},
    {33105, "&Program...", kSetup, programProperties, nullptr, nullptr},
    {33097, "Win&dows...", kDialing, dialingWindows, nullptr, nullptr},
    {33098, "&Quillon...", kDialing, dialingQuillon, nullptr, nullptr},
    {33102, "&Modems...", kSetup, modems, nullptr, nullptr},
    {33277, "&Toolbar...", kSetup, toolbarSetUp, haveToolbar, nullptr},
    {0, nullptr, kSetup, nullptr, nullptr, nullptr},
    {33100, "&Global Defaults...", kSetup, globalDefaults, nullptr, nullptr},
    {57651, "&Tile\tShift+F4", kWindow, toFrame, nullptr, nullptr},
    {57650, "&Cascade\tShift+F5", kWindow, toFrame, nullptr, nullptr},
    {57649, "&Arrange Icons", kWindow, toFrame, nullptr, nullptr},
    {0, nullptr, kWindow, nullptr, nullptr, nullptr},
    {33266, "C&lose All", kWindow, toFrame, closeAll, nullptr},
    {33065, "&Telvane Help Topics", kHelp, toFrame, nullptr, nullptr},
    // The tips and the help pages send the user here (the frame's command, Shift+F1).
    {57668, "What's &This?\tShift+F1", kHelp, toFrame, nullptr, nullptr},
    // The new-session wizard is a companion that has no form here.
    {33282, "&Use New Session Wizard", kHelp, nullptr, never, nullptr},
    {0, nullptr, kHelp, nullptr, nullptr, nullptr},
    {33269, "Tip of the &Day", kHelp, toFrame, nullptr, nullptr},
    {33063, "&About Telvane", kHelp, toFrame, nullptr, nullptr},
    {33280, nullptr, nullptr, runCurrentButton, scriptHost, nullptr},
    {33027, nullptr, nullptr, chooseOpen, nullptr, nullptr},
    {33276, nullptr, nullptr, chooseDelete, nullptr, nullptr},
    {33079, nullptr, nullptr, chooseThen<shell::ID_CONNECT>, nullptr, nullptr},
    {33081, nullptr, nullptr, chooseThen<shell::ID_IGNORE_LOGON>, nullptr, nullptr},
    {33084, nullptr, nullptr, chooseThen<shell::ID_RECORD_LOGON>, nullptr, nullptr},
    {33076, nullptr, nullptr, chooseThen<shell::ID_TERMINAL_MODE>, nullptr, nullptr},
    {57602, nullptr, nullptr, nullptr, never, nullptr},  // Ctrl+F4: the phonebook stays
};

// Searches in table order, so the first row with an id wins. Separators carry id 0, and the extra
// test keeps a search for 0 from returning one of them.
const PhoneFrameCommand* find(uint32_t id) {
  for (const PhoneFrameCommand& c : kCommands)
    if (c.id == id && id != 0) return &c;
  return nullptr;
}

// The keys of the menu's commands.
QKeySequence keyOf(uint32_t id) {
  // 33026 gets Ctrl+O although its menu text shows Shift+Enter, because that key is handled by the
  // list. An id added to the key loop in buildPhonebookMenus() needs a case here too, or it gets
  // an empty shortcut that never fires.
  switch (id) {
    case 33000: return QKeySequence(Qt::CTRL | Qt::Key_A);
    case 33025: return QKeySequence(Qt::CTRL | Qt::Key_N);
    case 33026: return QKeySequence(Qt::CTRL | Qt::Key_O);
    case 33107: return QKeySequence(Qt::ALT | Qt::Key_Return);
    default: return {};
  }
}

}  // namespace

const std::vector<PhoneFrameCommand>& phoneFrameCommands() { return kCommands; }

// An id without a row is left to the frame's judgement. A row without an action is disabled
// whatever its test says, and a row with an action but no test is always enabled.
bool phoneFrameCommandEnabled(PhoneFrameContent& c, uint32_t id) {
  const PhoneFrameCommand* cmd = find(id);
  if (!cmd) return frame() && frame()->commandEnabled(id);
  if (!cmd->action) return false;
  return !cmd->enabled || cmd->enabled(c);
}

void phoneFrameRunCommand(PhoneFrameContent& c, uint32_t id) {
  const PhoneFrameCommand* cmd = find(id);
  if (!cmd) {
    toFrame(c, id);
    return;
  }
  // Tested again here because an id can arrive without a menu item that was greyed out beforehand,
  // as with the rows that have no menu.
  if (cmd->action && phoneFrameCommandEnabled(c, id)) cmd->action(c, id);
}

// Returns the top menus in the order in which the table first mentions them. They belong to owner,
// and pop-ups belong to the menu they hang in. The handlers keep c as a plain pointer, so c must
// live as long as a menu can still be opened.
QList<QMenu*> buildPhonebookMenus(PhoneFrameContent* c, QWidget* owner) {
  QList<QMenu*> top;
  std::map<std::string, QMenu*> menus;
  // Finds or creates the menu for a path, calling itself for the part before the last slash. For
  // "&On-Line/Connect &Special" it first gets "&On-Line" and then adds "Connect &Special" to it.
  // It is a std::function because a lambda cannot otherwise call itself by name.
  std::function<QMenu*(const std::string&)> menuOf = [&](const std::string& path) -> QMenu* {
    // For a new path the lookup itself adds a null entry, which reads as unknown and is filled in
    // once the menu exists.
    if (QMenu* known = menus[path]) return known;
    size_t slash = path.rfind('/');
    QMenu* m = nullptr;
    if (slash == std::string::npos) {
      m = new QMenu(QString::fromStdString(path), owner);
      top << m;
    } else {
      // A pop-up of a menu: the menu first (it may come with this item).
      QMenu* parent = menuOf(path.substr(0, slash));
      m = parent->addMenu(QString::fromStdString(path.substr(slash + 1)));
    }
    menus[path] = m;
    QMenu* self = m;
    // Takes c and self by value: this runs long after the function has returned, when menuOf and
    // the map of menus are gone.
    QObject::connect(self, &QMenu::aboutToShow, self, [c, self] {
      for (QAction* a : self->actions()) {
        bool ok = false;
        // The command id travels in the object name set when the item is added. Separators and
        // pop-ups have no number there, so the conversion fails and they are left alone.
        uint32_t id = a->objectName().toUInt(&ok);
        if (!ok) continue;
        a->setEnabled(phoneFrameCommandEnabled(*c, id));
        if (const PhoneFrameCommand* cmd = find(id); cmd && cmd->checked) a->setChecked(cmd->checked(*c));
      }
    });
    return m;
  };
  for (const PhoneFrameCommand& cmd : kCommands) {
    // Rows without a menu are commands only and get no item. A separator does have a menu but
    // lacks a text.
    if (!cmd.menu) continue;
    QMenu* m = menuOf(cmd.menu);
    if (!cmd.text) {
      m->addSeparator();
      continue;
    }
    // The key after the tab is shown; the window's own action takes it (below).
    QAction* a = m->addAction(QString::fromUtf8(cmd.text));
    a->setObjectName(QString::number(cmd.id));
    // Qt flips the tick by itself on each click, even if the command changed nothing. The handler
    // above sets it to the real state before the menu is shown again.
    a->setCheckable(cmd.checked != nullptr);
    // A first state only: the row's own test is not asked until the menu is about to show.
    a->setEnabled(cmd.action != nullptr);
    const uint32_t id = cmd.id;
    // With c as the context object, Qt ends the connection when c is destroyed.
    QObject::connect(a, &QAction::triggered, c, [c, id] { phoneFrameRunCommand(*c, id); });
  }
  // The accelerators of the phonebook window (Enter, Shift+Enter and Delete belong to the list).
  for (uint32_t id : {33000u, 33025u, 33026u, 33107u}) {
    auto* key = new QAction(owner);
    key->setShortcut(keyOf(id));
    // The key works only while the focus is in owner or one of its children, so other windows can
    // give the same key their own meaning.
    key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(key, &QAction::triggered, c, [c, id] {
      if (phoneFrameCommandEnabled(*c, id)) phoneFrameRunCommand(*c, id);
    });
    // The shortcut takes effect only once the action is added to a widget; being its child is not
    // enough.
    owner->addAction(key);
  }
  return top;
}

}  // namespace phonebook
