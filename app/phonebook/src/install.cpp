#include "phonebook/install.h"

#include <QApplication>
#include <QMdiArea>
#include <QMenu>

#include "phonebook/calls.h"
#include "phonebook/document.h"
#include "phonebook/framemenu.h"
#include "phonebook/filter.h"
#include "phonebook/placement.h"
#include "phonebook/details.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/phonebook_window.h"
#include "shell/prefs.h"

namespace phonebook {

void install() {
  auto& n = shell::neighbours();
  n.createPhonebookWindow = [](QWidget* area) -> QMdiSubWindow* {
    auto* mdi = qobject_cast<QMdiArea*>(area);
    if (!mdi) return nullptr;
    // The document lives as long as the program; it is made once, before any session opens,
    // and goes at the program's end (phonebookDestroy).
    if (!thePhonebook) {
      // A large phonebook fills the window after it shows, as its files are read.
      auto* doc = new ZTPhonebook(qApp, true);
      doc->watchFolders();
    }
    auto* w = new shell::PhonebookWindow;
    auto* content = new PhoneFrameContent(thePhonebook, w);
    w->setWidget(content);
    w->commandHandler = [content](uint32_t id) { phoneFrameRunCommand(*content, id); };
    w->callQueueHandler = [](plat::WPARAM wp, plat::LPARAM lp) {
      if (thePhonebook && thePhonebook->callQueue()) thePhonebook->callQueue()->onEvent(int(wp), reinterpret_cast<void*>(lp));
    };
    if (auto* f = shell::mainFrame()) {
      // The Window menu is the frame's own, with its list of the open windows.
      QList<QMenu*> menus = buildPhonebookMenus(content, w);
      for (QMenu*& m : menus)
        if (m->title() == QLatin1String("&Window") && f->windowMenu()) m = f->windowMenu();
      f->setChildMenus(w, menus);
    }
    mdi->addSubWindow(w);
    restorePhonebookPlacement(w, content, mdi);
    keepPhonebookPlacement(w, content);
    return w;
  };
  n.phonebookRefresh = [] {
    if (thePhonebook) thePhonebook->Refresh();
  };
  n.phonebookDestroy = [] { delete thePhonebook; };
  auto& p = shell::prefsHooks();
  p.applyViewMode = [](int mode) {
    if (thePhonebook) thePhonebook->SetMode(uint16_t(mode));
  };
  p.phonebookExists = [] { return thePhonebook != nullptr; };
  p.loadCriteria = pbfLoadCriteria;
  p.freeCriteria = pbfFreeCriteria;
}

}  // namespace phonebook
