#include "sessionui/icontimer.h"

#include <algorithm>
#include <vector>

#include "session/context.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "ztutil/timers.h"

namespace sessionui {
namespace {

struct Use {
  const session::SessionContext* context;
  IconTimerHolder holder;
};

// The record exists while the timer runs: the uses and the timer's slot on the host.
struct IconTimer {
  std::vector<Use> uses;
  uint32_t slot = 0;
};
IconTimer* g_timer = nullptr;
std::function<bool()> g_mainIconic;

bool mainIconic() {
  if (g_mainIconic) return g_mainIconic();
  shell::CMainFrame* f = shell::mainFrame();
  return f && f->isMinimized();
}

void tickProc(uintptr_t, uint32_t) { xferIconTimerTick(); }

auto findUse(const session::SessionContext& c, IconTimerHolder h) {
  return std::find_if(g_timer->uses.begin(), g_timer->uses.end(),
                      [&](const Use& u) { return u.context == &c && u.holder == h; });
}

void stopIfUnused() {
  if (!g_timer || !g_timer->uses.empty()) return;
  if (g_timer->slot) ztutil::timerStop(&g_timer->slot);
  delete g_timer;
  g_timer = nullptr;
}

}  // namespace

int xferAcquireIconTimer(session::SessionContext& c, IconTimerHolder holder) {
  if (!g_timer) {
    if (!shell::g_timerHost) return 0;
    auto* t = new IconTimer;
    if (ztutil::timerStart(shell::g_timerHost, &t->slot, kIconTimerPeriodMs, tickProc, 0) != 0) {
      delete t;
      return 0;
    }
    g_timer = t;
  }
  // One use per holder: a second minimise or a repeated display refresh takes nothing more,
  // so the timer stops when the holders are gone.
  if (findUse(c, holder) == g_timer->uses.end()) g_timer->uses.push_back({&c, holder});
  if (holder != IconTimerHolder::MainFrame)
    if (CSessDoc* d = sessDocument(&c))
      if (CSessFrame* f = d->GetSessionFrame()) f->refreshMinimised();
  return 1;
}

int xferReleaseIconTimer(session::SessionContext& c, IconTimerHolder holder) {
  if (!g_timer) return 0;
  auto it = findUse(c, holder);
  if (it == g_timer->uses.end()) return 0;
  g_timer->uses.erase(it);
  stopIfUnused();
  return 1;
}

void xferReleaseIconTimerAll(session::SessionContext& c) {
  if (!g_timer) return;
  std::erase_if(g_timer->uses, [&](const Use& u) { return u.context == &c; });
  stopIfUnused();
}

int xferAcquireIconTimerIfMainIconic(session::SessionContext& c) {
  return mainIconic() ? xferAcquireIconTimer(c, IconTimerHolder::MainFrame) : 0;
}

void xferAcquireIconTimerForRunning() {
  for (session::SessionContext* c : session::sessOpenSessions())
    if (c && c->transfer && c->transfer->state == 1) xferAcquireIconTimer(*c, IconTimerHolder::MainFrame);
}

void xferReleaseIconTimerMainFrame() {
  if (!g_timer) return;
  std::erase_if(g_timer->uses, [](const Use& u) { return u.holder == IconTimerHolder::MainFrame; });
  stopIfUnused();
}

int xferIconTimerUses() { return g_timer ? int(g_timer->uses.size()) : 0; }
bool xferIconTimerRunning() { return g_timer && g_timer->slot != 0; }

void xferIconTimerTick() {
  if (mainIconic()) {
    if (shell::CMainFrame* f = shell::mainFrame()) f->update();
    return;
  }
  for (session::SessionContext* c : session::sessOpenSessions()) {
    if (!c || !c->transfer || c->transfer->state == 0) continue;
    if (CSessDoc* d = sessDocument(c))
      if (CSessFrame* f = d->GetSessionFrame(); f && f->isMinimized()) f->refreshMinimised();
  }
}

void xferSetMainIconicProbe(std::function<bool()> probe) { g_mainIconic = std::move(probe); }

}  // namespace sessionui
