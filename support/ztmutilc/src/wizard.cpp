/*
 * Runs a wizard: a dialog that shows one page at a time from a stack, with Back, Next, Finish,
 * Cancel and Help. Pages are added first; the first show activates page 0 unless one was already
 * chosen. Moves go through SetActivePage, after the current page has had the chance to refuse.
 */
#include "ztmutilc/wizard.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ztmutilc/help.h"

namespace ztmutilc {

CTvcWizardPage::CTvcWizardPage(int templateId, int, int, int, int) : templateId_(templateId) {
  setObjectName(QString::number(templateId));
}
CTvcWizardPage::~CTvcWizardPage() = default;

CTvcWizardSheet::CTvcWizardSheet(const QString& title, QWidget* parent, int, int) : QDialog(parent) {
  setWindowTitle(title);
  auto* lay = new QVBoxLayout(this);
  stack_ = new QStackedWidget(this);
  lay->addWidget(stack_);
  auto* row = new QHBoxLayout;
  back_ = new QPushButton(tr("< &Back"), this);
  next_ = new QPushButton(tr("&Next >"), this);
  finish_ = new QPushButton(tr("Finish"), this);
  cancel_ = new QPushButton(tr("Cancel"), this);
  help_ = new QPushButton(tr("Help"), this);
  back_->setObjectName("12323");
  next_->setObjectName("12324");
  finish_->setObjectName("12325");
  cancel_->setObjectName("2");
  help_->setObjectName("9");
  row->addStretch();
  for (auto* b : {back_, next_, finish_, cancel_, help_}) row->addWidget(b);
  // Return always goes forward (Next, or Finish on the last page), wherever the focus is.
  for (auto* b : {back_, cancel_, help_}) b->setAutoDefault(false);
  lay->addLayout(row);
  connect(back_, &QPushButton::clicked, this, [this] { OnWizBack(); });
  connect(next_, &QPushButton::clicked, this, [this] { OnWizNext(); });
  connect(finish_, &QPushButton::clicked, this, [this] {
    if (OnFinishPressed()) done(1);
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    for (auto* p : pages_) p->OnCancel();
    done(2);
  });
  connect(help_, &QPushButton::clicked, this, [this] { OnWizHelp(); });
}
CTvcWizardSheet::~CTvcWizardSheet() = default;

// The stack takes ownership of the page, and its index there matches the one in pages_.
void CTvcWizardSheet::AddPage(CTvcWizardPage* p) {
  p->sheet_ = this;
  pages_.push_back(p);
  stack_->addWidget(p);
}

// An index without a page changes nothing and answers false.
bool CTvcWizardSheet::SetActivePage(int index) {
  if (!page(index)) return false;
  current_ = index;
  stack_->setCurrentIndex(index);
  updateButtons();
  (finish_->isEnabled() ? finish_ : next_)->setDefault(true);
  // Called last, so that a page can override the button states just set.
  page(index)->OnSetActive();
  return true;
}

// Resets all three buttons by position, so a state set through the Enable functions lasts only
// until the next page change. With a single page, only Finish is enabled.
void CTvcWizardSheet::updateButtons() {
  back_->setEnabled(current_ > 0);
  bool last = current_ == pageCount() - 1;
  next_->setEnabled(!last);
  finish_->setEnabled(last);
}

void CTvcWizardSheet::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (current_ < 0 && !pages_.empty()) SetActivePage(0);
}

// The page is asked twice, OnKillActive before OnNextPressed, and either can keep the user there.
void CTvcWizardSheet::OnWizNext() {
  auto* p = page(current_);
  if (!p || !p->OnKillActive() || !p->OnNextPressed()) return;
  SetActivePage(current_ + 1);
}

// Going back skips OnKillActive, so a page with unfinished input can still be left this way.
void CTvcWizardSheet::OnWizBack() {
  auto* p = page(current_);
  if (!p || !p->OnPrevPressed()) return;
  SetActivePage(current_ - 1);
}

// Only the current page can refuse. After that every page gets OnOK, including those never
// visited.
bool CTvcWizardSheet::OnFinishPressed() {
  auto* p = page(current_);
  if (p && (!p->OnKillActive() || !p->OnFinishPressed())) return false;
  for (auto* q : pages_) q->OnOK();
  return true;
}

void CTvcWizardSheet::OnWizHelp() {
  // The help context is an offset plus the page's template id: page 10 asks for 0x2000A.
  if (auto* p = page(current_)) showHelpContext(0x20000 + p->templateId(), this);
}

// Answers 1 after Finish and 2 after the Cancel button.
int CTvcWizardSheet::DoModal() { return exec(); }
void CTvcWizardSheet::EnableFinishButton(bool on) { finish_->setEnabled(on); }
void CTvcWizardSheet::EnableNextButton(bool on) { next_->setEnabled(on); }
void CTvcWizardSheet::EnablePrevButton(bool on) { back_->setEnabled(on); }

}  // namespace ztmutilc
