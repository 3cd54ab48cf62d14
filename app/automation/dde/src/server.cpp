/*
 * Keeps one record for each DDE conversation window and routes its messages by the conversation's
 * kind. The listening window takes the first initiate it can serve and becomes that conversation's
 * window, after which a new listener is made. Window and record are joined by an id in the
 * window's bytes, so code that may outlive a record looks it up again by id. Ending has two steps:
 * dropConversation undoes timers, advises and bindings and posts WM_CLOSE, and WM_DESTROY later
 * frees the record.
 */
#include <strings.h>

#include <algorithm>
#include <map>
#include <vector>

#include "autocore/protocol.h"
#include "autodde/server.h"
#include "internal.h"
#include "phonebook/document.h"
#include "platform/bytes.h"
#include "platform/dde.h"
#include "ztutil/notify.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "session/connect.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/msgwindow.h"
#include "session/scriptstate.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "shell/globals.h"
#include "ztutil/conn.h"

namespace autodde {

using namespace plat;

namespace {

// Records by id, and the order in which they were made.
std::map<uint32_t, std::unique_ptr<DdeConversation>>& records() {
  static std::map<uint32_t, std::unique_ptr<DdeConversation>> r;
  return r;
}
std::vector<uint32_t>& order() {
  static std::vector<uint32_t> o;
  return o;
}
uint32_t g_nextId = 0;
bool g_transportStarted = false;

uint32_t newId() {
  // Ids run up through 31 bits before they wrap, and a live id is never given twice.
  do {
    // The mask keeps ids positive in the window's signed 32-bit slot. After 0x7FFFFFFF the sum
    // becomes 0, which is skipped because zero window bytes mean no record, and counting goes on
    // at 1.
    g_nextId = (g_nextId + 1) & 0x7FFFFFFF;
  } while (g_nextId == 0 || records().count(g_nextId));
  return g_nextId;
}

// Takes the id off the order list only; the record itself stays until its window is destroyed.
void unlist(uint32_t id) { std::erase(order(), id); }

LRESULT ddeWndProc(HWND h, uint32_t msg, WPARAM w, LPARAM l);

bool sameName(ATOM a, const char* name) {
  return a && strcasecmp(globalGetAtomName(a).c_str(), name) == 0;
}

// A negative acknowledgement of a message whose item atom is the high word of lParam.
void negativeAck(HWND server, HWND client, uint32_t msg, LPARAM l) {
  uint32_t lo = 0, hi = 0;
  unpackDDElParam(msg, l, &lo, &hi);
  ATOM item = ATOM(hi);
  // For an execute the high part is the command block's handle, not an atom, so it is passed back
  // whole and must not be deleted as an atom.
  if (msg == WM_DDE_EXECUTE) {
    // The command block goes back with the acknowledgement; the client frees it.
    if (isWindow(client)) postMessage(client, WM_DDE_ACK, server, packDDElParam(WM_DDE_ACK, makeDDEAck(false), hi));
    return;
  }
  // A refused poke, advise or data leaves its block with the client, which frees it.
  if (!isWindow(client) || !postMessage(client, WM_DDE_ACK, server, packDDElParam(WM_DDE_ACK, makeDDEAck(false), item)))
    if (item) globalDeleteAtom(item);
}

// The phonebook's entry names in order, with each entry's session file.
std::vector<std::pair<std::string, std::string>> phonebookEntries() {
  std::vector<std::pair<std::string, std::string>> out;
  phonebook::ZTPhonebook* pb = phonebook::thePhonebook;
  // Without a phonebook the list is empty, so Topics answers with empty text and no session topic
  // matches.
  if (!pb) return out;
  for (int i = 0; i < pb->tableSize(); ++i) {
    const phonebook::PhoneEntry* e = pb->entry(i);
    if (!e) continue;
    // The buffers start zeroed, so a field that is not filled in reads as empty; entries without a
    // name are left out.
    char name[260] = {}, file[1024] = {};
    phonebook::ZTPhonebook::GetEntryField(e, 2, name, sizeof name);
    phonebook::ZTPhonebook::GetEntryField(e, 0, file, sizeof file);
    if (name[0]) out.emplace_back(name, file);
  }
  return out;
}

void bindTopicSession(DdeConversation& v, const std::string& name, const std::string& file) {
  session::SessionContext* found = nullptr;
  for (session::SessionContext* c : session::sessOpenSessions())
    if (c->record && session::srecGetSessionName(*c->record) == name) {
      found = c;
      break;
    }
  if (!found && !file.empty()) found = sessionui::sessOpen(shell::g_hwndMainFrame, {}, file, false, 1, 1);
  if (!found) return;
  v.topicSession = found->handle;
  // A session without a connection counts as state 0. States 1 and 2 are left alone; any other
  // state makes the frame connect. The command is posted, so the initiate is finished without
  // waiting for it.
  uint16_t state = found->connection ? ztutil::cnctState(found->connection) : 0;
  if (state == 0 || state > 2) {
    if (sessionui::CSessDoc* d = sessionui::sessDocument(found))
      if (sessionui::CSessFrame* f = d->GetSessionFrame())
        postMessage(f->hwnd(), WM_COMMAND, sessionui::ID_CONNECT, 1);
  }
}

void onInitiate(DdeConversation& v, HWND client, LPARAM l) {
  // A broadcast initiate also reaches windows that already have a partner; only one without a
  // client may answer.
  if (v.client) return;
  ATOM app = ddeInitApp(l), topic = ddeInitTopic(l);
  if (!app || !topic) return;  // wildcard initiates are not served
  std::string topicName = globalGetAtomName(topic);
  uint32_t kind = DDE_CONV_LISTEN;
  std::string entryFile, entryName;
  if (sameName(app, kScriptApp) && sameName(topic, kScriptTopic)) {
    kind = DDE_CONV_SCRIPT;
  } else if (sameName(app, kServiceApp)) {
    if (strcasecmp(topicName.c_str(), "SYSTEM") == 0) {
      kind = DDE_CONV_SYSTEM;
    } else {
      // Entries are searched after SYSTEM and before CONTROL: an entry named "Control" hides the
      // control topic, while one named "System" cannot be reached as a session.
      for (const auto& [name, file] : phonebookEntries())
        if (strcasecmp(name.c_str(), topicName.c_str()) == 0) {
          kind = DDE_CONV_SESSION;
          entryName = name;
          entryFile = file;
          break;
        }
      if (kind == DDE_CONV_LISTEN && strcasecmp(topicName.c_str(), "CONTROL") == 0) kind = DDE_CONV_CONTROL;
    }
  }
  // An initiate that matches nothing gets no answer at all.
  if (kind == DDE_CONV_LISTEN) return;
  // Kind and client are set before the acknowledgement is sent, because the client may send
  // messages from within that call, and they would otherwise be refused as a stranger's.
  v.kind = kind;
  v.client = client;
  const uint32_t id = v.id;
  // The acknowledgement carries atoms of its own, which the client deletes; those of the initiate
  // stay with their sender. The id was copied first because v may be gone when the call returns.
  sendMessage(client, WM_DDE_ACK, v.server,
              makeDDEInitLParam(globalAddAtom(globalGetAtomName(app)), globalAddAtom(topicName)));
  // This window no longer counts as listening, so a new one is made for the next client.
  ddeCreateListenWindow();
  DdeConversation* again = conversationById(id);  // the acknowledgement's answer may have ended it
  if (again && kind == DDE_CONV_SESSION) bindTopicSession(*again, entryName, entryFile);
}

// The record leaves the list and its window goes (the window's end frees the record).
void dropConversation(DdeConversation& v) {
  // clearAdvise and unbindSession zero what they undo, so their repeat in WM_DESTROY finds nothing
  // left to do.
  stopPoll(v);
  clearAdvise(v);
  if (v.kind == DDE_CONV_SCRIPT) unbindSession(v);
  unlist(v.id);
  HWND server = v.server;
  // Closing is posted, not done here, so the record stays valid for callers that are still
  // handling a message of this window.
  if (isWindow(server)) postMessage(server, WM_CLOSE, 0, 0);
}

void onTerminate(DdeConversation& v, HWND from) {
  // Only the partner ends a conversation; the listening window has none and stays.
  if (!v.client || from != v.client) return;
  HWND client = v.client;
  HWND server = v.server;
  dropConversation(v);
  // Each side of a DDE conversation posts one terminate, so the client's is answered with ours.
  if (client && isWindow(client)) postMessage(client, WM_DDE_TERMINATE, server, 0);
}

void systemRequest(DdeConversation& v, LPARAM l) {
  uint32_t format = 0, hi = 0;
  unpackDDElParam(WM_DDE_REQUEST, l, &format, &hi);
  ATOM item = ATOM(hi);
  std::string name = globalGetAtomName(item).substr(0, autocore::kItemMax);
  std::string text;
  bool known = true;
  // Any format but CF_TEXT makes even a known item a refused one.
  if (format != CF_TEXT) known = false;
  else if (strcasecmp(name.c_str(), "SysItems") == 0) text = "SysItems\r\nTopics\r\nFormats\r\n";
  else if (strcasecmp(name.c_str(), "Topics") == 0) {
    for (const auto& e : phonebookEntries()) text += e.first + "\r\n";
  } else if (strcasecmp(name.c_str(), "Formats") == 0) text = "CF_TEXT\r\n";
  else known = false;
  if (!known) {
    postAck(v, item, false);
    return;
  }
  HGLOBAL b = ddeAllocTextBlock(DDE_FRESPONSE | DDE_FRELEASE, text);
  if (!b) {
    if (item) globalDeleteAtom(item);
    return;
  }
  if (!isWindow(v.client) || !postMessage(v.client, WM_DDE_DATA, v.server, packDDElParam(WM_DDE_DATA, b, item))) {
    globalFree(b);
    if (item) globalDeleteAtom(item);
  }
}

LRESULT ddeWndProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  if (msg == WM_DESTROY) {
    uint32_t id = uint32_t(getWindowLong(h, 0));
    auto it = records().find(id);
    // The server check keeps a window from freeing a record that belongs to another window.
    if (it != records().end() && it->second->server == h) {
      DdeConversation& v = *it->second;
      stopPoll(v);
      clearAdvise(v);
      if (v.kind == DDE_CONV_SCRIPT) unbindSession(v);
      unlist(id);
      // This frees v, so it must come last; the lines above still use the record.
      records().erase(it);
    }
    setWindowLong(h, 0, 0);
    return 0;
  }
  if (msg == WM_TIMER) {
    DdeConversation* v = conversationOf(h);
    if (!v) return 0;
    if (w == kAdviseTimer) adviseTick(*v);
    else if (w == kPollTimer) pollTick(*v);
    return 0;
  }
  // WM_CLOSE goes this way too: the default handling destroys the window, which leads to the
  // WM_DESTROY branch above.
  if (msg < WM_DDE_FIRST || msg > WM_DDE_LAST) return defWindowProc(h, msg, w, l);
  DdeConversation* v = conversationOf(h);
  HWND from = HWND(w);
  if (!v) return 0;  // no record: dropped without an answer
  // Initiate and terminate are handled before the client check: the sender of an initiate is not a
  // client yet, and onTerminate compares the sender itself.
  if (msg == WM_DDE_INITIATE) {
    onInitiate(*v, from, l);
    return 0;
  }
  if (msg == WM_DDE_TERMINATE) {
    onTerminate(*v, from);
    return 0;
  }
  // Everything else comes only from the conversation's own client.
  if (v->kind == DDE_CONV_LISTEN || from != v->client) {
    // An acknowledgement is never acknowledged in turn, or two programs could go on answering each
    // other; only its atom is deleted.
    if (msg == WM_DDE_ACK) {
      uint32_t lo = 0, hi = 0;
      unpackDDElParam(msg, l, &lo, &hi);
      if (hi) globalDeleteAtom(ATOM(hi));
    } else if (msg == WM_DDE_DATA || msg == WM_DDE_POKE) {
      // Data from a stranger is not taken: its block goes back with the refusal.
      negativeAck(h, from, msg, l);
    } else {
      negativeAck(h, from, msg, l);
    }
    return 0;
  }
  switch (v->kind) {
    case DDE_CONV_SCRIPT:
      // A script command arrives as the name of the requested item, so the atom's text is the
      // command line. The atom goes along because the answer must carry it.
      if (msg == WM_DDE_REQUEST) {
        uint32_t lo = 0, hi = 0;
        unpackDDElParam(msg, l, &lo, &hi);
        ATOM item = ATOM(hi);
        std::string text = globalGetAtomName(item);
        if (text.size() > autocore::kItemMax) text.resize(autocore::kItemMax);
        dispatchCommand(*v, item, text);
      } else if (msg == WM_DDE_ACK) {
        uint32_t lo = 0, hi = 0;
        unpackDDElParam(msg, l, &lo, &hi);
        if (hi) globalDeleteAtom(ATOM(hi));
      } else {
        negativeAck(h, from, msg, l);
      }
      return 0;
    case DDE_CONV_SYSTEM:
      if (msg == WM_DDE_REQUEST) systemRequest(*v, l);
      else if (msg == WM_DDE_ACK) {
        uint32_t lo = 0, hi = 0;
        unpackDDElParam(msg, l, &lo, &hi);
        if (hi) globalDeleteAtom(ATOM(hi));
      } else negativeAck(h, from, msg, l);
      return 0;
    case DDE_CONV_SESSION:
      switch (msg) {
        case WM_DDE_REQUEST: sessionRequest(*v, l); break;
        case WM_DDE_ADVISE: sessionAdvise(*v, l); break;
        case WM_DDE_UNADVISE: sessionUnadvise(*v, l); break;
        case WM_DDE_ACK: {  // acknowledgements of advise data are not looked at
          uint32_t lo = 0, hi = 0;
          unpackDDElParam(msg, l, &lo, &hi);
          if (hi) globalDeleteAtom(ATOM(hi));
          break;
        }
        default: negativeAck(h, from, msg, l); break;
      }
      return 0;
    // A control conversation can be opened and ended, but every other message except an
    // acknowledgement is refused.
    case DDE_CONV_CONTROL:
      if (msg == WM_DDE_ACK) {
        uint32_t lo = 0, hi = 0;
        unpackDDElParam(msg, l, &lo, &hi);
        if (hi) globalDeleteAtom(ATOM(hi));
      } else {
        negativeAck(h, from, msg, l);
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// A window whose bytes are still 0 gives null, since no record has id 0.
DdeConversation* conversationOf(HWND server) {
  if (!isWindow(server)) return nullptr;
  return conversationById(uint32_t(getWindowLong(server, 0)));
}

DdeConversation* conversationById(uint32_t id) {
  auto it = records().find(id);
  return it == records().end() ? nullptr : it->second.get();
}

session::SessionContext* boundSession(const DdeConversation& v) {
  return v.bound ? session::sessFromHandle(v.bound) : nullptr;
}

bool ddeCreateListenWindow() {
  // The class reserves 4 window bytes, which hold the 32-bit conversation id.
  if (!isClassRegistered(kServerClass)) registerClass({kServerClass, ddeWndProc, 4});
  // One window listens at a time (a second program start in one process finds it still there).
  for (auto& [id, v] : records())
    if (v->kind == DDE_CONV_LISTEN && !v->client && isWindow(v->server)) return true;
  auto v = std::make_unique<DdeConversation>();
  v->id = newId();
  HWND h = createWindow(kServerClass, {}, 0);  // top-level, so broadcast initiates reach it
  // On failure the new record is freed on return and its id is simply used up.
  if (!h) return false;
  v->server = h;
  setWindowLong(h, 0, int32_t(v->id));
  order().push_back(v->id);
  records()[v->id] = std::move(v);
  // The flag is kept only if the start succeeded, so a later call tries again.
  if (!g_transportStarted) g_transportStarted = ddeTransportStart();
  return true;
}

void endConversation(DdeConversation& v, bool destroyNow) {
  // With destroyNow the record is freed before this returns, so the caller must not touch v
  // afterwards.
  HWND client = v.client, server = v.server;
  dropConversation(v);
  if (client && isWindow(client)) postMessage(client, WM_DDE_TERMINATE, server, 0);
  // The window's WM_DESTROY frees the record: now, or when its WM_CLOSE comes.
  if (destroyNow) destroyWindow(server);
}

void ddeCloseAllConversations() {
  // Ids are collected first because destroying a window erases its record from the map being
  // walked. The lookup then skips any record that went along with an earlier one.
  std::vector<uint32_t> ids;
  for (auto& [id, v] : records()) ids.push_back(id);
  for (uint32_t id : ids)
    if (DdeConversation* v = conversationById(id)) endConversation(*v, true);
  records().clear();
  order().clear();
  if (g_transportStarted) {
    ddeTransportStop();
    g_transportStarted = false;
  }
}

void ddeEndSessionConversations(session::SessionContext& c) {
  // Ending a conversation removes its id from order(), so the matches are gathered before any is
  // ended.
  std::vector<uint32_t> ids;
  for (uint32_t id : order())
    if (DdeConversation* v = conversationById(id))
      if (v->kind == DDE_CONV_SCRIPT && v->bound == c.handle) ids.push_back(id);
  for (uint32_t id : ids)
    if (DdeConversation* v = conversationById(id)) endConversation(*v, false);
}

void ddeSessionNotification(session::SessionContext& c, uint16_t code, uint32_t, const std::vector<uint8_t>& block) {
  switch (code) {
    case ztutil::CNCT_NOTIFY_WAIT_RESULT: case ztutil::ENG_NOTIFY_XFER_DONE_WAIT: case ztutil::ENG_NOTIFY_WATCH_RESULT:
      replyWaitResult(c, block);
      break;
    case ztutil::ENG_NOTIFY_TIMED_DATA: replyWaitData(c, block); break;
    case ztutil::ENG_NOTIFY_LINE: notifyItemChange(c, block); break;
    default: break;  // CNCT_NOTIFY_RECORDER_EVENT belongs to the recorder
  }
}

bool otherHolder(const DdeConversation& v, uint32_t session) {
  for (auto& [id, w] : records())
    if (w.get() != &v && w->kind == DDE_CONV_SCRIPT && w->bound == session && w->holding) return true;
  return false;
}

size_t ddeConversationCount() { return records().size(); }

// Counts the windows themselves, not the records, so a window whose record has gone is still
// included.
size_t ddeWindowCount() {
  size_t n = 0;
  for (HWND h : enumWindows(true))
    if (windowClassName(h) == kServerClass) ++n;
  return n;
}

size_t ddeRunningTimers() {
  size_t n = 0;
  // A conversation with both a poll and an advise timer counts twice.
  for (auto& [id, v] : records()) n += (v->poll ? 1 : 0) + (v->adviseTimer ? 1 : 0);
  return n;
}

size_t ddeRunAdviseTicks() {
  std::vector<uint32_t> ids;
  for (auto& [id, v] : records())
    if (v->adviseTimer) ids.push_back(id);
  for (uint32_t id : ids)
    if (DdeConversation* v = conversationById(id)) adviseTick(*v);
  // The result is the number picked at the start, even if one of them ended meanwhile.
  return ids.size();
}

std::vector<uint32_t> ddePollPeriods() {
  std::vector<uint32_t> out;
  for (auto& [id, v] : records())
    if (v->poll) out.push_back(v->poll->period);
  return out;
}

void postAck(const DdeConversation& v, ATOM item, bool positive) {
  // A posted acknowledgement passes the atom on to the client; if nothing was posted it is deleted
  // here, so it does not leak.
  if (!isWindow(v.client) ||
      !postMessage(v.client, WM_DDE_ACK, v.server, packDDElParam(WM_DDE_ACK, makeDDEAck(positive), item)))
    if (item) globalDeleteAtom(item);
}

void postData(const DdeConversation& v, ATOM item, const void* bytes, size_t n) {
  if (!isWindow(v.client)) {
    if (item) globalDeleteAtom(item);
    return;
  }
  // 257 answer bytes and a NUL; a longer answer gets a block that holds it whole.
  std::vector<uint8_t> value(std::max<size_t>(258, n + 1), 0);
  // The rest stays zero: a 2-byte answer arrives in a 258-byte block, a 300-byte one in 301 bytes.
  if (n) std::copy_n(static_cast<const uint8_t*>(bytes), n, value.begin());
  HGLOBAL b = ddeAllocDataBlock(DDE_FRESPONSE | DDE_FRELEASE, 0, value.data(), value.size());
  if (!b) {
    if (item) globalDeleteAtom(item);
    return;
  }
  if (!postMessage(v.client, WM_DDE_DATA, v.server, packDDElParam(WM_DDE_DATA, b, item))) {
    globalFree(b);
    if (item) globalDeleteAtom(item);
  }
}

void postShort(const DdeConversation& v, ATOM item, int16_t value) {
  // Low byte first: 258 becomes 02 01 and -2 becomes FE FF.
  uint8_t b[2] = {uint8_t(value & 0xFF), uint8_t((uint16_t(value) >> 8) & 0xFF)};
  postData(v, item, b, 2);
}

void postLong(const DdeConversation& v, ATOM item, int32_t value) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = uint8_t((uint32_t(value) >> (8 * i)) & 0xFF);
  postData(v, item, b, 4);
}

void postText(const DdeConversation& v, ATOM item, const std::string& text, bool withNul) {
  // The extra byte is the NUL that std::string keeps behind its text, so reading it stays within
  // bounds.
  postData(v, item, text.data(), text.size() + (withNul ? 1 : 0));
}

void bindSession(DdeConversation& v, session::SessionContext& c) {
  // Each start reported here is matched by the end that unbindSession reports, which relies on
  // bound still holding the handle.
  v.bound = c.handle;
  session::sessScriptStartedOrEnded(c, true);
}

void unbindSession(DdeConversation& v) {
  // The session is looked up before bound is zeroed. If it has closed already, only the record's
  // own fields are reset.
  session::SessionContext* c = boundSession(v);
  v.bound = 0;
  v.holdWanted = false;
  v.holding = false;
  if (!c) return;
  if (c->channel) {
    uint8_t req[8] = {};
    // Watches the engine holds for this conversation are cancelled by its id, so they do not
    // outlast the binding.
    putU32(req, kReqWatchCancel);
    putU32(req + 4, v.id);
    session::engSendRequest(c->channel, req, sizeof req);
  }
  // The end is reported and the running script cleared before asking whether a script still runs,
  // so that this conversation no longer counts when the hold is decided.
  session::sessScriptStartedOrEnded(*c, false);
  session::sessSetRunningScript(*c, {});
  // The remote-input hold lasts while a script or conversation drives the session.
  if (!session::sessIsScriptRunning(*c) && c->link) ztutil::linkSetStatusBit(c->link, ztutil::LINK_REMOTE_HOLD, false);
}

}  // namespace autodde
