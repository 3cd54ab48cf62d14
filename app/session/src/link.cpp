#include "session/link.h"

#include "session/connsettings.h"
#include "session/msgwindow.h"
#include "session/terminal_standin.h"
#include "ztutil/conn.h"

namespace session {
namespace {

TerminalStandIn* term(SessionContext& c) { return static_cast<TerminalStandIn*>(c.terminal); }

int failStart(SessionContext& c) {
  c.startFailed = 1;
  if (c.channel && c.channel->engineWindow) engStopEngine(c.channel, c.msgWindow);
  return 0;
}

}  // namespace

int sessStartLink(SessionContext& c, plat::HWND parent) {
  if (!c.channel) return 0;
  if (!c.msgWindow && !sessCreateMsgWindow(c, parent)) return 0;
  c.channel->stopped = 0;
  if (!engStartEngine(c.channel, c.msgWindow, engPrioritySetting())) return failStart(c);
  // The engine thread made the port, link and connection objects; the session takes them.
  c.link = ztutil::linkFindByClient(c.msgWindow);
  c.connection = c.link ? ztutil::cnctFromLink(c.link) : nullptr;
  // The session ends every call's start phase (at once, or once its logon task is under way), so
  // the host's first text can wait for the logon task.
  if (c.link) ztutil::linkHoldStartPhase(c.link, true);
  if (c.connection && c.sessionFile) ztutil::cnctSetSessionFile(c.connection, c.sessionFile);
  if (c.connection) {
    // Settings made before the line existed (a new session set up in its sheet) stay: the
    // file's are read for what they leave out, then those go to the line over them.
    const bool edited = sessConnectionModified(c);
    const ConnectionSettings kept = c.connSettings;
    sessLoadConnectionSettings(c);
    if (edited) sessSetConnectionSettings(c, kept);
  }
  if (!c.terminal) {
    auto t = termCreate(c);
    c.terminal = t.release();
  }
  if (!termStartEmulation(c)) return failStart(c);
  const int32_t lines = c.record ? srecGetBackscrollLines(*c.record) : 250;
  if (c.record) termSetJumpScroll(c, srecGetJumpScroll(*c.record));
  if (!termSetBackscrollSize(c, uint32_t(lines > 0 ? lines : 0) * 80u)) return failStart(c);
  if (!termApplySettings(c)) c.startFailed = 1;
  if (sessionServices().terminalStarted) sessionServices().terminalStarted(c);
  return 1;
}

void sessStopLink(SessionContext& c) {
  if (sessionServices().terminalStopping) sessionServices().terminalStopping(c);
  if (TerminalStandIn* t = term(c)) {
    delete t;
    c.terminal = nullptr;
  }
  c.link = nullptr;
  c.connection = nullptr;
  if (c.channel && c.channel->engineWindow) engStopEngine(c.channel, c.msgWindow, [](plat::Msg& m) {
      plat::dispatchMessage(m);
    });
}

}  // namespace session
