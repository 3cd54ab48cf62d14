// The session window's commands that other windows post to it (the phonebook's Connect, Terminal
// (AT) Mode, Ignore Logon Script and Record Logon on a session, the toolbar's buttons). The
// session window names the rest of its commands itself.
#pragma once
#include <cstdint>

namespace shell {

enum : uint32_t {
  ID_TERMINAL_MODE = 33185,
  ID_CONNECT = 33188,
  ID_IGNORE_LOGON = 33189,
  ID_RECORD_LOGON = 33190,
};

}  // namespace shell
