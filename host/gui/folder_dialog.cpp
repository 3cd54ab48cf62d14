// The folder dialog.
#include "folder_dialog.h"

#include <dirent.h>

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include "help_window.h"
#include "platform/msgbox.h"
#include "setup_common.h"

namespace host {
namespace {

// A folder can be gone to when it can be listed now.
bool readable(const QString& folder) {
  // Opening the folder is the test itself, which covers one that has gone as well as one without
  // permission. encodeName turns the name into the bytes the system call takes.
  DIR* d = ::opendir(QFile::encodeName(folder).constData());
  if (!d) return false;
  ::closedir(d);
  return true;
}

}  // namespace

FolderDialog::FolderDialog(QWidget* parent) : QDialog(parent) {
  setUpForm(this, "frmDbrowse", "Select a Folder", 4320, 3768);
  addHelpKey(this, kHelpPrivileges);
  setModal(true);
  auto* caption = formLabel(this, "lblDirectories", "&Folders", twips(240, 120, 3852, 240));
  txtDir_ = new QLineEdit(this);
  txtDir_->setObjectName("txtDir");
  txtDir_->setGeometry(twips(240, 360, 3852, 288));
  txtDir_->setReadOnly(true);
  txtDir_->setFrame(false);
  QPalette grey = txtDir_->palette();
  grey.setColor(QPalette::Base, palette().color(QPalette::Window));
  txtDir_->setPalette(grey);
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);  // no files, no hidden folders
  model_->setRootPath("/");
  dir1_ = new QTreeView(this);
  dir1_->setObjectName("Dir1");
  // The tree fills the room the drive list had: Linux has one tree from "/".
  dir1_->setGeometry(twips(240, 720, 3852, 2328));
  dir1_->setModel(model_);
  dir1_->setRootIndex(model_->index("/"));
  // Column 0 is the name; the size, type and date columns are hidden.
  for (int c = 1; c < model_->columnCount(); ++c) dir1_->hideColumn(c);
  dir1_->header()->hide();
  // Alt+F on the caption moves to the tree. This has to wait until the tree exists, which is why
  // it is not done where the caption is made.
  caption->setBuddy(dir1_);
  btnOK_ = formButton(this, "btnOK", "OK", twips(1680, 3240, 1095, 375));
  btnOK_->setDefault(true);
  btnCancel_ = formButton(this, "btnCancel", "&Cancel", twips(3000, 3240, 1095, 375));
  connect(dir1_, &QTreeView::clicked, this, &FolderDialog::clicked);
  // Brings the keyboard's way of choosing to the same slot as the mouse.
  connect(dir1_, &QTreeView::activated, this, &FolderDialog::clicked);
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Gives the first run() a folder to open on when its start is empty or cannot be read.
  current_ = QDir::homePath();
}

void FolderDialog::showEvent(QShowEvent* e) {
  // Only the first showing centres the dialog; later ones do not move it again.
  if (!centred_) {
    centred_ = true;
    centreOnScreen(this);
  }
  QDialog::showEvent(e);
}

// current_ changes only after the folder has been opened for reading, so a failure leaves folder()
// as it was, and the tree and the text line are set back to match it.
bool FolderDialog::go(const QString& folder) {
  // Takes out "..", doubled slashes and a slash at the end: "/srv//files/" becomes "/srv/files".
  const QString f = QDir::cleanPath(folder);
  if (!readable(f)) {
    hostBox("Error reading " + f.toStdString() + "\nMake sure a disk is present in " + f.toStdString(),
            "Select a Folder", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    // Back to the folder it was on.
    dir1_->setCurrentIndex(model_->index(current_));
    txtDir_->setText(current_);
    return false;
  }
  current_ = f;
  const QModelIndex at = model_->index(f);
  // Setting the current item does not send clicked or activated, so this does not call go() again.
  dir1_->setCurrentIndex(at);
  dir1_->scrollTo(at);
  txtDir_->setText(f);
  return true;
}

void FolderDialog::clicked(const QModelIndex& index) { go(model_->filePath(index)); }

bool FolderDialog::run(const QString& start) {
  // A start that cannot be read is passed over without a message, and the folder kept from before
  // is used. go() then tests that one too and reports it before the dialog opens.
  if (!start.isEmpty() && readable(start)) current_ = QDir::cleanPath(start);
  go(current_);
  return exec() == QDialog::Accepted;
}

}  // namespace host
