// The session topic: items of an open session by request and by advise, with the advise
// timer that sends what changed once a second.
#include <cstring>
#include <map>

#include "autocore/protocol.h"
#include "internal.h"
#include "platform/bytes.h"
#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/initserv.h"
#include "session/usage.h"
#include "shell/neighbours.h"
#include "termsvc/services.h"
#include "ztutil/conn.h"

namespace autodde {

using namespace plat;
using session::SessionContext;

namespace {

// An item's index here is also its bit in the advised, changed, deferred and ackRequested masks
// and its slot in last, so the order must match the case numbers below: ConnectTime is 13, bit
// 0x2000.
const char* const kItems[kItemCount] = {
    "SessionData0", "SessionData1", "SessionData2", "SessionData3", "SessionData4", "SessionData5",
    "SessionData6", "SessionData7", "SessionData8", "SessionData9", "PortType",    "PortName",
    "BaudRate",     "ConnectTime",  "UserName",     "UserID",       "LastInputLine", "PatternSearch",
};

// The session-topic conversation that last advised or unadvised on each session.
std::map<uint32_t, uint32_t>& itemListener() {
  // Maps a session handle to one conversation id, so a second conversation that advises on the
  // same session takes over its line and pattern notices. An id is stored instead of a pointer, so
  // a conversation that has gone is simply not found.
  static std::map<uint32_t, uint32_t> m;
  return m;
}

SessionContext* topicSession(const DdeConversation& v) {
  return v.topicSession ? session::sessFromHandle(v.topicSession) : nullptr;
}

std::string logonValue(SessionContext& c, uint32_t kind) {
  // One byte more than the size passed on, so the final zero holds even if all 256 bytes were
  // filled. With no function in the slot the value is empty.
  char buf[257] = {};
  if (shell::neighbours().learnGetLogonValue) shell::neighbours().learnGetLogonValue(&c, kind, false, buf, 256);
  buf[256] = 0;
  return buf;
}

// The value of item N now (items 16 and 17 come from the engine and are not computed).
std::optional<std::string> itemValue(SessionContext& c, int n) {
  // An unset data string gives no value at all: a request then answers with a bare line end, while
  // adviseTick skips the item.
  if (n >= 0 && n <= 9) {
    const auto& s = c.dataStrings.get(n);
    return s ? *s : std::optional<std::string>();
  }
  switch (n) {
    case 10: case 11: return std::string();
    case 12: {
      ::PortObject* port = c.link ? ztutil::linkPort(c.link) : nullptr;
      DeviceCommonSettings s{};
      if (!port || ztutil::portGetCommon(port, &s) != 0) return std::string();
      return std::to_string(s.speed);
    }
    case 13: {
      // Both times are widened to signed before subtracting, so a clock of 100 against a
      // lastConnected of 130 gives "-30", not a huge number.
      uint32_t now = session::g_usageClock ? session::g_usageClock() : 0;
      return std::to_string(long(now) - long(c.usage.lastConnected));
    }
    case 14: return logonValue(c, 1);
    case 15: return logonValue(c, 2);
    default: return std::nullopt;
  }
}

// The request number is at 0, sub at 4 and the pattern from 8; the zero fill ends the text. Subs 1
// and 2 start the watches for items 16 and 17, subs 3 and 4 end them.
void sendWatchList(SessionContext& c, uint32_t sub, const std::string& pattern = {}) {
  if (!c.channel) return;
  std::vector<uint8_t> b(12 + pattern.size() + 1, 0);
  putU32(b.data(), 19);
  putU32(b.data() + 4, sub);
  if (!pattern.empty()) std::memcpy(b.data() + 8, pattern.data(), pattern.size());
  session::engSendRequest(c.channel, b.data(), b.size());
}

void stopAdviseTimer(DdeConversation& v) {
  if (!v.adviseTimer) return;
  killTimer(v.server, kAdviseTimer);
  v.adviseTimer = false;
}

}  // namespace

const char* itemName(int n) { return n >= 0 && n < kItemCount ? kItems[n] : ""; }

// The match is case-sensitive, unlike the application and topic names of an initiate.
int itemNumber(const std::string& name) {
  for (int i = 0; i < kItemCount; ++i)
    if (name == kItems[i]) return i;
  return -1;
}

void sessionRequest(DdeConversation& v, LPARAM l) {
  uint32_t format = 0, hi = 0;
  unpackDDElParam(WM_DDE_REQUEST, l, &format, &hi);
  ATOM item = ATOM(hi);
  SessionContext* c = topicSession(v);
  int n = itemNumber(globalGetAtomName(item).substr(0, autocore::kItemMax));
  // Items 16 and 17 have values only when the engine reports them, so they can be advised on but
  // not requested.
  if (format != CF_TEXT || !c || n < 0 || n == 16 || n == 17) return postAck(v, item, false);
  std::string text = itemValue(*c, n).value_or("") + "\r\n";
  HGLOBAL b = ddeAllocTextBlock(DDE_FRESPONSE | DDE_FRELEASE, text);
  // A successful post hands both block and atom to the client; after a failure they are still held
  // here and must be released.
  if (!b || !isWindow(v.client) || !postMessage(v.client, WM_DDE_DATA, v.server, packDDElParam(WM_DDE_DATA, b, item))) {
    if (b) globalFree(b);
    if (item) globalDeleteAtom(item);
  }
}

void sessionAdvise(DdeConversation& v, LPARAM l) {
  uint32_t lo = 0, hi = 0;
  unpackDDElParam(WM_DDE_ADVISE, l, &lo, &hi);
  HGLOBAL options = HGLOBAL(lo);
  ATOM item = ATOM(hi);
  SessionContext* c = topicSession(v);
  if (c) itemListener()[c->handle] = v.id;
  // Flags and format are read now because an accepted advise frees the options block further down.
  const uint16_t flags = ddeBlockFlags(options);
  const uint16_t format = ddeBlockFormat(options);
  int n = itemNumber(globalGetAtomName(item).substr(0, autocore::kItemMax));
  // A refused advise leaves its options block with the client.
  if (format != CF_TEXT || n < 0 || !c) return postAck(v, item, false);
  const uint32_t bit = 1u << n;
  v.advised |= bit;
  // A pending change is dropped but last is kept, so after a repeated advise a value equal to the
  // recorded one is not sent again.
  v.changed &= ~bit;
  v.deferred = (flags & DDE_FDEFERUPD) ? (v.deferred | bit) : (v.deferred & ~bit);
  v.ackRequested = (flags & DDE_FACKREQ) ? (v.ackRequested | bit) : (v.ackRequested & ~bit);
  if (n == 16) sendWatchList(*c, 1);
  if (n == 17) {
    const std::string& pattern = termsvc::serviceState(*c).linkPattern;
    if (pattern.size() >= 2) sendWatchList(*c, 2, pattern);
  }
  // One timer serves all items of the conversation. If it cannot be started the flag stays false,
  // and the next advise tries again.
  if (!v.adviseTimer) v.adviseTimer = setTimer(v.server, kAdviseTimer, 1000) != 0;
  globalFree(options);
  postAck(v, item, true);
}

void sessionUnadvise(DdeConversation& v, LPARAM l) {
  uint32_t format = 0, hi = 0;
  unpackDDElParam(WM_DDE_UNADVISE, l, &format, &hi);
  ATOM item = ATOM(hi);
  SessionContext* c = topicSession(v);
  if (c) itemListener()[c->handle] = v.id;
  // A zero format or a zero item ends all advises of the conversation.
  if (format == 0 || item == 0) {
    clearAdvise(v);
    return postAck(v, item, true);
  }
  int n = itemNumber(globalGetAtomName(item).substr(0, autocore::kItemMax));
  if (n < 0) return postAck(v, item, false);
  const uint32_t bit = 1u << n;
  v.advised &= ~bit;
  v.changed &= ~bit;
  v.deferred &= ~bit;
  v.ackRequested &= ~bit;
  if (c && n == 16) sendWatchList(*c, 3);
  if (c && n == 17) sendWatchList(*c, 4);
  if (!v.advised) stopAdviseTimer(v);
  postAck(v, item, true);
}

void clearAdvise(DdeConversation& v) {
  if (v.kind == DDE_CONV_SESSION) {
    SessionContext* c = topicSession(v);
    if (c) {
      // The engine's watches are ended while advised still tells which ones were on. A second call
      // finds the masks empty and the timer flag off, so it does no harm.
      if (v.advised & (1u << 16)) sendWatchList(*c, 3);
      if (v.advised & (1u << 17)) sendWatchList(*c, 4);
    }
    for (auto it = itemListener().begin(); it != itemListener().end();)
      it = it->second == v.id ? itemListener().erase(it) : std::next(it);
  }
  v.advised = v.changed = v.deferred = v.ackRequested = 0;
  stopAdviseTimer(v);
}

void adviseTick(DdeConversation& v) {
  SessionContext* c = topicSession(v);
  if (!c) {
    // The session closed: the conversation ends as if the client had ended it.
    endConversation(v, false);
    return;
  }
  // The first pass compares current values with last and marks changes; the second sends what is
  // marked. Items 16 and 17 are marked by notifyItemChange instead.
  for (int n = 0; n < kItemCount; ++n) {
    const uint32_t bit = 1u << n;
    if (!(v.advised & bit)) continue;
    if (n <= 9 || (n >= 12 && n <= 15)) {
      auto now = itemValue(*c, n);
      // An empty data string counts as a value, but for items 12 to 15 empty means no reading: if
      // the port goes after 9600 was sent, the client keeps 9600.
      if (!now || (n >= 12 && now->empty())) continue;
      if (!v.last[size_t(n)] || *v.last[size_t(n)] != *now) {
        v.last[size_t(n)] = *now;
        v.changed |= bit;
      }
    }
  }
  if (!isWindow(v.client)) return;
  for (int n = 0; n < kItemCount; ++n) {
    const uint32_t bit = 1u << n;
    if (!(v.advised & bit) || !(v.changed & bit)) continue;
    ATOM a = globalAddAtom(kItems[n]);
    HGLOBAL b = 0;
    // For a deferred advise the block handle stays 0, which tells the client to request the value
    // itself.
    if (!(v.deferred & bit)) {
      uint16_t flags = DDE_FRELEASE | ((v.ackRequested & bit) ? DDE_FACKREQ : 0);
      b = ddeAllocTextBlock(flags, v.last[size_t(n)].value_or("") + "\r\n");
      if (!b) {
        globalDeleteAtom(a);
        continue;
      }
    }
    if (postMessage(v.client, WM_DDE_DATA, v.server, packDDElParam(WM_DDE_DATA, b, a))) {
      // The bit is cleared only after a successful post, so a failed one is tried again on the
      // next tick.
      v.changed &= ~bit;
    } else {
      if (b) globalFree(b);
      globalDeleteAtom(a);
    }
  }
}

void notifyItemChange(SessionContext& c, const std::vector<uint8_t>& block) {
  // The dispatcher hands the first block and, after it, the bytes of the second: a 32-bit kind
  // (1 last line, 2 pattern found) and the text.
  if (block.size() < kLineNotifyHeader + 4) return;
  auto it = itemListener().find(c.handle);
  if (it == itemListener().end()) return;
  DdeConversation* v = conversationById(it->second);
  if (!v) return;
  const size_t inner = kLineNotifyHeader;
  const uint32_t kind = getU32(block.data() + inner);
  std::string text(reinterpret_cast<const char*>(block.data() + inner + 4), block.size() - inner - 4);
  text = text.substr(0, text.find('\0'));
  int n = kind == 1 ? 16 : kind == 2 ? 17 : -1;
  // Text is only stored here and goes out with the next adviseTick, so of several lines within one
  // second only the last is sent.
  if (n < 0) return;
  v->last[size_t(n)] = text;
  v->changed |= 1u << n;
}

}  // namespace autodde
