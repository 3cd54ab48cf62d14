// The Change Icon dialog (CChangeIconDlg).
#pragma once
#include <QImage>
#include <string>
#include <vector>

#include "common.h"
#include "shell/dialogs.h"

// Declares the icon dialog and the table behind its list, in which built-in and imported icons
// share one index.
class QLabel;
class QListWidget;

namespace settings {

class CChangeIconDlg : public shell::ZTDialog {
  Q_OBJECT
 public:
  CChangeIconDlg(session::SessionContext* c, QWidget* parent);
  bool OnInitDialog() override;
  bool Import();
  bool importFile(const std::string& path);  // Import without the chooser
  void Delete();
  void OnOK();
  int currentIndex() const { return current_; }
  int entryCount() const { return int(entries_.size()); }

 private:
  struct Entry {
    uint16_t resourceId = 0;     // built-in icons
    // Empty for a built-in icon; this is the test that tells the two kinds apart.
    std::vector<uint8_t> data;   // imported icons: the file's bytes
    QImage image;
  };
  void addItem(const QImage& img);
  void selectionChanged(int index);
  session::SessionContext* c_;
  std::vector<Entry> entries_;
  // Index into entries_ of the icon OK stores; -1 leaves the record's icon alone.
  int current_ = -1;
  // Set by import and delete: OK must rewrite the library.
  bool modified_ = false;
  QListWidget* list_ = nullptr;
  QLabel* preview_ = nullptr;
};

int runChangeIcon(QWidget* parent, session::SessionContext* c);

}  // namespace settings
