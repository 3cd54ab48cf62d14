/*
 * Builds the search window, turns its pages into search criteria and shows the hits. A session
 * entry first gets its log path from its session file; Find Now then runs the search on the
 * calling thread and moves each hit, with a copy of its icon, into the table model. An entry's
 * image is an index into the files page's icon list, so entries and icons are replaced together.
 * Both constructors run build() first, because all later steps use the pages and buttons it makes.
 * The window frees itself on closing.
 */
#include "usagelogui/usagelogsheet.h"

#include <filesystem>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "platform/msgbox.h"
#include "shell/filedlg.h"
#include "shell/icons.h"
#include "shell/intl.h"
#include "utility/filesys.h"
#include "ztutil/errorreport.h"
#include "ztutil/sessfile.h"
#include "ztutil/texts.h"

namespace usagelogui {

namespace {

// One process-wide opener, created on first use. It stays empty until setFileOpener installs one,
// and OnOpen takes empty to mean the desktop service.
FileOpener& opener() {
  static FileOpener o;
  return o;
}

// The length is passed along because a view into a record need not end in a zero byte.
QString textOf(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The column must lie in 0 to kColumns - 1; callers check it. The ids skip 5213, which is the
// message OnOpen shows on failure, so they cannot be computed from the column.
QString title(int column) {
  static const uint32_t kTitles[usagelog::kColumns] = {5207, 5208, 5209, 5210, 5211, 5212, 5214};
  return QString::fromUtf8(ztutil::utilText(kTitles[column]));
}

// The numeric id becomes the object name, by which the box can be found among the sheet's
// children.
QCheckBox* check(QWidget* parent, int id, const char* text) {
  auto* b = new QCheckBox(QString::fromUtf8(text), parent);
  b->setObjectName(QString::number(id));
  return b;
}

// The regional formats' parsers, as the logs were written with them.
const usagelog::DateParsers& regionalParsers() {
  static const usagelog::DateParsers p{shell::intlParseShortDate, shell::intlParseTime};
  return p;
}

// The first or last second of a local day, so that two days can form an inclusive range: 23:59:59
// still takes a record logged at 11:59PM.
int64_t timeOf(const QDate& d, bool endOfDay) {
  std::tm tm{};
  tm.tm_year = d.year() - 1900;
  tm.tm_mon = d.month() - 1;
  tm.tm_mday = d.day();
  if (endOfDay) {
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
  }
  // mktime must decide on daylight saving itself, since the range may begin in winter and end in
  // summer.
  tm.tm_isdst = -1;
  return int64_t(std::mktime(&tm));
}

}  // namespace

void setFileOpener(FileOpener o) { opener() = std::move(o); }

// ---- Search Event ----

CLogEventPage::CLogEventPage() : CTvcPropertyPage(1988, "Search Event") {
  auto* lay = new QVBoxLayout(this);
  auto* group = new QGroupBox("Search criteria", this);
  auto* g = new QVBoxLayout(group);
  // The position in this table sets the event bit: upload 1, download 2, connected 4, disconnected
  // 8. The control ids follow no such order, so moving a row changes what its box searches for.
  const struct {
    int id;
    const char* text;
  } kBoxes[4] = {{1097, "File &upload"}, {1092, "File &download"}, {1090, "Co&nnected"}, {1091, "D&isconnected"}};
  for (int i = 0; i < 4; ++i) {
    boxes_[i] = check(group, kBoxes[i].id, kBoxes[i].text);
    g->addWidget(boxes_[i]);
    connect(boxes_[i], &QCheckBox::toggled, this, &CLogEventPage::changed);
  }
  lay->addWidget(group);
  lay->addStretch();
}

// Ticking download and disconnected gives 2 | 8 = 10. With no box ticked the mask is 0, which
// keeps Find Now disabled.
unsigned CLogEventPage::eventMask() const {
  unsigned m = 0;
  for (int i = 0; i < 4; ++i)
    if (boxes_[i]->isChecked()) m |= 1u << i;
  return m;
}

// Takes a single event bit; 0 or a combination such as 3 matches no box and answers null.
QCheckBox* CLogEventPage::box(int bit) const {
  for (int i = 0; i < 4; ++i)
    if (bit == (1 << i)) return boxes_[i];
  return nullptr;
}

// ---- Files ----

CLogFilesPage::CLogFilesPage() : CTvcPropertyPage(1987, "Files") {
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel("Files to be searched:", this));
  list_ = new QListWidget(this);
  list_->setObjectName("4002");
  lay->addWidget(list_);
  auto* browse = new QPushButton("&Browse..", this);
  browse->setObjectName("1093");
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(browse);
  lay->addLayout(row);
  connect(browse, &QPushButton::clicked, this, &CLogFilesPage::browse);
}

// Each image in the entries must be -1 or an index into the icons given with them. The old icons
// go, so indexes taken before this call no longer hold.
void CLogFilesPage::setEntries(std::vector<usagelog::LogFileEntry> entries, std::vector<QIcon> icons) {
  entries_ = std::move(entries);
  icons_ = std::move(icons);
  refill();
}

// Image -1 and indexes past the list give a null icon, which the model shows as no icon at all.
QIcon CLogFilesPage::iconOf(int image) const {
  return image >= 0 && size_t(image) < icons_.size() ? icons_[size_t(image)] : QIcon();
}

// Reads into any entry, whether or not it is in entries_ yet; browse() passes one it is still
// building. If the file does not open, the entry keeps what it had. An icon found here is appended
// to icons_, so the index stored in the entry refers to this page's list.
void CLogFilesPage::fillFromSessionFile(usagelog::LogFileEntry& e, bool withIconAndName) {
  ztutil::SessionFileHandle h = 0;
  int rc = ztutil::utilOpenSessionFile(nullptr, ztutil::SESSFILE_READONLY | ztutil::SESSFILE_EXISTING,
                                       e.sessionFile.c_str(), &h);
  if (rc != 0) {
    if (rc == 408) ztutil::utilErrorReport(0, plat::MB_ICONEXCLAMATION, 1071, e.sessionFile.c_str());
    return;
  }
  if (withIconAndName) {
    uint32_t size = 0;
    e.image = -1;
    // The first read, without a buffer, only asks for the size. The size is checked before memory
    // is taken for it, and the second read fetches the bytes.
    if (ztutil::utilReadSessionItem(h, 50, &size, nullptr) == 0 && size >= 2 && size <= shell::kIconFileMax) {
      std::vector<uint8_t> data(size);
      if (ztutil::utilReadSessionItem(h, 50, &size, data.data()) == 0) {
        // Two bytes are an icon number with the low byte first: 0x34, 0x12 gives 0x1234. Anything
        // longer is handed over as the icon's own data.
        QImage img = size == 2 ? shell::iconFromData(uint32_t(data[0] | data[1] << 8), nullptr, 0)
                               : shell::iconFromData(0, data.data(), size);
        if (!img.isNull()) {
          icons_.push_back(QIcon(QPixmap::fromImage(img)));
          e.image = int32_t(icons_.size() - 1);
        }
      }
    }
    char name[261] = {};
    // The count goes in as the room available and is used afterwards as the length read. One byte
    // of the zeroed buffer stays unused, and strnlen stops at the first zero or at the count, so a
    // name without a terminator is taken correctly.
    uint32_t n = 260;
    if (ztutil::utilReadSessionItem(h, 49, &n, name) == 0) e.sessionName.assign(name, strnlen(name, std::min<uint32_t>(n, 260)));
  }
  char log[1025] = {};
  uint32_t n = 1024;
  if (ztutil::utilReadSessionItem(h, 432, &n, log) == 0) {
    // A relative name is the session's: it lies beside the session file, where the session writes it.
    std::string given(log, strnlen(log, std::min<uint32_t>(n, 1024)));
    std::string folder = std::filesystem::path(e.sessionFile).parent_path().string();
    // The session path may itself be relative. "a.zts" has an empty folder, which stands for the
    // current one, ".". Made absolute here, the log path no longer depends on the current folder;
    // if that fails, the folder is used as it is.
    if (folder.empty() || folder[0] != '/') {
      std::string abs;
      if (utility::flMakeAbsolute(nullptr, folder.empty() ? "." : folder, abs)) folder = abs;
    }
    e.logFile = utility::flResolveIn(folder, given);
  } else {
    ztutil::utilErrorReport(0, plat::MB_ICONEXCLAMATION, 1071, e.sessionFile.c_str());
  }
  // Reached after each successful open, also when the log item could not be read, so the handle is
  // not left open.
  ztutil::utilCloseSessionFile(h);
}

// Works on the entries in place and leaves those listed by log path alone, as they have no session
// file to read.
void CLogFilesPage::fillEntries(bool withIconAndName) {
  for (auto& e : entries_)
    if (!e.sessionFile.empty()) fillFromSessionFile(e, withIconAndName);
  refill();
}

// A log listed by its own path belongs to no session; without a name, the search takes the records
// of all sessions in it.
bool CLogFilesPage::OnInitDialog() {
  for (auto& e : entries_) {
    if (e.sessionFile.empty()) {
      e.image = -1;
      e.sessionName.clear();
    }
  }
  refill();
  return true;
}

// Rebuilds the list in the order of the entries. A session is shown by its session file, not by
// the log it leads to.
void CLogFilesPage::refill() {
  list_->clear();
  for (const auto& e : entries_) list_->addItem(QString::fromStdString(e.sessionFile.empty() ? e.logFile : e.sessionFile));
}

void CLogFilesPage::browse() {
  std::vector<shell::LogFileEntry> picked;
  for (const auto& e : entries_) picked.push_back({e.sessionFile, e.image, e.sessionName, e.logFile});
  // The dialog works on a copy, so anything but acceptance leaves the entries and icons as they
  // were.
  if (shell::fdlgRunMultiFileDialog(this, &picked) != 1) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  entries_.clear();
  // The icons must go with the entries: fillFromSessionFile numbers new ones by their place in
  // this list, starting again at 0. Result rows hold their own copies and keep their icons.
  icons_.clear();
  for (const auto& p : picked) {
    usagelog::LogFileEntry e;
    if (!p.sessionFile.empty()) {
      e.sessionFile = p.sessionFile;
      // Name and icon are read afresh from the session file; those that came back from the dialog
      // are not used.
      fillFromSessionFile(e, true);
    } else {
      e.logFile = p.otherFile;
    }
    entries_.push_back(std::move(e));
  }
  refill();
  QApplication::restoreOverrideCursor();
  // The new selection may be empty or no longer be, so the sheet has to decide again whether Find
  // Now is enabled.
  emit changed();
}

// ---- Advanced ----

LogFilterAdvancedPage::LogFilterAdvancedPage() : CTvcPropertyPage(1989, "Advanced") {
  setObjectName("LogFilterAdvancedPage");
  auto* lay = new QVBoxLayout(this);
  auto* dateGroup = new QGroupBox("Search date", this);
  dateGroup->setObjectName("1111");
  auto* dg = new QGridLayout(dateGroup);
  date_ = check(dateGroup, 1099, "&Date");
  auto* between = new QLabel("&Between:", dateGroup);
  between->setObjectName("1112");
  auto* andLabel = new QLabel("&And:", dateGroup);
  andLabel->setObjectName("1116");
  // A date edit per date takes four-digit years; the logs' two-digit years still read 1951 to 2050.
  auto makeEdit = [&](int id) {
    auto* e = new QDateEdit(QDate::currentDate(), dateGroup);
    e->setObjectName(QString::number(id));
    e->setDisplayFormat("yyyy-MM-dd");
    e->setDateRange(QDate(1951, 1, 1), QDate(2050, 12, 31));
    return e;
  };
  from_ = makeEdit(1101);
  to_ = makeEdit(1104);
  // With a buddy set, the label's shortcut letter moves the focus to the date edit.
  between->setBuddy(from_);
  andLabel->setBuddy(to_);
  dg->addWidget(date_, 0, 0, 1, 2);
  dg->addWidget(between, 1, 0);
  dg->addWidget(from_, 1, 1);
  dg->addWidget(andLabel, 2, 0);
  dg->addWidget(to_, 2, 1);
  lay->addWidget(dateGroup);

  auto* textGroup = new QGroupBox("Search text", this);
  textGroup->setObjectName("1115");
  auto* tg = new QVBoxLayout(textGroup);
  text_ = check(textGroup, 1100, "&Text");
  search_ = new QLineEdit(textGroup);
  search_->setObjectName("1096");
  case_ = check(textGroup, 1098, "&Case sensitive");
  tg->addWidget(text_);
  tg->addWidget(search_);
  tg->addWidget(case_);
  lay->addWidget(textGroup);
  lay->addStretch();

  dateControls_ = {between, andLabel, from_, to_};
  textControls_ = {search_, case_};
  connect(date_, &QCheckBox::toggled, this, &LogFilterAdvancedPage::updateEnabled);
  connect(text_, &QCheckBox::toggled, this, &LogFilterAdvancedPage::updateEnabled);
  // Both boxes start unticked and so far nothing has been toggled, so the first state is set by
  // hand. The two control lists must be filled before this.
  updateEnabled();
}

void LogFilterAdvancedPage::updateEnabled() {
  for (QWidget* w : dateControls_) w->setEnabled(date_->isChecked());
  for (QWidget* w : textControls_) w->setEnabled(text_->isChecked());
}

// The two dates may be given in either order: 16 March and 15 March search from the 15th at
// 00:00:00 to the 16th at 23:59:59. When the box is not ticked, from and to are left untouched.
bool LogFilterAdvancedPage::GetDateRange(int64_t& from, int64_t& to) const {
  if (!date_->isChecked()) return false;
  QDate a = from_->date(), b = to_->date();
  if (b < a) std::swap(a, b);
  from = timeOf(a, false);
  to = timeOf(b, true);
  return true;
}

bool LogFilterAdvancedPage::textOn() const { return text_->isChecked(); }
std::string LogFilterAdvancedPage::searchText() const { return search_->text().toStdString(); }
bool LogFilterAdvancedPage::caseSensitive() const { return case_->isChecked(); }

// ---- results ----

int UsageLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
// Rows have no children, so any valid parent has no columns, which keeps the table flat for the
// tree view.
int UsageLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : usagelog::kColumns; }

QVariant UsageLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
  const Row& r = rows_[size_t(index.row())];
  if (role == Qt::DisplayRole) return textOf(r.hit->text(index.column()));
  if (role == Qt::DecorationRole && index.column() == 0 && !r.icon.isNull()) return r.icon;
  return {};
}

QVariant UsageLogModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < usagelog::kColumns) return title(section);
  return {};
}

// Rows that compare equal keep their order, so clicking the date column and then the session
// column leaves each session's rows sorted by time.
void UsageLogModel::sort(int column, Qt::SortOrder) {
  if (column < 0 || column >= usagelog::kColumns) return;
  emit layoutAboutToBeChanged();
  // Always ascending: the date column by time, the others by the locale's order of texts.
  std::stable_sort(rows_.begin(), rows_.end(), [column](const Row& a, const Row& b) {
    // As text, "01:00PM" would come before "10:05AM" of the same day, so the date column compares
    // the parsed time.
    if (column == 2) return a.hit->time < b.hit->time;
    return QString::localeAwareCompare(textOf(a.hit->text(column)), textOf(b.hit->text(column))) < 0;
  });
  emit layoutChanged();
}

// Frees the hits shown so far; pointers taken from hit() must not be used after this.
void UsageLogModel::setRows(std::vector<Row> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// The row keeps ownership. Sorting moves only the rows' pointers, so the hit stays where it is
// until setRows replaces it.
const usagelog::CLogSearchHit* UsageLogModel::hit(int row) const {
  return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)].hit.get() : nullptr;
}

// ---- the sheet ----

CUsageLogSheet::CUsageLogSheet(QWidget* parent, const std::vector<ChosenSession>& sessions)
    : CTvcPropertySheet("Usage Log", parent) {
  build();
  std::vector<usagelog::LogFileEntry> entries;
  std::vector<QIcon> icons;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (const auto& s : sessions) {
    usagelog::LogFileEntry e;
    e.sessionFile = s.sessionFile;
    e.sessionName = s.name;
    if (!s.icon.isNull()) {
      icons.push_back(QIcon(QPixmap::fromImage(s.icon)));
      e.image = int32_t(icons.size() - 1);
    }
    entries.push_back(std::move(e));
  }
  files_->setEntries(std::move(entries), std::move(icons));
  // The caller gave names and icons already, so only the log paths are read from the session
  // files.
  files_->fillEntries(false);
  QApplication::restoreOverrideCursor();
  UpdateFindNow();
}

CUsageLogSheet::CUsageLogSheet(QWidget* parent, const std::string& sessionPath) : CTvcPropertySheet("Usage Log", parent) {
  build();
  usagelog::LogFileEntry e;
  e.sessionFile = sessionPath;
  files_->setEntries({e}, {});
  // Here only the path is known, so the name and icon come from the session file too. The search
  // needs the name to pick this session's records from a shared log.
  files_->fillEntries(true);
  UpdateFindNow();
}

CUsageLogSheet::~CUsageLogSheet() = default;

void CUsageLogSheet::build() {
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  events_ = new CLogEventPage;
  files_ = new CLogFilesPage;
  advanced_ = new LogFilterAdvancedPage;
  AddPage(events_);
  AddPage(files_);
  AddPage(advanced_);
  connect(events_, &CLogEventPage::changed, this, &CUsageLogSheet::UpdateFindNow);
  connect(files_, &CLogFilesPage::changed, this, &CUsageLogSheet::UpdateFindNow);

  // A modeless sheet has no OK, Cancel, Apply or Help of its own; its buttons are its own.
  auto* box = findChild<QDialogButtonBox*>();
  // The base sheet's own button row is hidden, not removed. Its buttons lose their object names so
  // that none can be mistaken for a button made below, such as "2" for Close.
  if (box) {
    box->hide();
    for (auto* b : box->buttons()) b->setObjectName(QString());
  }
  auto* lay = qobject_cast<QVBoxLayout*>(layout());
  auto* tabs = findChild<QTabWidget*>();
  // The tabs leave the base layout before they join the new row, where they stand beside the
  // buttons. That row goes in at the top and the results group below it.
  if (lay && tabs) lay->removeWidget(tabs);
  auto* top = new QHBoxLayout;
  if (tabs) top->addWidget(tabs, 1);
  auto* buttons = new QVBoxLayout;
  findNow_ = new QPushButton("&Find Now", this);
  findNow_->setObjectName("1095");
  findNow_->setEnabled(false);
  close_ = new QPushButton("Close", this);
  close_->setObjectName("2");
  buttons->addWidget(findNow_);
  buttons->addWidget(close_);
  buttons->addStretch();
  top->addLayout(buttons);
  if (lay) lay->insertLayout(0, top);

  auto* group = new QGroupBox(" Search results ", this);
  group->setObjectName("1108");
  auto* gl = new QHBoxLayout(group);
  results_ = new QTreeView(group);
  results_->setObjectName("1107");
  results_->setRootIsDecorated(false);
  results_->setSelectionMode(QAbstractItemView::SingleSelection);
  results_->setSelectionBehavior(QAbstractItemView::SelectRows);
  results_->setUniformRowHeights(true);
  results_->setContextMenuPolicy(Qt::CustomContextMenu);
  results_->header()->setContextMenuPolicy(Qt::CustomContextMenu);
  results_->header()->setSectionsClickable(true);
  results_->header()->setSectionsMovable(false);
  results_->setMinimumHeight(140);
  model_ = new UsageLogModel;
  // setModel does not take ownership, so the sheet becomes the model's parent and frees it.
  model_->setParent(this);
  results_->setModel(model_);
  open_ = new QPushButton("&Open", group);
  open_->setObjectName("1094");
  open_->setEnabled(false);
  gl->addWidget(results_, 1);
  auto* ob = new QVBoxLayout;
  ob->addWidget(open_);
  ob->addStretch();
  gl->addLayout(ob);
  if (lay) lay->addWidget(group, 1);

  columnMenu_ = new QMenu(this);
  for (int c = 0; c < usagelog::kColumns; ++c) {
    QAction* a = columnMenu_->addAction(title(c));
    a->setObjectName(QString::number(1000 + c));
    a->setCheckable(true);
    a->setChecked(true);
    if (c == 0) a->setEnabled(false);  // the session column always stays
    // triggered is sent for a user's choice but not for setChecked, so toggleColumn can correct
    // the tick without calling itself again.
    connect(a, &QAction::triggered, this, [this, c] { toggleColumn(c); });
  }

  connect(findNow_, &QPushButton::clicked, this, &CUsageLogSheet::OnFindNow);
  connect(open_, &QPushButton::clicked, this, &CUsageLogSheet::OnOpen);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  connect(results_, &QTreeView::doubleClicked, this, &CUsageLogSheet::OnOpen);
  // Clicks are wired by hand to the model's sort; the view's own sorting would also switch the
  // direction. The logical index is the model's column number.
  connect(results_->header(), &QHeaderView::sectionClicked, this, [this](int logical) { model_->sort(logical); });
  connect(results_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { showColumnMenu(results_->viewport()->mapToGlobal(p)); });
  connect(results_->header(), &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { showColumnMenu(results_->header()->mapToGlobal(p)); });
  // The selection model is created by setModel, so this connection must come after it and would be
  // lost if another model were set.
  connect(results_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CUsageLogSheet::selectionChanged);
  for (int c = 0; c < usagelog::kColumns; ++c) widths_[c] = results_->fontMetrics().horizontalAdvance(title(c));
  setColumnWidths();
  resize(620, 520);
}

// Must run after each change of the ticked kinds or the entries. It checks only that both exist,
// not that the logs can be read.
void CUsageLogSheet::UpdateFindNow() {
  findNow_->setEnabled(events_->eventMask() != 0 && !files_->entries().empty());
}

void CUsageLogSheet::OnFindNow() {
  const QFontMetrics fm = results_->fontMetrics();
  // Widths start again from the titles; otherwise one long text from an earlier search would keep
  // its column wide.
  for (int c = 0; c < usagelog::kColumns; ++c) widths_[c] = fm.horizontalAdvance(title(c));
  // Resetting the model clears the selection without a selectionChanged signal, so the button has
  // to be disabled here.
  open_->setEnabled(false);
  model_->setRows({});

  usagelog::SearchCriteria crit;
  crit.eventMask = events_->eventMask();
  // Text typed while the box is not ticked is ignored: the criteria then keep their empty text,
  // which matches each record.
  if (advanced_->textOn()) {
    crit.text = advanced_->searchText();
    crit.caseSensitive = advanced_->caseSensitive();
  }
  crit.dateOn = advanced_->GetDateRange(crit.from, crit.to);

  // The search blocks this thread until all logs are read, so the window does not respond
  // meanwhile; the cursor shows it.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto hits = usagelog::searchLogs(files_->entries(), crit, usagelog::programMarkers(), regionalParsers());
  std::vector<UsageLogModel::Row> rows;
  rows.reserve(hits.size());
  for (auto& h : hits) {
    // The loop stops before the whole-record column, whose width stays that of its title; a record
    // of three long lines would stretch it far.
    for (int c = 0; c < usagelog::kRecordColumn; ++c)
      widths_[c] = std::max(widths_[c], fm.horizontalAdvance(textOf(h->text(c))));
    // The icon is looked up before the hit is moved into its row, after which h is null. The row's
    // copy stays valid when Browse replaces the page's icons.
    QIcon icon = files_->iconOf(h->image);
    rows.push_back({std::move(h), icon});
  }
  model_->setRows(std::move(rows));
  setColumnWidths();
  QApplication::restoreOverrideCursor();
}

// Adds 15 pixels to each text width and 16 more in the first column, where the icon stands: 80
// becomes 95, or 111 there. Hidden columns are passed over, so this has to run again when one is
// shown.
void CUsageLogSheet::setColumnWidths() {
  for (int c = 0; c < usagelog::kColumns; ++c)
    if (!results_->isColumnHidden(c)) results_->setColumnWidth(c, widths_[c] + 15 + (c == 0 ? 16 : 0));
}

void CUsageLogSheet::selectionChanged() {
  QModelIndexList sel = results_->selectionModel()->selectedRows();
  const usagelog::CLogSearchHit* hit = sel.isEmpty() ? nullptr : model_->hit(sel.first().row());
  // Column 3 is the local file. Connect and disconnect records have none, so there is nothing to
  // open for them.
  open_->setEnabled(hit && !hit->text(3).empty());
}

void CUsageLogSheet::toggleColumn(int column) {
  if (column <= 0 || column >= usagelog::kColumns) return;
  bool hide = !results_->isColumnHidden(column);
  results_->setColumnHidden(column, hide);
  // An action picked in the menu has already switched its own tick, but a direct call has not;
  // setting it here makes both ways end alike.
  for (QAction* a : columnMenu_->actions())
    if (a->objectName() == QString::number(1000 + column)) a->setChecked(!hide);
  setColumnWidths();
}

void CUsageLogSheet::showColumnMenu(const QPoint& globalPos) { columnMenu_->popup(globalPos); }

// Also reached by a double click, which does not depend on the Open button being enabled. A row
// without a file name therefore gets this far and ends in the failure message, because an empty
// name has no dot.
void CUsageLogSheet::OnOpen() {
  QModelIndexList sel = results_->selectionModel()->selectedRows();
  const usagelog::CLogSearchHit* hit = sel.isEmpty() ? nullptr : model_->hit(sel.first().row());
  if (!hit) return;
  auto fail = [this] { ztutil::utilErrorReport(0, plat::MB_ICONEXCLAMATION, 5213); };
  const std::string name(hit->text(3));
  // The logged name goes to the desktop's opener as one file, never into a command line;
  // only an existing regular file that is no program and no desktop entry is opened.
  QFileInfo info(QString::fromStdString(name));
  // Follows links to the real file and is empty if there is none. The type and permission checks,
  // and the opener, then work on this path instead of the logged one.
  QString real = info.canonicalFilePath();
  struct stat st;
  // The order matters: stat needs a path that exists, and st is read only once stat has succeeded.
  // The dot is looked for in the logged name, the ".desktop" ending in the real one. A file of
  // mode 0644 passes, one of mode 0755 is refused for its execute bits.
  if (!info.fileName().contains('.') || real.isEmpty() || ::stat(real.toLocal8Bit().constData(), &st) != 0 ||
      !S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) ||
      real.endsWith(".desktop", Qt::CaseInsensitive)) {
    fail();
    return;
  }
  // An installed opener replaces the desktop service entirely; if it answers false, the desktop
  // service is not tried after it.
  bool started = opener() ? opener()(real) : QDesktopServices::openUrl(QUrl::fromLocalFile(real));
  if (!started) fail();
}

CUsageLogSheet* openUsageLogForSessions(QWidget* parent, const std::vector<ChosenSession>& sessions) {
  auto* s = new CUsageLogSheet(parent, sessions);
  // show() returns at once, so the caller gets the sheet while it is still open; the pointer
  // dangles once the user closes it.
  s->show();
  return s;
}

CUsageLogSheet* openUsageLogForSession(QWidget* parent, const std::string& sessionPath) {
  auto* s = new CUsageLogSheet(parent, sessionPath);
  s->show();
  return s;
}

}  // namespace usagelogui
