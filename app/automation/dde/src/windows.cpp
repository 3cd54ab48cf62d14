// What the server does with the program's windows: showing them, their state bits, the
// message box a client asks for, and reloading the profile and the phonebook.
#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "autocore/protocol.h"
#include "internal.h"
#include "phonebook/document.h"
#include "session/context.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "shell/dialogs.h"
#include "shell/mainframe.h"
#include "shell/prefs.h"

namespace autodde {

namespace {

QWidget* sessionFrameWidget(session::SessionContext* c) {
  if (!c) return nullptr;
  if (sessionui::CSessDoc* d = sessionui::sessDocument(c)) return d->GetSessionFrame();
  return nullptr;
}

bool showWidget(QWidget* w, long code, bool hideAllowed) {
  if (!w || code < 1 || code > (hideAllowed ? 4 : 3)) return false;
  switch (code) {
    case 1: w->showMaximized(); break;
    case 2: w->showMinimized(); break;
    case 3: w->showNormal(); break;
    case 4: w->hide(); break;
  }
  return true;
}

}  // namespace

bool showProgramWindow(int which, session::SessionContext* c, long code) {
  switch (which) {
    case 0: return showWidget(shell::mainFrame(), code, true);
    case 1: return showWidget(shell::mainFrame() ? shell::mainFrame()->phonebookWindow() : nullptr, code, false);
    default: return showWidget(sessionFrameWidget(c), code, false);
  }
}

int omGetWindowBits(session::SessionContext* c) {
  int bits = 0;
  shell::CMainFrame* f = shell::mainFrame();
  if (f) {
    if (f->isActiveWindow()) bits |= autocore::TV_FRAME_IS_ACTIVE;
    if (f->isMinimized()) bits |= autocore::TV_FRAME_IS_ICONIC;
  }
  if (auto* w = qobject_cast<QMdiSubWindow*>(sessionFrameWidget(c))) {
    if (w->mdiArea() && w->mdiArea()->activeSubWindow() == w) bits |= autocore::TV_SESSION_IS_ACTIVE;
    if (w->isMinimized()) bits |= autocore::TV_SESSION_IS_ICONIC;
  }
  return bits;
}

intptr_t omReloadPhonebook(void*) {
  // The preferences are read again from the profile, the folders list made anew, and the
  // phonebook rebuilt from the folders.
  if (shell::g_profileHandle && *shell::g_profileHandle) {
    shell::ProgramPrefs* p = nullptr;
    if (shell::prefsLoad(*shell::g_profileHandle, &p) == 0 && p) {
      shell::prefsFree(shell::g_prefs);
      shell::g_prefs = p;
    }
  }
  if (phonebook::thePhonebook) phonebook::thePhonebook->Refresh();
  return 0;
}

// The program's message box for a client: dialog 1894 (buttons only) or 1898 (with an entry
// field). Answers 1 for OK or Yes, 0 otherwise; REPLY gets the entry's text.
int messageBoxDialog(int style, bool withEntry, const std::string& caption, const std::string& text,
                     std::string* reply) {
  QWidget* owner = shell::mainFrame();
  auto* d = new shell::ZTDialog(withEntry ? 1898 : 1894, owner);
  d->setWindowTitle(QString::fromStdString(caption));
  auto* icon = new QLabel(d);
  icon->setObjectName("1671");
  icon->setPixmap(d->style()->standardIcon(style == 3 ? QStyle::SP_MessageBoxQuestion : QStyle::SP_MessageBoxInformation)
                      .pixmap(32, 32));
  auto* label = new QLabel(QString::fromStdString(text), d);
  label->setObjectName("1670");
  label->setWordWrap(true);
  auto* small = new QLabel(d);
  small->setObjectName("1677");
  QLineEdit* entry = nullptr;
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(label, 1);
  auto* box = new QVBoxLayout(d);
  box->addLayout(top);
  if (withEntry) {
    entry = new QLineEdit(d);
    entry->setObjectName("1678");
    entry->setMaxLength(255);
    box->addWidget(entry);
  }
  box->addWidget(small);
  // Five push buttons; the style shows the set it needs.
  struct B {
    const char* text;
    int result;
  };
  std::vector<B> shown;
  if (style == 2) shown = {{"OK", 1}, {"Cancel", 2}};
  else if (style == 3) shown = {{"&Yes", 6}, {"&No", 7}};
  else shown = {{"OK", 1}};
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (int i = 0; i < 5; ++i) {
    auto* b = new QPushButton(d);
    b->setObjectName(QString::number(1672 + i));
    if (size_t(i) < shown.size()) {
      b->setText(QString::fromLatin1(shown[size_t(i)].text));
      const int result = shown[size_t(i)].result;
      QObject::connect(b, &QPushButton::clicked, d, [d, result] { d->done(result); });
      if (i == 0) b->setDefault(true);
    } else {
      b->hide();
    }
    buttons->addWidget(b);
  }
  box->addLayout(buttons);
  const int rc = shell::uiDoDialog(d, QString::number(withEntry ? 1898 : 1894), owner);
  if (entry && reply) *reply = entry->text().toStdString();
  delete d;
  return rc == 1 || rc == 6 ? 1 : 0;
}

}  // namespace autodde
