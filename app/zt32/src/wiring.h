// The program's wiring, one concern a file: each hands one module's entries to the modules
// around it.
#pragma once

namespace session {
struct SessionContext;
}

namespace zt32 {

void wireTerminalWindow();  // the terminal window into the session window
void wireSessionSheet();    // the Session Properties sheet into the session document
void wireFrameHooks();      // the session frames into the list of sessions open at exit
void wireSessionServices(); // the session dispatcher's services
void wireCallQueue();       // the phonebook's multiple-call queue (once the phonebook exists)
void wireProgramEntries();  // the shell's remaining entries (fax manager, phonebook window)

// Auto snap: with the session's automatic window size on, its frame takes the size that shows
// the whole terminal (only the width for "Horizontal only").
void autoSnap(session::SessionContext& c);

}  // namespace zt32
