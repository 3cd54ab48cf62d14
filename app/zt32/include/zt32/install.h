// ZT32 put together: the one place that installs every module into the shell's neighbours, the
// session services and seams, the frame hooks of the reopen list, the terminal window into the
// session window, the settings hooks and the phonebook's call queue. The program's main and
// the tests' program fixture both start ZT32 through installProgram.
#pragma once

namespace zt32 {

// Installs every module, in the order they build on each other. Calling it again installs
// the same entries again.
void installProgram();

}  // namespace zt32
