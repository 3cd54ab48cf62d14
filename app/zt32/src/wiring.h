// The program's wiring, one concern a file: each hands one module's entries to the modules
// around it.
#pragma once

namespace zt32 {

void wireTerminalWindow();  // the terminal window into the session window
void wireSessionSheet();    // the Session Properties sheet into the session document
void wireFrameHooks();      // the session frames into the list of sessions open at exit
void wireSessionServices(); // the session dispatcher's services
void wireCallQueue();       // the phonebook's multiple-call queue (once the phonebook exists)
void wireProgramEntries();  // the shell's remaining entries (fax manager, phonebook window)

}  // namespace zt32
