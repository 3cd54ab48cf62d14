// The RIPscrip window's place in the program: the graphics emulation object of emulation 123
// and the answer to the engine's "graphics text pending".
#pragma once

namespace rip {

// Registers the maker of the graphics emulation object and the session's graphics-text service.
void installRip();

}  // namespace rip
