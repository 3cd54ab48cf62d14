/*
 * Shows the phonebook's entries through one table model shared by an icon list and a report tree,
 * which a stacked widget switches between. The document's hints drive it: the model rebuilds or
 * repaints its rows, and a mode hint makes the view choose a widget and a column set. Two index
 * lists do the mapping, rows_ from a row to an entry's place in the document's table and shown_
 * from a visible column to its record in columns_. Changes made in the report's header are saved
 * under the current set letter, so set_ has to match the columns on display.
 */
#include "phonebook/listview.h"

#include <QHeaderView>
#include <QListView>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QPainter>
#include <QTreeView>
#include <algorithm>
#include <set>

#include "phonebook/document.h"
#include "phonebook/launcher.h"
#include "shell/icons.h"
#include "shell/prefs.h"
#include "ztutil/texts.h"

namespace phonebook {

namespace {

struct ColumnDef {
  uint32_t id;
  int slot;
  uint32_t header;
  bool inDetails, inStatistics;
};
// The path has neither flag, so both built-in sets hide it and start with the name.
const ColumnDef kColumns[] = {
    {0, PE_PATH, 3341, false, false},          {1, PE_NAME, 3342, true, true},
    {2, PE_PHONE_DISPLAY, 3345, true, false},  {5, PE_SPEED, 3346, true, false},
    {6, PE_SETTINGS, 3347, true, false},       {7, PE_PORT_TYPE, 3348, true, false},
    {8, PE_PORT_NAME, 3349, true, false},      {9, PE_EMULATOR, 3350, true, false},
    {10, PE_LAST_CALL, 3351, false, true},     {11, PE_LAST_DURATION, 3352, false, true},
    {12, PE_TIMES_CALLED, 3353, false, true},  {13, PE_TOTAL_TIME, 3354, false, true},
    {14, PE_CREATED, 3355, false, true},       {15, PE_CHANGED, 3356, false, true},
};

constexpr int32_t kDefaultIcon = 17000;

}  // namespace

int columnSlot(uint32_t id) {
  for (auto& c : kColumns)
    if (c.id == id) return c.slot;
  return -1;
}

// Every letter but 'S' gives the details columns, including the 'I' of the icon modes. Hidden
// columns are returned too, without PC_SHOWN, so they can be switched on later.
std::vector<PhoneColumn> builtInColumns(char set) {
  std::vector<PhoneColumn> out;
  for (auto& c : kColumns) {
    PhoneColumn col;
    col.id = c.id;
    col.header = ztutil::utilText(c.header);
    col.slot = uint16_t(c.slot);
    bool shown = set == 'S' ? c.inStatistics : c.inDetails;
    col.flags = uint16_t(PC_FIXED | (shown ? PC_SHOWN : 0));
    bool wide = c.slot == PE_NAME || c.slot == PE_PATH || c.slot == PE_PHONE_DISPLAY || c.slot == PE_LAST_CALL ||
                c.slot == PE_CREATED || c.slot == PE_CHANGED;
    col.width = col.savedWidth = int16_t(wide ? 140 : 90);
    out.push_back(col);
  }
  return out;
}

PhoneListModel::PhoneListModel(ZTPhonebook* doc, QObject* parent) : QAbstractTableModel(parent), doc_(doc) {
  setColumns(builtInColumns('D'));
  connect(doc_, &ZTPhonebook::viewHint, this, &PhoneListModel::onHint);
  reload();
}

// Afterwards visible column k is columns_[shown_[k]]. In the built-in statistics set shown_ begins
// 1, 8, so visible column 1 is record 8, the last call.
void PhoneListModel::setColumns(std::vector<PhoneColumn> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  shown_.clear();
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].flags & PC_SHOWN) shown_.push_back(int(i));
  endResetModel();
}

// Changes the record without a model reset, so the views keep their selection while a header edge
// is dragged.
void PhoneListModel::setRecordWidth(size_t record, int16_t width) {
  if (record < columns_.size()) columns_[record].width = columns_[record].savedWidth = width;
}

void PhoneListModel::onHint(int hint, int) {
  // The masked bits tell the kind of hint; for a link hint the low 16 bits carry the entry's
  // index. The rebuilt and cleared hints are compared whole, and before the busy test, so they get
  // through during a scan.
  int kind = hint & 0xF0000;
  if (hint == PB_HINT_REBUILT || hint == PB_HINT_CLEARED) {
    reload();
  } else if (doc_->busyDepth() > 0) {
    return;  // a scan runs: the rebuilt hint catches up
  } else if (kind == PB_HINT_ADDED || kind == PB_HINT_REMOVED) {
    reload();
  } else if (kind == PB_HINT_LINK) {
    int row = rowOfEntry(hint & 0xFFFF);
    // Repaints the whole row. An entry that is not listed has row -1 and needs nothing.
    if (row >= 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  }
}

// Empty places in the document's table are skipped, so a row number is not an entry index. The
// reset makes the views drop their selection and current item.
void PhoneListModel::reload() {
  beginResetModel();
  rows_.clear();
  for (int i = 0; i < doc_->tableSize(); ++i)
    if (doc_->entry(i)) rows_.push_back(i);
  // Each entry's key is made once: the sort compares keys, never the entries' fields.
  std::vector<std::pair<EntrySortKey, int>> keyed;
  keyed.reserve(rows_.size());
  for (int i : rows_) keyed.emplace_back(EntrySortKeyOf(*doc_->entry(i), sortSlot_), i);
  // rows_ was filled in table order, so the stable sort leaves entries with equal keys in that
  // order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t k = 0; k < keyed.size(); ++k) rows_[k] = keyed[k].second;
  endResetModel();
}

void PhoneListModel::sortBySlot(int slot) {
  // Kept for later reloads, so entries that are added afterwards fall into the same order.
  sortSlot_ = slot;
  reload();
}

// The requested direction is ignored. The column is a visible one and goes through shown_ to find
// its slot.
void PhoneListModel::sort(int column, Qt::SortOrder) {
  if (column >= 0 && column < int(shown_.size())) sortBySlot(columns_[size_t(shown_[size_t(column)])].slot);
}

int PhoneListModel::entryIndex(int row) const { return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)] : -1; }

int PhoneListModel::rowOfEntry(int entryIndex) const {
  auto it = std::find(rows_.begin(), rows_.end(), entryIndex);
  return it == rows_.end() ? -1 : int(it - rows_.begin());
}

// A flat table: a valid parent has no children, otherwise the tree view would find the same rows
// again below each row.
int PhoneListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int PhoneListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(shown_.size()); }

// The entry's own image comes first; if there is none or it cannot be decoded, the built-in icon
// of its number is used, with the default for numbers outside 17000 to 17032. Built-in icons are
// cached, own images are converted on each call.
QIcon PhoneListModel::iconOf(const PhoneEntry& e, bool linked) const {
  QImage img;
  int32_t key = e.number(PE_ICON);
  if (!e.iconData.empty()) img = shell::iconFromData(0, e.iconData.data(), e.iconData.size());
  if (img.isNull()) {
    if (key < 17000 || key > 17032) key = kDefaultIcon;
    // The sign separates the two variants in one cache: 17005 is the plain icon, -17005 the one
    // with the green dot.
    int32_t cacheKey = linked ? -key : key;
    if (auto it = builtIn_.find(cacheKey); it != builtIn_.end()) return *it;
    img = shell::builtInIcon(uint32_t(key));
    if (linked) {
      // QPainter cannot draw on indexed images, so the format is changed before the dot is added.
      img = img.convertToFormat(QImage::Format_ARGB32);
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(QColor(0, 160, 0));
      p.setPen(Qt::white);
      // For a 32-pixel icon the dot is 10 wide and starts at 21, one pixel in from the right and
      // bottom edges.
      int d = img.width() / 3;
      p.drawEllipse(img.width() - d - 1, img.height() - d - 1, d, d);
    }
    QIcon icon(QPixmap::fromImage(img));
    builtIn_.insert(cacheKey, icon);
    return icon;
  }
  if (linked) {
    img = img.convertToFormat(QImage::Format_ARGB32);
    QPainter p(&img);
    p.setBrush(QColor(0, 160, 0));
    int d = img.width() / 3;
    p.drawEllipse(img.width() - d - 1, img.height() - d - 1, d, d);
  }
  return QIcon(QPixmap::fromImage(img));
}

QVariant PhoneListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  PhoneEntry* e = doc_->entry(entryIndex(index.row()));
  if (!e || index.column() >= int(shown_.size())) return {};
  const PhoneColumn& col = columns_[size_t(shown_[size_t(index.column())])];
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(FormatEntryField(*e, col.slot));
    case Qt::DecorationRole:
      // The icon belongs to the first visible column alone; the dot marks an entry that has a
      // link.
      return index.column() == 0 ? QVariant(iconOf(*e, e->link != nullptr)) : QVariant();
    case Qt::ToolTipRole:
      return QString::fromStdString(e->path());
    case Qt::UserRole:
      return entryIndex(index.row());
    default:
      return {};
  }
}

QVariant PhoneListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(shown_.size())) return {};
  return QString::fromStdString(columns_[size_t(shown_[size_t(section)])].header);
}

Qt::ItemFlags PhoneListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
  PhoneEntry* e = doc_->entry(entryIndex(index.row()));
  // An entry with an open (or queued) session cannot be selected; it may still be current.
  if (e && e->link) f &= ~Qt::ItemIsSelectable;
  return f;
}

QStringList PhoneListModel::mimeTypes() const { return {"text/uri-list"}; }

QMimeData* PhoneListModel::mimeData(const QModelIndexList& indexes) const {
  std::vector<std::pair<std::string, std::string>> entries;
  // The indexes can hold one per cell, seven for a row of the built-in details set; the set lets
  // each row through once.
  std::set<int> rows;
  for (const QModelIndex& i : indexes)
    if (i.isValid() && rows.insert(i.row()).second)
      if (PhoneEntry* e = doc_->entry(entryIndex(i.row()))) entries.emplace_back(e->path(), e->text(PE_NAME));
  // With no data Qt starts no drag. Otherwise the caller owns the returned object, and its
  // launchers are made when the data is asked for.
  if (entries.empty()) return nullptr;
  return new PhoneMimeData(std::move(entries));
}

ZTPhoneView::ZTPhoneView(ZTPhonebook* doc, QWidget* parent) : QStackedWidget(parent), doc_(doc) {
  setObjectName("ZTPhoneView");
  model_ = new PhoneListModel(doc, this);
  icons_ = new QListView(this);
  icons_->setObjectName("PhoneIcons");
  icons_->setModel(model_);
  icons_->setDragEnabled(true);
  icons_->setDragDropMode(QAbstractItemView::DragOnly);
  icons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  icons_->setResizeMode(QListView::Adjust);
  icons_->setMovement(QListView::Static);
  report_ = new QTreeView(this);
  report_->setObjectName("PhoneReport");
  report_->setModel(model_);
  report_->setDragEnabled(true);
  report_->setDragDropMode(QAbstractItemView::DragOnly);
  report_->setRootIsDecorated(false);
  report_->setItemsExpandable(false);
  report_->setUniformRowHeights(true);
  report_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The tree's own sorting stays off; a click on a heading calls the model's sort instead.
  report_->setSortingEnabled(false);
  report_->header()->setSectionsClickable(true);
  report_->header()->setSectionsMovable(true);
  report_->header()->setStretchLastSection(false);
  report_->header()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(report_->header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    QMenu* m = makeColumnMenu();
    // popup() returns at once, so the menu has to delete itself; otherwise each right click would
    // leave another child on the view.
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->popup(report_->header()->mapToGlobal(p));
  });
  connect(report_->header(), &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
    // While columns are being applied the header's signals are not the user's doing, and saving
    // them would overwrite the stored set.
    if (applyingColumns_) return;
    std::vector<PhoneColumn> c = model_->columns();
    moveShownColumn(c, from, to);
    saveColumnSet(set_, c);
    // Applied on the next turn of the event loop, as the header is still handling its own move
    // while this signal runs.
    QTimer::singleShot(0, this, [this, c] { applyColumns(c); });
  });
  connect(report_->header(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
    if (applyingColumns_ || logical < 0 || logical >= int(model_->shownColumns().size())) return;
    std::vector<PhoneColumn> c = model_->columns();
    PhoneColumn& col = c[size_t(model_->shownColumns()[size_t(logical)])];
    // The clamp keeps the size within int16_t and the column wide enough to grab: a drag to 5 is
    // stored as 16.
    col.width = col.savedWidth = int16_t(std::clamp(size, 16, 2000));
    saveColumnSet(set_, c);
    model_->setRecordWidth(size_t(model_->shownColumns()[size_t(logical)]), col.width);
  });
  connect(report_->header(), &QHeaderView::sectionClicked, this, [this](int s) { model_->sort(s, Qt::AscendingOrder); });
  addWidget(icons_);
  addWidget(report_);
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(icons_), static_cast<QAbstractItemView*>(report_)}) {
    // Lets eventFilter see Enter and Delete before the views do and turn them into commands.
    v->installEventFilter(this);
    // A double click connects the entry; with Shift it only opens it.
    connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
      runCommand(QApplication::keyboardModifiers() & Qt::ShiftModifier ? 33026 : 33078);  // Open, Connect
    });
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& p) {
      QMenu* m = makeItemMenu();
      m->setAttribute(Qt::WA_DeleteOnClose);
      m->popup(v->viewport()->mapToGlobal(p));
    });
  }
  // An order number that pbSortSlotOfOrder does not know sorts by name.
  model_->sortBySlot(pbSortSlotOfOrder(shell::prefsPbSortOrder(0, 0)));
  // Connected after the model's own handler, which Qt therefore calls first: the rows are already
  // up to date when onHint runs here.
  connect(doc_, &ZTPhonebook::viewHint, this, [this](int hint, int pHint) {
    if (hint == PB_HINT_MODE) setMode(doc_->mode());
    onHint(hint, pHint);
  });
  setMode(doc_->mode());
}

void ZTPhoneView::setMode(uint16_t mode) {
  // Modes outside the five fall back to the first (a stored 0x6000 wraps round).
  if (mode < PB_MODE_LARGE_ICONS || mode > PB_MODE_STATISTICS) mode = PB_MODE_LARGE_ICONS;
  // Drops the low twelve bits, so the switch compares the top four alone.
  mode &= 0xF000;
  mode_ = mode;
  switch (mode) {
    case PB_MODE_LARGE_ICONS:
      icons_->setViewMode(QListView::IconMode);
      icons_->setIconSize(QSize(32, 32));
      icons_->setGridSize(QSize(104, 76));
      icons_->setWordWrap(true);
      icons_->setTextElideMode(Qt::ElideNone);
      setCurrentWidget(icons_);
      break;
    case PB_MODE_SMALL_ICONS:
      icons_->setViewMode(QListView::IconMode);
      icons_->setIconSize(QSize(16, 16));
      icons_->setGridSize(QSize(150, 22));
      icons_->setWordWrap(false);
      setCurrentWidget(icons_);
      break;
    case PB_MODE_LIST:
      icons_->setViewMode(QListView::ListMode);
      icons_->setFlow(QListView::TopToBottom);
      icons_->setWrapping(true);
      icons_->setIconSize(QSize(16, 16));
      // An empty size turns the grid off, and the items take their natural size again.
      icons_->setGridSize(QSize());
      setCurrentWidget(icons_);
      break;
    default: {
      // Set before the columns are loaded, since the header's handlers save under this letter.
      set_ = mode == PB_MODE_STATISTICS ? 'S' : 'D';
      report_->setIconSize(QSize(16, 16));
      applyColumns(loadColumnSet(set_));
      setCurrentWidget(report_);
      // Leaves here so that the icon modes' column set below does not replace the one just
      // applied.
      return;
    }
  }
  // The icon modes ignore stored columns: the built-in set keeps the name in column 0, the column
  // a QListView shows by default.
  set_ = 'I';
  model_->setColumns(builtInColumns('I'));
}

}  // namespace phonebook
