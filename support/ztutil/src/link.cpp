// The link object: the engine thread's message loop, the received-byte path (terminal first,
// then every data hook, in order, for every byte), status bits that hold the input, and text
// to the host with the ASCII options and pacing.
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "conn_internal.h"
#include "platform/window.h"
#include "ztutil/notify.h"
#include "ztutil/playback.h"
#include "ztutil/translation.h"

namespace ztutil {

namespace {

// Received bytes handed out per wake-up before other messages get a turn, by link priority.
// Runs are cheap, so even the lowest priority takes a good piece a turn.
constexpr int kFeedBudgetLow = 4096, kFeedBudget = 16384, kFeedBudgetHigh = 65536;
constexpr size_t kRunMax = 16384;  // the largest run handed to the terminal in one call
constexpr uint32_t kWaitCharLimitMs = 30000;
constexpr uint32_t kBusyRetryMs = 10;
constexpr uint32_t kDialRetryMs = 100;
constexpr uint16_t kLineEnd = 0x100;     // upload item: a line ends after this byte
constexpr uint16_t kPaced = 0x200;       // upload item: pacing applies
constexpr uint16_t kPauseMark = 0x400;   // upload item: a pause (its length in pauseLengths)
constexpr uint16_t kUnseen = 0x800;      // upload item: sent without reaching the send hooks

// The tables in force: shared so the byte path takes one snapshot a wake-up without a lock.
struct Tables {
  TranslationTable incoming = identityTranslation();
  TranslationTable outgoing = identityTranslation();
};

struct Hook {
  uint32_t id;
  LinkDataHook fn;  // null for a run hook
  LinkRunHook runFn;
  uintptr_t data;
  int mode;
  bool alive;
};

std::mutex g_regMu;
std::map<plat::HWND, LinkObject*> g_byClient;

}  // namespace

class LinkObject {
 public:
  PortObject* port = nullptr;
  LinkEngineHooks hooks;
  ConnectionObject* cnct = nullptr;
  std::atomic<plat::HWND> client{0};
  std::atomic<uint32_t> status{LINK_NO_WATCHES};
  std::atomic<uint32_t> status2{0};
  std::atomic<bool> startHold{false};  // a call's start phase holds received text

  // Engine thread only.
  std::vector<Hook> hookList;
  struct SendHook {
    uint32_t id;
    LinkRunHook fn;
    uintptr_t data;
  };
  std::vector<SendHook> sendHooks;  // what went to the host, piece by piece
  uint32_t nextSendHookId = 1;
  uint32_t nextHookId = 1;
  int iterating = 0;
  bool hooksDirty = false;
  int depth = 0;
  bool freePending = false;
  bool waitingForChar = false;

  mutable std::mutex optMu;
  AsciiOptions ascii;
  TranslationOptions translation;
  std::shared_ptr<const Tables> tables = std::make_shared<Tables>();
  std::string loadedTableFile;
  int priority = 50;

  // The incoming table while incoming translation is on (null: bytes pass as they are).
  std::shared_ptr<const Tables> incomingTables() const {
    std::lock_guard<std::mutex> lock(optMu);
    return translation.incoming ? tables : nullptr;
  }

  mutable std::mutex upMu;
  std::deque<uint16_t> upload;
  std::deque<uint32_t> pauseLengths;  // one per pause mark in upload, in order
  uint64_t pauseUntil = 0;            // nothing is sent before this time (nowMs)
  std::atomic<bool> uploadPosted{false};

  // Engine thread: bytes of a run the terminal did not take (a hold came inside the run).
  std::vector<uint8_t> held;
  size_t heldPos = 0;

  bool canFeed() const {
    return port && !port->inTransfer && !port->transferPending && !portDialing(port) && !linkInputHeld(status);
  }
  void deliver(uint8_t b, const AsciiOptions& o, std::vector<uint8_t>& echo, const Tables* in);
  void hooksTake(uint8_t b);  // one received byte to the data hooks
  size_t deliverRun(uint8_t* run, size_t n, const AsciiOptions& o, std::vector<uint8_t>& echo);
  // A run goes to the engine in one call unless a byte needs looking at by itself (a translation
  // table changes or drops bytes one at a time).
  bool byRuns(const AsciiOptions& o, const Tables* in) const {
    return hooks.receiveRun && !waitingForChar && !o.appendLineFeeds && !in;
  }
  void compactHooks() {
    if (iterating || !hooksDirty) return;
    std::erase_if(hookList, [](const Hook& h) { return !h.alive; });
    hooksDirty = false;
  }
  void postUpload() {
    if (port && !uploadPosted.exchange(true)) {
      if (!plat::postMessage(port->helperWnd, PORT_MSG_UPLOAD, 0, 0)) uploadPosted = false;
    }
  }
};

namespace {

void enter(LinkObject* link) { ++link->depth; }
// Answers false when the link went away meanwhile (it has been deleted then).
bool leave(LinkObject* link) {
  if (--link->depth == 0 && link->freePending) {
    delete link;
    return false;
  }
  return true;
}

}  // namespace

void LinkObject::deliver(uint8_t b, const AsciiOptions& o, std::vector<uint8_t>& echo, const Tables* in) {
  // The incoming table comes before the receive options; -1 removes the byte altogether.
  if (in) {
    const int16_t t = in->incoming[b];
    if (t < 0) return;
    b = static_cast<uint8_t>(t);
  }
  if (o.strip8thBit) b &= 0x7F;
  if (waitingForChar && b == (o.waitChar & 0xFF)) {
    waitingForChar = false;
    if (port) plat::killTimer(port->helperWnd, PORT_TIMER_WAITCHAR);
    postUpload();
  }
  if (hooks.receiveByte && !(status & LINK_HIDE_INPUT)) {
    hooks.receiveByte(hooks.context, b);
    if (o.appendLineFeeds && b == 13) hooks.receiveByte(hooks.context, 10);
  }
  hooksTake(b);
  if (o.remoteEcho) echo.push_back(b);
}

void LinkObject::hooksTake(uint8_t b) {
  ++iterating;
  size_t n = hookList.size();  // hooks added during this byte see the next one
  for (size_t i = 0; i < n && !freePending; ++i) {
    if (!hookList[i].alive) continue;
    Hook h = hookList[i];
    if (h.fn)
      h.fn(h.data, b);
    else
      h.runFn(h.data, &b, 1);
  }
  --iterating;
  compactHooks();
}

size_t LinkObject::deliverRun(uint8_t* run, size_t n, const AsciiOptions& o, std::vector<uint8_t>& echo) {
  if (o.strip8thBit)
    for (size_t i = 0; i < n; ++i) run[i] &= 0x7F;
  if (status & LINK_HIDE_INPUT) {
    // No terminal takes the run: the hooks get it a byte at a time, and the bytes after one
    // that brought a hold (a read that ended) wait for the next read, as the terminal leaves
    // them.
    size_t k = 0;
    while (k < n && !freePending && !linkInputHeld(status)) hooksTake(run[k++]);
    if (o.remoteEcho) echo.insert(echo.end(), run, run + k);
    return k;
  }
  // The hooks and the echo see the bytes the terminal took, as they would byte by byte.
  n = std::min(n, hooks.receiveRun(hooks.context, run, n));
  if (!hookList.empty()) {
    ++iterating;
    for (size_t k = 0; k < n && !freePending; ++k) {
      size_t count = hookList.size();  // hooks added during this byte see the next one
      if (count == 1 && hookList[0].alive && !hookList[0].fn) {
        // One run hook: the rest of the run in one call.
        hookList[0].runFn(hookList[0].data, run + k, n - k);
        break;
      }
      if (count == 1 && hookList[0].alive) {
        // One hook (the usual case): the run goes to it while no hook is added or removed.
        const LinkDataHook fn = hookList[0].fn;
        const uintptr_t data = hookList[0].data;
        size_t e = k;
        do {
          fn(data, run[e++]);
        } while (e < n && !freePending && hookList.size() == 1 && hookList[0].alive);
        k = e - 1;
        continue;
      }
      for (size_t i = 0; i < count && !freePending; ++i) {
        const Hook h = hookList[i];  // taken before the call may add a hook
        if (!h.alive) continue;
        if (h.fn)
          h.fn(h.data, run[k]);
        else
          h.runFn(h.data, run + k, 1);
      }
    }
    --iterating;
    compactHooks();
  }
  if (o.remoteEcho) echo.insert(echo.end(), run, run + n);
  return n;
}

namespace {

// One wake-up's worth of received bytes into the terminal and the hooks; true when the budget
// ran out with more perhaps waiting.
bool feedSome(LinkObject* link) {
  AsciiOptions o = linkGetAsciiOptions(link);
  const auto in = link->incomingTables();
  std::vector<uint8_t> echo;
  int budget = linkFeedBudget(link);
  // Bytes the terminal left in the last run (a hold came inside it) go on first.
  while (link->heldPos < link->held.size() && !link->freePending && link->canFeed()) {
    if (link->byRuns(o, in.get())) {
      size_t k = link->deliverRun(link->held.data() + link->heldPos, link->held.size() - link->heldPos, o, echo);
      if (k == 0) break;
      link->heldPos += k;
    } else {
      link->deliver(link->held[link->heldPos++], o, echo, in.get());
    }
  }
  if (link->heldPos >= link->held.size()) {
    link->held.clear();
    link->heldPos = 0;
  }
  while (budget > 0 && !link->freePending && link->canFeed() && link->held.empty()) {
    if (link->byRuns(o, in.get())) {
      uint8_t run[kRunMax];
      size_t n = portGetBytes(link->port, run, std::min(size_t(budget), kRunMax));
      if (n == 0) break;
      budget -= int(n);
      size_t k = link->deliverRun(run, n, o, echo);
      if (k < n && !link->freePending) link->held.assign(run + k, run + n);
      continue;
    }
    int b = portGetByte(link->port);
    if (b < 0) break;
    --budget;
    link->deliver(static_cast<uint8_t>(b), o, echo, in.get());
  }
  if (link->freePending || !link->port) return false;
  if (!echo.empty()) portWrite(link->port, echo.data(), echo.size(), 10);
  return budget == 0;
}

}  // namespace

void linkOnPortData(LinkObject* link) {
  if (!link->port) return;
  enter(link);
  if (feedSome(link) && link->port && !link->port->dataPosted.exchange(true))
    plat::postMessage(link->port->helperWnd, PORT_MSG_DATA, 0, 0);
  leave(link);
}

void linkFeedBytes(LinkObject* link, const uint8_t* data, size_t n) {
  if (!link || (!data && n)) return;
  enter(link);
  AsciiOptions o = linkGetAsciiOptions(link);
  const auto in = link->incomingTables();
  std::vector<uint8_t> echo;
  for (size_t i = 0; i < n && !link->freePending; ++i) link->deliver(data[i], o, echo, in.get());
  if (!link->freePending && link->port && !echo.empty()) portWrite(link->port, echo.data(), echo.size(), 10);
  leave(link);
}

std::vector<uint8_t> linkTakeHeldInput(LinkObject* link) {
  std::vector<uint8_t> out;
  if (!link || link->heldPos >= link->held.size()) return out;
  out.assign(link->held.begin() + long(link->heldPos), link->held.end());
  link->held.clear();
  link->heldPos = 0;
  return out;
}

int linkRunTransfer(LinkObject* link) {
  enter(link);
  int r = link->hooks.runTransfer ? link->hooks.runTransfer(link->hooks.context) : 0;
  leave(link);
  return r;
}

void linkOnCarrierLost(LinkObject* link) {
  // What the host sent before the line dropped is shown before the hang-up frees the ring:
  // the last bytes of a host that closes are not lost.
  if (link->port) {
    enter(link);
    for (int i = 0; i < 4096 && link->port && !link->freePending && feedSome(link); ++i) {
    }
    if (!leave(link)) return;
  }
  if (link->cnct) cnctOnCarrierLost(link->cnct);
}

void linkOnLinkState(LinkObject* link, uint16_t state, uint32_t seq) {
  if (link->cnct) cnctOnLinkState(link->cnct, state, seq);
}

void linkOnConnectTimer(LinkObject* link) {
  if (link->cnct) cnctOnConnectTimer(link->cnct);
}

int linkFeedBudget(const LinkObject* link) {
  const int p = linkGetPriority(link);
  return p >= 100 ? kFeedBudgetHigh : (p <= 0 ? kFeedBudgetLow : kFeedBudget);
}

void linkPortGone(LinkObject* link) { link->port = nullptr; }

// ---- Upload -------------------------------------------------------------------------

void linkOnUpload(LinkObject* link) {
  link->uploadPosted = false;
  PortObject* port = link->port;
  if (!port || link->waitingForChar) return;
  if (portDialing(port)) {
    // Text typed while a modem dials waits for the call: a byte would break off the dial.
    plat::setTimer(port->helperWnd, PORT_TIMER_UPLOAD, kDialRetryMs);
    return;
  }
  enter(link);
  for (;;) {
    if (link->freePending) break;
    if (!port->open || !port->dev) {
      std::lock_guard<std::mutex> lock(link->upMu);
      link->upload.clear();  // nothing can be sent without an open port
      break;
    }
    std::vector<uint8_t> piece;
    uint16_t last = 0;
    uint64_t waitMs = 0;
    {
      std::lock_guard<std::mutex> lock(link->upMu);
      // A pause mark starts its pause; text behind it waits until the pause is over.
      while (!link->upload.empty() && link->upload.front() == kPauseMark) {
        link->upload.pop_front();
        uint32_t ms = link->pauseLengths.empty() ? 0 : link->pauseLengths.front();
        if (!link->pauseLengths.empty()) link->pauseLengths.pop_front();
        link->pauseUntil = std::max(link->pauseUntil, plat::nowMs() + ms);
      }
      if (link->upload.empty()) break;
      uint64_t now = plat::nowMs();
      if (now < link->pauseUntil) waitMs = link->pauseUntil - now;
    }
    if (waitMs) {
      plat::setTimer(port->helperWnd, PORT_TIMER_UPLOAD, uint32_t(std::min<uint64_t>(waitMs, 0x7FFFFFFF)));
      break;
    }
    {
      std::lock_guard<std::mutex> lock(link->upMu);
      if (link->upload.empty()) break;
      bool paced = link->upload.front() & kPaced;
      const bool unseen = link->upload.front() & kUnseen;
      while (!link->upload.empty() && piece.size() < 1024) {
        uint16_t item = link->upload.front();
        if (item == kPauseMark) break;
        if (((item & kPaced) != 0) != paced) break;
        if (((item & kUnseen) != 0) != unseen) break;
        piece.push_back(static_cast<uint8_t>(item));
        link->upload.pop_front();
        last = item;
        if (paced) break;  // paced text goes one byte at a time
      }
    }
    // The options are read after the piece was taken: text queued after an options change
    // is sent under the new options, even when this call began before the change.
    const AsciiOptions o = linkGetAsciiOptions(link);
    int status = portWrite(port, piece.data(), piece.size(), 0);
    if (status == 1) {
      // The device holds sending: the piece goes back to the front and is tried again soon.
      std::lock_guard<std::mutex> lock(link->upMu);
      for (auto it = piece.rbegin(); it != piece.rend(); ++it)
        link->upload.push_front(static_cast<uint16_t>(*it | (last & (kPaced | kUnseen)) | (it == piece.rbegin() ? (last & kLineEnd) : 0)));
      plat::setTimer(port->helperWnd, PORT_TIMER_UPLOAD, kBusyRetryMs);
      break;
    }
    if (status != 0) {
      std::lock_guard<std::mutex> lock(link->upMu);
      link->upload.clear();
      break;
    }
    if (!(last & kUnseen) && !link->sendHooks.empty()) {
      const auto hooks = link->sendHooks;  // a hook may remove itself
      for (const auto& h : hooks) h.fn(h.data, piece.data(), piece.size());
      if (link->freePending) break;
    }
    if (o.localEcho && link->hooks.receiveByte)
      for (uint8_t b : piece) link->hooks.receiveByte(link->hooks.context, b);
    if (last & kPaced) {
      if (last & kLineEnd) {
        if (o.waitForChar) {
          link->waitingForChar = true;
          plat::setTimer(port->helperWnd, PORT_TIMER_WAITCHAR, kWaitCharLimitMs);
          break;
        }
        if (o.lineDelayMs) {
          plat::setTimer(port->helperWnd, PORT_TIMER_UPLOAD, o.lineDelayMs);
          break;
        }
      }
      if (o.charDelayMs) {
        plat::setTimer(port->helperWnd, PORT_TIMER_UPLOAD, o.charDelayMs);
        break;
      }
    }
  }
  leave(link);
}

void linkOnWaitCharTimeout(LinkObject* link) {
  link->waitingForChar = false;
  linkOnUpload(link);
}

namespace {

// Typed keys go through the emulation's key operation once each, on the engine thread, in
// the order typed: a character's code is first translated by the outgoing table (its byte
// removed by -1), a key press goes as it is. What the keys send then joins the upload queue
// behind the text queued before them, so local echo and the order of sends hold.
int linkSendKeyCodes(LinkObject* link, std::vector<uint16_t> codes) {
  std::shared_ptr<const Tables> t;
  {
    std::lock_guard<std::mutex> lock(link->optMu);
    if (link->translation.outgoing) t = link->tables;
  }
  if (t) {
    std::erase_if(codes, [&](uint16_t& code) {
      if (code & 0x8000) return false;
      const int16_t v = t->outgoing[code & 0xFF];
      if (v < 0) return true;
      code = static_cast<uint16_t>((code & 0xFF00) | static_cast<uint8_t>(v));
      return false;
    });
  }
  std::vector<uint8_t> bytes;
  const LinkEngineHooks hooks = link->hooks;
  if (!portRunOnThread(link->port, [&] {
        for (uint16_t code : codes) hooks.typedKey(hooks.context, code, bytes);
      }))
    return -1;
  if (bytes.empty()) return 0;
  {
    std::lock_guard<std::mutex> lock(link->upMu);
    link->upload.insert(link->upload.end(), bytes.begin(), bytes.end());
  }
  link->postUpload();
  return 0;
}

}  // namespace

int linkSendText(LinkObject* link, const uint8_t* data, size_t count, uint32_t sourceFlags) {
  if (!link || !link->port) return -1;  // a link of no connection sends nowhere
  if (count == 0) return 0;
  if (!data) return -1;
  AsciiOptions o = linkGetAsciiOptions(link);
  std::vector<uint16_t> items;
  if (sourceFlags & LINK_SRC_KEYCODES) {
    std::vector<uint16_t> codes(count);
    for (size_t i = 0; i < count; ++i) codes[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (link->hooks.typedKey) return linkSendKeyCodes(link, codes);
    // Without an emulation a character code carries its byte in the low 8 bits; key presses
    // (0x8000) carry no character.
    for (uint16_t code : codes) {
      if (code & 0x8000) continue;
      items.push_back(code & 0xFF);
    }
  } else {
    bool paced = o.charDelayMs || o.lineDelayMs || o.waitForChar;
    uint16_t mark = paced ? kPaced : 0;
    bool lineStart = true;
    for (size_t i = 0; i < count; ++i) {
      uint8_t c = data[i];
      if (c == '\n' && i > 0 && data[i - 1] == '\r') continue;  // CR LF is one line end
      if (c == '\r' || c == '\n') {
        if (o.expandBlankLines && lineStart) items.push_back(' ' | mark);
        if (o.uploadLineFeeds) {
          items.push_back('\r' | mark);
          items.push_back('\n' | mark | kLineEnd);
        } else {
          items.push_back('\r' | mark | kLineEnd);
        }
        lineStart = true;
        continue;
      }
      lineStart = false;
      if (c == '\t' && o.convertTabs) {
        for (int k = 0; k < o.tabSpaces; ++k) items.push_back(' ' | mark);
        continue;
      }
      items.push_back(c | mark);
    }
  }
  // The outgoing table applies to text, typed keys and macros (transfers never come here; a
  // paste and a selection go out as they are); -1 removes the character.
  if ((sourceFlags & ~LINK_SRC_UNSEEN) == LINK_SRC_TEXT || (sourceFlags & (LINK_SRC_KEYCODES | LINK_SRC_MACRO))) {
    std::shared_ptr<const Tables> t;
    {
      std::lock_guard<std::mutex> lock(link->optMu);
      if (link->translation.outgoing) t = link->tables;
    }
    if (t) {
      std::vector<uint16_t> mapped;
      mapped.reserve(items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        const uint16_t item = items[i];
        const int16_t v = t->outgoing[item & 0xFF];
        if (v < 0) {
          // A removed line end still ends the line for pacing: the mark moves to the byte before.
          if ((item & kLineEnd) && !mapped.empty()) mapped.back() |= kLineEnd;
          continue;
        }
        mapped.push_back(static_cast<uint16_t>((item & 0xFF00) | static_cast<uint8_t>(v)));
      }
      items.swap(mapped);
    }
  }
  if (sourceFlags & LINK_SRC_UNSEEN)
    for (uint16_t& item : items) item |= kUnseen;
  {
    std::lock_guard<std::mutex> lock(link->upMu);
    link->upload.insert(link->upload.end(), items.begin(), items.end());
  }
  link->postUpload();
  return 0;
}

size_t linkPendingUpload(const LinkObject* link) {
  if (!link) return 0;
  std::lock_guard<std::mutex> lock(link->upMu);
  return link->upload.size() - link->pauseLengths.size();  // pause marks are no bytes
}

int linkPauseUpload(LinkObject* link, uint32_t ms) {
  if (!link || !link->port) return 0;
  if (ms == 0) return 1;
  {
    std::lock_guard<std::mutex> lock(link->upMu);
    link->upload.push_back(kPauseMark);
    link->pauseLengths.push_back(ms);
  }
  link->postUpload();
  return 1;
}

void linkCancelUpload(LinkObject* link) {
  if (!link) return;
  std::lock_guard<std::mutex> lock(link->upMu);
  link->upload.clear();
  link->pauseLengths.clear();
  link->pauseUntil = 0;
  link->waitingForChar = false;
}

// ---- Life, loop, status, hooks ---------------------------------------------------------

LinkObject* linkCreate(PortObject* port, const LinkEngineHooks& hooks) {
  auto* link = new LinkObject;
  link->port = port;
  link->hooks = hooks;
  if (port) port->link = link;
  return link;
}

void linkFree(LinkObject* link) {
  if (!link) return;
  linkStopPlayback(link);  // a playback of the link ends with it
  {
    std::lock_guard<std::mutex> lock(g_regMu);
    auto it = g_byClient.find(link->client);
    if (it != g_byClient.end() && it->second == link) g_byClient.erase(it);
  }
  if (link->cnct) cnctLinkGone(link->cnct);
  link->cnct = nullptr;
  if (link->port && link->port->link == link) link->port->link = nullptr;
  link->port = nullptr;
  link->hooks = LinkEngineHooks{};
  if (link->depth > 0) {
    link->freePending = true;  // deleted once the callback that freed it has returned
    return;
  }
  delete link;
}

PortObject* linkPort(const LinkObject* link) { return link ? link->port : nullptr; }

void linkSetClientWindow(LinkObject* link, plat::HWND client) {
  if (!link) return;
  std::lock_guard<std::mutex> lock(g_regMu);
  auto it = g_byClient.find(link->client);
  if (it != g_byClient.end() && it->second == link) g_byClient.erase(it);
  link->client = client;
  if (client) g_byClient[client] = link;
}

plat::HWND linkClientWindow(const LinkObject* link) { return link ? link->client.load() : 0; }

LinkObject* linkFindByClient(plat::HWND client) {
  std::lock_guard<std::mutex> lock(g_regMu);
  auto it = g_byClient.find(client);
  return it == g_byClient.end() ? nullptr : it->second;
}

LinkObject* portLink(const PortObject* port) { return port ? port->link : nullptr; }

int linkRunMessageLoop(LinkObject* link) {
  if (link) enter(link);
  plat::Msg msg;
  int code = 0;
  for (;;) {
    int r = plat::getMessage(msg);
    if (r <= 0) {
      code = static_cast<int>(msg.wParam);
      break;
    }
    plat::dispatchMessage(msg);
  }
  if (link) leave(link);
  return code;
}

uint32_t linkSetStatusBit(LinkObject* link, uint32_t bits, bool on) {
  if (!link) return 0;
  uint32_t old = on ? link->status.fetch_or(bits) : link->status.fetch_and(~bits);
  uint32_t now = on ? (old | bits) : (old & ~bits);
  // Input that waited behind a hold bit flows again once the last one is cleared.
  if (linkInputHeld(old) && !linkInputHeld(now) && link->port &&
      !link->port->dataPosted.exchange(true)) {
    if (!plat::postMessage(link->port->helperWnd, PORT_MSG_DATA, 0, 0)) link->port->dataPosted = false;
  }
  return now;
}

uint32_t linkStatus(const LinkObject* link) { return link ? link->status.load() : 0; }

uint32_t linkSetStatus2Bit(LinkObject* link, uint32_t bits, bool on) {
  if (!link) return 0;
  return on ? (link->status2.fetch_or(bits) | bits) : (link->status2.fetch_and(~bits) & ~bits);
}

uint32_t linkStatus2(const LinkObject* link) { return link ? link->status2.load() : 0; }

uint32_t linkAddDataHook(LinkObject* link, LinkDataHook hook, uintptr_t data, int mode) {
  if (!link || !hook) return 0;
  uint32_t id = link->nextHookId++;
  if (link->nextHookId == 0) link->nextHookId = 1;
  link->hookList.push_back(Hook{id, hook, nullptr, data, mode, true});
  return id;
}

uint32_t linkAddRunHook(LinkObject* link, LinkRunHook hook, uintptr_t data) {
  if (!link || !hook) return 0;
  uint32_t id = link->nextHookId++;
  if (link->nextHookId == 0) link->nextHookId = 1;
  link->hookList.push_back(Hook{id, nullptr, hook, data, 2, true});
  return id;
}

uint32_t linkAddSendHook(LinkObject* link, LinkRunHook hook, uintptr_t data) {
  if (!link || !hook) return 0;
  uint32_t id = link->nextSendHookId++;
  if (link->nextSendHookId == 0) link->nextSendHookId = 1;
  link->sendHooks.push_back({id, hook, data});
  return id;
}

int linkRemoveSendHook(LinkObject* link, uint32_t hookId) {
  if (!link || hookId == 0) return -1;
  const size_t before = link->sendHooks.size();
  std::erase_if(link->sendHooks, [hookId](const LinkObject::SendHook& h) { return h.id == hookId; });
  return link->sendHooks.size() < before ? 0 : -1;
}

int linkRemoveDataHook(LinkObject* link, uint32_t hookId) {
  if (!link || hookId == 0) return -1;
  for (auto& h : link->hookList) {
    if (h.id == hookId && h.alive) {
      h.alive = false;  // removed from the list once no byte is being handed out
      link->hooksDirty = true;
      link->compactHooks();
      return 0;
    }
  }
  return -1;
}

int linkDeviceCommand(LinkObject* link, const char* command, char* answer, uint32_t answerSize) {
  if (!link || !link->port) return DEV_FAILED;
  return portSpecial(link->port, command, answer, answerSize);
}

AsciiOptions linkGetAsciiOptions(const LinkObject* link) {
  if (!link) return {};
  std::lock_guard<std::mutex> lock(link->optMu);
  return link->ascii;
}

void linkSetAsciiOptions(LinkObject* link, const AsciiOptions& options) {
  if (!link) return;
  AsciiOptions o = options;
  // Kept within the ranges the settings dialog offers.
  o.tabSpaces = std::min<uint16_t>(o.tabSpaces, 20);
  o.incomingTabs = std::min<uint16_t>(o.incomingTabs, 20);
  o.lineDelayMs = std::min<uint16_t>(o.lineDelayMs, 5000);
  o.charDelayMs = std::min<uint16_t>(o.charDelayMs, 500);
  if (o.waitChar > 255) o.waitChar = 13;
  std::lock_guard<std::mutex> lock(link->optMu);
  link->ascii = o;
}

TranslationOptions linkGetTranslation(const LinkObject* link) {
  if (!link) return {};
  std::lock_guard<std::mutex> lock(link->optMu);
  return link->translation;
}

void linkSetTranslation(LinkObject* link, const TranslationOptions& options) {
  if (!link) return;
  bool reload;
  {
    std::lock_guard<std::mutex> lock(link->optMu);
    link->translation = options;
    if (link->translation.tableFile.size() > 260) link->translation.tableFile.resize(260);
    reload = link->translation.tableFile != link->loadedTableFile;
  }
  if (reload) linkTranslationChanged(link);
}

void linkSetTranslationTables(LinkObject* link, const TranslationTable& incoming, const TranslationTable& outgoing) {
  if (!link) return;
  auto t = std::make_shared<Tables>();
  // Entries that are neither a character nor "remove" pass the character unchanged.
  for (size_t i = 0; i < 256; ++i) {
    t->incoming[i] = (incoming[i] >= -1 && incoming[i] <= 255) ? incoming[i] : static_cast<int16_t>(i);
    t->outgoing[i] = (outgoing[i] >= -1 && outgoing[i] <= 255) ? outgoing[i] : static_cast<int16_t>(i);
  }
  std::lock_guard<std::mutex> lock(link->optMu);
  link->tables = std::move(t);
}

int linkTranslationChanged(LinkObject* link) {
  if (!link) return 1;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(link->optMu);
    path = link->translation.tableFile;
    link->loadedTableFile = path;
  }
  if (path.empty()) {
    linkSetTranslationTables(link, identityTranslation(), identityTranslation());
    return 0;
  }
  TranslationTable in = identityTranslation(), out = identityTranslation();
  // A file that cannot be read leaves the tables in force as they were.
  if (!utilReadTranslationFile(path, &in, &out)) return 1;
  linkSetTranslationTables(link, in, out);
  return 0;
}

void linkGetTranslationTables(const LinkObject* link, TranslationTable* incoming, TranslationTable* outgoing) {
  if (!link) return;
  std::lock_guard<std::mutex> lock(link->optMu);
  if (incoming) *incoming = link->tables->incoming;
  if (outgoing) *outgoing = link->tables->outgoing;
}

int linkGetPriority(const LinkObject* link) {
  if (!link) return 50;
  std::lock_guard<std::mutex> lock(link->optMu);
  return link->priority;
}

void linkSetPriority(LinkObject* link, int priority) {
  if (!link) return;
  std::lock_guard<std::mutex> lock(link->optMu);
  link->priority = priority >= 100 ? 100 : (priority <= 0 ? 0 : 50);
}

void linkHoldStartPhase(LinkObject* link, bool on) {
  if (link) link->startHold = on;
}
void linkNoteCall(LinkObject* link) {
  if (link && link->startHold) linkSetStatusBit(link, LINK_START_HOLD, true);
}
void linkEndStartPhase(LinkObject* link) { linkSetStatusBit(link, LINK_START_HOLD, false); }
bool linkInStartPhase(const LinkObject* link) { return (linkStatus(link) & LINK_START_HOLD) != 0; }

bool linkNotifyClient(LinkObject* link, uint16_t code, uint16_t value) {
  if (!link) return false;
  return NotifyClient(link->client, link->port ? link->port->engineWindow : 0, code, value);
}

// For the connection object.
void linkAttachCnct(LinkObject* link, ConnectionObject* cnct) {
  if (link) link->cnct = cnct;
}
ConnectionObject* cnctFromLink(const LinkObject* link) { return link ? link->cnct : nullptr; }

}  // namespace ztutil
