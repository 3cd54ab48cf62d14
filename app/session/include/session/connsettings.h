// A session's line: the device by its display name (item 25) and set-up module (833), the port
// (26) and the destination (29: a Telnet host and port, or telephone numbers), handed to the
// connection object the engine made, and written back when they changed.
#pragma once
#include <string>

#include "session/connsettings_types.h"
#include "session/context.h"

namespace session {

enum : uint32_t { ITEM_LINK_TYPE = 16, ITEM_DEVICE = 25, ITEM_PORT = 26, ITEM_DESTINATION = 29, ITEM_SETUP_MODULE = 833 };


// Reads the items (bounded) into the context and hands them to its connection object.
int sessLoadConnectionSettings(SessionContext& c);
// Changes the line of a session (the Connection page and automation use it).
int sessSetConnectionSettings(SessionContext& c, const ConnectionSettings& s);
const ConnectionSettings& sessGetConnectionSettings(const SessionContext& c);
// The line as a part of the session's save: changed since stored, written, put back.
bool sessConnectionModified(const SessionContext& c);
int sessSaveConnectionSettings(SessionContext& c, bool all);
void sessForgetConnectionSettings(SessionContext& c);

}  // namespace session
