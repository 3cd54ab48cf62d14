// The host's help: a window of its own over the pages built into the program, opened by F1 in the
// monitor and its dialogs. The shutdown closes it.
#pragma once
#include <QString>

class QTextBrowser;
class QWidget;

namespace host {

// Help contexts of the host's windows.
enum HostHelp : int {
  kHelpMonitor = 0x48000,
  kHelpOptions,
  kHelpPasswords,
  kHelpPrivileges,
};

// The page of a context ("qrc:/hosthelp/<id>.html"); empty when there is none.
QString helpPage(int context);
// Installs the host's help handler (ztmutilc::setHelpHandler) and F1 on the monitor;
// removeHostHelp takes it away and closes the window.
void installHostHelp(QWidget* monitor);
// F1 on a form opens the help of its context.
void addHelpKey(QWidget* form, int context);
void removeHostHelp();
// The help window (null while none was opened).
QTextBrowser* hostHelpWindow();
// Sends F1 to the active window, as a caller of the help does.
void hostSendHelpKey();

}  // namespace host
