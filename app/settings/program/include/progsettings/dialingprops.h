// Dialing Properties (the program's dialing rules with the General page of call-progress
// detection) and the modem set-up entry.
#pragma once
#include "ztmutilc/propsheet.h"

class QCheckBox;

namespace progsettings {

// "General setup": the two detect options, stored with the dialing rules (the modem line sets
// the modem's detection from them: X4 both, X3 busy, X2 dial tone, X1 neither).
class CSetupDialingGeneral : public ztmutilc::CTvcPropertyPage {
  Q_OBJECT
 public:
  CSetupDialingGeneral();
  bool OnInitDialog() override;
  void DoDataExchange(bool save) override;
  void UpdatePageData() override;
  int detectBusy = 1;
  int detectDialTone = 1;

 private:
  QCheckBox *busy_, *dial_;
};

// direct 1: the dialing set-up on its own; 0: the "Dialing Properties" sheet with the General
// page and the dialing rules. Answers 0.
int propShowDialingProperties(int direct);
// The modem set-up; the list notes when sessions are open. Answers 0.
int propShowModemSetup(int unused);

}  // namespace progsettings
