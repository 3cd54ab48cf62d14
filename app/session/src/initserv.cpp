/*
 * Runs a session's engine on a thread of its own and links it to the session's message window by
 * DDE. engStartEngine starts the thread and broadcasts initiates until engTakeAcknowledgement has
 * recorded the engine's window; engStopEngine sends the terminate, waits for its answer and joins
 * the thread. In the channel, the blocks carry requests, engineWindow tells whether the link
 * stands, and the running flag whether the engine's body has yet to return. engFreeChannel comes
 * last and also copes with an engine that was never stopped.
 */
#include "session/initserv.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/engine.h"
#include "platform/bytes.h"
#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "ztmutili/settings.h"
#include "ztutil/errorreport.h"

namespace session {
namespace {

std::mutex g_bodyLock;
EngineBody g_body;

// The body is copied under the lock but called outside it, because it runs as long as the engine
// does; holding the lock would block engSetEngineBody and the start of other engines. Without a
// replacement body, ServerMain runs.
int runBody(plat::HMODULE instance, const std::string& topic) {
  EngineBody body;
  {
    std::lock_guard<std::mutex> hold(g_bodyLock);
    body = g_body;
  }
  if (body) return body(instance, topic);
  return ServerMain(instance, topic.c_str());
}

}  // namespace

void engSetEngineBody(EngineBody body) {
  std::lock_guard<std::mutex> hold(g_bodyLock);
  g_body = std::move(body);
}

// Settings 4 to 6 and 7 raise the priority; others, such as 0 to 3 or 8, give Normal.
plat::ThreadPriority engPriorityFor(uint16_t setting) {
  if (setting >= 4 && setting <= 6) return plat::ThreadPriority::AboveNormal;
  if (setting == 7) return plat::ThreadPriority::Highest;
  return plat::ThreadPriority::Normal;
}

// A setting that cannot be read gives 0, which engPriorityFor turns into Normal.
uint16_t engPrioritySetting() {
  uint16_t v = 0;
  if (!::duReadWord(&v, 2, 5000, 5004)) return 0;
  return v;
}

EngineChannel* engCreateChannel(void* context) {
  auto* c = new EngineChannel;
  c->context = context;
  c->blocks = ztutil::chanCreate();
  if (!c->blocks) {
    delete c;
    return nullptr;
  }
  return c;
}

void engFreeChannel(EngineChannel* channel) {
  if (!channel) return;
  if (channel->thread.joinable()) {
    // An engine that never answered the terminate (or never linked) still runs: end its loop and
    // wait for it, so nothing it might touch is freed under it.
    if (channel->engine->running) {
      // A linked engine is closed through its window. One that never linked gets a quit message on
      // its thread, which needs the id the thread stores as its first step; while that is still 0
      // nothing is posted, and only the wait remains.
      if (channel->engineWindow && plat::isWindow(channel->engineWindow))
        plat::postMessage(channel->engineWindow, plat::WM_CLOSE, 0, 0);
      else if (plat::ThreadId t = channel->engine->id.load())
        plat::postThreadMessage(t, plat::WM_QUIT, 0, 0);
      const uint64_t end = plat::nowMs() + 5000;
      while (channel->engine->running && plat::nowMs() < end) plat::sleepMs(5);
    }
    if (channel->engine->running)
      channel->thread.detach();  // a thread that ignores both is left, never waited for without end
    else
      channel->thread.join();
  }
  ztutil::chanFree(channel->blocks);
  delete channel;
}

// Posted, so the caller does not wait for the engine; without a live engine window nothing
// happens.
void engLineDropped(EngineChannel* channel) {
  if (channel && channel->engineWindow && plat::isWindow(channel->engineWindow))
    plat::postMessage(channel->engineWindow, engine::ENG_MSG_LINE_DROPPED, 0, 0);
}

// Only the first acknowledgement is taken; false tells the caller that there is no channel or that
// the link already stood. Setting engineWindow is what ends the loop in engStartEngine.
bool engTakeAcknowledgement(EngineChannel* channel, plat::HWND engineWindow) {
  if (!channel || channel->engineWindow) return false;
  channel->engineWindow = engineWindow;
  ztutil::chanSetEngineWindow(channel->blocks, engineWindow);
  return true;
}

// Returns 1 once the engine is linked. After a failed link the thread stays with the channel for
// engFreeChannel to end, and because it is still joinable, a second start on the same channel is
// refused.
int engStartEngine(EngineChannel* channel, plat::HWND msgWindow, uint16_t prioritySetting) {
  if (!channel || channel->stopped || channel->thread.joinable()) return 0;
  // The window's number as decimal text, 4711 giving "4711", is the topic the engine is started
  // with and the one the initiates name, which ties this engine to this window.
  const std::string topic = std::to_string(msgWindow);
  plat::HANDLE initDone = plat::createEvent(engine::kInitDoneEvent, true, false);
  const plat::ThreadPriority priority = engPriorityFor(prioritySetting);
  // Set before the thread exists: the loop below gives up when it reads false, and a thread slow
  // to begin would look like one that had ended.
  channel->engine->running = true;
  try {
    // The thread captures the engine state, not the channel, because engFreeChannel may detach it
    // and delete the channel while it runs.
    channel->thread = std::thread([state = channel->engine, topic, priority] {
      state->id = plat::currentThreadId();
      plat::setCurrentThreadPriority(priority);
      runBody(0, topic);
      state->running = false;
    });
  } catch (...) {
    channel->engine->running = false;
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 768, topic.c_str());
    plat::closeHandle(initDone);
    return 0;
  }
  // The result is not looked at: after a time-out the initiates are tried all the same, with ten
  // seconds of their own.
  plat::waitForSingleObject(initDone, 10000);
  plat::closeHandle(initDone);
  // The event is one name for every engine: a signal may have come from another session's
  // start, so the initiate is repeated until this engine answers or the time is up.
  const uint64_t end = plat::nowMs() + 10000;
  for (;;) {
    // The atoms are deleted after each broadcast, so every round makes new ones.
    plat::ATOM app = plat::globalAddAtom(engine::kEngineApplication);
    plat::ATOM top = plat::globalAddAtom(topic);
    plat::sendMessage(plat::HWND_BROADCAST, plat::WM_DDE_INITIATE, msgWindow, plat::makeDDEInitLParam(app, top));
    plat::globalDeleteAtom(app);
    plat::globalDeleteAtom(top);
    if (channel->engineWindow) return 1;
    if (!channel->engine->running || plat::nowMs() >= end) break;
    plat::sleepMs(5);
  }
  std::string what = std::string(engine::kEngineApplication) + " " + topic;
  ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 769, what.c_str());
  return 0;
}

// Returns 1 only when the engine answered the terminate. After three seconds without an answer the
// thread and engineWindow are left as they are, so engFreeChannel can still close the engine
// through its window.
int engStopEngine(EngineChannel* channel, plat::HWND msgWindow, const std::function<void(plat::Msg&)>& dispatch) {
  if (!channel || !channel->engineWindow) return 0;
  plat::sendMessage(channel->engineWindow, plat::WM_DDE_TERMINATE, msgWindow, 0);
  const uint64_t end = plat::nowMs() + 3000;
  bool answered = false;
  while (!answered) {
    plat::Msg m;
    while (plat::peekMessage(m, msgWindow)) {
      if (m.message == plat::WM_DDE_TERMINATE) {
        answered = true;
        break;
      }
      // A notification that arrives while the link ends is still served (its block freed).
      if (dispatch)
        dispatch(m);
      else
        plat::dispatchMessage(m);
    }
    if (answered || plat::nowMs() >= end) break;
    plat::waitMessage(20);
  }
  if (!answered) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 774, "Initserv");
    return 0;
  }
  // The answer can come before the engine's body has returned, so the thread is joined before the
  // link is cleared.
  if (channel->thread.joinable()) channel->thread.join();
  channel->engineWindow = 0;
  ztutil::chanSetEngineWindow(channel->blocks, 0);
  return 1;
}

// The answer comes back in the block that carried the request, so it has the request's length and
// the caller's buffer must hold that many bytes; it may be the request buffer itself. The copy is
// made whatever chanSend returned, and before the block is released. A missing channel, a request
// that is too long or no free block gives -1.
int engSendRequest(EngineChannel* channel, const uint8_t* request, size_t length, uint8_t* answer) {
  if (!channel || length > ztutil::CHANNEL_BLOCK_SIZE) return -1;
  uint8_t* block = ztutil::chanTakeBlock(channel->blocks);
  if (!block) return -1;
  std::memcpy(block, request, length);
  int rc = ztutil::chanSend(channel->blocks, block, length);
  if (answer) std::memcpy(answer, block, length);
  ztutil::chanReleaseBlock(channel->blocks, block);
  return rc;
}

// Sends the text in pieces of at most kPiece bytes: a text of kPiece + 3 bytes makes two requests,
// the second with length field 3 and 15 bytes in all. Only -1 stops the loop; otherwise the last
// piece's code is returned. An empty text sends nothing and gives 0.
int engFeedTerminalText(EngineChannel* channel, const std::string& text) {
  // Code, length, then the bytes; the block's last words stay free (the engine's own layout).
  constexpr size_t kHead = 8, kPiece = ztutil::CHANNEL_BLOCK_SIZE - 12;
  int rc = 0;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    const size_t n = std::min(kPiece, text.size() - at);
    uint8_t b[ztutil::CHANNEL_BLOCK_SIZE] = {};
    plat::putU32(b, 17);
    plat::putU32(b + 4, uint32_t(n));
    std::memcpy(b + kHead, text.data() + at, n);
    rc = engSendRequest(channel, b, n + 12);
    if (rc == -1) break;
  }
  return rc;
}

// Returns 1 when the key is claimed, 0 when not and -1 when the request failed, so a plain test
// for nonzero would take a failure for a claim. The verdict is read from the fourth word of the
// same 16-byte buffer.
int engEmulationClaimsKey(EngineChannel* channel, uint16_t key) {
  uint8_t r[16] = {};
  plat::putU32(r, 1);
  plat::putU32(r + 4, 15);
  plat::putU32(r + 8, key);
  if (engSendRequest(channel, r, sizeof r, r) != 0) return -1;
  return plat::getU32(r + 12) != 0 ? 1 : 0;
}

}  // namespace session
