// The shell's remaining entries: the fax manager's port given back when the fax manager starts,
// the phonebook window kept inside the frame, the phonebook's call queue once the phonebook
// window exists, and the progress dialog of the backscroll file.
#include <QMdiArea>
#include <QMdiSubWindow>

#include "session/fax.h"
#include "session/msgwindow.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/phonebook_window.h"
#include "termsvc/dialogs.h"
#include "wiring.h"

namespace zt32 {

void wireProgramEntries() {
  shell::Neighbours& n = shell::neighbours();
  n.faxResumeIfWaiting = [] {
    if (!session::faxTimerRunning()) return;
    session::faxStopTimer();
    session::faxWakeManager(session::faxWantedPort());
  };
  n.phonebookKeepInside = [] {
    shell::CMainFrame* f = shell::mainFrame();
    QMdiArea* mdi = f ? f->mdiClient() : nullptr;
    if (!mdi) return;
    for (QMdiSubWindow* w : mdi->subWindowList()) {
      if (!qobject_cast<shell::PhonebookWindow*>(w) || w->isMinimized() || w->isMaximized()) continue;
      QRect r = w->geometry();
      const QRect area = mdi->viewport()->rect();
      r.setSize(r.size().boundedTo(area.size()));
      r.moveLeft(std::clamp(r.left(), 0, std::max(0, area.width() - r.width())));
      r.moveTop(std::clamp(r.top(), 0, std::max(0, area.height() - r.height())));
      w->setGeometry(r);
    }
  };
  // The call queue belongs to the phonebook document, which the first phonebook window makes.
  auto create = n.createPhonebookWindow;
  n.createPhonebookWindow = [create](QWidget* area) {
    QMdiSubWindow* w = create ? create(area) : nullptr;
    wireCallQueue();
    return w;
  };
  termsvc::installBackscrollProgressDialog();
}

}  // namespace zt32
