/*
 * Places or answers a session's call through its connection object, and runs the ten-second timer
 * that bounds the session's start phase. Both connect functions first turn away a record that
 * srecIsDefaultSession recognises, and then need c.connection. The timer carries the context's
 * handle instead of its address. An expired timer, an early stop and a timer that could not start
 * all end in sessStopSessionTimer, which reports the end of the phase.
 */
#include "session/connect.h"

#include "platform/msgbox.h"
#include "session/msgwindow.h"
#include "ztutil/conn.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"
#include "ztutil/timers.h"

namespace session {
namespace {

ztutil::TimerHost* g_timerHost = nullptr;

bool refuseDefault(SessionContext& c) {
  if (!c.record || !srecIsDefaultSession(*c.record)) return false;
  std::string text = ztutil::utilFormatText(584, ztutil::utilText(585), ztutil::utilText(586));
  plat::messageBox(c.ownerWindow, text, ztutil::utilErrorCaption(), plat::MB_ICONSTOP);
  return true;
}

void noteCall(SessionContext& c) {
  if (sessionServices().callStarted)
    sessionServices().callStarted(c);
  else if (c.link)
    ztutil::linkNoteCall(c.link);
}

// The context may have been freed while the timer ran, so its handle is looked up again; a handle
// that is no longer known is ignored.
void timerExpired(uintptr_t data, uint32_t) {
  SessionContext* c = sessFromHandle(uint32_t(data));
  if (c) sessStopSessionTimer(*c);
}

}  // namespace

int sessConnect(SessionContext& c) {
  if (refuseDefault(c)) return CONNECT_REFUSED_DEFAULT;
  // Noted before the connection is looked at, so an attempt that ends in CNCT_NOT_SET_UP is noted
  // too.
  noteCall(c);
  if (!c.connection) return ztutil::CNCT_NOT_SET_UP;
  return ztutil::cnctConnect(c.connection);
}

int sessConnectWith(SessionContext& c, int type, const void* data, size_t size) {
  if (refuseDefault(c)) return CONNECT_REFUSED_DEFAULT;
  if (c.record) {
    if (type == 1 || type == 4) c.record->status |= SSTAT_CONNECT_BY_SCRIPT;
    if (type == 2) c.record->status |= SSTAT_CONNECT_BY_SCRIPT | SSTAT_RECORD_LOGON;
  }
  if (!c.connection) return ztutil::CNCT_NOT_SET_UP;
  // Answer, and answer and hold: the session waits for a call (a listen, a modem's ring, a
  // cabled terminal's port opened) instead of placing one.
  if (type == 8 || type == 16) return ztutil::cnctAnswer(c.connection);
  return ztutil::cnctConnectWith(c.connection, type, data, size);
}

void sessSetTimerHost(ztutil::TimerHost* host) { g_timerHost = host; }
ztutil::TimerHost* sessTimerHost() { return g_timerHost; }

void sessStartSessionTimer(SessionContext& c) {
  // Set before the start is tried: when no timer can run, sessionTimer is 0 and this flag alone
  // makes the stop below report the end of the phase.
  c.sessionTimerPending = true;
  if (!g_timerHost || ztutil::timerStart(g_timerHost, &c.sessionTimer, 10000, timerExpired, c.handle) != 0) {
    c.sessionTimer = 0;
    sessStopSessionTimer(c);  // no timer: the start phase ends at once
  }
}

void sessStopSessionTimer(SessionContext& c) {
  bool ran = c.sessionTimer != 0;
  if (ran) {
    ztutil::timerStop(&c.sessionTimer);
    c.sessionTimer = 0;
  }
  // Both marks are cleared before anyone is told, so a second stop, even one made from within
  // startPhaseOver, finds nothing to do and the phase ends once per start.
  bool pending = c.sessionTimerPending;
  c.sessionTimerPending = false;
  if (ran || pending) {
    if (sessionServices().startPhaseOver)
      sessionServices().startPhaseOver(c);
    else if (c.link)
      ztutil::linkEndStartPhase(c.link);
  }
}

bool sessSessionTimerRunning(const SessionContext& c) { return c.sessionTimer != 0; }

}  // namespace session
