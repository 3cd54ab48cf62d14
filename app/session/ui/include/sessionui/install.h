// Puts the session core's entries into the shell's table of neighbours: the CommObj mailbox and
// its poll, the scan shut-down at exit, opening files in the text viewer, the regional formats
// of the session log. Called once before the program starts.
#pragma once

namespace sessionui {
void installSessionServices();
}
