// Connection Properties (CSetupCommunications) and the speed warning (CSpeedWarning).
#pragma once
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "common.h"
#include "settings/props.h"
#include "shell/dialogs.h"

namespace settings {

class CSpeedWarning : public QDialog {
  Q_OBJECT
 public:
  CSpeedWarning(session::SessionContext* c, uint32_t speed, QWidget* parent);

 private:
  session::SessionContext* c_;
  uint32_t speed_;
};

class CSetupCommunications : public shell::ZTDialog {
  Q_OBJECT
 public:
  CSetupCommunications(session::SessionContext* c, QWidget* parent);
  ~CSetupCommunications() override;
  bool OnInitDialog() override;
  void OnOK();
  void OnCancel();

 private:
  void portSettings();
  void labels(const std::string& type);
  bool store();
  int speedWarning(uint32_t speed);
  session::SessionContext* c_;
  ztutil::ConnectionObject* k_ = nullptr;
  std::string openType_, openName_, openSpeed_, openDevice_;
  uint32_t savedHelp_ = 0;
  std::optional<HoldScope> hold_;
};

// Tests answer the speed warning here (-1 next rate, -2 keep, 2 cancel); empty: the dialog.
std::function<int(uint32_t)>& speedWarningHook();

}  // namespace settings
