#include "zt32/install.h"

#include "autodbus/bus.h"
#include "autodde/install.h"
#include "edit/projectdlg.h"
#include "learn/learn.h"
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
  // Script sources in the script editor, projects in the project editor.
  automation::installScriptEditing();
  // The automation objects on the session bus.
  automation::installBus();
  // The script recorder (its events come among the automation notifications).
  automation::installRecorder();
}

}  // namespace zt32
