// The terminal window in the session window: the view the frame hosts, the frame's commands
// that end in it, and the seams of the session window's commands.
#include "platform/window.h"
#include "sessionui/sessframe.h"
#include "sessionui/termview.h"
#include "terminal/commands.h"
#include "terminal/fontsetup.h"
#include "terminal/view.h"
#include "wiring.h"

namespace zt32 {
namespace {

sessionui::CSessFrame* frameOf(QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* f = qobject_cast<sessionui::CSessFrame*>(w)) return f;
  return nullptr;
}

}  // namespace

void wireTerminalWindow() {
  sessionui::TerminalViewHooks& h = sessionui::terminalViewHooks();
  h.create = [](sessionui::CSessFrame&, session::SessionContext& c, QWidget* parent) {
    return terminal::createTerminalWindow(c, parent);
  };
  h.command = terminal::terminalViewCommand;
  h.enabled = terminal::terminalViewCommandEnabled;
  h.emulationName = terminal::terminalEmulationName;
  h.fittingSize = terminal::terminalFittingSize;
  h.detach = terminal::terminalDetach;
  // Commands the panes raise go to their session frame, as posted WM_COMMAND.
  terminal::viewHooks().frameCommand = [](session::SessionContext& c, uint32_t id) {
    terminal::TerminalWindow* tw = terminal::terminalWindowOf(c);
    if (sessionui::CSessFrame* f = tw ? frameOf(tw) : nullptr)
      plat::postMessage(f->hwnd(), plat::WM_COMMAND, plat::WPARAM(id), 0);
  };
  // A new screen size: with Auto snap on, the frame takes the size that shows it.
  terminal::viewHooks().screenResized = autoSnap;

  sessionui::SessionSeams& s = sessionui::sessionSeams();
  s.temuClearScreen = terminal::terminalClearScreen;
  s.temuReset = terminal::terminalReset;
  s.fontSetupDialog = [](session::SessionContext& c, QWidget* owner) { return terminal::fontSetupDialog(owner, c); };
  s.swIsScratchPadShown = terminal::terminalScratchPadShown;
  s.swShowScratchPad = terminal::terminalShowScratchPad;
  s.swIsFrameShown = terminal::terminalFrameShown;
  s.swShowFrame = terminal::terminalShowFrame;
  s.swIsScrollPaused = terminal::terminalScrollPaused;
  s.swSetScrollPaused = terminal::terminalSetScrollPaused;
  s.swSwitchPane = [](session::SessionContext& c, int next) { terminal::terminalSwitchPane(c, next != 0); };
  s.editCommand = terminal::terminalEditCommand;
  s.editEnabled = terminal::terminalEditEnabled;
}

}  // namespace zt32
