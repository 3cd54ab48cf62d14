#include "shell/phonebook_window.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLabel>

#include "platform/system.h"

#include "shell/globals.h"
#include "shell/mainframe.h"

namespace shell {

PhonebookWindow::PhonebookWindow() {
  setObjectName("ZTPhoneFrame");
  setWindowTitle("Phonebook");
  // No close button: the phonebook window lives as long as the program.
  setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* body = new QLabel("The phonebook lists the session files of the phonebook folders.", this);
  body->setObjectName("PhonebookView");
  body->setAlignment(Qt::AlignCenter);
  body->setMargin(12);
  setWidget(body);
  resize(420, 260);
  setWindowIcon(QIcon(QString::fromStdString(plat::programFolder()) + "/icons/phonebook.png"));
}
PhonebookWindow::~PhonebookWindow() {
  if (auto* f = mainFrame(); f && f->phonebookWindow() == this) f->setPhonebookWindow(nullptr);
}

void PhonebookWindow::closeEvent(QCloseEvent* e) {
  if (g_appClosing != 1) {
    e->ignore();  // the user cannot close it
    return;
  }
  e->accept();
  if (auto* f = mainFrame()) {
    f->setPhonebookWindow(nullptr);
    f->postClose();
  }
}

SessionWindowBase::SessionWindowBase() { setAttribute(Qt::WA_DeleteOnClose); }

void SessionWindowBase::closeEvent(QCloseEvent* e) {
  if (!queryClose()) {
    e->ignore();
    // A cancelled save question stops the close sequence and leaves no flag behind, so a
    // later Exit or Close All starts afresh.
    g_appClosing = 0;
    if (auto* f = mainFrame()) f->clearCloseSessionsOnly();
    return;
  }
  e->accept();
  if (g_appClosing == 1)
    if (auto* f = mainFrame()) f->postClose();
}

}  // namespace shell
