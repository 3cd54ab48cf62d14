// The object-model lock on script and automation threads, the call to the user-interface
// thread and the two waits that leave the lock.
#include "om/lock.h"

#include "basic/engine.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "shell/globals.h"
#include "session/context.h"
#include "session/initserv.h"
#include "shell/startup.h"

namespace automation {
namespace {
thread_local int t_depth = 0;  // this thread's entries of the lock (counted, taken once)
thread_local ScriptThreadNode* t_node = nullptr;
}  // namespace

void omEnterLock() {
  if (t_depth++ == 0) shell::appLocks().objectModel.lock();
}

void omLeaveLock() {
  if (t_depth > 0 && --t_depth == 0) shell::appLocks().objectModel.unlock();
}

bool omLockHeldHere() { return t_depth > 0; }

OmUnlocked::OmUnlocked() : left_(t_depth > 0) {
  if (left_) shell::appLocks().objectModel.unlock();
}

OmUnlocked::~OmUnlocked() {
  if (left_) shell::appLocks().objectModel.lock();
}

ScriptThreadNode* omCurrentNode() { return t_node; }
void omSetCurrentNode(ScriptThreadNode* node) { t_node = node; }

bool omCallUiThread(uint32_t msg, uintptr_t w, intptr_t l, intptr_t* answer) {
  plat::LRESULT r = 0;
  bool ok;
  {
    OmUnlocked left;
    ok = shell::g_hwndMainFrame &&
         plat::sendMessageTimeout(shell::g_hwndMainFrame, msg, w, l, plat::SMTO_ABORTIFHUNG, plat::INFINITE, &r);
  }
  if (answer) *answer = ok ? r : 0;
  return ok;
}

namespace {
// Hangs a wait block on the node (under the lock), runs the wait with the lock left, and takes
// the block down again.
template <class Wait>
int waitWithNode(ScriptThreadNode* node, plat::HANDLE handle, Wait wait) {
  ScriptWaitBlock block;
  block.wake = plat::createEvent({}, false, false);
  if (!block.wake) return -2;
  block.handle = handle;
  node->waitBlock = &block;
  basic::basMarkWaiting(node->context, 1);
  int r;
  {
    OmUnlocked left;
    // A stop that came before the block hung here set only the flag.
    r = node->stop.load() ? -1 : wait(block);
  }
  basic::basMarkWaiting(node->context, 0);
  node->waitBlock = nullptr;
  plat::closeHandle(block.wake);
  return r;
}
}  // namespace

int omSleep(uint32_t ms, ScriptThreadNode* node) {
  if (!node) {
    OmUnlocked left;
    plat::sleepMs(ms);
    return 1;
  }
  int r = waitWithNode(node, 0, [ms](ScriptWaitBlock& b) {
    return plat::waitForSingleObject(b.wake, ms) == plat::WAIT_TIMEOUT ? 1 : -1;
  });
  return r == 1 ? 1 : 0;
}

int omWaitHandle(plat::HANDLE h, uint32_t ms, ScriptThreadNode* node) {
  if (!node) {
    OmUnlocked left;
    return int(plat::waitForSingleObject(h, ms));
  }
  int r = waitWithNode(node, h, [ms](ScriptWaitBlock& b) {
    uint32_t w = plat::waitForMultipleObjects({b.wake, b.handle}, false, ms);
    if (w == plat::WAIT_OBJECT_0 + 1) return 1;
    if (w == plat::WAIT_TIMEOUT) return 258;
    return -1;
  });
  if (r == -2) return -1;
  // A stopped script's wait has failed, whatever else was signalled meanwhile.
  return node->stop.load() ? -1 : r;
}

intptr_t omForwardToSession(uintptr_t, OmRequest* request, bool keepLock) {
  session::SessionContext* c = request ? request->session : nullptr;
  if (c && session::sessIsOpenSession(c->handle) && c->channel && c->channel->engineWindow) {
    auto& lock = shell::appLocks();
    const bool leave = !keepLock && lock.held;
    if (leave) {
      lock.objectModel.unlock();
      lock.held = false;
    }
    plat::sendMessage(c->channel->engineWindow, request->message, c->msgWindow,
                      reinterpret_cast<plat::LPARAM>(static_cast<engine::EventWaitRecord*>(request)));
    if (leave) {
      lock.objectModel.lock();
      lock.held = true;
    }
  }
  plat::replyMessage(0);
  return 0;
}

void omWakeNode(ScriptThreadNode* node) {
  if (node && node->waitBlock && node->waitBlock->wake) plat::setEvent(node->waitBlock->wake);
}

}  // namespace automation
