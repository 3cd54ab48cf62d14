// The phonebook's menu commands: the item menu of the list and its keys.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>

#include <QMessageBox>
#include <optional>

#include "keymap/sesskeymap.h"
#include "keymapui/keyboardeditor.h"
#include "session/context.h"
#include "shell/neighbours.h"
#include "shell/globals.h"
#include "shell/commands.h"
#include "usagelogui/usagelogsheet.h"
#include "ztsf/format.h"
#include <QTreeView>

#include <QMenuBar>

#include "phonebook/customorder.h"
#include "phonebook/document.h"
#include "phonebook/filterdlg.h"
#include "phonebook/findsession.h"
#include "phonebook/listview.h"
#include "platform/window.h"
#include "shell/filedlg.h"
#include "shell/mainframe.h"
#include "shell/globals.h"
#include "shell/prefs.h"

namespace phonebook {

namespace {

enum : int {
  CMD_OPEN = 33026,
  CMD_CONNECT = 33078,
  CMD_TERMINAL_MODE = 33075,
  CMD_DELETE = 33275,
  CMD_LARGE = 33121,
  CMD_SMALL = 33125,
  CMD_LIST = 33124,
  CMD_DETAILS = 33118,
  CMD_STATISTICS = 33127,
  CMD_SORT_NAME = 33016,
  CMD_SORT_MOST = 33112,
  CMD_SORT_LAST = 33111,
  CMD_SORT_CUSTOM = 33109,
  CMD_DISPLAY_ALL = 33117,
  CMD_FILTER = 33126,
  CMD_FIND = 33120,
  CMD_USAGE_LOG = 33074,
  CMD_KEYBOARD_EDITOR = 33101,
  CMD_PROPERTIES = 33107,
  CMD_COPY = 33018,
  CMD_SELECT_ALL = 33000,
  CMD_IGNORE_LOGON = 33080,
  // The phonebook window's choosers, posted when nothing is selected.
  CMD_CHOOSE_OPEN = 33027,
  CMD_CHOOSE_DELETE = 33276,
  CMD_CHOOSE_CONNECT = 33079,
  CMD_CHOOSE_IGNORE_LOGON = 33081,
  CMD_CHOOSE_TERMINAL = 33076,
};

// The program's own key map: the file the preferences name ("global.kbm" in the data folder when
// none is named yet), edited and written back whole, so a failed write never costs the old map.
void editGlobalKeyMap(QWidget* owner) {
  std::string path = shell::g_prefs ? shell::g_prefs->keyMapFile : std::string();
  const bool named = !path.empty();
  if (!named) path = shell::g_dataFolder + "/global.kbm";
  keymap::ZTKBMapping map(nullptr);
  map.m_strFileName = path;
  std::vector<uint8_t> bytes;
  std::string error;
  if (ztsf::readWholeFile(path, bytes, &error) == ztsf::ReadStatus::Ok && !map.load(bytes, &error)) {
    QMessageBox::warning(owner, "Telvane", QString::fromStdString(path + ": " + error));
    return;
  }
  // The menu-command list (1067) is the main frame's menus.
  QMenuBar* menus = shell::mainFrame() ? shell::mainFrame()->menuBar() : nullptr;
  if (keymapui::runKeyboardEditor(owner, &map, true, std::nullopt, menus) != 1) return;
  std::vector<uint8_t> out;
  if (!map.store(out, &error) || !ztsf::writeFileAtomically(path, out, &error)) {
    QMessageBox::warning(owner, "Telvane", QString::fromStdString(path + ": " + error));
    return;
  }
  if (!named && shell::g_prefs) {
    shell::g_prefs->keyMapFile = path;
    shell::prefsKeyMapFileChanged();
  }
  keymap::kbmReloadGlobalMap();  // the keys in use are the ones just stored
}

// One entry's session, read into a full context of its own, in the Session Properties sheet,
// which saves the file on OK. The sheet's result (1 for OK).
int editEntryProperties(const std::string& path) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::unique_ptr<session::SessionContext> c = session::sessCreateContext(shell::g_hwndMainFrame, path, false);
  QApplication::restoreOverrideCursor();
  if (!c) return 0;
  int r = shell::neighbours().propShowSessionProperties(1, c.get(), 0, 0);
  session::sessFreeContext(c);
  return r;
}

int modeOf(int command) {
  switch (command) {
    case CMD_LARGE: return PB_MODE_LARGE_ICONS;
    case CMD_SMALL: return PB_MODE_SMALL_ICONS;
    case CMD_LIST: return PB_MODE_LIST;
    case CMD_DETAILS: return PB_MODE_DETAILS;
    case CMD_STATISTICS: return PB_MODE_STATISTICS;
    default: return 0;
  }
}

}  // namespace

int pbSortSlotOfOrder(int order) {
  switch (order) {
    case CMD_SORT_MOST: return PE_TIMES_CALLED;
    case CMD_SORT_LAST: return PE_LAST_CALL;
    case CMD_SORT_CUSTOM: return PE_CUSTOM_ORDER;
    default: return PE_NAME;
  }
}

void ZTPhoneView::runCommand(int command) {
  if (int mode = modeOf(command)) {
    shell::prefsSetPbViewMode(mode);
    if (doc_->mode() != mode) doc_->SetMode(uint16_t(mode));
    return;
  }
  // With nothing selected a command on the selection asks for a session file instead: its
  // chooser command goes to the phonebook window.
  const bool none = selectedEntries(1).empty();
  auto choose = [](uint32_t chooser) {
    if (shell::g_hwndPhonebook) plat::postMessage(shell::g_hwndPhonebook, plat::WM_COMMAND, plat::WPARAM(chooser), 0);
  };
  switch (command) {
    case CMD_OPEN: none ? choose(CMD_CHOOSE_OPEN) : void(OpenSelected(0)); break;
    case CMD_CONNECT: none ? choose(CMD_CHOOSE_CONNECT) : void(OpenSelected(shell::ID_CONNECT)); break;
    case CMD_TERMINAL_MODE:
      if (none)
        choose(CMD_CHOOSE_TERMINAL);
      else if (terminalModeAllowed())
        OpenSelected(shell::ID_TERMINAL_MODE);
      break;
    case CMD_DELETE: none ? choose(CMD_CHOOSE_DELETE) : void(DeleteSelected()); break;
    case CMD_IGNORE_LOGON: none ? choose(CMD_CHOOSE_IGNORE_LOGON) : void(OpenSelected(33189)); break;
    case CMD_SELECT_ALL: currentView()->selectAll(); break;
    case CMD_COPY: {
      // The chosen session opens as a new one; without a choice the chooser asks for the file.
      std::vector<int> one = selectedEntries(1);
      PhoneEntry* e = one.empty() ? nullptr : doc_->entry(one[0]);
      auto& open = shell::sessionChooserHooks().openSession;
      if (!e)
        shell::fdlgOpenSessionAsNew(window());
      else if (open)
        open(e->path(), true);
      break;
    }
    case CMD_PROPERTIES: {
      // One chosen entry: its session file in the Session Properties sheet, saved on OK.
      std::vector<int> two = selectedEntries(2);
      PhoneEntry* e = two.size() == 1 ? doc_->entry(two[0]) : nullptr;
      auto& edit = shell::sessionChooserHooks().editProperties;
      // The path is copied: the sheet's save reloads the entry, which replaces it.
      const std::string path = e ? e->path() : std::string();
      if (e && (edit ? edit(path) : editEntryProperties(path)) == 1) doc_->ReloadEntry(path);
      break;
    }
    case CMD_SORT_CUSTOM: {
      shell::prefsPbSortOrder(0, command);
      CustomOrderDialog d(this);
      if (d.exec() == QDialog::Accepted) model_->sortBySlot(PE_CUSTOM_ORDER);
      break;
    }
    case CMD_SORT_NAME:
    case CMD_SORT_MOST:
    case CMD_SORT_LAST:
      shell::prefsPbSortOrder(0, command);
      model_->sortBySlot(pbSortSlotOfOrder(command));
      break;
    case CMD_DISPLAY_ALL:
      shell::prefsSetPbDisplay(shell::g_prefs, command);
      doc_->Refilter();
      break;
    case CMD_FILTER: {
      PhoneFilterDialog d(this);
      d.exec();
      break;
    }
    case CMD_FIND: {
      FindSessionDialog d(this);
      d.exec();
      break;
    }
    case CMD_KEYBOARD_EDITOR: editGlobalKeyMap(window()); break;
    case CMD_USAGE_LOG: {
      // The logs of the chosen sessions (all of them when none is chosen).
      std::vector<int> chosen = selectedEntries(1000);
      if (chosen.empty())
        for (int i = 0; i < model_->rowCount(); ++i)
          if (int e = model_->entryIndex(i); e >= 0) chosen.push_back(e);
      std::vector<usagelogui::ChosenSession> sessions;
      for (int e : chosen)
        if (PhoneEntry* pe = doc_->entry(e)) sessions.push_back({pe->path(), pe->fields[PE_NAME].text, QImage()});
      usagelogui::openUsageLogForSessions(window(), sessions);
      break;
    }
    default: break;
  }
}

QMenu* ZTPhoneView::makeItemMenu() {
  auto* menu = new QMenu(this);
  bool any = !selectedEntries(1).empty();
  auto add = [this, menu](const char* text, int command, bool enabled = true, bool checked = false,
                          bool checkable = false) {
    QAction* a = menu->addAction(text, this, [this, command] { runCommand(command); });
    a->setData(command);
    a->setEnabled(enabled);
    a->setCheckable(checkable);
    a->setChecked(checked);
    return a;
  };
  add("&Connect\tEnter", CMD_CONNECT, any);
  add("&Open...\tShift+Enter", CMD_OPEN, any);
  add("&Terminal (AT) Mode", CMD_TERMINAL_MODE, any && terminalModeAllowed());
  add("&Delete\tDel", CMD_DELETE, any);
  menu->addSeparator();
  add("&Large Icons", CMD_LARGE, true, mode_ == PB_MODE_LARGE_ICONS, true);
  add("S&mall Icons", CMD_SMALL, true, mode_ == PB_MODE_SMALL_ICONS, true);
  add("L&ist", CMD_LIST, true, mode_ == PB_MODE_LIST, true);
  add("Session &Details", CMD_DETAILS, true, mode_ == PB_MODE_DETAILS, true);
  add("&Call Statistics", CMD_STATISTICS, true, mode_ == PB_MODE_STATISTICS, true);
  QMenu* sort = menu->addMenu("S&ort");
  int slot = model_->sortSlot();
  for (auto [text, command] : {std::pair{"by &Name", CMD_SORT_NAME}, std::pair{"by &Most Called", CMD_SORT_MOST},
                               std::pair{"by &Last Called", CMD_SORT_LAST}, std::pair{"&Custom...", CMD_SORT_CUSTOM}}) {
    QAction* a = sort->addAction(text, this, [this, command = command] { runCommand(command); });
    a->setData(command);
    a->setCheckable(true);
    a->setChecked(pbSortSlotOfOrder(command) == slot);
  }
  bool filtered = shell::prefsGetPbDisplay(shell::g_prefs) == CMD_FILTER;
  add("Dis&play All", CMD_DISPLAY_ALL, true, !filtered, true);
  add("&Filter...", CMD_FILTER, true, filtered, true);
  menu->addSeparator();
  add("&Find...", CMD_FIND);
  add("&Usage Log...", CMD_USAGE_LOG);
  add("&Keyboard Editor...", CMD_KEYBOARD_EDITOR);
  menu->addSeparator();
  add("&Properties\tAlt+Enter", CMD_PROPERTIES, selectedEntries(2).size() == 1);
  return menu;
}

bool ZTPhoneView::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::AltModifier)) {
      runCommand(CMD_PROPERTIES);
      return true;
    }
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      runCommand(k->modifiers() & Qt::ShiftModifier ? CMD_OPEN : CMD_CONNECT);
      return true;
    }
    if (k->key() == Qt::Key_Delete) {
      runCommand(CMD_DELETE);
      return true;
    }
  }
  return QStackedWidget::eventFilter(watched, e);
}

}  // namespace phonebook
