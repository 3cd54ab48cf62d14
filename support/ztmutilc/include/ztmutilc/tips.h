// The tip of the day and the dialing and modem set-up entry points.
#pragma once
#include <QString>

class QWidget;

namespace ztmutilc {

// Shows the tips of a text file (one tip a line; blank lines and lines starting with ";"
// skipped), starting at *tipIndex. Answers 1 for OK, 2 for Cancel; *tipIndex is the tip
// shown last and *showAtStartup the check box.
int tvTipsDialog(QWidget* parent, const QString& title, const QString& tipsFile, int* tipIndex, bool* showAtStartup);
// Reads the tips of a file (empty when it cannot be read).
QStringList tvReadTips(const QString& tipsFile);

// The dialing set-up (the dialing rules): mode 2, direct 1 runs it on its own; direct 0 adds
// its pages to the property sheet given as the window and runs that sheet. 1 for OK.
int doDialingSetup(QWidget* window, int mode, int direct);
// The modem set-up over the modem store (mode 2; state 2 when sessions are open). Answers 1.
int doModemSetup(QWidget* window, int mode, int state);

}  // namespace ztmutilc
