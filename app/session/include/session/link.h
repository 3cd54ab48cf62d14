// The headless part of opening and closing a session: the message window, the engine thread and
// its link, the emulation, the line objects the engine made, the scrolling sizes and the
// terminal settings; and, at the close, the same taken down in order.
#pragma once
#include "session/context.h"

namespace session {

// 1 when the session's link stands. On a failure the engine is stopped again, `startFailed` is
// set and 0 given; the caller frees the context. Settings the engine refuses set `startFailed`
// but the link stands.
int sessStartLink(SessionContext& c, plat::HWND parent = 0);
void sessStopLink(SessionContext& c);

}  // namespace session
