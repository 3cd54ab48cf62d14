/*
 * Puts the host's questions to the user and keeps the answers for the caller to read once the
 * dialog has ended. Host bytes become Unicode through ripText on the way in, and a typed answer
 * goes back through ripBytes. The buttons from okCancel lead to the virtual accept and reject, so
 * a dialog's override can keep it open.
 */
#include "rip/dialogs.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ztutil/cp437.h"

namespace rip {

QString ripText(const std::string& bytes) {
  QString s;
  // The loop variable is unsigned so that bytes from 128 up are not passed on as negative numbers.
  for (unsigned char c : bytes) s += QChar(char16_t(ztutil::cp437ToUnicode(c)));
  return s;
}

std::string ripBytes(const QString& text) {
  std::string out;
  for (QChar ch : text) {
    // A negative result means the character has no counterpart in the set. One byte comes out per
    // QChar, so the edit line's length limit also bounds the answer in bytes.
    int b = ztutil::unicodeToCp437(ch.unicode());
    out += char(b < 0 ? '?' : b);
  }
  return out;
}

namespace {

// A label for a host text: plain text only, never rich text or links.
QLabel* hostLabel(const std::string& text, const char* id, QWidget* parent) {
  auto* l = new QLabel(ripText(text), parent);
  l->setObjectName(id);
  // Left to itself a QLabel guesses the format, and host text holding tags would be shown as rich
  // text.
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::NoTextInteraction);
  l->setWordWrap(true);
  return l;
}

QDialogButtonBox* okCancel(QDialog* d, bool withCancel) {
  auto* b = new QDialogButtonBox(d);
  QPushButton* ok = b->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("1");
  ok->setDefault(true);
  if (withCancel) b->addButton(QDialogButtonBox::Cancel)->setObjectName("2");
  b->setCenterButtons(!withCancel);
  // These are virtual calls, so OK reaches the override in the text query and the pick list.
  QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return b;
}

}  // namespace

RipUploadDialog::RipUploadDialog(const std::string& fileName, QWidget* parent) : ZTDialog(11, parent) {
  setWindowTitle("Upload");
  auto* v = new QVBoxLayout(this);
  v->addWidget(new QLabel("The host asks for the file:", this));
  v->addWidget(hostLabel(fileName, "12", this));
  v->addWidget(okCancel(this, true));
}

RipTextQueryDialog::RipTextQueryDialog(const std::string& prompt, const std::string& def, int maxLength,
                                       bool required, QWidget* parent)
    : ZTDialog(12, parent), required_(required) {
  setWindowTitle("RIPscrip");
  auto* v = new QVBoxLayout(this);
  v->addWidget(hostLabel(prompt, "14", this));
  edit_ = new QLineEdit(this);
  edit_->setObjectName("13");
  // A negative width becomes 0, which allows no text at all. The limit also cuts the default: with
  // 5, ABCDEFG shows as ABCDE.
  edit_->setMaxLength(std::max(maxLength, 0));
  edit_->setText(ripText(def));
  v->addWidget(edit_);
  v->addWidget(okCancel(this, true));
  edit_->setFocus();
}

// A cancelled dialog and an accepted empty line both give "", so a caller that must tell them
// apart has to look at the dialog's result.
std::string RipTextQueryDialog::answer() const { return result() == QDialog::Accepted ? ripBytes(edit_->text()) : ""; }

void RipTextQueryDialog::accept() {
  if (required_ && edit_->text().isEmpty()) return;  // an answer is required: the dialog stays
  ZTDialog::accept();
}

RipPickDialog::RipPickDialog(const std::string& title, const std::vector<RipPickItem>& items, bool cancelRefused,
                             QWidget* parent)
    : ZTDialog(13, parent), refused_(cancelRefused) {
  setWindowTitle(ripText(title));
  auto* v = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("14");
  list_->setSortingEnabled(false);  // lines keep the host's order: the answer is the index
  for (const RipPickItem& it : items) list_->addItem(ripText(it.label));
  if (list_->count() > 0) list_->setCurrentRow(0);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  v->addWidget(list_);
  v->addWidget(okCancel(this, !cancelRefused));
  list_->setFocus();
}

void RipPickDialog::accept() {
  // An empty list has current row -1, so OK does nothing there and chosen_ stays -1.
  if (list_->currentRow() < 0) return;
  chosen_ = list_->currentRow();
  ZTDialog::accept();
}

void RipPickDialog::reject() {
  // Escape does not cancel a list whose cancel the host refused; closing the window does.
  if (refused_ && !closing_) return;
  chosen_ = -1;
  ZTDialog::reject();
}

void RipPickDialog::closeEvent(QCloseEvent* e) {
  // The flag lets this one reject() past the refusal. It is cleared straight after, so that a
  // later Escape is judged afresh.
  closing_ = true;
  reject();
  closing_ = false;
  e->accept();
}

}  // namespace rip
