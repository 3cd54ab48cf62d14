// Connecting a session: a plain call or one of a connection type, the default session refused;
// and the 10-second session timer that ends the start phase of a call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "session/context.h"

namespace ztutil {
class TimerHost;
}

namespace session {

enum : int { CONNECT_REFUSED_DEFAULT = 15 };

// The connection object's status (0 connected or under way), or 15 for the default session.
int sessConnect(SessionContext& c);
// Types 1 (terminal mode) and 4 (ignore the logon script) mark a call started by a script;
// type 2 (record a new logon script) marks both.
int sessConnectWith(SessionContext& c, int type, const void* data = nullptr, size_t size = 0);

// The timer host the session timers run on (the main frame's).
void sessSetTimerHost(ztutil::TimerHost* host);
ztutil::TimerHost* sessTimerHost();
void sessStartSessionTimer(SessionContext& c);
void sessStopSessionTimer(SessionContext& c);
bool sessSessionTimerRunning(const SessionContext& c);

}  // namespace session
