// The transfer icon timer: one process-wide 200 ms timer on the main frame's timer host that
// repaints minimised windows while a transfer runs (a minimised session frame shows the
// transfer's progress in its title, the minimised main frame in its icon). It runs while
// anyone holds a use and stops with the last one.
//
// Each holder holds at most one use: a session frame minimised during a transfer, a status
// display whose dialog cannot show, and the minimised main frame (the marked use) for each
// running transfer. Taking a use that is already held changes nothing, giving back one that
// is not held changes nothing, and a session that closes gives back all of its uses.
#pragma once
#include <cstdint>
#include <functional>

namespace session {
struct SessionContext;
}

namespace sessionui {

enum class IconHolder : uint8_t {
  Frame,      // the session frame is minimised while its status dialog exists
  Display,    // the status dialog cannot show: its frames or the main frame are minimised
  MainFrame,  // the main frame is minimised while the session's transfer runs (the marked use)
};

// 1 when the use is held afterwards (the timer runs), 0 when the timer could not start.
int xferAcquireIconTimer(session::SessionContext& c, IconHolder who);
// 1 when a held use was given back, 0 when that holder held none.
int xferReleaseIconTimer(session::SessionContext& c, IconHolder who);
// The marked form: mark 1 is the main frame's use, mark 0 the session frame's.
inline int xferAcquireIconTimer(session::SessionContext& c, bool mainFrameMark) {
  return xferAcquireIconTimer(c, mainFrameMark ? IconHolder::MainFrame : IconHolder::Frame);
}
inline int xferReleaseIconTimer(session::SessionContext& c, bool mainFrameMark) {
  return xferReleaseIconTimer(c, mainFrameMark ? IconHolder::MainFrame : IconHolder::Frame);
}
// The main frame's use for C when the main frame is minimised.
int xferAcquireIconTimerIfMainIconic(session::SessionContext& c);
// The main frame's use for every open session whose transfer runs (the main frame minimised).
void xferAcquireIconTimerForRunning();
// The main frame restored: every marked use goes back.
void xferReleaseIconTimerMainUses();
// A session that closes gives back every use it holds.
void xferReleaseIconTimerUses(session::SessionContext& c);

// State, for the status bar and tests.
bool xferIconTimerRunning();
uint32_t xferIconTimerUsers();
bool xferIconTimerMainFrameUse();  // some marked use is held
uint32_t xferIconTimerTicks();     // ticks since the timer last started
// Runs one tick now (tests).
void xferIconTimerTick();
// Tests: whether the main frame counts as minimised (null: the real main frame).
void xferSetMainIconicProbe(std::function<bool()> probe);

}  // namespace sessionui

#include <string>

namespace sessionui {
// What a minimised session frame shows of its running transfer: the percentage ("%d%%") when
// the total is known, else the kilobytes done ("%ldk"); empty when no transfer runs.
std::string xferMinimisedText(const session::SessionContext& c);
}  // namespace sessionui
