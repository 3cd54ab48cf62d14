/*
 * Keeps a session's script state in its record: the running script's name, a count of scripts and
 * several status bits. sessScriptStartedOrEnded is the centre: it derives SSTAT_SCRIPT from the
 * count and, when the last script ends, closes the connect step. Without a record, reads give
 * false or an empty name and writes do nothing.
 */
#include "session/scriptstate.h"

#include "platform/window.h"
#include "session/connect.h"
#include "session/msgwindow.h"
#include "ztutil/conn.h"

namespace session {
namespace {

bool statusBit(const SessionContext& c, uint32_t bit) { return c.record && (c.record->status & bit); }

void setStatusBit(SessionContext& c, uint32_t bit, bool on) {
  if (!c.record) return;
  if (on)
    c.record->status |= bit;
  else
    c.record->status &= ~bit;
}

// sessGetRunningScript returns a reference, so the empty answer needs an object that outlives the
// call.
const std::string kNone;

}  // namespace

void sessSetRunningScript(SessionContext& c, const std::string& name) {
  if (c.record) c.record->runningScript = name;
}

const std::string& sessGetRunningScript(const SessionContext& c) { return c.record ? c.record->runningScript : kNone; }

void sessScriptStartedOrEnded(SessionContext& c, bool started) {
  if (!c.record) return;
  SessionRecord& r = *c.record;
  if (started) {
    ++r.scriptCount;
    // Step 2 records that a script took part in the connect; only from there does the last end
    // post MSG_CONNECT.
    if (c.connectStep == 1) c.connectStep = 2;
  } else if (r.scriptCount > 0) {
    --r.scriptCount;
  }
  // Scripts can overlap: after two starts and one end the count is 1 and the bit stays set, and
  // the second end clears it.
  setStatusBit(c, SSTAT_SCRIPT, r.scriptCount != 0);
  if (!started && r.scriptCount == 0) {
    // The last script is over: nothing is left to take the host's text that its holds kept
    // back (its own, or the start phase of the call it logged on to).
    if (c.link) ztutil::linkSetStatusBit(c.link, ztutil::LINK_REMOTE_HOLD, false);
    sessStopSessionTimer(c);
    if (c.connectStep == 2 && c.msgWindow) plat::postMessage(c.msgWindow, MSG_CONNECT, 0, 0);
    c.connectStep = 0;
    r.runningScript.clear();
  }
  if (sessionServices().statusBar) sessionServices().statusBar(c, MSG_STATUS_REFRESH, 0, 0);
}

bool sessIsScriptRunning(const SessionContext& c) { return statusBit(c, SSTAT_SCRIPT); }

void sessStopScripts(SessionContext& c) {
  // Neither the count nor the bit is changed here; they follow when the ends are reported to
  // sessScriptStartedOrEnded.
  if (!sessIsScriptRunning(c)) return;
  SessionServices& s = sessionServices();
  if (s.stopScripts) s.stopScripts(c);
  if (s.endScriptConversations) s.endScriptConversations(c);
}

bool sessIsConnectByScript(const SessionContext& c) { return statusBit(c, SSTAT_CONNECT_BY_SCRIPT); }
void sessSetConnectByScript(SessionContext& c, bool on) { setStatusBit(c, SSTAT_CONNECT_BY_SCRIPT, on); }
bool sessIsLogonRecordPending(const SessionContext& c) { return statusBit(c, SSTAT_RECORD_LOGON); }
void sessSetLogonRecordPending(SessionContext& c, bool on) { setStatusBit(c, SSTAT_RECORD_LOGON, on); }
bool sessIsRecorderPaused(const SessionContext& c) { return statusBit(c, SSTAT_RECORDER_PAUSED); }
void sessSetRecorderPaused(SessionContext& c, bool on) { setStatusBit(c, SSTAT_RECORDER_PAUSED, on); }
bool sessGetAutoDownloadOverride(const SessionContext& c) { return statusBit(c, SSTAT_NO_AUTODOWNLOAD); }
void sessSetAutoDownloadOverride(SessionContext& c, bool on) { setStatusBit(c, SSTAT_NO_AUTODOWNLOAD, on); }

}  // namespace session
