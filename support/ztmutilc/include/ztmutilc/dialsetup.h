// The dialing and modem set-up of this machine: the dialing rules page (where this computer
// dials from and how it reaches an outside line), the modem list over the modem store, and
// the dialog of one modem, which the device lists of the session settings open too.
#pragma once
#include <QDialog>

#include "ztmutilc/propsheet.h"
#include "ztmutili/dialing.h"
#include "ztmutili/modem.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace ztmutilc {

// The dialing rules ("My Location"). Its UpdatePageData stores the rules; a rule text that
// is not a dial text is refused when the page is left, and nothing is stored.
class CDialingRulesPage : public CTvcPropertyPage {
  Q_OBJECT
 public:
  CDialingRulesPage();
  bool OnInitDialog() override;
  bool OnKillActive() override;
  void UpdatePageData() override;
  // The rules as the controls show them.
  DialingRules rules() const;

 private:
  QComboBox* country_;
  QLineEdit *area_, *localOutside_, *ldOutside_, *ldPrefix_, *intlPrefix_, *callWaiting_;
  QRadioButton *tone_, *pulse_;
  QCheckBox* disableWaiting_;
};

// One modem's settings. The device list comes from the serial-port scan (plus the device the
// record names when the scan does not list it). OK checks the name, the device and the
// commands (one printable line each) and stays open on a fault.
class CModemDialog : public QDialog {
  Q_OBJECT
 public:
  CModemDialog(const CModemData& modem, QWidget* parent = nullptr, const std::vector<std::string>& ports = {});
  const CModemData& modem() const { return modem_; }
  void accept() override;

 private:
  CModemData modem_;
  QLineEdit *name_, *init_, *setup_, *dial_;
  QComboBox *device_, *kind_, *speed_;
};
// Runs the dialog on a record; 1 (the record updated) for OK, 0 for Cancel.
int runModemDialog(QWidget* parent, CModemData& modem);

// The modem list: Add, Remove and Properties on the modem store.
class CModemSetupDialog : public QDialog {
  Q_OBJECT
 public:
  CModemSetupDialog(QWidget* parent, bool sessionsOpen);
  QListWidget* list() const { return list_; }
  void reload();
  void addModem();
  void editModem();
  void removeModem();

 private:
  QListWidget* list_;
  QPushButton *remove_, *props_;
};

}  // namespace ztmutilc
