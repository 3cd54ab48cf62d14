// The Qt user-interface library of the program: property sheets and pages, wizards,
// toolbar arrays and their set-up, the pane status bar, the tips dialog, the dialing and
// modem set-up entry points, context help and the Qt message-box service.
#pragma once
#include "ztmutilc/dialsetup.h"
#include "ztmutilc/help.h"
#include "ztmutilc/msgbox_qt.h"
#include "ztmutilc/propsheet.h"
#include "ztmutilc/statusbar.h"
#include "ztmutilc/tips.h"
#include "ztmutilc/toolbar.h"
#include "ztmutilc/wizard.h"
