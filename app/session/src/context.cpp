/*
 * Builds and frees session contexts and turns handles back into them. Creation opens the session
 * file and loads identity, usage, record and data strings, then adds the engine channel, screen
 * buffer and printer settings unless the context is light; an ok flag carries a failure down to
 * one exit that frees what was built. A new context is not listed: sessFromHandle finds it only
 * after sessAddOpenSession or sessSetProgramContext. The list holds plain pointers and owns
 * nothing.
 */
#include "session/context.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "session/terminal_standin.h"
#include "ztsf/ztsf.h"
#include "ztutil/errorreport.h"
#include "ztutil/sessfile.h"
#include "ztutil/timers.h"

namespace session {

TransferState::~TransferState() { closeDoneEvents(); }

// The list is emptied after closing, so the destructor may call this again without closing a
// handle twice.
void TransferState::closeDoneEvents() {
  for (plat::HANDLE h : doneEvents) plat::closeHandle(h);
  doneEvents.clear();
}

namespace {

std::vector<SessionContext*> g_openSessions;
SessionContext* g_programContext = nullptr;
uint32_t g_nextHandle = 0x10000;

// Handles run from 0x10000 to 0x7FFFFFEF and then start over, so 0 is never given out and can
// stand for no session.
uint32_t newHandle() {
  uint32_t h = g_nextHandle++;
  if (g_nextHandle >= 0x7FFFFFF0u) g_nextHandle = 0x10000;
  return h;
}

}  // namespace

KeyMapHooks& keyMapHooks() {
  static KeyMapHooks hooks;
  return hooks;
}

std::unique_ptr<SessionContext> sessCreateContext(plat::HWND owner, const std::string& path, bool light) {
  auto c = std::make_unique<SessionContext>();
  c->ownerWindow = owner;
  c->light = light;
  c->handle = newHandle();
  c->path = path;
  bool ok = true, told = false;
  // An empty path is no error: no file is opened, and the loads below run with the handle the
  // context was constructed with.
  if (!path.empty()) {
    int rc = ztutil::utilOpenSessionFile(c.get(), 0, path.c_str(), &c->sessionFile);
    if (rc != 0) {
      // A damaged file is told once, by name; the general message below would repeat it.
      if (rc == SF_ERR_DAMAGED) {
        ztutil::utilErrorReport(owner, plat::MB_ICONSTOP, 1071, path.c_str());
        told = true;
      }
      ok = false;
    }
  }
  if (ok) {
    guidLoad(c->id, c->sessionFile);
    c->usage = usageCreate(c->sessionFile, c.get());
    RecordSource src;
    src.file = c->sessionFile;
    src.path = path;
    src.dataFolder = plat::dataFolder();
    c->record = srecLoad(src, c.get());
    ok = c->record != nullptr && ddeLoadDataStrings(c->dataStrings, c->sessionFile) == 1;
  }
  if (ok && !light) {
    c->channel = engCreateChannel(c.get());
    c->screenUpdate.assign(240, 0);
    c->printerEcho = std::make_unique<PrinterEcho>();
    ok = c->channel != nullptr && prnLoad(*c->printerEcho, c->sessionFile) != 0;
  }
  if (ok) {
    c->transfer = std::make_unique<TransferState>();
    c->transfer->context = c.get();
  }
  // Made last, when everything else has succeeded. The hook is optional, and a null key map does
  // not fail the creation.
  if (ok && !light && keyMapHooks().create) c->keyMap = keyMapHooks().create(*c);
  if (!ok) {
    if (!told) ztutil::utilErrorReport(owner, plat::MB_ICONSTOP, 3367);
    sessFreeContext(c);
    return nullptr;
  }
  return c;
}

// Also takes the partly built context of a failed creation, so members may still be null here. The
// context leaves the open list first, so a lookup through that list cannot reach a session that is
// half freed, and the timer is stopped before the memory its id lives in goes away. The caller's
// pointer is null afterwards.
void sessFreeContext(std::unique_ptr<SessionContext>& c) {
  if (!c) return;
  sessRemoveOpenSession(c.get());
  if (c->sessionTimer) ztutil::timerStop(&c->sessionTimer);
  if (c->sessionFile) {
    ztutil::utilCloseSessionFile(c->sessionFile);
    c->sessionFile = 0;
  }
  if (c->keyMap && keyMapHooks().release) keyMapHooks().release(*c);
  c->keyMap = nullptr;
  srecRelease(c->record);
  delete static_cast<TerminalStandIn*>(c->terminal);
  c->terminal = nullptr;
  engFreeChannel(c->channel);
  c->channel = nullptr;
  if (c->transfer) {
    std::memcpy(c->transfer->tag, "BAD", 4);
    c->transfer.reset();
  }
  c.reset();
}

// A context already listed is not added twice, so a walk over the open sessions meets it once.
void sessAddOpenSession(SessionContext* c) {
  if (c && std::find(g_openSessions.begin(), g_openSessions.end(), c) == g_openSessions.end())
    g_openSessions.push_back(c);
}

void sessRemoveOpenSession(SessionContext* c) {
  g_openSessions.erase(std::remove(g_openSessions.begin(), g_openSessions.end(), c), g_openSessions.end());
}

const std::vector<SessionContext*>& sessOpenSessions() { return g_openSessions; }

void sessSetProgramContext(SessionContext* c) {
  g_programContext = c;
  if (c) c->programContext = true;
}

SessionContext* sessProgramContext() { return g_programContext; }

// The program context is tried first because it need not be in the open list.
SessionContext* sessFromHandle(uint32_t handle) {
  if (handle == 0) return nullptr;
  if (g_programContext && g_programContext->handle == handle) return g_programContext;
  for (SessionContext* c : g_openSessions)
    if (c->handle == handle) return c;
  return nullptr;
}

int sessIsOpenSession(uint32_t handle) { return sessFromHandle(handle) ? 1 : 0; }

}  // namespace session
