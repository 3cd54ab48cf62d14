// The session dispatcher's services in ZT32: the event sounds, the session and connection logs,
// the connection object's part of a call, the virus scan of received files, the fax manager's
// port, the print results, the panes, and the phonebook's multiple-call queue.
#include "phonebook/calls.h"
#include "phonebook/document.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/fax.h"
#include "session/log.h"
#include "session/msgwindow.h"
#include "session/scanjob.h"
#include "session/terminal_standin.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "sessionui/xferdisplay.h"
#include "shell/globals.h"
#include "shell/prefs.h"
#include "shell/sounds.h"
#include "shell/statbar.h"
#include "terminal/commands.h"
#include "terminal/view.h"
#include "termsvc/backscroll_file.h"
#include "termsvc/printjob.h"
#include "wiring.h"
#include "ztutil/conn.h"

namespace zt32 {
namespace {

sessionui::CSessFrame* frameOf(session::SessionContext& c) {
  sessionui::CSessDoc* d = sessionui::sessDocument(&c);
  return d ? d->GetSessionFrame() : nullptr;
}

// The dispatcher's sound numbers are the program's event sounds, in the same order.
static_assert(int(session::SOUND_DISCONNECT) == int(shell::SND_DISCONNECT));
static_assert(int(session::SOUND_BELL) == int(shell::SND_BELL));
static_assert(int(session::SOUND_FAX_WANTS) == int(shell::SND_FAX_DOWN));

}  // namespace

void wireSessionServices() {
  session::SessionServices& s = session::sessionServices();
  s.playSound = [](session::SessionContext& c, int sound) { shell::playEventSound(&c, sound, shell::g_timerHost); };
  s.writeLog = [](session::SessionContext& c, const std::string& text) { session::sessWriteLogEntry(c, true, text); };
  s.connectionLog = [](session::SessionContext& c, uint32_t text) { session::sessLogConnection(c, text); };
  // A call that came up: the link hears of it, and the backscroll is kept when the session closes.
  s.callStarted = [](session::SessionContext& c) {
    if (c.link) ztutil::linkNoteCall(c.link);
    termsvc::bscSetSaveOnClose(c, true);
  };
  s.startPhaseOver = [](session::SessionContext& c) {
    if (c.link) ztutil::linkEndStartPhase(c.link);
  };
  s.scanFile = [](session::SessionContext& c, const std::string& path) { session::sessStartScan(c, path); };
  s.setRetries = [](session::SessionContext& c, uint32_t retries) {
    // Retries come from the multiple-call queue alone: its calls give up to the next session.
    if (c.connection) {
      ztutil::cnctSetCallRetries(c.connection, int(retries));
      ztutil::cnctSetRunCalls(c.connection, true);
    }
  };
  s.portText = [](session::SessionContext& c) {
    return c.connection ? ztutil::cnctDeviceAssignment(c.connection).portText : std::string();
  };
  s.connectionState = [](session::SessionContext& c) { return c.connection ? int(ztutil::cnctState(c.connection)) : 0; };
  // The connection object's own notices (re-initialise, settings changed ...) are served by the
  // connection layer on the engine thread; the window has nothing more to do for them.
  s.connectionEvent = [](session::SessionContext& c, uint16_t, uint32_t) {
    if (c.msgWindow) plat::postMessage(c.msgWindow, session::MSG_STATUS_CONNECTION, 0, 0);
  };
  s.startFaxTimer = [](uint16_t port) {
    const uint32_t delay = shell::g_prefs && shell::g_prefs->faxDelay ? shell::g_prefs->faxDelay : 1;
    session::faxStartTimer(port, delay);
  };
  s.stopFaxTimer = [] { session::faxStopTimer(); };
  s.faxTimerRunning = [] { return session::faxTimerRunning(); };
  s.faxDelayMs = [] { return shell::g_prefs ? shell::g_prefs->faxDelay : 0u; };
  s.enablePanes = [](session::SessionContext& c, bool on) { terminal::terminalEnablePanes(c, on); };
  s.printResult = [](session::SessionContext& c, uint32_t value) {
    termsvc::printCheckResult(c, termsvc::printRunningJob(c), int(int32_t(value)));
  };
  // The multiple-call queue hears of its sessions through the phonebook window (1204).
  s.phonebook = [](session::SessionContext& c, uint32_t event) {
    // A given-up call (30017): the run stops waiting before the session closes, so the close
    // calls the next session without asking.
    if (event == session::MCALL_GAVE_UP) {
      if (phonebook::thePhonebook && phonebook::thePhonebook->callQueue())
        phonebook::thePhonebook->callQueue()->setWaiting(false);
      return;
    }
    if (shell::g_hwndPhonebook)
      plat::postMessage(shell::g_hwndPhonebook, phonebook::ZTM_CALLQUEUE, plat::WPARAM(event),
                        reinterpret_cast<plat::LPARAM>(&c));
  };
  // Closing a session whose call was up: with the run waiting, its entry is done and, while
  // others are pending, question 3141 decides between ending the run and the next call.
  sessionui::sessDocHooks().callClosed = [](session::SessionContext& c) {
    if (phonebook::thePhonebook && phonebook::thePhonebook->callQueue())
      phonebook::thePhonebook->callQueue()->sessionClosing(&c, true, false);
  };
  session::termApplyHooks().applied = [](session::SessionContext& c) {
    terminal::terminalSettingsApplied(c);
    if (c.msgWindow) plat::postMessage(c.msgWindow, session::MSG_STATUS_REFRESH, 0, 0);
  };
  // The transfer status dialog of a minimised session goes out of sight and comes back.
  sessionui::StatusDialogHooks& sd = sessionui::statusDialogHooks();
  sd.state = [](session::SessionContext& c) {
    sessionui::XferStatusDialog* d = sessionui::xferStatusDialog(c);
    return !d ? 0 : d->isVisible() ? 1 : 2;
  };
  sd.show = [](session::SessionContext& c, bool show) {
    if (sessionui::XferStatusDialog* d = sessionui::xferStatusDialog(c)) {
      if (show) {
        d->setAttribute(Qt::WA_ShowWithoutActivating);
        d->show();
      } else {
        d->hide();
      }
    }
  };
  // Minimised session windows show the preferences' changes in their titles.
  shell::prefsHooks().repaintMinimised = [] {
    for (session::SessionContext* c : session::sessOpenSessions())
      if (sessionui::CSessFrame* f = frameOf(*c); f && f->isMinimized()) f->refreshMinimised();
  };
  terminal::viewHooks().statusChanged = [](session::SessionContext& c) {
    if (sessionui::CSessFrame* f = frameOf(c); f && f->sessStatusBar()) f->sessStatusBar()->refreshAll();
  };
}

void wireCallQueue() {
  if (!phonebook::thePhonebook || !phonebook::thePhonebook->callQueue()) return;
  phonebook::CallQueueHooks& q = phonebook::thePhonebook->callQueue()->hooks;
  // The queue's retries reach the session's connection through its message window (1205).
  q.setRetries = [](void* ctx, int retries) {
    auto* c = static_cast<session::SessionContext*>(ctx);
    if (c && c->msgWindow) plat::postMessage(c->msgWindow, session::MSG_SET_RETRIES, plat::WPARAM(retries), 0);
  };
}

}  // namespace zt32
