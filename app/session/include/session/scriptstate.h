// What a session knows of the scripts and automation clients that drive it: how many run, the
// name of the one running, the status bits scripts set (connect by script, logon recording, a
// paused recorder, the automatic-download override) and the stop. The script host and the
// automation server install the stop's two halves in sessionServices().
#pragma once
#include <string>

#include "session/context.h"

namespace session {

// Stores the name of the script or program running for the session; empty clears it.
void sessSetRunningScript(SessionContext& c, const std::string& name);
const std::string& sessGetRunningScript(const SessionContext& c);

// A script (or a conversation bound to the session) began or ended. Started: one more counts,
// and a connect that waits for its pre-connection program (step 1) now waits for this script
// (step 2). Ended: one fewer (never below 0); when none is left, a waiting connect goes on
// (MSG_CONNECT posted to the session's message window), the step returns to 0 and the running
// name is cleared. Status bit SSTAT_SCRIPT follows the count; the status bar refreshes.
void sessScriptStartedOrEnded(SessionContext& c, bool started);
bool sessIsScriptRunning(const SessionContext& c);

// Stops the session's scripts (the script host) and ends its script conversations (the
// automation server), when a script runs.
void sessStopScripts(SessionContext& c);

bool sessIsConnectByScript(const SessionContext& c);
void sessSetConnectByScript(SessionContext& c, bool on);
bool sessIsLogonRecordPending(const SessionContext& c);
void sessSetLogonRecordPending(SessionContext& c, bool on);
bool sessIsRecorderPaused(const SessionContext& c);
void sessSetRecorderPaused(SessionContext& c, bool on);
// True while automatic downloads are held off for the session.
bool sessGetAutoDownloadOverride(const SessionContext& c);
void sessSetAutoDownloadOverride(SessionContext& c, bool on);

}  // namespace session
