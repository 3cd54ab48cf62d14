// Find Session: searches the phonebook folders, the home folder or whole mounted file
// systems for session files by session name and file name, on a worker thread, and opens
// or connects the sessions found or adds their folders to the phonebook folders.
#pragma once
#include <QThread>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "phonebook/filter.h"
#include "shell/dialogs.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace phonebook {

struct FoundSession {
  std::string path;
  std::string name;  // item 49, at most 255 characters
};

struct SearchPlace {
  std::string label;
  std::vector<std::string> folders;
  bool subfolders = false;  // a whole file system: its folders too, never crossing into another
};

// The places offered: the phonebook folders, the home folder, each mounted file system
// that holds files (not the kernel's own).
std::vector<SearchPlace> findSearchPlaces();

// Finds the session files of the places that pass the criteria (null: every one); stops
// early when cancel goes on. count receives every session file that passed, also the ones
// that could not be opened for their name (which are not in the answer).
std::vector<FoundSession> findSessions(const std::vector<SearchPlace>& places, const PhoneFilter* criteria,
                                       const std::atomic<bool>& cancel, int* count);

// The open session whose file is exactly this path, in the order of the open sessions.
void* pbFindOpenSession(const std::string& path);

class FindSessionDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  explicit FindSessionDialog(QWidget* parent = nullptr);
  ~FindSessionDialog() override;

  void search();  // Search, or Stop while a search runs
  bool searching() const { return worker_ != nullptr; }
  const std::vector<FoundSession>& results() const { return results_; }
  // The paths of the selected results (each result keeps its own path).
  std::vector<std::string> selectedPaths() const;
  void openSelected(bool connect);
  void addFolders();
  // How a session is opened and connected (the session layer installs them).
  std::function<void*(const std::string& title, const std::string& path)> openSession;
  std::function<void(void* ctx)> activateSession;
  std::function<void(void* ctx)> connectSession;

 signals:
  void searchDone();

 private:
  void showResults();
  void updateButtons();
  void finished(std::vector<FoundSession> found, int count);

  std::vector<SearchPlace> places_;
  std::vector<std::pair<QCheckBox*, QLineEdit*>> criteria_;
  QListWidget* where_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* count_ = nullptr;
  QRadioButton* byName_ = nullptr;
  QPushButton *open_ = nullptr, *connect_ = nullptr, *update_ = nullptr, *search_ = nullptr;
  std::vector<FoundSession> results_;
  QThread* worker_ = nullptr;
  std::atomic<bool> cancel_{false};
  uint32_t savedHelp_ = 0;
};

}  // namespace phonebook
