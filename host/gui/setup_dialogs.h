// The monitor's Options and Passwords buttons: each opens its dialog modal over the monitor, with
// the clock stopped meanwhile. The dialogs are made once (children of the monitor) and hidden
// between uses.
#pragma once

class QWidget;

namespace host {

class Host;
class ManageDialog;
class OptionsDialog;

void openOptionsDialog(QWidget* monitor, Host* host);
void openPasswordsDialog(QWidget* monitor, Host* host);
// The dialogs of a monitor (made at the first call).
OptionsDialog& optionsDialogOf(QWidget* monitor, Host& host);
ManageDialog& manageDialogOf(QWidget* monitor, Host& host);

}  // namespace host
