/*
 * Two modal dialogs edit a session's state: one its runtime data strings, the other its printer
 * capture settings. Each runner at the end builds a dialog, hands it to the shell and returns the
 * result. Constructors only create widgets; OnInitDialog loads values from the shared
 * SessionContext, so it must run before accept, which writes the widgets back. While a dialog is
 * up it holds the global help context, which it restores on finishing.
 */
#include "sessionui/session_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "session/printecho.h"
#include "shell/globals.h"

namespace sessionui {

using session::SessionContext;

namespace {

// Accepted is connected through the virtual QDialog::accept, so OK or Start reaches the override
// in the dialog passed in.
QDialogButtonBox* buttons(QDialog* d, const QString& okText) {
  auto* box = new QDialogButtonBox(d);
  QPushButton* ok = box->addButton(okText, QDialogButtonBox::AcceptRole);
  ok->setObjectName("1");
  ok->setDefault(true);
  box->addButton(QObject::tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName("2");
  box->addButton(QObject::tr("Help"), QDialogButtonBox::HelpRole)->setObjectName("9");
  QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  // The context is read at click time, so Help shows the value OnInitDialog installed after this
  // box was built.
  QObject::connect(box, &QDialogButtonBox::helpRequested, d, [] { shell::uiShowHelp(shell::g_helpContext); });
  return box;
}

}  // namespace

RuntimeDataStringsDialog::RuntimeDataStringsDialog(SessionContext& c, QWidget* parent)
    : shell::ZTDialog(kTemplate, parent), c_(c) {
  setWindowTitle(tr("Runtime Data Strings"));
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  for (int i = 0; i < 20; ++i) {
    // Only 1 to 9 get an Alt mnemonic, since an ampersand marks a single character; index 9 yields
    // a plain "10:".
    auto* label = new QLabel(i < 9 ? QString("&%1:").arg(i + 1) : QString("%1:").arg(i + 1), this);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(kFieldIds[i]));
    edit->setMaxLength(int(session::kDataStringMax));
    label->setBuddy(edit);
    fields_[size_t(i)] = edit;
    // Two columns of ten: index 13 lands in row 3, with its label in column 2 and its edit in
    // column 3.
    int col = i < 10 ? 0 : 2;
    grid->addWidget(label, i % 10, col);
    grid->addWidget(edit, i % 10, col + 1);
  }
  top->addLayout(grid);
  top->addWidget(new QLabel(tr("Note: The first ten strings are always blank when the session is opened."), this));
  top->addWidget(buttons(this, tr("OK")));
}

// Finished is emitted on both accept and reject, so the saved help context comes back either way.
// An entry with no value shows as a blank field.
bool RuntimeDataStringsDialog::OnInitDialog() {
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = 53303;
  for (int i = 0; i < 20; ++i) {
    const auto& s = c_.dataStrings.get(i);
    fields_[size_t(i)]->setText(s ? QString::fromUtf8(s->c_str()) : QString());
  }
  connect(this, &QDialog::finished, this, [this] { shell::g_helpContext = savedHelp_; });
  return shell::ZTDialog::OnInitDialog();
}

void RuntimeDataStringsDialog::accept() {
  for (int i = 0; i < 20; ++i) {
    // This limit counts UTF-8 bytes, while the field's maximum length counts UTF-16 units: an é is
    // one unit but two bytes.
    QByteArray text = fields_[size_t(i)]->text().toUtf8().left(int(session::kDataStringMax));
    c_.dataStrings.set(i, std::string(text.constData(), size_t(text.size())));
  }
  QDialog::accept();
}

// Replaceable source of the printer name; OnInitDialog also copes with an empty function.
std::function<QString()> CaptureToPrinterDialog::g_defaultPrinter = [] {
  return QPrinterInfo::defaultPrinterName();
};

CaptureToPrinterDialog::CaptureToPrinterDialog(SessionContext& c, QWidget* parent)
    : shell::ZTDialog(kTemplate, parent), c_(c) {
  setWindowTitle(tr("Capture to Printer"));
  auto* top = new QVBoxLayout(this);
  // Radio buttons exclude each other within one parent, so separate group boxes keep the print
  // method and capture mode independent.
  auto* method = new QGroupBox(tr("Print"), this);
  auto* ml = new QVBoxLayout(method);
  bySession_ = new QRadioButton(tr("By s&ession"), method);
  bySession_->setObjectName("1631");
  byPage_ = new QRadioButton(tr("By &page"), method);
  byPage_->setObjectName("1632");
  ml->addWidget(bySession_);
  ml->addWidget(byPage_);
  auto* mode = new QGroupBox(tr("Capture"), this);
  auto* cl = new QVBoxLayout(mode);
  chars_ = new QRadioButton(tr("&Characters"), mode);
  chars_->setObjectName("1633");
  lines_ = new QRadioButton(tr("&Lines"), mode);
  lines_->setObjectName("1634");
  screens_ = new QRadioButton(tr("Sc&reens"), mode);
  screens_->setObjectName("1635");
  cl->addWidget(chars_);
  cl->addWidget(lines_);
  cl->addWidget(screens_);
  auto* row = new QHBoxLayout;
  row->addWidget(method);
  row->addWidget(mode);
  top->addLayout(row);
  printer_ = new QLabel(this);
  printer_->setObjectName("1636");
  top->addWidget(printer_);
  makeDefault_ = new QCheckBox(tr("&Make these the default settings"), this);
  makeDefault_->setObjectName("1630");
  top->addWidget(makeDefault_);
  top->addWidget(buttons(this, tr("Start")));
}

bool CaptureToPrinterDialog::OnInitDialog() {
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = 53257;
  // With no printerEcho, zero goes through the same tests. Each field is masked out before
  // comparing, and an unmatched value falls back to by page or to lines.
  uint32_t o = c_.printerEcho ? c_.printerEcho->options : 0;
  ((o & session::PRN_METHOD_MASK) == session::PRN_BY_SESSION ? bySession_ : byPage_)->setChecked(true);
  QRadioButton* m = (o & session::PRN_MODE_MASK) == session::PRN_CHARACTERS ? chars_
                    : (o & session::PRN_MODE_MASK) == session::PRN_SCREENS  ? screens_
                                                                            : lines_;
  m->setChecked(true);
  m->setFocus();
  QString name = g_defaultPrinter ? g_defaultPrinter() : QString();
  printer_->setText(tr("Printer:") + " " + (name.isEmpty() ? tr("(no default printer)") : name.left(100)));
  connect(this, &QDialog::finished, this, [this] { shell::g_helpContext = savedHelp_; });
  return shell::ZTDialog::OnInitDialog();
}

// Rebuilds the flags from the buttons. OnInitDialog checks one in each group, so the result
// carries one method and one mode.
uint32_t CaptureToPrinterDialog::options() const {
  uint32_t o = chars_->isChecked() ? uint32_t(session::PRN_CHARACTERS) : 0u;
  if (lines_->isChecked()) o |= session::PRN_LINES;
  if (screens_->isChecked()) o |= session::PRN_SCREENS;
  if (bySession_->isChecked()) o |= session::PRN_BY_SESSION;
  if (byPage_->isChecked()) o |= session::PRN_BY_PAGE;
  return o;
}

// Stores the choice before starting capture, then resumes it. Without a printerEcho the choice
// still reaches engPrinterStart as an argument, but the default request is dropped. An unticked
// box leaves an earlier makeDefault as it was.
void CaptureToPrinterDialog::accept() {
  if (c_.printerEcho) {
    c_.printerEcho->options = options();
    if (makeDefault_->isChecked()) c_.printerEcho->makeDefault = 1;
  }
  session::engPrinterStart(c_, options());
  session::engPrinterResume(c_);
  QDialog::accept();
}

// The dialog is freed here even though it has a parent, so uiDoDialog must return with it still
// alive.
int sessRunDataStringsDialog(SessionContext& c, QWidget* owner) {
  auto* d = new RuntimeDataStringsDialog(c, owner);
  int r = shell::uiDoDialog(d, QString::number(RuntimeDataStringsDialog::kTemplate), owner);
  delete d;
  return r;
}

int sessRunCaptureToPrinterDialog(SessionContext& c, QWidget* owner) {
  auto* d = new CaptureToPrinterDialog(c, owner);
  int r = shell::uiDoDialog(d, QString::number(CaptureToPrinterDialog::kTemplate), owner);
  delete d;
  return r;
}

}  // namespace sessionui
