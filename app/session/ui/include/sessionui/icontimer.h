// The transfer icon timer: while a transfer runs in a minimised session window (or in a
// minimised main frame) one 200 ms callback on the main frame's timer host repaints the
// minimised windows with the transfer's progress. It runs while anyone holds a use of it.
//
// Each holder (a session's minimised frame, its status display, the minimised main frame)
// holds at most one use: taking it again adds nothing, and giving back a use that is not held
// changes nothing. A closing session gives back whatever it still holds.
#pragma once
#include <cstdint>
#include <functional>

#include "session/context.h"

namespace sessionui {

enum class IconTimerHolder : uint8_t { Frame, Display, MainFrame };

constexpr uint32_t kIconTimerPeriodMs = 200;

// 1 when the use is held (also when it was held already), 0 when the timer cannot run.
int xferAcquireIconTimer(session::SessionContext& c, IconTimerHolder holder);
// 1 when a held use was given back, 0 when there was none.
int xferReleaseIconTimer(session::SessionContext& c, IconTimerHolder holder);
// Every use the session holds (its close).
void xferReleaseIconTimerAll(session::SessionContext& c);
// The main frame's use for the session, when the main frame is minimised.
int xferAcquireIconTimerIfMainIconic(session::SessionContext& c);
// A main-frame use for every open session whose transfer runs (the main frame minimised).
void xferAcquireIconTimerForRunning();
// The main frame restored: its uses go back.
void xferReleaseIconTimerMainFrame();

// What the timer looks like from outside: the uses held, and whether its callback runs.
int xferIconTimerUses();
bool xferIconTimerRunning();
// One tick (the timer's callback): the minimised windows of running transfers repaint.
void xferIconTimerTick();
// Tests: whether the main frame counts as minimised (null: the real main frame).
void xferSetMainIconicProbe(std::function<bool()> probe);

}  // namespace sessionui
