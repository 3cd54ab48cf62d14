/*
 * Edits two 256-entry character tables, one for incoming and one for outgoing data, and saves them
 * to a translation file. TranslationDialog holds both tables and copies of their last loaded
 * state; readFile fills them, refill lists the table on show, and add, modify and remove change
 * it. Add and modify hand a TrnCharRecord to TranslationCharDialog and store an accepted one
 * through storeEntry. A table entry equal to its index means no translation, a negative one means
 * strip. The file, the session record and the link stay as they are until accept, which writes the
 * file first.
 */
#include "termdialogs/translation_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "dialog_util.h"
#include "session/record.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "ztutil/conn.h"
#include "platform/msgbox.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace termdialogs {

namespace {

// Text numbers that are looked up through text().
constexpr uint32_t kStripText = 3377, kAddTitle = 3378, kModifyTitle = 3379;
constexpr uint32_t kBadCode = 1078, kCannotRead = 1079, kReplace = 3078;
constexpr uint32_t kBrowseTitle = 592, kBrowseFilter = 593;

// Texts are UTF-8, while file names in this code use the local 8-bit encoding, so the two
// conversions can't be swapped.
QString text(uint32_t n) { return QString::fromUtf8(ztutil::utilText(n)); }

// Adds the codes in ascending order, so an item's index is the code itself. TranslationCharDialog
// reads and sets codes as combo indices; skipping or sorting items would change what it stores.
void fillCodes(QComboBox* box, bool decimal) {
  box->clear();
  for (int i = 0; i < 256; ++i) box->addItem(trnFormatCode(i, decimal));
}

}  // namespace

// Pads to three digits in decimal and two in hex: 10 gives "010" or "0A". Modify and remove cut
// the code off a list line by this width, and validate pads typed input to it.
QString trnFormatCode(int value, bool decimal) {
  return decimal ? QString("%1").arg(value, 3, 10, QChar('0')) : QString("%1").arg(value, 2, 16, QChar('0')).toUpper();
}

// Reads a code after optional blanks and stops at the first character that is no digit, ignoring
// the rest. No digits, a value above 255 or more than three digits give -1: hex "1A2" reaches 26 *
// 16 + 2 = 418 and fails, "0041" fails on its fourth digit.
int trnParseCode(const QString& t, bool decimal) {
  int i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  int v = 0, digits = 0;
  for (; i < t.size(); ++i) {
    const int d = decimal ? (t[i].isDigit() ? t[i].digitValue() : -1)
                          : QString("0123456789ABCDEF").indexOf(t[i].toUpper());
    if (d < 0) break;
    v = v * (decimal ? 10 : 16) + d;
    // Checked after each digit, so v can't overflow on long text.
    if (v > 255 || ++digits > 3) return -1;
  }
  return digits ? v : -1;
}

// The code comes first, followed by a space; selectCode matches on both. In decimal, 65 to 66
// gives "065 ---> 066".
QString trnListText(int character, int target, bool decimal) {
  return trnFormatCode(character, decimal) + " ---> " + (target < 0 ? text(kStripText) : trnFormatCode(target, decimal));
}

// Leaves out unchanged codes, so a row number is not a code: with only 65 and 200 mapped, row 1 is
// code 200.
QStringList trnListEntries(const TranslationTable& table, bool decimal) {
  QStringList out;
  for (int c = 0; c < 256; ++c)
    if (table[size_t(c)] != c) out << trnListText(c, table[size_t(c)], decimal);
  return out;
}

// ---- Add/Modify Character Translation

TranslationCharDialog::TranslationCharDialog(TrnCharRecord& record, QWidget* parent)
    : shell::ZTDialog(kTemplate, parent), r_(record) {
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  character_ = new QComboBox(this);
  character_->setObjectName("1737");
  character_->setEditable(true);
  auto* charLabel = new QLabel(tr("&Character:"), this);
  charLabel->setBuddy(character_);
  grid->addWidget(charLabel, 0, 0);
  grid->addWidget(character_, 0, 1);
  auto* action = new QButtonGroup(this);
  convert_ = new QRadioButton(tr("Con&vert to:"), this);
  convert_->setObjectName("1739");
  target_ = new QComboBox(this);
  target_->setObjectName("1738");
  target_->setEditable(true);
  strip_ = new QRadioButton(tr("&Strip"), this);
  strip_->setObjectName("1742");
  action->addButton(convert_);
  action->addButton(strip_);
  grid->addWidget(convert_, 1, 0);
  grid->addWidget(target_, 1, 1);
  grid->addWidget(strip_, 2, 0);
  top->addLayout(grid);
  auto* apply = new QGroupBox(tr("Apply to"), this);
  auto* al = new QHBoxLayout(apply);
  // The group box is the parent, which keeps this exclusive pair apart from Convert and Strip.
  incoming_ = new QRadioButton(tr("&Incoming"), apply);
  incoming_->setObjectName("1740");
  outgoing_ = new QRadioButton(tr("&Outgoing"), apply);
  outgoing_->setObjectName("1741");
  al->addWidget(incoming_);
  al->addWidget(outgoing_);
  top->addWidget(apply);
  auto* box = new QDialogButtonBox(this);
  QPushButton* ok = box->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("1");
  ok->setDefault(true);
  box->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName("2");
  connect(box, &QDialogButtonBox::accepted, this, &TranslationCharDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(box);
  connect(convert_, &QRadioButton::toggled, target_, &QWidget::setEnabled);
}

// Loads the record into the controls. The combos are filled first, because setting an index needs
// the items to exist.
bool TranslationCharDialog::OnInitDialog() {
  const bool decimal = r_.flags & TRN_DECIMAL;
  fillCodes(character_, decimal);
  fillCodes(target_, decimal);
  // Saved before it is overwritten below and put back on any finish, so the dialog underneath gets
  // its own help context back.
  savedHelp_ = shell::g_helpContext;
  connect(this, &QDialog::finished, this, [this] { shell::g_helpContext = savedHelp_; });
  if (r_.flags & TRN_ADD) {
    setWindowTitle(text(kAddTitle));
    shell::g_helpContext = 53249;
    convert_->setChecked(true);
    character_->setCurrentIndex(0);
    target_->setCurrentIndex(0);
  } else {
    setWindowTitle(text(kModifyTitle));
    shell::g_helpContext = 53286;
    character_->setCurrentIndex(std::clamp(r_.character, 0, 255));
    // The code identifies the entry being modified, so it stays fixed, and accept doesn't validate
    // it.
    character_->setEnabled(false);
    if ((r_.flags & TRN_STRIP) || r_.target < 0) {
      strip_->setChecked(true);
      target_->setCurrentIndex(0);
      // Convert was never checked here, so its toggled signal hasn't fired and target_ must be
      // disabled by hand.
      target_->setEnabled(false);
    } else {
      convert_->setChecked(true);
      target_->setCurrentIndex(std::clamp(r_.target, 0, 255));
    }
  }
  (r_.flags & TRN_INCOMING ? incoming_ : outgoing_)->setChecked(true);
  return shell::ZTDialog::OnInitDialog();
}

// Matches the typed text against the 256 listed codes. Empty text, "300" in decimal or "G1" in hex
// match no item; the user gets a message and the text is selected for retyping.
bool TranslationCharDialog::validate(QComboBox* box) {
  const bool decimal = r_.flags & TRN_DECIMAL;
  QString typed = box->currentText().trimmed();
  const int width = decimal ? 3 : 2;
  // Short input is padded to the listed form: "5" becomes "005" in decimal, "a" becomes "0A" in
  // hex once upper-cased.
  if (!typed.isEmpty() && typed.size() < width) typed = QString(width - typed.size(), '0') + typed;
  const int found = box->findText(typed.toUpper());
  if (found < 0) {
    ztutil::utilErrorReport(0, plat::MB_ICONEXCLAMATION, kBadCode);
    box->lineEdit()->selectAll();
    box->setFocus();
    return false;
  }
  // Typing alone doesn't move the current index, which is what accept reads.
  box->setCurrentIndex(found);
  return true;
}

// Validates before writing anything, so a rejected code leaves the caller's record untouched and
// the dialog open.
void TranslationCharDialog::accept() {
  if ((r_.flags & TRN_ADD) && !validate(character_)) return;
  if (convert_->isChecked() && !validate(target_)) return;
  r_.target = strip_->isChecked() ? -1 : target_->currentIndex();
  r_.character = character_->currentIndex();
  // Only the direction and strip bits are replaced; the add and decimal bits keep the values the
  // caller set.
  r_.flags = uint16_t((r_.flags & ~(TRN_INCOMING | TRN_STRIP)) | (incoming_->isChecked() ? TRN_INCOMING : 0) |
                      (strip_->isChecked() ? TRN_STRIP : 0));
  QDialog::accept();
}

// ---- Character Filtering

std::function<int(TrnCharRecord&, QWidget*)> TranslationDialog::g_runCharDialog = [](TrnCharRecord& r, QWidget* p) {
  // The dialog edits r in place, so after an accepted result the caller reads the new values from
  // its own record.
  TranslationCharDialog d(r, p);
  return shell::uiDoDialog(&d, QString::number(TranslationCharDialog::kTemplate), p);
};

// Builds the widgets and their connections; OnInitDialog loads the tables and sets the radio
// buttons.
TranslationDialog::TranslationDialog(session::SessionContext& c, QWidget* parent)
    : shell::ZTDialog(kTemplate, parent), c_(c) {
  setWindowTitle(tr("Character Filtering"));
  auto* top = new QVBoxLayout(this);
  auto* fileLine = new QHBoxLayout;
  file_ = new QComboBox(this);
  file_->setObjectName("1419");
  file_->setEditable(true);
  file_->setMinimumContentsLength(32);
  auto* fileLabel = new QLabel(tr("&Translation file:"), this);
  fileLabel->setBuddy(file_);
  auto* browse = new QPushButton(tr("&Browse..."), this);
  browse->setObjectName("1417");
  browse->setAutoDefault(false);
  fileLine->addWidget(fileLabel);
  fileLine->addWidget(file_, 1);
  fileLine->addWidget(browse);
  top->addLayout(fileLine);

  auto* middle = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  // radioPair sets incoming_ and outgoing_ through the pointers passed, so it must run before the
  // connections below use them.
  left->addWidget(detail::radioPair(this, tr("Show"), &incoming_, 1423, tr("&Incoming"), &outgoing_, 1424,
                                    tr("&Outgoing")));
  auto* listBox = detail::radioPair(this, tr("List:"), &decimalButton_, 1421, tr("&Decimal"), &hex_, 1422, tr("He&x"));
  left->addWidget(listBox);
  left->addStretch();
  middle->addLayout(left);

  auto* centre = new QVBoxLayout;
  list_ = new QListWidget(this);
  list_->setObjectName("1418");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Equal character widths line up the arrows; the style hint picks a substitute where the named
  // font is absent.
  QFont fixed("Monospace");
  fixed.setStyleHint(QFont::TypeWriter);
  list_->setFont(fixed);
  auto* listLabel = new QLabel(tr("&Character list:"), this);
  listLabel->setBuddy(list_);
  centre->addWidget(listLabel);
  centre->addWidget(list_);
  middle->addLayout(centre, 1);

  auto* right = new QVBoxLayout;
  add_ = new QPushButton(tr("&Add..."), this);
  add_->setObjectName("1416");
  modify_ = new QPushButton(tr("&Modify..."), this);
  modify_->setObjectName("1425");
  delete_ = new QPushButton(tr("&Delete"), this);
  delete_->setObjectName("1420");
  auto* ok = new QPushButton(tr("OK"), this);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName("2");
  auto* help = new QPushButton(tr("&Help"), this);
  help->setObjectName("9");
  help->setAutoDefault(false);
  connect(help, &QPushButton::clicked, this, [] { shell::uiShowHelp(shell::g_helpContext); });
  for (QPushButton* b : {ok, cancel, help}) right->addWidget(b);
  right->addSpacing(12);
  for (QPushButton* b : {add_, modify_, delete_}) {
    // Without this a focused button would take over Enter from OK.
    b->setAutoDefault(false);
    right->addWidget(b);
  }
  right->addStretch();
  middle->addLayout(right);
  top->addLayout(middle);

  connect(ok, &QPushButton::clicked, this, &TranslationDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(add_, &QPushButton::clicked, this, &TranslationDialog::add);
  connect(modify_, &QPushButton::clicked, this, &TranslationDialog::modify);
  connect(delete_, &QPushButton::clicked, this, &TranslationDialog::remove);
  // Uses clicked, not toggled: showTable and storeEntry check these buttons in code, and that must
  // not start another refill.
  connect(incoming_, &QRadioButton::clicked, this, [this] { showTable(true); });
  connect(outgoing_, &QRadioButton::clicked, this, [this] { showTable(false); });
  connect(decimalButton_, &QRadioButton::clicked, this, [this] {
    decimal_ = true;
    // Both notations list the same entries in the same order, so the current row can be kept.
    refill(list_->currentRow());
  });
  connect(hex_, &QRadioButton::clicked, this, [this] {
    decimal_ = false;
    refill(list_->currentRow());
  });
  // Modify works on the current item alone, so it is off while several rows are selected; Delete
  // handles them all.
  connect(list_, &QListWidget::itemSelectionChanged, this,
          [this] { modify_->setEnabled(list_->selectedItems().size() <= 1 && !ztutil::isIdentityTranslation(shown())); });
  // A name picked from the list is read at once.
  connect(file_, QOverload<int>::of(&QComboBox::activated), this, [this](int) { readFile(file_->currentText(), true); });
  connect(browse, &QPushButton::clicked, this, [this] {
    char* chosen = shell::fdlgChooseFile(this, ztutil::utilText(kBrowseTitle), shell::g_startFolder.c_str(),
                                         ztutil::utilText(kBrowseFilter));
    // Null means there is no choice to act on, and the tables stay as they are. Otherwise the
    // string is released with free once the combo has its copy.
    if (!chosen) return;
    file_->setEditText(QString::fromLocal8Bit(chosen));
    std::free(chosen);
    // Setting the edit text doesn't raise activated, so the file has to be read explicitly.
    readFile(file_->currentText(), true);
  });
}

// Turns a name into the path used for reading and writing. A relative name goes under the session
// file's folder if there is one, else under the data folder, else it stays relative. Wildcards
// become underscores first, so "my*.trn" turns into "my_.trn".
QString TranslationDialog::resolve(const QString& name) const {
  QString n = name;
  n.replace('*', '_').replace('?', '_');
  if (QFileInfo(n).isAbsolute()) return n;
  QString base;
  if (c_.record && !c_.path.empty())
    base = QString::fromLocal8Bit(session::srecGetFolder(*c_.record).c_str());
  if (base.isEmpty()) base = QString::fromLocal8Bit(shell::g_dataFolder.c_str());
  if (base.isEmpty()) return n;
  return base + (base.endsWith('/') ? "" : "/") + n;
}

// Replaces both tables, dropping unsaved edits. After a failure the dialog goes on with identity
// tables, that is, an empty list.
void TranslationDialog::readFile(const QString& name, bool report) {
  in_ = out_ = ztutil::identityTranslation();
  path_ = name;
  const std::string path = resolve(name).toLocal8Bit().toStdString();
  if (!ztutil::utilReadTranslationFile(path, &in_, &out_)) {
    // Discards whatever the failed read may have put into either table.
    in_ = out_ = ztutil::identityTranslation();
    if (report) ztutil::utilErrorReport(0, plat::MB_ICONINFORMATION, kCannotRead);
  }
  // Taken after success and failure alike, as the baseline accept compares with.
  loadedIn_ = in_;
  loadedOut_ = out_;
  refill(0);
}

// Picks the starting file: the link's current table, then the one stored in the session, then
// DEFAULT.TRN in the start folder. The radio buttons are set before readFile, which fills the
// list.
bool TranslationDialog::OnInitDialog() {
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = kHelpContext;
  connect(this, &QDialog::finished, this, [this] { shell::g_helpContext = savedHelp_; });
  if (c_.record) {
    const std::string& stored = session::srecGetTranslationFile(*c_.record).text();
    if (!stored.empty()) file_->addItem(QString::fromLocal8Bit(stored.c_str()));
  }
  incoming_->setChecked(true);
  decimalButton_->setChecked(true);
  std::string path = c_.link ? ztutil::linkGetTranslation(c_.link).tableFile : std::string();
  if (path.empty() && c_.record) path = session::srecGetTranslationFile(*c_.record).text();
  if (path.empty()) {
    std::string folder = shell::g_startFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    path = folder + "DEFAULT.TRN";
  }
  file_->setEditText(QString::fromLocal8Bit(path.c_str()));
  readFile(QString::fromLocal8Bit(path.c_str()), true);
  delete_->setEnabled(true);
  return shell::ZTDialog::OnInitDialog();
}

void TranslationDialog::showTable(bool incoming) {
  showIncoming_ = incoming;
  (incoming ? incoming_ : outgoing_)->setChecked(true);
  refill(0);
}

// Rebuilds the list from the table on show and selects the row nearest to the wanted one. Callers
// may pass a row past the end, or -1 for no current row; an empty list gets no selection.
void TranslationDialog::refill(int select) {
  list_->clear();
  list_->addItems(trnListEntries(shown(), decimal_));
  if (list_->count() > 0) {
    const int row = std::clamp(select, 0, list_->count() - 1);
    list_->setCurrentRow(row);
  }
  // Clearing the list drops the selection without a signal, so when the last entry goes this line
  // is what turns Modify off.
  modify_->setEnabled(!ztutil::isIdentityTranslation(shown()));
}

// Finds the row by its leading code. A code mapped to itself has no row, and the selection made by
// refill stays.
void TranslationDialog::selectCode(int character) {
  const QString code = trnFormatCode(character, decimal_);
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->text().startsWith(code + " ")) {
      list_->setCurrentRow(i);
      return;
    }
}

// Writes an accepted record into the table of its direction and returns the code used. The shown
// direction is switched first, so that shown() and the list refer to that table.
int TranslationDialog::storeEntry(const TrnCharRecord& r) {
  // The Show buttons follow the direction the entry went to.
  const bool incoming = r.flags & TRN_INCOMING;
  if (incoming != showIncoming_) {
    showIncoming_ = incoming;
    (incoming ? incoming_ : outgoing_)->setChecked(true);
  }
  // Keeps the index within the table: 321 would become 65.
  const int character = r.character & 0xFF;
  shown()[size_t(character)] = int16_t(r.target < 0 ? -1 : (r.target & 0xFF));
  refill(0);
  return character;
}

void TranslationDialog::add() {
  TrnCharRecord r;
  // The dialog starts in the notation and direction now on show; the user may change the
  // direction, and storeEntry follows.
  r.flags = uint16_t(TRN_ADD | (decimal_ ? TRN_DECIMAL : 0) | (showIncoming_ ? TRN_INCOMING : 0));
  if (g_runCharDialog(r, this) != QDialog::Accepted) return;
  selectCode(storeEntry(r));
}

void TranslationDialog::modify() {
  QListWidgetItem* item = list_->currentItem();
  if (!item) return;
  int row = list_->currentRow();
  // The code is read back from the line, because rows skip unchanged codes.
  const int character = trnParseCode(item->text().left(decimal_ ? 3 : 2), decimal_);
  if (character < 0) return;
  TrnCharRecord r;
  r.character = character;
  r.target = shown()[size_t(character)];
  r.flags = uint16_t((decimal_ ? TRN_DECIMAL : 0) | (showIncoming_ ? TRN_INCOMING : 0) | (r.target < 0 ? TRN_STRIP : 0));
  if (g_runCharDialog(r, this) != QDialog::Accepted) return;
  const int stored = storeEntry(r);
  if (shown()[size_t(stored)] == stored) row = 0;  // the mapping became identity
  // storeEntry has moved the selection to row 0; this brings back the edited row.
  refill(row);
}

// Resets the selected entries to identity, which takes them off the list. The list itself isn't
// rebuilt until the loop ends, so the row numbers stay valid meanwhile.
void TranslationDialog::remove() {
  int last = -1, removed = 0;
  for (int i = 0; i < list_->count(); ++i) {
    if (!list_->item(i)->isSelected()) continue;
    const int character = trnParseCode(list_->item(i)->text().left(decimal_ ? 3 : 2), decimal_);
    if (character < 0) continue;
    shown()[size_t(character)] = int16_t(character);
    // With rows 2 and 4 deleted, last is 4 and removed is 2; the old row 5 then stands at 4 + 1 -
    // 2 = 3.
    last = i;
    ++removed;
  }
  if (last < 0) return;
  // The entry that followed the last deleted one, or the last entry when none follows.
  refill(last + 1 - removed);
}

// Writes the file, then updates the session record and the link, and closes last. Each early
// return leaves the dialog open.
void TranslationDialog::accept() {
  const QString name = file_->currentText().trimmed();
  if (name.isEmpty()) {
    QApplication::beep();
    file_->lineEdit()->selectAll();
    file_->setFocus();
    return;
  }
  const QString full = resolve(name);
  const std::string path = full.toLocal8Bit().toStdString();
  // Compares contents, so adding an entry and deleting it again counts as no change.
  const bool changed = in_ != loadedIn_ || out_ != loadedOut_;
  if (changed && QFileInfo(full).isFile() && ztutil::utilErrorReport(0, plat::MB_YESNO | plat::MB_ICONQUESTION, kReplace) != plat::IDYES) return;
  // The file is written in one step; a failure is reported and the dialog stays with its edits,
  // the link and the session keep the file they had.
  std::string why;
  if (!ztutil::utilWriteTranslationFile(path, in_, out_, &why)) {
    ztutil::utilErrorReport(0, plat::MB_ICONEXCLAMATION, ztutil::ERR_TEXT_ALONE, ("\"" + path + "\": " + why).c_str());
    return;
  }
  if (c_.record) {
    // Stored against the session file's folder when the file lies in it.
    std::string stored = path;
    if (!c_.path.empty()) {
      // The trailing slash keeps "/a/bc/x.trn" from matching folder "/a/b". With folder "/a/b/",
      // "/a/b/x.trn" is stored as "x.trn", which resolve expands again.
      std::string folder = session::srecGetFolder(*c_.record);
      if (!folder.empty() && folder.back() != '/') folder += '/';
      if (!folder.empty() && stored.compare(0, folder.size(), folder) == 0) stored = stored.substr(folder.size());
    }
    ztutil::NameObject& n = session::srecGetTranslationFile(*c_.record);
    // Marked as changed only for a different name, so confirming the same file doesn't touch the
    // record.
    if (n.text() != stored) {
      n.setText(stored);
      session::srecMarkTranslationFileChanged(*c_.record);
    }
  }
  if (c_.link) {
    // Starts from the link's present options so that those other than the file name are kept.
    ztutil::TranslationOptions o = ztutil::linkGetTranslation(c_.link);
    o.tableFile = path;
    ztutil::linkSetTranslation(c_.link, o);
    ztutil::linkTranslationChanged(c_.link);
  }
  path_ = full;
  QDialog::accept();
}

int trnRunDialog(session::SessionContext& c, QWidget* parent) {
  return detail::runModal(new TranslationDialog(c, parent), TranslationDialog::kTemplate, parent);
}

}  // namespace termdialogs
