// Script dialogs on the user-interface thread.
#include "host/dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <cstdio>
#include <memory>
#include <mutex>

#include "om/lock.h"
#include "platform/msgbox.h"
#include "platform/sync.h"

namespace automation {
namespace {

// One box's exchange between the script thread and the user-interface thread.
struct BoxState {
  plat::HANDLE done = plat::createEvent({}, true, false);
  bool closed = false;  // the script stopped: the box goes (or never shows)
  QPointer<QDialog> dialog;
  int button = 0;
  bool accepted = false;
  std::string answer;
  ~BoxState() { plat::closeHandle(done); }
};

// Runs the box on the user-interface thread and waits for it as a script wait: true when it
// was answered, false when the script was stopped meanwhile.
template <class Show>
bool runBox(const std::shared_ptr<BoxState>& st, Show show) {
  QObject* anchor = qApp;
  if (!anchor) return false;
  QMetaObject::invokeMethod(anchor, [st, show] {
    if (!st->closed) show(*st);
    plat::setEvent(st->done);
  }, Qt::QueuedConnection);
  omEnterLock();
  int r = omWaitHandle(st->done, plat::INFINITE, omCurrentNode());
  omLeaveLock();
  if (r == 1 || r == 0) return true;
  QMetaObject::invokeMethod(anchor, [st] {
    st->closed = true;
    if (st->dialog) st->dialog->reject();
  }, Qt::QueuedConnection);
  return false;
}

int msgBoxHook(basic::BasContext*, const std::string& text, const std::string& title, int kind) {
  auto st = std::make_shared<BoxState>();
  bool answered = runBox(st, [text, title, kind](BoxState& s) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text));
    box.setObjectName("ScriptMsgBox");
    if (kind == basic::BAS_MB_OKCANCEL) box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    else if (kind == basic::BAS_MB_YESNO) box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else box.setStandardButtons(QMessageBox::Ok);
    s.dialog = &box;
    int r = box.exec();
    s.button = r == QMessageBox::Yes ? plat::IDYES : r == QMessageBox::No ? plat::IDNO
             : r == QMessageBox::Cancel ? plat::IDCANCEL : plat::IDOK;
  });
  if (!answered) return kind == basic::BAS_MB_OK ? plat::IDOK : kind == basic::BAS_MB_YESNO ? plat::IDNO : plat::IDCANCEL;
  return st->button ? st->button : plat::IDCANCEL;
}

bool inputBoxHook(basic::BasContext*, const std::string& prompt, const std::string& title, const std::string& def,
                  std::string* answer) {
  auto st = std::make_shared<BoxState>();
  bool answered = runBox(st, [prompt, title, def](BoxState& s) {
    QInputDialog d;
    d.setObjectName("ScriptInputBox");
    d.setWindowTitle(QString::fromStdString(title));
    d.setLabelText(QString::fromStdString(prompt));
    d.setTextValue(QString::fromStdString(def));
    s.dialog = &d;
    s.accepted = d.exec() == QDialog::Accepted;
    s.answer = d.textValue().toStdString();
  });
  if (!answered || !st->accepted) return false;
  *answer = st->answer;
  return true;
}

std::mutex g_wrapMu;
bool g_wrapped = false;
plat::MessageBoxService g_inner;

int innerBox(const plat::MessageBoxRequest& r) {
  plat::MessageBoxService inner;
  {
    std::lock_guard<std::mutex> g(g_wrapMu);
    inner = g_inner;
  }
  if (inner) return inner(r);
  std::fprintf(stderr, "%s: %s\n", r.caption.c_str(), r.text.c_str());
  return plat::defaultButton(r.style);
}

}  // namespace

void hostInstallDialogs(basic::BasInstance* engine) {
  basic::BasUiHooks hooks;
  hooks.msgBox = msgBoxHook;
  hooks.inputBox = inputBoxHook;
  basic::basSetUiHooks(engine, hooks);
}

void hostWrapMessageBoxes() {
  std::lock_guard<std::mutex> g(g_wrapMu);
  if (g_wrapped) return;
  g_inner = plat::setMessageBoxService(nullptr);
  plat::setMessageBoxService([](const plat::MessageBoxRequest& r) {
    // A box that waits for the user-interface thread must not keep the lock that thread
    // takes before it can show anything.
    OmUnlocked left;
    // Boxes of other threads show on the user-interface thread, one at a time like its own.
    if (qApp && QThread::currentThread() != qApp->thread()) {
      int answer = 0;
      QMetaObject::invokeMethod(qApp, [&answer, &r] { answer = innerBox(r); }, Qt::BlockingQueuedConnection);
      return answer;
    }
    return innerBox(r);
  });
  g_wrapped = true;
}

void hostUnwrapMessageBoxes() {
  std::lock_guard<std::mutex> g(g_wrapMu);
  if (!g_wrapped) return;
  plat::setMessageBoxService(g_inner);
  g_inner = nullptr;
  g_wrapped = false;
}

}  // namespace automation
