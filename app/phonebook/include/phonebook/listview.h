// The phonebook's list: one model over the document's entries (rows in sort order, the
// columns of the mode's column set) shown by an icon/list view or a report view, stacked by
// view mode. Entries linked to an open session carry an emblem and cannot be selected, but
// may be current.
#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QStackedWidget>
#include <cstdint>
#include <string>
#include <vector>

class QAbstractItemView;
class QMenu;
class QListView;
class QTreeView;

namespace phonebook {

class ZTPhonebook;
class PhoneEntry;

enum : uint16_t {
  PC_FIXED = 0x3000,  // set on every column record
  PC_SHOWN = 0x800,
};

struct PhoneColumn {
  uint32_t id = 0;
  std::string header;
  uint16_t slot = 0;
  uint16_t flags = PC_FIXED;
  int16_t width = 100;
  int16_t savedWidth = 100;
};

// The entry slot a stored sort order (a menu command) sorts by.
int pbSortSlotOfOrder(int order);
// The entry slot of a column id; -1 for ids that make no column (3, 4, above 15).
int columnSlot(uint32_t id);
// The built-in column list of a set: 'I' and 'D' the details list, 'S' the statistics list.
std::vector<PhoneColumn> builtInColumns(char set);

// A column set as stored: set 'D' in 5100/5147 (ids and flags) and 5148 (widths), set 'S'
// in 5149 and 5150; 'I' is never stored. A stored list is read to at most 64 words; unknown
// or repeated ids are dropped, missing ones come back hidden, and one column stays shown.
std::vector<PhoneColumn> loadColumnSet(char set);
void saveColumnSet(char set, const std::vector<PhoneColumn>& columns);
// Moves the column shown at display position from before the one shown at to.
void moveShownColumn(std::vector<PhoneColumn>& columns, int from, int to);
// Shows or hides record k; the last shown column stays. false when nothing changed.
bool toggleColumn(std::vector<PhoneColumn>& columns, size_t k);

class PhoneListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit PhoneListModel(ZTPhonebook* doc, QObject* parent = nullptr);

  void setColumns(std::vector<PhoneColumn> columns);
  const std::vector<PhoneColumn>& columns() const { return columns_; }
  void setRecordWidth(size_t record, int16_t width);
  const std::vector<int>& shownColumns() const { return shown_; }
  // Sorts by an entry slot (stable: entries that compare equal keep the table's order).
  void sortBySlot(int slot);
  int sortSlot() const { return sortSlot_; }
  int entryIndex(int row) const;
  int rowOfEntry(int entryIndex) const;
  void reload();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void sort(int column, Qt::SortOrder order) override;
  // Dragged entries become launchers (move and copy offered).
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

  QIcon iconOf(const PhoneEntry& e, bool linked) const;

 private:
  void onHint(int hint, int pHint);

  ZTPhonebook* doc_;
  std::vector<PhoneColumn> columns_;
  std::vector<int> shown_;  // column records shown, in display order
  std::vector<int> rows_;   // entry indices in display order
  int sortSlot_ = 2;        // the session name
  mutable QHash<int32_t, QIcon> builtIn_;
};

// The list view: icons (large, small), list, details and statistics, switched by mode.
class ZTPhoneView : public QStackedWidget {
  Q_OBJECT
 public:
  explicit ZTPhoneView(ZTPhonebook* doc, QWidget* parent = nullptr);
  void setMode(uint16_t mode);
  uint16_t mode() const { return mode_; }
  PhoneListModel* model() const { return model_; }
  QListView* iconView() const { return icons_; }
  QTreeView* reportView() const { return report_; }
  QAbstractItemView* currentView() const;

  // The entry indices of the selected items, in display order, at most max.
  std::vector<int> selectedEntries(size_t max = 50) const;
  void selectEntries(const std::vector<int>& entries);
  // Opens the selected sessions one per pass (asking first for more than five), each with
  // the command (0 open only, 33185 terminal mode, 33188 connect ...); two or more to
  // connect go to the multiple calls. Answers the session of this pass.
  void* OpenSelected(int command);
  // Deletes the selected session files after the questions; answers how many went.
  int DeleteSelected();
  // Terminal (AT) Mode only for serial and modem links.
  bool terminalModeAllowed() const;
  // Runs a menu command of the phonebook (view modes, sort orders, display, open ...).
  void runCommand(int command);
  // The item menu at a point of the current view (what a right click shows).
  QMenu* makeItemMenu();
  // The header's column menu: one item per column of the set, checked when shown.
  QMenu* makeColumnMenu();
  char columnSet() const { return set_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void onHint(int hint, int pHint);
  void openPass(int command, bool askAgain);

  std::vector<std::string> keptPaths_;  // the selection across a refresh
  std::string focusPath_;               // the focus across a reload
  bool askMany_ = true;
  char set_ = 'I';
  bool applyingColumns_ = false;
  void applyColumns(std::vector<PhoneColumn> columns);
  ZTPhonebook* doc_;
  PhoneListModel* model_;
  QListView* icons_;
  QTreeView* report_;
  uint16_t mode_ = 0;
};

}  // namespace phonebook
