// The pages of the Session Properties sheet and the sheet itself.
#pragma once
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "common.h"
#include "settings/devicelist.h"
#include "ztmutilc/propsheet.h"

class QComboBox;
class QLineEdit;
class QTreeWidget;

namespace settings {

class CSessPropertySheet : public ztmutilc::CTvcPropertySheet {
  Q_OBJECT
 public:
  CSessPropertySheet(const QString& caption, QWidget* parent, int startPage);
  bool OnOK() override;
  bool OnApplyNow() override;
  void OnCancel() override;

 private:
  bool nameCheck();
};

class CSetupSessionGeneralPage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  CSetupSessionGeneralPage(session::SessionContext* c, int newSession);
  ~CSetupSessionGeneralPage() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  void OnCancel() override;
  void UpdatePageData() override;
  // Passes when the page has no window yet or the name field is not empty.
  bool NameCheck();

 private:
  void build();
  bool storeNameNotesLogon();
  void storeDestination();
  void applyLook(int mode);
  void switchCountryCombo(int id, uint16_t flags);
  void slotEdited(const QString& text);
  void togglePassword();
  void changeIcon();
  void showIcon();
  session::SessionContext* c_;
  int newSession_;
  std::vector<ztutil::CnctCountry> countries_;
  int visibleCountry_ = 0;
  int mode_ = 0;
  int longDistance_ = 0;
  uint16_t kind_ = 0;
  uint32_t logonFlags_ = 0;
  bool firstActivation_ = false;
  std::string rememberedNumbers_, rememberedArea_;
  int rememberedLong_ = 0;
  std::optional<HoldScope> initHold_;  // from OnInitDialog until the first write-back or cancel
  bool built_ = false;
};

class CSetupConnectionPage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  explicit CSetupConnectionPage(session::SessionContext* c);
  ~CSetupConnectionPage() override;
  bool OnInitDialog() override;
  bool OnKillActive() override;
  void UpdatePageData() override;
  // Gives the device list back (the page window goes).
  void ReleaseDeviceList();
  void RecordChoice();
  const DeviceList& deviceList() const { return list_; }

 private:
  void enabling();
  void properties();
  void advanced();
  int selected() const;
  session::SessionContext* c_;
  DeviceList list_;
  QTreeWidget* view_ = nullptr;
};

class CSetupTerminalPage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  explicit CSetupTerminalPage(session::SessionContext* c);
  bool OnInitDialog() override;
  bool OnKillActive() override;
  void UpdatePageData() override;

 private:
  session::SessionContext* c_;
};

class CSetupDownloadPage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  explicit CSetupDownloadPage(session::SessionContext* c);
  bool OnInitDialog() override;
  bool OnKillActive() override;
  void UpdatePageData() override;

 private:
  void enableByProtocol();
  session::SessionContext* c_;
};

class CSetupUploadPage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  explicit CSetupUploadPage(session::SessionContext* c);
  bool OnInitDialog() override;
  bool OnKillActive() override;
  void UpdatePageData() override;

 private:
  void enableSettings();
  session::SessionContext* c_;
};

class CSetupFileUsagePage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  explicit CSetupFileUsagePage(session::SessionContext* c);
  bool OnInitDialog() override;
  bool OnKillActive() override;
  void UpdatePageData() override;

 private:
  session::SessionContext* c_;
  int editTarget_ = 0, clearTarget_ = 0;
};

// The file a Files field stores and the path test on it (exposed for tests).
std::string storedFileOf(const session::SessionContext& c, const std::string& text, bool program, uint32_t extText);
bool pathUsable(const std::string& path, bool write);

class CSetupMousePage : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  explicit CSetupMousePage(session::SessionContext* c);
  bool OnInitDialog() override;
  void UpdatePageData() override;

 private:
  session::SessionContext* c_;
};

// Connection Properties of a serial device.
int propShowConnectionProperties(QWidget* parent, session::SessionContext* c);

// The session's folder (for relative names), with a trailing "/".
std::string sessionFolderOf(const session::SessionContext& c);
// Folder test for the transfer pages: empty passes; an existing folder passes; a missing one
// is offered for creation.
bool folderUsable(const session::SessionContext& c, const std::string& text);

}  // namespace settings
