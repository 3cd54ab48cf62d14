// The session core's hooks into the terminal window: the terminal object is made when the
// emulation runs, takes every screen notification and stops with the engine; the layout is
// loaded with the session and saved with it.
#include "terminal/session_terminal.h"

#include "session/context.h"
#include "session/msgwindow.h"
#include "session/save.h"
#include "session/terminal_standin.h"
#include "terminal/install.h"
#include "terminal/view.h"

namespace terminal {

// Returns the session's terminal object and makes it only when create is set and the session is
// not light. The returned pointer is borrowed: c.terminalWindow holds the shared owner. The static
// cast relies on that slot holding nothing but a SessionTerminal.
SessionTerminal* sessionTerminal(session::SessionContext& c, bool create) {
  auto p = std::static_pointer_cast<SessionTerminal>(c.terminalWindow);
  if (!p && create && !c.light) {
    p = std::make_shared<SessionTerminal>();
    p->layout.reset(swCreate(&c));
    swLoadSettings(p->layout.get());
    // Borrowed from the object stored on the next line, so it is valid only as long as
    // c.terminalWindow keeps that object.
    c.layout = p->layout.get();
    c.terminalWindow = p;
  }
  return p.get();
}

// Null both when the session has no terminal object and when its emulation has not been made yet,
// so callers test one pointer for both cases.
TerminalEmulation* temuOf(session::SessionContext& c) {
  SessionTerminal* st = sessionTerminal(c);
  return st ? st->temu.get() : nullptr;
}

void installTerminalCore() {
  session::SessionServices& s = session::sessionServices();
  s.terminalStarted = [](session::SessionContext& c) {
    SessionTerminal* st = sessionTerminal(c, true);
    if (!st) return;
    auto* standIn = static_cast<session::TerminalStandIn*>(c.terminal);
    if (!st->temu) temuCreate(&st->temu, &c, standIn ? &standIn->settings : nullptr);
    // terminalStopping clears this pointer, so a restart on the kept emulation object has to set
    // it again before the start reads it.
    st->temu->settings = standIn ? &standIn->settings : nullptr;
    st->temu->layout = st->layout.get();
    if (temuStartEmulation(st->temu.get()) == 0) {
      // The terminal is looked up on each call because its view may come and go. The session is
      // captured by reference and must outlive the emulation.
      st->temu->resized = [&c](int, int) {
        if (SessionTerminal* t = sessionTerminal(c); t && t->view) {
          t->view->relayout();
          if (viewHooks().screenResized) viewHooks().screenResized(c);
        }
      };
    }
  };
  s.terminalStopping = [](session::SessionContext& c) {
    if (TerminalEmulation* t = temuOf(c)) {
      temuStop(t);
      t->settings = nullptr;
    }
  };
  s.applyScreenUpdate = [](session::SessionContext& c) {
    TerminalEmulation* t = temuOf(c);
    const uint32_t channels = c.screenChannels;
    // Cleared before anything is fetched, so a channel named while the fetch runs stays set for
    // the next call.
    c.screenChannels = 0;
    if (!t) return 1;
    // Each channel a notification named is fetched, in the order the engine told of them; the
    // graphics text only for 123.
    const bool graphics = (channels & 2u) && t->emulationId == 123;
    // Without a usable graphics bit the screen is fetched, whatever was named: channels 0, or 2
    // outside emulation 123, both end in a plain fetch of channel 2.
    const bool screen = (channels & 1u) || !graphics;
    auto showRows = [&] {
      if (SessionTerminal* st = sessionTerminal(c); st && st->view) st->view->screenChanged();
    };
    int rc = 1;
    // Bit 4 puts the graphics text ahead of the screen. Channels 7 fetch 3, show the rows, then
    // fetch 2; channels 3 take the combined request below.
    if (graphics && (channels & 4u)) {
      rc = temuUpdateScreen(t, 3);
      if (screen) {
        if (rc == 0) showRows();
        rc = temuUpdateScreen(t, 2);
      }
    } else if (screen && graphics) {
      rc = temuUpdateScreenThenGraphics(t, showRows);
    } else {
      rc = temuUpdateScreen(t, graphics ? 3 : 2);
    }
    return rc;
  };
  s.scrollPaused = [](session::SessionContext& c) {
    SessionTerminal* st = sessionTerminal(c);
    return st && st->layout && st->layout->scrollPaused;
  };
  auto oldRepaint = s.repaintView;
  // Falls back on the hook that was in place at install time, so that one must be set before
  // installTerminalCore runs.
  s.repaintView = [oldRepaint](session::SessionContext& c) {
    SessionTerminal* st = sessionTerminal(c);
    if (st && st->view)
      st->view->screenChanged();
    else if (oldRepaint)
      oldRepaint(c);
  };
  // A session without a view counts as shown.
  s.viewShown = [](session::SessionContext& c) {
    SessionTerminal* st = sessionTerminal(c);
    return !st || !st->view || st->view->shown();
  };
  s.trackCursor = [](session::SessionContext& c, int forced) {
    if (SessionTerminal* st = sessionTerminal(c); st && st->view) st->view->trackCursor(forced != 0);
  };
  s.backgroundChanged = [](session::SessionContext& c) {
    uint32_t attr = 0;
    if (TerminalEmulation* t = temuOf(c); t && temuQueryAttribute(t, &attr) == 0) temuSetBackgroundBrush(t, attr);
  };
  s.readTerminalSettings = [](session::SessionContext& c) {
    if (TerminalEmulation* t = temuOf(c)) temuFetchSettings(t);
  };
  session::SessionPart& layout = session::sessionParts().layout;
  // Looked up at each call, since the layout exists only once the terminal does; until then the
  // functions below are handed null.
  auto layoutOf = [](session::SessionContext& c) {
    SessionTerminal* st = sessionTerminal(c);
    return st ? st->layout.get() : nullptr;
  };
  layout.modified = [layoutOf](session::SessionContext& c) { return swIsModified(layoutOf(c)); };
  layout.saveChanged = [layoutOf](session::SessionContext& c) { return swSaveSettings(layoutOf(c)); };
  layout.saveAll = [layoutOf](session::SessionContext& c) { return swSaveAllSettings(layoutOf(c)); };
  layout.forget = [layoutOf](session::SessionContext& c) { swRevertSettings(layoutOf(c)); };
}

}  // namespace terminal
