// Puts the program's settings dialogs into the shell: Program Properties, Dialing Properties,
// the modem set-up and the Global Defaults wizard.
#pragma once

namespace progsettings {

void install();

}  // namespace progsettings
