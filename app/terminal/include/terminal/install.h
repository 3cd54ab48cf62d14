// Installs the terminal window's own entries: the core hooks of the session (terminal object,
// layout), the text source of the text services, the emulation's key claims and the pop-up
// menu of the panes. What the session window calls of the terminal window is in commands.h;
// the program hands it over.
#pragma once

namespace terminal {

void installTerminalCore();  // no widgets
void installTerminal();      // the core and the window's own hooks (ZT32)

}  // namespace terminal
