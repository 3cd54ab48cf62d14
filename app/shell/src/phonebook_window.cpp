/*
 * Joins each phonebook window to a platform window, so that Qt events and posted platform messages
 * both reach one object. Commands from the bars and from WM_COMMAND end in commandHandler, and
 * dropped files go out through the neighbours table. Closing depends on g_appClosing: the
 * phonebook refuses to close unless it is 1, and each window that does close then posts the next
 * step to the main frame. A session window that refuses its close question ends the sequence.
 */
#include "shell/phonebook_window.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLabel>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cstdlib>

#include "platform/system.h"
#include "platform/window.h"
#include "shell/neighbours.h"

#include "shell/globals.h"
#include "shell/mainframe.h"

namespace shell {
PhonebookWindow::PhonebookWindow() {
  // The window class is shared by the whole process, so a second phonebook window must not
  // register it again.
  if (!plat::isClassRegistered("ZTPhoneFrame")) plat::registerClass({"ZTPhoneFrame", plat::objectWindowProc<PhonebookWindow>, 4});
  hwnd_ = plat::createWindow("ZTPhoneFrame", "Phonebook", g_hwndMDIClient);
  if (hwnd_) plat::setWindowUserPtr(hwnd_, this);
  setProperty("hwnd", uint32_t(hwnd_));
  g_hwndPhonebook = hwnd_;
  setAcceptDrops(true);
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
  placeholder_ = body;
  resize(420, 260);
  setWindowIcon(QIcon(QString::fromStdString(plat::programFolder()) + "/icons/phonebook.png"));
  // The lambda reads commandHandler at each command, so the handler may be set or changed after
  // construction.
  if (auto* f = mainFrame())
    f->createPhonebookBars([this](uint32_t c) {
      if (commandHandler) commandHandler(c);
    });
}
PhonebookWindow::~PhonebookWindow() {
  // A widget put in its place takes the placeholder off the window without deleting it.
  if (placeholder_ && placeholder_ != widget()) delete placeholder_;
  if (auto* f = mainFrame()) {
    // The main frame may already point to another phonebook window or to none, so it is cleared
    // only when it still means this one.
    if (f->phonebookWindow() == this) f->setPhonebookWindow(nullptr);
    f->setChildMenus(this, {});
  }
  if (hwnd_) {
    // The pointer back to this object is removed first, so the platform window does not lead to an
    // object that is being destroyed.
    plat::setWindowUserPtr(hwnd_, nullptr);
    plat::destroyWindow(hwnd_);
  }
  if (g_hwndPhonebook == hwnd_) g_hwndPhonebook = 0;
}

plat::LRESULT PhonebookWindow::windowProc(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  switch (msg) {
    case plat::WM_COMMAND:
      // The command id is the low word: 0x00010005 gives 5.
      if (commandHandler) commandHandler(uint32_t(w & 0xFFFF));
      return 0;
    case ZTM_CALLQUEUE:
      if (callQueueHandler) callQueueHandler(w, l);
      return 0;
    case ZTM_RUN_PROGRAM: {
      // The message carries ownership of a malloc'ed text. It is freed here even when no runner
      // takes it, so the sender must not free or reuse it.
      char* text = reinterpret_cast<char*>(l);
      if (text && neighbours().runStartupProgram) neighbours().runStartupProgram(text);
      std::free(text);
      return 0;
    }
    default: return plat::defWindowProc(hwnd_, msg, w, l);
  }
}

void PhonebookWindow::dropFiles(const std::vector<std::string>& files) {
  if (neighbours().sessOpenDroppedSessions) neighbours().sessOpenDroppedSessions(files);
}

void PhonebookWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void PhonebookWindow::dropEvent(QDropEvent* e) {
  std::vector<std::string> files;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
  // A drop with only remote addresses leaves no files and is not accepted.
  if (files.empty()) return;
  e->acceptProposedAction();
  dropFiles(files);
}

void PhonebookWindow::closeEvent(QCloseEvent* e) {
  if (g_appClosing != 1) {
    e->ignore();  // the user cannot close it
    return;
  }
  // Accepting lets WA_DeleteOnClose delete the window later. The bars and the main frame's pointer
  // go now, before the posted close carries on without this window.
  e->accept();
  if (auto* f = mainFrame()) {
    f->destroyPhonebookBars();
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
