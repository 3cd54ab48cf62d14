// The engine thread: its window, the DDE conversation with one client window, the request
// dispatch, and the link to the platform (port, link and connection objects, notifications,
// timers, shareable blocks).
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/engine.h"
#include "engine/eventwait.h"
#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "recorder.h"
#include "session.h"
#include "xfer_manager.h"
#include "ztutil/conn.h"
#include "ztutil/errorreport.h"
#include "ztutil/notify.h"
#include "ztutil/texts.h"
#include "ztutil/timers.h"

namespace engine {
namespace {

class PlatformLink;

// Per engine thread.
struct EngineThreadState {
  plat::HWND window = 0;
  plat::HMODULE instance = 0;
  char topic[12] = {};
  std::string directory;
  ztutil::ResModule resources = 0;
  ztutil::TimerHost* timerHost = nullptr;
  PortObject* port = nullptr;
  ztutil::LinkObject* link = nullptr;
  ztutil::ConnectionObject* connection = nullptr;
  plat::HWND client = 0;
  std::unique_ptr<PlatformLink> platformLink;
  std::unique_ptr<EngineSession> session;
  // The transfer manager lives as long as the thread's state: a window destroyed while a
  // transfer runs (inside its yield) only aborts it.
  std::unique_ptr<xfer::TransferManager> transfers;
  // The script recorder's watch of the line, and its two hooks while it records.
  std::unique_ptr<LineRecorder> recorder;
  uint32_t recorderRunHook = 0, recorderSendHook = 0;
  // A run of received bytes is open from its first byte until ENG_MSG_RECEIVE_DONE is served;
  // the screen notifications of the run (update, reset) wait for its end, each one once.
  bool receiving = false;
  std::vector<std::pair<uint32_t, uint16_t>> screenNotes;
};

thread_local EngineThreadState* tls = nullptr;

class PlatformLink : public EngineLink {
 public:
  explicit PlatformLink(EngineThreadState* s) : st_(s) {}
  ~PlatformLink() override {
    for (auto& [id, t] : timers_) ztutil::timerStop(&t.hostId);
    for (auto& p : slots_) {
      if (p.handle) plat::globalFree(p.handle);
      if (p.retired) plat::globalFree(p.retired);
    }
  }
  void putByte(uint8_t b) override {
    if (keyBytes_) keyBytes_->push_back(b);
    else if (st_->port) ztutil::portPutByte(st_->port, b);
  }
  void flushPort() override {
    if (!keyBytes_ && st_->port) ztutil::portFlush(st_->port);
  }
  // While a typed key is served its bytes are collected for the link instead of written.
  void collectKeyBytes(std::vector<uint8_t>* out) { keyBytes_ = out; }
  void terminalChanged(uint32_t emulationId, int cols, int rows) override {
    if (st_->port)
      ztutil::portSetTerminal(st_->port, emulationId, uint16_t(std::clamp(cols, 0, 65535)), uint16_t(std::clamp(rows, 0, 65535)));
  }
  void textCommand(const char* c) override {
    char answer[64] = {};
    if (st_->link) ztutil::linkDeviceCommand(st_->link, c, answer, sizeof answer);
  }
  void notify(uint32_t code, uint16_t value) override {
    if ((code == ENG_NOTIFY_SCREEN_UPDATE || code == ENG_NOTIFY_SCREEN_RESET) && st_->receiving) {
      // Kinds 1 and 2 are the text screen's record (its latest kind counts), 3 the graphics one.
      auto same = [&](const std::pair<uint32_t, uint16_t>& n) {
        return n.first == code && (n.second == value || (code == ENG_NOTIFY_SCREEN_UPDATE && n.second != 3 && value != 3));
      };
      auto it = std::find_if(st_->screenNotes.begin(), st_->screenNotes.end(), same);
      if (it == st_->screenNotes.end())
        st_->screenNotes.emplace_back(code, value);
      else
        it->second = value;
      return;
    }
    if (!st_->client) return;
    // A screen change already waiting in the client's queue covers this one: the update record
    // keeps adding up until the client fetches it.
    if (code == ENG_NOTIFY_SCREEN_UPDATE)
      ztutil::NotifyClientUnlessQueued(st_->client, st_->window, uint16_t(code), value);
    else
      ztutil::NotifyClient(st_->client, st_->window, uint16_t(code), value);
  }
  void notifyValue(uint32_t code, int32_t result, int32_t id) override {
    std::vector<uint8_t> b(12, 0);
    ByteView v(b.data(), b.size());
    v.put16(0, plat::DDE_FRELEASE);
    v.putI32(4, result);
    v.putI32(8, id);
    notifyBlock(code, b);
  }
  void notifyBlock(uint32_t code, const std::vector<uint8_t>& bytes) override {
    if (!st_->client) return;
    plat::HGLOBAL h = copyBlock(bytes.data(), bytes.size());
    if (h) ztutil::NotifyClientEx(st_->client, st_->window, uint16_t(code), h);
  }
  void notifyData(uint32_t code, int32_t value, const std::vector<uint8_t>& data) override {
    if (!st_->client) return;
    plat::HGLOBAL d = copyBlock(data.data(), data.size());
    if (!d) return;
    std::vector<uint8_t> b(14, 0);
    ByteView v(b.data(), b.size());
    v.put16(0, plat::DDE_FRELEASE);
    v.put32(4, d);
    v.putI32(8, value);
    plat::HGLOBAL h = copyBlock(b.data(), b.size());
    if (!h) {
      plat::globalFree(d);
      return;
    }
    ztutil::NotifyClientEx(st_->client, st_->window, uint16_t(code), h);
  }
  void setLinkStatus(uint32_t bit, bool on) override {
    if (st_->link) ztutil::linkSetStatusBit(st_->link, bit, on);
  }
  int pauseSending(uint32_t ms) override { return st_->link ? ztutil::linkPauseUpload(st_->link, ms) : 0; }
  bool lineSettings(int32_t* speed, int* dataBits, char* parity) override {
    if (!st_->port || !ztutil::portHasDevice(st_->port)) return false;
    DeviceCommonSettings s{};
    if (ztutil::portGetCommon(st_->port, &s) != DEV_OK || !(s.validMask & (1 | 2 | 8))) return false;
    static constexpr char kParity[5] = {'N', 'O', 'E', 'M', 'S'};
    *speed = (s.validMask & 1) ? int32_t(s.speed) : 0;
    *dataBits = (s.validMask & 2) ? int(s.dataBits) : 0;
    *parity = (s.validMask & 8) && s.parity < 5 ? kParity[s.parity] : 'N';
    return true;
  }
  void setLineEndMode(bool lf) override {
    if (!st_->link) return;
    ztutil::AsciiOptions o = ztutil::linkGetAsciiOptions(st_->link);
    o.uploadLineFeeds = lf;
    ztutil::linkSetAsciiOptions(st_->link, o);
  }
  uint32_t startTimer(uint32_t ms, WatchEnv::TimerFn fn, uintptr_t data) override {
    if (!st_->timerHost) return 0;
    uint32_t id = nextTimer_++;
    if (nextTimer_ == 0) nextTimer_ = 1;
    Timer& t = timers_[id];
    t.fn = fn;
    t.data = data;
    if (ztutil::timerStart(st_->timerHost, &t.hostId, ms ? ms : 1, onTimer, id) != 0) {
      timers_.erase(id);
      return 0;
    }
    return id;
  }
  void stopTimer(uint32_t id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    ztutil::timerStop(&it->second.hostId);
    timers_.erase(it);
  }
  uint32_t addHook(WatchEnv::HookFn fn, uintptr_t data) override {
    return st_->link ? ztutil::linkAddDataHook(st_->link, fn, data, 2) : 0;
  }
  uint32_t addRunHook(WatchEnv::RunFn fn, uintptr_t data) override {
    return st_->link ? ztutil::linkAddRunHook(st_->link, fn, data) : 0;
  }
  void removeHook(uint32_t id) override {
    if (st_->link) ztutil::linkRemoveDataHook(st_->link, id);
  }
  void setEvent(plat::HANDLE e) override { plat::setEvent(e); }
  uint32_t publish(Slot slot, const void* data, size_t size) override {
    Published& p = slots_[slot];
    if (!p.handle || plat::globalSize(p.handle) != size) {
      // The previous copy lives on until the next change of size, so a reader that still
      // holds its handle never reads freed memory.
      if (p.retired) plat::globalFree(p.retired);
      p.retired = p.handle;
      p.handle = plat::globalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_DDESHARE, size ? size : 1);
      if (!p.handle) return 0;
    }
    if (uint8_t* dst = plat::globalLock(p.handle)) {
      std::memcpy(dst, data, size);
      plat::globalUnlock(p.handle);
    }
    return p.handle;
  }

 private:
  std::vector<uint8_t>* keyBytes_ = nullptr;
  static plat::HGLOBAL copyBlock(const void* data, size_t size) {
    plat::HGLOBAL h = plat::globalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_DDESHARE, size ? size : 1);
    if (!h) return 0;
    if (uint8_t* p = plat::globalLock(h)) {
      std::memcpy(p, data, size);
      plat::globalUnlock(h);
    }
    return h;
  }
  static void onTimer(uintptr_t key, uint32_t) {
    if (!tls || !tls->platformLink) return;
    PlatformLink* self = tls->platformLink.get();
    auto it = self->timers_.find(uint32_t(key));
    if (it == self->timers_.end()) return;
    Timer t = it->second;
    ztutil::timerStop(&it->second.hostId);
    self->timers_.erase(it);
    t.fn(t.data);
  }
  struct Timer {
    uint32_t hostId = 0;
    WatchEnv::TimerFn fn = nullptr;
    uintptr_t data = 0;
  };
  struct Published {
    plat::HGLOBAL handle = 0;
    plat::HGLOBAL retired = 0;
  };
  EngineThreadState* st_;
  std::map<uint32_t, Timer> timers_;
  uint32_t nextTimer_ = 1;
  Published slots_[3];
};

void openReceiveRun(EngineThreadState* st) {
  if (!st->receiving && plat::postMessage(st->window, ENG_MSG_RECEIVE_DONE, 0, 0)) st->receiving = true;
}

void receiveTrampoline(void* ctx, uint8_t byte) {
  auto* st = static_cast<EngineThreadState*>(ctx);
  openReceiveRun(st);
  if (st->session) st->session->receive(byte);
}

// True while the link would not feed the terminal: a hold bit, or a transfer about to run.
bool inputHeld(const EngineThreadState* st) {
  return (st->link && (ztutil::linkStatus(st->link) & ztutil::LINK_HOLD_MASK)) ||
         (st->port && ztutil::portInTransferMode(st->port));
}

// Feeds the terminal until the bytes are used up or the input is held; answers how many it took.
size_t feedTerminal(EngineThreadState* st, const uint8_t* data, size_t n) {
  size_t i = 0;
  bool mayHold = true;  // a hold comes only from a control byte or a sequence, not from text
  while (i < n && !(mayHold && inputHeld(st))) {
    size_t k = st->session->receiveStep(data + i, n - i);
    mayHold = k == 1;
    i += k;
  }
  return i;
}

size_t receiveRunTrampoline(void* ctx, const uint8_t* data, size_t n) {
  auto* st = static_cast<EngineThreadState*>(ctx);
  if (!st->session || n == 0) return 0;
  openReceiveRun(st);
  return feedTerminal(st, data, n);
}

// The end of a run of received bytes: its screen notifications go out, each one once.
void endReceiveRun(EngineThreadState* st) {
  st->receiving = false;
  std::vector<std::pair<uint32_t, uint16_t>> notes;
  notes.swap(st->screenNotes);
  // What a run changed is shown when the run ends, also when it held fewer lines than the jump
  // scroll: a prompt or a short answer never waits for more lines to come.
  if (st->session) {
    Terminal& t = st->session->terminal;
    bool told = std::any_of(notes.begin(), notes.end(),
                            [](const auto& n) { return n.first == ENG_NOTIFY_SCREEN_UPDATE && n.second != 3; });
    if (!told && t.tracker.hasChanges()) {
      t.lineCounter = 0;
      notes.emplace_back(ENG_NOTIFY_SCREEN_UPDATE, t.tracker.kind);
    }
  }
  for (const auto& [code, value] : notes) st->platformLink->notify(code, value);
}

// A typed key through the running emulation's key operation (not a query: it sends).
void typedKeyTrampoline(void* ctx, uint16_t code, std::vector<uint8_t>& out) {
  auto* st = static_cast<EngineThreadState*>(ctx);
  if (!st->session) return;
  st->platformLink->collectKeyBytes(&out);
  st->session->terminal.key(code, false);
  st->platformLink->collectKeyBytes(nullptr);
}

int runTransferTrampoline(void* ctx) {
  auto* st = static_cast<EngineThreadState*>(ctx);
  // Bytes the terminal left in its last run came before anything in the ring: the transfer
  // reads them first.
  if (st->transfers && st->link) {
    std::vector<uint8_t> held = ztutil::linkTakeHeldInput(st->link);
    if (!held.empty()) st->transfers->feedInput(held.data(), held.size());
  }
  return st->transfers ? st->transfers->run() : 0;
}

void freeContext(EngineThreadState* st) {
  if (st->transfers) {
    st->transfers->abortOnReset();
    st->transfers->setCallbacks({});
    if (!st->transfers->isRunning()) st->transfers->setPort(nullptr);  // the port goes below
  }
  if (st->session) {
    st->session->endControllerJob();
    st->session.reset();
  }
  st->recorder.reset();  // its hooks go with the link below
  if (st->connection) ztutil::cnctFree(st->connection);
  st->connection = nullptr;
  if (st->link) ztutil::linkFree(st->link);
  st->link = nullptr;
  if (st->port) ztutil::portFree(st->port);
  st->port = nullptr;
  st->platformLink.reset();
  if (st->timerHost) ztutil::timerHostFree(st->timerHost);
  st->timerHost = nullptr;
}

// The recorder sees the bytes the terminal took and the text that went to the host.
void watchLineForRecorder(EngineThreadState* st, bool on) {
  if (!st->link) return;
  if (on) {
    if (!st->recorderRunHook)
      st->recorderRunHook = ztutil::linkAddRunHook(
          st->link,
          [](uintptr_t d, const uint8_t* b, size_t n) {
            auto* s = reinterpret_cast<EngineThreadState*>(d);
            if (s->recorder) s->recorder->received(b, n);
          },
          uintptr_t(st));
    if (!st->recorderSendHook)
      st->recorderSendHook = ztutil::linkAddSendHook(
          st->link,
          [](uintptr_t d, const uint8_t* b, size_t n) {
            auto* s = reinterpret_cast<EngineThreadState*>(d);
            if (s->recorder) s->recorder->typed(b, n);
          },
          uintptr_t(st));
    return;
  }
  if (st->recorderRunHook) ztutil::linkRemoveDataHook(st->link, st->recorderRunHook);
  if (st->recorderSendHook) ztutil::linkRemoveSendHook(st->link, st->recorderSendHook);
  st->recorderRunHook = st->recorderSendHook = 0;
}

bool createContext(EngineThreadState* st) {
  st->platformLink = std::make_unique<PlatformLink>(st);
  st->session = EngineSession::create(st->platformLink.get(), cupsSinkFactory());
  if (!st->session) return false;
  st->port = ztutil::portCreate(st->window);
  if (!st->port) return false;
  ztutil::LinkEngineHooks hooks;
  hooks.context = st;
  hooks.receiveByte = receiveTrampoline;
  hooks.receiveRun = receiveRunTrampoline;
  hooks.runTransfer = runTransferTrampoline;
  hooks.typedKey = typedKeyTrampoline;
  st->transfers = std::make_unique<xfer::TransferManager>();
  st->transfers->setCallbacks(xfer::xferCallbacksFrom(st->platformLink.get()));
  st->transfers->setPort(st->port);
  st->session->transferRequest = [st](ByteView b) { return st->transfers->request(b); };
  st->session->transferAbort = [st] { st->transfers->abortOnReset(); };
  st->link = ztutil::linkCreate(st->port, hooks);
  if (!st->link) return false;
  st->recorder = std::make_unique<LineRecorder>(
      [st](const std::vector<uint8_t>& block) {
        if (st->platformLink) st->platformLink->notifyBlock(ztutil::CNCT_NOTIFY_RECORDER_EVENT, block);
      },
      [] { return plat::nowMs(); }, [st](bool on) { watchLineForRecorder(st, on); });
  st->session->recorderCommand = [st](uint32_t sub, ByteView b) {
    if (st->recorder) st->recorder->command(sub, b);
  };
  if (ztutil::cnctCreate(st->link, &st->connection) != 0) {
    st->connection = nullptr;
    plat::postMessage(st->window, plat::WM_CLOSE, 0, 0);
  }
  st->timerHost = ztutil::timerHostCreate(st->window);
  if (!st->timerHost) return false;
  ztutil::portSetTimerHost(st->port, st->timerHost);
  return true;
}

int dispatchHandle(EngineThreadState* st, plat::HGLOBAL h) {
  if (!st->session) return 65535;
  uint8_t* p = plat::globalLock(h);
  if (!p) return 65535;
  int rc = st->session->dispatch(ByteView(p, plat::globalSize(h)));
  plat::globalUnlock(h);
  return rc & 0xFFFF;
}

std::string engineDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ServerMain), &info) && info.dli_fname) {
    std::string p = info.dli_fname;
    char resolved[4096];
    if (realpath(p.c_str(), resolved)) p = resolved;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  }
  return {};
}

plat::LRESULT wndProc(plat::HWND hwnd, uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  EngineThreadState* st = tls;
  switch (msg) {
    case plat::WM_CREATE:
      if (st) st->directory = engineDirectory();
      return plat::defWindowProc(hwnd, msg, wParam, lParam);
    case plat::WM_DESTROY:
      if (st) freeContext(st);
      plat::postQuitMessage(0);
      return 0;
    case plat::WM_TIMER:
      if (st && st->timerHost) ztutil::timerHostOnTimer(st->timerHost, uintptr_t(wParam));
      return 0;
    case plat::WM_DDE_INITIATE: {
      if (!st) return 0;
      plat::ATOM app = plat::globalAddAtom(kEngineApplication);
      plat::ATOM topic = plat::globalAddAtom(st->topic);
      plat::HWND from = plat::HWND(wParam);
      bool match = plat::ddeInitApp(lParam) == app && plat::ddeInitTopic(lParam) == topic;
      // Only a live window can be the client: a dead handle would cut off the session's own.
      if (match && !plat::isWindow(from)) match = false;
      if (!match) {
        plat::globalDeleteAtom(app);
        plat::globalDeleteAtom(topic);
        return 0;
      }
      // A later initiate from another window makes that window the client (the conversation
      // moves to it) and resets the terminal again.
      st->client = from;
      if (st->link) ztutil::linkSetClientWindow(st->link, from);
      plat::sendMessage(from, plat::WM_DDE_ACK, hwnd, plat::makeDDEInitLParam(app, topic));
      if (st->session) st->session->onConnect();
      return 0;
    }
    case plat::WM_DDE_POKE: {
      uint32_t lo = 0;
      plat::unpackDDElParam(msg, lParam, &lo, nullptr);
      plat::freeDDElParam(msg, lParam);
      return st ? dispatchHandle(st, plat::HGLOBAL(lo)) : 1;
    }
    case ENG_MSG_REQUEST:
      return st ? dispatchHandle(st, plat::HGLOBAL(lParam)) : 1;
    case plat::WM_DDE_TERMINATE:
      if (st && st->session) st->session->endControllerJob();
      if (st && st->client) plat::postMessage(st->client, plat::WM_DDE_TERMINATE, hwnd, 0);
      if (st) st->client = 0;
      plat::sendMessage(hwnd, plat::WM_CLOSE, 0, 0);
      return 0;
    case ENG_MSG_ERROR_BOX: {
      auto* rec = reinterpret_cast<ErrorBoxRecord*>(lParam);
      if (rec) {
        ztutil::utilErrorReport(hwnd, uint32_t(wParam & 0xFFFF), rec->textNumber, rec->text);
        delete[] rec->text;
        delete rec;
      }
      return 0;
    }
    case ENG_MSG_RESET:
      if (st && st->session) st->session->engineReset();
      return plat::defWindowProc(hwnd, msg, wParam, lParam);
    case ENG_MSG_LINE_DROPPED:
      if (st && st->session) st->session->watches.engineReset();
      return 0;
    case MSG_WAIT_INPUT: case MSG_WAIT_DATA: case MSG_WAIT_LINES: case MSG_WAIT_QUIET:
    case MSG_WAIT_STRINGS: case MSG_WAIT_STRINGS_ALT: {
      auto* rec = reinterpret_cast<EventWaitRecord*>(lParam);
      if (st && st->session && rec) {
        if (!rec->message) rec->message = msg;
        st->session->watches.startEventWait(rec);
      }
      return plat::defWindowProc(hwnd, msg, wParam, lParam);
    }
    case MSG_WAIT_FREE:
      if (st && st->session && lParam) st->session->watches.freeEventWait(reinterpret_cast<EventWaitRecord*>(lParam));
      return plat::defWindowProc(hwnd, msg, wParam, lParam);
    case ENG_MSG_RECEIVE_DONE:
      if (st && st->platformLink) endReceiveRun(st);
      return 0;
    case ENG_MSG_ATTACH_FDS:
      if (!st || !st->port) return 1;
      if (ztutil::portAttachFds(st->port, int(wParam), int(lParam), true) != 0) return 1;
      return ztutil::portActivate(st->port, "") == 0 ? 0 : 1;
    default:
      return plat::defWindowProc(hwnd, msg, wParam, lParam);
  }
}

std::once_flag g_classOnce;
bool g_classOk = false;

void signalInitDone() {
  plat::HANDLE ev = plat::openEvent(kInitDoneEvent);
  if (ev) {
    plat::setEvent(ev);
    plat::closeHandle(ev);
  }
}

}  // namespace
}  // namespace engine

extern "C" int ServerMain(plat::HMODULE instance, const char* topic) {
  using namespace engine;
  auto state = std::make_unique<EngineThreadState>();
  EngineThreadState* st = state.get();
  tls = st;
  st->instance = instance;
  ztutil::utilOpenResources(&st->resources);
  if (topic) std::snprintf(st->topic, sizeof st->topic, "%s", topic);
  std::call_once(g_classOnce, [] {
    plat::WindowClass cls;
    cls.name = kEngineClass;
    cls.proc = wndProc;
    cls.extraBytes = 4;
    g_classOk = plat::registerClass(cls) || plat::isClassRegistered(kEngineClass);
  });
  bool ok = g_classOk;
  if (ok) {
    st->window = plat::createWindow(kEngineClass, ztutil::utilLoadText(st->resources, 3366));
    ok = st->window != 0;
  }
  if (ok) ok = createContext(st);
  if (!ok) {
    // A failed start still tells the starting side, so it does not wait for nothing.
    signalInitDone();
    if (st->window) {
      plat::destroyWindow(st->window);  // frees what the context made
    } else {
      freeContext(st);
    }
    plat::messageBox(0, ztutil::utilLoadText(st->resources, 3364), ztutil::utilLoadText(st->resources, 3365),
                     plat::MB_OK);
    ztutil::utilReleaseResources(st->resources);
    // Drop the WM_QUIT the destroyed window posted.
    plat::Msg m;
    while (plat::peekMessage(m)) {
    }
    tls = nullptr;
    return 1;
  }
  signalInitDone();
  ztutil::linkRunMessageLoop(st->link);
  if (st->window && plat::isWindow(st->window)) plat::destroyWindow(st->window);
  ztutil::utilReleaseResources(st->resources);
  tls = nullptr;
  return 0;
}
