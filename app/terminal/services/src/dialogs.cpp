/*
 * Puts up the Qt dialogs of the text services: copying the selection to a file, pasting from one,
 * searching, capturing, ASCII options, DDE links and a progress window for the backscroll buffer.
 * Constructors lay out the controls and connect the buttons; OnInitDialog, where overridden, then
 * fills them from the session record, the link or the service state. The accepting handlers read
 * the controls back, and either keep the dialog open on unusable input or store the values and end
 * it with done(). Controls carry their numeric id as object name. The session record may be
 * absent, so c_.record is tested before it is used.
 */
#include "termsvc/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdlib>

#include "platform/msgbox.h"
#include "session/context.h"
#include "session/record.h"
#include "shell/controls.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "termsvc/clipboard.h"
#include "termsvc/printjob.h"
#include "ztutil/conn.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace termsvc {

using session::SessionContext;

namespace {

// The parent owns the button, so callers hold plain pointers and do not delete them.
QPushButton* button(QWidget* parent, const QString& text, int id) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::number(id));
  return b;
}

// Qt treats radio buttons with the same parent as one exclusive set. Callers therefore pass the
// group box as parent, which keeps the two sets in CaptureDialog independent of each other.
QRadioButton* radio(QWidget* parent, const QString& text, int id) {
  auto* b = new QRadioButton(text, parent);
  b->setObjectName(QString::number(id));
  return b;
}

// The id is the key that AsciiSetupDialog::check() searches by, so it must be unique among the
// check boxes of that dialog.
QCheckBox* checkBox(QWidget* parent, const QString& text, int id) {
  auto* b = new QCheckBox(text, parent);
  b->setObjectName(QString::number(id));
  return b;
}

// Editable, so a name can be typed as well as picked; text() reads the edit field and not the
// chosen item.
QComboBox* nameCombo(QWidget* parent, int id) {
  auto* c = new QComboBox(parent);
  c->setEditable(true);
  c->setObjectName(QString::number(id));
  c->setMinimumWidth(260);
  return c;
}

// OK-style button, Cancel and Help, as a column at the dialog's right.
QVBoxLayout* buttonColumn(QDialog* d, QPushButton* first) {
  // The layout has no parent yet. The caller adds it to its own layout, which takes ownership.
  auto* col = new QVBoxLayout;
  // The default button also answers Enter. Its click is left for the caller to connect, because
  // that action differs from dialog to dialog.
  first->setDefault(true);
  col->addWidget(first);
  QPushButton* cancel = button(d, QObject::tr("Cancel"), 2);
  QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
  col->addWidget(cancel);
  QPushButton* help = button(d, QObject::tr("&Help"), 9);
  // The context is read at the click, not when the button is made, so help follows a context set
  // after construction.
  QObject::connect(help, &QPushButton::clicked, d, [] { shell::uiShowHelp(shell::g_helpContext); });
  col->addWidget(help);
  col->addStretch();
  return col;
}

void beep() { QApplication::beep(); }

// Trimming makes a name of blanks alone count as empty in the callers' checks.
std::string text(const QComboBox* c) { return c->currentText().trimmed().toStdString(); }

// The result belongs to the caller, who releases it with std::free. Callers take null as no choice
// made and leave the name field alone.
char* choose(QWidget* owner, const char* title, const std::string& folder, uint32_t filterText) {
  return shell::fdlgChooseFile(owner, title, folder.c_str(), ztutil::utilText(filterText));
}

// Process-wide memory of the Copy to File dialog.
struct CopyFileMemory {
  bool overwrite = false;
  // False until a copy has closed the dialog; before that `at` holds no remembered position and
  // must not be used.
  bool placed = false;
  QPoint at;
};
CopyFileMemory& copyFileMemory() {
  // Built on first use and shared by the dialogs of all sessions, so the choice and place carry
  // over from one session to another.
  static CopyFileMemory m;
  return m;
}

// Terminal and scratch pad have separate selections, and focus decides which is taken. `crlf`
// affects the terminal's text only.
std::string selectedText(TextSource& s, bool crlf) {
  if (s.scratchPadHasFocus()) return scratchPadSelectionOf(s, false);
  return s.copyRange(s.selectionStart(), s.selectionEnd(), crlf);
}

// Copy to File and Paste from File: a file name with Browse, a pair of choices, the buttons.
struct FileChoiceTexts {
  // Captions arrive already translated. `first` and `second` are the left and right radio buttons,
  // which lets Append/Overwrite and Host/Scratch Pad share one layout.
  QString label;
  int comboId, browseId;
  QString group, first;
  int firstId;
  QString second;
  int secondId;
  QString ok;
  int okId;
};
struct FileChoiceLayout {
  // The widgets belong to the dialog. The caller keeps the pointers it needs and connects `ok` and
  // `browse` itself.
  QComboBox* name;
  QPushButton *browse, *ok;
  QRadioButton *first, *second;
};
// Neither radio button is checked here, so each dialog's OnInitDialog has to pick one.
FileChoiceLayout layOutFileChoice(QDialog* d, const FileChoiceTexts& t) {
  FileChoiceLayout l{};
  auto* top = new QHBoxLayout(d);
  auto* left = new QVBoxLayout;
  auto* label = new QLabel(t.label, d);
  l.name = nameCombo(d, t.comboId);
  // The buddy makes the label's Alt shortcut move focus to the combo.
  label->setBuddy(l.name);
  left->addWidget(label);
  auto* row = new QHBoxLayout;
  row->addWidget(l.name, 1);
  l.browse = button(d, QObject::tr("&Browse..."), t.browseId);
  row->addWidget(l.browse);
  left->addLayout(row);
  auto* group = new QGroupBox(t.group, d);
  auto* gl = new QHBoxLayout(group);
  l.first = radio(group, t.first, t.firstId);
  l.second = radio(group, t.second, t.secondId);
  gl->addWidget(l.first);
  gl->addWidget(l.second);
  left->addWidget(group);
  left->addStretch();
  top->addLayout(left, 1);
  l.ok = button(d, t.ok, t.okId);
  top->addLayout(buttonColumn(d, l.ok));
  return l;
}

}  // namespace

// The old context is saved by the initializer before the body overwrites it. Scopes nest correctly
// as long as they end in reverse order, as local objects do.
HelpContextScope::HelpContextScope(uint32_t id) : saved_(shell::g_helpContext) { shell::g_helpContext = id; }
HelpContextScope::~HelpContextScope() { shell::g_helpContext = saved_; }

// ---- Copy to File ---------------------------------------------------------------------------

CopyFileDialog::CopyFileDialog(SessionContext& c, QWidget* parent) : shell::ZTDialog(1847, parent), c_(c) {
  setWindowTitle(tr("Copy to File"));
  // The list fills FileChoiceTexts in field order: 1393 is the combo, 1391 Browse, 1390 Append,
  // 1394 Overwrite and 1392 Copy. Swapping two numbers still compiles but gives the controls each
  // other's ids.
  FileChoiceLayout l = layOutFileChoice(this, {tr("File &name:"), 1393, 1391, tr("If file exists"), tr("&Append"), 1390,
                                               tr("&Overwrite"), 1394, tr("&Copy"), 1392});
  name_ = l.name;
  append_ = l.first;
  overwrite_ = l.second;
  connect(l.ok, &QPushButton::clicked, this, &CopyFileDialog::onCopy);
  connect(l.browse, &QPushButton::clicked, this, &CopyFileDialog::onBrowse);
}

bool CopyFileDialog::OnInitDialog() {
  if (c_.record) {
    // The entries become the drop-down list, blank ones left out.
    ztutil::NameObject& n = session::srecGetCopyFile(*c_.record);
    for (int e = 0; e < n.entries(); ++e)
      if (!n.text(e).empty()) name_->addItem(QString::fromStdString(n.text(e)));
    // Set after the items, because adding the first item to an empty combo selects it and would
    // replace the text.
    name_->setEditText(QString::fromStdString(n.text()));
  }
  (copyFileMemory().overwrite ? overwrite_ : append_)->setChecked(true);
  if (copyFileMemory().placed) move(copyFileMemory().at);
  name_->setFocus();
  return shell::ZTDialog::OnInitDialog();
}

// The picked path only replaces the edit text; the record is not touched until onCopy.
void CopyFileDialog::onBrowse() {
  char* p = choose(this, ztutil::utilText(552), sessionFolder(c_), 572);
  if (!p) return;
  name_->setEditText(QString::fromUtf8(p));
  std::free(p);
}

// Prepares the path, remembers the name, then starts the write. A failed preparation or a job that
// does not start keeps the dialog open; an empty selection beeps, starts no job and still closes
// it.
void CopyFileDialog::onCopy() {
  std::string path;
  // copyFilePrepare fills in the path that is used for writing; a result other than 0 is reported
  // with text 1062.
  if (copyFilePrepare(c_, text(name_), &path) != 0) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 1062);
    return;
  }
  if (c_.record) {
    // The name is kept as typed rather than as the prepared path. This comes before the write, so
    // the name stays remembered even if the job fails to start.
    session::srecGetCopyFile(*c_.record).setText(text(name_));
    session::srecMarkCopyFileChanged(*c_.record);
  }
  std::string t = selectedText(textSource(c_), true);
  if (t.empty()) {
    beep();
  } else if (!printJobStart(c_, std::move(t), nullptr, overwrite_->isChecked() ? "w" : "a", path)) {
    return;
  }
  written_ = path;
  // Reached only when the dialog is about to close, so Cancel or a failed start leaves the earlier
  // choice and place in force.
  copyFileMemory().overwrite = overwrite_->isChecked();
  copyFileMemory().placed = true;
  copyFileMemory().at = pos();
  done(1);
}

// ---- Paste from File ------------------------------------------------------------------------

PasteFileDialog::PasteFileDialog(SessionContext& c, QWidget* parent) : shell::ZTDialog(1871, parent), c_(c) {
  setWindowTitle(tr("Paste from File"));
  // Same field order as in CopyFileDialog: here the first choice is the host and the second the
  // scratch pad.
  FileChoiceLayout l = layOutFileChoice(this, {tr("&File:"), 1530, 1529, tr("Paste to"), tr("H&ost"), 1531,
                                               tr("&Scratch Pad"), 1532, tr("OK"), 1});
  name_ = l.name;
  host_ = l.first;
  pad_ = l.second;
  connect(l.ok, &QPushButton::clicked, this, &PasteFileDialog::onOK);
  connect(l.browse, &QPushButton::clicked, this, &PasteFileDialog::onBrowse);
}

// The target starts as the pane being worked in: the scratch pad if it has the focus, otherwise
// the host.
bool PasteFileDialog::OnInitDialog() {
  if (c_.record) name_->setEditText(QString::fromStdString(session::srecGetSendTextFile(*c_.record).text()));
  (textSource(c_).scratchPadHasFocus() ? pad_ : host_)->setChecked(true);
  name_->setFocus();
  return shell::ZTDialog::OnInitDialog();
}

void PasteFileDialog::onBrowse() {
  char* p = choose(this, nullptr, sessionFolder(c_), 572);
  if (!p) return;
  name_->setEditText(QString::fromUtf8(p));
  // Unlike in CopyFileDialog, a browsed path goes into the record at once and remains there even
  // if the dialog is then cancelled.
  if (c_.record) session::srecGetSendTextFile(*c_.record).setText(p);
  std::free(p);
}

// The whole file is read before anything is delivered, so a failed read sends and pastes nothing
// and leaves the dialog open.
void PasteFileDialog::onOK() {
  std::string typed = text(name_);
  if (typed.empty()) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 1029, "");
    return;
  }
  std::string path = resolveName(c_, typed);
  std::string content;
  int rc = pasteFileRead(path, &content);
  // 1088 is both a result code and the number of its message text. It gets a warning of its own;
  // other failures share error 1029, which names the path.
  if (rc == 1088) {
    plat::messageBox(0, ztutil::utilText(1088), ztutil::utilText(1038), plat::MB_ICONEXCLAMATION);
    return;
  }
  if (rc != 0) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 1029, path.c_str());
    return;
  }
  TextSource& s = textSource(c_);
  if (host_->isChecked())
    s.sendToHost(content, ztutil::LINK_SRC_TEXT);
  else
    s.pasteToScratchPad(content);
  // Stored as typed, not as resolved, and only once the file has been read.
  if (c_.record) session::srecGetSendTextFile(*c_.record).setText(typed);
  done(1);
}

// ---- Find Text ------------------------------------------------------------------------------

void destroyFindDialog(void* dialog) { shell::uiDestroyModeless(static_cast<QWidget*>(dialog)); }

// One rectangle for the Find dialogs of all sessions. It is invalid until the first search, which
// is how callers tell that there is no place to restore.
QRect& FindTextDialog::lastRect() {
  static QRect r;
  return r;
}

FindTextDialog::FindTextDialog(SessionContext& c, QWidget* parent) : shell::ZTDialog(1853, parent), c_(c) {
  setWindowTitle(tr("Find Text"));
  // Closing the window by its frame also deletes the object, so the clean-up sits in the
  // destructor, where Cancel and closing both end up.
  setAttribute(Qt::WA_DeleteOnClose);
  // Must be taken before OnInitDialog installs the dialog's own context; the destructor puts this
  // value back.
  savedHelp_ = shell::g_helpContext;
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(tr("Fi&nd text:"), this);
  text_ = new QLineEdit(this);
  text_->setObjectName("1428");
  text_->setMaxLength(kFindTextMax);
  label->setBuddy(text_);
  row->addWidget(label);
  row->addWidget(text_, 1);
  left->addLayout(row);
  auto* lower = new QHBoxLayout;
  auto* checks = new QVBoxLayout;
  word_ = checkBox(this, tr("Match &whole word only"), 1431);
  case_ = checkBox(this, tr("Match &case"), 1430);
  checks->addWidget(word_);
  checks->addWidget(case_);
  lower->addLayout(checks);
  auto* dir = new QGroupBox(tr("Direction"), this);
  auto* dl = new QHBoxLayout(dir);
  up_ = radio(dir, tr("&Up"), 1427);
  down_ = radio(dir, tr("&Down"), 1426);
  dl->addWidget(up_);
  dl->addWidget(down_);
  lower->addWidget(dir);
  left->addLayout(lower);
  top->addLayout(left, 1);
  auto* col = new QVBoxLayout;
  QPushButton* find = button(this, tr("&Find"), 1429);
  find->setDefault(true);
  QPushButton* cancel = button(this, tr("Cancel"), 2);
  QPushButton* help = button(this, tr("&Help"), 9);
  col->addWidget(find);
  col->addWidget(cancel);
  col->addWidget(help);
  col->addStretch();
  top->addLayout(col);
  // The dialog stays open after a search, found or not, so pressing Find again continues from the
  // new selection.
  connect(find, &QPushButton::clicked, this, [this] { onFind(); });
  // A modeless dialog has no exec() waiting for a result, so Cancel destroys it instead of
  // rejecting it.
  connect(cancel, &QPushButton::clicked, this, [this] { shell::uiDestroyModeless(this); });
  connect(help, &QPushButton::clicked, this, [] { shell::uiShowHelp(shell::g_helpContext); });
}

FindTextDialog::~FindTextDialog() {
  shell::uiUnregisterModeless(this);
  shell::g_helpContext = savedHelp_;
  // The service state may already be gone, hence findServiceState and the null test. The back
  // pointer is cleared only if it still names this dialog; findOpenDialog refuses to open another
  // while it is set.
  if (ServiceState* s = findServiceState(c_))
    if (s->find && s->find->dialog == this) s->find->dialog = nullptr;
}

bool FindTextDialog::OnInitDialog() {
  shell::g_helpContext = 53274;
  FindState* st = serviceState(c_).find;
  if (st) {
    // Marks the session's dialog as open, which findOpenDialog checks.
    st->dialog = this;
    text_->setText(QString::fromStdString(st->text).left(kFindTextMax));
    case_->setChecked(st->matchCase);
    word_->setChecked(st->wholeWord);
    (st->direction == -1 ? up_ : down_)->setChecked(true);
  }
  // Without an earlier search there is nothing to restore, and findOpenDialog centres the dialog
  // on its owner.
  if (lastRect().isValid()) setGeometry(lastRect());
  text_->setFocus();
  return shell::ZTDialog::OnInitDialog();
}

// While this modeless dialog is open other windows can change the global help context, so it is
// set again whenever the dialog becomes active.
bool FindTextDialog::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) shell::g_helpContext = 53274;
  return shell::ZTDialog::event(e);
}

// Works out a start row and column from the current selection, lets findSearch move them to the
// hit, then selects the hit. Returns false, after a message, if there was none.
bool FindTextDialog::onFind() {
  FindState* st = serviceState(c_).find;
  TextSource& s = textSource(c_);
  bool pad = s.scratchPadHasFocus();
  // The limit counts bytes of the UTF-8 text, whereas the field's own limit counts QString
  // characters.
  std::string t = text_->text().toStdString().substr(0, kFindLineMax);
  int direction = up_->isChecked() ? -1 : 1;
  int row = 0, column = 0;
  if (pad) {
    int a = 0, b = 0;
    s.scratchPadSelection(&a, &b);
    // Searching up starts at the selection's beginning and searching down at its end, so a
    // repeated search sets out from the far side of the present hit. The two ends may come in
    // either order, hence min and max.
    int offset = direction < 0 ? std::min(a, b) : std::max(a, b);
    std::vector<std::string> lines = s.scratchPadLines();
    int at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (offset <= at + int(lines[i].size()) || i + 1 == lines.size()) {
        row = int(i);
        column = offset - at;
        break;
      }
      at += int(lines[i].size()) + 1;
    }
  } else {
    TermPos p = direction < 0 ? s.selectionStart() : s.selectionEnd();
    row = p.row;
    column = p.column;
  }
  // The options are remembered before searching, so they are there for the next dialog even when
  // nothing is found.
  if (st) {
    st->direction = direction;
    st->matchCase = case_->isChecked();
    st->wholeWord = word_->isChecked();
  }
  // The place is recorded at each search, not on closing; moving the dialog after the last search
  // is not remembered.
  lastRect() = geometry();
  // `row` and `column` go in as the start and come back as the hit. A result other than 0 means no
  // match, and the selection is then left as it was.
  if (findSearch(st, s, t, &row, &column, direction, case_->isChecked(), word_->isChecked(),
                 pad ? FIND_SCRATCH_PAD : FIND_TERMINAL) != 0) {
    std::string msg = ztutil::utilErrorText(1065, t.c_str());
    plat::messageBox(0, msg, ztutil::utilText(1039), plat::MB_ICONINFORMATION);
    return false;
  }
  if (pad) {
    // The reverse of the conversion above: for "abc" and "de", row 1, column 1 gives 3 + 1 + 1 =
    // offset 5.
    std::vector<std::string> lines = s.scratchPadLines();
    int at = 0;
    for (int i = 0; i < row; ++i) at += int(lines[size_t(i)].size()) + 1;
    s.selectInScratchPad(at + column, at + column + int(t.size()));
  } else {
    // TermPos takes the column first, the opposite of the row and column order used for
    // findSearch.
    s.selectRange({column, row}, {column + int(t.size()), row});
  }
  return true;
}

// Returns null if the session has no find state, if its dialog is already open or if creation
// fails, so a session has at most one Find dialog through this path.
FindTextDialog* findOpenDialog(SessionContext& c, QWidget* owner) {
  FindState* st = serviceState(c).find;
  if (!st || st->dialog) return nullptr;
  auto* d = static_cast<FindTextDialog*>(
      shell::uiCreateModeless([&] { return new FindTextDialog(c, owner); }, QStringLiteral("1853")));
  if (!d) return nullptr;
  // Moved before show(), so the window does not appear in one place and jump to another.
  if (!FindTextDialog::lastRect().isValid() && owner) d->move(owner->geometry().center() - d->rect().center());
  d->show();
  return d;
}

// ---- Capture to File ------------------------------------------------------------------------

CaptureDialog::CaptureDialog(SessionContext& c, QWidget* parent) : shell::ZTDialog(1839, parent), c_(c) {
  setWindowTitle(tr("Capture to File"));
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* label = new QLabel(tr("&File:"), this);
  name_ = nameCombo(this, 1281);
  label->setBuddy(name_);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(name_, 1);
  QPushButton* browse = button(this, tr("&Browse..."), 1274);
  row->addWidget(browse);
  left->addLayout(row);
  folder_ = new QLabel(this);
  folder_->setObjectName("1280");
  left->addWidget(folder_);
  auto* groups = new QHBoxLayout;
  auto* exists = new QGroupBox(tr("If file already exists"), this);
  auto* el = new QVBoxLayout(exists);
  // The order carries meaning: index 0 to 3 stands for the values 1 to 4 in the low byte of the
  // capture word, which word() and OnInitDialog both rely on.
  const char* actionTexts[4] = {"&Append", "&Overwrite", "&Rename by date", "Re&name sequentially"};
  const int actionIds[4] = {1273, 1282, 1283, 1284};
  for (int i = 0; i < 4; ++i) el->addWidget(actions_[i] = radio(exists, tr(actionTexts[i]), actionIds[i]));
  auto* mode = new QGroupBox(tr("Capture mode"), this);
  auto* ml = new QVBoxLayout(mode);
  const char* modeTexts[4] = {"&Characters", "&Lines", "Scr&eens", "Ra&w data"};
  // The ids are not in rising order because they follow the captions. That order must also match
  // the `bits` table in word().
  const int modeIds[4] = {1275, 1276, 1278, 1277};
  for (int i = 0; i < 4; ++i) ml->addWidget(modes_[i] = radio(mode, tr(modeTexts[i]), modeIds[i]));
  groups->addWidget(exists);
  groups->addWidget(mode);
  left->addLayout(groups);
  default_ = checkBox(this, tr("Make these the &default settings"), 1279);
  left->addWidget(default_);
  top->addLayout(left, 1);
  QPushButton* start = button(this, tr("&Start"), 1);
  QVBoxLayout* col = buttonColumn(this, start);
  QPushButton* snap = button(this, tr("S&napshot"), 1285);
  // Position 1 puts Snapshot between Start and Cancel.
  col->insertWidget(1, snap);
  top->addLayout(col);
  connect(start, &QPushButton::clicked, this, &CaptureDialog::onStart);
  connect(snap, &QPushButton::clicked, this, &CaptureDialog::onSnapshot);
  connect(browse, &QPushButton::clicked, this, &CaptureDialog::onBrowse);
}

bool CaptureDialog::OnInitDialog() {
  std::string folder = sessionFolder(c_);
  if (c_.record) {
    ztutil::NameObject& n = session::srecGetCaptureFileName(*c_.record);
    for (int e = 0; e < n.entries(); ++e)
      if (!n.text(e).empty()) name_->addItem(QString::fromStdString(n.text(e)));
    name_->setEditText(QString::fromStdString(session::srecGetActiveCaptureFile(*c_.record)));
  }
  // Leaves room for the folder within 256: a folder of 40 bytes allows a name of 216, and a folder
  // of 256 or more still allows 1. Setting the limit also cuts a longer name already in the field.
  int limit = std::max(1, 256 - int(folder.size()));
  if (name_->lineEdit()) name_->lineEdit()->setMaxLength(limit);
  // With no record the word is 0, which selects Append and Characters below.
  uint16_t w = c_.record ? uint16_t(session::srecGetCaptureState(*c_.record)) : 0;
  int a = w & 0xFF;
  // The low byte holds the action, 1 to 4. For example 3 selects index 2, Rename by date; a value
  // outside that range falls back to Append.
  actions_[a >= 1 && a <= 4 ? a - 1 : 0]->setChecked(true);
  // If more than one mode bit is set, Lines wins over Screens and Screens over Raw; with none of
  // these it is Characters.
  int m = (w & CAPT_LINES) ? 1 : (w & CAPT_SCREENS) ? 2 : (w & CAPT_RAW) ? 3 : 0;
  modes_[m]->setChecked(true);
  folder_->setText(QString::fromStdString(folder));
  return shell::ZTDialog::OnInitDialog();
}

// The inverse of what OnInitDialog decodes: action number in the low byte, one mode bit added.
// Rename by date with Screens gives 3 | CAPT_SCREENS. The capturing bit is left to onStart.
uint16_t CaptureDialog::word() const {
  uint16_t w = 0;
  for (int i = 0; i < 4; ++i)
    if (actions_[i]->isChecked()) w = uint16_t(i + 1);
  const uint16_t bits[4] = {CAPT_CHARS, CAPT_LINES, CAPT_SCREENS, CAPT_RAW};
  for (int i = 0; i < 4; ++i)
    if (modes_[i]->isChecked()) w |= bits[i];
  return w;
}

void CaptureDialog::onBrowse() {
  char* p = choose(this, ztutil::utilText(560), sessionFolder(c_), 561);
  if (!p) return;
  name_->setEditText(QString::fromUtf8(p));
  std::free(p);
}

// Stores the file name and the state in the record first and only then starts the capture. Without
// a name or a record it beeps and stays open.
void CaptureDialog::onStart() {
  std::string typed = text(name_);
  if (typed.empty() || !c_.record) {
    beep();
    return;
  }
  std::string full = resolveName(c_, withExtension(typed, ".txt"));
  std::string folder = sessionFolder(c_);
  // The closing slash makes the prefix test match whole folder names; otherwise "/data/log" would
  // also match "/data/log2/a.txt".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // rfind from position 0 is a starts-with test. With folder "/data/log/", the path
  // "/data/log/a.txt" is stored as "a.txt", while a path elsewhere is stored in full.
  std::string stored = full.rfind(folder, 0) == 0 ? full.substr(folder.size()) : full;
  name_->setEditText(QString::fromStdString(stored));
  session::srecSetRunCaptureFile(*c_.record, stored);
  ztutil::NameObject& names = session::srecGetCaptureFileName(*c_.record);
  // Marked as changed only when the name differs, so starting the same capture again does not flag
  // the record.
  if (names.text() != stored) {
    names.setText(stored);
    session::srecMarkCaptureFileChanged(*c_.record);
  }
  if (default_->isChecked()) {
    ztutil::NameObject& d = session::srecGetDefaultCaptureFile(*c_.record);
    if (d.text() != stored) {
      d.setText(stored);
      session::srecMarkCaptureFileChanged(*c_.record);
    }
  }
  // The capturing bit is set in the record before captControl is called. If that returns 0, the
  // bit is taken out again, while the chosen action and mode stay.
  uint16_t w = uint16_t(word() | CAPT_CAPTURING);
  session::srecSetCaptureState(*c_.record, int16_t(w));
  if (captControl(c_, 0, 0) == 0) {
    session::srecSetCaptureState(*c_.record, int16_t(w & ~CAPT_CAPTURING));
    beep();
    return;
  }
  if (default_->isChecked() && uint16_t(session::srecGetSavedCaptureState(*c_.record)) != (w & 0x3FFF))
    session::srecSetSavedCaptureState(*c_.record, int16_t(w));
  done(1);
}

// Needs a name but no session record, and adds no ".txt" of its own. Only the action byte is
// passed on, since the mode bits lie outside 0xFF.
void CaptureDialog::onSnapshot() {
  std::string typed = text(name_);
  if (typed.empty()) return;
  std::string full = resolveName(c_, typed);
  if (captSnapshot(c_, full, uint16_t(word() & 0xFF)) != 0) return;
  // Ends with 0, so the caller can tell a snapshot from a started capture, which ends with 1.
  done(0);
}

// ---- ASCII Setup ----------------------------------------------------------------------------

namespace {
struct CheckRow {
  int id;
  const char* text;
};
// The constructor picks rows by position: 0 to 4 for sending, 5 to 9 for receiving, 10 and 11 for
// filtering. A row inserted in between would shift captions onto the wrong boxes. Outside the
// receiving group the ids are written again in the constructor and must agree with these.
const CheckRow kAsciiChecks[] = {
    {1259, "&Upload line ends with line feeds"},
    {1253, "Expand &blank lines to include a space"},
    {1255, "&Echo typed characters locally"},
    {1260, "Afte&r uploading each line, wait for character:"},
    {1257, "Con&vert outgoing tabs to:"},
    {1251, "&Append line feeds to incoming line ends"},
    {1250, "&Force incoming data to 7-bit ASCII"},
    {1252, "Echo inco&ming data to sender"},
    {1261, "&Wrap lines that exceed terminal width"},
    {1258, "Show he&x value of non-printing characters"},
    {1254, "&Incoming"},
    {1256, "&Outgoing"},
};
// `editId` becomes the object name that spin() looks for; `spinId` is only kept as a property.
struct SpinRow {
  int editId, spinId, lo, hi;
};
// In order: spaces per outgoing tab, line delay, character delay, both in milliseconds, and
// incoming tab spacing.
const SpinRow kAsciiSpins[] = {{2047, 1267, 0, 20}, {2045, 1265, 0, 5000}, {2044, 1264, 0, 500}, {2046, 1266, 0, 20}};
}  // namespace

// Opens the editor for the translation tables. It has to be set before the dialog is built,
// because the constructor enables Define only if it is.
std::function<void(SessionContext&, QWidget*)> AsciiSetupDialog::g_defineTables;

AsciiSetupDialog::AsciiSetupDialog(SessionContext& c, QWidget* parent) : shell::ZTDialog(1837, parent), c_(c) {
  setWindowTitle(tr("ASCII Setup"));
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto spinBox = [this](const SpinRow& r) {
    // Made as a child of the dialog, then moved to the group box when its layout is attached. The
    // lookup still works because findChild searches all levels.
    auto* s = new QSpinBox(this);
    s->setObjectName(QString::number(r.editId));
    // QSpinBox clamps to this range, so an option outside it is shown as the nearest limit and is
    // stored that way on OK.
    s->setRange(r.lo, r.hi);
    s->setProperty("upDownId", r.spinId);
    return s;
  };
  auto* up = new QGroupBox(tr("ASCII Sending"), this);
  auto* ul = new QGridLayout(up);
  ul->addWidget(checkBox(up, tr(kAsciiChecks[0].text), 1259), 0, 0, 1, 3);
  ul->addWidget(checkBox(up, tr(kAsciiChecks[1].text), 1253), 1, 0, 1, 3);
  ul->addWidget(checkBox(up, tr(kAsciiChecks[2].text), 1255), 2, 0, 1, 3);
  ul->addWidget(checkBox(up, tr(kAsciiChecks[3].text), 1260), 3, 0, 1, 2);
  wait_ = new QLineEdit(up);
  wait_->setObjectName("1262");
  wait_->setMaxLength(5);
  wait_->setMaximumWidth(60);
  ul->addWidget(wait_, 3, 2);
  ul->addWidget(checkBox(up, tr(kAsciiChecks[4].text), 1257), 4, 0, 1, 2);
  auto* tabs = new QHBoxLayout;
  tabs->addWidget(spinBox(kAsciiSpins[0]));
  tabs->addWidget(new QLabel(tr("spaces"), up));
  ul->addLayout(tabs, 4, 2);
  auto labelled = [](QWidget* parent, const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
  };
  auto* delays = new QHBoxLayout;
  QSpinBox* lineDelay = spinBox(kAsciiSpins[1]);
  QSpinBox* charDelay = spinBox(kAsciiSpins[2]);
  delays->addWidget(labelled(up, tr("&Line delay:"), lineDelay));
  delays->addWidget(lineDelay);
  delays->addWidget(labelled(up, tr("msec., &char. delay:"), charDelay));
  delays->addWidget(charDelay);
  delays->addWidget(new QLabel(tr("msec."), up));
  ul->addLayout(delays, 5, 0, 1, 3);
  left->addWidget(up);
  auto* in = new QGroupBox(tr("ASCII Receiving"), this);
  auto* il = new QGridLayout(in);
  // The subtraction maps table rows 5 to 9 onto grid rows 0 to 4; the tab spacing then takes grid
  // row 5.
  for (int i = 5; i <= 9; ++i) il->addWidget(checkBox(in, tr(kAsciiChecks[i].text), kAsciiChecks[i].id), i - 5, 0, 1, 2);
  QSpinBox* tabSpacing = spinBox(kAsciiSpins[3]);
  il->addWidget(labelled(in, tr("&Tab spacing for incoming text:"), tabSpacing), 5, 0);
  il->addWidget(tabSpacing, 5, 1);
  left->addWidget(in);
  auto* filter = new QGroupBox(tr("Character filtering"), this);
  auto* fl = new QHBoxLayout(filter);
  fl->addWidget(checkBox(filter, tr(kAsciiChecks[10].text), 1254));
  fl->addWidget(checkBox(filter, tr(kAsciiChecks[11].text), 1256));
  QPushButton* define = button(filter, tr("&Define..."), 1263);
  define->setEnabled(bool(g_defineTables));
  connect(define, &QPushButton::clicked, this, [this] {
    if (g_defineTables) g_defineTables(c_, this);
  });
  fl->addWidget(define);
  left->addWidget(filter);
  top->addLayout(left, 1);
  QPushButton* ok = button(this, tr("OK"), 1);
  top->addLayout(buttonColumn(this, ok));
  connect(ok, &QPushButton::clicked, this, &AsciiSetupDialog::accept);
}

// Gives null for an id that no check box has. Callers use the result directly, so each id they ask
// for must be created in the constructor.
QCheckBox* AsciiSetupDialog::check(int id) const { return findChild<QCheckBox*>(QString::number(id)); }
QSpinBox* AsciiSetupDialog::spin(int editId) const { return findChild<QSpinBox*>(QString::number(editId)); }

// The values come from three places: the link's ASCII options, the link's translation switches
// and, for line wrap alone, the text source.
bool AsciiSetupDialog::OnInitDialog() {
  ztutil::AsciiOptions o = ztutil::linkGetAsciiOptions(c_.link);
  ztutil::TranslationOptions t = ztutil::linkGetTranslation(c_.link);
  check(1259)->setChecked(o.uploadLineFeeds);
  check(1253)->setChecked(o.expandBlankLines);
  check(1255)->setChecked(o.localEcho);
  check(1260)->setChecked(o.waitForChar);
  wait_->setText(QString::fromStdString(formatWaitChar(o.waitChar)));
  check(1257)->setChecked(o.convertTabs);
  spin(2047)->setValue(o.tabSpaces);
  spin(2045)->setValue(o.lineDelayMs);
  spin(2044)->setValue(o.charDelayMs);
  check(1251)->setChecked(o.appendLineFeeds);
  check(1250)->setChecked(o.strip8thBit);
  check(1252)->setChecked(o.remoteEcho);
  check(1261)->setChecked(textSource(c_).lineWrap());
  check(1258)->setChecked(o.hexView);
  spin(2046)->setValue(o.incomingTabs);
  check(1254)->setChecked(t.incoming);
  check(1256)->setChecked(t.outgoing);
  return shell::ZTDialog::OnInitDialog();
}

void AsciiSetupDialog::accept() {
  uint32_t waitChar = 0;
  // Checked before anything is stored, so a bad entry changes no setting. It is checked even when
  // the wait box is off.
  if (!parseWaitChar(wait_->text().toStdString(), &waitChar)) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 1052);
    wait_->setFocus();
    return;
  }
  // Read afresh and then altered, so options that this dialog does not show keep their values.
  ztutil::AsciiOptions o = ztutil::linkGetAsciiOptions(c_.link);
  o.uploadLineFeeds = check(1259)->isChecked();
  o.expandBlankLines = check(1253)->isChecked();
  o.localEcho = check(1255)->isChecked();
  o.waitForChar = check(1260)->isChecked();
  o.waitChar = uint16_t(waitChar);
  o.convertTabs = check(1257)->isChecked();
  o.tabSpaces = uint16_t(spin(2047)->value());
  o.lineDelayMs = uint16_t(spin(2045)->value());
  o.charDelayMs = uint16_t(spin(2044)->value());
  o.appendLineFeeds = check(1251)->isChecked();
  o.strip8thBit = check(1250)->isChecked();
  o.remoteEcho = check(1252)->isChecked();
  o.hexView = check(1258)->isChecked();
  o.incomingTabs = uint16_t(spin(2046)->value());
  ztutil::linkSetAsciiOptions(c_.link, o);
  TextSource& s = textSource(c_);
  // EngineTextSource applies the terminal settings on each setLineWrap call, so it is called only
  // for a real change.
  if (check(1261)->isChecked() != s.lineWrap()) s.setLineWrap(check(1261)->isChecked());
  ztutil::TranslationOptions t = ztutil::linkGetTranslation(c_.link);
  t.incoming = check(1254)->isChecked();
  t.outgoing = check(1256)->isChecked();
  ztutil::linkSetTranslation(c_.link, t);
  done(plat::IDOK);
}

// ---- Copy Link ------------------------------------------------------------------------------

CopyLinkDialog::CopyLinkDialog(SessionContext& c, QWidget* parent) : shell::ZTDialog(1845, parent), c_(c) {
  setWindowTitle(tr("Copy Link"));
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(tr("Select the DDE item to link:"), this));
  item_ = nameCombo(this, 1387);
  left->addWidget(item_);
  left->addStretch();
  top->addLayout(left, 1);
  QPushButton* ok = button(this, tr("OK"), 1);
  top->addLayout(buttonColumn(this, ok));
  connect(ok, &QPushButton::clicked, this, &CopyLinkDialog::accept);
}

bool CopyLinkDialog::OnInitDialog() {
  for (const char* n : kLinkItems) item_->addItem(n);
  // Adding items has selected the first one; this clears it, so OK without a choice does not
  // quietly link the first item.
  item_->setCurrentIndex(-1);
  item_->setEditText({});
  item_->setFocus();
  return shell::ZTDialog::OnInitDialog();
}

void CopyLinkDialog::accept() {
  // Cut to 63 bytes and, unlike the file names, not trimmed.
  std::string typed = item_->currentText().toStdString().substr(0, 63);
  int index = copyLinkLookup(typed);
  // A text that names no item keeps the dialog, so no link to a missing item is made.
  if (index < 0) {
    QApplication::beep();
    return;
  }
  // Item 17 needs a pattern as well. Cancelling that dialog comes back here with nothing stored
  // and no link made.
  if (index == 17) {
    LinkPatternDialog p(c_, this);
    if (shell::uiDoDialog(&p, QStringLiteral("1846"), this) != plat::IDOK) return;
  }
  serviceState(c_).lastLinkItem = index;
  std::string topic = c_.record ? session::srecGetSessionName(*c_.record) : std::string();
  // The link names the item matched, not the prefix that was typed.
  if (!txtPutLinkClipboard(this, copyLinkData(topic, kLinkItems[index]))) return;
  done(plat::IDOK);
}

LinkPatternDialog::LinkPatternDialog(SessionContext& c, QWidget* parent) : shell::ZTDialog(1846, parent), c_(c) {
  setWindowTitle(tr("CopyLink to Pattern"));
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(tr("Pattern to search for:"), this));
  pattern_ = new QLineEdit(this);
  pattern_->setObjectName("1388");
  pattern_->setMaxLength(254);
  left->addWidget(pattern_);
  left->addWidget(new QLabel(tr("Text to return:"), this));
  kind_ = new QListWidget(this);
  kind_->setObjectName("1389");
  left->addWidget(kind_);
  top->addLayout(left, 1);
  QPushButton* ok = button(this, tr("OK"), 1);
  top->addLayout(buttonColumn(this, ok));
  connect(ok, &QPushButton::clicked, this, &LinkPatternDialog::accept);
}

bool LinkPatternDialog::OnInitDialog() {
  // Five rows, one for each text from 4160 to 4164; row 0 stands for kind 1 and row 4 for kind 5.
  for (uint32_t n = 4160; n <= 4164; ++n) kind_->addItem(QString::fromUtf8(ztutil::utilText(n)));
  kind_->setCurrentRow(0);
  const std::string& pattern = serviceState(c_).linkPattern;
  // The stored string is one byte for the kind followed by the pattern. A first byte of 3 followed
  // by "abc" selects row 2 and shows "abc"; a kind outside 1 to 5 leaves row 0 selected.
  if (!pattern.empty()) {
    int k = uint8_t(pattern[0]);
    if (k >= 1 && k <= 5) kind_->setCurrentRow(k - 1);
    pattern_->setText(QString::fromStdString(pattern.substr(1)));
  }
  return shell::ZTDialog::OnInitDialog();
}

void LinkPatternDialog::accept() {
  std::string p = pattern_->text().toStdString().substr(0, 254);
  // An empty pattern keeps the dialog open and the stored one unchanged.
  if (p.empty()) return;
  // With the kind byte in front, the stored string is at most 255 bytes long.
  serviceState(c_).linkPattern = std::string(1, char(kind_->currentRow() + 1)) + p;
  done(plat::IDOK);
}

// ---- backscroll progress --------------------------------------------------------------------

BackscrollProgressDialog::BackscrollProgressDialog(int templateId, uint32_t range, QWidget* parent)
    : shell::ZTDialog(templateId, parent) {
  setWindowTitle(tr("Backscroll Buffer"));
  auto* top = new QVBoxLayout(this);
  // Template 1905 is the storing case; any other id shows the loading text.
  top->addWidget(new QLabel(templateId == 1905 ? tr("Storing buffer...") : tr("Loading buffer..."), this));
  meter_ = new shell::Meter(1504, this);
  meter_->setMinimumSize(240, 20);
  meter_->setRange(range);
  meter_->setFirst(0);
  top->addWidget(meter_);
  // The window only reports progress and must not block the rest of the program while it is up.
  setModal(false);
}

namespace {
// Ties the window to the object's lifetime: shown on construction, destroyed with it. If no window
// could be created, the methods do nothing.
class QtProgress : public ProgressUi {
 public:
  QtProgress(int templateId, uint32_t range) {
    // Asked for before the dialog exists, as the new window could itself become the active one.
    QWidget* main = QApplication::activeWindow();
    dialog_ = static_cast<BackscrollProgressDialog*>(shell::uiCreateModeless(
        [&] { return new BackscrollProgressDialog(templateId, range, nullptr); }, QString::number(templateId)));
    if (dialog_) {
      if (main) dialog_->move(main->geometry().center() - dialog_->rect().center());
      dialog_->show();
    }
  }
  ~QtProgress() override {
    if (dialog_) shell::uiDestroyModeless(dialog_.data());
  }
  void setPosition(uint32_t position) override {
    if (dialog_) dialog_->meter()->setFirst(position);
  }

 private:
  // QPointer turns null if the dialog is destroyed elsewhere, so later position updates and the
  // destructor do not touch a dead window.
  QPointer<BackscrollProgressDialog> dialog_;
};
}  // namespace

// Until this has run, the hook is not set to this window. Without an application object the hook
// returns null, since widgets cannot exist then.
void installBackscrollProgressDialog() {
  backscrollHooks().openProgress = [](int templateId, uint32_t range) -> std::unique_ptr<ProgressUi> {
    if (!QApplication::instance()) return nullptr;
    return std::make_unique<QtProgress>(templateId, range);
  };
}

}  // namespace termsvc
