// The Change Icon dialog: the 32 built-in icons and the imported ones of the icon library.
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "changeicon.h"
#include "settings/iconlib.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/icons.h"

namespace settings {

namespace {
// Lets the user pick an icon for a session from one list: the built-in icons come first and the
// imported ones follow. OnInitDialog fills entries_ and list_ in step, so a row number is also an
// index into entries_, and every add or delete has to touch both. A selection only moves current_
// and the preview; Import and Delete change the table in memory and set modified_. OnOK alone
// writes, first the chosen icon into the session record and then, if modified_ is set, the library
// file. Cancelling leaves both as they were.
constexpr int kBuiltIn = 32, kMaxEntries = 64;
}

CChangeIconDlg::CChangeIconDlg(session::SessionContext* c, QWidget* parent) : shell::ZTDialog(1849, parent), c_(c) {
  setObjectName("CChangeIconDlg");
  setWindowTitle("Change Icon");
  auto* lay = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  list_ = new QListWidget(this);
  // Object names are control ids in decimal; ctl() finds a widget by them, so the Delete button
  // must stay "1401".
  list_->setObjectName("1402");
  list_->setViewMode(QListView::IconMode);
  list_->setFlow(QListView::TopToBottom);
  list_->setWrapping(true);
  list_->setIconSize(QSize(shell::kSystemIconSize, shell::kSystemIconSize));
  list_->setGridSize(QSize(shell::kSystemIconSize * 3 / 2, shell::kSystemIconSize * 3 / 2));
  list_->setMovement(QListView::Static);
  // Four cells high and at least eight wide: with the top-to-bottom flow the 32 built-in icons
  // fill exactly 8 columns of 4.
  list_->setFixedHeight(shell::kSystemIconSize * 3 / 2 * 4 + 8);
  list_->setMinimumWidth(shell::kSystemIconSize * 3 / 2 * 8 + 8);
  row->addWidget(list_, 1);
  auto* side = new QVBoxLayout;
  preview_ = new QLabel(this);
  preview_->setObjectName("1404");
  preview_->setFixedSize(40, 40);
  side->addWidget(preview_);
  auto* imp = new QPushButton("&Import...", this);
  imp->setObjectName("1403");
  auto* del = new QPushButton("&Delete", this);
  del->setObjectName("1401");
  side->addWidget(imp);
  side->addWidget(del);
  side->addStretch();
  row->addLayout(side);
  lay->addLayout(row);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setObjectName("1");
  box->button(QDialogButtonBox::Cancel)->setObjectName("2");
  lay->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(box, &QDialogButtonBox::rejected, this, [this] { reject(); });
  connect(imp, &QPushButton::clicked, this, [this] { Import(); });
  connect(del, &QPushButton::clicked, this, [this] { Delete(); });
  connect(list_, &QListWidget::currentRowChanged, this, [this](int i) { selectionChanged(i); });
}

void CChangeIconDlg::addItem(const QImage& img) {
  auto* it = new QListWidgetItem(QIcon(QPixmap::fromImage(img)), QString());
  list_->addItem(it);
}

bool CChangeIconDlg::OnInitDialog() {
  ZTDialog::OnInitDialog();
  // Without a record the list stays empty and current_ stays -1, so OnOK has no icon to store.
  if (!c_ || !c_->record) return true;
  entries_.clear();
  list_->clear();
  for (int i = 0; i < kBuiltIn; ++i) {
    Entry e;
    // Row and id differ by a fixed 17000: row 5 is icon 17005, and the last built-in row, 31, is
    // 17031.
    e.resourceId = uint16_t(17000 + i);
    e.image = shell::builtInIcon(e.resourceId);
    entries_.push_back(e);
    addItem(e.image);
  }
  for (auto& data : readIconLibrary(iconLibraryPath())) {
    // The limit counts the built-in icons too, which leaves room for 32 imported ones.
    if (int(entries_.size()) >= kMaxEntries) break;
    QImage img = shell::iconFromData(0, data.data(), data.size());
    if (img.isNull()) continue;
    // The bytes are moved only after the image was decoded from them. Resource id 0 goes with
    // every imported entry.
    entries_.push_back({0, std::move(data), img});
    addItem(img);
  }
  ctl<QWidget>(this, 1401)->setEnabled(false);
  const session::SessionRecord& r = *c_->record;
  current_ = -1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    // Empty data marks a built-in entry, which matches by id and only if the record carries no
    // icon bytes. An imported entry must equal the record's bytes in full. The first match wins,
    // so of two identical imports the earlier row is selected.
    const bool match = e.data.empty() ? (r.iconData.empty() && r.iconId == e.resourceId)
                                      : (!r.iconData.empty() && r.iconData == e.data);
    if (match) {
      current_ = int(i);
      break;
    }
  }
  // A record with neither id nor bytes shows the first icon; OK then stores id 17000, since that
  // differs from 0.
  if (r.iconId == 0 && r.iconData.empty()) current_ = 0;
  if (current_ >= 0) {
    // Blocked so that showing the record's icon does not count as a user's selection; the preview
    // is therefore set by hand.
    QSignalBlocker b(list_);
    list_->setCurrentRow(current_);
    preview_->setPixmap(QPixmap::fromImage(entries_[size_t(current_)].image));
  }
  return true;
}

void CChangeIconDlg::selectionChanged(int index) {
  // Qt reports row -1 when no row is current; that must not reach the table or replace current_.
  if (index < 0 || size_t(index) >= entries_.size()) return;
  current_ = index;
  ctl<QWidget>(this, 1401)->setEnabled(index >= kBuiltIn);
  preview_->setPixmap(QPixmap::fromImage(entries_[size_t(index)].image));
}

bool CChangeIconDlg::Import() {
  char* got = shell::fdlgChooseFile(this, ztutil::utilText(566), shell::g_programFolder.c_str(), ztutil::utilText(567));
  if (!got) return false;
  const std::string path = got;
  // The chooser hands over a C string that the caller frees, hence the copy into path first.
  std::free(got);
  return importFile(path);
}

bool CChangeIconDlg::importFile(const std::string& path) {
  if (int(entries_.size()) >= kMaxEntries) {
    // A full table takes no more icons: say so instead of dropping the import quietly.
    report(plat::MB_ICONEXCLAMATION, 5348);
    return false;
  }
  uint16_t size = 0;
  std::vector<uint8_t> data;
  QImage img = shell::iconLoadFile(path, &size, &data);
  // An entry without bytes would pass for a built-in icon with id 0, so both the image and its
  // bytes are required.
  if (img.isNull() || data.empty()) return false;
  entries_.push_back({0, std::move(data), img});
  addItem(img);
  modified_ = true;
  // The new icon is the one OK stores: the list and the preview show it.
  list_->setCurrentRow(int(entries_.size()) - 1);
  return true;
}

void CChangeIconDlg::Delete() {
  const int i = list_->currentRow();
  if (i < kBuiltIn || size_t(i) >= entries_.size()) return;
  modified_ = true;
  // Read before the removal: takeItem can move the current row, and selectionChanged then
  // overwrites current_.
  const bool wasCurrent = current_ == i;
  entries_.erase(entries_.begin() + i);
  delete list_->takeItem(i);
  // The row above takes over. Deleting row 32 selects 31, a built-in icon, and so turns the Delete
  // button off.
  const int sel = std::max(0, i - 1);
  {
    QSignalBlocker b(list_);
    list_->setCurrentRow(sel);
  }
  ctl<QWidget>(this, 1401)->setEnabled(sel >= kBuiltIn);
  preview_->setPixmap(QPixmap::fromImage(entries_[size_t(sel)].image));
  // The deleted icon no longer exists: the session keeps the icon it has.
  if (wasCurrent) current_ = -1;
  else if (current_ > i) --current_;
}

void CChangeIconDlg::OnOK() {
  if (c_ && c_->record && current_ >= 0 && size_t(current_) < entries_.size()) {
    session::SessionRecord& r = *c_->record;
    const Entry& e = entries_[size_t(current_)];
    if (e.data.empty()) {
      // The change bit is set only for a real difference; pressing OK on the same icon leaves the
      // record unmarked.
      if (!r.iconData.empty() || r.iconId != e.resourceId) {
        r.iconData.clear();
        r.iconId = e.resourceId;
        r.changeBits |= session::SREC_ICON;
      }
    } else if (r.iconData != e.data) {
      r.iconData = e.data;
      // Id and bytes exclude each other in the record: an imported icon has id 0, a built-in one
      // has no bytes.
      r.iconId = 0;
      r.changeBits |= session::SREC_ICON;
    }
  }
  if (modified_) {
    std::vector<std::vector<uint8_t>> imported;
    // The library is rewritten whole from the rows after the built-in ones, whichever icon is
    // selected.
    for (size_t i = kBuiltIn; i < entries_.size(); ++i) imported.push_back(entries_[i].data);
    writeIconLibrary(iconLibraryPath(), imported);
  }
  // From here entryCount() gives 0, while currentIndex() still tells the chosen row.
  entries_.clear();
  accept();
}

int runChangeIcon(QWidget* parent, session::SessionContext* c) {
  CChangeIconDlg d(c, parent);
  return d.exec();
}

}  // namespace settings
