// The script conversation's commands: one handler per command word, each answering its
// request exactly once (at once, or later for the waits and the waiting transfers).
#include <sodium.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "autocore/protocol.h"
#include "internal.h"
#include "platform/bytes.h"
#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "session/connect.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/log.h"
#include "session/msgwindow.h"
#include "session/printecho.h"
#include "session/record.h"
#include "session/scriptstate.h"
#include "session/terminal_standin.h"
#include "session/usage.h"
#include "sessionui/receive.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "sessionui/upload.h"
#include "shell/dialogs.h"
#include "shell/globals.h"
#include "shell/neighbours.h"
#include "shell/prefs.h"
#include "terminal/options.h"
#include "terminal/temu.h"
#include "terminal/textsvc.h"
#include "termsvc/services.h"
#include "ztutil/conn.h"

namespace autodde {

using namespace plat;
using namespace autocore;
using session::SessionContext;

namespace {

// What a handler gets: the conversation, the request's item atom and the whole text.
struct Req {
  // Valid only while the conversation lives. A handler whose call may run the message loop copies
  // v.id and the item first, and finds the conversation again with conversationById before it
  // answers.
  DdeConversation& v;
  // The request's atom. An answer given at once carries it; a later answer keeps it in a Poll;
  // when the engine answers, or the conversation has gone, the handler deletes it.
  ATOM item;
  const std::string& text;
  void ack(bool positive) const { postAck(v, item, positive); }
  void nack() const { postAck(v, item, false); }
  void shortData(int16_t x) const { postShort(v, item, x); }
  void longData(int32_t x) const { postLong(v, item, x); }
  void textData(const std::string& t, bool nul = false) const { postText(v, item, t, nul); }
  // Empty when the argument is missing, so a handler can tell "absent" from 0: some refuse the
  // request then, others take value_or(0).
  std::optional<long> num(int n) const { return argNumber(text, n); }
  SessionContext* session() const { return boundSession(v); }
  // The session with a link object that is not the program context.
  SessionContext* linked() const {
    SessionContext* c = session();
    return c && c->link && !c->programContext ? c : nullptr;
  }
};

using Handler = void (*)(const Req&);

// ---- engine requests ----
int engine(SessionContext& c, std::vector<uint8_t> bytes) {
  // -1 without a channel; otherwise the engine's own result, whose sense depends on the request:
  // cmdWatch takes 0 as accepted, while cmdGetInput and cmdPause take 0 as refused.
  if (!c.channel) return -1;
  return session::engSendRequest(c.channel, bytes.data(), bytes.size());
}
// Packs 32-bit words one after another for an engine request: words({kReqPause, 250}) gives 8
// bytes, the request code at offset 0 and 250 at offset 4.
std::vector<uint8_t> words(std::initializer_list<uint32_t> w) {
  std::vector<uint8_t> b(w.size() * 4);
  size_t i = 0;
  for (uint32_t x : w) putU32(b.data() + 4 * i++, x);
  return b;
}

::PortObject* portOf(SessionContext& c) { return c.link ? ztutil::linkPort(c.link) : nullptr; }

// The status bar service is an optional hook; where none is installed the refresh is skipped.
void refreshStatusBar(SessionContext& c) {
  if (session::sessionServices().statusBar) session::sessionServices().statusBar(c, session::MSG_STATUS_REFRESH, 0, 0);
}

// Goes from the session to its document and on to the frame; 0 when either is absent, so callers
// must test the handle before they post to it.
HWND frameOf(SessionContext& c) {
  if (sessionui::CSessDoc* d = sessionui::sessDocument(&c))
    if (sessionui::CSessFrame* f = d->GetSessionFrame()) return f->hwnd();
  return 0;
}

// ======== sessions and connections ========

void applyHold(DdeConversation& v) {
  SessionContext* c = boundSession(v);
  // Carries out a hold that cmdCreateSession asked for. It is called there and again before every
  // command, so it must do nothing once the wish is settled.
  if (!v.holdWanted || !c) return;
  // The program context gets no hold, so the wish is dropped rather than tried again with each
  // command.
  if (c->programContext) {
    v.holdWanted = false;
    return;
  }
  // No link yet: holdWanted stays set, and dispatchCommand tries again with the next command.
  if (!c->link) return;
  ztutil::linkSetStatusBit(c->link, ztutil::LINK_REMOTE_HOLD, true);
  v.holding = true;
  v.holdWanted = false;
}

// Binds the conversation to the session of a file, opening it when needed, and answers with the
// session's handle. A failed open leaves the earlier binding as it was, because the unbind comes
// after that test.
void cmdCreateSession(const Req& r) {
  std::string path = argTextToLast(r.text).value_or("");
  std::error_code ec;
  // The error_code form keeps a path that cannot be examined from throwing; it counts as no
  // regular file and is refused.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return r.nack();
  // Both are copied because r.v may refer to a destroyed conversation once sessOpen returns.
  const uint32_t id = r.v.id;
  const ATOM item = r.item;
  // A file that is already open is shared, not opened a second time, so two conversations can be
  // bound to one session.
  SessionContext* c = sessionui::sessFindOpen(path);
  if (!c) c = sessionui::sessOpen(shell::g_hwndMainFrame, path, path, false, 1, 1);
  // The open may have run the message loop: the conversation may have ended meanwhile.
  DdeConversation* v = conversationById(id);
  // Nobody is left to answer, so the atom that an answer would have carried is deleted here.
  if (!v) {
    if (item) globalDeleteAtom(item);
    return;
  }
  if (!c) return postAck(*v, item, false);
  unbindSession(*v);
  bindSession(*v, *c);
  c->noAsk = 1;
  // Remote input waits for the client's watches; a link the engine has not handed over yet
  // gets the hold with the conversation's next command (a call needs that command).
  v->holdWanted = !c->programContext;
  applyHold(*v);
  postLong(*v, item, int32_t(c->handle));
}

// Asks the session's frame to close. It is refused while a modal dialog is up, and while the
// session has a transfer dialog open or a transfer in state 1.
void cmdCloseSession(const Req& r) {
  SessionContext* c = r.session();
  if (!c) return r.nack();
  if (shell::uiModalDepth() != 0) return r.nack();
  if (c->transfer && (c->transfer->uploadDialog || c->transfer->downloadDialog || c->transfer->state == 1))
    return r.nack();
  const uint32_t handle = c->handle;
  // The conversation lets go of the session before the close is requested. The close itself is
  // posted, so it runs from the message loop, after this handler has given its answer.
  unbindSession(r.v);
  r.ack(true);
  if (HWND f = frameOf(*c)) postMessage(f, WM_COMMAND, sessionui::ID_SESS_CLOSE, 0);
  (void)handle;
}

// Binds to a session that is already open, by handle. A missing or unknown handle is refused
// before the unbind, so the present binding survives.
void cmdSetSession(const Req& r) {
  auto n = r.num(0);
  SessionContext* c = n ? session::sessFromHandle(uint32_t(*n)) : nullptr;
  if (!c) return r.nack();
  unbindSession(r.v);
  bindSession(r.v, *c);
  r.ack(true);
}

// Answers with a number in both cases: a client without a session reads TV_ERR_NO_SESSION, not a
// negative acknowledgement.
void cmdGetSession(const Req& r) {
  SessionContext* c = r.session();
  r.longData(c ? int32_t(c->handle) : TV_ERR_NO_SESSION);
}

void cmdGetOpenSession(const Req& r) {
  // A zero-based index, 0 when left out. A client can count up from 0 until the refusal that marks
  // the end of the list.
  long i = r.num(0).value_or(0);
  const auto& open = session::sessOpenSessions();
  if (i < 0 || size_t(i) >= open.size()) return r.nack();
  r.longData(int32_t(open[size_t(i)]->handle));
}

// Stops the bound session's timer; a conversation without a session is acknowledged as well.
void cmdScriptStarted(const Req& r) {
  if (SessionContext* c = r.session()) session::sessStopSessionTimer(*c);
  r.ack(true);
}

void cmdConnectSession(const Req& r) {
  SessionContext* c = r.session();
  if (!c) return r.nack();
  auto mode = r.num(0);
  // Acknowledged before the connect is even posted: the answer says that the request was taken,
  // not that the line is up. cmdWaitForConnection reports the outcome.
  r.ack(true);
  // Without a mode number the command is acknowledged and nothing is posted.
  if (!mode || !c->msgWindow) return;
  if (uint32_t flags = connectFlags(*mode))
    postMessage(c->msgWindow, session::MSG_CONNECT_WITH, flags, 0);
  else  // the ordinary connect, as the frame's Connect command asks it
    postMessage(c->msgWindow, session::MSG_CONNECT, 0, 0);
}

// Connects with a number given by the client, the text after the first comma. An empty number is
// refused, and a longer one is cut to 127 characters.
void cmdConnectAndDial(const Req& r) {
  SessionContext* c = r.session();
  auto number = argTextAfterComma(r.text, 1);
  if (!c || !number || number->empty() || !c->msgWindow) return r.nack();
  if (number->size() > 127) number->resize(127);
  uint32_t flags = connectFlags(r.num(0).value_or(0));
  // The receiver frees the text.
  char* heap = new char[number->size() + 1];
  std::memcpy(heap, number->c_str(), number->size() + 1);
  // A failed post has no receiver to free the text, so it is freed here; after a successful post
  // it must not be touched again.
  if (!postMessage(c->msgWindow, session::MSG_CONNECT_WITH, flags, LPARAM(heap))) {
    delete[] heap;
    return r.nack();
  }
  r.ack(true);
}

void cmdDisconnectSession(const Req& r) {
  SessionContext* c = r.session();
  if (!c) return r.nack();
  // A session that has no connection counts as disconnected already, and the command succeeds.
  if (c->connection) ztutil::cnctHangUp(c->connection);
  r.ack(true);
}

void cmdSkipConnection(const Req& r) {
  SessionContext* c = r.session();
  if (!c) return r.nack();
  c->connectStep = 4;
  r.ack(true);
}

// The connection's state as a number of 0 or more, or -1 when there is no connection or its state
// cannot be read. Callers rely on the sign to tell a failure from a state.
int connectionState(SessionContext& c) {
  if (!c.connection) return -1;
  uint16_t s = 0;
  return ztutil::cnctGetState(c.connection, &s) == 0 ? int(s) : -1;
}

void cmdGetConnectionStatus(const Req& r) {
  SessionContext* c = r.session();
  int s = c ? connectionState(*c) : -1;
  if (s < 0) return r.nack();
  r.shortData(int16_t(s));
}

// The difference between the usage clock and the time of the last connect: a clock of 1000 and a
// connect at 940 answer 60. A missing clock, or one that reads 0, is refused.
void cmdGetConnectTime(const Req& r) {
  SessionContext* c = r.session();
  uint32_t now = session::g_usageClock ? session::g_usageClock() : 0;
  if (!c || now == 0) return r.nack();
  r.longData(int32_t(now - c->usage.lastConnected));
}

// The hold lasts while any conversation bound to the session holds it: one client's release
// (every client releases as it ends) does not let input run past another client's watches.
void holdRemoteInput(const Req& r, bool on) {
  SessionContext* c = r.linked();
  if (!c) return r.nack();
  r.v.holding = on;
  // An explicit block or release settles the matter, so a hold still owed from cmdCreateSession
  // must not come into force later.
  r.v.holdWanted = false;
  // Setting the bit needs no check; clearing it does. With two holders on one session, the first
  // release leaves the bit set and the second clears it.
  if (on || !otherHolder(r.v, c->handle)) ztutil::linkSetStatusBit(c->link, ztutil::LINK_REMOTE_HOLD, on);
  r.ack(true);
}
void cmdBlockRemoteInput(const Req& r) { holdRemoteInput(r, true); }
void cmdReleaseRemoteInput(const Req& r) { holdRemoteInput(r, false); }

void cmdSetLogonScript(const Req& r) {
  SessionContext* c = r.session();
  // The parenthesis tells an empty script from a missing argument: "SetLogonScript()" clears the
  // script, while the bare word is refused.
  if (!c || !c->record || r.text.find('(') == std::string::npos) return r.nack();
  session::srecGetLogonScript(*c->record).setText(argTextToLast(r.text).value_or(""));
  // setText changes the name object alone; the record has to be told separately that its script
  // changed.
  session::srecMarkLogonScriptChanged(*c->record);
  r.ack(true);
}

void cmdSetMessageTimer(const Req& r) {
  SessionContext* c = r.session();
  auto n = r.num(0);
  if (!c || !n) return r.nack();
  // The value is kept in the session as well as sent to the engine, so it is stored even when
  // there is no channel to send it to.
  c->messageTimer = int32_t(*n);
  engine(*c, words({kReqSetValue, uint32_t(*n)}));
  r.ack(true);
}

void cmdGetRuntimeValue(const Req& r) {
  SessionContext* c = r.session();
  auto kind = r.num(0), prompt = r.num(1);
  // The lookup belongs to another part of the program and is reached through a hook; without the
  // hook there is no value to give and the request is refused.
  if (!c || !kind || !prompt || !shell::neighbours().learnGetLogonValue) return r.nack();
  // One byte more than the 256 passed to the lookup, and the last byte is set to 0 afterwards, so
  // the text made from it ends inside the buffer whatever was written.
  char buf[257] = {};
  shell::neighbours().learnGetLogonValue(c, uint32_t(*kind), *prompt != 0, buf, 256);
  buf[256] = 0;
  std::string text = std::string(buf) + "\r";
  r.textData(text);
  // The password passes through here: nothing of it stays behind.
  sodium_memzero(buf, sizeof buf);
  sodium_memzero(text.data(), text.size());
}

// ======== waits ========

void cmdWatch(const Req& r, uint32_t kind) {
  // Checks the arguments of the five engine waits, packs them into one request and sends it.
  // Success gives no answer here: replyWaitResult gives it when the engine reports back.
  SessionContext* c = r.session();
  if (!c || !c->channel) return r.nack();
  // Kind 4 needs a connection state above 0; the other kinds may be started before the line is up.
  if (kind == 4 && connectionState(*c) <= 0) return r.nack();
  // Numbers per kind: 1 (ms); 2 (quiet, ms); 3 (lines, ms); 4 (count, value, ms); 5 (count, ms).
  static constexpr int kCount[6] = {0, 1, 2, 2, 3, 2};
  std::vector<long> n;
  for (int i = 0; i < kCount[kind]; ++i) {
    auto x = r.num(i);
    // Zero is refused like a missing number, so none of these waits can be started with a timeout,
    // a count or a quiet time of 0.
    if (!x || *x == 0) return r.nack();
    n.push_back(*x);
  }
  uint32_t timeout = 0, second = 0, lines = 0, count = 0;
  std::vector<std::string> strings;
  // The same position means different things by kind. For kind 4, the numbers 2, 500, 3000 become
  // count 2, second 500 and timeout 3000; for kind 5, 2, 3000 become count 2 and timeout 3000.
  switch (kind) {
    case 1: timeout = uint32_t(n[0]); break;
    case 2: second = uint32_t(n[0]); timeout = uint32_t(n[1]); break;
    case 3: lines = uint32_t(n[0]); timeout = uint32_t(n[1]); break;
    case 4: count = uint32_t(n[0]); second = uint32_t(n[1]); timeout = uint32_t(n[2]); break;
    case 5: count = uint32_t(n[0]); timeout = uint32_t(n[1]); break;
  }
  if (kind >= 4) {
    // The stated count must match the strings found in the text, and must fit the 16-bit field it
    // is written to, or the engine would read a different number of strings than the block holds.
    strings = waitStrings(r.text);
    if (strings.size() != count || count > 0xFFFF) return r.nack();
  }
  // The engine reads a 16-bit count at 28 and the strings from 32: each a 32-bit length, the
  // bytes and 4 more bytes.
  std::vector<uint8_t> b = words({kReqWatch, r.v.id, kind, timeout, second, 0, lines, 0});
  // The eight words fill bytes 0 to 31: the conversation's id is at 4, the kind at 8, the timeout
  // at 12, second at 16 and lines at 24. The last word was left 0 for this count.
  putU16(b.data() + 28, uint16_t(count));
  for (const std::string& s : strings) {
    // For "login:", 6 bytes long, the block grows by 14: the length at 32, the text at 36 to 41,
    // zeros at 42 to 45. The next string starts at 46.
    size_t at = b.size();
    b.resize(at + 8 + s.size(), 0);
    putU32(b.data() + at, uint32_t(s.size()));
    std::memcpy(b.data() + at + 4, s.data(), s.size());
  }
  // Four zero bytes close the block, also for the kinds without strings, whose request is
  // therefore 36 bytes long. With the one string "login:" it is 50.
  b.resize(b.size() + 4, 0);
  if (engine(*c, b) != 0) return r.nack();
  // The answer comes with the engine's notification, addressed with item atom 0.
  if (r.item) globalDeleteAtom(r.item);
}
void cmdWaitForActivity(const Req& r) { cmdWatch(r, 1); }
void cmdWaitForLull(const Req& r) { cmdWatch(r, 2); }
void cmdWaitForLines(const Req& r) { cmdWatch(r, 3); }
void cmdWaitForPrompt(const Req& r) { cmdWatch(r, 4); }
void cmdWaitForString(const Req& r) { cmdWatch(r, 5); }

// Asks the engine for input within given times. Missing numbers count as 0, and a second number of
// 0 is refused. The data comes back through replyWaitData, addressed by the conversation's id.
void cmdGetInput(const Req& r) {
  SessionContext* c = r.session();
  if (!c || !c->channel) return r.nack();
  long n[4];
  for (int i = 0; i < 4; ++i) n[i] = r.num(i).value_or(0);
  if (n[1] == 0) return r.nack();
  // A line that has dropped brings no more input: the answer is at once that it is lost (the
  // waits pending when it dropped end the same way).
  if (connectionState(*c) == 0 && ztutil::cnctCallState(c->connection)) return r.shortData(TV_ERR_CONNECTION_LOST);
  std::vector<uint8_t> b =
      words({kReqTimedRequest, r.v.id, uint32_t(n[0]), uint32_t(n[1]), uint32_t(n[2]), uint32_t(n[3])});
  // Here 0 is the engine's refusal, the reverse of cmdWatch. On success the atom is deleted,
  // because the later answer is sent with item 0.
  if (engine(*c, b) == 0) return r.nack();
  if (r.item) globalDeleteAtom(r.item);
}

// Starts a wait that the program checks by itself on a timer; pollTick gives the answer. argIndex
// says which argument holds the timeout. A conversation has one poll at a time, and a second
// request is refused while it runs.
void startPoll(const Req& r, Poll::Kind kind, int argIndex) {
  SessionContext* c = r.session();
  auto ms = r.num(argIndex);
  if (!c || !ms || r.v.poll) return r.nack();
  auto p = std::make_unique<Poll>();
  p->kind = kind;
  p->item = r.item;
  // Milliseconds left, signed because pollTick recognises the timeout by its falling below 0.
  p->remaining = *ms;
  p->lastTick = nowMs();
  if (kind == Poll::CONNECTION) p->wanted = int(r.num(0).value_or(0));
  uint32_t period = 500;
  // Short output waits are checked about three times within their timeout: 900 ms gives a period
  // of 300. A timeout below 3 ms would give 0, so 55 is used. From 1500 ms on the period stays
  // 500.
  if (kind == Poll::OUTPUT && *ms < 1500) {
    long third = *ms / 3;
    period = third > 0 ? uint32_t(third) : 55;
  }
  p->period = period;
  // Stored before the timer starts, so that a tick finds its poll. When no timer can be had the
  // poll is dropped again, and the request is answered at once with its own atom.
  r.v.poll = std::move(p);
  if (!setTimer(r.v.server, kPollTimer, period)) {
    r.v.poll.reset();
    return r.shortData(TV_ERR_NO_MEMORY);
  }
}
void cmdWaitForConnection(const Req& r) { startPoll(r, Poll::CONNECTION, 1); }
void cmdWaitForXfer(const Req& r) { startPoll(r, Poll::XFER, 0); }
void cmdWaitForOutputDone(const Req& r) { startPoll(r, Poll::OUTPUT, 0); }

void cmdPause(const Req& r) {
  SessionContext* c = r.session();
  // With no channel there is nothing to pause, and the client is told yes so that its script goes
  // on.
  if (!c || !c->channel) return r.ack(true);
  r.ack(engine(*c, words({kReqPause, uint32_t(r.num(0).value_or(0))})) != 0);
}

// ======== transfers ========

void cmdReceive(const Req& r) {
  SessionContext* c = r.session();
  // One handler serves both words, and the character at index 7 tells them apart: 'N' in
  // "ReceiveNW" means do not wait, 'W' in "ReceiveW" means wait. Either case is taken, as in the
  // command lookup.
  const bool wait = r.text.size() < 8 || (r.text[7] != 'N' && r.text[7] != 'n');
  if (!c) return r.nack();
  std::string arg = argTextToLast(r.text).value_or("");
  if (arg.size() > sessionui::kTransferPathMax) return r.nack();
  std::string path;
  sessionui::xferResolveReceivePath(*c, arg, &path);
  // A waiting receive passes the conversation's id along as a cookie, so that the end of the
  // transfer can be matched to the client that waits for it.
  const uint32_t flags = wait ? (sessionui::XFER_DONE_NOTIFY | sessionui::XFER_DONE_COOKIE) : sessionui::XFER_DONE_NOTIFY;
  const uint32_t id = r.v.id;
  const ATOM item = r.item;
  int ok = sessionui::engStartReceive(*c, path, flags, sessionui::RECV_REQUEST, wait ? id : 0);
  // The conversation may have ended while the transfer was being started, so r.v is not used from
  // here on.
  DdeConversation* v = conversationById(id);
  if (!v) {
    if (item) globalDeleteAtom(item);
    return;
  }
  if (!ok) return postAck(*v, item, false);
  if (!wait) return postAck(*v, item, true);
  if (item) globalDeleteAtom(item);  // answered with the transfer's end
}

void editList(const Req& r, std::vector<std::string>& list) {
  // The list is changed in place by the entry's text; what the entry did is not reported, and the
  // command is acknowledged in any case.
  sessionui::xferApplyListEntry(list, argTextToLast(r.text).value_or(""));
  r.ack(true);
}

void cmdXferSendFile(const Req& r) {
  SessionContext* c = r.session();
  if (!c || !c->record) return r.nack();
  editList(r, c->record->sendList);
}

// Sends every file of LIST; the list is emptied whatever the outcome. The engine's refusals may
// show a message (the loop runs): the conversation is looked up again before it is answered.
void sendList(const Req& r, std::vector<std::string>& list, bool wait, bool hadList) {
  SessionContext* c = r.session();
  std::vector<std::string> files;
  // The names are moved to a local list first. The code below can then run the message loop
  // without depending on the record's list, or on the record still being there.
  files.swap(list);
  if (!c || !hadList) return r.nack();
  const uint32_t id = r.v.id, handle = c->handle;
  const ATOM item = r.item;
  // Used for each outcome after this point: it answers the conversation if it still exists and
  // otherwise deletes the atom, so neither is left over.
  auto answer = [&](bool positive) {
    if (DdeConversation* v = conversationById(id)) return postAck(*v, item, positive);
    if (item) globalDeleteAtom(item);
  };
  const sessionui::SendBatchAdded added = sessionui::xferAddSendFiles(handle, files);
  if (added.refused) return answer(false);
  // Messages may have been handled while the files were added, so the session is looked up again
  // by handle and the old pointer is not reused.
  c = session::sessFromHandle(handle);
  if (added.files == 0 || !c) return answer(false);
  const uint32_t flags = wait ? (sessionui::XFER_DONE_NOTIFY | sessionui::XFER_DONE_COOKIE) : sessionui::XFER_DONE_NOTIFY;
  int ok = sessionui::engStartSend(*c, added.files, added.bytes, flags, wait ? id : 0);
  if (ok != 1) return answer(false);
  if (!wait) return answer(true);
  if (item) globalDeleteAtom(item);  // answered with the transfer's end
}

void sendFrom(const Req& r, bool drop, std::optional<bool> wait) {
  SessionContext* c = r.session();
  // An empty wait means the client left the argument out. This is refused before sendList runs, so
  // the list keeps its files.
  if (!c || !c->record || !wait) return r.nack();
  auto& list = drop ? c->record->dropList : c->record->sendList;
  // Whether the list had files is worked out before the call, because sendList empties it before
  // it decides on the answer.
  sendList(r, list, *wait, !list.empty());
}
void cmdXferSendNowait(const Req& r) { sendFrom(r, false, false); }
void cmdXferSendWait(const Req& r) { sendFrom(r, false, true); }
void cmdSendFromList(const Req& r) {
  auto n = r.num(0);
  sendFrom(r, false, n ? std::optional<bool>(*n != 0) : std::nullopt);
}
// Unlike cmdSendFromList, a missing number is allowed here and means do not wait.
void cmdSendDropList(const Req& r) { sendFrom(r, true, r.num(0).value_or(0) != 0); }

void clearList(const Req& r, bool drop) {
  SessionContext* c = r.session();
  if (!c || !c->record) return r.nack();
  auto& list = drop ? c->record->dropList : c->record->sendList;
  bool had = !list.empty();
  list.clear();
  // Clearing an empty send list is refused, while clearing an empty drop list succeeds.
  r.ack(had || drop);
}
void cmdClearSendList(const Req& r) { clearList(r, false); }
void cmdClearDropList(const Req& r) { clearList(r, true); }

void listEntry(const Req& r, bool drop) {
  SessionContext* c = r.session();
  long i = r.num(0).value_or(0);
  if (!c || !c->record) return r.nack();
  auto& list = drop ? c->record->dropList : c->record->sendList;
  // Past the end is a refusal, so a client can read the list by counting up from 0 until it gets
  // one.
  if (i < 0 || size_t(i) >= list.size()) return r.nack();
  r.textData(list[size_t(i)], true);
}
void cmdGetSendList(const Req& r) { listEntry(r, false); }
void cmdGetDropList(const Req& r) { listEntry(r, true); }

void cmdXferAbort(const Req& r) {
  SessionContext* c = r.session();
  auto n = r.num(0);
  if (!c || !c->channel || !n) return r.nack();
  // The client's 1 is sent to the engine as 2, and every other number as 1.
  engine(*c, words({kReqXferCancel, *n == 1 ? 2u : 1u}));
  r.ack(true);
}

void cmdGetXferStatus(const Req& r) {
  SessionContext* c = r.session();
  // Refused unless a transfer exists and its state is not 0, so a client cannot mistake "no
  // transfer" for 0 percent.
  if (!c || session::xferGetState(*c) == 0 || !c->transfer) return r.nack();
  uint32_t p = 0;
  c->transfer->getPercent(&p);
  // Capped at 100 before it is narrowed to 16 bits, so a larger percentage cannot turn into a
  // negative answer.
  r.shortData(int16_t(std::min<uint32_t>(p, 100)));
}

void cmdGetXferFinalStatus(const Req& r) {
  SessionContext* c = r.session();
  if (!c) return r.nack();
  r.shortData(int16_t(session::xferGetFinalStatus(*c)));
}

void cmdGetXferProtocol(const Req& r) {
  SessionContext* c = r.session();
  if (!c || !c->record) return r.nack();
  // Any direction other than TV_XFER_RECV, a missing one included when 0 is not that value, reads
  // the send protocol.
  bool recv = r.num(0).value_or(0) == TV_XFER_RECV;
  uint32_t code = recv ? session::srecGetReceiveProtocol(*c->record) : session::srecGetSendProtocol(*c->record);
  r.shortData(int16_t(protoAutomationCode(code)));
}

void cmdSetXferProtocol(const Req& r) {
  SessionContext* c = r.session();
  auto dir = r.num(0), proto = r.num(1);
  if (!c || !c->record || !dir || !proto) return r.nack();
  uint32_t code = protoEngineCode(int(*proto));
  // 0 from protoEngineCode means that the client's number names no protocol; it is refused before
  // either setting is touched.
  if (!code) return r.nack();
  if (*dir == TV_XFER_RECV) session::srecSetReceiveProtocol(*c->record, code);
  else session::srecSetSendProtocol(*c->record, code);
  r.ack(true);
}

// The first 32-bit word of the 12-byte parameter block that belongs to the current receive
// protocol. The block starts as zeros, so a protocol that fills nothing in reads as 0.
uint32_t firstParam(SessionContext& c) {
  uint8_t block[12] = {};
  session::srecGetProtocolParams(*c.record, session::srecGetReceiveProtocol(*c.record), block);
  return getU32(block);
}
void cmdGetXferParams(const Req& r) {
  SessionContext* c = r.session();
  if (!c || !c->record) return r.nack();
  r.longData(int32_t(firstParam(*c)));
}
void cmdGetXferProtoParams(const Req& r) {
  SessionContext* c = r.session();
  if (!c || !c->record) return r.nack();
  uint32_t v = firstParam(*c);
  // A first word of 0 is reported as TV_ERR_BAD_PARAM here, where cmdGetXferParams returns the 0
  // itself.
  r.longData(v == 0 ? TV_ERR_BAD_PARAM : int32_t(v));
}
void cmdSetXferParams(const Req& r) {
  SessionContext* c = r.session();
  if (!c || !c->record) return r.nack();
  session::srecSetTransferOptions(*c->record, uint32_t(r.num(0).value_or(0)));
  r.ack(true);
}
void cmdSetXferProtoParams(const Req& r) {
  SessionContext* c = r.session();
  if (!c || !c->record) return r.nack();
  uint32_t proto = session::srecGetReceiveProtocol(*c->record);
  uint8_t block[12] = {};
  // The block is read first so that its other 8 bytes are written back unchanged; the client's
  // number replaces the first word alone.
  session::srecGetProtocolParams(*c->record, proto, block);
  putU32(block, uint32_t(r.num(0).value_or(0)));
  session::srecSetProtocolParams(*c->record, proto, block);
  r.ack(true);
}

void cmdGetXferDirectory(const Req& r) {
  SessionContext* c = r.session();
  if (!c || !c->record) return r.nack();
  bool recv = r.num(0).value_or(0) == TV_XFER_RECV;
  std::string d = recv ? session::srecGetReceiveFolder(*c->record).text() : session::srecGetSendFolder(*c->record).text();
  if (d.empty()) return r.nack();
  r.textData(d, true);
}
void cmdSetXferDirectory(const Req& r) {
  SessionContext* c = r.session();
  auto dir = r.num(0);
  auto folder = argTextAfterComma(r.text, 1);
  if (!c || !c->record || !dir || !folder || folder->empty()) return r.nack();
  if (*dir == TV_XFER_RECV) {
    session::srecGetReceiveFolder(*c->record).setText(*folder);
    // Each folder has a change mark of its own, which must follow its setText.
    session::srecMarkReceiveFolderChanged(*c->record);
  } else {
    session::srecGetSendFolder(*c->record).setText(*folder);
    session::srecMarkSendFolderChanged(*c->record);
  }
  r.ack(true);
}

void cmdSetAdlOverride(const Req& r) {
  SessionContext* c = r.session();
  if (!c) return r.nack();
  session::sessSetAutoDownloadOverride(*c, r.num(0).value_or(0) != 0);
  r.ack(true);
}

// ======== line, port and terminal ========

int showLocalText(SessionContext& c, const std::string& text) {
  // Feeds text to the terminal as if it had arrived, without sending it down the line, and then
  // has the screen updated. Without a channel the update is still sent and the result is 0.
  const int rc = c.channel ? session::engFeedTerminalText(c.channel, text) : 0;
  session::engDispatchNotification(c, ztutil::ENG_NOTIFY_SCREEN_UPDATE, 0);
  return rc;
}

void cmdTypeText(const Req& r) {
  SessionContext* c = r.session();
  if (!c) return r.nack();
  std::string t = argTextNested(r.text);
  // Empty text, or a session with no link to send on, sends nothing, and the command still
  // succeeds.
  if (!t.empty() && c->link && !c->programContext)
    ztutil::linkSendText(c->link, reinterpret_cast<const uint8_t*>(t.data()), t.size(), ztutil::LINK_SRC_TEXT);
  r.ack(true);
}

void cmdTextSend(const Req& r) {
  SessionContext* c = r.linked();
  auto t = argTextToLast(r.text, true);
  // A refusal here concerns the form of the request: no link, no name, or a name over 255
  // characters. A file that cannot be read, or is empty, sends nothing and is acknowledged.
  if (!c || !t || t->size() > 255) return r.nack();
  // The text names a file the link sends as typed text, as Paste from File does.
  std::string text;
  if (!t->empty() && termsvc::textSendFileRead(*c, *t, &text) && !text.empty())
    ztutil::linkSendText(c->link, reinterpret_cast<const uint8_t*>(text.data()), text.size(), ztutil::LINK_SRC_TEXT);
  r.ack(true);
}

void cmdTypeLocalText(const Req& r) {
  SessionContext* c = r.session();
  std::string t = argTextNested(r.text);
  if (!c || t.empty()) return r.nack();
  // Answered before the text is shown, so the result of showLocalText does not reach the client.
  r.ack(true);
  showLocalText(*c, t);
}

void cmdComDriverSpecial(const Req& r) {
  SessionContext* c = r.session();
  ::PortObject* port = c ? portOf(*c) : nullptr;
  if (!port) return r.nack();
  std::string t = argTextNested(r.text);
  if (!t.empty()) {
    // The driver needs a place for its reply; the reply is not passed on, and the client gets an
    // acknowledgement alone.
    char answer[256] = {};
    ztutil::portSpecial(port, t.c_str(), answer, sizeof answer);
  }
  r.ack(true);
}

void cmdClearOutputBuffer(const Req& r) {
  SessionContext* c = r.linked();
  if (!c) return r.nack();
  ztutil::linkCancelUpload(c->link);
  r.ack(true);
}

void cmdHideInput(const Req& r) {
  SessionContext* c = r.linked();
  auto n = r.num(0);
  if (!c || !n) return r.nack();
  ztutil::linkSetStatusBit(c->link, ztutil::LINK_HIDE_INPUT, *n != 0);
  r.ack(true);
}

void asciiSwitch(const Req& r, uint16_t bit) {
  SessionContext* c = r.linked();
  auto n = r.num(0);
  if (!c || !n) return r.nack();
  // The link's options are read, one bit is changed and the whole set is written back, so the
  // other switches keep their values. cmdSetEcho, cmdSetLocalEcho and cmdStripTo7Bits differ only
  // in the bit they pass.
  ztutil::AsciiOptions o = ztutil::linkGetAsciiOptions(c->link);
  uint16_t f = asciiFlags(o);
  f = *n ? (f | bit) : (f & ~bit);
  applyAsciiFlags(f, &o);
  ztutil::linkSetAsciiOptions(c->link, o);
  r.ack(true);
}
void cmdSetEcho(const Req& r) { asciiSwitch(r, TV_AFR_ECHO); }
void cmdSetLocalEcho(const Req& r) { asciiSwitch(r, TV_AFS_ECHO); }
void cmdStripTo7Bits(const Req& r) { asciiSwitch(r, TV_AFR_7BIT); }

void cmdGetAsciiSettings(const Req& r) {
  SessionContext* c = r.linked();
  if (!c) return r.nack();
  auto vals = asciiValues(ztutil::linkGetAsciiOptions(c->link));
  // The answer is binary, not text: six 16-bit values in 12 bytes, in the order asciiValues gives
  // them.
  uint8_t b[12];
  for (size_t i = 0; i < 6; ++i) putU16(b + 2 * i, uint16_t(vals[i]));
  postData(r.v, r.item, b, sizeof b);
}

void cmdSetAsciiSettings(const Req& r) {
  SessionContext* c = r.linked();
  auto flags = r.num(0);
  if (c && flags) {
    ztutil::AsciiOptions o = ztutil::linkGetAsciiOptions(c->link);
    applyAsciiFlags(uint16_t(*flags), &o);
    // The values after the flags are optional from the right. Reading stops at the first one
    // missing, and that setting and those after it keep what the link had.
    // "SetAsciiSettings(3,10)" changes the flags and value 1.
    for (int i = 1; i <= 5; ++i) {
      auto x = r.num(i);
      if (!x) break;
      applyAsciiValue(i, int16_t(*x), &o);
    }
    ztutil::linkSetAsciiOptions(c->link, o);
  }
  r.ack(true);
}

void cmdSetLocalDisplay(const Req& r) { r.nack(); }

void cmdGetBaudRate(const Req& r) {
  SessionContext* c = r.session();
  ::PortObject* port = c ? portOf(*c) : nullptr;
  DeviceCommonSettings s{};
  if (!port || ztutil::portGetCommon(port, &s) != 0) return r.nack();
  r.longData(int32_t(s.speed));
}

void cmdSetBaudRate(const Req& r) {
  SessionContext* c = r.session();
  ::PortObject* port = c ? portOf(*c) : nullptr;
  auto n = r.num(0);
  DeviceCommonSettings s{};
  if (!port || !n || *n <= 0 || ztutil::portGetCommon(port, &s) != 0) return r.nack();
  s.speed = uint32_t(*n);
  // The mask tells portSetCommon which field counts: 1 goes with the speed here, as 32 goes with
  // deviceType in cmdSetPortType. The other fields were read from the port and are not meant as
  // changes.
  s.validMask = 1;
  if (ztutil::portSetCommon(port, &s) != 0) return r.nack();
  refreshStatusBar(*c);
  r.ack(true);
}

void cmdGetPortMode(const Req& r) {
  SessionContext* c = r.session();
  ::PortObject* port = c ? portOf(*c) : nullptr;
  DeviceCommonSettings s{};
  if (!port || ztutil::portGetCommon(port, &s) != 0) return r.nack();
  auto bits = portModeBits(s);
  // Settings that portModeBits cannot express give no value, and the client is refused rather than
  // sent an approximation.
  if (!bits) return r.nack();
  r.shortData(int16_t(*bits));
}

void cmdSetPortMode(const Req& r) {
  SessionContext* c = r.session();
  ::PortObject* port = c ? portOf(*c) : nullptr;
  DeviceCommonSettings s{};
  if (!port || ztutil::portGetCommon(port, &s) != 0) return r.nack();
  // Cleared so that the mask holds just what applyPortModeBits sets. If it stays 0 the port is not
  // written, and the command is acknowledged all the same.
  s.validMask = 0;
  if (auto n = r.num(0)) applyPortModeBits(uint16_t(*n), &s);
  if (s.validMask && ztutil::portSetCommon(port, &s) != 0) return r.nack();
  refreshStatusBar(*c);
  r.ack(true);
}

void cmdGetPortName(const Req& r) {
  SessionContext* c = r.session();
  ::PortObject* port = c ? portOf(*c) : nullptr;
  std::string n = port ? ztutil::portName(port).substr(0, 255) : std::string();
  if (n.empty()) return r.nack();
  r.textData(n, true);
}

void cmdGetPortType(const Req& r) {
  SessionContext* c = r.session();
  ::PortObject* port = c ? portOf(*c) : nullptr;
  DeviceCommonSettings s{};
  if (!port || ztutil::portGetCommon(port, &s) != 0) return r.nack();
  // The length is bounded by the field, so a type that fills it without a final 0 is still read
  // correctly.
  std::string t(s.deviceType, strnlen(s.deviceType, sizeof s.deviceType));
  if (t.empty()) return r.nack();
  r.textData(t, true);
}

void cmdGetPortDevice(const Req& r) {
  SessionContext* c = r.session();
  std::string n = c && c->connection ? ztutil::cnctQueryDeviceTrueName(c->connection) : std::string();
  if (n.empty()) return r.nack();
  r.textData(n, true);
}

void cmdSetPortName(const Req& r) {
  SessionContext* c = r.session();
  auto t = argTextToLast(r.text, true);
  if (!c || !c->connection || !t || t->empty() || t->size() > 64) return r.nack();
  r.ack(ztutil::cnctSetPortName(c->connection, *t) == 0);
}

void cmdSetPortType(const Req& r) {
  SessionContext* c = r.session();
  ::PortObject* port = c ? portOf(*c) : nullptr;
  auto t = argTextToLast(r.text, true);
  if (!port || !t || t->empty() || t->size() > 15) return r.nack();
  DeviceCommonSettings s{};
  if (ztutil::portGetCommon(port, &s) != 0) return r.nack();
  // The whole field is cleared first, so that a shorter type leaves no tail of the earlier one
  // behind it.
  std::memset(s.deviceType, 0, sizeof s.deviceType);
  std::memcpy(s.deviceType, t->data(), t->size());
  s.validMask = 32;
  r.ack(ztutil::portSetCommon(port, &s) == 0);
}

void cmdSetPortPrefs(const Req& r) {
  // <type|name|device>
  size_t lt = r.text.find('<');
  // Each search runs only if the one before it succeeded; npos is handed on otherwise, so the
  // single test of gt covers every missing mark. "<Modem|P1|dev>" splits into type "Modem", name
  // "P1" and device "dev".
  size_t p1 = lt == std::string::npos ? lt : r.text.find('|', lt + 1);
  size_t p2 = p1 == std::string::npos ? p1 : r.text.find('|', p1 + 1);
  size_t gt = p2 == std::string::npos ? p2 : r.text.find('>', p2 + 1);
  if (gt == std::string::npos) return r.nack();
  std::string type = r.text.substr(lt + 1, p1 - lt - 1), name = r.text.substr(p1 + 1, p2 - p1 - 1),
              device = r.text.substr(p2 + 1, gt - p2 - 1);
  if (type.size() > 64 || name.size() > 64 || device.size() > 128) return r.nack();
  SessionContext* c = r.session();
  // A device the connection layer does not take is a failure, not a success.
  if (!c || !c->connection || device.empty()) return r.nack();
  r.ack(ztutil::cnctSetDeviceModule(c->connection, device, {}) == 0);
}

void cmdGetRings(const Req& r) {
  SessionContext* c = r.session();
  if (!c || !c->connection) return r.nack();
  r.shortData(int16_t(ztutil::cnctGetModemSettings(c->connection).ringsToAnswer));
}

void cmdSetRings(const Req& r) {
  SessionContext* c = r.session();
  auto n = r.num(0);
  if (!c || !c->connection || !n || *n < 0 || *n > 255) return r.nack();
  // The settings are read, changed in one field and written back whole, so the rest of the modem's
  // setup survives. The same is done in cmdSetPulseTone.
  auto m = ztutil::cnctGetModemSettings(c->connection);
  m.ringsToAnswer = uint32_t(*n);
  ztutil::cnctSetModemSettings(c->connection, m);
  r.ack(true);
}

void cmdSetPulseTone(const Req& r) {
  SessionContext* c = r.session();
  auto n = r.num(0);
  if (!c || !c->connection || !n || (*n != 1 && *n != 2)) return r.nack();
  auto m = ztutil::cnctGetModemSettings(c->connection);
  // 1 selects pulse dialling and 2 tone dialling, by the modem's standard dial commands.
  m.dialCommand = *n == 1 ? "ATDP" : "ATDT";
  ztutil::cnctSetModemSettings(c->connection, m);
  r.ack(true);
}

void cmdGetEmulator(const Req& r) {
  SessionContext* c = r.session();
  // The session's emulation is the terminal window's (the session's own terminal object is
  // another kind of record).
  terminal::TerminalEmulation* t = c ? terminal::temuOf(*c) : nullptr;
  char name[64] = {};
  if (!t || terminal::temuGetEmulationName(t, name, sizeof name) != 0 || !name[0]) return r.nack();
  r.textData(name, true);
}

void cmdSetEmulator(const Req& r) {
  SessionContext* c = r.session();
  std::string name = argTextNested(r.text);
  if (!c || name.empty()) return r.nack();
  // Acknowledged before the name is tried, so an unknown emulation is not reported. In that case
  // the settings are not applied again, and only the status bar is refreshed.
  r.ack(true);
  terminal::TerminalEmulation* t = terminal::temuOf(*c);
  if (!t) return;
  if (terminal::temuSetEmulationByName(t, name.c_str()) == 0) session::temuApplySettings(*c);
  refreshStatusBar(*c);
}

void cmdGetTextFromScreen(const Req& r) {
  SessionContext* c = r.session();
  auto row = r.num(0), col = r.num(1), len = r.num(2);
  if (!c || !row || !col || !len) return r.nack();
  std::string text;
  // The client gives row, column, length, but a TermPos takes the column first. The arguments 5,
  // 10, 20 copy row 5 from column 10 to column 30.
  terminal::TermPos a{int32_t(*col), int32_t(*row)}, b{int32_t(*col + *len), int32_t(*row)};
  if (!terminal::txtCopyRange(*c, a, b, false, &text) || text.empty()) return r.nack();
  // The blanks after the row's text are not part of it (so a line's text fits the caller's buffer).
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  r.textData(text, true);
}

// ======== data strings ========

void cmdGetDataString(const Req& r) {
  SessionContext* c = r.session();
  auto i = r.num(0);
  // There are 20 strings, numbered 0 to 19; an index outside them is refused.
  if (!c || !i || *i < 0 || *i > 19) return r.nack();
  const auto& s = c->dataStrings.get(int(*i));
  // A string that was never set is answered with a single zero byte, so the client gets data and
  // not a refusal.
  if (!s) {
    uint8_t zero = 0;
    return postData(r.v, r.item, &zero, 1);
  }
  r.textData(*s);
}

void cmdSetDataString(const Req& r) {
  SessionContext* c = r.session();
  auto i = r.num(0);
  auto t = argTextAfterComma(r.text, 1);
  if (!c || !i || *i < 0 || *i > 19 || !t) return r.nack();
  // Longer text is cut to kDataStringMax without an error. Empty text is accepted; what the check
  // above refuses is a missing one.
  c->dataStrings.set(int(*i), t->substr(0, session::kDataStringMax));
  r.ack(true);
}

// ======== capture, printer, log ========

void cmdCaptureBegin(const Req& r) {
  SessionContext* c = r.session();
  auto kind = r.num(0);
  auto option = r.num(1);
  // The option's absence is passed on as such, so captureWord can tell it from an option of 0.
  std::optional<int> opt = option ? std::optional<int>(int(*option)) : std::nullopt;
  auto word = kind ? captureWord(int(*kind), opt) : std::nullopt;
  if (!c || !c->record || !word) return r.nack();
  // The new state goes into the record first: the captControl call after it carries no command of
  // its own, just zeros.
  session::srecSetCaptureState(*c->record, int16_t(uint16_t(*word)));
  termsvc::captControl(*c, 0, 0);
  r.ack(true);
}

void cmdCaptureControl(const Req& r) {
  SessionContext* c = r.session();
  auto n = r.num(0);
  static constexpr uint32_t kCmd[3] = {33146, 33142, 33143};
  if (!c || !n || *n < 5 || *n > 7) return r.nack();
  // 0x111 is WM_COMMAND: the capture is driven as by a menu command. The client's 5, 6 and 7 pick
  // entries 0, 1 and 2, so 5 sends 33146.
  termsvc::captControl(*c, 0x111, kCmd[*n - 5]);
  r.ack(true);
}

// Shared by the file name queries; pick chooses which name object of the record is read. An empty
// name is refused.
void nameData(const Req& r, session::NameObject* (*pick)(session::SessionRecord&)) {
  SessionContext* c = r.session();
  if (!c || !c->record) return r.nack();
  const std::string& t = pick(*c->record)->text();
  if (t.empty()) return r.nack();
  r.textData(t, true);
}
// The counterpart for setting a name. Empty text is refused, so a name cannot be cleared this way.
void nameSet(const Req& r, session::NameObject* (*pick)(session::SessionRecord&)) {
  SessionContext* c = r.session();
  std::string t = argTextNested(r.text);
  if (!c || !c->record || t.empty()) return r.nack();
  pick(*c->record)->setText(t);
  r.ack(true);
}
session::NameObject* captureName(session::SessionRecord& rec) { return &session::srecGetCaptureFileName(rec); }
session::NameObject* defaultCapture(session::SessionRecord& rec) { return &session::srecGetDefaultCaptureFile(rec); }
session::NameObject* logName(session::SessionRecord& rec) { return &session::srecGetLogFile(rec); }
void cmdGetCaptureFile(const Req& r) { nameData(r, captureName); }
void cmdSetCaptureFile(const Req& r) { nameSet(r, defaultCapture); }
void cmdGetLogFile(const Req& r) { nameData(r, logName); }
void cmdSetLogFile(const Req& r) { nameSet(r, logName); }

void cmdWriteLog(const Req& r) {
  SessionContext* c = r.session();
  std::string t = argTextNested(r.text);
  if (!c || t.empty()) return r.nack();
  session::sessWriteLogEntry(*c, false, t);
  r.ack(true);
}

void cmdPrinterBegin(const Req& r) {
  SessionContext* c = r.session();
  auto kind = r.num(0), mode = r.num(1);
  // The two printer commands report errors as numbers: -1 for a missing session or argument, -2
  // for a value that has no meaning here, 0 when done.
  if (!c || !kind || !mode) return r.shortData(-1);
  auto flags = printerFlags(int(*kind), int(*mode));
  if (!flags) return r.shortData(-2);
  session::engPrinterStart(*c, *flags);
  // The resume follows the start so that a new print run does not begin in a paused state.
  session::engPrinterResume(*c);
  r.shortData(0);
}

void cmdPrinterControl(const Req& r) {
  SessionContext* c = r.session();
  auto n = r.num(0);
  if (!c || !n) return r.shortData(-1);
  // 5 stops, 6 pauses and 7 resumes; the session is left alone for any other number.
  switch (*n) {
    case 5: session::engPrinterStop(*c); break;
    case 6: session::engPrinterPause(*c); break;
    case 7: session::engPrinterResume(*c); break;
    default: return r.shortData(-2);
  }
  r.shortData(0);
}

// ======== program, windows, phonebook ========

void cmdSizeTV(const Req& r) {
  auto n = r.num(0);
  // The first argument of showProgramWindow picks the window: 0 here, 1 in cmdSizePB and 2 in
  // cmdSizeSession, which alone passes a session. Without a number the window is not touched.
  r.ack(n && showProgramWindow(0, nullptr, *n));
}
void cmdSizePB(const Req& r) {
  auto n = r.num(0);
  r.ack(n && showProgramWindow(1, nullptr, *n));
}
void cmdSizeSession(const Req& r) {
  SessionContext* c = r.session();
  auto n = r.num(0);
  r.ack(c && n && showProgramWindow(2, c, *n));
}

void cmdSetPhonebookMode(const Req& r) {
  int word = pbViewModeWord(int(r.num(0).value_or(0)));
  // 0 from pbViewModeWord means that the number, or its absence, names no view, so the stored
  // preference stays.
  if (!word) return r.nack();
  shell::prefsSetPbViewMode(word);
  r.ack(true);
}
void cmdGetPhonebookMode(const Req& r) { r.shortData(int16_t(pbViewNumber(shell::prefsGetPbViewMode()))); }
// For words that are known but not carried out: the client sees the same refusal as for an unknown
// word.
void cmdRefused(const Req& r) { r.nack(); }
void cmdReloadPhonebook(const Req& r) {
  omReloadPhonebook(nullptr);
  r.ack(true);
}
void cmdSavePhonebook(const Req& r) {
  // Saves only when both the preferences and a profile exist; the acknowledgement does not tell
  // whether anything was written.
  if (shell::g_prefs && shell::g_profileHandle) shell::prefsSave(shell::g_prefs, *shell::g_profileHandle);
  r.ack(true);
}
void cmdGetVersion(const Req& r) { r.textData(kVersionText); }
void cmdGetWindowBits(const Req& r) {
  SessionContext* c = r.session();
  r.shortData(c ? int16_t(omGetWindowBits(c)) : int16_t(TV_ERR_BAD_HANDLE));
}

// Declared ahead because the table below names it, while its body comes after the table.
void cmdMessageBox(const Req& r);

// Ties a command word to its handler. Several words may share one handler, as "AddToSendList" and
// "XferSendFile" do.
struct Row {
  const char* word;
  Handler handler;
};

// Sorted by word without regard to case.
const Row kCommands[] = {
    {"AddToSendList", cmdXferSendFile},
    {"BlockRemoteInput", cmdBlockRemoteInput},
    {"CaptureBegin", cmdCaptureBegin},
    {"CaptureControl", cmdCaptureControl},
    {"ClearDropList", cmdClearDropList},
    {"ClearOutputBuffer", cmdClearOutputBuffer},
    {"ClearSendList", cmdClearSendList},
    {"CloseSession", cmdCloseSession},
    {"ComDriverSpecial", cmdComDriverSpecial},
    {"ConnectAndDial", cmdConnectAndDial},
    {"ConnectSession", cmdConnectSession},
    {"CreateSession", cmdCreateSession},
    {"DisconnectSession", cmdDisconnectSession},
    {"GetAsciiSettings", cmdGetAsciiSettings},
    {"GetBaudRate", cmdGetBaudRate},
    {"GetCaptureFile", cmdGetCaptureFile},
    {"GetConnectionStatus", cmdGetConnectionStatus},
    {"GetConnectTime", cmdGetConnectTime},
    {"GetDataString", cmdGetDataString},
    {"GetDropList", cmdGetDropList},
    {"GetEmulator", cmdGetEmulator},
    {"GetInput", cmdGetInput},
    {"GetLogFile", cmdGetLogFile},
    {"GetOpenSession", cmdGetOpenSession},
    {"GetPhonebookEntry", cmdRefused},
    {"GetPhonebookMode", cmdGetPhonebookMode},
    {"GetPortDevice", cmdGetPortDevice},
    {"GetPortMode", cmdGetPortMode},
    {"GetPortName", cmdGetPortName},
    {"GetPortType", cmdGetPortType},
    {"GetRings", cmdGetRings},
    {"GetRuntimeValue", cmdGetRuntimeValue},
    {"GetSendList", cmdGetSendList},
    {"GetSession", cmdGetSession},
    {"GetTextFromScreen", cmdGetTextFromScreen},
    {"GetVersion", cmdGetVersion},
    {"GetWindowBits", cmdGetWindowBits},
    {"GetXferDirectory", cmdGetXferDirectory},
    {"GetXferFinalStatus", cmdGetXferFinalStatus},
    {"GetXferParams", cmdGetXferParams},
    {"GetXferProtocol", cmdGetXferProtocol},
    {"GetXferProtoParams", cmdGetXferProtoParams},
    {"GetXferStatus", cmdGetXferStatus},
    {"HideInput", cmdHideInput},
    {"MenuString", cmdRefused},
    {"MessageBox", cmdMessageBox},
    {"Pause", cmdPause},
    {"PrinterBegin", cmdPrinterBegin},
    {"PrinterControl", cmdPrinterControl},
    {"ReceiveNW", cmdReceive},
    {"ReceiveW", cmdReceive},
    {"ReleaseRemoteInput", cmdReleaseRemoteInput},
    {"ReloadPhonebook", cmdReloadPhonebook},
    {"SavePhonebook", cmdSavePhonebook},
    {"ScriptStarted", cmdScriptStarted},
    {"SendDropList", cmdSendDropList},
    {"SendFromList", cmdSendFromList},
    {"SetAdlOverride", cmdSetAdlOverride},
    {"SetAsciiSettings", cmdSetAsciiSettings},
    {"SetBaudRate", cmdSetBaudRate},
    {"SetCaptureFile", cmdSetCaptureFile},
    {"SetDataString", cmdSetDataString},
    {"SetEcho", cmdSetEcho},
    {"SetEmulator", cmdSetEmulator},
    {"SetLocalDisplay", cmdSetLocalDisplay},
    {"SetLocalEcho", cmdSetLocalEcho},
    {"SetLogFile", cmdSetLogFile},
    {"SetLogonScript", cmdSetLogonScript},
    {"SetMessageTimer", cmdSetMessageTimer},
    {"SetPhonebookMode", cmdSetPhonebookMode},
    {"SetPortMode", cmdSetPortMode},
    {"SetPortName", cmdSetPortName},
    {"SetPortPrefs", cmdSetPortPrefs},
    {"SetPortType", cmdSetPortType},
    {"SetPulseTone", cmdSetPulseTone},
    {"SetRings", cmdSetRings},
    {"SetSession", cmdSetSession},
    {"SetXferDirectory", cmdSetXferDirectory},
    {"SetXferParams", cmdSetXferParams},
    {"SetXferProtocol", cmdSetXferProtocol},
    {"SetXferProtoParams", cmdSetXferProtoParams},
    {"SizePB", cmdSizePB},
    {"SizeSession", cmdSizeSession},
    {"SizeTV", cmdSizeTV},
    {"SkipConnection", cmdSkipConnection},
    {"StripTo7Bits", cmdStripTo7Bits},
    {"TextSend", cmdTextSend},
    {"TypeLocalText", cmdTypeLocalText},
    {"TypeText", cmdTypeText},
    {"WaitForActivity", cmdWaitForActivity},
    {"WaitForConnection", cmdWaitForConnection},
    {"WaitForLines", cmdWaitForLines},
    {"WaitForLull", cmdWaitForLull},
    {"WaitForOutputDone", cmdWaitForOutputDone},
    {"WaitForPrompt", cmdWaitForPrompt},
    {"WaitForString", cmdWaitForString},
    {"WaitForXfer", cmdWaitForXfer},
    {"WriteLog", cmdWriteLog},
    {"XferAbort", cmdXferAbort},
    {"XferSendFile", cmdXferSendFile},
    {"XferSendNowait", cmdXferSendNowait},
    {"XferSendWait", cmdXferSendWait},
};

}  // namespace

// ---- MessageBox: the program's dialogs 1894 and 1898 ----
namespace {
void cmdMessageBox(const Req& r) {
  SessionContext* c = r.session();
  auto style = r.num(0), answer = r.num(1);
  size_t open = r.text.find('(');
  // Follows the commas one by one, passing npos on as soon as one is missing. The caption lies
  // between the second and the third, so it cannot contain a comma itself:
  // "MessageBox(1,0,Title,Hello)" gives "Title".
  size_t c1 = open == std::string::npos ? open : r.text.find(',', open);
  size_t c2 = c1 == std::string::npos ? c1 : r.text.find(',', c1 + 1);
  size_t c3 = c2 == std::string::npos ? c2 : r.text.find(',', c2 + 1);
  if (!c || !style || !answer || c3 == std::string::npos) return r.nack();
  std::string caption = r.text.substr(c2 + 1, c3 - c2 - 1);
  std::string text = argTextAfterComma(r.text, 3).value_or("");
  const uint32_t id = r.v.id;
  const ATOM item = r.item;
  std::string reply;
  // The dialog may stay open for a long time while messages are handled, so the conversation can
  // end before it returns; r.v must not be used after it.
  int yes = messageBoxDialog(int(*style), *answer != 0, caption, text, &reply);
  DdeConversation* v = conversationById(id);
  if (!v) {
    if (item) globalDeleteAtom(item);
    return;
  }
  // The answer starts with a raw byte, 1 or 0, not a digit. When a reply was asked for and typed
  // it follows with a carriage return: yes with "bob" makes 5 bytes.
  std::string out(1, char(yes ? 1 : 0));
  if (*answer != 0 && !reply.empty()) out += reply + "\r";
  postText(*v, item, out, false);
}
}  // namespace

// Checks the order that dispatchCommand's binary search depends on. Equal neighbours fail too, so
// a word entered twice, even in different case, is found. A row in the wrong place could make its
// command unreachable.
bool commandTableSorted() {
  for (size_t i = 1; i < std::size(kCommands); ++i)
    if (strcasecmp(kCommands[i - 1].word, kCommands[i].word) >= 0) return false;
  return true;
}

size_t commandCount() { return std::size(kCommands); }

// Runs one request: settles a pending hold, cuts the command word from the text, finds its row and
// calls the handler, which is then responsible for the answer.
void dispatchCommand(DdeConversation& v, ATOM item, const std::string& text) {
  // Must come before the handler, so that a link that has appeared since the session was created
  // is held before, say, a connect lets input in.
  applyHold(v);
  std::string word(commandWord(text).substr(0, 256));
  auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), word,
                             [](const Row& row, const std::string& w) { return strcasecmp(row.word, w.c_str()) < 0; });
  // lower_bound gives the first row not below the word, which need not be equal to it, so the
  // match is tested again. An unknown or empty word is refused.
  if (it == std::end(kCommands) || strcasecmp(it->word, word.c_str()) != 0) return postAck(v, item, false);
  it->handler(Req{v, item, text});
}

// ======== polls and the engine's answers ========

void stopPoll(DdeConversation& v) {
  if (!v.poll) return;
  // The timer is stopped before the poll goes. An atom still in the poll belongs to a request that
  // was not answered and is deleted with it.
  killTimer(v.server, kPollTimer);
  if (v.poll->item) globalDeleteAtom(v.poll->item);
  v.poll.reset();
}

uint32_t pollPeriod(uint32_t id) {
  DdeConversation* v = conversationById(id);
  // 0 means no running poll, whether the conversation has ended or just is not waiting.
  return v && v->poll ? v->poll->period : 0;
}

// One timer tick of a wait: it measures the time passed, tests the awaited condition, and either
// leaves the poll running or ends it with a single answer.
void pollTick(DdeConversation& v) {
  Poll* p = v.poll.get();
  if (!p) return;
  const uint64_t now = nowMs();
  // The time really passed is counted, not the timer's period, so late ticks do not stretch the
  // wait.
  const int64_t elapsed = int64_t(now - p->lastTick);
  p->lastTick = now;
  SessionContext* c = boundSession(v);
  std::optional<int16_t> result;
  auto reduce = [&] {
    p->remaining -= elapsed;
    // The test is below 0, not at 0. A 1000 ms output wait has a period of 333: after three
    // punctual ticks 1 ms is left, and the fourth, at 1332 ms, reports the timeout.
    if (p->remaining < 0) result = TV_ERR_TIMED_OUT;
  };
  switch (p->kind) {
    case Poll::CONNECTION:
      // The state is compared before any time is taken off, so a connection reached by the last
      // tick counts as success and not as a timeout.
      if (!c) result = TV_ERR_BAD_HANDLE;
      else if (connectionState(*c) == p->wanted) result = 0;
      else reduce();
      break;
    case Poll::XFER: {
      if (!c) {
        result = TV_ERR_BAD_HANDLE;
        break;
      }
      int s = session::xferGetState(*c);
      // State 1 keeps the wait going; any other state ends it and is itself the answer.
      if (s != 1) {
        result = int16_t(s);
        break;
      }
      reduce();
      // Looked at only when the time has not run out: a wait that has both expired and lost its
      // line reports the timeout.
      if (!result && connectionState(*c) == 0) result = TV_ERR_CONNECTION_LOST;
      break;
    }
    case Poll::OUTPUT:
      // The order of the tests decides the answer: with nothing left to send the wait succeeds
      // even if the line has dropped, and a drop counts as a loss only while output is pending.
      if (!c) result = TV_ERR_BAD_HANDLE;
      else if (!c->link) result = -1;
      else if (ztutil::linkPendingUpload(c->link) == 0) result = 0;
      else if (connectionState(*c) == 0) result = TV_ERR_CONNECTION_LOST;
      else reduce();
      break;
  }
  if (!result) return;
  ATOM item = p->item;
  // Taken out of the poll so that stopPoll does not delete the atom the answer needs. The poll is
  // gone before the answer is posted, so the client's next wait is not refused because of this
  // one.
  p->item = 0;
  stopPoll(v);
  postShort(v, item, *result);
}

// Passes the result of an engine wait to its client. The result is at offset 4 and the
// conversation's id, put in by cmdWatch, at offset 8; a block shorter than 12 bytes is ignored.
void replyWaitResult(SessionContext& c, const std::vector<uint8_t>& block) {
  if (block.size() < 12) return;
  const int32_t result = int32_t(getU32(block.data() + 4));
  const uint32_t waiter = getU32(block.data() + 8);
  DdeConversation* v = conversationById(waiter);
  // A waiter that has gone, or that is bound elsewhere now, never gets a late answer.
  if (!v || v->kind != DDE_CONV_SCRIPT || v->bound != c.handle) return;
  // -1 becomes a negative acknowledgement and every other result is sent as a 16-bit number. Both
  // use item 0, because cmdWatch deleted the request's atom.
  if (result == -1) return postAck(*v, 0, false);
  postShort(*v, 0, int16_t(result));
}

// Passes the input collected for cmdGetInput to its client. The block holds the id at 4, the
// length at 8, four bytes to forward at 12, and the input from 16 on.
void replyWaitData(SessionContext& c, const std::vector<uint8_t>& block) {
  if (block.size() < 16) return;
  const uint32_t waiter = getU32(block.data() + 4);
  const uint32_t len = getU32(block.data() + 8);
  DdeConversation* v = conversationById(waiter);
  // The same test as in replyWaitResult: input of one session must not reach a conversation that
  // has since been bound to another.
  if (!v || v->kind != DDE_CONV_SCRIPT || v->bound != c.handle) return;
  // The stated length is limited to what the block really holds: a length of 100 in a 40-byte
  // block copies 24 bytes and makes an answer of 28.
  const size_t n = std::min<size_t>(len, block.size() - 16);
  std::vector<uint8_t> out(4 + n);
  std::memcpy(out.data(), block.data() + 12, 4);
  std::memcpy(out.data() + 4, block.data() + 16, n);
  postData(*v, 0, out.data(), out.size());
}


}  // namespace autodde
