/*
 * Connects the session code to the shell by filling the shell's neighbour table and several hook
 * tables with lambdas. It also saves the list of open sessions into the program preferences and
 * opens them again from there. The frame hooks supply each session's window details on saving and
 * apply them on restoring.
 */
#include "sessionui/install.h"
#include <QMdiArea>

#include <ctime>

#include "engine/engine.h"
#include "session/connect.h"
#include "session/editfile.h"
#include "session/log.h"
#include "session/mailbox.h"
#include "session/scanjob.h"
#include "shell/globals.h"
#include "shell/intl.h"
#include "shell/neighbours.h"
#include "shell/prefs.h"
#include "sessionui/protocols.h"
#include "sessionui/sessdoc.h"
#include "sessionui/xferdisplay.h"
#include "shell/mainframe.h"


namespace sessionui {

// One shared set, made on first use. Its members may be unset, so callers test them before
// calling.
FrameHooks& frameHooks() {
  static FrameHooks hooks;
  return hooks;
}

// Returns the number of sessions written. With none open it still stores an empty list, which
// replaces the earlier one.
int sessSaveOpenSessions(int mode) {
  shell::ProgramPrefs* p = shell::g_prefs;
  if (!p || p->restoreSessions != 2) return 0;  // option 1: neither written nor read
  (void)mode;
  std::vector<session::OpenSessionEntry> entries;
  for (session::SessionContext* c : session::sessOpenSessions()) {
    session::OpenSessionEntry e;
    // A session the hook cannot describe is left out of the list.
    if (!frameHooks().describe || !frameHooks().describe(*c, e)) continue;
    if (c->record) {
      // The root folder becomes "" so that "/" and "a" give "/a" and not "//a"; "/home/u" gives
      // "/home/u/a".
      e.path = (c->record->folder == "/" ? "" : c->record->folder) + "/" + c->record->fileName;
      e.name = c->record->sessionName;
    }
    entries.push_back(e);
  }
  p->openSessions = session::openListEncode(entries);
  // Flags the list as changed in the preferences.
  p->changeBits |= shell::PCB_OPEN_SESSIONS;
  return int(entries.size());
}

// Returns how many sessions opened; one that fails does not stop the rest.
int sessRestoreOpenSessions() {
  shell::ProgramPrefs* p = shell::g_prefs;
  if (!p || p->restoreSessions != 2 || p->openSessions.empty()) return 0;
  int opened = 0;
  for (const session::OpenSessionEntry& e : session::openListDecode(p->openSessions)) {
    void* ctx = shell::neighbours().sessOpen(e.path, e.name, false);
    if (!ctx) continue;  // the open reports its own errors
    ++opened;
    // Placing needs the opened session's context, so it follows the open. The cast relies on
    // sessOpen returning a SessionContext.
    if (frameHooks().place) frameHooks().place(*static_cast<session::SessionContext*>(ctx), e);
  }
  return opened;
}

// The lambdas read the preferences, timer host and main frame when called, not now, so these may
// still be null at this point.
void installSessionServices() {
  engine::registerKeyTables();  // the keyboard editor's default keys come from them
  shell::Neighbours& n = shell::neighbours();
  n.saveOpenSessions = [] { return sessSaveOpenSessions(1); };
  n.reopenSessions = [] { return sessRestoreOpenSessions(); };
  n.mailboxCreate = [] {
    // Static, so the object outlasts this call and a repeated create uses the same one.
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
  sessionui::installTransferDisplay();
  n.xferShowProtocolSettings = [](QWidget* owner, void* ctx, int second, int protocol) {
    // The context arrives untyped and may be null, which answers -1. Note that the target function
    // takes SECOND as a bool.
    return ctx ? xferShowProtocolSettings(owner, *static_cast<session::SessionContext*>(ctx), second != 0, protocol) : -1;
  };
  sessionui::sessDocHooks().mdiArea = []() -> QMdiArea* { return shell::mainFrame() ? shell::mainFrame()->mdiClient() : nullptr; };
  // A reference to the shared formats, so the assignments below take effect for the session log
  // directly.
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
