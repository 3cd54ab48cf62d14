#include "terminal/install.h"

#include <QMenu>

#include "session/context.h"
#include "shell/keys.h"
#include "shell/neighbours.h"
#include "terminal/options.h"
#include "terminal/session_terminal.h"
#include "terminal/temu.h"
#include "terminal/textsvc.h"
#include "terminal/view.h"
#include "termsvc/entry.h"
#include "ztutil/conn.h"

namespace terminal {

void installTerminal() {
  installTerminalCore();
  installTextSource();
  shell::neighbours().temuIsEmulationKey = [](uint16_t code) { return temuIsEmulationKey(code); };
  // A key the session's key map or its emulation claims reaches the focused pane once.
  shell::setMappedKeySink([](QObject* target, uint16_t code) {
    if (auto* p = qobject_cast<TerminalPane*>(target)) p->mappedKey(code);
  });
  viewHooks().contextMenu = [](session::SessionContext& c, int menuId, const QPoint& at) {
    if (TerminalWindow* tw = terminalWindowOf(c)) buildTerminalPopup(c, menuId, tw)->popup(at);
  };
  // The scratch pad's send buttons: the pad's lines to the host, then the pad closes.
  viewHooks().sendScratchPad = [](session::SessionContext& c, int crFlag) {
    termsvc::txtSendScratchPad(c, crFlag, [&c] {
      if (viewHooks().frameCommand) viewHooks().frameCommand(c, 33256);
    });
  };
  viewHooks().connected = [](session::SessionContext& c) {
    return c.connection && ztutil::cnctState(c.connection) == 2;
  };
}

}  // namespace terminal
