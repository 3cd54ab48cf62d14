/*
 * Keeps one shared 200 ms timer that refreshes transfer progress while windows are minimised.
 * Holders take and release uses, each a session paired with an IconHolder; the first use starts
 * the timer and the last release stops it. A tick repaints the minimised main window, or else
 * refreshes the minimised session frames that have a transfer.
 */
#include "sessionui/icontimer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "session/context.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "ztutil/timers.h"

namespace sessionui {

namespace {

constexpr uint32_t kTickMs = 200;

// Holds a bare pointer, so a session's uses must be dropped with xferReleaseIconTimerUses() before
// its context goes.
struct Use {
  const session::SessionContext* c;
  IconHolder who;
};

// Null while no one holds a use.
struct IconTimer {
  std::vector<Use> uses;
  // timerStart and timerStop both get this field's address. The struct stays put on the heap while
  // its unique_ptr moves.
  uint32_t slot = 0;
  uint32_t ticks = 0;
};
std::unique_ptr<IconTimer> g_iconTimer;
std::function<bool()> g_mainIconic;

bool mainIconic() {
  if (g_mainIconic) return g_mainIconic();
  QWidget* main = shell::mainFrame();
  return main && main->isMinimized();
}

void tick(uintptr_t, uint32_t) { xferIconTimerTick(); }

std::vector<Use>::iterator find(IconTimer& t, const session::SessionContext& c, IconHolder who) {
  return std::find_if(t.uses.begin(), t.uses.end(), [&](const Use& u) { return u.c == &c && u.who == who; });
}

// To be called after each removal of uses. The timer stops before the reset, because the slot
// lives inside the object.
void stopWhenUnused() {
  if (!g_iconTimer || !g_iconTimer->uses.empty()) return;
  ztutil::timerStop(&g_iconTimer->slot);
  g_iconTimer.reset();
}

}  // namespace

// Uses are not counted: acquiring the same pair twice keeps one entry, and one release ends it.
// Returns 0, with nothing changed, when there is no timer host or the timer does not start.
int xferAcquireIconTimer(session::SessionContext& c, IconHolder who) {
  if (!g_iconTimer) {
    auto t = std::make_unique<IconTimer>();
    if (!shell::g_timerHost || ztutil::timerStart(shell::g_timerHost, &t->slot, kTickMs, tick, 0) != 0) return 0;
    g_iconTimer = std::move(t);
  }
  if (find(*g_iconTimer, c, who) == g_iconTimer->uses.end()) g_iconTimer->uses.push_back({&c, who});
  // A session frame's own use: its minimised title shows the progress from now on.
  if (who != IconHolder::MainFrame)
    if (CSessDoc* d = sessDocument(&c))
      if (CSessFrame* f = d->GetSessionFrame()) f->refreshMinimised();
  return 1;
}

// 1 when the pair held a use, 0 when there was nothing to release.
int xferReleaseIconTimer(session::SessionContext& c, IconHolder who) {
  if (!g_iconTimer) return 0;
  auto it = find(*g_iconTimer, c, who);
  if (it == g_iconTimer->uses.end()) return 0;
  g_iconTimer->uses.erase(it);
  stopWhenUnused();
  return 1;
}

// 0 can mean either that the main window is not minimised or that the timer failed.
int xferAcquireIconTimerIfMainIconic(session::SessionContext& c) {
  return mainIconic() ? xferAcquireIconTimer(c, IconHolder::MainFrame) : 0;
}

void xferAcquireIconTimerForRunning() {
  for (session::SessionContext* c : session::sessOpenSessions())
    if (c && c->transfer && c->transfer->state == 1) xferAcquireIconTimer(*c, IconHolder::MainFrame);
}

// Drops the main frame's uses for all sessions at once; uses by other holders keep the timer
// going.
void xferReleaseIconTimerMainUses() {
  if (!g_iconTimer) return;
  auto& u = g_iconTimer->uses;
  u.erase(std::remove_if(u.begin(), u.end(), [](const Use& x) { return x.who == IconHolder::MainFrame; }), u.end());
  stopWhenUnused();
}

void xferReleaseIconTimerUses(session::SessionContext& c) {
  if (!g_iconTimer) return;
  auto& u = g_iconTimer->uses;
  u.erase(std::remove_if(u.begin(), u.end(), [&](const Use& x) { return x.c == &c; }), u.end());
  stopWhenUnused();
}

bool xferIconTimerRunning() { return g_iconTimer != nullptr; }
uint32_t xferIconTimerUsers() { return g_iconTimer ? uint32_t(g_iconTimer->uses.size()) : 0; }
bool xferIconTimerMainFrameUse() {
  return g_iconTimer && std::any_of(g_iconTimer->uses.begin(), g_iconTimer->uses.end(),
                                    [](const Use& u) { return u.who == IconHolder::MainFrame; });
}
uint32_t xferIconTimerTicks() { return g_iconTimer ? g_iconTimer->ticks : 0; }
void xferSetMainIconicProbe(std::function<bool()> probe) { g_mainIconic = std::move(probe); }

void xferIconTimerTick() {
  // A direct call without a timer still refreshes the windows, but has no counter to raise.
  if (g_iconTimer) ++g_iconTimer->ticks;
  if (mainIconic()) {
    if (QWidget* main = shell::mainFrame()) main->update();
    // With the main window minimised its own repaint is enough, so the session frames are skipped.
    return;
  }
  for (session::SessionContext* c : session::sessOpenSessions()) {
    if (!c || !c->transfer || c->transfer->state == 0) continue;
    if (CSessDoc* d = sessDocument(c))
      if (CSessFrame* f = d->GetSessionFrame())
        if (f->isMinimized()) f->refreshMinimised();
  }
}

}  // namespace sessionui

namespace sessionui {

// Empty unless the transfer state is exactly 1, while the tick above passes any state but 0.
std::string xferMinimisedText(const session::SessionContext& c) {
  const session::TransferState* t = c.transfer.get();
  if (!t || t->state != 1) return {};
  return minimisedProgressText(*t).toStdString();
}

}  // namespace sessionui
