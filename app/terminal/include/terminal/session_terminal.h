// What a session holds of the terminal window: its terminal object, its window layout and the
// view that shows them (through a small interface, so the core runs without widgets).
#pragma once
#include <memory>

#include "terminal/layout.h"
#include "terminal/temu.h"

namespace terminal {

// The session view as the core reaches it.
class ViewSink {
 public:
  virtual ~ViewSink() = default;
  virtual void clearSelection() = 0;                  // TWM_CLEAR_SELECTION
  virtual void invalidateRows(int first, int last) = 0;  // TWM_INVALIDATE_ROWS
  virtual void screenChanged() = 0;                   // TWM_SCREEN_CHANGED
  virtual void trackCursor(bool forced) = 0;          // TWM_TRACK_CURSOR
  virtual void refresh() = 0;                         // TWM_REFRESH
  virtual void relayout() = 0;                        // the terminal's size changed
  virtual bool shown() const { return true; }         // not minimised, not fully covered
};

struct SessionTerminal {
  std::unique_ptr<TerminalEmulation> temu;
  std::unique_ptr<SessionWindowLayout, void (*)(SessionWindowLayout*)> layout{nullptr, swFree};
  ViewSink* view = nullptr;
};

// The session's terminal record (made on first use for a full context), or null.
SessionTerminal* sessionTerminal(session::SessionContext& c, bool create = false);

}  // namespace terminal
