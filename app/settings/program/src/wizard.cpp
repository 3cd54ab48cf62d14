/*
 * Runs the wizard that writes chosen default settings into phonebook sessions: gdefRunWizard
 * collects the targets from the phone list, shows the sheet and refreshes the phonebook after a
 * finish. The sheet and its pages share the active array. The selection and connection pages
 * change it, while navigation, button states and the apply step read it, so a page switched off is
 * neither stepped to nor applied. On finish the sheet hands one apply function per active page to
 * gdefApplyToTargets, together with the target vector that gdefRunWizard owns.
 */
#include "progsettings/wizard.h"

#include <QApplication>
#include <QPushButton>
#include <set>

#include "phonebook/document.h"
#include "phonebook/listview.h"
#include "platform/msgbox.h"
#include "progsettings/changelog.h"
#include "progsettings/wizardpages.h"
#include "shell/filedlg.h"
#include "utility/filesys.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace progsettings {

// ---- the page base

CDefaultsWizardPage::CDefaultsWizardPage(int templateId, const QString& caption)
    : CTvcWizardPage(templateId, 1031, 1031, 0, 0), caption_(caption) {}

CDefaultsWizard* CDefaultsWizardPage::wizard() const { return qobject_cast<CDefaultsWizard*>(sheet()); }

bool CDefaultsWizardPage::OnSetActive() {
  // Initialises on the first activation only, so stepping back and forth keeps what the user
  // entered.
  if (!inited_) {
    inited_ = true;
    OnInitDialog();
  }
  return true;
}

// ---- the sheet

CDefaultsWizard::CDefaultsWizard(std::vector<DefaultsTarget>* targets, int mode, const QString& title, QWidget* parent)
    : CTvcWizardSheet(title, parent, 0, 0), targets_(targets), mode_(mode) {
  setObjectName("GlobalDefaults");
  int selected = 0;
  for (const auto& t : *targets_) selected += t.selected ? 1 : 0;
  // The order of these calls fixes the page indices used by active, chosen and the appliers;
  // moving a page means renumbering them all.
  AddPage(new CDefaultsInfoPage(&allSessions, selected, int(targets_->size())));
  AddPage(new CDefaultsSelectPage(&active, &chosen));
  AddPage(new CDefaultsConnectionPage(&active, &chosen, mode));
  AddPage(new CDefaultsBaudPage);
  AddPage(new CDefaultsDialingPage);
  AddPage(new CDefaultsFoldersPage);
  AddPage(new CDefaultsFontPage);
  resize(560, 400);
}

CDefaultsWizard::~CDefaultsWizard() = default;

CDefaultsWizardPage* CDefaultsWizard::wizardPage(int i) const { return qobject_cast<CDefaultsWizardPage*>(page(i)); }

int CDefaultsWizard::GetNextActivePage(int i) const {
  // With pages 0, 1, 2 and 5 active, a search from 2 skips 3 and 4 and gives 5; from 5 it gives
  // kWizardPages, which means no further page.
  for (int k = i + 1; k < kWizardPages; ++k)
    if (active[size_t(k)]) return k;
  return kWizardPages;
}
int CDefaultsWizard::GetPrevActivePage(int i) const {
  for (int k = i - 1; k >= 0; --k)
    if (active[size_t(k)]) return k;
  return -1;
}
int CDefaultsWizard::GetLastActivePage() const { return GetPrevActivePage(kWizardPages); }
int CDefaultsWizard::GetFirstActivePage() const { return GetNextActivePage(-1); }

void CDefaultsWizard::updateButtons() {
  const int c = currentIndex();
  const bool last = c == GetLastActivePage();
  EnableFinishButton(last);
  EnableNextButton(!last);
  EnablePrevButton(c > GetFirstActivePage());
}

void CDefaultsWizard::OnWizNext() {
  const int c = currentIndex();
  auto* p = page(c);
  // OnKillActive must come first: it stores the page's controls and may change active, so whether
  // this is the last page can only be decided afterwards.
  if (!p || !p->OnKillActive() || !p->OnNextPressed()) return;
  if (c == GetLastActivePage()) {
    if (OnFinishPressed()) done(1);
    return;
  }
  SetActivePage(GetNextActivePage(c));
}

void CDefaultsWizard::OnWizBack() {
  const int c = currentIndex();
  auto* p = page(c);
  // Going back also runs OnKillActive, so a page that refuses its input holds the user in this
  // direction too.
  if (!p || !p->OnKillActive() || !p->OnPrevPressed()) return;
  SetActivePage(GetPrevActivePage(c));
}

bool CDefaultsWizard::OnFinishPressed() {
  if (!CTvcWizardSheet::OnFinishPressed()) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::array<PageApply, kWizardPages> appliers{};
  // Slots of inactive pages stay empty. The functions hold plain page pointers, so they may only
  // be used while the sheet lives.
  for (int i = 0; i < kWizardPages; ++i)
    if (active[size_t(i)])
      if (CDefaultsWizardPage* p = wizardPage(i)) appliers[size_t(i)] = [p](SFHANDLE h) { return p->ApplyToSessionFile(h); };
  result_ = gdefApplyToTargets(*targets_, allSessions != 0, appliers, isOpen);
  if (result_.pageFailed < 0)
    for (int i = 0; i < kWizardPages; ++i)
      if (active[size_t(i)] && wizardPage(i)) wizardPage(i)->Finished();
  QApplication::restoreOverrideCursor();
  // The closing message says what failed and which open sessions were left alone.
  std::string text = gdefFailureText(result_);
  // A failure is reported but does not keep the wizard open; the caller learns of it through
  // finishResult().
  if (!text.empty())
    ztutil::utilErrorReport(0, result_.ok() ? plat::MB_ICONINFORMATION : plat::MB_ICONSTOP, ztutil::ERR_TEXT_ALONE,
                            text.c_str());
  return true;
}

// ---- the runner

namespace {

phonebook::ZTPhoneView* firstView() {
  if (!phonebook::thePhonebook) return nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* v = qobject_cast<phonebook::ZTPhoneView*>(w)) return v;
  return nullptr;
}

bool openInSession(const std::string& path) {
  auto& h = shell::sessionChooserHooks();
  if (!h.openSessions || !h.sessionPath) return false;
  for (void* c : h.openSessions())
    if (utility::flSamePath(nullptr, h.sessionPath(c), path) == 1) return true;
  return false;
}

// Closes the log on both return paths of gdefRunWizard.
struct LogScope {
  ~LogScope() { gdefLogClose(); }
};

}  // namespace

bool gdefCollectTargets(std::vector<DefaultsTarget>* out) {
  out->clear();
  phonebook::ZTPhoneView* view = firstView();
  // False means there is no list to read; a list without entries still returns true with no
  // targets.
  if (!view || !view->model()) return false;
  // Every selected item counts; the targets are the list's own items, in list order.
  std::vector<int> sel = view->selectedEntries(SIZE_MAX);
  std::set<int> selected(sel.begin(), sel.end());
  auto* model = view->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    int e = model->entryIndex(row);
    phonebook::PhoneEntry* pe = e >= 0 ? phonebook::thePhonebook->entry(e) : nullptr;
    if (!pe) continue;
    out->push_back({pe->path().substr(0, 259), selected.count(e) ? 1 : 0});
  }
  return true;
}

int gdefRunWizard(int mode) {
  gdefSetRunMode(mode);
  LogScope closeLog;
  if (mode == 1) {
    gdefLogOpen();
    gdefLog(5308);
  }
  std::vector<DefaultsTarget> targets;
  if (!gdefCollectTargets(&targets)) {
    gdefLog(5318);
    return 0;
  }
  CDefaultsWizard sheet(&targets, mode, QString::fromUtf8(ztutil::utilText(5320)));
  sheet.isOpen = openInSession;
  if (sheet.pageCount() > 0) {
    // 1 is the value OnWizNext passes to done(). The refresh does not depend on the result,
    // because some sessions may have changed even if others failed.
    if (sheet.DoModal() == 1) {
      if (phonebook::thePhonebook) phonebook::thePhonebook->Refresh();
      if (mode == 1 && sheet.finishResult().ok())
        ztutil::utilErrorReport(0, plat::MB_ICONINFORMATION, 5314);
    } else if (mode == 1) {
      ztutil::utilErrorReport(0, plat::MB_ICONQUESTION, 5382);
    }
  }
  return 1;
}

}  // namespace progsettings
