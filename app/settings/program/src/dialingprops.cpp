/*
 * Starts the dialing and modem set-up and supplies the General page with its two tone-detection
 * switches. The page copies the stored rules into its members in OnInitDialog, moves them to and
 * from the boxes in DoDataExchange and saves them in UpdatePageData. The two functions at the end
 * choose how the ztmutilc set-up is started.
 */
#include "progsettings/dialingprops.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/filedlg.h"
#include "shell/globals.h"
#include "ztmutilc/tips.h"
#include "ztmutili/dialing.h"

namespace progsettings {

CSetupDialingGeneral::CSetupDialingGeneral() : CTvcPropertyPage(1872, tr("General")) {
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel(tr("General setup"), this));
  auto* group = new QGroupBox(tr("Dialing preferences"), this);
  auto* g = new QVBoxLayout(group);
  busy_ = new QCheckBox(tr("Detect &busy tone"), group);
  busy_->setObjectName("1412");
  dial_ = new QCheckBox(tr("Detect &dial tone"), group);
  dial_->setObjectName("1413");
  g->addWidget(busy_);
  g->addWidget(dial_);
  lay->addWidget(group);
  lay->addStretch();
}

bool CSetupDialingGeneral::OnInitDialog() {
  DialingRules r = dialLoadRules();
  detectBusy = r.detectBusy;
  detectDialTone = r.detectDialTone;
  return true;
}

void CSetupDialingGeneral::DoDataExchange(bool save) {
  if (save) {
    detectBusy = busy_->isChecked() ? 1 : 0;
    detectDialTone = dial_->isChecked() ? 1 : 0;
  } else {
    busy_->setChecked(detectBusy != 0);
    dial_->setChecked(detectDialTone != 0);
  }
}

// The rules are loaded afresh and just two fields replaced, because the whole record is saved: a
// copy kept since OnInitDialog would overwrite other fields changed in the meantime.
void CSetupDialingGeneral::UpdatePageData() {
  DialingRules r = dialLoadRules();
  r.detectBusy = detectBusy;
  r.detectDialTone = detectDialTone;
  dialSaveRules(r);
}

int propShowDialingProperties(int direct) {
  if (direct) {
    ztmutilc::doDialingSetup(nullptr, 2, 1);
    return 0;
  }
  ztmutilc::CTvcPropertySheet sheet(QObject::tr("Dialing Properties"), nullptr, 0);
  sheet.setObjectName("DialingProperties");
  sheet.AddPage(new CSetupDialingGeneral);
  ztmutilc::doDialingSetup(&sheet, 2, 0);
  return 0;
}

int propShowModemSetup(int) {
  auto& open = shell::sessionChooserHooks().openSessions;
  // The hook is tested before it is called, as it may be unset; that counts as no open session.
  const bool any = open && !open().empty();
  ztmutilc::doModemSetup(nullptr, 2, any ? 2 : 0);
  return 0;
}

}  // namespace progsettings
