// The recorder's dialogs: Insert Response Box (1860), Recording Options (1892), Stop
// Recording (1904) and the logon-value question (1909); and the logon values themselves.
#include <sodium.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "learn/learn.h"
#include "learn/script.h"
#include "platform/msgbox.h"
#include "session/context.h"
#include "session/record.h"
#include "session/scriptstate.h"
#include "shell/dialogs.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "utility/filesys.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace automation {

using session::SessionContext;

namespace {

QString text(uint32_t n) { return QString::fromUtf8(ztutil::utilText(n)); }

// The help context while a dialog runs; the one before comes back after it.
class HelpScope {
 public:
  // The initializer saves the context before the body overwrites it, so nested scopes put the
  // outer values back in reverse order, whichever way a dialog ends.
  explicit HelpScope(uint32_t context) : saved_(shell::g_helpContext) { shell::g_helpContext = context; }
  ~HelpScope() { shell::g_helpContext = saved_; }

 private:
  uint32_t saved_;
};

// Cancel ends the dialog with 0 here, but OK is connected to nothing: the caller takes the button
// through the second argument and connects its own click handler, which has to call done(1).
QDialogButtonBox* okCancel(QDialog* d, QPushButton** ok = nullptr) {
  auto* box = new QDialogButtonBox(d);
  QPushButton* o = box->addButton(QObject::tr("OK"), QDialogButtonBox::AcceptRole);
  o->setObjectName("1");
  o->setDefault(true);
  box->addButton(QObject::tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName("2");
  QObject::connect(box, &QDialogButtonBox::rejected, d, [d] { d->done(0); });
  if (ok) *ok = o;
  return box;
}

// ---- Insert Response Box ----

class ResponseBoxDialog : public shell::ZTDialog {
 public:
  ResponseBoxDialog(SessionContext& c, QWidget* parent) : shell::ZTDialog(1860, parent), c_(c) {
    setWindowTitle("Insert Response Box");
    auto* l = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* tl = new QLabel("&Dialog box title:", this);
    title_ = new QLineEdit(this);
    title_->setObjectName("1483");
    title_->setMaxLength(127);
    tl->setBuddy(title_);
    row->addWidget(tl);
    row->addWidget(title_);
    l->addLayout(row);
    auto* il = new QLabel("&Instructions displayed in dialog box:", this);
    instructions_ = new QPlainTextEdit(this);
    instructions_->setObjectName("1482");
    il->setBuddy(instructions_);
    l->addWidget(il);
    l->addWidget(instructions_);
    QPushButton* ok = nullptr;
    l->addWidget(okCancel(this, &ok));
    connect(ok, &QPushButton::clicked, this, [this] {
      // Both texts are cut to 127 characters before the conversion to Latin-1, so each arrives
      // with at most 127 bytes. The title field already limits its input; QPlainTextEdit has no
      // such limit, so for the instructions this cut alone holds the length.
      learnInsertResponseBox(c_, title_->text().left(127).toLatin1().toStdString(),
                             instructions_->toPlainText().left(127).toLatin1().toStdString());
      done(1);
    });
  }

 private:
  SessionContext& c_;
  QLineEdit* title_;
  QPlainTextEdit* instructions_;
};

// ---- Recording Options ----

class OptionsDialog : public shell::ZTDialog {
 public:
  // OnInitDialog loads the choice and the seconds from the session's logon data and only the OK
  // handler stores them, so Cancel changes nothing. The session must have a record, which
  // learnOptionsDialog checks first.
  OptionsDialog(SessionContext& c, QWidget* parent) : shell::ZTDialog(1892, parent), c_(c) {
    setWindowTitle("Recording Options");
    auto* l = new QVBoxLayout(this);
    auto* g = new QGroupBox("Stop playback", this);
    auto* gl = new QVBoxLayout(g);
    manual_ = new QRadioButton("&Only if user cancels manually", g);
    manual_->setObjectName("1647");
    noAnswer_ = new QRadioButton("&If remote system fails to respond within", g);
    noAnswer_->setObjectName("1646");
    seconds_ = new QSpinBox(g);
    seconds_->setObjectName("1649");
    seconds_->setRange(5, 120);
    auto* row = new QHBoxLayout;
    row->addSpacing(20);
    row->addWidget(seconds_);
    row->addWidget(new QLabel("seconds", g));
    row->addStretch();
    gl->addWidget(manual_);
    gl->addWidget(noAnswer_);
    gl->addLayout(row);
    l->addWidget(g);
    QPushButton* ok = nullptr;
    l->addWidget(okCancel(this, &ok));
    // The radio buttons share one parent, so Qt unchecks one when the other is checked; watching
    // manual_ alone catches both directions.
    connect(manual_, &QRadioButton::toggled, this, [this] { seconds_->setEnabled(!manual_->isChecked()); });
    connect(ok, &QPushButton::clicked, this, [this] {
      // The handler changes a copy and writes it back whole, which keeps the other logon fields.
      // Only bit 0 of the flags moves: 6 becomes 7 for the time-out choice, and 7 becomes 6 for
      // the manual one. The seconds are stored with either choice.
      session::LogonData d = session::srecGetLogonData(*c_.record);
      if (noAnswer_->isChecked())
        d.logonFlags |= 1u;
      else
        d.logonFlags &= ~1u;
      d.recordTimeout = uint16_t(std::clamp(seconds_->value(), 5, 120));
      session::srecSetLogonData(*c_.record, d);
      done(1);
    });
  }
  bool OnInitDialog() override {
    const session::LogonData& d = session::srecGetLogonData(*c_.record);
    // A stored time-out outside the range shows as the nearest limit, 0 as 5 and 300 as 120, and
    // OK then stores that limit.
    seconds_->setValue(std::clamp<int>(d.recordTimeout, 5, 120));
    ((d.logonFlags & 1) ? noAnswer_ : manual_)->setChecked(true);
    // When noAnswer_ is the button checked above, manual_ never changes and sends no signal, so
    // the state of the seconds field is set here for both cases.
    seconds_->setEnabled(!manual_->isChecked());
    return shell::ZTDialog::OnInitDialog();
  }

 private:
  SessionContext& c_;
  QRadioButton *manual_, *noAnswer_;
  QSpinBox* seconds_;
};

// ---- Stop Recording ----

class StopDialog : public shell::ZTDialog {
 public:
  // OnInitDialog proposes a name, and onOk checks it and enters it in the session; the script
  // itself is not written here. Discard and Cancel bypass onOk, so they leave the logon data and
  // the name list alone.
  StopDialog(SessionContext& c, QWidget* parent) : shell::ZTDialog(1904, parent), c_(c) {
    setWindowTitle("Stop Recording");
    auto* l = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    folder_ = new QLabel(this);
    folder_->setObjectName("1733");
    f->addRow("Folder:", folder_);
    name_ = new QComboBox(this);
    name_->setObjectName("1735");
    name_->setEditable(true);
    name_->setMinimumContentsLength(30);
    auto* browse = new QPushButton("&Browse...", this);
    browse->setObjectName("1732");
    auto* row = new QHBoxLayout;
    row->addWidget(name_, 1);
    row->addWidget(browse);
    auto* nameLabel = new QLabel("&File name:", this);
    nameLabel->setBuddy(name_);
    f->addRow(nameLabel, row);
    l->addLayout(f);
    install_ = new QCheckBox("&Install as current logon task", this);
    install_->setObjectName("1736");
    l->addWidget(install_);
    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = box->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    QPushButton* discard = box->addButton("&Discard", QDialogButtonBox::DestructiveRole);
    discard->setObjectName("1734");
    box->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName("2");
    l->addWidget(box);
    connect(box, &QDialogButtonBox::rejected, this, [this] { done(0); });
    connect(discard, &QPushButton::clicked, this, [this] { done(2); });
    connect(browse, &QPushButton::clicked, this, [this] { onBrowse(); });
    connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
  }
  bool OnInitDialog() override {
    session::SessionRecord& r = *c_.record;
    if (!r.folder.empty()) folder_->setText(QString::fromStdString(r.folder));
    // The pending flag gives the check box its first state, so it must be read before the next
    // line clears it.
    install_->setChecked(session::sessIsLogonRecordPending(c_));
    session::sessSetLogonRecordPending(c_, false);
    session::sessSetConnectByScript(c_, false);
    // The list is newest first, and an editable combo box takes the first item added as its
    // current text, so the newest name is what currentText reads below.
    for (const std::string& n : learnNameList(session::srecGetRecorderScriptFile(r).text()))
      name_->addItem(QString::fromStdString(n));
    QString t = name_->currentText();
    if (t.isEmpty() && !r.fileName.empty()) {
      t = QString::fromStdString(r.fileName);
      // The session file's extension is replaced: "host.ses" proposes "host.qbs". A dot at
      // position 0 does not count as an extension, so ".host" proposes ".host.qbs".
      const int dot = t.lastIndexOf('.');
      t = (dot > 0 ? t.left(dot) : t) + ".qbs";
    } else if (t.endsWith(".c", Qt::CaseInsensitive)) {
      // A remembered name such as "logon.c" is proposed as "logon.qbs", so the recording does not
      // go to the old ".c" name by default.
      t = t.left(t.size() - 2) + ".qbs";
    }
    name_->setEditText(t);
    name_->setFocus();
    return shell::ZTDialog::OnInitDialog();
  }

 private:
  void onBrowse() {
    const std::string folder = c_.record->folder;
    // The answer is a C string this method must free. Null leaves the name in the field as it was.
    char* p = shell::fdlgChooseFile(this, ztutil::utilText(562), folder.c_str(), ztutil::utilText(568));
    if (!p) return;
    name_->setEditText(QString::fromUtf8(p));
    std::free(p);
  }
  // Every early return skips done, so the dialog stays open for another name. The session is
  // changed only after the path is resolved and, for an existing file, the question is answered
  // with Yes.
  void onOk() {
    std::string name = name_->currentText().left(259).trimmed().toStdString();
    if (name.empty()) {
      QApplication::beep();
      return;
    }
    const size_t slash = name.rfind('/');
    // Only the last path component is searched for a dot. In "jobs.d/logon" the slash is at 6, the
    // search starts at 7 and finds none, giving "jobs.d/logon.qbs"; "logon.txt" keeps its
    // extension.
    if (name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) name += ".qbs";
    // Against the session file's folder (the data folder for a session without a file).
    const std::string folder = c_.record->folder;
    std::string path;
    if (!utility::flResolvePath(&c_, name, folder.empty() ? nullptr : folder.c_str(), path, 1)) {
      QApplication::beep();
      return;
    }
    if (utility::flFileExists(&c_, path) &&
        ztutil::utilErrorReport(shell::g_hwndMainFrame, plat::MB_ICONQUESTION | plat::MB_YESNO, 3078) != plat::IDYES)
      return;
    session::SessionRecord& r = *c_.record;
    session::LogonData d = session::srecGetLogonData(r);
    d.recordedScriptFile = path;
    session::srecSetLogonData(r, d);
    std::string shown = path;
    // With the folder "/home/u" (7 characters), "/home/u/logon.qbs" has a slash at index 7 and is
    // shown as "logon.qbs". "/home/u2/logon.qbs" also begins with the folder's text but has "2"
    // there, so it keeps its full path.
    if (!folder.empty() && path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
        path[folder.size()] == '/')
      shown = path.substr(folder.size() + 1);
    name_->setEditText(QString::fromStdString(shown));
    if (install_->isChecked()) {
      // The logon script gets the full path, while the name list below gets the shortened form.
      session::srecGetLogonScript(r).setText(path);
      session::srecMarkLogonScriptChanged(r);
    }
    std::string list = session::srecGetRecorderScriptFile(r).text();
    // False means the list is unchanged, so the item is neither rewritten nor marked as changed.
    if (learnAddName(list, shown)) {
      session::srecGetRecorderScriptFile(r).setText(list);
      session::srecMarkRecorderScriptChanged(r);
    }
    done(1);
  }

  SessionContext& c_;
  QLabel* folder_;
  QComboBox* name_;
  QCheckBox* install_;
};

// ---- the logon-value question ----

class LogonValueDialog : public shell::ZTDialog {
 public:
  // The texts set here suit kind 1; OnInitDialog replaces them according to the kind. After OK the
  // caller fetches the answer with take.
  LogonValueDialog(SessionContext& c, uint32_t kind, QWidget* parent) : shell::ZTDialog(1909, parent), c_(c), kind_(kind) {
    setWindowTitle("Full Name");
    auto* l = new QVBoxLayout(this);
    prompt_ = new QLabel("Enter full &name:", this);
    prompt_->setObjectName("1761");
    value_ = new QLineEdit(this);
    value_->setObjectName("1760");
    value_->setMaxLength(254);
    prompt_->setBuddy(value_);
    store_ = new QCheckBox("&Store as permanent value", this);
    store_->setObjectName("1759");
    l->addWidget(prompt_);
    l->addWidget(value_);
    l->addWidget(store_);
    QPushButton* ok = nullptr;
    l->addWidget(okCancel(this, &ok));
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
  }
  // A cancelled dialog never reaches take, so the field is emptied here too. The child widgets
  // still exist at this point, because Qt deletes them later, in the base destructor.
  ~LogonValueDialog() override { wipe(); }
  bool OnInitDialog() override {
    uint32_t title = 3427, prompt = 3428, help = 53315;
    if (kind_ == 2) title = 3391, prompt = 3392, help = 53314;
    if (kind_ == 3) title = 3393, prompt = 3394, help = 53289;
    setWindowTitle(text(title));
    prompt_->setText(text(prompt));
    // This overwrites the global without saving it. The HelpScope that learnGetLogonValue opens
    // with the current context is there to put the old value back.
    shell::g_helpContext = help;
    value_->setEchoMode(kind_ == 3 ? QLineEdit::Password : QLineEdit::Normal);
    value_->setFocus();
    return shell::ZTDialog::OnInitDialog();
  }
  // The answer (and, asked for, the stored value); the edit is emptied.
  std::string take() {
    // Call this once, after OK: wipe empties the field, so a second call would read an empty text
    // and, with the box checked, store it.
    std::string v = value_->text().toLatin1().toStdString();
    if (store_->isChecked() && c_.record) {
      session::LogonData d = session::srecGetLogonData(*c_.record);
      if (kind_ == 3)
        d.password.set(v);
      else if (kind_ == 2)
        d.userId = v;
      else
        d.fullName = v;
      session::srecSetLogonData(*c_.record, d);
    }
    wipe();
    return v;
  }

 private:
  void wipe() {
    if (value_) value_->clear();
  }
  SessionContext& c_;
  uint32_t kind_;
  QLabel* prompt_;
  QLineEdit* value_;
  QCheckBox* store_;
};

}  // namespace

int learnResponseBoxDialog(SessionContext& c, QWidget* owner) {
  HelpScope help(53282);
  ResponseBoxDialog d(c, owner);
  return shell::uiDoDialog(&d, "1860", owner) == 1 ? 1 : 0;
}

int learnOptionsDialog(SessionContext& c, QWidget* owner) {
  // The dialog uses the record without a check of its own, so a session without one has to leave
  // before it is built.
  if (!c.record) return 0;
  HelpScope help(53300);
  OptionsDialog d(c, owner);
  return shell::uiDoDialog(&d, "1892", owner) == 1 ? 1 : 0;
}

int learnStopDialog(SessionContext& c, QWidget* owner) {
  if (!c.record) return 0;
  HelpScope help(53309);
  StopDialog d(c, owner);
  const int r = shell::uiDoDialog(&d, "1904", owner);
  // Any result other than OK or Discard counts as Cancel.
  return r == 1 || r == 2 ? r : 0;
}

// OUT needs room for MAXIMUM plus one bytes. A missing value with no prompt still answers 1, with
// an empty text, and so does OK on an empty field; callers must not take 1 to mean that there is a
// value.
int learnGetLogonValue(SessionContext* c, uint32_t kind, bool prompt, size_t maximum, char* out) {
  if (kind < 1 || kind > 3) return -1;
  if (!c || !c->record || !out) return 0;
  const session::LogonData& d = session::srecGetLogonData(*c->record);
  std::string value = kind == 1 ? d.fullName : kind == 2 ? d.userId : d.password.get();
  if (value.empty() && prompt) {
    HelpScope help(shell::g_helpContext);
    LogonValueDialog dlg(*c, kind, shell::mainFrame());
    if (shell::uiDoDialog(&dlg, "1909", shell::mainFrame()) != 1) return 0;
    value = dlg.take();
  }
  // A longer value is cut without notice: 20 characters with a maximum of 15 copy 15 and put the
  // zero at out[15].
  const size_t n = std::min(value.size(), maximum);
  std::memcpy(out, value.data(), n);
  out[n] = 0;
  // The local copy may be a password. sodium_memzero is used because a compiler may drop a plain
  // memset on memory that is about to be freed.
  sodium_memzero(value.data(), value.size());
  return 1;
}

}  // namespace automation
