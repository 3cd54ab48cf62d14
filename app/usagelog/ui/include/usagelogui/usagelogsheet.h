// The Usage Log sheet: a modeless property sheet ("Search Event", "Files", "Advanced") with
// "&Find Now", "Close", the results list and "&Open". It deletes itself when closed. The
// phonebook opens it for its selected sessions, a session window for its own session.
#pragma once
#include <QAbstractTableModel>
#include <QDateEdit>
#include <QIcon>
#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "usagelog/logreader.h"
#include "ztmutilc/propsheet.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTreeView;

namespace usagelogui {

// A session chosen in the phonebook: its file, name and icon.
struct ChosenSession {
  std::string sessionFile;
  std::string name;
  QImage icon;
};

// Entry points. Both create the sheet modeless, owned by `parent`, and answer it (the caller
// keeps no pointer: the sheet lives until its window closes).
class CUsageLogSheet;
CUsageLogSheet* openUsageLogForSessions(QWidget* parent, const std::vector<ChosenSession>& sessions);
CUsageLogSheet* openUsageLogForSession(QWidget* parent, const std::string& sessionPath);

// Open hands a file to the desktop's opener; tests install their own. True when started.
using FileOpener = std::function<bool(const QString& path)>;
void setFileOpener(FileOpener opener);  // null: QDesktopServices::openUrl

class CLogEventPage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  CLogEventPage();
  unsigned eventMask() const;
  QCheckBox* box(int bit) const;  // 1, 2, 4, 8
 signals:
  void changed();

 private:
  QCheckBox* boxes_[4];
};

class CLogFilesPage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  CLogFilesPage();
  // Entries with their icons (an icon per entry, or none).
  void setEntries(std::vector<usagelog::LogFileEntry> entries, std::vector<QIcon> icons);
  const std::vector<usagelog::LogFileEntry>& entries() const { return entries_; }
  QIcon iconOf(int image) const;
  // Reads the session file's name, icon (when asked) and log file into the entry.
  void fillFromSessionFile(usagelog::LogFileEntry& e, bool withIconAndName);
  void fillEntries(bool withIconAndName);  // every entry with a session file
  void browse();
  bool OnInitDialog() override;
 signals:
  void changed();

 private:
  void refill();
  std::vector<usagelog::LogFileEntry> entries_;
  std::vector<QIcon> icons_;
  QListWidget* list_;
};

class LogFilterAdvancedPage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  LogFilterAdvancedPage();
  // The search range when "&Date" is ticked: from the start of the earlier day to the end of
  // the later one. False when the box is not ticked.
  bool GetDateRange(int64_t& from, int64_t& to) const;
  bool textOn() const;
  std::string searchText() const;
  bool caseSensitive() const;
  QDateEdit* fromEdit() const { return from_; }
  QDateEdit* toEdit() const { return to_; }

 private:
  void updateEnabled();
  QCheckBox *date_, *text_, *case_;
  QDateEdit *from_, *to_;
  QLineEdit* search_;
  std::vector<QWidget*> dateControls_, textControls_;
};

// The results: one row a hit, seven columns, the hit's texts shown as they are.
class UsageLogModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Row {
    std::unique_ptr<usagelog::CLogSearchHit> hit;
    QIcon icon;  // the row's own icon, so replacing the files page's icons never leaves it dangling
  };
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  void setRows(std::vector<Row> rows);
  const usagelog::CLogSearchHit* hit(int row) const;

 private:
  std::vector<Row> rows_;
};

class CUsageLogSheet : public ztmutilc::CTvcPropertySheet {
  Q_OBJECT
 public:
  CUsageLogSheet(QWidget* parent, const std::vector<ChosenSession>& sessions);
  CUsageLogSheet(QWidget* parent, const std::string& sessionPath);
  ~CUsageLogSheet() override;

  void OnFindNow();
  void OnOpen();
  void UpdateFindNow();
  // Column menu command 1000 + n: shows or hides column n (column 0 always stays).
  void toggleColumn(int column);
  QMenu* columnMenu() const { return columnMenu_; }

  CLogEventPage* eventPage() const { return events_; }
  CLogFilesPage* filesPage() const { return files_; }
  LogFilterAdvancedPage* advancedPage() const { return advanced_; }
  QTreeView* results() const { return results_; }
  UsageLogModel* model() const { return model_; }

 private:
  void build();
  void setColumnWidths();
  void selectionChanged();
  void showColumnMenu(const QPoint& globalPos);
  CLogEventPage* events_;
  CLogFilesPage* files_;
  LogFilterAdvancedPage* advanced_;
  QPushButton *findNow_, *open_, *close_;
  QTreeView* results_;
  UsageLogModel* model_;
  QMenu* columnMenu_;
  int widths_[usagelog::kColumns] = {};
};

}  // namespace usagelogui
