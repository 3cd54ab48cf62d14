// The list view's commands on the selected entries: open and connect, delete, and what
// follows the document through a refresh.
#include <QGuiApplication>
#include <QListView>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "phonebook/calls.h"
#include "phonebook/callsdlg.h"
#include "phonebook/document.h"
#include "phonebook/listview.h"
#include "platform/msgbox.h"
#include "shell/commands.h"
#include "shell/filedlg.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace phonebook {

namespace {

enum : int { CMD_TERMINAL = int(shell::ID_TERMINAL_MODE), CMD_CONNECT = int(shell::ID_CONNECT) };

// Qt stacks override cursors, so each set needs its own restore. The destructor gives it on every
// way out of the scope.
struct WaitCursor {
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

QAbstractItemView* ZTPhoneView::currentView() const {
  return currentWidget() == report_ ? static_cast<QAbstractItemView*>(report_) : icons_;
}

std::vector<int> ZTPhoneView::selectedEntries(size_t max) const {
  // The icon and list views select one column of a row, the reports the whole row: a row counts
  // when any cell of it is selected.
  std::vector<int> rows;
  for (const QModelIndex& i : currentView()->selectionModel()->selectedIndexes()) rows.push_back(i.row());
  // unique removes only neighbouring duplicates, so the rows must be sorted first. The result is
  // in row order, not in order of entry index.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<int> out;
  for (int row : rows) {
    if (out.size() >= max) break;
    int e = model_->entryIndex(row);
    if (e >= 0) out.push_back(e);
  }
  return out;
}

// Replaces the selection in the view now showing. Entries without a row are skipped.
void ZTPhoneView::selectEntries(const std::vector<int>& entries) {
  QAbstractItemView* v = currentView();
  v->selectionModel()->clearSelection();
  for (int e : entries) {
    int row = model_->rowOfEntry(e);
    if (row < 0) continue;
    QModelIndex i = model_->index(row, 0);
    v->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the focus without touching the selection built so far; the last entry found
    // ends up as the current one.
    v->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
  }
}

// Every selected entry must have link type 1 or 4. An index without an entry counts as type 0 and
// so refuses the command.
bool ZTPhoneView::terminalModeAllowed() const {
  std::vector<int> sel = selectedEntries();
  if (sel.empty()) return true;  // the command then chooses a file
  return std::all_of(sel.begin(), sel.end(), [this](int i) {
    PhoneEntry* e = doc_->entry(i);
    int32_t t = e ? e->number(PE_LINK_TYPE) : 0;
    return t == 1 || t == 4;
  });
}

// Opens one session per pass and returns it, or null when none was opened. With several entries
// selected, a timer starts the next pass after control is back in the event loop, and that pass
// reads the selection afresh.
void* ZTPhoneView::OpenSelected(int command) {
  std::vector<int> all = selectedEntries(SIZE_MAX);
  size_t n = all.size();
  if (n == 0) return nullptr;
  // Asked once for a whole series: with 8 selected, askMany_ is cleared here, so the passes that
  // find 7 and 6 left do not ask again. It is set again after a refusal or when a single entry
  // remains.
  if (n > 5 && command == 0 && askMany_) {
    askMany_ = false;
    std::string q = ztutil::utilFormatText(3140, int(n));
    if (ztutil::utilErrorReport(0, plat::MB_YESNO | plat::MB_ICONQUESTION, ztutil::ERR_TEXT_ALONE, q.c_str()) !=
        plat::IDYES) {
      askMany_ = true;
      return nullptr;
    }
  }
  // At most the first 50 selected entries are considered.
  std::vector<int> taken(all.begin(), all.begin() + long(std::min<size_t>(n, 50)));
  // Connecting several entries is left to the call queue, which calls them one after another.
  if (taken.size() > 1 && command == CMD_CONNECT) {
    if (CallQueue* q = doc_->callQueue()) mcallShowDialog(this, q, taken);
    askMany_ = true;
    return nullptr;
  }
  WaitCursor wait;
  PhoneEntry* e = doc_->entry(taken[0]);
  if (!e) return nullptr;
  auto& h = shell::sessionChooserHooks();
  // The link may be the queue's mark and not a session, so linkedToSession is asked before the
  // link is activated. Either way nothing new is opened.
  if (e->link) {
    if (e->linkedToSession() && h.activateSession) h.activateSession(e->link);
    askMany_ = taken.size() < 2 || askMany_;
    return nullptr;
  }
  void* ctx = h.openSession ? h.openSession(e->path(), false) : nullptr;
  // The command is posted only to a session that did open; command 0 means open and nothing more.
  if (ctx && command != 0 && h.postCommand) h.postCommand(ctx, command);
  if (taken.size() < 2) {
    askMany_ = true;
  } else if (ctx) {
    // The next pass opens the next selected entry, with the same command: the one just
    // opened is linked now and so no longer selected.
    QTimer::singleShot(0, this, [this, command] { openPass(command, false); });
  }
  return ctx;
}

void ZTPhoneView::openPass(int command, bool) { OpenSelected(command); }

// Asks for confirmation, then whether the backscroll goes too; answering No to the second question
// still deletes the entries. Returns how many were deleted.
int ZTPhoneView::DeleteSelected() {
  std::vector<int> sel = selectedEntries(SIZE_MAX);
  if (sel.empty()) return 0;
  std::string q = sel.size() == 1 ? ztutil::utilText(3085) : ztutil::utilFormatText(3086, int(sel.size()));
  if (ztutil::utilErrorReport(0, plat::MB_OKCANCEL | plat::MB_ICONQUESTION, ztutil::ERR_TEXT_ALONE, q.c_str()) !=
      plat::IDOK)
    return 0;
  bool withBackscroll = ztutil::utilErrorReport(0, plat::MB_YESNO | plat::MB_ICONEXCLAMATION, 597) == plat::IDYES;
  int deleted = 0;
  {
    WaitCursor wait;
    for (auto it = sel.rbegin(); it != sel.rend(); ++it) {
      PhoneEntry* e = doc_->entry(*it);
      if (!e) continue;
      // Worked out before DeleteEntry, so that e is not needed afterwards.
      bool isDefault = e->path() == ZTPhonebook::RequiredFile();
      if (doc_->DeleteEntry(*it, withBackscroll, false) == 0)
        ++deleted;
      else if (isDefault)
        ztutil::utilErrorReport(0, plat::MB_ICONEXCLAMATION, 1034);
    }
  }
  // One refresh after the loop: the indexes in sel have to keep their meaning until all of them
  // are handled.
  if (deleted > 0) doc_->Refresh();
  return deleted;
}

// Keeps selection and focus through changes to the document. Paths are remembered, not indexes,
// because an entry can have another index afterwards.
void ZTPhoneView::onHint(int hint, int pHint) {
  if (hint == PB_HINT_REFRESH_BEGIN) {
    keptPaths_.clear();
    for (int e : selectedEntries(SIZE_MAX))
      if (PhoneEntry* p = doc_->entry(e)) keptPaths_.push_back(p->path());
  } else if (hint == PB_HINT_REFRESH_END) {
    // With nothing remembered, the present selection is left as it is.
    if (keptPaths_.empty()) return;
    std::vector<int> again;
    // Each remembered path, exactly as the file system names it, finds its entry again.
    for (const std::string& p : keptPaths_)
      if (int i = doc_->FindEntry(p); i >= 0) again.push_back(i);
    keptPaths_.clear();
    selectEntries(again);
  } else if ((hint & 0xF0000) == PB_HINT_SELECT && doc_->busyDepth() == 0) {
    // The low 16 bits carry the entry index and the bits above them the kind of hint.
    int i = hint & 0xFFFF;
    QAbstractItemView* v = currentView();
    // The hint comes in two steps. With pHint 0 the path is kept if this entry has the focus, and
    // otherwise cleared; with another value the focus goes back to the remembered path, which is
    // then used up.
    if (pHint == 0) {
      int focused = model_->entryIndex(v->currentIndex().row());
      PhoneEntry* e = doc_->entry(i);
      focusPath_ = focused == i && e ? e->path() : std::string();
    } else if (!focusPath_.empty()) {
      int row = model_->rowOfEntry(doc_->FindEntry(focusPath_));
      if (row >= 0) v->setCurrentIndex(model_->index(row, 0));
      focusPath_.clear();
    }
  }
}

}  // namespace phonebook
