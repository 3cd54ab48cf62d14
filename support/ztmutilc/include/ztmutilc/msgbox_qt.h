// The message-box service of the platform layer in Qt. Boxes always run on the thread that
// installed the service (the UI thread); a call from any other thread is handed to it and
// waits for the answer.
#pragma once
#include "platform/msgbox.h"

class QWidget;

namespace ztmutilc {

// Finds the Qt parent widget for a platform owner window (0 or unknown: none).
using OwnerResolver = QWidget* (*)(plat::HWND owner);

// Installs the Qt service; call on the UI thread after QApplication exists.
void installQtMessageBoxService(OwnerResolver resolver = nullptr);
// Restores the platform's default (stderr) service.
void removeQtMessageBoxService();

// The box itself, on the calling (UI) thread; answers the IDxx of the pressed button.
int runQtMessageBox(QWidget* parent, const plat::MessageBoxRequest& request);

}  // namespace ztmutilc
