// The monitor's Options and Passwords buttons.
#include "setup_dialogs.h"

#include <QApplication>

#include "host/host.h"
#include "monitor.h"
#include "options_dialog.h"
#include "passwords_dialog.h"

namespace host {
namespace {

// The monitor's state around a modal dialog: buttons off, on top, the clock stopped; afterwards
// the clock runs again and the monitor's place in the z-order is what the clock had made it.
class AroundDialog {
 public:
  AroundDialog(QWidget* monitor, Host& h) : h_(h) {
    if (auto* m = qobject_cast<Monitor*>(monitor)) wasTopmost_ = m->topmost();
    h_.ui().setClockRunning(false);
    h_.hostDisableButtons();
    h_.ui().setTopmost(true);
  }
  ~AroundDialog() {
    h_.ui().setTopmost(wasTopmost_);
    h_.ui().setClockRunning(true);
    h_.hostEnableButtons();
  }

 private:
  Host& h_;
  bool wasTopmost_ = false;
};

}  // namespace

OptionsDialog& optionsDialogOf(QWidget* monitor, Host& host) {
  auto* d = monitor->findChild<OptionsDialog*>("frmOptions", Qt::FindDirectChildrenOnly);
  if (!d) d = new OptionsDialog(host, monitor);
  return *d;
}

ManageDialog& manageDialogOf(QWidget* monitor, Host& host) {
  auto* d = monitor->findChild<ManageDialog*>("frmManage", Qt::FindDirectChildrenOnly);
  if (!d) d = new ManageDialog(host, monitor);
  return *d;
}

void openOptionsDialog(QWidget* monitor, Host* host) {
  if (!host) return;
  AroundDialog around(monitor, *host);
  optionsDialogOf(monitor, *host).run();
}

void openPasswordsDialog(QWidget* monitor, Host* host) {
  if (!host) return;
  AroundDialog around(monitor, *host);
  if (!host->settings().masterPassword.empty()) {
    VerifyDialog verify(*host, monitor);
    if (verify.exec() != QDialog::Accepted) return;
  }
  manageDialogOf(monitor, *host).run();
}

}  // namespace host
