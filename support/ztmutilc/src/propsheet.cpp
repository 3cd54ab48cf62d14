/*
 * Runs a modal tabbed dialog whose pages are filled when first activated and written on OK or
 * Apply. Tab changes and the first show go through activate(), which lets the old page refuse to
 * be left and then prepares the new one. OK and Apply share commit(), which checks the active page
 * and saves the shown pages marked as changed. Flags on the pages carry the state: inited_ and
 * shown_ for activation, changed_ for what to write, modified_ for the Apply button.
 */
#include "ztmutilc/propsheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ztmutilc/help.h"

namespace ztmutilc {

CTvcPropertyPage::CTvcPropertyPage(int templateId, const QString& caption)
    : templateId_(templateId), caption_(caption) {
  setObjectName(QString::number(templateId));
}
CTvcPropertyPage::~CTvcPropertyPage() = default;

// modified_ drives the Apply button, while changed_ decides whether commit() writes the page.
// Passing false clears only the first, so a page already marked is still written.
void CTvcPropertyPage::SetModified(bool modified) {
  modified_ = modified;
  if (modified) changed_ = true;
  if (sheet_) sheet_->updateApplyButton();
}

bool CTvcPropertyPage::OnCommandHelp(int controlId) {
  showHelpContext(controlId ? 0x50000 + controlId : helpContext_, this);
  return true;
}
bool CTvcPropertyPage::OnCommandContextMenu(int controlId) { return OnCommandHelp(controlId); }

CTvcPropertySheet::CTvcPropertySheet(const QString& caption, QWidget* parent, int startPage)
    : QDialog(parent), startPage_(startPage) {
  setWindowTitle(caption);
  auto* lay = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  lay->addWidget(tabs_);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply |
                                       QDialogButtonBox::Help,
                                   this);
  lay->addWidget(box);
  apply_ = box->button(QDialogButtonBox::Apply);
  apply_->setObjectName("12321");
  apply_->setEnabled(false);
  box->button(QDialogButtonBox::Ok)->setObjectName("1");
  box->button(QDialogButtonBox::Cancel)->setObjectName("2");
  connect(box, &QDialogButtonBox::accepted, this, [this] {
    if (OnOK()) done(1);
  });
  connect(box, &QDialogButtonBox::rejected, this, [this] {
    OnCancel();
    done(2);
  });
  connect(apply_, &QPushButton::clicked, this, [this] { OnApplyNow(); });
  connect(box, &QDialogButtonBox::helpRequested, this, [this] {
    if (auto* p = GetActivePage()) p->OnCommandHelp(0);
  });
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) { activate(i); });
}
CTvcPropertySheet::~CTvcPropertySheet() = default;

void CTvcPropertySheet::AddPage(CTvcPropertyPage* page) {
  page->sheet_ = this;
  pages_.push_back(page);
  // The first tab added becomes current and would signal it; blocked, no page is activated before
  // the sheet is shown.
  tabs_->blockSignals(true);
  tabs_->addTab(page, page->caption().isEmpty() ? QString::number(page->templateId()) : page->caption());
  tabs_->blockSignals(false);
}

CTvcPropertyPage* CTvcPropertySheet::GetActivePage() const { return GetPage(current_); }
int CTvcPropertySheet::GetActiveIndex() const { return current_; }

void CTvcPropertySheet::activate(int index) {
  if (index == current_) return;
  if (auto* old = GetActivePage(); old && !old->OnKillActive()) {
    // The tab bar has already moved when this runs, so a refusal puts it back, silently, to the
    // page that is still current_.
    tabs_->blockSignals(true);
    tabs_->setCurrentIndex(current_);
    tabs_->blockSignals(false);
    return;
  }
  current_ = index;
  auto* p = GetActivePage();
  if (!p) return;
  if (!p->inited_) {
    p->inited_ = true;
    p->OnInitDialog();
    p->DoDataExchange(false);
  }
  p->shown_ = true;
  // Activation alone marks a page for writing, edited or not. Pages never shown stay out of
  // commit(), as their controls were never filled.
  p->changed_ = true;
  p->OnSetActive();
}

// Before the sheet is visible this only records the start page for showEvent. The result says
// whether the index names a page; on a visible sheet the old page may still refuse to be left.
bool CTvcPropertySheet::SetActivePage(int index) {
  if (!GetPage(index)) return false;
  if (isVisible()) {
    tabs_->setCurrentIndex(index);
  } else {
    startPage_ = index;
  }
  return true;
}

void CTvcPropertySheet::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (current_ < 0 && !pages_.empty()) {
    // Every page's tab shows at once: the sheet is at least as wide as its row of tabs.
    tabs_->setMinimumWidth(tabs_->tabBar()->sizeHint().width() + 2 * tabs_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4);
    int start = GetPage(startPage_) ? startPage_ : 0;
    tabs_->blockSignals(true);
    tabs_->setCurrentIndex(start);
    tabs_->blockSignals(false);
    // Called directly because the signals were blocked, and because choosing the tab that is
    // already current would emit none.
    activate(start);
  }
}

bool CTvcPropertySheet::commit() {
  if (auto* p = GetActivePage(); p && !p->OnKillActive()) return false;
  std::vector<CTvcPropertyPage*> marked;
  for (auto* p : pages_)
    if (p->shown_ && p->changed_) marked.push_back(p);
  // Every marked page is transferred and saved before the first OnOK runs, so an OnOK handler can
  // rely on the other pages' data being written.
  for (auto* p : marked) {
    p->DoDataExchange(true);
    p->UpdatePageData();
    p->changed_ = false;
    applied_ = true;
  }
  for (auto* p : marked) {
    p->OnOK();
    p->modified_ = false;
  }
  updateApplyButton();
  return true;
}

bool CTvcPropertySheet::OnOK() { return commit(); }
bool CTvcPropertySheet::OnApplyNow() { return commit(); }
void CTvcPropertySheet::OnCancel() {
  for (auto* p : pages_)
    if (p->shown_) p->OnCancel();
}

void CTvcPropertySheet::updateApplyButton() {
  bool any = false;
  for (auto* p : pages_) any = any || p->modified_;
  apply_->setEnabled(any);
}

int CTvcPropertySheet::DoModal() { return exec(); }

}  // namespace ztmutilc
