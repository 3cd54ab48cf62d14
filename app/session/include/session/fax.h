// Waking the fax manager when a session gives back the port it wants: a DDE conversation with
// service "FAXDSK", topic "Control": its "Status" asked, and "GoActive" when it waits.
#pragma once
#include <cstdint>
#include <string>

namespace session {

// The status the manager answered last (trimmed), empty when none answered. CLEAR clears the
// wanted port once the manager answered the connect.
std::string faxWakeManager(int clear);

// The answer delay after a port was given back (on the session timers' host): when it expires
// the manager is woken.
void faxStartTimer(uint16_t port, uint32_t delayMs);
void faxStopTimer();
bool faxTimerRunning();

}  // namespace session
