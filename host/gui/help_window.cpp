// The host's help window.
#include "help_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>

#include "ztmutilc/help.h"

// The pages are built into the program's library.
static void initHelpPages() { Q_INIT_RESOURCE(hosthelp); }

namespace host {
namespace {

// The pointer turns null by itself when the window is deleted on closing, so show() can tell that
// it has to make a new one.
QPointer<QTextBrowser>& window() {
  static QPointer<QTextBrowser> w;
  return w;
}

void show(int context) {
  const QString page = helpPage(context);
  // A context without a page opens nothing and leaves a window already open on the page it shows.
  if (page.isEmpty()) return;
  if (!window()) {
    auto* w = new QTextBrowser;
    w->setObjectName("hostHelp");
    w->setWindowTitle("Host Help");
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->resize(480, 360);
    window() = w;
  }
  window()->setSource(QUrl(page));
  window()->show();
  window()->raise();
}

}  // namespace

QString helpPage(int context) {
  switch (context) {
    case kHelpMonitor: return "qrc:/hosthelp/monitor.html";
    case kHelpOptions: return "qrc:/hosthelp/options.html";
    case kHelpPasswords: return "qrc:/hosthelp/passwords.html";
    case kHelpPrivileges: return "qrc:/hosthelp/privileges.html";
    default: return QString();
  }
}

void installHostHelp(QWidget* monitor) {
  // A resource in a static library is not registered by itself, so the pages would not be found
  // without this. The helper stands outside the namespace because Q_INIT_RESOURCE cannot be used
  // inside one.
  initHelpPages();
  ztmutilc::setHelpHandler([](int context, QWidget*) { show(context); });
  if (monitor) addHelpKey(monitor, kHelpMonitor);
}

void addHelpKey(QWidget* form, int context) {
  // The form owns the shortcut, so it goes when the form does. It works whichever field of the
  // form's window has the focus.
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), form);
  f1->setContext(Qt::WindowShortcut);
  QObject::connect(f1, &QShortcut::activated, form, [form, context] { ztmutilc::showHelpContext(context, form); });
}

void removeHostHelp() {
  // Taken away before the window closes, so a help key pressed from then on does not open it
  // again.
  ztmutilc::setHelpHandler(nullptr);
  if (window()) window()->close();  // deletes itself
}

QTextBrowser* hostHelpWindow() { return window(); }

void hostSendHelpKey() {
  // A modal dialog comes first because it holds the input while it is open. With neither a dialog
  // nor an active window the key goes nowhere.
  QWidget* target = QApplication::activeModalWidget();
  if (!target) target = QApplication::activeWindow();
  if (!target) return;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

}  // namespace host
