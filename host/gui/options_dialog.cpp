// The host's Options dialog.
#include "options_dialog.h"

#include <unistd.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>
#include <cstdlib>

#include "host/host.h"
#include "help_window.h"
#include "platform/msgbox.h"
#include "setup_common.h"

namespace host {
namespace {

// A text the way a number is typed: blanks around, a sign, digits with one decimal point.
bool numeric(const QString& text, double* value) {
  // Blanks around are dropped first, so a field of blanks fails like an empty one.
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  bool ok = false;
  *value = t.toDouble(&ok);
  return ok && std::isfinite(*value);
}

}  // namespace

// Builds the form once; the values set here are placeholders that load() replaces from the
// settings before run() shows the dialog.
OptionsDialog::OptionsDialog(Host& host, QWidget* parent) : QDialog(parent), host_(host) {
  setUpForm(this, "frmOptions", "Options", 5100, 4620);
  addHelpKey(this, kHelpOptions);
  setModal(true);
  auto* fraDisplay = new QGroupBox("Monitor Display Options", this);
  fraDisplay->setObjectName("fraDisplay");
  fraDisplay->setGeometry(twips(120, 120, 4815, 1575));
  optMonOnly_ = new QRadioButton("Display &Monitor only", fraDisplay);
  optMonOnly_->setObjectName("optMonOnly");
  optMonOnly_->setGeometry(twips(240, 360, 2055, 255));
  optMonOnly_->setChecked(true);
  optDisplayBoth_ = new QRadioButton("&Display Telvane MAX and Monitor", fraDisplay);
  optDisplayBoth_->setObjectName("optDisplayBoth");
  optDisplayBoth_->setGeometry(twips(240, 720, 3372, 252));
  chkHideMonitor_ = new QCheckBox("&Hide Monitor if Telvane MAX is minimized", fraDisplay);
  chkHideMonitor_->setObjectName("chkHideMonitor");
  chkHideMonitor_->setGeometry(twips(480, 1080, 3972, 252));

  auto* settings = new QGroupBox("Host Settings", this);
  settings->setObjectName("fraSettings");
  settings->setGeometry(twips(120, 1800, 4815, 2175));
  chkQuitOnClose_ = new QCheckBox("C&lose session when Monitor quits", settings);
  chkQuitOnClose_->setObjectName("chkQuitOnClose");
  chkQuitOnClose_->setGeometry(twips(120, 240, 2892, 252));
  chkOneCallOnly_ = new QCheckBox("Acc&ept only one call", settings);
  chkOneCallOnly_->setObjectName("chkOneCallOnly");
  chkOneCallOnly_->setGeometry(twips(120, 600, 1932, 252));
  formLabel(settings, "lblAnswerAfter", "Answer after:", twips(120, 960, 1200, 252));
  txtAnswerRings_ = new QLineEdit("1", settings);
  txtAnswerRings_->setObjectName("txtAnswerRings");
  txtAnswerRings_->setGeometry(twips(1320, 960, 495, 285));
  txtAnswerRings_->setAlignment(Qt::AlignRight);
  // Two characters hold the ring count to 99 at most; a sign or a point fits too, which is why
  // onOk() still checks the value.
  txtAnswerRings_->setMaxLength(2);
  auto* rings = formLabel(settings, "lblRings", "&rings", twips(1920, 960, 600, 252));
  rings->setBuddy(txtAnswerRings_);
  formLabel(settings, "lblInactivity", "Inactivity timeout:", twips(120, 1320, 1560, 252));
  txtInactivityTime_ = new QLineEdit("300", settings);
  txtInactivityTime_->setObjectName("txtInactivityTime");
  txtInactivityTime_->setGeometry(twips(1680, 1320, 732, 288));
  txtInactivityTime_->setAlignment(Qt::AlignRight);
  // Three characters hold the time-out to 999 seconds at most.
  txtInactivityTime_->setMaxLength(3);
  auto* seconds = formLabel(settings, "lblSeconds", "&seconds", twips(2520, 1320, 900, 252));
  seconds->setBuddy(txtInactivityTime_);
  auto* welcome = formLabel(settings, "lblWelcome", "Welcome &file:", twips(120, 1680, 1080, 252));
  txtWelcomeFile_ = new QLineEdit(settings);
  txtWelcomeFile_->setObjectName("txtWelcomeFile");
  txtWelcomeFile_->setGeometry(twips(1200, 1680, 2052, 288));
  txtWelcomeFile_->setMaxLength(255);
  welcome->setBuddy(txtWelcomeFile_);

  btnBrowse_ = formButton(this, "btnBrowse", "&Browse...", twips(3600, 3480, 1215, 375));
  btnOK_ = formButton(this, "btnOK", "OK", twips(2160, 4080, 1215, 375));
  btnOK_->setDefault(true);
  btnCancel_ = formButton(this, "btnCancel", "&Cancel", twips(3600, 4080, 1215, 375));

  // clicked comes from the user and not from setChecked(), so load() can set the radio buttons
  // without marking a change of display.
  connect(optMonOnly_, &QRadioButton::clicked, this, [this] { chkHideMonitor_->setEnabled(false); });
  connect(optDisplayBoth_, &QRadioButton::clicked, this, [this] {
    chkHideMonitor_->setEnabled(true);
    displayChanged_ = true;
  });
  // Fires on Enter and when the field loses the focus, so a typed name is checked before the user
  // goes on.
  connect(txtWelcomeFile_, &QLineEdit::editingFinished, this, &OptionsDialog::welcomeLostFocus);
  connect(btnBrowse_, &QPushButton::clicked, this, &OptionsDialog::browse);
  connect(btnOK_, &QPushButton::clicked, this, &OptionsDialog::onOk);
  connect(btnCancel_, &QPushButton::clicked, this, &OptionsDialog::reject);
}

void OptionsDialog::load() {
  const HostSettings& s = host_.settings();
  // Display mode 1 is the monitor alone. Any other mode shows both windows, and then the hide box
  // can be used.
  optMonOnly_->setChecked(s.displayMode == 1);
  optDisplayBoth_->setChecked(s.displayMode != 1);
  chkHideMonitor_->setEnabled(s.displayMode != 1);
  chkHideMonitor_->setChecked(s.hideMonitor);
  chkQuitOnClose_->setChecked(s.quitOnClose);
  chkOneCallOnly_->setChecked(s.oneCallOnly);
  txtAnswerRings_->setText(QString::fromStdString(s.answerRings));
  txtInactivityTime_->setText(QString::fromStdString(s.inactivity));
  welcome_ = s.welcomeFile;
  shownWelcome_ = welcome_ == "<none>" ? QString() : QString::fromStdString(fileNameOf(welcome_));
  txtWelcomeFile_->setText(shownWelcome_);
  // The inactivity time-out cannot be edited in cable mode. showEvent() sets this again, in case
  // the mode is different by the time the dialog appears.
  txtInactivityTime_->setEnabled(!host_.cableMode());
  displayChanged_ = false;
}

// Gives true when onOk() reaches its accept(); Cancel, Escape and closing the window give false
// and leave the settings alone.
bool OptionsDialog::run() {
  load();
  return exec() == QDialog::Accepted;
}

void OptionsDialog::showEvent(QShowEvent* e) {
  if (!centred_) {
    centred_ = true;
    centreOnScreen(this);
  }
  txtInactivityTime_->setEnabled(!host_.cableMode());
  QDialog::showEvent(e);
}

void OptionsDialog::reject() {
  // What was typed is dropped: the next opening shows the settings as they are.
  QDialog::reject();
}

// Brings welcome_, shownWelcome_ and the field into line with what was typed. It is called on
// leaving the field, after Browse and at OK, so it must bear being called again with nothing new.
void OptionsDialog::welcomeLostFocus() {
  const QString text = txtWelcomeFile_->text();
  // The compare is on the shown name. With "/data/hello.txt" held and "hello.txt" shown, an
  // untouched field keeps the file in /data and is not looked up again in the host's folder.
  if (text == shownWelcome_) return;  // the file the dialog already holds
  if (text.isEmpty()) {
    welcome_ = "<none>";
    shownWelcome_.clear();
    return;
  }
  const std::string path = resolveHostPath(text.toStdString(), host_.hostFolderPath());
  // Checked before the file is looked for: a path longer than the settings can store must not get
  // into welcome_.
  if (path.size() > static_cast<size_t>(kMaxStoredText)) {
    hostBox("The path of the welcome file is too long (at most " + std::to_string(kMaxStoredText) +
                " characters).",
            "Welcome file name error", plat::MB_OK | plat::MB_ICONINFORMATION);
    // Refused: the dialog goes on holding the file it had.
    txtWelcomeFile_->setText(shownWelcome_);
    txtWelcomeFile_->setFocus();
    return;
  } else if (::access(path.c_str(), R_OK) == 0) {
    // The path and the shown name change together; otherwise the test at the top would take the
    // old name for the current file.
    welcome_ = path;
    shownWelcome_ = QString::fromStdString(fileNameOf(path));
    txtWelcomeFile_->setText(shownWelcome_);
    return;
  } else {
    // A file that cannot be read leaves the dialog with no welcome file, unlike a path that is too
    // long, which leaves the earlier one in place.
    hostBox("File does not exist", "Welcome file name error", plat::MB_OK | plat::MB_ICONINFORMATION);
  }
  txtWelcomeFile_->clear();
  shownWelcome_.clear();
  welcome_ = "<none>";
  txtWelcomeFile_->setFocus();
}

void OptionsDialog::browse() {
  FileDialogRequest r;
  r.parent = this;
  r.title = "Specify Welcome File";
  r.filter = "Text Files (*.txt *.TXT)";
  r.defaultSuffix = "txt";
  r.folder = QString::fromStdString(host_.hostFolderPath());
  const QString chosen = runFileDialog(r);
  // An empty answer means nothing was chosen, and the held file stays.
  if (chosen.isEmpty()) return;
  txtWelcomeFile_->setText(chosen);
  // Setting the text does not raise editingFinished, so the check is called by hand and a chosen
  // file passes the same tests as a typed one.
  welcomeLostFocus();
}

// The way out of onOk() when a check fails: it tells the user, puts the focus on the field and
// gives back the monitor's buttons that onOk() took. A return from there without it would leave
// them disabled.
bool OptionsDialog::fail(const std::string& text, const std::string& caption, uint32_t style, QWidget* focus) {
  hostBox(text, caption, style);
  if (focus) focus->setFocus();
  host_.hostEnableButtons();
  return false;
}

// Runs the checks first, with the dialog still open, and writes the settings after the last one
// has passed, so a refused field leaves them unchanged.
void OptionsDialog::onOk() {
  host_.hostDisableButtons();
  welcomeLostFocus();  // a name typed and not yet left counts as well
  double rings = 0, inactivity = 0;
  if (!numeric(txtAnswerRings_->text(), &rings)) {
    fail("Enter a numeric value for the \nnumber of rings to answer field.", "Rings to answer error",
         plat::MB_OK | plat::MB_ICONSTOP, txtAnswerRings_);
    return;
  }
  // Zero and negative times are refused here, while a ring count of zero is allowed below and
  // means that calls are not answered.
  if (!numeric(txtInactivityTime_->text(), &inactivity) || inactivity <= 0) {
    fail("Enter a numeric value for the \ninactivity timeout field.", "Inactivity timeout error",
         plat::MB_OK | plat::MB_ICONSTOP, txtInactivityTime_);
    return;
  }
  if (rings <= 0) {
    hostBox("The Quillon Telvane MAX Host will NOT answer calls when the\nrings to answer field is set to zero or "
            "negative.",
            "Rings to answer error", plat::MB_OK | plat::MB_ICONINFORMATION);
    txtAnswerRings_->setText("0");
    rings = 0;
  }
  const long current = leadingNumber(host_.settings().answerRings);
  // Used for the compare alone: 2.5 counts as 2 and 3.5 as 4. What is stored is the text of the
  // field.
  const long rounded = std::lrint(rings);  // a half goes to the even one
  if (rounded != current)
    hostBox("The change just made will take effect\nthe next time you start the Quillon Telvane MAX Host.",
            "Rings to answer", plat::MB_OK | plat::MB_ICONINFORMATION);
  if (!txtWelcomeFile_->text().isEmpty() && !endsWithNoCase(txtWelcomeFile_->text().toStdString(), "txt")) {
    welcome_ = "<none>";
    fail("You must select a .TXT file for a welcome message.", "Welcome file name error",
         plat::MB_OK | plat::MB_ICONINFORMATION, txtWelcomeFile_);
    return;
  }
  // Hiding also tells the loop in exec() to end, but that loop gets control back after this
  // handler, so the accept() at the end still sets the result run() sees.
  hide();
  if (optMonOnly_->isChecked()) {
    // The monitor-only choice is applied at each OK; the call for both windows is made if the user
    // clicked that choice since load().
    host_.sizeMainProgram(2);
  } else if (displayChanged_) {
    host_.sizeMainProgram(3);
    displayChanged_ = false;
  }
  HostSettings& s = host_.settings();
  // Both windows with the hide box ticked gives 3, without the tick 2; monitor only gives 1
  // whatever the tick says. The tick is stored by itself as well, so load() can show it again
  // under mode 1.
  s.displayMode = optMonOnly_->isChecked() ? 1 : (chkHideMonitor_->isChecked() ? 3 : 2);
  s.hideMonitor = chkHideMonitor_->isChecked();
  s.quitOnClose = chkQuitOnClose_->isChecked();
  s.oneCallOnly = chkOneCallOnly_->isChecked();
  s.answerRings = txtAnswerRings_->text().toStdString();
  s.inactivity = txtInactivityTime_->text().toStdString();
  s.welcomeFile = welcome_;
  guardedSave(host_);
  host_.hostEnableButtons();
  accept();
}

}  // namespace host
