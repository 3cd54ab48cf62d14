// The automation server's place in the program.
#pragma once

namespace automation {

// Installs the automation server: the listening window and the close of every conversation
// for the shell, the session's automation notifications and the end of a session's
// conversations for the session core, the window bits and the phonebook reload.
void install();

}  // namespace automation
