/*
 * Asks how a set of selected entries is to be called and hands the answer to a CallQueue.
 * mcallShowDialog stores the selection in the queue, and on OK done passes on the retry count and
 * the mode and then posts MCALL_START. The last accepted choices are kept in two file-level
 * variables and fill the next dialog.
 */
#include "phonebook/callsdlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "phonebook/calls.h"
#include "shell/globals.h"

namespace phonebook {

namespace {

// Kept for the program's run, not stored.
unsigned long g_typedRetries = 1;
bool g_callAll = false;

}  // namespace

MultipleCallsDialog::MultipleCallsDialog(CallQueue* queue, QWidget* parent)
    : shell::ZTDialog(1870, parent), queue_(queue) {
  setWindowTitle("Multiple Calls");
  // The help context is global: it is saved here and put back by the destructor.
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = 53287;
  auto* top = new QVBoxLayout(this);
  auto* count = new QLabel(QString("You have selected %1 sessions to call.").arg(queue->selection().size()));
  count->setObjectName("1528");
  top->addWidget(count);
  first_ = new QRadioButton("Connect with &first session that answers");
  first_->setObjectName("1524");
  auto* all = new QRadioButton("Connect with &all sessions in turn");
  all->setObjectName("1525");
  (g_callAll ? all : first_)->setChecked(true);
  top->addWidget(first_);
  top->addWidget(all);
  auto* row = new QHBoxLayout;
  auto* retriesLabel = new QLabel("Dialling &retries:");
  row->addWidget(retriesLabel);
  retries_ = new QLineEdit(QString::number(g_typedRetries));
  retriesLabel->setBuddy(retries_);  // Alt+R reaches the field, and the label shows no bare '&'

  retries_->setObjectName("1527");
  // The field takes more than the queue uses; done brings the number into the range 1 to 1000 for
  // the queue.
  retries_->setValidator(new QIntValidator(0, 999999, retries_));
  row->addWidget(retries_);
  auto* up = new QToolButton;
  up->setArrowType(Qt::UpArrow);
  auto* down = new QToolButton;
  down->setArrowType(Qt::DownArrow);
  up->setObjectName("1526");
  connect(up, &QToolButton::clicked, this, [this] { step(1); });
  connect(down, &QToolButton::clicked, this, [this] { step(-1); });
  row->addWidget(up);
  row->addWidget(down);
  top->addLayout(row);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  box->button(QDialogButtonBox::Ok)->setObjectName("1");
  box->button(QDialogButtonBox::Cancel)->setObjectName("2");
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(box);
}

MultipleCallsDialog::~MultipleCallsDialog() { shell::g_helpContext = savedHelp_; }

// A step whose result falls outside 1 to 1000 changes nothing: from a typed 5000 the down arrow
// would give 4999, so the text stays. Empty text counts as 0, so the up arrow gives 1.
void MultipleCallsDialog::step(int delta) {
  long v = retries_->text().toLong() + delta;
  if (v >= 1 && v <= 1000) retries_->setText(QString::number(v));  // the arrows stop at 1 and 1000
}

// The typed number is remembered as it stands apart from the lower limit: after 5000 the next
// dialog shows 5000, while the queue gets 1000. Cancel leaves both the queue's settings and the
// remembered choices alone.
void MultipleCallsDialog::done(int r) {
  if (r == QDialog::Accepted) {
    unsigned long typed = retries_->text().toULong();
    g_typedRetries = typed < 2 ? 1 : typed;
    queue_->setRetries(CallQueue::retriesFromTyped(typed));
    g_callAll = !first_->isChecked();
    queue_->setCallAll(g_callAll);
    // Posted last, so that the retries and the mode are in place when the run starts.
    if (queue_->hooks.post) queue_->hooks.post(MCALL_START, nullptr);
  }
  shell::ZTDialog::done(r);
}

// The selection is set before the dialog is made, because the constructor shows its size. Returns
// 1 for OK, and 0 for Cancel or a null queue.
int mcallShowDialog(QWidget* parent, CallQueue* queue, const std::vector<int>& indices) {
  if (!queue) return 0;
  queue->setSelection(indices);
  MultipleCallsDialog d(queue, parent);
  return d.exec() == QDialog::Accepted ? 1 : 0;
}

}  // namespace phonebook
