// The multi-file picker of the usage log (dialog 1866): a file browser whose "&Add" button
// puts the chosen readable files in list 1510, "&Remove" (1513, or a double click in the
// list) takes the selected entries out, and "OK" (1511) hands the list to the caller.
#pragma once
#include <QFileDialog>
#include <QStringList>
#include <vector>

#include "shell/dialogs.h"
#include "shell/filedlg.h"

class QListWidget;
class QPushButton;

namespace shell {

class CMultiFileDialog : public ZTDialog {
  Q_OBJECT
 public:
  // entries: the caller's array; it is shown in the list and replaced on OK.
  CMultiFileDialog(QWidget* parent, std::vector<LogFileEntry>* entries);

  // Adds the readable files among the paths (joined to folder when relative), each unless
  // the same path is listed; answers how many were added. Others are skipped in silence.
  int addFiles(const QString& folder, const QStringList& names);
  void removeSelected();
  bool finish();  // OK: false (reported) when the array cannot be made

  QFileDialog* browser() const { return browser_; }
  QListWidget* list() const { return list_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* removeButton() const { return remove_; }
  const MultiFileList& files() const { return files_; }
  // Tests: the largest array OK may make (an allocation limit).
  size_t maxEntries = size_t(1) << 20;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  class Browser;
  void updateRemove();
  void onAdd();
  std::vector<LogFileEntry>* entries_;
  MultiFileList files_;
  QFileDialog* browser_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace shell
