#include "sessionui/install.h"
#include <QMdiArea>

#include <ctime>

#include "session/connect.h"
#include "session/editfile.h"
#include "session/log.h"
#include "session/mailbox.h"
#include "session/scanjob.h"
#include "shell/globals.h"
#include "shell/intl.h"
#include "shell/neighbours.h"
#include "shell/prefs.h"
#include "sessionui/sessdoc.h"
#include "shell/mainframe.h"


namespace sessionui {

void installSessionServices() {
  shell::Neighbours& n = shell::neighbours();
  n.mailboxCreate = [] {
    static session::ContextMailboxSessions sessions;
    // The timer host exists once the frame does, before the mailbox is made.
    session::sessSetTimerHost(shell::g_timerHost);
    return session::cobjCreateMailbox(sessions);
  };
  n.mailboxFree = [] {
    session::cobjFreeMailbox();
    session::sessScanShutdown();
  };
  n.mailboxPoll = [] { session::cobjPollTimerProc(true); };
  n.sessEditFile = [](void* ctx, const std::string& path) {
    return session::sessEditFile(static_cast<session::SessionContext*>(ctx), path);
  };
  session::editFileHooks().textViewer = [] { return shell::g_prefs ? shell::g_prefs->textViewer : std::string(); };
  sessionui::installSessionWindows();
  sessionui::sessDocHooks().mdiArea = []() -> QMdiArea* { return shell::mainFrame() ? shell::mainFrame()->mdiClient() : nullptr; };
  session::LogFormats& f = session::sessionLogFormats();
  f.shortDate = [](const std::tm& t) {
    std::string s;
    shell::intlFormatShortDate(s, t);
    return s;
  };
  f.time = [](const std::tm& t) {
    std::string s;
    shell::intlFormatTime(s, t);
    return s;
  };
  f.longDate = [](const std::tm& t) {
    std::string s;
    shell::intlFormatLongDate(s, t);
    return s;
  };
}

}  // namespace sessionui
