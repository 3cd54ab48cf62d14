/*
 * Builds the Program Properties sheet with its four pages and the password dialog, all working on
 * the shared shell::g_prefs record and a few shell globals. Pages fill their widgets from the
 * stored values. On the General and Startup pages OnKillActive reads the widgets back and refuses
 * bad input; UpdatePageData then stores the values and marks them through a change bit or a shell
 * call. The Phonebook and Sound pages take their lists straight from the widgets in
 * UpdatePageData, and sound mappings go to telvane.ini there. The password is set by its dialog's
 * accept and does not wait for the sheet.
 */
#include "progsettings/programprops.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdlib>
#include <set>

#include <strings.h>

#include "phonebook/document.h"
#include "platform/msgbox.h"
#include "platform/system.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/neighbours.h"
#include "shell/prefs.h"
#include "shell/sounds.h"
#include "utility/filesys.h"
#include "ztutil/errorreport.h"
#include "ztutil/list.h"
#include "ztutil/texts.h"

namespace progsettings {
namespace {

QPushButton* button(QWidget* parent, int id, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::number(id));
  return b;
}
QCheckBox* check(QWidget* parent, int id, const QString& text) {
  auto* b = new QCheckBox(text, parent);
  b->setObjectName(QString::number(id));
  return b;
}

std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// An empty insert is passed as a null pointer, for messages that have no place for a text.
void stop(uint32_t number, const std::string& insert = {}) {
  ztutil::utilErrorReport(0, plat::MB_ICONSTOP, number, insert.empty() ? nullptr : insert.c_str());
}

// A chooser's answer (allocated by the chooser) as a text.
std::string taken(char* p) {
  // A null answer becomes an empty text, which the callers take as no choice made; free accepts
  // null as well.
  std::string s = p ? p : "";
  std::free(p);
  return s;
}

// The length test keeps the root: "/data//" becomes "/data", but "/" stays "/". An empty text
// stays empty.
std::string noSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool sessionsOpen() {
  auto& open = shell::sessionChooserHooks().openSessions;
  return open && !open().empty();
}

// Each dialog sets its own help context while it is open and puts the previous one back.
struct HelpScope {
  uint32_t saved;
  // The initialiser list runs before the body, so the old context is saved before the global is
  // overwritten.
  explicit HelpScope(uint32_t id) : saved(shell::g_helpContext) { shell::g_helpContext = id; }
  ~HelpScope() { shell::g_helpContext = saved; }
};

}  // namespace

// ---- General

CSetupProgramGeneralPage::CSetupProgramGeneralPage() : CTvcPropertyPage(1873, tr("General")) {
  auto* lay = new QVBoxLayout(this);
  auto* viewerRow = new QHBoxLayout;
  viewer_ = new QComboBox(this);
  viewer_->setObjectName("1536");
  viewer_->setEditable(true);
  auto* browse = button(this, 1535, tr("&Browse..."));
  auto* viewerLabel = new QLabel(tr("&Text file viewer:"), this);
  viewerLabel->setBuddy(viewer_);
  viewerRow->addWidget(viewerLabel);
  viewerRow->addWidget(viewer_, 1);
  viewerRow->addWidget(browse);
  lay->addLayout(viewerRow);
  auto* pwRow = new QHBoxLayout;
  protect_ = check(this, 1534, tr("Password protect on &minimize"));
  auto* change = button(this, 1538, tr("Change &Password..."));
  pwRow->addWidget(protect_);
  pwRow->addStretch();
  pwRow->addWidget(change);
  lay->addLayout(pwRow);
  autoSave_ = check(this, 1533, tr("Always &save session changes"));
  lay->addWidget(autoSave_);
  auto* faxRow = new QHBoxLayout;
  fax_ = new QSpinBox(this);
  fax_->setObjectName("1537");
  fax_->setRange(0, 9999);
  auto* faxLabel = new QLabel(tr("&Faxwell auto-receive delay:"), this);
  faxLabel->setBuddy(fax_);
  faxRow->addWidget(faxLabel);
  faxRow->addWidget(fax_);
  faxRow->addWidget(new QLabel(tr("seconds"), this));
  faxRow->addStretch();
  lay->addLayout(faxRow);
  lay->addStretch();
  // The members are loaded here and reach the widgets through DoDataExchange(false). The viewer
  // text is the exception: OnInitDialog puts it straight into the box.
  autoSave = shell::prefsGetAutoSave(shell::g_prefs);
  // The preference is in milliseconds and the box in whole seconds: 5000 is shown as 5, and
  // UpdatePageData multiplies it back to 5000.
  faxDelay = shell::prefsGetFaxAnswerDelay(shell::g_prefs) / 1000;
  protect = shell::g_prefs ? shell::g_prefs->protectOnMinimise : 0;
  connect(viewer_, &QComboBox::editTextChanged, this, [this] { SetModified(); });
  connect(browse, &QPushButton::clicked, this, [this] {
    std::string p = taken(shell::fdlgChooseFile(this, ztutil::utilText(3386), shell::g_programFolder.c_str(),
                                                ztutil::utilText(3387)));
    if (p.empty()) return;
    viewer_->setEditText(QString::fromStdString(p));
    SetModified();
  });
  connect(change, &QPushButton::clicked, this, &CSetupProgramGeneralPage::changePassword);
}

bool CSetupProgramGeneralPage::OnInitDialog() {
  // The stored viewer is the one entry of the drop-down list; an empty one would only add a blank
  // line.
  if (std::string* v = shell::prefsGetTextViewer(); v && !v->empty()) viewer_->addItem(QString::fromStdString(*v));
  viewer_->setEditText(shell::prefsGetTextViewer() ? QString::fromStdString(*shell::prefsGetTextViewer()) : QString());
  // Protection on minimize makes sense only with a password, so the box can be used only while one
  // is set.
  protect_->setEnabled(shell::prefsHasPassword(shell::g_prefs) == 1);
  return true;
}

void CSetupProgramGeneralPage::DoDataExchange(bool save) {
  // Only saving moves the viewer text. Loading leaves it out, so a viewer path must be put into
  // the box by other means, as OnInitDialog does.
  if (save) {
    autoSave = autoSave_->isChecked() ? 1 : 0;
    viewer = viewer_->currentText().toStdString();
    faxDelay = unsigned(fax_->value());
    protect = protect_->isChecked() ? 1 : 0;
  } else {
    autoSave_->setChecked(autoSave != 0);
    fax_->setValue(int(faxDelay));
    protect_->setChecked(protect != 0);
  }
}

// The dialog stores the new password itself when it is accepted, so cancelling the sheet
// afterwards does not take it back.
void CSetupProgramGeneralPage::changePassword() {
  CSetupPasswordDialog d(this);
  if (d.exec() != QDialog::Accepted) return;
  // The box follows whether a password is set now, not what the dialog's edit held: OK
  // without a change keeps the password, and the box stays usable.
  protect_->setEnabled(shell::prefsHasPassword(shell::g_prefs) == 1);
}

bool CSetupProgramGeneralPage::OnKillActive() {
  // The widgets are read first, because the checks below work on the members. An empty viewer is
  // allowed; any other text must name an existing file, or the focus goes back to the box and the
  // answer is false.
  DoDataExchange(true);
  viewer = trimmed(viewer);
  if (!viewer.empty() && utility::flFileExists(nullptr, viewer) != 1) {
    stop(1037, viewer);
    viewer_->setFocus();
    return false;
  }
  return true;
}

void CSetupProgramGeneralPage::UpdatePageData() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  shell::prefsSetFaxAnswerDelay(shell::g_prefs, faxDelay * 1000);
  shell::prefsSetAutoSave(shell::g_prefs, autoSave);
  // The text is written and reported as changed only when it differs. It is trimmed here too,
  // since DoDataExchange(true) stores it as typed.
  if (std::string* v = shell::prefsGetTextViewer(); v && *v != trimmed(viewer)) {
    *v = trimmed(viewer);
    shell::prefsTextViewerChanged();
  }
  if (shell::g_prefs) {
    shell::g_prefs->protectOnMinimise = uint16_t(protect);
    shell::g_prefs->changeBits |= shell::PCB_PROTECT;
  }
  QApplication::restoreOverrideCursor();
}

// ---- password

CSetupPasswordDialog::CSetupPasswordDialog(QWidget* parent) : ZTDialog(1902, parent) {
  setWindowTitle(tr("Telvane Password"));
  auto* f = new QFormLayout(this);
  // Makes one password row. It connects textEdited, which fires for the user's typing but not for
  // setText, so text set by code does not reach onEdit or the state of the OK button.
  auto edit = [this, f](int id, const QString& label) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(id));
    // Password texts are never shown.
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(63);
    f->addRow(label, e);
    connect(e, &QLineEdit::textEdited, this, &CSetupPasswordDialog::onEdit);
    return e;
  };
  oldPassword = edit(1729, tr("&Old password:"));
  newPassword = edit(1728, tr("&New password:"));
  confirm = edit(1730, tr("&Confirm new password:"));
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = box->button(QDialogButtonBox::Ok);
  ok_->setObjectName("1");
  f->addRow(box);
  connect(box, &QDialogButtonBox::accepted, this, &CSetupPasswordDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The button and fields exist by now, as OnInitDialog needs. Called from a constructor, it is
  // this class's version that runs, even if a derived class overrides it.
  OnInitDialog();
}

bool CSetupPasswordDialog::OnInitDialog() {
  // With no password set the field is disabled and stays empty, which entriesCheckOut accepts as a
  // match.
  oldPassword->setEnabled(shell::prefsHasPassword(shell::g_prefs) == 1);
  return true;
}

bool CSetupPasswordDialog::entriesCheckOut() {
  QString old = oldPassword->text();
  // Without a stored password there is nothing to compare, and only an empty old text matches.
  // With one, the result is kept in oldMatches_ together with the text it belongs to, so typing in
  // the other two fields does not repeat the check. An old field that was never filled equals the
  // initial checkedOld_ and stays a mismatch without any check.
  if (!shell::prefsHasPassword(shell::g_prefs)) {
    oldMatches_ = old.isEmpty();
  } else if (old != checkedOld_ || !oldMatches_) {
    // The hash check is slow by design: each old text is checked once.
    if (old != checkedOld_) oldMatches_ = shell::prefsCheckPassword(shell::g_prefs, old.toUtf8().constData()) == 1;
    checkedOld_ = old;
  }
  return oldMatches_ && newPassword->text().compare(confirm->text(), Qt::CaseInsensitive) == 0;
}

void CSetupPasswordDialog::onEdit() {
  changed = 1;
  ok_->setEnabled(entriesCheckOut());
}

void CSetupPasswordDialog::accept() {
  // The fields take up to 63 characters, so a text of 26 to 63 gets this far; it is refused and
  // the dialog stays open with its entries.
  if (newPassword->text().size() > 25 || confirm->text().size() > 25) {
    stop(ztutil::ERR_TEXT_ALONE, "A password has at most 25 characters.");
    return;
  }
  // OK without an edit closes the dialog and leaves the password alone. After an edit the entries
  // are tested again, which is cheap because the result for the old password is remembered.
  if (changed && entriesCheckOut()) {
    if (!shell::prefsSetPassword(shell::g_prefs, newPassword->text().toUtf8().constData())) {
      stop(ztutil::ERR_TEXT_ALONE, "The password could not be changed.");
      return;
    }
  }
  QDialog::accept();
}

// ---- Startup

CSetupStartupPage::CSetupStartupPage() : CTvcPropertyPage(1876, tr("Startup")) {
  auto* lay = new QVBoxLayout(this);
  auto* f = new QFormLayout;
  // The labels go above their fields, so a long path stays readable.
  f->setRowWrapPolicy(QFormLayout::WrapAllRows);
  auto* progRow = new QHBoxLayout;
  program_ = new QComboBox(this);
  program_->setObjectName("1550");
  program_->setEditable(true);
  auto* browseProg = button(this, 1549, tr("Br&owse..."));
  progRow->addWidget(program_, 1);
  progRow->addWidget(browseProg);
  auto* progLabel = new QLabel(tr("&Program to run at startup:"), this);
  progLabel->setBuddy(program_);
  f->addRow(progLabel, progRow);
  auto* folderRow = new QHBoxLayout;
  folder_ = new QLineEdit(this);
  folder_->setObjectName("1551");
  auto* browseFolder = button(this, 1548, tr("&Browse..."));
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(browseFolder);
  auto* folderLabel = new QLabel(tr("&Startup folder:"), this);
  folderLabel->setBuddy(folder_);
  f->addRow(folderLabel, folderRow);
  lay->addLayout(f);
  restore_ = check(this, 1552, tr("&Restore sessions last present"));
  lay->addWidget(restore_);
  lay->addStretch();
  folder = shell::g_dataFolder;
  // The preference is 2 for restoring and 1 for not restoring, as UpdatePageData writes it. Any
  // other value, or a missing record, shows as an empty box.
  restore = shell::g_prefs && shell::g_prefs->restoreSessions == 2 ? 1 : 0;
  connect(browseFolder, &QPushButton::clicked, this, [this] {
    std::string f = taken(shell::fdlgChooseFolder(this, nullptr, shell::g_startFolder.c_str()));
    if (!f.empty()) folder_->setText(QString::fromStdString(f));
  });
  connect(browseProg, &QPushButton::clicked, this, [this] {
    std::string p = taken(shell::fdlgChooseFile(this, ztutil::utilText(562), shell::g_programFolder.c_str(),
                                                ztutil::utilText(563)));
    if (!p.empty()) program_->setEditText(QString::fromStdString(p));
  });
}

bool CSetupStartupPage::OnInitDialog() {
  // As on the General page, the program text is filled here because DoDataExchange(false) sets
  // only the folder and the restore box.
  if (std::string* v = shell::prefsGetStartupProgram(); v && !v->empty()) program_->addItem(QString::fromStdString(*v));
  program_->setEditText(shell::prefsGetStartupProgram() ? QString::fromStdString(*shell::prefsGetStartupProgram()) : "");
  return true;
}

void CSetupStartupPage::DoDataExchange(bool save) {
  if (save) {
    program = program_->currentText().toStdString();
    folder = folder_->text().toStdString();
    restore = restore_->isChecked() ? 1 : 0;
  } else {
    folder_->setText(QString::fromStdString(folder));
    restore_->setChecked(restore != 0);
  }
}

// OnKillActive and UpdatePageData both go through this, so the folder that was checked is the one
// that is moved to. For instance " /srv/book/ " is trimmed, made absolute and becomes "/srv/book".
std::string CSetupStartupPage::effectiveFolder(const std::string& typed) {
  std::string t = trimmed(typed);
  // An empty folder is the default data folder, as the shell reads an empty setting.
  if (t.empty()) return noSlash(plat::dataFolder());
  std::string abs;
  utility::flMakeAbsolute(nullptr, t, abs);
  return noSlash(abs);
}

bool CSetupStartupPage::OnKillActive() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The destructor puts the cursor back on each of the returns below. It is declared after the
  // override, so set and restore stay paired.
  struct Restore {
    ~Restore() { QApplication::restoreOverrideCursor(); }
  } restoreCursor;
  DoDataExchange(true);
  const std::string f = effectiveFolder(folder);
  if (utility::flIsFolder(nullptr, f) != 1) {
    stop(1031, f);
    folder_->setFocus();
    return false;
  }
  // An existing folder is not enough: it must also contain the file named by text 515 to be
  // accepted as a data folder.
  if (utility::flFileExists(nullptr, f + "/" + ztutil::utilText(515)) != 1) {
    stop(1033);
    folder_->setFocus();
    return false;
  }
  const std::string prog = trimmed(program);
  if (!prog.empty() && utility::flFileExists(nullptr, prog) != 1) {
    stop(1037, prog);
    program_->setFocus();
    return false;
  }
  // The data folder cannot change while sessions are open. UpdatePageData uses the same comparison
  // to decide whether to move, so the two must stay alike; otherwise a move could happen that was
  // not checked here.
  if (strcasecmp(f.c_str(), noSlash(shell::g_dataFolder).c_str()) != 0 && sessionsOpen()) {
    stop(1032);
    return false;
  }
  return true;
}

void CSetupStartupPage::UpdatePageData() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  program = trimmed(program);
  if (shell::g_prefs) {
    // The change bit is set only when the value really differs, so an untouched box marks nothing
    // for saving.
    uint16_t want = restore ? 2 : 1;
    if (shell::g_prefs->restoreSessions != want) {
      shell::g_prefs->restoreSessions = want;
      shell::g_prefs->changeBits |= shell::PCB_RESTORE;
    }
  }
  if (std::string* v = shell::prefsGetStartupProgram(); v && *v != program) {
    *v = program;
    shell::prefsStartupProgramChanged();
  }
  const std::string f = effectiveFolder(folder);
  if (strcasecmp(f.c_str(), noSlash(shell::g_dataFolder).c_str()) != 0) {
    // Status 0 means success. A failure is reported with its number, and the restore and program
    // settings stored above stay in force. Only after a successful move is the phonebook rebuilt,
    // so that it shows the new folder's contents.
    int st = shell::prefsMoveDataFolder(f);
    if (st != 0) {
      std::string text = "The data folder could not be changed to " + f + " (status " + std::to_string(st) + ").";
      stop(ztutil::ERR_TEXT_ALONE, text);
    } else {
      shell::prefsSetPbViewMode(0x8000);
      if (phonebook::thePhonebook) phonebook::thePhonebook->Rebuild(0);
    }
  }
  QApplication::restoreOverrideCursor();
}

// ---- Phonebook folders

CSetupPhoneDirPage::CSetupPhoneDirPage() : CTvcPropertyPage(1874, tr("Phonebook")) {
  auto* lay = new QVBoxLayout(this);
  auto* group = new QGroupBox(tr("Phonebook Folders"), this);
  auto* g = new QVBoxLayout(group);
  auto* listLabel = new QLabel(tr("&Scanned folders and drives:"), group);
  g->addWidget(listLabel);
  auto* row = new QHBoxLayout;
  list_ = new QListWidget(group);
  listLabel->setBuddy(list_);
  list_->setObjectName("1541");
  // Sorting puts a new folder at its sorted place, not at the end, and UpdatePageData stores the
  // folders in this order.
  list_->setSortingEnabled(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  row->addWidget(list_, 1);
  auto* buttons = new QVBoxLayout;
  auto* add = button(group, 1539, tr("A&dd..."));
  remove_ = button(group, 1540, tr("&Remove"));
  buttons->addWidget(add);
  buttons->addWidget(remove_);
  buttons->addStretch();
  row->addLayout(buttons);
  g->addLayout(row);
  lay->addWidget(group);
  connect(list_, &QListWidget::itemSelectionChanged, this, &CSetupPhoneDirPage::updateRemove);
  connect(add, &QPushButton::clicked, this, [this] { addFolder(taken(shell::fdlgChooseFolder(this, nullptr, nullptr))); });
  connect(remove_, &QPushButton::clicked, this, &CSetupPhoneDirPage::removeSelected);
}

void CSetupPhoneDirPage::updateRemove() { remove_->setEnabled(!list_->selectedItems().isEmpty()); }

bool CSetupPhoneDirPage::OnInitDialog() {
  remove_->setEnabled(false);
  // Shows the stored folders and selects the first one. Nothing is marked as changed here, so a
  // sheet that is merely opened and closed does not rewrite the list.
  for (const auto& f : ztutil::listTexts(shell::g_pbFolders)) list_->addItem(QString::fromStdString(f.substr(0, 255)));
  if (list_->count()) {
    list_->item(0)->setSelected(true);
    list_->setCurrentRow(0);
    remove_->setEnabled(true);
  }
  return true;
}

bool CSetupPhoneDirPage::addFolder(const std::string& chosen) {
  // The chooser gives an empty text when nothing was chosen.
  if (chosen.empty()) return false;
  std::string f;
  utility::flNormalizeFolder(nullptr, chosen, f);
  // When normalising yields nothing, the chosen text is used as it is.
  if (f.empty()) f = chosen;
  // The comparison uses the normalised folder and ignores case. A folder already listed is turned
  // down without a message, and before the question about the root is asked.
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->text().compare(QString::fromStdString(f), Qt::CaseInsensitive) == 0) return false;
  // The root is scanned with all its folders: the user is asked first.
  if (f == "/" && ztutil::utilErrorReport(0, plat::MB_YESNO | plat::MB_ICONQUESTION, 3074, f.c_str()) != plat::IDYES)
    return false;
  list_->addItem(QString::fromStdString(f));
  changed = 1;
  return true;
}

void CSetupPhoneDirPage::removeSelected() {
  QList<QListWidgetItem*> sel = list_->selectedItems();
  if (sel.isEmpty()) {
    remove_->setEnabled(false);
    QApplication::beep();
    return;
  }
  // Rows are taken out from the highest down, because each removal shifts the rows behind it.
  // takeItem hands the item over to the caller, so it has to be deleted here.
  std::vector<int> rows;
  for (auto* it : sel) rows.push_back(list_->row(it));
  std::sort(rows.begin(), rows.end());
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) delete list_->takeItem(*r);
  changed = 1;
  if (list_->count()) {
    // Selects the item that followed the last removed one. With rows 1 and 2 of five removed, 2 -
    // 2 + 1 = 1, where old row 3 now stands. With rows 3 and 4 removed the result is 3, which is
    // past the three items left, so the last row, 2, is taken.
    int next = rows.back() - int(rows.size()) + 1;
    if (next >= list_->count()) next = list_->count() - 1;
    list_->clearSelection();
    list_->item(next)->setSelected(true);
    list_->setCurrentRow(next);
  } else {
    remove_->setEnabled(false);
  }
}

void CSetupPhoneDirPage::UpdatePageData() {
  // The stored list is replaced as a whole, and only after a folder was added or removed. The
  // refresh below runs in either case.
  if (changed && shell::g_pbFolders) {
    ztutil::listClear(shell::g_pbFolders);
    for (int i = 0; i < list_->count(); ++i) ztutil::listAppendText(shell::g_pbFolders, list_->item(i)->text().toStdString().c_str());
    shell::prefsStorePbFolders(shell::g_pbFolders);
  }
  if (shell::neighbours().phonebookRefresh) shell::neighbours().phonebookRefresh();
}

// ---- Sound

const char* soundEventKey(int event) { return shell::eventSoundName(event); }
// Events 0 to 10 have the texts 4096 to 4106; any other number gives an empty text.
std::string soundEventText(int event) { return event >= 0 && event <= 10 ? ztutil::utilText(4096 + uint32_t(event)) : ""; }

// The value is the file, a comma and the event's text, such as "/home/ding.wav,Telvane Connect";
// with no file it begins with the comma. An event without a key writes nothing and answers false.
bool writeSoundMapping(int event, const std::string& file) {
  const char* key = soundEventKey(event);
  if (!key) return false;
  QSettings s(QString::fromStdString(plat::configFolder() + "/telvane.ini"), QSettings::IniFormat);
  s.setValue(QString("Sounds/") + key, QString::fromStdString(file + "," + soundEventText(event)));
  // sync writes the file now, so that the status below covers the writing and not just the setting
  // in memory.
  s.sync();
  return s.status() == QSettings::NoError;
}

CSetupSoundPage::CSetupSoundPage() : CTvcPropertyPage(1875, tr("Sound")) {
  auto* lay = new QVBoxLayout(this);
  auto* group = new QGroupBox(tr("Sound Setup"), this);
  auto* g = new QVBoxLayout(group);
  useSounds_ = check(group, 1544, tr("&Use sounds"));
  useWave_ = check(group, 1545, tr("Use &sound files"));
  g->addWidget(useSounds_);
  g->addWidget(useWave_);
  auto* eventLabel = new QLabel(tr("E&vent:"), group);
  g->addWidget(eventLabel);
  events_ = new QListWidget(group);
  eventLabel->setBuddy(events_);
  events_->setObjectName("1543");
  g->addWidget(events_);
  auto* mappingLabel = new QLabel(tr("&Mapped to :"), group);
  g->addWidget(mappingLabel);
  auto* row = new QHBoxLayout;
  mapping_ = new QLineEdit(group);
  mappingLabel->setBuddy(mapping_);
  mapping_->setObjectName("1546");
  mapping_->setMaxLength(259);
  browse_ = button(group, 1542, tr("&Browse..."));
  test_ = button(group, 1547, tr("&Test"));
  row->addWidget(mapping_, 1);
  row->addWidget(browse_);
  row->addWidget(test_);
  g->addLayout(row);
  lay->addWidget(group);
  // With sound files switched off, moving through the events leaves the mapping field alone.
  connect(events_, &QListWidget::currentRowChanged, this, [this] {
    if (useWave_->isChecked()) showMapping();
  });
  // clicked is not emitted by setChecked, so the boxes set in OnInitDialog do not refill the list
  // half-way; OnInitDialog calls refill itself once everything is loaded.
  connect(useSounds_, &QCheckBox::clicked, this, &CSetupSoundPage::refill);
  connect(useWave_, &QCheckBox::clicked, this, &CSetupSoundPage::refill);
  connect(browse_, &QPushButton::clicked, this, [this] {
    std::string p = taken(shell::fdlgChooseFile(this, ztutil::utilText(4107), browseFolder_.c_str(), ztutil::utilText(4108)));
    if (p.empty()) return;
    mapping_->setText(QString::fromStdString(p));
    // setText clears the modified flag, and showMapping stores only a modified text. Without this
    // line the chosen file would be lost at the next change of event.
    mapping_->setModified(true);
    // The next browse starts in the folder of this file: "/a/b.wav" gives "/a/".
    browseFolder_ = p.substr(0, p.find_last_of('/') + 1);
  });
  connect(test_, &QPushButton::clicked, this, &CSetupSoundPage::test);
}

bool CSetupSoundPage::OnInitDialog() {
  const uint16_t flags = shell::g_prefs ? shell::g_prefs->soundOptions : 0;
  // Bit 0 of the options stands for using sounds and bit 1 for using sound files; UpdatePageData
  // puts them together the same way.
  useSounds_->setChecked(flags & 1);
  useWave_->setChecked(flags & 2);
  current_ = -1;
  // One place for each event from 0 to 10. showMapping and UpdatePageData index this vector
  // without a check, so it must be filled before either runs.
  wave_.assign(11, {});
  for (int e = 0; e <= 10; ++e) wave_[size_t(e)] = shell::soundFileFor(e);
  browseFolder_ = QDir("/usr/share/sounds").exists() ? "/usr/share/sounds/" : QDir::homePath().toStdString() + "/";
  refill();
  return true;
}

// Rebuilds the list after either box was clicked. The edit of the old event is stored first, while
// the list still exists; then the list is filled and the first event's file is shown.
void CSetupSoundPage::refill() {
  const bool sounds = useSounds_->isChecked(), wave = useWave_->isChecked();
  useWave_->setEnabled(sounds);
  events_->setEnabled(sounds);
  mapping_->setEnabled(wave);
  browse_->setEnabled(wave);
  test_->setEnabled(wave);
  showMapping();  // keeps an edit made for the current event
  // clear and setCurrentRow would emit currentRowChanged and so run showMapping on a half-built
  // list.
  events_->blockSignals(true);
  events_->clear();
  if (sounds)
    for (int e = 0; e <= (wave ? 10 : 6); ++e) {
      // The item adds itself to the list given as its parent. Its label leaves out the first 8
      // characters, so "Telvane Connect" is listed as "Connect"; the event texts must be at least
      // that long, as substr throws past the end.
      auto* item = new QListWidgetItem(QString::fromStdString(soundEventText(e).substr(8)), events_);
      // The event number travels with the item, so showMapping does not depend on the row.
      item->setData(Qt::UserRole, e);
    }
  if (events_->count()) events_->setCurrentRow(0);
  events_->blockSignals(false);
  // With no current event, the next showMapping only loads and cannot write the field into an
  // event of the old list.
  current_ = -1;
  showMapping();
  if (!wave) mapping_->clear();
}

// Stores first, then loads. If a file was typed for event 2 and event 5 is clicked, current_ is
// still 2, so the text goes to wave_[2]; only then does current_ become 5 and wave_[5] appear.
// Without a selected event the field is emptied. The modified flag is reset so that a text merely
// shown is not stored back.
void CSetupSoundPage::showMapping() {
  if (current_ >= 0 && mapping_->isModified()) wave_[size_t(current_)] = mapping_->text().left(260).toStdString();
  auto* item = events_->currentItem();
  current_ = item ? item->data(Qt::UserRole).toInt() : -1;
  mapping_->setText(current_ >= 0 ? QString::fromStdString(wave_[size_t(current_)]) : QString());
  mapping_->setModified(false);
}

void CSetupSoundPage::test() {
  // Plays what stands in the field now, even if it has not been stored yet. An empty field does
  // nothing.
  QString text = mapping_->text().left(255).trimmed();
  if (text.isEmpty()) return;
  // The events' own player; it gets the absolute path (never read as an option).
  std::string file = QFileInfo(text).absoluteFilePath().toStdString();
  if (shell::soundOutput().playFile) shell::soundOutput().playFile(file);
}

void CSetupSoundPage::UpdatePageData() {
  // Fetches an edit still pending in the field for the current event, which otherwise reaches
  // wave_ only when another event is selected.
  showMapping();
  if (shell::g_prefs) {
    shell::g_prefs->soundOptions = uint16_t((useSounds_->isChecked() ? 1 : 0) | (useWave_->isChecked() ? 2 : 0));
    // The page marks its own flags for saving, from either window and after Apply too.
    shell::g_prefs->changeBits |= shell::PCB_SOUNDS;
  }
  // All eleven mappings are written, including those of events not listed at the moment, and even
  // when there is no preferences record.
  for (int e = 0; e <= 10; ++e) writeSoundMapping(e, wave_[size_t(e)]);
}

void CSetupSoundPage::OnOK() {}
// There is nothing to undo: until UpdatePageData runs, edits live only in the widgets and in
// wave_.
void CSetupSoundPage::OnCancel() {}

// ---- the sheet

int propShowProgramProperties(int /*saveFlag*/) {
  // Sets the context to the value it already has; what counts is the destructor, which undoes
  // whatever the context was changed to while the sheet was open.
  HelpScope help(shell::g_helpContext);
  ztmutilc::CTvcPropertySheet sheet(QObject::tr("Program Properties"), nullptr, 0);
  sheet.setObjectName("ProgramProperties");
  sheet.AddPage(new CSetupProgramGeneralPage);
  sheet.AddPage(new CSetupStartupPage);
  sheet.AddPage(new CSetupPhoneDirPage);
  sheet.AddPage(new CSetupSoundPage);
  return sheet.DoModal();
}

}  // namespace progsettings
