// The seven pages of the Global Defaults wizard, in page-index order.
#pragma once
#include <vector>

#include "progsettings/wizard.h"
#include "settings/devicelist.h"
#include "utility/logfont.h"
#include "ztmutili/modem.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace progsettings {

class CDefaultsInfoPage : public CDefaultsWizardPage {
  Q_OBJECT
 public:
  CDefaultsInfoPage(int* allSessions, int selectedCount, int totalCount);
  bool OnInitDialog() override;
  bool OnKillActive() override;
  int selectedCount, totalCount;

 private:
  int* all_;
  QRadioButton *selected_, *every_;
};

class CDefaultsSelectPage : public CDefaultsWizardPage {
  Q_OBJECT
 public:
  CDefaultsSelectPage(std::array<int, kWizardPages>* active, std::array<int, kWizardPages>* chosen);
  bool OnSetActive() override;
  bool OnKillActive() override;
  QCheckBox* box(int page) const;

 private:
  std::array<int, kWizardPages>*active_, *chosen_;
  std::array<QCheckBox*, kWizardPages> boxes_{};
};

class CDefaultsConnectionPage : public CDefaultsWizardPage {
  Q_OBJECT
 public:
  CDefaultsConnectionPage(std::array<int, kWizardPages>* active, std::array<int, kWizardPages>* chosen, int mode);
  bool OnInitDialog() override;
  bool OnNextPressed() override;
  bool ApplyToSessionFile(SFHANDLE h) override;
  // Fills the list; answers the number of devices counted (the Telnet entry is listed, not counted).
  int fill();
  QTreeWidget* list() const { return list_; }
  bool hasCurrent() const { return hasCurrent_; }
  // The device of an item (when chosen): what the page writes.
  void takeItem(QTreeWidgetItem* item);

  std::string portText, setupModule, displayName, portLabel;
  uint32_t linkType = 0, lineId = 0;

 private:
  void reapply();
  std::array<int, kWizardPages>*active_, *chosen_;
  int mode_;
  QTreeWidget* list_;
  QPushButton* setup_;
  settings::DeviceList devices_;  // the entries (their index in the items' data)
  bool hasCurrent_ = false;
  bool recordable_ = false;
  settings::DeviceEntry current_;
};

class CDefaultsBaudPage : public CDefaultsWizardPage {
  Q_OBJECT
 public:
  CDefaultsBaudPage();
  bool OnInitDialog() override;
  bool OnKillActive() override;
  bool ApplyToSessionFile(SFHANDLE h) override;
  int selected = 6;
  static const uint32_t kSpeeds[];

 private:
  QComboBox* combo_;
};

class CDefaultsDialingPage : public CDefaultsWizardPage {
  Q_OBJECT
 public:
  CDefaultsDialingPage();
  bool OnInitDialog() override;
  bool OnKillActive() override;
  bool ApplyToSessionFile(SFHANDLE h) override;
  int windowsDialing = 0;  // no system telephony: the program's own rules

 private:
  QRadioButton *windows_, *own_;
};

class CDefaultsFoldersPage : public CDefaultsWizardPage {
  Q_OBJECT
 public:
  CDefaultsFoldersPage();
  bool OnInitDialog() override;
  bool OnKillActive() override;
  bool ApplyToSessionFile(SFHANDLE h) override;
  // The folder as it is tested and stored: empty stays empty; else absolute (a relative name
  // resolved against the data folder), normalised, created when missing. False when it can be
  // neither found nor created.
  static bool testFolder(const std::string& typed, std::string* tested);
  std::string download, upload;  // as tested

 private:
  QLineEdit *download_, *upload_;
};

class CDefaultsFontPage : public CDefaultsWizardPage {
  Q_OBJECT
 public:
  CDefaultsFontPage();
  bool OnInitDialog() override;
  bool OnKillActive() override;
  bool ApplyToSessionFile(SFHANDLE h) override;
  void fillStylesAndSizes();
  // The fixed-pitch families that can be named in the record (face names of at most 31 bytes).
  static std::vector<QString> fixedFamilies();

  int autoAdjust = 1, autoSnap = 1;
  utility::LogFont font;
  int dpi = 96;
  QComboBox *family, *style, *size;

 private:
  QCheckBox* adjust_;
  QRadioButton *snapOff_, *snapOn_, *snapHorizontal_;
};

}  // namespace progsettings
