// Connections: the record behind each handle, the client window that receives the server's
// answers, the wait for one answer, and opening and closing the conversation.
#include "connection.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/dde.h"
#include "platform/handles.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "platform/window.h"
#include "zt32auto/hooks.h"

namespace zt32auto {
namespace {

using namespace plat;

constexpr uint32_t kMagic = 0x54504353;     // "SCPT"
constexpr uint32_t kReleased = 0x3F213F21;  // written over the magic of a released record
constexpr const char* kClass = "TelvaneMAXScriptClass32";
constexpr const char* kApp = "Telvane-MAX-DDE";
constexpr const char* kTopic = "Telvane-MAX-SCRIPT";
constexpr uint32_t kFirstHandle = 0x10000;
constexpr uint32_t kLastHandle = 0x7FFFFFFF;

struct ScriptConnection {
  uint32_t magic = kMagic;
  HWND server = 0;
  HWND client = 0;
  uint32_t instance = 0;
  int32_t session = 0;
  TVIDLEPROC idle = nullptr;
  int16_t state = 1;      // -1 waiting for an answer, 0 refused, 1 answered, 2 busy
  bool busy = false;      // a call on this handle is in progress
  uint16_t expected = 0;  // answer bytes the waiting request delivers
  Answer answer{};
  // Kept for the connection's own bookkeeping:
  uint32_t id = 0;
  ThreadId thread = 0;
  bool initiating = false;   // inside the initiate broadcast: ACKs answer it
  bool owed = false;         // a given-up request's answer is still to come (and is dropped)
  bool terminating = false;  // we posted WM_DDE_TERMINATE and wait for the server's
  bool ended = false;        // the conversation is over
};

HandleTable<ScriptConnection>& table() {
  static auto* t = new HandleTable<ScriptConnection>(kFirstHandle, kLastHandle);
  return *t;
}

std::mutex g_hookMu;
Limits g_limits;
std::string g_program;
std::atomic<uint64_t> g_wakes{0};

bool sameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::atomic<bool> g_registered{false};

void registerClassOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_registered = true;
    registerClass({kClass, [](HWND h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
                     return scrClientProc(h, m, w, l);
                   },
                   4});
  });
}

// When the library is unloaded its window procedure goes with it, and so does the class.
__attribute__((destructor)) void scrDllDetach() {
  if (g_registered.exchange(false)) unregisterClass(kClass);
}

// The record of a handle, or null: ids outside the table's range, stale ids, a broken magic
// and handles of another thread are all refused.
std::shared_ptr<ScriptConnection> lookup(int32_t handle) {
  if (handle < static_cast<int32_t>(kFirstHandle)) return nullptr;
  auto rec = table().get(static_cast<uint32_t>(handle));
  if (!rec || rec->magic != kMagic || rec->thread != currentThreadId()) return nullptr;
  return rec;
}

bool alive(const std::shared_ptr<ScriptConnection>& rec) {
  return rec->magic == kMagic && !rec->ended && table().get(rec->id) == rec;
}

// Ends the record: the handle is refused from now on. The window goes when nothing of ours
// runs inside it (finish) or when its WM_CLOSE is served.
void release(const std::shared_ptr<ScriptConnection>& rec) {
  rec->ended = true;
  rec->magic = kReleased;
  table().remove(rec->id);
}

void finish(const std::shared_ptr<ScriptConnection>& rec) {
  if (rec->magic == kMagic) release(rec);
  if (rec->client && isWindow(rec->client)) destroyWindow(rec->client);
  rec->client = 0;
}

// Drops what a DDE message carries: its atom, and a block that was handed to us.
void discard(uint32_t msg, LPARAM l) {
  uint32_t lo = 0, hi = 0;
  switch (msg) {
    case WM_DDE_ACK:
      unpackDDElParam(msg, l, &lo, &hi);
      if (hi) globalDeleteAtom(static_cast<ATOM>(hi));
      break;
    case WM_DDE_DATA:
      unpackDDElParam(msg, l, &lo, &hi);
      if (lo && globalIsValid(lo) && (ddeBlockFlags(lo) & DDE_FRELEASE)) globalFree(lo);
      if (hi) globalDeleteAtom(static_cast<ATOM>(hi));
      break;
    default:
      break;
  }
}

void onInitiateAck(ScriptConnection& rec, HWND self, HWND from, LPARAM l) {
  ATOM a = ddeInitApp(l), t = ddeInitTopic(l);
  bool ours = a && t && sameText(globalGetAtomName(a), kApp) && sameText(globalGetAtomName(t), kTopic);
  // One reference to each atom came with the acknowledgement.
  if (a) globalDeleteAtom(a);
  if (t) globalDeleteAtom(t);
  if (!ours || !from) return;
  if (!rec.server) {
    rec.server = from;
    rec.state = 1;
  } else if (from != rec.server) {
    postMessage(from, WM_DDE_TERMINATE, self, 0);  // a second server: its conversation ends at once
  }
}

void onData(ScriptConnection& rec, HWND self, LPARAM l) {
  uint32_t block = 0, item = 0;
  unpackDDElParam(WM_DDE_DATA, l, &block, &item);
  uint16_t flags = 0;
  if (rec.state == -1 && !rec.owed && !rec.terminating) {
    // Exactly the expected bytes: what the block holds, the rest zero.
    rec.answer.fill(0);
    if (block && globalIsValid(block)) {
      DDEBlockView v;
      if (ddeReadBlock(block, &v)) {
        flags = v.flags;
        size_t n = std::min<size_t>({v.value.size(), rec.expected, rec.answer.size() - 1});
        std::copy_n(v.value.begin(), n, rec.answer.begin());
      }
    }
    rec.state = 1;
  } else {
    if (block && globalIsValid(block)) flags = ddeBlockFlags(block);
    rec.owed = false;  // the late answer of a call that gave up: dropped
  }
  if ((flags & DDE_FACKREQ) && isWindow(rec.server)) {
    if (!postMessage(rec.server, WM_DDE_ACK, self, packDDElParam(WM_DDE_ACK, makeDDEAck(true), item)) && item)
      globalDeleteAtom(static_cast<ATOM>(item));
  } else if (item) {
    globalDeleteAtom(static_cast<ATOM>(item));
  }
  if (block && globalIsValid(block) && (flags & DDE_FRELEASE)) globalFree(block);
}

void onAck(ScriptConnection& rec, LPARAM l) {
  uint32_t status = 0, item = 0;
  unpackDDElParam(WM_DDE_ACK, l, &status, &item);
  if (item) globalDeleteAtom(static_cast<ATOM>(item));
  if (rec.state == -1 && !rec.owed && !rec.terminating) {
    rec.answer.fill(0);
    rec.state = ddeAckBusy(status) ? 2 : ddeAckPositive(status) ? 1 : 0;
  } else {
    rec.owed = false;
  }
}

// Serves the DDE messages already queued for the connection's window.
void servePending(const std::shared_ptr<ScriptConnection>& rec) {
  Msg m;
  while (alive(rec) && rec->client && peekMessage(m, rec->client, WM_DDE_FIRST, WM_DDE_LAST, PM_REMOVE))
    dispatchMessage(m);
}

std::shared_ptr<ScriptConnection> checked(int32_t handle) {
  auto rec = lookup(handle);
  if (!rec) return nullptr;
  servePending(rec);
  if (!alive(rec)) {
    if (!rec->busy) finish(rec);
    return nullptr;
  }
  return rec;
}

enum class WaitEnd { Done, Ended, GaveUp, Limit };

// Sleeps in waitMessage until the answer came (done() holds), the deadline passed, the idle
// callback said stop, WM_QUIT came (it is posted again for the caller's own loop) or the
// connection ended. Every other message of the thread is dispatched meanwhile.
template <class Done>
WaitEnd pumpUntil(const std::shared_ptr<ScriptConnection>& rec, uint64_t deadline, bool useIdle, Done done) {
  uint32_t idleMs = limits().idleMs;
  for (;;) {
    if (!alive(rec)) return WaitEnd::Ended;
    if (done()) return WaitEnd::Done;
    if (useIdle && rec->idle) {
      if (rec->idle() != 0) return WaitEnd::GaveUp;
      if (!alive(rec)) return WaitEnd::Ended;
    }
    Msg m;
    while (peekMessage(m)) {
      if (m.message == WM_QUIT) {
        postQuitMessage(static_cast<int>(m.wParam));
        return WaitEnd::GaveUp;
      }
      dispatchMessage(m);
      if (!alive(rec)) return WaitEnd::Ended;
      if (done()) return WaitEnd::Done;
    }
    uint64_t now = nowMs();
    if (now >= deadline) return WaitEnd::Limit;
    uint64_t nap = deadline - now;
    if (useIdle && rec->idle) nap = std::min<uint64_t>(nap, idleMs);
    waitMessage(static_cast<uint32_t>(std::min<uint64_t>(nap, 0xFFFFFFFEu)));
    g_wakes.fetch_add(1, std::memory_order_relaxed);
  }
}

uint64_t deadlineOf(const Wait& w) {
  Limits l = limits();
  uint64_t now = nowMs();
  switch (w.kind) {
    case Wait::Answered:
      return now + l.answerMs;
    case Wait::Timed:
      // The command's own time plus a margin, summed in 64 bits.
      return now + static_cast<uint64_t>(std::max<int64_t>(w.ownMs, 0)) + l.waitExtraMs;
    case Wait::Unlimited:
      break;
  }
  return UINT64_MAX;
}

// ---- starting ZT32 ----

bool pidAlive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The process named by line 1 of a lock or start file, when it lives; else 0.
long livePidIn(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  if (!f || !std::getline(f, line) || line.empty() || line.size() > 10) return 0;
  long pid = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pidAlive(pid) ? pid : 0;
}

std::string defaultProgram() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&scrInitialize), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash) + "/ZT32";
  }
  return programFolder() + "/ZT32";
}

// Starts ZT32 unless it runs (its lock names a live process) or another client started it
// (the start file names a live process). Clients take the start file's lock around the
// decision, so two at once start one program. Answers the pid it waits for, or 0.
long startProgram() {
  std::string folder = runtimeFolder();
  if (folder.empty()) return 0;
  if (long locked = livePidIn(folder + "/ZT32.lock")) return locked;
  std::string startFile = folder + "/ZT32AUTO.start";
  int fd = open(startFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  long pid = 0;
  if (flock(fd, LOCK_EX) == 0) {
    pid = livePidIn(folder + "/ZT32.lock");
    if (!pid) pid = livePidIn(startFile);
    if (!pid) {
      SpawnOptions opts;
      opts.detach = true;
      opts.stdinFile = opts.stdoutFile = opts.stderrFile = "/dev/null";
      int started = spawnProcess({programPath()}, opts);  // by its path, never through a shell
      if (started > 0) {
        pid = started;
        // A client that comes while this one waits finds the pid and starts nothing.
        std::string text = std::to_string(started) + "\n";
        if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, text.data(), text.size(), 0);
      }
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  return pid;
}

bool initiate(const std::shared_ptr<ScriptConnection>& rec) {
  ATOM app = globalAddAtom(kApp), topic = globalAddAtom(kTopic);
  rec->initiating = true;
  rec->state = -2;
  if (app && topic) sendMessage(HWND_BROADCAST, WM_DDE_INITIATE, rec->client, makeDDEInitLParam(app, topic));
  rec->initiating = false;
  if (app) globalDeleteAtom(app);
  if (topic) globalDeleteAtom(topic);
  if (!rec->server) rec->state = 1;
  return rec->server != 0;
}

// No server answered: start ZT32 (once) and broadcast again at growing intervals until it
// answers, the programs we wait for are gone, or the time is up.
bool startAndConnect(const std::shared_ptr<ScriptConnection>& rec) {
  Limits l = limits();
  long waited = startProgram();
  std::string lockFile = runtimeFolder() + "/ZT32.lock";
  uint64_t begin = nowMs();
  uint32_t pause = std::max<uint32_t>(1, l.retryFirstMs);
  for (;;) {
    bool lockLives = livePidIn(lockFile) != 0;
    if (!lockLives && !pidAlive(waited)) return false;
    uint64_t limit = lockLives ? l.startLockedMs : l.startMs;
    uint64_t now = nowMs();
    if (now - begin >= limit) return false;
    uint64_t until = std::min<uint64_t>(now + pause, begin + limit);
    WaitEnd end = pumpUntil(rec, until, false, [] { return false; });
    if (end == WaitEnd::Ended || end == WaitEnd::GaveUp) return false;
    if (initiate(rec)) return true;
    pause = std::min(pause * 2, std::max(l.retryMaxMs, 1u));
  }
}

}  // namespace

// ---- hooks ----

Limits limits() {
  std::lock_guard<std::mutex> lock(g_hookMu);
  return g_limits;
}
void setLimits(const Limits& l) {
  std::lock_guard<std::mutex> lock(g_hookMu);
  g_limits = l;
}
void setProgramPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_hookMu);
  g_program = path;
}
std::string programPath() {
  {
    std::lock_guard<std::mutex> lock(g_hookMu);
    if (!g_program.empty()) return g_program;
  }
  return defaultProgram();
}
uint64_t wakeCount() { return g_wakes.load(); }
size_t connectionCount() { return table().size(); }

// ---- the client window ----

intptr_t scrClientProc(uint32_t hwnd, uint32_t msg, uintptr_t w, intptr_t l) {
  if (msg < WM_DDE_FIRST || msg > WM_DDE_LAST) return defWindowProc(hwnd, msg, w, l);
  auto rec = table().get(static_cast<uint32_t>(getWindowLong(hwnd, 0)));
  HWND from = static_cast<HWND>(w);
  if (!rec || rec->client != hwnd || rec->magic != kMagic) {
    discard(msg, l);
    return 0;
  }
  if (msg == WM_DDE_ACK && rec->initiating) {
    onInitiateAck(*rec, hwnd, from, l);
    return 0;
  }
  // Only the server's messages count; others are dropped with what they carry.
  if (!rec->server || from != rec->server) {
    discard(msg, l);
    return 0;
  }
  switch (msg) {
    case WM_DDE_ACK:
      onAck(*rec, l);
      break;
    case WM_DDE_DATA:
      onData(*rec, hwnd, l);
      break;
    case WM_DDE_TERMINATE:
      if (rec->terminating) {
        rec->state = 1;  // the server's answer to our terminate
        break;
      }
      // The server ended the conversation: answer it, and the connection is over.
      postMessage(from, WM_DDE_TERMINATE, hwnd, 0);
      rec->server = 0;
      release(rec);
      if (!rec->busy) postMessage(hwnd, WM_CLOSE, 0, 0);
      break;
    default:
      discard(msg, l);
      break;
  }
  return 0;
}

// ---- requests ----

int32_t scrIsValidConnection(int32_t handle) { return checked(handle) ? 0 : TV_ERR_BAD_HANDLE; }

int32_t scrTransact(int32_t handle, const Request& req, Answer* answer) {
  auto rec = checked(handle);
  if (!rec) return TV_ERR_BAD_HANDLE;
  if (rec->busy || rec->owed) return TV_ERR_BUSY;
  if (!isWindow(rec->server)) {
    finish(rec);
    return TV_ERR_BAD_HANDLE;
  }
  rec->busy = true;
  rec->expected = std::min<uint16_t>(req.expect, 256);
  rec->answer.fill(0);
  int32_t result = 0;
  // The atom passes to the server with the post; its answer hands it back (and we delete it
  // there). Only a failed post leaves it ours to delete.
  ATOM item = globalAddAtom(req.text);
  rec->state = -1;
  if (!item || !postMessage(rec->server, WM_DDE_REQUEST, rec->client, packDDElParam(WM_DDE_REQUEST, CF_TEXT, item))) {
    if (item) globalDeleteAtom(item);
    rec->state = 1;
    result = TV_ERR_BAD_CMD;
  } else {
    switch (pumpUntil(rec, deadlineOf(req.wait), true, [&] { return rec->state >= 0; })) {
      case WaitEnd::Done:
        result = rec->state == 1 ? 0 : TV_ERR_BAD_CMD;
        break;
      case WaitEnd::Ended:
        result = TV_ERR_BAD_HANDLE;
        break;
      case WaitEnd::GaveUp:
      case WaitEnd::Limit:
        // The answer still comes some time: later calls wait for it to be dropped.
        rec->owed = true;
        rec->state = 1;
        result = TV_ERR_DDE_TIMED_OUT;
        break;
    }
  }
  rec->busy = false;
  rec->expected = 0;
  if (!alive(rec)) {
    finish(rec);
    return TV_ERR_BAD_HANDLE;
  }
  if (result == 0 && answer) *answer = rec->answer;
  return result;
}

// ---- connections ----

int64_t scrParseToken(const char* cmdLine) {
  if (!cmdLine) return -1;
  const char* p = std::strchr(cmdLine, '[');
  if (!p || std::strncmp(p, "[TELVANE:", 9) != 0) return -1;
  p += 9;
  size_t n = 0;
  while (p[n] >= '0' && p[n] <= '9') ++n;
  if (n < 2 || n - 2 > 10) return -1;
  uint64_t value = 0;
  unsigned sum = 0;
  for (size_t i = 0; i < n - 2; ++i) {
    value = value * 10 + static_cast<unsigned>(p[i] - '0');
    sum = (sum + static_cast<unsigned>(p[i] - '0')) % 100;
  }
  unsigned check = static_cast<unsigned>(p[n - 2] - '0') * 10 + static_cast<unsigned>(p[n - 1] - '0');
  if (value > 0x7FFFFFFFu || check != sum) return -1;
  return static_cast<int64_t>(value);
}

int32_t scrInitialize(uint32_t window, uint32_t instance, const char* cmdLine) {
  if (!instance) {
    if (!window || !isWindow(window)) return TV_ERR_BAD_PARAM;
    instance = window;
  }
  registerClassOnce();
  auto rec = std::make_shared<ScriptConnection>();
  rec->thread = currentThreadId();
  rec->instance = instance;
  rec->id = table().add(rec);  // the handle is the id: 0x10000 up to 0x7FFFFFFF
  rec->client = createWindow(kClass);
  if (!rec->client) {
    release(rec);
    return TV_ERR_BAD_PARAM;
  }
  setWindowLong(rec->client, 0, static_cast<int32_t>(rec->id));
  ddeTransportStart();
  if (!initiate(rec) && !startAndConnect(rec)) {
    finish(rec);
    return TV_ERR_BAD_PARAM;
  }
  int32_t handle = static_cast<int32_t>(rec->id);
  int64_t session = scrParseToken(cmdLine);
  if (session >= 0) {
    tvSetSession(handle, static_cast<int32_t>(session));
    tvBlockRemoteInput(handle);
  }
  Request started;
  started.text = "ScriptStarted";
  scrTransact(handle, started, nullptr);
  return handle;
}

int16_t scrTerminate(int32_t handle) {
  auto rec = checked(handle);
  if (!rec) return TV_ERR_BAD_HANDLE;
  rec->busy = false;
  tvReleaseRemoteInput(handle);
  if (!alive(rec)) {
    finish(rec);
    return 0;
  }
  rec->busy = true;
  if (rec->server && isWindow(rec->server) &&
      postMessage(rec->server, WM_DDE_TERMINATE, rec->client, 0)) {
    rec->terminating = true;
    rec->state = -1;
    pumpUntil(rec, nowMs() + limits().terminateMs, false, [&] { return rec->state >= 0; });
  }
  rec->busy = false;
  finish(rec);
  return 0;
}

int32_t scrGetHWND(int32_t handle) {
  auto rec = checked(handle);
  return rec ? static_cast<int32_t>(rec->client) : TV_ERR_BAD_HANDLE;
}

int16_t scrSleep(int32_t handle, int32_t ms) {
  auto rec = checked(handle);
  if (!rec) return TV_ERR_BAD_HANDLE;
  if (rec->busy) return TV_ERR_BUSY;
  rec->busy = true;
  uint64_t deadline = nowMs() + static_cast<uint64_t>(std::max(ms, 0));
  WaitEnd end = pumpUntil(rec, deadline, true, [] { return false; });
  rec->busy = false;
  if (end == WaitEnd::Ended || !alive(rec)) {
    finish(rec);
    return TV_ERR_BAD_HANDLE;
  }
  return 0;
}

TVIDLEPROC scrSetIdle(int32_t handle, TVIDLEPROC proc) {
  auto rec = checked(handle);
  if (!rec) return nullptr;
  rec->idle = proc;
  return proc;
}

void scrSetBoundSession(int32_t handle, int32_t session) {
  if (auto rec = lookup(handle)) rec->session = session;
}

}  // namespace zt32auto
