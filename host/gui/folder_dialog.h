// The folder dialog of the Privileges dialog: the chosen folder above a tree of the folders
// from "/" (hidden ones not shown). A folder that cannot be read is reported and left.
#pragma once
#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QModelIndex;

namespace host {

class FolderDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FolderDialog(QWidget* parent);

  // Opens on `start` (or the folder it kept), modal; true with a folder chosen.
  bool run(const QString& start);
  // Goes to a folder as a click in the tree does; false (with the message) when it cannot be read.
  bool go(const QString& folder);
  QString folder() const { return current_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void clicked(const QModelIndex& index);
  QString current_;
  bool centred_ = false;
  QFileSystemModel* model_;
  QLineEdit* txtDir_;
  QTreeView* dir1_;
  QPushButton *btnOK_, *btnCancel_;
};

}  // namespace host
