// The Download dialog (1889, modeless over a session): where the received files go and with
// which protocol; Download sends the receive request. The file-name dialogs (1890 for
// protocols that send no names, 1891 when the session does not take the sender's names) ask
// for the name to store under.
#pragma once
#include <QString>
#include <functional>

#include "session/context.h"
#include "shell/dialogs.h"

class QComboBox;
class QLineEdit;
class QLabel;

namespace sessionui {

class DownloadDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 1889;
  DownloadDialog(session::SessionContext& c, QWidget* parent = nullptr);
  ~DownloadDialog() override;
  bool OnInitDialog() override;
  QComboBox* target() const { return target_; }
  QComboBox* protocols() const { return protocols_; }
  uint32_t selectedProtocol() const;
  void selectProtocol(uint32_t code);
  // Download: true when the request went to the engine and the dialog closed.
  bool download();
  // Advanced: the typed folder and the protocol are kept, the Session Properties sheet opens on its
  // transfer page, and the dialog is filled again from the session.
  void advanced();
  // The name dialogs, replaceable by tests: (template 1890 or 1891, folder, text number or 0)
  // -> the combined path, empty when cancelled. Null: the dialogs themselves.
  static std::function<std::string(QWidget* owner, int templateId, const std::string& folder, uint32_t text)> g_askName;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void finish();
  void fill();
  // The typed folder at the head of the session's receive folders (when it names a folder) and
  // the protocol, as a download keeps them.
  void keepChoices(bool isFile, uint32_t protocol);
  session::SessionContext& c_;
  QComboBox* target_;
  QComboBox* protocols_;
  uint32_t savedHelp_ = 0;
  bool finished_ = false;
};

// Dialogs 1890 and 1891: Folder (1645) and File name (1644), with the text 1643 of 1891.
class DownloadNameDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  DownloadNameDialog(int templateId, const std::string& folder, uint32_t text, QWidget* parent = nullptr);
  std::string path() const;  // the name on the folder; empty without a name
  QLineEdit* folder() const { return folder_; }
  QLineEdit* name() const { return name_; }

 private:
  QLineEdit *folder_, *name_;
};

// The protocols a download offers: code and message text, in the list's order.
struct ProtocolEntry {
  uint32_t code;
  uint32_t text;
};
extern const ProtocolEntry kDownloadProtocols[7];

// Opens the Download dialog over the session (command 33209); null when one is open already.
DownloadDialog* sessOpenDownloadDialog(session::SessionContext& c, QWidget* owner);
DownloadDialog* sessDownloadDialog(const session::SessionContext& c);

}  // namespace sessionui
