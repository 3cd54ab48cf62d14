// The host's password list dialogs: Manage Passwords (the password file, the closed system, the
// list of callers, add, modify, delete, lock), Privileges (one caller or the defaults for new
// callers), and the one-use Lock Password List and Password Verification dialogs.
#pragma once
#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace host {

class Host;
class FolderDialog;
class ManageDialog;

class PrivilegesDialog : public QDialog {
  Q_OBJECT
 public:
  PrivilegesDialog(Host& host, ManageDialog& manage, QWidget* parent);

  // Shows the defaults for a new caller under "Add", or line `line` of the list under "Modify"
  // (0: the defaults line); answers whether OK stored something.
  bool runAdd();
  bool runModify(int line);
  // The same without the modal loop (the caller shows the dialog).
  void prepareAdd();
  void prepareModify(int line);
  int line() const { return index_; }
  FolderDialog& folderDialog() { return *folder_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void showDefaults();
  void showEntry();
  uint16_t privilegesFromForm() const;
  // Stores the form into the list (or the defaults); false when the names are refused.
  bool storeForm(bool namesChanged);
  void step(int delta);
  void onOk();
  void changedNames();
  void changedEntry();

  Host& host_;
  ManageDialog& manage_;
  FolderDialog* folder_;
  bool adding_ = false;
  bool filling_ = false;
  bool namesChanged_ = false, entryChanged_ = false;
  bool centred_ = false;
  int index_ = 0;
  QLabel *lblFirstName_, *lblLastName_, *lblPassword_;
  QLineEdit *txtFirstName_, *txtLastName_, *txtPassword_, *txtCallback_, *txtLimitedTo_;
  QCheckBox *chkCallBack_, *chkRead_, *chkWrite_, *chkOverWrite_, *chkFileMgt_, *chkLimited_;
  QPushButton *btnBrowse_, *btnNext_, *btnPrevious_, *btnOK_, *btnClose_;
};

class ManageDialog : public QDialog {
  Q_OBJECT
 public:
  ManageDialog(Host& host, QWidget* parent);

  void load();
  bool run();
  // The list as the user list holds it: line 0 the defaults, line i entry i; one line selected.
  void fillList(int select);
  void selectLine(int line);
  int selectedLine() const;
  PrivilegesDialog& privileges() { return *privileges_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void reject() override;

 private:
  void enableForCaller();
  void updateLockCaption();
  void onClose();
  void onAdd();
  void onModify();
  void onDelete();
  void onLock();
  void onBrowse();
  // Writes the list to the current file, switches to `path` and loads it.
  void switchFile(const std::string& path);
  // Checks a password file the operator gave: a ".pwd" whose path can be stored.
  bool acceptablePasswordFile(const std::string& path);
  bool save();  // the settings; false when the host has to end

  Host& host_;
  PrivilegesDialog* privileges_;
  bool centred_ = false;
  QLabel* lblFileName_;
  QLineEdit* txtPasswordFile_;
  QPushButton *btnBrowse_, *btnAdd_, *btnModify_, *btnDelete_, *btnClose_, *btnLockList_, *btnCancel_;
  QCheckBox* chkClosedSystem_;
  QListWidget* lstPasswords_;
};

// Sets the master password that locks the list (its hash goes to the settings).
class LockDialog : public QDialog {
  Q_OBJECT
 public:
  explicit LockDialog(Host& host, QWidget* parent);
  bool locked() const { return locked_; }

 private:
  void onOk();
  Host& host_;
  bool locked_ = false;
  QLineEdit* txtLockWord_;
  QPushButton *btnOK_, *btnCancel_;
};

// Asks for the master password before the list may be changed.
class VerifyDialog : public QDialog {
  Q_OBJECT
 public:
  explicit VerifyDialog(Host& host, QWidget* parent);

 private:
  void onOk();
  Host& host_;
  QLineEdit* txtPassword_;
  QPushButton *btnOK_, *btnCancel_;
};

// True when the typed text is the master password the settings keep.
bool checkMasterPassword(const std::string& stored, const std::string& typed);

}  // namespace host
