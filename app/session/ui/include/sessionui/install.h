// Puts the session core's entries into the shell's table of neighbours: the CommObj mailbox and
// its poll, the scan shut-down at exit, opening files in the text viewer, the regional formats
// of the session log. Called once before the program starts.
#pragma once

#include <functional>

#include "session/context.h"
#include "session/openlist.h"

namespace sessionui {

void installSessionServices();

// What the reopen list needs of the session windows: a session's frame state and normal rectangle
// (false when it has no frame), and putting a reopened session's frame back.
struct FrameHooks {
  std::function<bool(session::SessionContext&, session::OpenSessionEntry&)> describe;
  std::function<void(session::SessionContext&, const session::OpenSessionEntry&)> place;
};
FrameHooks& frameHooks();

// The list of sessions open at exit, into the preferences (reopen option 2 only); and back at start.
int sessSaveOpenSessions(int mode);
int sessRestoreOpenSessions();

}  // namespace sessionui
