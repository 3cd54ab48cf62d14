// The Upload dialog (1901, modeless over a session): the user builds a batch of files (typed
// names and patterns, optionally through subfolders, chosen or dropped files, a saved batch
// file) and a protocol; Upload hands the batch to the engine (one request 7 a file, then
// request 6), or for the text protocol to the session's link. The send requests are also
// what automation calls.
#pragma once
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "session/context.h"
#include "shell/dialogs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace sessionui {

constexpr uint32_t PROTO_TEXT = 9;
enum : uint32_t { SEND_REQUEST = 6, ADD_FILE_REQUEST = 7 };

// The protocols an upload offers, in the list's order: {code, message text}.
struct UploadProtocol {
  uint32_t code;
  uint32_t text;
};
extern const UploadProtocol kUploadProtocols[8];

// The add-file request (272 bytes) for PATH of SIZE bytes; the size word carries at most
// 0xFFFFFFFF.
std::vector<uint8_t> xferAddFileRequest(const std::string& path, uint64_t size);
// The send request (44 bytes).
std::vector<uint8_t> xferSendRequest(const session::SessionContext& c, uint32_t fileCount, uint64_t totalBytes,
                                     uint32_t flags, uint32_t cookie, plat::HWND display);
// Request 7 for a file: 1 when the engine took it; 0 for a missing or empty file (nothing
// sent), a path longer than the request holds (refused with a message) or a refusal.
int engAddSendFile(session::SessionContext& c, const std::string& path);
// Request 6 for the batch the engine took: its 16-bit result. Only a result of 1 keeps the
// status display and starts the transfer; otherwise the display goes and the user is told.
int engStartSend(session::SessionContext& c, uint32_t fileCount, uint64_t totalBytes, uint32_t flags, uint32_t cookie);

// One entry of a send list applied to LIST: "+pattern" adds every file the pattern (made
// absolute; "*" and "?" in its last part, any case) matches, in name order, each as the
// pattern's folder and the name found; "-name" removes the first entry that names the same
// file (both made absolute, any case); anything else is added as it stands; "" does nothing.
void xferApplyListEntry(std::vector<std::string>& list, const std::string& entry);
// What a walk over a send list handed the engine's batch.
struct SendBatchAdded {
  uint32_t files = 0;
  uint64_t bytes = 0;
  bool refused = false;  // the walk stopped at a file the engine did not take
};
// Adds each file of FILES that exists and is not empty to the send batch of the session of
// HANDLE, in order, until the engine refuses one (or the session has gone).
SendBatchAdded xferAddSendFiles(uint32_t handle, const std::vector<std::string>& files);

// The text upload: every file through the session's link, with a status display filled here.
bool xferStartTextUpload(session::SessionContext& c, const std::vector<std::string>& files);
void xferCancelTextUpload(session::SessionContext& c);
bool xferTextUploadRunning(const session::SessionContext& c);

class UploadDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 1901;
  UploadDialog(session::SessionContext& c, QWidget* parent = nullptr);
  ~UploadDialog() override;
  bool OnInitDialog() override;

  // Add to Batch: the number of files the typed name or pattern added, -1 when it matched none.
  int addToBatch();
  // Adds the files of a pattern (a name, or wildcards in the last element): how many it added.
  int addPattern(const std::string& pattern, bool subfolders);
  int removeSelected();
  bool saveBatch(const std::string& path);
  bool restoreBatch(const std::string& path);
  void dropFiles(const std::vector<std::string>& files);
  // Upload: true when the batch went out and the dialog closed.
  bool upload();
  uint32_t selectedProtocol() const;
  void selectProtocol(uint32_t code);
  void refreshButtons();

  QLineEdit* folder() const { return folder_; }
  QComboBox* fileName() const { return fileName_; }
  QListWidget* list() const { return list_; }
  QComboBox* protocols() const { return protocols_; }
  QCheckBox* subfolders() const { return subfolders_; }
  QLabel* count() const { return count_; }
  QLabel* total() const { return total_; }
  QPushButton* button(int id) const;
  std::vector<std::string> files() const;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  bool addOne(const std::string& path);
  void showTotals();
  void saveSettings();
  void finish();
  session::SessionContext& c_;
  QLineEdit* folder_;
  QComboBox* fileName_;
  QListWidget* list_;
  QComboBox* protocols_;
  QCheckBox *subfolders_, *paths_;
  QLabel *count_, *countText_, *total_, *hint_;
  uint32_t savedHelp_ = 0;
  bool finished_ = false;
};

// Opens the Upload dialog over the session (command 33210); null when one is open already.
UploadDialog* sessOpenUploadDialog(session::SessionContext& c, QWidget* owner);
UploadDialog* sessUploadDialog(const session::SessionContext& c);

}  // namespace sessionui
