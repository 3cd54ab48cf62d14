/*
 * Lets the user arrange session files by hand and stores the order. customOrderFill scans the
 * phonebook folders and sorts the files by the position stored in each; the dialog keeps the paths
 * in paths_ and shows them in a list. A first click picks a row and a second one moves it, with
 * picked_ holding the state between them. Only OK writes the order and refreshes the phonebook.
 */
#include "phonebook/customorder.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "phonebook/document.h"
#include "phonebook/entry.h"
#include "platform/msgbox.h"
#include "shell/globals.h"
#include "shell/prefs.h"
#include "utility/filesys.h"
#include "ztutil/errorreport.h"
#include "ztutil/list.h"
#include "ztutil/texts.h"

namespace phonebook {

// Builds the starting order. A file that cannot be opened, or that has no stored position, stays
// in the list with the item's initial position.
std::vector<CustomOrderItem> customOrderFill() {
  std::string required = ZTPhonebook::RequiredFile();
  ztutil::UtilList* folders = ztutil::listCreate();
  std::vector<std::string> names = ztutil::listTexts(shell::g_pbFolders);
  // Without configured folders the data folder is scanned instead.
  if (names.empty()) names.push_back(shell::g_dataFolder);
  for (auto& f : names) ztutil::listAppendText(folders, f.c_str());
  ztutil::UtilList* found = nullptr;
  utility::flScanFolders(&found, folders, ztutil::utilText(513), 0, nullptr, nullptr);
  ztutil::listFree(folders);
  std::vector<CustomOrderItem> items;
  bool seen = false;
  for (const std::string& p : ztutil::listTexts(found)) {
    seen = seen || utility::flSamePath(nullptr, p, required) == 1;
    CustomOrderItem it;
    it.path = p;
    if (SFHANDLE h = sfOpenSessionFileEx(p.c_str(), SF_OPEN_READONLY | SF_OPEN_EXISTING)) {
      uint8_t b[2] = {};
      uint32_t size = 2;
      // The position is a signed 16-bit number, low byte first: FF FF gives -1.
      if (sfGetSessionItem(h, ITEM_CUSTOM_ORDER, &size, b) == SF_OK) it.position = int16_t(uint16_t(b[0] | b[1] << 8));
      sfCloseSessionFile(h);
    }
    items.push_back(std::move(it));
  }
  ztutil::listFree(found);
  // A stable sort leaves files with equal positions in the order the scan found them.
  std::stable_sort(items.begin(), items.end(),
                   [](const CustomOrderItem& a, const CustomOrderItem& b) { return a.position < b.position; });
  // The required file is added after the sort, so it stands last in spite of its position -1.
  if (!seen) items.push_back({-1, required});
  return items;
}

// The picked path lands in front of the target. With A B C D, picked 0 and target 2, taking A out
// shifts C to index 1, so the target drops by one and the result is B A C D. Indexes out of range
// change nothing.
void customOrderMove(std::vector<std::string>& paths, int picked, int target) {
  int n = int(paths.size());
  if (picked < 0 || picked >= n || target < 0 || target >= n || picked == target) return;
  std::string p = paths[size_t(picked)];
  paths.erase(paths.begin() + picked);
  if (picked < target) --target;
  paths.insert(paths.begin() + target, p);
}

CustomOrderDialog::CustomOrderDialog(QWidget* parent) : shell::ZTDialog(1840, parent) {
  setWindowTitle(ztutil::utilText(3115));
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = 53261;
  auto* top = new QVBoxLayout(this);
  prompt_ = new QLabel(ztutil::utilText(3091));
  prompt_->setObjectName("1287");
  top->addWidget(prompt_);
  list_ = new QListWidget;
  list_->setObjectName("1286");
  top->addWidget(list_);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  box->button(QDialogButtonBox::Ok)->setObjectName("1");
  box->button(QDialogButtonBox::Cancel)->setObjectName("2");
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(box);
  // paths_ holds the order and the list widget only displays it; refill must follow each change.
  for (auto& it : customOrderFill()) paths_.push_back(it.path);
  refill();
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { clickRow(list_->row(item)); });
  resize(420, 360);
}

CustomOrderDialog::~CustomOrderDialog() { shell::g_helpContext = savedHelp_; }

void CustomOrderDialog::refill() {
  list_->setUpdatesEnabled(false);
  list_->clear();
  for (auto& p : paths_) list_->addItem(QString::fromStdString(p));
  list_->setUpdatesEnabled(true);
}

// picked_ below 0 means that nothing is picked. A second click on the same row moves nothing and
// just ends the pick.
void CustomOrderDialog::clickRow(int row) {
  if (picked_ < 0) {
    picked_ = row;
    if (row >= 0) prompt_->setText(ztutil::utilText(3092));
    return;
  }
  customOrderMove(paths_, picked_, row);
  picked_ = -1;
  refill();
  list_->clearSelection();
  prompt_->setText(ztutil::utilText(3091));
}

void CustomOrderDialog::done(int r) {
  if (r != QDialog::Accepted && picked_ >= 0) {
    // The first Cancel drops the pick; the dialog stays.
    picked_ = -1;
    list_->clearSelection();
    prompt_->setText(ztutil::utilText(3091));
    // Returning without the base class's done is what keeps the dialog open; the next Cancel finds
    // no pick and closes it.
    return;
  }
  if (r == QDialog::Accepted) {
    // Stored before the refresh, so that the new order is already there when the phonebook
    // reloads. A pick still open at OK has no effect on it.
    shell::prefsSaveCustomSort(paths_);
    if (thePhonebook) thePhonebook->Refresh();
  }
  shell::ZTDialog::done(r);
}

}  // namespace phonebook
