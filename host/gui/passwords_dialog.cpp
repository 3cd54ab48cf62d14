// The host's password list dialogs.
#include "passwords_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "folder_dialog.h"
#include "host/host.h"
#include "help_window.h"
#include "platform/msgbox.h"
#include "setup_common.h"

namespace host {
namespace {

const char* kDefaultsLine = "{New password defaults}";
// What names and passwords may not hold: Add drops all of these, Modify all but "<", ">" and "?".
const std::string kAddStrip = ",'/\\|[]{}~`:;<>?\"";
// Shorter than the Add set, so a "?" in a name survives Modify but not Add. Braces are in both
// sets, which keeps an edited name from looking like the defaults line.
const std::string kModifyStrip = ",'/\\|[]{}~`:;\"";

std::string trimmed(const QString& s) { return s.trimmed().toStdString(); }

// Characters above 127 are kept without a lookup, since the cast to char would not preserve them.
// "O'Neil?" becomes "ONeil" with the Add set and "ONeil?" with the Modify set.
QString stripped(const QString& text, const std::string& chars) {
  QString out;
  for (QChar c : text)
    if (c.unicode() > 127 || chars.find(static_cast<char>(c.unicode())) == std::string::npos) out += c;
  return out;
}

QCheckBox* check(QWidget* parent, const char* name, const QString& text, QRect place) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(name);
  c->setGeometry(place);
  return c;
}

// The length limit holds for typing and for setText() alike; a longer text is cut to it.
QLineEdit* box(QWidget* parent, const char* name, QRect place, int maxLength) {
  auto* b = new QLineEdit(parent);
  b->setObjectName(name);
  b->setGeometry(place);
  b->setMaxLength(maxLength);
  return b;
}

}  // namespace

// Tells whether the typed word opens the list, for both forms in which the master password may be
// stored. The hash is tried first, and anything else is taken as the scrambled form.
bool checkMasterPassword(const std::string& stored, const std::string& typed) {
  // Nothing stored means the list is not locked; no word matches then, not even an empty one.
  if (stored.empty()) return false;
  if (isPasswordHash(stored)) return checkPassword(stored, typed);
  // A list locked before hashes: the scrambled password, compared exactly.
  std::string plain;
  // A field that cannot be unscrambled counts as a wrong password.
  if (!hostUnscrambleField(stored, defaultScrambleKey(), &plain)) return false;
  const bool same = checkPassword(plain, typed);
  // The answer is kept in same so that the plain password can be wiped before returning.
  wipe(plain);
  return same;
}

// ---- Privileges ----

PrivilegesDialog::PrivilegesDialog(Host& host, ManageDialog& manage, QWidget* parent)
    : QDialog(parent), host_(host), manage_(manage) {
  // One form serves for adding a caller, changing one and changing the defaults. prepareAdd() and
  // prepareModify() set it up for each use, so nothing filled in here has to last.
  setUpForm(this, "frmPrivileges", "Privileges", 6180, 4452);
  addHelpKey(this, kHelpPrivileges);
  setModal(true);
  lblFirstName_ = formLabel(this, "lblFirstName", "&First name:", twips(120, 120, 1080, 252));
  txtFirstName_ = box(this, "txtFirstName", twips(1200, 120, 3375, 285), 49);
  lblLastName_ = formLabel(this, "lblLastName", "&Last name:", twips(120, 480, 1080, 252));
  txtLastName_ = box(this, "txtLastName", twips(1200, 480, 3375, 285), 49);
  lblPassword_ = formLabel(this, "lblPassword", "Pass&word:", twips(120, 840, 1080, 252));
  txtPassword_ = box(this, "txtPassword", twips(1200, 840, 3375, 285), 49);
  txtPassword_->setEchoMode(QLineEdit::Password);
  lblFirstName_->setBuddy(txtFirstName_);
  lblLastName_->setBuddy(txtLastName_);
  lblPassword_->setBuddy(txtPassword_);
  chkCallBack_ = check(this, "chkCallBack", "Callback nu&mber:", twips(120, 1200, 1900, 285));
  txtCallback_ = box(this, "txtCallback", twips(2040, 1200, 2535, 285), 40);
  auto* frame = new QGroupBox("Privileges", this);
  frame->setObjectName("fraPriviliges");
  frame->setGeometry(twips(120, 1560, 5895, 2295));
  chkRead_ = check(frame, "chkRead", "&Read (commands: Type, Down, ZDown, etc.)", twips(240, 360, 5000, 285));
  chkWrite_ = check(frame, "chkWrite", "Wri&te (commands: Up, ZUp, YUp, etc.)", twips(240, 720, 5000, 285));
  chkOverWrite_ = check(frame, "chkOverWrite", "O&verwrite", twips(240, 1080, 5000, 285));
  chkFileMgt_ =
      check(frame, "chkFileMgt", "F&ile management (commands: Dir, Copy, Del, etc.)", twips(240, 1440, 5000, 285));
  chkLimited_ = check(frame, "chkLimited", "Acc&ess limited to:", twips(240, 1800, 1560, 285));
  // A folder's path may be longer than a name: it is kept up to what the settings can store.
  txtLimitedTo_ = box(frame, "txtLimitedTo", twips(1800, 1800, 2772, 288), kMaxStoredText);
  btnBrowse_ = formButton(frame, "btnBrowse", "&Browse...", twips(4680, 1800, 1095, 375));
  // The folder controls start disabled like the empty "Access limited to" box; showDefaults() and
  // showEntry() set them again from the entry's rights.
  btnBrowse_->setEnabled(false);
  txtLimitedTo_->setEnabled(false);
  btnNext_ = formButton(this, "btnNext", "&Next", twips(4800, 120, 1095, 375));
  btnPrevious_ = formButton(this, "btnPrevious", "&Previous", twips(4800, 600, 1095, 375));
  btnOK_ = formButton(this, "btnOK", "OK", twips(3480, 3960, 1095, 375));
  btnOK_->setDefault(true);
  btnClose_ = formButton(this, "btnClose", "&Cancel", twips(4800, 3960, 1095, 375));
  folder_ = new FolderDialog(this);

  // textChanged also fires when the program sets the text, so the handlers look at filling_ to
  // tell a fill from typing.
  for (QLineEdit* b : {txtFirstName_, txtLastName_, txtPassword_})
    connect(b, &QLineEdit::textChanged, this, &PrivilegesDialog::changedNames);
  for (QLineEdit* b : {txtCallback_, txtLimitedTo_})
    connect(b, &QLineEdit::textChanged, this, &PrivilegesDialog::changedEntry);
  // clicked does not fire on setChecked(), so filling the boxes needs no such guard.
  for (QCheckBox* c : {chkRead_, chkWrite_, chkOverWrite_, chkFileMgt_, chkCallBack_})
    connect(c, &QCheckBox::clicked, this, &PrivilegesDialog::changedEntry);
  connect(chkLimited_, &QCheckBox::clicked, this, [this] {
    changedEntry();
    // Flips the Browse button's present state instead of reading the box. That works as long as
    // the two start out equal, which showDefaults() and showEntry() see to after each fill.
    const bool on = !btnBrowse_->isEnabled();
    btnBrowse_->setEnabled(on);
    txtLimitedTo_->setEnabled(on);
  });
  connect(btnBrowse_, &QPushButton::clicked, this, [this] {
    // A cancelled folder dialog leaves the folder as it was.
    if (folder_->run(txtLimitedTo_->text())) txtLimitedTo_->setText(folder_->folder());
  });
  connect(btnClose_, &QPushButton::clicked, this, &PrivilegesDialog::reject);
  connect(btnPrevious_, &QPushButton::clicked, this, [this] { step(-1); });
  connect(btnNext_, &QPushButton::clicked, this, [this] { step(+1); });
  connect(btnOK_, &QPushButton::clicked, this, &PrivilegesDialog::onOk);
}

// The names and the password are tracked apart from the rest, because storeForm() then takes the
// entry out and inserts it again. A change here counts as a change of the entry too, so step()
// asks about saving.
void PrivilegesDialog::changedNames() {
  if (!filling_) namesChanged_ = entryChanged_ = true;
}

void PrivilegesDialog::changedEntry() {
  if (!filling_) entryChanged_ = true;
}

void PrivilegesDialog::showEvent(QShowEvent* e) {
  if (!centred_) {
    centred_ = true;
    centreOnScreen(this);
  }
  QDialog::showEvent(e);
  // On the defaults line the name boxes are disabled and cannot take the focus, so it goes to the
  // first box that can be used. In Add the index is 0 as well, hence the test of adding_.
  if (adding_ || index_ > 0)
    txtFirstName_->setFocus();
  else
    chkCallBack_->setFocus();
}

// The reverse of showBits(). The value is built from zero, so a right added to one of the two must
// be added to the other, or storing an entry would drop it.
uint16_t PrivilegesDialog::privilegesFromForm() const {
  uint16_t bits = 0;
  if (chkRead_->isChecked()) bits |= PRIV_READ;
  if (chkWrite_->isChecked()) bits |= PRIV_WRITE;
  if (chkOverWrite_->isChecked()) bits |= PRIV_OVERWRITE;
  if (chkFileMgt_->isChecked()) bits |= PRIV_FILE_MANAGEMENT;
  if (chkLimited_->isChecked()) bits |= PRIV_ACCESS_LIMITED;
  if (chkCallBack_->isChecked()) bits |= PRIV_CALLBACK;
  return bits;
}

namespace {
void showBits(uint16_t bits, QCheckBox* read, QCheckBox* write, QCheckBox* over, QCheckBox* mgt, QCheckBox* lim,
              QCheckBox* cb) {
  read->setChecked(bits & PRIV_READ);
  write->setChecked(bits & PRIV_WRITE);
  over->setChecked(bits & PRIV_OVERWRITE);
  mgt->setChecked(bits & PRIV_FILE_MANAGEMENT);
  lim->setChecked(bits & PRIV_ACCESS_LIMITED);
  cb->setChecked(bits & PRIV_CALLBACK);
}
}  // namespace

// Fills the form for a new caller: empty names and password, and the rights, folder and callback
// number of the defaults.
void PrivilegesDialog::showDefaults() {
  filling_ = true;
  const HostSettings& s = host_.settings();
  showBits(s.defaultPrivileges, chkRead_, chkWrite_, chkOverWrite_, chkFileMgt_, chkLimited_, chkCallBack_);
  txtFirstName_->clear();
  txtLastName_->clear();
  txtPassword_->clear();
  txtLimitedTo_->setText(QString::fromStdString(s.defaultLimitedTo));
  txtCallback_->setText(QString::fromStdString(s.defaultCallback));
  btnBrowse_->setEnabled(chkLimited_->isChecked());
  txtLimitedTo_->setEnabled(chkLimited_->isChecked());
  filling_ = false;
}

// Shows the entry index_ stands for: the defaults at 0, a caller above that. The index must not
// exceed the number of callers, since it is used on the list without a check.
void PrivilegesDialog::showEntry() {
  filling_ = true;
  const bool caller = index_ > 0;
  for (QWidget* w : std::initializer_list<QWidget*>{lblFirstName_, txtFirstName_, lblLastName_, txtLastName_,
                                                     lblPassword_, txtPassword_})
    w->setEnabled(caller);
  // A stored password is never shown: the box stays empty, and an empty box keeps it.
  txtPassword_->clear();
  if (caller) {
    const PasswordEntry& e = host_.users().entries[static_cast<size_t>(index_ - 1)];
    txtFirstName_->setText(QString::fromStdString(e.FirstName));
    txtLastName_->setText(QString::fromStdString(e.LastName));
    txtLimitedTo_->setText(QString::fromStdString(e.LimitedTo));
    txtCallback_->setText(QString::fromStdString(e.Callback));
    showBits(e.Privileges, chkRead_, chkWrite_, chkOverWrite_, chkFileMgt_, chkLimited_, chkCallBack_);
  } else {
    const HostSettings& s = host_.settings();
    txtFirstName_->setText(kDefaultsLine);
    txtLastName_->clear();
    txtLimitedTo_->setText(QString::fromStdString(s.defaultLimitedTo));
    txtCallback_->setText(QString::fromStdString(s.defaultCallback));
    showBits(s.defaultPrivileges, chkRead_, chkWrite_, chkOverWrite_, chkFileMgt_, chkLimited_, chkCallBack_);
  }
  // Follows the box just set, so that the toggle on a click starts from the right state.
  btnBrowse_->setEnabled(chkLimited_->isChecked());
  txtLimitedTo_->setEnabled(chkLimited_->isChecked());
  filling_ = false;
}

void PrivilegesDialog::prepareAdd() {
  adding_ = true;
  // Zero would mean the defaults in Modify; here adding_ tells the two apart. After a successful
  // Add the index is the new caller's line.
  index_ = 0;
  setWindowTitle("Add");
  btnNext_->hide();
  btnPrevious_->hide();
  // An earlier Modify of the defaults may have left these disabled, since the same dialog is used
  // again.
  for (QWidget* w : std::initializer_list<QWidget*>{lblFirstName_, txtFirstName_, lblLastName_, txtLastName_,
                                                     lblPassword_, txtPassword_})
    w->setEnabled(true);
  showDefaults();
  // Cleared after the fill, so that the form starts as unchanged whatever the filling did.
  namesChanged_ = entryChanged_ = false;
}

// Takes a line of the list, 0 for the defaults. Next and Previous come back here, as an Add may
// have hidden them.
void PrivilegesDialog::prepareModify(int line) {
  adding_ = false;
  setWindowTitle("Modify");
  btnNext_->show();
  btnPrevious_->show();
  index_ = line;
  showEntry();
  namesChanged_ = entryChanged_ = false;
}

bool PrivilegesDialog::runAdd() {
  prepareAdd();
  return exec() == QDialog::Accepted;
}

bool PrivilegesDialog::runModify(int line) {
  prepareModify(line);
  return exec() == QDialog::Accepted;
}

// Writes the form to the entry at index_. The defaults go into the settings and are saved at once.
// A caller changes in the list in memory, which goes to its file when ManageDialog saves it. With
// changed names index_ may come out different, so callers must read it again afterwards.
bool PrivilegesDialog::storeForm(bool namesChanged) {
  HostSettings& s = host_.settings();
  if (index_ == 0) {
    s.defaultPrivileges = privilegesFromForm();
    std::string limited = trimmed(txtLimitedTo_->text());
    // No folder given: new callers are kept to the file area, never the whole disk.
    s.defaultLimitedTo = limited.empty() ? host_.hostFolderPath() + "/files" : limited;
    s.defaultCallback = trimmed(txtCallback_->text());
    return guardedSave(host_);
  }
  UserList& list = host_.users();
  PasswordEntry& old = list.entries[static_cast<size_t>(index_ - 1)];
  // With the names untouched the entry keeps its place in the list and is changed where it stands;
  // its password stays.
  if (!namesChanged) {
    old.LimitedTo = trimmed(txtLimitedTo_->text());
    old.Callback = trimmed(txtCallback_->text());
    old.Privileges = privilegesFromForm();
    return true;
  }
  // A copy, because the reference ends with the remove() below.
  PasswordEntry work = old;
  work.LastName = trimmed(txtLastName_->text());
  work.FirstName = trimmed(txtFirstName_->text());
  std::string typed = trimmed(txtPassword_->text());
  // An empty box means the password was not changed, so the copied one stays. Otherwise the hash
  // goes into the entry, and the typed text is wiped and its box emptied.
  if (!typed.empty()) work.Password = hashPassword(typed);
  wipe(typed);
  txtPassword_->clear();
  work.LimitedTo = trimmed(txtLimitedTo_->text());
  work.Callback = trimmed(txtCallback_->text());
  work.Privileges = privilegesFromForm();
  list.remove(static_cast<size_t>(index_ - 1));
  index_ = static_cast<int>(list.insert(work)) + 1;
  return true;
}

// Previous (-1) and Next (+1): asks about unsaved changes, stores them, and shows the neighbouring
// line. The list behind follows, so both dialogs stand on the same entry.
void PrivilegesDialog::step(int delta) {
  const int count = static_cast<int>(host_.users().entries.size());
  if ((delta < 0 && index_ == 0) || (delta > 0 && index_ >= count)) {
    hostBeep();
    return;
  }
  bool stayed = false;
  // Anything but OK stays on this entry with the edits still in the form; the changes are not
  // thrown away by moving on.
  if (entryChanged_) {
    const std::string who = index_ == 0 ? std::string(kDefaultsLine)
                                        : txtFirstName_->text().toStdString() + " " +
                                              txtLastName_->text().toStdString();
    if (hostBox("Do you want to save the changes made for " + who + "?", "Save Changes",
                plat::MB_OKCANCEL | plat::MB_ICONQUESTION) != plat::IDOK)
      return;
    if (index_ > 0) {
      // The names of a caller must stay usable: the same checks as OK.
      txtFirstName_->setText(stripped(txtFirstName_->text(), kModifyStrip));
      txtLastName_->setText(stripped(txtLastName_->text(), kModifyStrip));
      txtPassword_->setText(stripped(txtPassword_->text(), kModifyStrip));
      // Checked after the stripping, since a name made up of dropped characters is empty only
      // then.
      if (trimmed(txtFirstName_->text()).empty() || trimmed(txtLastName_->text()).empty()) {
        hostBox("Enter a First name, Last name and Password.", "Error", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
      }
    }
    // Stripping that altered a name has raised textChanged and so set namesChanged_; the flag is
    // therefore read here and not before.
    storeForm(namesChanged_);
    // A stored entry with new names has taken its sorted place: that line is the one to go on from.
    stayed = namesChanged_ && index_ > 0;
    // Filled again before moving on, so the list shows the new name and order.
    manage_.fillList(index_);
  }
  // After a move in the list, delta would count from a place the user has not seen. The form shows
  // the moved caller again, and the next press goes on from there.
  if (!stayed) index_ += delta;
  showEntry();
  manage_.selectLine(index_);
  // Cleared last: the entry now shown has no edits yet.
  namesChanged_ = entryChanged_ = false;
}

// Three ways to store: a new caller, a changed caller, and the defaults. A refused entry keeps the
// dialog open with the stripped text in its boxes.
void PrivilegesDialog::onOk() {
  if (adding_) {
    for (QLineEdit* b : {txtFirstName_, txtLastName_, txtPassword_}) b->setText(stripped(b->text(), kAddStrip));
    PasswordEntry work;
    work.LastName = trimmed(txtLastName_->text());
    work.FirstName = trimmed(txtFirstName_->text());
    std::string typed = trimmed(txtPassword_->text());
    // A new caller needs all three. The check comes after stripping and trimming, so blanks alone
    // do not count, and the typed password is wiped on this way out as well.
    if (work.LastName.empty() || work.FirstName.empty() || typed.empty()) {
      wipe(typed);
      hostBox("Enter a First name, Last name and Password.", "Error", plat::MB_OK | plat::MB_ICONEXCLAMATION);
      return;
    }
    work.Password = hashPassword(typed);
    wipe(typed);
    txtPassword_->clear();
    work.LimitedTo = trimmed(txtLimitedTo_->text());
    work.Callback = trimmed(txtCallback_->text());
    work.Privileges = privilegesFromForm();
    // The place answered by the insert, plus one for the defaults line, so that fillList() selects
    // the new caller.
    index_ = static_cast<int>(host_.users().insert(work)) + 1;
    manage_.fillList(index_);
    accept();
    return;
  }
  if (index_ > 0) {
    for (QLineEdit* b : {txtFirstName_, txtLastName_, txtPassword_}) b->setText(stripped(b->text(), kModifyStrip));
    // An empty password box keeps the caller's password; the names must hold more than blanks.
    if (trimmed(txtFirstName_->text()).empty() || trimmed(txtLastName_->text()).empty()) {
      hostBox("Enter a First name, Last name and Password.", "Error", plat::MB_OK | plat::MB_ICONEXCLAMATION);
      return;
    }
    // The flag is read after the stripping, as in step(), so a name it altered also gives the
    // caller a new place.
    storeForm(namesChanged_);
    manage_.fillList(index_);
    accept();
    return;
  }
  // The defaults have no names to check, and their line in the list reads the same whatever their
  // rights are.
  storeForm(false);
  accept();
}

// ---- Manage Passwords ----

ManageDialog::ManageDialog(Host& host, QWidget* parent) : QDialog(parent), host_(host) {
  setUpForm(this, "frmManage", "Manage Passwords", 5712, 3528);
  addHelpKey(this, kHelpPasswords);
  setModal(true);
  lblFileName_ = formLabel(this, "lblFileName", "&Password file:", twips(120, 120, 1200, 252));
  txtPasswordFile_ = box(this, "txtPasswordFile", twips(1320, 120, 3012, 288), 255);
  lblFileName_->setBuddy(txtPasswordFile_);
  btnBrowse_ = formButton(this, "btnBrowse", "&Browse...", twips(4440, 120, 1095, 375));
  chkClosedSystem_ =
      check(this, "chkClosedSystem", "Adm&it only callers with pre-defined passwords", twips(120, 480, 4215, 255));
  formLabel(this, "lblListCaption", " Last name, First name", twips(120, 840, 2175, 255));
  lstPasswords_ = new QListWidget(this);
  lstPasswords_->setObjectName("lstPasswords");
  lstPasswords_->setGeometry(twips(120, 1080, 4212, 1584));
  lstPasswords_->setSortingEnabled(false);  // the list shows the user list's own order
  btnAdd_ = formButton(this, "btnAdd", "&Add...", twips(4440, 1200, 1095, 375));
  btnModify_ = formButton(this, "btnModify", "&Modify...", twips(4440, 1680, 1095, 375));
  btnDelete_ = formButton(this, "btnDelete", "&Delete", twips(4440, 2160, 1095, 375));
  btnClose_ = formButton(this, "btnClose", "OK", twips(2640, 3000, 1335, 375));
  btnClose_->setDefault(true);
  btnLockList_ = formButton(this, "btnLockList", "&Lock List...", twips(4200, 3000, 1332, 372));
  btnCancel_ = formButton(this, "btnCancel", "&Cancel", twips(120, 3000, 1332, 372));
  // Hidden because leaving this dialog keeps the list in any case: by then callers may have been
  // added or removed.
  btnCancel_->hide();
  // A single dialog kept for all Adds and Modifies, and handed this one so that it can refill the
  // list and move the selection.
  privileges_ = new PrivilegesDialog(host, *this, this);

  // Needed beside currentRowChanged, which stays silent when the click falls on the row that is
  // already current.
  connect(lstPasswords_, &QListWidget::itemClicked, this, [this] {
    if (host_.callerOnLine()) return;
    btnModify_->setEnabled(true);
    btnDelete_->setEnabled(true);
  });
  // Covers the arrow keys. A row of -1 means that nothing is selected, and then the buttons are
  // left alone.
  connect(lstPasswords_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0 || host_.callerOnLine()) return;
    btnModify_->setEnabled(true);
    btnDelete_->setEnabled(true);
  });
  // click() has no effect while Modify is disabled, so a double click can do no more than the
  // button could.
  connect(lstPasswords_, &QListWidget::itemDoubleClicked, this, [this] {
    if (!host_.callerOnLine()) btnModify_->click();
  });
  connect(btnAdd_, &QPushButton::clicked, this, &ManageDialog::onAdd);
  connect(btnModify_, &QPushButton::clicked, this, &ManageDialog::onModify);
  connect(btnDelete_, &QPushButton::clicked, this, &ManageDialog::onDelete);
  connect(btnLockList_, &QPushButton::clicked, this, &ManageDialog::onLock);
  connect(btnBrowse_, &QPushButton::clicked, this, &ManageDialog::onBrowse);
  connect(btnClose_, &QPushButton::clicked, this, &ManageDialog::onClose);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void ManageDialog::showEvent(QShowEvent* e) {
  if (!centred_) {
    centred_ = true;
    centreOnScreen(this);
  }
  QDialog::showEvent(e);
}

// Closing the window by its title bar also ends up here, as QDialog turns a close into reject().
void ManageDialog::reject() {
  // Escape is the OK button's: the list is kept as OK keeps it.
  onClose();
}

// Rebuilds the list from the host's users, with the defaults first. The signals are blocked
// because clearing and adding move the current row, which would switch the buttons on halfway;
// selectLine() sets them at the end.
void ManageDialog::fillList(int select) {
  lstPasswords_->blockSignals(true);
  lstPasswords_->clear();
  lstPasswords_->addItem(kDefaultsLine);
  for (const PasswordEntry& e : host_.users().entries) lstPasswords_->addItem(QString::fromStdString(listLine(e)));
  lstPasswords_->blockSignals(false);
  selectLine(select);
}

// A line outside the list, such as the -1 used after loading, selects nothing. With the signals
// blocked the row handler does not run, so Modify and Delete are set here.
void ManageDialog::selectLine(int line) {
  lstPasswords_->blockSignals(true);
  if (line >= 0 && line < lstPasswords_->count())
    lstPasswords_->setCurrentRow(line);
  else
    lstPasswords_->setCurrentRow(-1);
  lstPasswords_->blockSignals(false);
  // While a caller is on line the callers' entries are not changed from here.
  const bool selected = lstPasswords_->currentRow() >= 0 && !host_.callerOnLine();
  btnModify_->setEnabled(selected);
  btnDelete_->setEnabled(selected);
}

// Gives -1 when no line is selected; the button handlers test for that before they use it as an
// index.
int ManageDialog::selectedLine() const { return lstPasswords_->currentRow(); }

// An empty master password is the mark of an unlocked list, so the button offers whichever step
// comes next.
void ManageDialog::updateLockCaption() {
  btnLockList_->setText(host_.settings().masterPassword.empty() ? "&Lock List..." : "&Unlock List...");
}

// While a caller is on line the password file and the closed-system box cannot be changed,
// matching onClose(), which then leaves both as they are.
void ManageDialog::enableForCaller() {
  const bool free = !host_.callerOnLine();
  for (QWidget* w : std::initializer_list<QWidget*>{lblFileName_, txtPasswordFile_, btnBrowse_, chkClosedSystem_})
    w->setEnabled(free);
}

void ManageDialog::load() {
  const HostSettings& s = host_.settings();
  txtPasswordFile_->setText(QString::fromStdString(s.passwordFile));
  chkClosedSystem_->setChecked(s.closedSystem);
  // Opens with no line selected, which leaves Modify and Delete disabled until the user picks one.
  fillList(-1);
  updateLockCaption();
  enableForCaller();
}

// OK and Escape both end in QDialog::accept(), so true does not tell them apart.
bool ManageDialog::run() {
  load();
  return exec() == QDialog::Accepted;
}

bool ManageDialog::save() { return guardedSave(host_); }

// Tells the user why a path is refused. Case does not matter: "Callers.PWD" passes and
// "callers.txt" does not. Both ways into switchFile() ask here first, as it makes no check of its
// own.
bool ManageDialog::acceptablePasswordFile(const std::string& path) {
  if (!endsWithNoCase(path, ".pwd")) {
    hostBox("You must select a .PWD file for a password file.", "Password file name error",
            plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return false;
  }
  if (path.size() > static_cast<size_t>(kMaxStoredText)) {
    hostBox("The path of the password file is too long (at most " + std::to_string(kMaxStoredText) +
                " characters).",
            "Password file name error", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

// Moves the host from one password file to another. The order matters: the list in memory belongs
// to the old file and is saved while the settings still name that one; then the new name is stored
// and its list loaded.
void ManageDialog::switchFile(const std::string& path) {
  HostSettings& s = host_.settings();
  // Disabled until the new list is in, so that no button works on a list about to be replaced.
  for (QWidget* w : std::initializer_list<QWidget*>{txtPasswordFile_, chkClosedSystem_, lstPasswords_, btnAdd_,
                                                     btnBrowse_, btnClose_, btnDelete_, btnModify_, btnLockList_})
    w->setEnabled(false);
  host_.hostSavePasswordFile();
  s.passwordFile = path;
  // Taken along here because the settings are saved next anyway; onClose() then has no need to do
  // it after a switch.
  s.closedSystem = chkClosedSystem_->isChecked();
  txtPasswordFile_->setText(QString::fromStdString(path));
  const bool ok = save();
  host_.hostLoadPasswordFile();
  // Modify and Delete are missing from this group on purpose: fillList(-1) selects nothing and
  // leaves them off.
  for (QWidget* w : std::initializer_list<QWidget*>{txtPasswordFile_, chkClosedSystem_, lstPasswords_, btnAdd_,
                                                     btnBrowse_, btnClose_, btnLockList_})
    w->setEnabled(true);
  fillList(-1);
  if (!ok) reject();
}

void ManageDialog::onBrowse() {
  FileDialogRequest r;
  r.parent = this;
  r.title = "Specify Password File";
  r.filter = "Password Files (*.pwd *.PWD)";
  r.defaultSuffix = "pwd";
  r.folder = QString::fromStdString(host_.hostFolderPath());
  const QString chosen = runFileDialog(r);
  if (chosen.isEmpty()) return;
  const std::string path = resolveHostPath(chosen.toStdString(), host_.hostFolderPath());
  if (!acceptablePasswordFile(path)) return;
  // The switch takes place at once and does not wait for OK.
  switchFile(path);
}

// A cancelled Add has changed nothing, so the list and its selection stay.
void ManageDialog::onAdd() {
  if (privileges_->runAdd()) fillList(privileges_->line());
}

void ManageDialog::onModify() {
  const int line = selectedLine();
  if (line < 0) return;
  privileges_->runModify(line);
  // Done after Cancel too, since Next and Previous may already have stored changes and moved to
  // another line.
  fillList(privileges_->line());
}

void ManageDialog::onDelete() {
  const int line = selectedLine();
  if (line < 0) return;
  if (line == 0) {
    hostBox("This item cannot be removed from the password list.", "Error", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return;
  }
  // Good until the remove() below, so the name is used for the question and not after it.
  const PasswordEntry& e = host_.users().entries[static_cast<size_t>(line - 1)];
  if (hostBox("Are you sure you want to remove " + e.FirstName + " " + e.LastName + " from the password list?",
              "Delete Password", plat::MB_OKCANCEL | plat::MB_ICONQUESTION) != plat::IDOK)
    return;
  host_.users().remove(static_cast<size_t>(line - 1));
  // Goes back to the defaults line, which exists even when the last caller has been removed.
  fillList(0);
}

// A toggle: with no master password stored it opens LockDialog to set one, otherwise it clears the
// stored one and saves the settings.
void ManageDialog::onLock() {
  if (host_.settings().masterPassword.empty()) {
    LockDialog lock(host_, this);
    lock.exec();
    // Needed even when the dialog was cancelled or left empty, as the caption follows the settings
    // and not the dialog's answer.
    updateLockCaption();
    return;
  }
  btnClose_->setEnabled(false);
  host_.settings().masterPassword.clear();
  updateLockCaption();
  btnLockList_->setEnabled(false);
  const bool ok = save();
  btnLockList_->setEnabled(true);
  // The user is told of the unlocking only if the settings were saved.
  if (ok)
    hostBox("The password list has been UNLOCKED.", "Password List Unlocked", plat::MB_OK | plat::MB_ICONINFORMATION);
  btnClose_->setEnabled(true);
}

// Ends the dialog for OK, Escape and the title bar. A password file that is not acceptable keeps
// it open with the focus on the name; otherwise the list is saved and the host's buttons are given
// back.
void ManageDialog::onClose() {
  if (host_.callerOnLine()) {
    // While a caller is on line the file is neither switched nor written.
    QDialog::accept();
    return;
  }
  HostSettings& s = host_.settings();
  // Resolved against the host's folder before the compare, so that it is one full path against
  // another.
  const std::string typed = resolveHostPath(txtPasswordFile_->text().trimmed().toStdString(), host_.hostFolderPath());
  const bool otherFile = typed != s.passwordFile;
  if (otherFile && !acceptablePasswordFile(typed)) {
    txtPasswordFile_->setFocus();
    return;
  }
  // Taken after the checks, so the early returns above have nothing to give back;
  // hostEnableButtons() below is the other half.
  host_.hostDisableButtons();
  btnClose_->setEnabled(false);
  // Out of sight while the files are written. accept() still sets the result, because exec() does
  // not return before this handler has.
  hide();
  bool ok = true;
  if (otherFile) {
    switchFile(typed);
  } else {
    host_.hostSavePasswordFile();
    host_.hostLoadPasswordFile();
    // The settings are written only if the box was changed; the user list was saved just above in
    // either case.
    if (s.closedSystem != chkClosedSystem_->isChecked()) {
      s.closedSystem = chkClosedSystem_->isChecked();
      ok = save();
    }
  }
  (void)ok;
  btnClose_->setEnabled(true);
  host_.hostEnableButtons();
  QDialog::accept();
}

// ---- Lock and Verify ----

LockDialog::LockDialog(Host& host, QWidget* parent) : QDialog(parent), host_(host) {
  setUpForm(this, "frmLock", "Lock Password List", 6132, 2760);
  addHelpKey(this, kHelpPasswords);
  auto* text = formLabel(this, "lblLock",
                         "Enter a Master Password below to LOCK the password list.  Locking the password list "
                         "prevents others from adding or making changes to the list.  After locking the  list, you "
                         "will be asked for the Master Password each time you select the Password button from the "
                         "Host Monitor.  Only by supplying the password entered below will you be able to make "
                         "changes to the password list.",
                         twips(240, 360, 5532, 1212));
  text->setWordWrap(true);
  auto* caption = formLabel(this, "lblMaster", "&Master password:", twips(240, 1680, 1560, 285));
  txtLockWord_ = box(this, "txtLockWord", twips(1800, 1680, 3975, 285), 49);
  txtLockWord_->setEchoMode(QLineEdit::Password);
  caption->setBuddy(txtLockWord_);
  btnOK_ = formButton(this, "btnOK", "OK", twips(3120, 2160, 1215, 375));
  btnOK_->setDefault(true);
  btnOK_->setEnabled(false);
  btnCancel_ = formButton(this, "btnCancel", "&Cancel", twips(4560, 2160, 1215, 375));
  // The first change enables OK, and it stays enabled if the text is deleted again; onOk()
  // therefore has to deal with an empty word.
  connect(txtLockWord_, &QLineEdit::textChanged, this, [this] { btnOK_->setEnabled(true); });
  connect(btnOK_, &QPushButton::clicked, this, &LockDialog::onOk);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void LockDialog::onOk() {
  host_.hostDisableButtons();
  // Taken with its blanks, unlike the callers' passwords; VerifyDialog does not trim either, so
  // the two agree.
  std::string typed = txtLockWord_->text().toStdString();
  txtLockWord_->clear();
  if (!typed.empty()) {
    // The settings get the hash, not the word itself, and are saved straight away.
    host_.settings().masterPassword = hashPassword(typed);
    locked_ = true;
    guardedSave(host_);
  } else {
    // An empty word locks nothing: the master password stays empty, which the other dialogs read
    // as unlocked.
    host_.settings().masterPassword.clear();
  }
  wipe(typed);
  host_.hostEnableButtons();
  accept();
}

// Asks for the master password of a locked list; its answer is Accepted after the right word and
// Rejected after Cancel.
VerifyDialog::VerifyDialog(Host& host, QWidget* parent) : QDialog(parent), host_(host) {
  setUpForm(this, "frmVerifyPass", "Password Verification", 5244, 1272);
  addHelpKey(this, kHelpPasswords);
  auto* caption = formLabel(this, "lblPassword", "&Password:", twips(120, 240, 1080, 285));
  txtPassword_ = box(this, "txtPassword", twips(1200, 240, 3855, 285), 50);
  txtPassword_->setEchoMode(QLineEdit::Password);
  caption->setBuddy(txtPassword_);
  btnOK_ = formButton(this, "btnOK", "OK", twips(2400, 720, 1215, 375));
  btnOK_->setDefault(true);
  btnOK_->setEnabled(false);
  btnCancel_ = formButton(this, "btnCancel", "&Cancel", twips(3840, 720, 1215, 375));
  connect(txtPassword_, &QLineEdit::textChanged, this, [this] { btnOK_->setEnabled(true); });
  connect(btnOK_, &QPushButton::clicked, this, &VerifyDialog::onOk);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// A wrong word keeps the dialog open for another try, with no limit on the number here.
void VerifyDialog::onOk() {
  std::string typed = txtPassword_->text().toStdString();
  const bool right = checkMasterPassword(host_.settings().masterPassword, typed);
  wipe(typed);
  if (!right) {
    hostBox("Incorrect password", "Invalid Password", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    txtPassword_->clear();
    txtPassword_->setFocus();
    // Must follow the clear(), which raises textChanged and would switch OK on again for an empty
    // box.
    btnOK_->setEnabled(false);
    return;
  }
  txtPassword_->clear();
  accept();
}

}  // namespace host
