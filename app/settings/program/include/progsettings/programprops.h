// Program Properties: the sheet of the program-wide settings with its General, Startup,
// Phonebook and Sound pages, and the change-password dialog. The pages edit the preferences
// record (shell/prefs.h) and mark what they change for its next save.
#pragma once
#include <string>
#include <vector>

#include "ztmutilc/propsheet.h"
#include "shell/dialogs.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace progsettings {

class CSetupProgramGeneralPage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  CSetupProgramGeneralPage();
  bool OnInitDialog() override;
  void DoDataExchange(bool save) override;
  bool OnKillActive() override;
  void UpdatePageData() override;
  void changePassword();  // "Change &Password..."

  int autoSave = 0;
  std::string viewer;
  unsigned faxDelay = 0;  // seconds
  int protect = 0;

 private:
  QComboBox* viewer_;
  QCheckBox *protect_, *autoSave_;
  QSpinBox* fax_;
};

class CSetupPasswordDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  explicit CSetupPasswordDialog(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void accept() override;
  // OK is enabled exactly when the old password matches and the confirmation equals the new one.
  bool entriesCheckOut();
  int changed = 0;
  QLineEdit *newPassword, *oldPassword, *confirm;

 private:
  void onEdit();
  QPushButton* ok_;
  QString checkedOld_;
  bool oldMatches_ = false;
};

class CSetupStartupPage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  CSetupStartupPage();
  bool OnInitDialog() override;
  void DoDataExchange(bool save) override;
  bool OnKillActive() override;
  void UpdatePageData() override;
  // The folder as the data folder would be: absolute, an empty one the default data folder,
  // without a trailing "/".
  static std::string effectiveFolder(const std::string& typed);

  std::string program, folder;
  int restore = 0;

 private:
  QComboBox* program_;
  QLineEdit* folder_;
  QCheckBox* restore_;
};

class CSetupPhoneDirPage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  CSetupPhoneDirPage();
  bool OnInitDialog() override;
  void UpdatePageData() override;
  // "A&dd..." with a chosen folder (the folder chooser's answer); true when it was added.
  bool addFolder(const std::string& chosen);
  void removeSelected();
  QListWidget* list() const { return list_; }
  int changed = 0;

 private:
  void updateRemove();
  QListWidget* list_;
  QPushButton* remove_;
};

class CSetupSoundPage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  CSetupSoundPage();
  bool OnInitDialog() override;
  void UpdatePageData() override;
  void OnOK() override;
  void OnCancel() override;
  void showMapping();
  void refill();
  void test();  // "&Test"
  const std::vector<std::string>& waveFiles() const { return wave_; }

 private:
  QCheckBox *useWave_, *useSounds_;
  QLineEdit* mapping_;
  QListWidget* events_;
  QPushButton *browse_, *test_;
  int current_ = -1;
  std::vector<std::string> wave_;
  std::string browseFolder_;
};

// The [Sounds] key of an event and its whole display text ("Telvane Connect").
const char* soundEventKey(int event);
std::string soundEventText(int event);
// Writes an event's wave file into [Sounds] of "telvane.ini" in the settings folder.
bool writeSoundMapping(int event, const std::string& file);

// saveFlag is 1 from the phonebook window, 0 from a session window. Answers the sheet's result.
int propShowProgramProperties(int saveFlag);

}  // namespace progsettings
