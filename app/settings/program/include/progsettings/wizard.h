// The Global Defaults wizard: seven pages that choose a connection device, a port speed, a
// dialing method, transfer folders and a terminal font, and a Finish step that writes the
// chosen settings into the session files of the selected phonebook entries (or of all).
#pragma once
#include <QString>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "progsettings/defaults.h"
#include "ztmutilc/wizard.h"

namespace progsettings {

class CDefaultsWizard;

class CDefaultsWizardPage : public ztmutilc::CTvcWizardPage {
  Q_OBJECT
 public:
  CDefaultsWizardPage(int templateId, const QString& caption);
  QString caption() const { return caption_; }
  CDefaultsWizard* wizard() const;
  // Runs once, the first time the page is shown.
  virtual bool OnInitDialog() { return true; }
  bool OnSetActive() override;
  bool initialised() const { return inited_; }
  // Writes this page's settings into an open session file; true when every write succeeded.
  virtual bool ApplyToSessionFile(SFHANDLE) { return true; }
  // Called once after all files are done.
  virtual bool Finished() { return true; }

 private:
  QString caption_;
  bool inited_ = false;
};

class CDefaultsWizard : public ztmutilc::CTvcWizardSheet {
  Q_OBJECT
 public:
  CDefaultsWizard(std::vector<DefaultsTarget>* targets, int mode, const QString& title, QWidget* parent = nullptr);
  ~CDefaultsWizard() override;

  std::array<int, kWizardPages> active{1, 1, 1, 1, 1, 1, 1};
  std::array<int, kWizardPages> chosen{1, 1, 1, 1, 1, 1, 1};
  int allSessions = 0;
  int mode() const { return mode_; }
  const std::vector<DefaultsTarget>& targets() const { return *targets_; }
  CDefaultsWizardPage* wizardPage(int i) const;

  int GetNextActivePage(int index) const;
  int GetPrevActivePage(int index) const;
  int GetLastActivePage() const;
  int GetFirstActivePage() const;

  void OnWizNext() override;
  void OnWizBack() override;
  bool OnFinishPressed() override;
  // The buttons follow the active pages: Finish exactly on the last active page.
  void updateButtons() override;

  // Which targets are open in sessions (skipped by Finish); the runner sets it.
  std::function<bool(const std::string&)> isOpen;
  const FinishResult& finishResult() const { return result_; }

 private:
  std::vector<DefaultsTarget>* targets_;
  int mode_;
  FinishResult result_;
};

// Runs the wizard over the phonebook list's items: mode 0 normal, 1 the set-up run of
// "-SETUP". 1 when it ran (finished or cancelled), 0 when it could not start.
int gdefRunWizard(int mode);

// The targets of the phonebook's first list view: one per listed item in list order, the
// selected ones marked (every one of them). Empty when there is no list view.
bool gdefCollectTargets(std::vector<DefaultsTarget>* out);

}  // namespace progsettings
