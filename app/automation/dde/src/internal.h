// The server's records and the helpers its command families share.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autodde/server.h"
#include "platform/types.h"

namespace session {
struct SessionContext;
}

namespace autodde {

// A wait on session state, ticked by the conversation's poll timer.
struct Poll {
  enum Kind { CONNECTION, XFER, OUTPUT } kind = CONNECTION;
  plat::ATOM item = 0;      // the request's item atom: the answer carries it
  int wanted = 0;           // WaitForConnection's state
  int64_t remaining = 0;    // milliseconds left
  uint64_t lastTick = 0;    // when the timer last ticked (the platform clock)
  uint32_t period = 500;    // the timer's period
};

struct DdeConversation {
  uint32_t id = 0;  // in the window's bytes and the engine's waiter fields; not reused soon
  uint32_t kind = DDE_CONV_LISTEN;
  plat::HWND server = 0, client = 0;
  uint32_t bound = 0;         // the bound session's handle, 0 for none
  uint32_t topicSession = 0;  // the session of a session topic
  bool holdWanted = false;    // the remote-input hold waits for the session's link
  bool holding = false;       // this conversation holds the session's remote input
  std::unique_ptr<Poll> poll;
  bool adviseTimer = false;
  uint32_t advised = 0, changed = 0, deferred = 0, ackRequested = 0;
  std::array<std::optional<std::string>, kItemCount> last;
};

enum : uintptr_t { kPollTimer = 1, kAdviseTimer = 2 };

// Engine requests the server sends.
enum : uint32_t {
  kReqXferCancel = 8, kReqPause = 10, kReqWatchCancel = 12, kReqTimedRequest = 14, kReqWatch = 16,
  kReqFeedTerminal = 17, kReqWatchList = 19, kReqSetValue = 21,
};
// The engine's item-change notification: its own block is 14 bytes, the data block follows.
constexpr size_t kLineNotifyHeader = 14;

DdeConversation* conversationOf(plat::HWND server);
DdeConversation* conversationById(uint32_t id);
// The open session a conversation is bound to, or null.
session::SessionContext* boundSession(const DdeConversation& v);

// Answers (nothing is posted to a client that is no longer a window; a failed post deletes
// the atom).
void postAck(const DdeConversation& v, plat::ATOM item, bool positive);
void postData(const DdeConversation& v, plat::ATOM item, const void* bytes, size_t n);
void postShort(const DdeConversation& v, plat::ATOM item, int16_t value);
void postLong(const DdeConversation& v, plat::ATOM item, int32_t value);
void postText(const DdeConversation& v, plat::ATOM item, const std::string& text, bool withNul);

// Binding a script conversation to a session and undoing it.
void bindSession(DdeConversation& v, session::SessionContext& c);
void unbindSession(DdeConversation& v);

// Whether another conversation bound to the session holds its remote input.
bool otherHolder(const DdeConversation& v, uint32_t session);

// The script conversation's command dispatcher: answers the request exactly once.
void dispatchCommand(DdeConversation& v, plat::ATOM item, const std::string& text);
// Poll timer and the engine's wait answers.
void stopPoll(DdeConversation& v);
void pollTick(DdeConversation& v);
// The poll period of a conversation's running poll, 0 when none runs.
uint32_t pollPeriod(uint32_t conversationId);
void replyWaitResult(session::SessionContext& c, const std::vector<uint8_t>& block);
void replyWaitData(session::SessionContext& c, const std::vector<uint8_t>& block);

// The session topic.
void sessionRequest(DdeConversation& v, plat::LPARAM l);
void sessionAdvise(DdeConversation& v, plat::LPARAM l);
void sessionUnadvise(DdeConversation& v, plat::LPARAM l);
void clearAdvise(DdeConversation& v);
void adviseTick(DdeConversation& v);
void notifyItemChange(session::SessionContext& c, const std::vector<uint8_t>& block);

// Ends a conversation from the server's side: its client gets WM_DDE_TERMINATE, the window
// and record go.
// DESTROY_NOW: the window goes at once (never from inside that window's own message).
void endConversation(DdeConversation& v, bool destroyNow);

// The program's windows and the message box.
bool showProgramWindow(int which, session::SessionContext* c, long code);  // 0 main, 1 phonebook, 2 session
int messageBoxDialog(int style, bool withEntry, const std::string& caption, const std::string& text,
                     std::string* reply);

}  // namespace autodde
