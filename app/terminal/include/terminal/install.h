// Installs the terminal window into the session core and the session window: the core hooks
// (terminal object, layout) and, with the GUI, the session view the frame hosts.
#pragma once

namespace terminal {

void installTerminalCore();  // no widgets
void installTerminal();      // the core and the view (ZT32)

}  // namespace terminal
