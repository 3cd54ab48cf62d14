#include "zt32/install.h"

#include "autodde/install.h"
#include "keymapui/install.h"
#include "phonebook/install.h"
#include "progsettings/install.h"
#include "run/run.h"
#include "rip/install.h"
#include "sessionui/install.h"
#include "settings/props.h"
#include "terminal/install.h"
#include "wiring.h"

namespace zt32 {

void installProgram() {
  sessionui::installSessionServices();
  keymapui::installKeyMaps();
  phonebook::install();
  progsettings::install();
  settings::install();
  terminal::installTerminal();
  automation::install();
  // The RIPscrip window serves emulation 123 of the terminal object.
  rip::installRip();
  wireTerminalWindow();
  wireSessionSheet();
  wireFrameHooks();
  wireSessionServices();
  wireProgramEntries();
  // The script host, the runner and the stop (after the session windows: the command line
  // keeps their opening of session files).
  automation::installScripting();
}

}  // namespace zt32
