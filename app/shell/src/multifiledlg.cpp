/*
 * Runs a modal picker that pairs an embedded Qt file browser with a list of chosen files.
 * Accepting in the browser sends its selection through onAdd to addFiles, which records new paths
 * in files_ and shows them in list_. Row n of list_ stands for entry n of files_, so the two are
 * always changed together. The caller's vector seeds files_ at construction and receives the
 * result in finish, when OK is clicked.
 */
#include "shell/multifiledlg.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/globals.h"
#include "ztutil/texts.h"

namespace shell {

// The browser part: its accept button adds to the list instead of closing, and its cancel
// button cancels the whole picker.
class CMultiFileDialog::Browser : public QFileDialog {
 public:
  Browser(CMultiFileDialog* owner, const QString& folder, const QString& filter)
      : QFileDialog(owner, QString(), folder, filter), owner_(owner) {}
  // Never calls QFileDialog::accept, so the browser stays visible and several folders can be
  // visited in one session.
  void accept() override {
    QStringList picked = selectedFiles();
    // A folder typed or picked alone is opened, as the plain dialog does.
    if (picked.size() == 1 && QFileInfo(picked.first()).isDir()) {
      setDirectory(picked.first());
      return;
    }
    owner_->onAdd();
  }
  void reject() override { owner_->reject(); }

 private:
  CMultiFileDialog* owner_;
};

CMultiFileDialog::CMultiFileDialog(QWidget* parent, std::vector<LogFileEntry>* entries)
    : ZTDialog(1866, parent), entries_(entries) {
  setWindowTitle(QString::fromUtf8(ztutil::utilText(5385)));
  browser_ = new Browser(this, QString::fromStdString(g_dataFolder), fdlgQtFilter(QString::fromUtf8(ztutil::utilText(5367))));
  browser_->setObjectName("ZTFileDialog");
  // A QFileDialog is a top-level window by default; this flag makes it an ordinary child that the
  // layout can hold.
  browser_->setWindowFlags(Qt::Widget);
  // A native dialog is a separate system window, which could not be embedded in this layout.
  browser_->setOption(QFileDialog::DontUseNativeDialog);
  browser_->setFileMode(QFileDialog::ExistingFiles);
  browser_->setAcceptMode(QFileDialog::AcceptOpen);
  browser_->setLabelText(QFileDialog::Accept, "&Add");

  list_ = new QListWidget(this);
  list_->setObjectName("1510");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->installEventFilter(this);
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("1511");
  remove_ = new QPushButton("&Remove", this);
  remove_->setObjectName("1513");
  remove_->setEnabled(false);

  auto* side = new QVBoxLayout;
  side->addWidget(list_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(remove_);
  side->addLayout(buttons);
  auto* top = new QHBoxLayout(this);
  top->addWidget(browser_, 3);
  top->addLayout(side, 2);

  connect(ok_, &QPushButton::clicked, this, [this] {
    if (finish()) accept();
  });
  connect(remove_, &QPushButton::clicked, this, [this] { removeSelected(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { removeSelected(); });
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { updateRemove(); });

  // Seeded entries bypass addFiles, so its check for an existing, readable file does not apply to
  // them. A null entries_ starts with an empty list.
  if (entries_) files_.fillFrom(*entries_);
  for (const auto& e : files_.entries()) list_->addItem(QString::fromStdString(e));
}

int CMultiFileDialog::addFiles(const QString& folder, const QStringList& names) {
  int added = 0;
  for (const QString& name : names) {
    if (name.isEmpty()) continue;
    QFileInfo fi(QFileInfo(name).isAbsolute() ? name : QDir(folder).filePath(name));
    // Only an existing, readable file is listed (a pattern or a folder is skipped).
    if (!fi.isFile() || !fi.isReadable()) continue;
    // Cleaning gives one spelling per path before add sees it: folder /data with name a/../x.log
    // becomes /data/x.log.
    std::string path = QDir::cleanPath(fi.absoluteFilePath()).toStdString();
    // A path that add refuses gets no row either, which keeps list rows and files_ indexes equal.
    if (!files_.add(path)) continue;
    list_->addItem(QString::fromStdString(path));
    ++added;
  }
  return added;
}

void CMultiFileDialog::onAdd() {
  addFiles(browser_->directory().absolutePath(), browser_->selectedFiles());
}

void CMultiFileDialog::removeSelected() {
  std::vector<int> rows;
  for (auto* item : list_->selectedItems()) rows.push_back(list_->row(item));
  // With rows 1 and 3 selected, removing 1 first would shift 3 down to 2 and the next removal
  // would hit the wrong file.
  std::sort(rows.rbegin(), rows.rend());  // the highest index first
  for (int r : rows) {
    files_.removeAt(size_t(r));
    // takeItem hands ownership of the item to the caller, so it must be deleted here.
    delete list_->takeItem(r);
  }
  list_->setFocus();
  updateRemove();
}

void CMultiFileDialog::updateRemove() {
  bool on = list_->count() > 0 && !list_->selectedItems().isEmpty();
  remove_->setEnabled(on);
  if (on) remove_->setDefault(true);
}

bool CMultiFileDialog::finish() {
  std::vector<LogFileEntry> made;
  // A failed allocation is reported and keeps the picker open: never an OK with no files.
  if (!files_.makeEntries(&made, maxEntries)) return false;
  // Reached only after makeEntries succeeds, so a failure leaves the caller's vector unassigned.
  if (entries_) *entries_ = std::move(made);
  return true;
}

bool CMultiFileDialog::eventFilter(QObject* watched, QEvent* e) {
  if (watched == list_) {
    if (e->type() == QEvent::FocusIn) updateRemove();
    if (e->type() == QEvent::FocusOut) remove_->setDefault(false);  // Add is the default again
  }
  // Focus events are only observed, and the base class still decides whether they are consumed.
  return ZTDialog::eventFilter(watched, e);
}

// Returns 1 on OK and 0 on cancel.
int fdlgRunMultiFileDialog(QWidget* parent, std::vector<LogFileEntry>* entries) {
  CMultiFileDialog d(parent, entries);
  return d.exec() == QDialog::Accepted ? 1 : 0;
}

}  // namespace shell
