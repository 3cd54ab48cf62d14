// A session's line: the device by its display name (item 25) and set-up module (833), the port
// (26) and the destination (29: a Telnet host and port, or telephone numbers), handed to the
// connection object the engine made, and written back when they changed.
#pragma once
#include <string>

#include "session/connsettings_types.h"
#include "session/context.h"

namespace session {

enum : uint32_t { ITEM_LINK_TYPE = 16, ITEM_DEVICE = 25, ITEM_PORT = 26, ITEM_DESTINATION = 29, ITEM_SETUP_MODULE = 833 };
// The device as recorded by the device list, the dialing data and the call settings.
enum : uint32_t {
  ITEM_AREA_CODE = 28, ITEM_COUNTRY = 32, ITEM_PHONE_NUMBER = 784, ITEM_AREA_CODE2 = 794, ITEM_COUNTRY2 = 795,
  ITEM_DIAL_FLAGS = 796, ITEM_DIAL_METHOD = 797, ITEM_PORT_TEXT = 832, ITEM_PORT_LABEL = 834, ITEM_DEVICE_NAME = 835,
  ITEM_TAPI_ZERO = 4241, ITEM_TAPI_LINE = 4245, ITEM_CARRIER_WAIT = 4260, ITEM_RETRIES = 4261,
  ITEM_RETRY_INTERVAL = 4262, ITEM_CALLBACK = 4263, ITEM_EXTRA_COMMANDS = 4264,
};


// Reads the items (bounded) into the context and hands them to its connection object.
int sessLoadConnectionSettings(SessionContext& c);
// Changes the line of a session (the Connection page and automation use it).
int sessSetConnectionSettings(SessionContext& c, const ConnectionSettings& s);
const ConnectionSettings& sessGetConnectionSettings(const SessionContext& c);
// The line as a part of the session's save: changed since stored, written, put back.
bool sessConnectionModified(const SessionContext& c);
int sessSaveConnectionSettings(SessionContext& c, bool all);
void sessForgetConnectionSettings(SessionContext& c);
// Takes the settings back from the session's connection object (after the settings dialogs
// changed it), so the next save writes them; nothing without a connection object.
void sessCaptureConnectionSettings(SessionContext& c);

}  // namespace session
