// Starting and stopping a session's engine thread and the channel of request blocks to it. The
// engine runs ServerMain on a thread of its own; the session's "SessMsgClient" window links to
// the engine window over DDE (the engine's acknowledgement names it) and every request goes
// through the channel's three shared blocks.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/system.h"
#include "platform/types.h"
#include "platform/window.h"
#include "ztutil/channel.h"

namespace session {

struct EngineChannel {
  void* context = nullptr;
  plat::HWND engineWindow = 0;  // 0 until the first acknowledgement
  ztutil::EngineChannelBlocks* blocks = nullptr;
  uint32_t stopped = 0;         // non-zero refuses a start
  std::thread thread;           // the engine thread, joined when it ends
  // Shared with the thread, which may outlive a channel that had to give up on it.
  struct ThreadState {
    std::atomic<bool> running{false};
    std::atomic<plat::ThreadId> id{0};
  };
  std::shared_ptr<ThreadState> engine = std::make_shared<ThreadState>();
};

// The body of the engine thread: ServerMain unless a test puts another in (null restores it).
using EngineBody = std::function<int(plat::HMODULE instance, const std::string& topic)>;
void engSetEngineBody(EngineBody body);

// The engine thread's priority for the program setting 5000/5004 (below 4 normal, 4 to 6 above
// normal, 7 highest, above 7 normal).
plat::ThreadPriority engPriorityFor(uint16_t setting);
// The setting as stored (0 when there is none).
uint16_t engPrioritySetting();

EngineChannel* engCreateChannel(void* context);
// Frees the blocks and the record. An engine thread still running is ended and joined first, so
// nothing it might touch is freed under it.
void engFreeChannel(EngineChannel* channel);
// Starts the engine and links MSG_WINDOW to it: 1 when the link stands (message 768 or 769 and 0
// otherwise). The setting gives the engine thread's priority, which the thread sets itself.
int engStartEngine(EngineChannel* channel, plat::HWND msgWindow, uint16_t prioritySetting);
// Ends the link: 1 when the engine answered within 3000 ms (message 774 and 0 otherwise). Messages
// for MSG_WINDOW that arrive meanwhile go to DISPATCH, so no notification is lost.
int engStopEngine(EngineChannel* channel, plat::HWND msgWindow,
                  const std::function<void(plat::Msg&)>& dispatch = {});
// Records the engine window of the link; later acknowledgements change nothing. True when taken.
bool engTakeAcknowledgement(EngineChannel* channel, plat::HWND engineWindow);

// Sends a request of LENGTH bytes (code and data) through the channel: take, fill, send, release.
// Answers the engine's 16-bit result, or -1 when the request could not be delivered.
int engSendRequest(EngineChannel* channel, const uint8_t* request, size_t length, uint8_t* answer = nullptr);
// Tells the engine that the line has dropped: its waits end with -8 (connection lost), so no
// client waits out its time-out on a line that is gone.
void engLineDropped(EngineChannel* channel);
// Terminal request 17: shows TEXT on the terminal as if the host had sent it (nothing goes to
// the host). A long text goes in pieces that each fit a request block. Answers the last
// piece's result, 0 for an empty text, -1 when a piece could not be delivered (the rest is
// not sent). The caller tells the session's dispatcher that the screen changed.
int engFeedTerminalText(EngineChannel* channel, const std::string& text);
// Terminal request 1/15: whether the running emulation takes KEY (a key code of shell/keycode.h)
// as one of its own: 1 it does, 0 it does not, -1 the request could not be delivered.
int engEmulationClaimsKey(EngineChannel* channel, uint16_t key);

}  // namespace session
