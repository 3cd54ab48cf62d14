/*
 * Holds a short DDE conversation with the server for application FAXDSK and topic Control: it asks
 * for Status, sends GoActive when that answer allows it, and asks again. faxWakeManager creates a
 * window for each conversation and hangs a Conversation from its own stack on it; proc fills that
 * struct while the waiting code pumps messages and reads it. A timer can start the same wake
 * later; it and its port are globals, so one wake can be pending at a time.
 */
#include "session/fax.h"

#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "session/connect.h"
#include "session/msgwindow.h"
#include "ztutil/timers.h"

namespace session {
namespace {

constexpr const char* kClass = "TelvaneFaxClient";

struct Conversation {
  // Zero until the initiate is answered and again once the server terminates. proc tells the two
  // kinds of ACK apart by it, and waitAnswer gives up when it is zero.
  plat::HWND server = 0;
  bool answered = false;  // the last request's data or ack came
  std::string data;
  bool acked = false;
  bool executing = false;  // an ACK now gives back our command block, not an item atom
};

plat::LRESULT proc(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  auto* c = static_cast<Conversation*>(plat::getWindowUserPtr(h));
  // Messages that arrive before the struct is attached or after it is detached take the default
  // path.
  if (!c) return plat::defWindowProc(h, msg, w, l);
  switch (msg) {
    case plat::WM_DDE_ACK:
      if (!c->server) {  // the answer to the initiate
        c->server = plat::HWND(w);
        // The answer to an initiate brings its own application and topic atoms, and the receiver
        // has to delete them.
        plat::globalDeleteAtom(plat::ddeInitApp(l));
        plat::globalDeleteAtom(plat::ddeInitTopic(l));
      } else {
        uint32_t status = 0, hi = 0;
        plat::unpackDDElParam(msg, l, &status, &hi);
        c->acked = plat::ddeAckPositive(status);
        c->answered = true;
        // The answer to a request gives back its item atom; an execute's block stays ours.
        if (!c->executing && hi) plat::globalDeleteAtom(plat::ATOM(hi));
      }
      return 0;
    case plat::WM_DDE_DATA: {
      uint32_t block = 0, item = 0;
      plat::unpackDDElParam(msg, l, &block, &item);
      uint16_t flags = plat::ddeBlockFlags(block);
      c->data = plat::ddeBlockText(block);
      c->answered = true;
      // When an ACK is asked for, the item atom travels back with it and belongs to the server
      // again; otherwise it is deleted here. The text was taken out above, before the block may be
      // freed.
      if (flags & plat::DDE_FACKREQ)
        plat::postMessage(plat::HWND(w), plat::WM_DDE_ACK, h,
                          plat::packDDElParam(plat::WM_DDE_ACK, plat::makeDDEAck(true), item));
      else if (item)
        plat::globalDeleteAtom(plat::ATOM(item));
      if (flags & plat::DDE_FRELEASE) plat::globalFree(block);
      return 0;
    }
    case plat::WM_DDE_TERMINATE:
      c->server = 0;
      return 0;
    default:
      return plat::defWindowProc(h, msg, w, l);
  }
}

// Pumps this window's messages until an answer is recorded, the time is up or the server has
// terminated. The queue is emptied before the clock is looked at, so an answer already waiting
// there counts even at the deadline.
bool waitAnswer(plat::HWND h, Conversation& c, uint32_t ms) {
  uint64_t end = plat::nowMs() + ms;
  while (!c.answered) {
    plat::Msg m;
    while (plat::peekMessage(m, h)) plat::dispatchMessage(m);
    if (c.answered || plat::nowMs() >= end || !c.server) break;
    plat::waitMessage(20);
  }
  return c.answered;
}

// Cuts to 32 characters, then drops trailing blanks and line ends, so that "IDLE\r\n" compares
// equal to "IDLE".
std::string trimmed(std::string s) {
  if (s.size() > 32) s.resize(32);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

std::string requestStatus(plat::HWND h, Conversation& c) {
  // Cleared before the request, or the previous answer would end the wait at once. A time-out
  // gives an empty status.
  c.answered = false;
  c.data.clear();
  plat::ATOM item = plat::globalAddAtom("Status");
  if (!plat::postMessage(c.server, plat::WM_DDE_REQUEST, h, plat::packDDElParam(plat::WM_DDE_REQUEST, plat::CF_TEXT, item))) {
    // A request that was not posted leaves the atom with us; after a successful post, proc handles
    // it when the answer comes.
    plat::globalDeleteAtom(item);
    return {};
  }
  waitAnswer(h, c, 2000);
  return trimmed(c.data);
}

uint32_t g_faxTimer = 0;
uint16_t g_faxTimerPort = 0;

void faxTimerExpired(uintptr_t, uint32_t) {
  // The port is copied and the timer cleared before the wake, which can take seconds, so
  // faxStartTimer can accept a new wait and port meanwhile.
  uint16_t port = g_faxTimerPort;
  faxStopTimer();
  faxWakeManager(port);
  if (SessionContext* p = sessProgramContext())
    if (sessionServices().playSound) sessionServices().playSound(*p, SOUND_FAX_WAKE);
}

}  // namespace

// A running timer is kept and the new request ignored, port included. A delay of 0 becomes 1 ms.
void faxStartTimer(uint16_t port, uint32_t delayMs) {
  ztutil::TimerHost* host = sessTimerHost();
  if (!host || g_faxTimer) return;
  g_faxTimerPort = port;
  if (ztutil::timerStart(host, &g_faxTimer, delayMs ? delayMs : 1, faxTimerExpired, port) != 0) g_faxTimer = 0;
}

void faxStopTimer() {
  if (g_faxTimer) ztutil::timerStop(&g_faxTimer);
  g_faxTimer = 0;
}

bool faxTimerRunning() { return g_faxTimer != 0; }

// Returns the last status read, or an empty text when there is no window, no server or no answer.
// A nonzero clear resets the wanted port once a server has answered, or when no window could be
// made; if no server answers, the port is kept.
std::string faxWakeManager(int clear) {
  if (!plat::isClassRegistered(kClass)) {
    plat::WindowClass cls;
    cls.name = kClass;
    cls.proc = proc;
    plat::registerClass(cls);
  }
  plat::HWND h = plat::createWindow(kClass);
  if (!h) {
    if (clear) faxSetWantedPort(0);
    return {};
  }
  Conversation c;
  plat::setWindowUserPtr(h, &c);
  plat::ATOM app = plat::globalAddAtom("FAXDSK"), topic = plat::globalAddAtom("Control");
  // c.server is read right after this, so the send must not return before the servers have handled
  // the initiate and proc has taken the ACK.
  plat::sendMessage(plat::HWND_BROADCAST, plat::WM_DDE_INITIATE, h, plat::makeDDEInitLParam(app, topic));
  plat::globalDeleteAtom(app);
  plat::globalDeleteAtom(topic);
  std::string status;
  if (c.server) {
    if (clear) faxSetWantedPort(0);
    status = requestStatus(h, c);
    // Any other status skips the command. After GoActive the status is asked for again, so the
    // caller gets the state that followed it.
    if (status == "IDLE" || status == "REQUEST_ACTIVE") {
      plat::HGLOBAL cmd = plat::ddeAllocCommandBlock("GoActive");
      c.answered = false;
      c.executing = true;
      if (plat::postMessage(c.server, plat::WM_DDE_EXECUTE, h, plat::packDDElParam(plat::WM_DDE_EXECUTE, 0, cmd))) {
        waitAnswer(h, c, 10000);
      }
      c.executing = false;
      plat::globalFree(cmd);
      status = requestStatus(h, c);
    }
    if (c.server) plat::postMessage(c.server, plat::WM_DDE_TERMINATE, h, 0);
  }
  plat::Msg m;
  while (plat::peekMessage(m, h)) plat::dispatchMessage(m);
  // Detached after the remaining messages were handled and before the window goes, so proc cannot
  // reach the struct on this stack once the function returns.
  plat::setWindowUserPtr(h, nullptr);
  plat::destroyWindow(h);
  return status;
}

}  // namespace session
