// The Session Properties sheet in the session document: Save As, the set-up of a new session,
// the title of a renamed session's windows, and the Terminal page's Font Setup, which belongs
// to the session's terminal window.
#include "session/msgwindow.h"
#include "session/terminal_standin.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "settings/props.h"
#include "termdialogs/colour_dialog.h"
#include "terminal/commands.h"
#include "terminal/fontsetup.h"
#include "terminal/view.h"
#include "wiring.h"

namespace zt32 {

void autoSnap(session::SessionContext& c) {
  const int snap = terminal::terminalLayoutOption(c, terminal::LayoutOption::AutoSize);
  if (auto* d = snap ? sessionui::sessDocument(&c) : nullptr)
    if (auto* f = d->GetSessionFrame()) f->snapToTerminal(snap == 2);
}

void wireSessionSheet() {
  sessionui::SessDocHooks& h = sessionui::sessDocHooks();
  h.saveAs = [](session::SessionContext& c, int interactive) { return settings::propSaveSessionAs(&c, interactive); };
  h.setUpNew = [](session::SessionContext& c, const std::string& title, int interactive) {
    // A new session named by its caller is named at once; otherwise the user sets it up.
    if (!title.empty() || !interactive) return settings::propRenameSession(0, &c, 1, title);
    return settings::propShowSessionProperties(0, &c, 0, 1) == 1 ? 1 : 0;
  };
  settings::documentHooks().setTitle = [](session::SessionContext& c, const std::string& name) {
    if (auto* d = sessionui::sessDocument(&c))
      if (auto* f = d->GetSessionFrame()) f->setSessionTitle(QString::fromStdString(name));
  };
  settings::TerminalHooks& th = settings::terminalHooks();
  // The Terminal page's "Track terminal cursor" and the Mouse page's actions are the window
  // layout's items 514-516, which the session saves with its other settings.
  using terminal::LayoutOption;
  th.trackCursor = [](session::SessionContext& c) { return terminal::terminalLayoutOption(c, LayoutOption::TrackCursor); };
  th.setTrackCursor = [](session::SessionContext& c, int on) {
    terminal::terminalSetLayoutOption(c, LayoutOption::TrackCursor, on ? 1 : 0);
  };
  th.dblClickAction = [](session::SessionContext& c) {
    return terminal::terminalLayoutOption(c, LayoutOption::DblClickAction);
  };
  th.setDblClickAction = [](session::SessionContext& c, int v) {
    terminal::terminalSetLayoutOption(c, LayoutOption::DblClickAction, v);
  };
  th.rightClickAction = [](session::SessionContext& c) {
    return terminal::terminalLayoutOption(c, LayoutOption::RightClickAction);
  };
  th.setRightClickAction = [](session::SessionContext& c, int v) {
    terminal::terminalSetLayoutOption(c, LayoutOption::RightClickAction, v);
  };
  // Font Setup is offered while the session has a terminal window.
  // Auto snap: with it on, the frame takes the terminal's size at the font chosen (the width
  // alone for "Horizontal only").
  th.fontDialog = [](QWidget* owner, session::SessionContext& c) {
    int rc = terminal::fontSetupDialog(owner, c);
    // The automatic font size: the font that fits the window, at once.
    if (auto* w = terminal::terminalWindowOf(c); w && w->fitFontToWindow()) rc = 1;
    autoSnap(c);
    return rc;
  };
  // Color Setup's choice shows at once: the terminal's colours are worked out again and the
  // window repaints (the sheet's OK then commits the block with the rest of the page).
  th.colorDialog = [](QWidget* owner, session::SessionContext& c) {
    const int rc = termdialogs::tdlgRunColourSetup(c, owner);
    if (rc == 1) terminal::terminalColoursChanged(c);
    return rc;
  };
  // The sheet's Cancel takes the colours back with the rest of the working settings.
  th.cancelSettings = [](session::SessionContext& c) {
    session::temuCancelSettings(c);
    terminal::terminalColoursChanged(c);
    return 1;
  };
  th.fontDialogOffered = [](session::SessionContext& c) {
    auto& hasView = session::sessionServices().hasView;
    return hasView && hasView(c);
  };
}

}  // namespace zt32
