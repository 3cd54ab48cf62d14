// The object-model lock as script threads see it, and the waits and calls that leave it: a
// script thread holds the lock only inside one member call; the user-interface thread holds it
// otherwise and lets others in whenever it idles. A member that needs the user-interface
// thread sends there with the lock left; a member that sleeps or waits leaves it too, and a
// stop of its script wakes it at once.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/eventwait.h"
#include "platform/types.h"

namespace basic {
struct BasContext;
}
namespace session {
struct SessionContext;
}

namespace automation {

class CScriptRunner;

// The record of a request a member hands to a session's engine through the user-interface
// thread: the engine's wait record, and the session whose engine serves it.
struct OmRequest : engine::EventWaitRecord {
  session::SessionContext* session = nullptr;
};

// What a thread waits on in omSleep / omWaitHandle: its wake-up event, and the handle waited
// for (omWaitHandle).
struct ScriptWaitBlock {
  plat::HANDLE wake = 0;
  plat::HANDLE handle = 0;
};

// One running script thread.
struct ScriptThreadNode {
  basic::BasContext* context = nullptr;
  uint64_t thread = 0;      // the thread's platform id
  uint32_t threadId = 0;
  std::atomic<uint32_t> state{0};  // 0 created, 2 running, 3 ended
  std::atomic<uint32_t> stop{0};
  std::atomic<uint32_t> unmarked{0};  // the session no longer counts this script (once)
  uint32_t sessionHandle = 0;         // of the session the script runs for
  CScriptRunner* runner = nullptr;
  ScriptWaitBlock* waitBlock = nullptr;   // under the object-model lock
  plat::HANDLE requestEvent = 0;          // while a request is pending
  OmRequest* pendingRequest = nullptr;
  ScriptThreadNode* next = nullptr;
  ScriptThreadNode* prev = nullptr;
  // The session the script runs for (the program context for none); the runner's, kept here
  // so the object model need not know runners.
  session::SessionContext* session = nullptr;
};

// Entered and left by script and automation threads (one member call); counts whether this
// thread holds it, so waits and boxes can leave it and take it back.
void omEnterLock();
void omLeaveLock();
bool omLockHeldHere();
// Leaves the lock for a scope when this thread holds it, and takes it back at the end.
class OmUnlocked {
 public:
  OmUnlocked();
  ~OmUnlocked();
  OmUnlocked(const OmUnlocked&) = delete;
  OmUnlocked& operator=(const OmUnlocked&) = delete;

 private:
  bool left_;
};

// Sends a message to the main frame with the lock left; false when it was not processed.
bool omCallUiThread(uint32_t msg, uintptr_t w, intptr_t l, intptr_t* answer);
// Sleeps with the lock left. With a node: 1 when the time ran out, 0 when a stop woke it.
int omSleep(uint32_t ms, ScriptThreadNode* node);
// Waits for a handle with the lock left. Without a node the wait's status (0, 258); with a
// node 1 signalled, 258 timed out, -1 stopped (a stopped script answers -1 even when the
// handle came too).
int omWaitHandle(plat::HANDLE h, uint32_t ms, ScriptThreadNode* node);
// On the user-interface thread: hands a request's message to its session's engine window,
// with the lock left unless keepLock, then answers the current send with 0.
intptr_t omForwardToSession(uintptr_t w, OmRequest* request, bool keepLock);
// Wakes a node's wait (the stop).
void omWakeNode(ScriptThreadNode* node);

// The node of the script running on this thread (null on other threads).
ScriptThreadNode* omCurrentNode();
void omSetCurrentNode(ScriptThreadNode* node);

}  // namespace automation

namespace automation {

// The request of WM_OM_START_SEND: the files already in the session's send batch.
struct OmStartSendRequest {
  session::SessionContext* session = nullptr;
  uint32_t fileCount = 0;
  uint64_t totalBytes = 0;
  uint32_t flags = 0;  // 129 wait, 1 no wait
  uint32_t waiter = 0;
};

}  // namespace automation
