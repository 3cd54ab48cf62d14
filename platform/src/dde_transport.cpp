// The DDE transport between processes of one user: each process listens on
// "dde-<pid>.sock" in the runtime folder and runs one transport thread. That thread owns
// the proxy windows (one per far window and connection), reads and writes every connection,
// and turns frames into posted DDE messages and back. See dde.h for the copy rules.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "dde_wire.h"
#include "platform/dde.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "platform/window.h"

namespace plat {

namespace {

using ddewire::Frame;
using ddewire::Type;

constexpr const char* kControlClass = "TelvaneDdeTransport";
constexpr const char* kProxyClass = "TelvaneDdeProxy";
constexpr uint32_t kPerWindowInitiateMs = 3000;  // one far server's answer to a forwarded initiate
constexpr uint32_t kOrphanMs = 10000;            // a proxy of a lost peer waits this long for its partners
constexpr uintptr_t kOrphanTimer = 1;
constexpr size_t kMaxPendingCopies = 256;        // per conversation
constexpr size_t kMaxOutBytes = size_t{64} << 20;  // a peer that reads nothing is dropped

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Conn {
  int fd = -1;
  uint32_t pid = 0;
  bool greeted = false;          // transport thread: the peer's hello arrived
  std::vector<uint8_t> in;       // transport thread
  std::mutex mu;                 // guards out
  std::vector<uint8_t> out;
  std::atomic<bool> dead{false};
};

// One conversation of a proxy with a window of this process.
struct Conv {
  bool localTerminated = false;   // the local window posted WM_DDE_TERMINATE to the proxy
  bool remoteTerminated = false;  // the far window's WM_DDE_TERMINATE reached the local window
  struct Copy {
    HGLOBAL h = 0;
    std::string item;
    bool released = false;  // the receiver owns it (unless it refuses it)
  };
  std::deque<Copy> copies;  // blocks copied here, waiting for the receiver's ACK
  struct Exec {
    HGLOBAL copy = 0;
    uint32_t original = 0;
  };
  std::deque<Exec> execs;
};

struct Proxy {
  HWND self = 0;
  std::shared_ptr<Conn> conn;
  HWND remote = 0;
  std::map<HWND, Conv> convs;
  bool collecting = false;  // a forwarded initiate is being broadcast with this proxy as client
  struct Answer {
    HWND server;
    std::string app, topic;
  };
  std::vector<Answer> answers;
};

struct PendingInit {
  HWND client = 0;
  std::set<Conn*> waiting;
  struct Ack {
    HWND proxy;
    std::string app, topic;
  };
  std::vector<Ack> acks;
  bool abandoned = false;
  HANDLE done = 0;
};

struct Transport {
  std::mutex mu;  // guards everything below that is not marked "transport thread"
  bool running = false;
  std::thread thread;
  std::atomic<ThreadId> tid{0};
  std::atomic<bool> stop{false};
  int listenFd = -1;
  int wakeFd = -1;
  std::string path;
  std::vector<std::shared_ptr<Conn>> conns;
  std::map<uint32_t, std::shared_ptr<PendingInit>> inits;
  uint32_t nextInit = 1;
  int listener = 0;
  std::set<std::string> localOnly{"ztengine.pgm"};
  uint32_t initTimeout = 10000;
  std::atomic<size_t> proxyCount{0};
  // transport thread only
  HWND control = 0;
  std::map<std::pair<Conn*, HWND>, HWND> proxies;
  std::set<HWND> reap;
};

Transport& T() {
  static auto* t = new Transport;
  return *t;
}

bool onTransportThread() { return T().tid.load() != 0 && currentThreadId() == T().tid.load(); }

void wakeTransport() {
  int fd = T().wakeFd;
  if (fd < 0) return;
  uint64_t one = 1;
  ssize_t r = write(fd, &one, sizeof one);
  (void)r;
}

bool queueFrame(const std::shared_ptr<Conn>& c, const Frame& f) {
  if (!c || c->dead.load()) return false;
  auto bytes = ddewire::encode(f);
  {
    std::lock_guard<std::mutex> lock(c->mu);
    if (c->out.size() + bytes.size() > kMaxOutBytes) {
      c->dead = true;  // the peer has stopped reading: give it up rather than grow for ever
    } else {
      c->out.insert(c->out.end(), bytes.begin(), bytes.end());
    }
  }
  if (!onTransportThread()) wakeTransport();
  return !c->dead.load();
}

std::string atomName(ATOM a) { return a ? globalGetAtomName(a) : std::string(); }
ATOM makeAtom(const std::string& name) { return name.empty() ? 0 : globalAddAtom(name); }
void dropAtom(ATOM a) {
  if (a) globalDeleteAtom(a);
}

std::vector<uint8_t> blockBytes(HGLOBAL h) {
  std::vector<uint8_t> v;
  size_t n = globalSize(h);
  const uint8_t* p = globalLock(h);
  if (!p) return v;
  v.assign(p, p + n);
  globalUnlock(h);
  return v;
}

HGLOBAL blockFrom(const std::vector<uint8_t>& bytes) {
  HGLOBAL h = globalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size());
  if (!h) return 0;
  if (!bytes.empty()) {
    uint8_t* p = globalLock(h);
    if (p) std::memcpy(p, bytes.data(), bytes.size());
    globalUnlock(h);
  }
  return h;
}

void freeBlock(HGLOBAL h) {
  if (globalIsValid(h)) globalFree(h);
}

Proxy* proxyOf(HWND h) { return static_cast<Proxy*>(getWindowUserPtr(h)); }

// ---- proxies (transport thread) ----

HWND findProxy(Conn* c, HWND remote) {
  auto it = T().proxies.find({c, remote});
  return it == T().proxies.end() ? 0 : it->second;
}

HWND makeProxy(const std::shared_ptr<Conn>& c, HWND remote) {
  if (HWND h = findProxy(c.get(), remote)) return h;
  auto* p = new Proxy;
  p->conn = c;
  p->remote = remote;
  HWND h = createWindow(kProxyClass, {}, T().control, reinterpret_cast<LPARAM>(p));
  if (!h) {
    delete p;
    return 0;
  }
  return h;
}

void endConv(Proxy* p, HWND local) {
  auto it = p->convs.find(local);
  if (it == p->convs.end()) return;
  // Copies the receiver never took are the transport's to free.
  for (auto& c : it->second.copies)
    if (!c.released) freeBlock(c.h);
  for (auto& e : it->second.execs) freeBlock(e.copy);
  p->convs.erase(it);
  if (p->convs.empty()) T().reap.insert(p->self);
}

void reapProxies() {
  auto& t = T();
  while (!t.reap.empty()) {
    HWND h = *t.reap.begin();
    t.reap.erase(t.reap.begin());
    Proxy* p = isWindow(h) ? proxyOf(h) : nullptr;
    if (p && p->convs.empty() && !p->collecting) destroyWindow(h);
  }
}

void rememberCopy(Conv& cv, HGLOBAL h, const std::string& item, bool released) {
  if (cv.copies.size() >= kMaxPendingCopies) {
    // Bounded: the oldest copy that nobody acknowledged goes (freed when it is ours).
    if (!cv.copies.front().released) freeBlock(cv.copies.front().h);
    cv.copies.pop_front();
  }
  cv.copies.push_back({h, item, released});
}

// Refuses a message posted to a proxy as a receiver would refuse it.
void refuse(Proxy* p, HWND local, uint32_t msg, LPARAM l) {
  uint32_t lo = 0, hi = 0;
  unpackDDElParam(msg, l, &lo, &hi);
  auto nack = [&](uint32_t returned) {
    if (!postMessage(local, WM_DDE_ACK, p->self, packDDElParam(WM_DDE_ACK, makeDDEAck(false), returned)))
      if (msg != WM_DDE_EXECUTE) dropAtom(static_cast<ATOM>(returned));
  };
  switch (msg) {
    case WM_DDE_POKE:
    case WM_DDE_ADVISE:
    case WM_DDE_REQUEST:
    case WM_DDE_UNADVISE:
      nack(hi);  // the sender frees its block after a negative ACK
      break;
    case WM_DDE_EXECUTE:
      nack(hi);  // the command block goes back with the ACK
      break;
    case WM_DDE_DATA: {
      uint16_t flags = globalIsValid(lo) ? ddeBlockFlags(lo) : 0;
      if (flags & DDE_FACKREQ) {
        nack(hi);
      } else {
        if (flags & DDE_FRELEASE) freeBlock(lo);
        dropAtom(static_cast<ATOM>(hi));
      }
      break;
    }
    case WM_DDE_ACK:
      if (!globalIsValid(hi)) dropAtom(static_cast<ATOM>(hi));
      break;
    default:
      break;
  }
}

// A DDE message a local window posted to proxy p: forward it to the far window.
void forward(Proxy* p, HWND local, uint32_t msg, LPARAM l) {
  auto it = p->convs.find(local);
  if (it == p->convs.end()) {
    if (msg != WM_DDE_TERMINATE) refuse(p, local, msg, l);
    return;
  }
  Conv& cv = it->second;
  if (p->conn->dead.load()) {
    if (msg == WM_DDE_TERMINATE) {
      cv.localTerminated = true;
      if (cv.remoteTerminated) endConv(p, local);
    } else {
      refuse(p, local, msg, l);
    }
    return;
  }
  Frame f;
  f.type = Type::Post;
  f.hwnd = p->remote;
  f.sender = local;
  f.msg = static_cast<uint16_t>(msg);
  uint32_t lo = 0, hi = 0;
  unpackDDElParam(msg, l, &lo, &hi);
  HGLOBAL releaseAfter = 0;
  auto takeBlock = [&](HGLOBAL h) {
    if (globalSize(h) > ddeMaxBlockBytes) return false;
    f.block = blockBytes(h);
    f.flags |= ddewire::kHasBlock;
    return true;
  };
  switch (msg) {
    case WM_DDE_POKE:
    case WM_DDE_DATA:
    case WM_DDE_ADVISE: {
      if (globalIsValid(lo)) {
        if (!takeBlock(lo)) {
          refuse(p, local, msg, l);
          return;
        }
        bool released = msg == WM_DDE_ADVISE || (ddeBlockFlags(lo) & DDE_FRELEASE);
        if (released) releaseAfter = lo;  // ownership passes to the far receiver
      } else if (msg == WM_DDE_DATA) {
        f.value = lo;  // no block: the data word travels as its number
      }
      f.name1 = atomName(static_cast<ATOM>(hi));
      dropAtom(static_cast<ATOM>(hi));
      break;
    }
    case WM_DDE_REQUEST:
    case WM_DDE_UNADVISE:
      f.value = lo;  // the clipboard format
      f.name1 = atomName(static_cast<ATOM>(hi));
      dropAtom(static_cast<ATOM>(hi));
      break;
    case WM_DDE_EXECUTE:
      if (!globalIsValid(hi) || !takeBlock(hi)) {
        refuse(p, local, msg, l);
        return;
      }
      f.aux = hi;  // the sender keeps its block; the ACK brings this handle back
      break;
    case WM_DDE_ACK: {
      f.value = lo & 0xFFFFu;
      auto ex = std::find_if(cv.execs.begin(), cv.execs.end(), [&](const Conv::Exec& e) { return e.copy == hi; });
      if (hi != 0 && ex != cv.execs.end()) {
        f.flags |= ddewire::kExecAck;
        f.aux = ex->original;
        freeBlock(ex->copy);  // the far sender gets its own block back
        cv.execs.erase(ex);
        break;
      }
      f.name1 = atomName(static_cast<ATOM>(hi));
      dropAtom(static_cast<ATOM>(hi));
      std::string key = lower(f.name1);
      auto c = std::find_if(cv.copies.begin(), cv.copies.end(), [&](const Conv::Copy& x) { return lower(x.item) == key; });
      if (c != cv.copies.end()) {
        // A copy the receiver refused, or one that was never the receiver's, is freed here.
        if (!c->released || !ddeAckPositive(lo)) freeBlock(c->h);
        cv.copies.erase(c);
      }
      break;
    }
    case WM_DDE_TERMINATE:
      cv.localTerminated = true;
      break;
    default:
      return;  // not a conversation message
  }
  queueFrame(p->conn, f);
  if (releaseAfter) freeBlock(releaseAfter);
  if (msg == WM_DDE_TERMINATE && cv.remoteTerminated) endConv(p, local);
}

LRESULT proxyProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  if (msg == WM_NCCREATE) {
    auto* p = reinterpret_cast<Proxy*>(l);
    p->self = h;
    setWindowUserPtr(h, p);
    T().proxies[{p->conn.get(), p->remote}] = h;
    ++T().proxyCount;
    return 1;
  }
  Proxy* p = proxyOf(h);
  if (!p) return defWindowProc(h, msg, w, l);
  switch (msg) {
    case WM_NCDESTROY: {
      for (auto& [local, cv] : p->convs) {
        for (auto& c : cv.copies)
          if (!c.released) freeBlock(c.h);
        for (auto& e : cv.execs) freeBlock(e.copy);
      }
      auto& t = T();
      auto it = t.proxies.find({p->conn.get(), p->remote});
      if (it != t.proxies.end() && it->second == h) t.proxies.erase(it);
      setWindowUserPtr(h, nullptr);
      delete p;
      --t.proxyCount;
      return 0;
    }
    case WM_CLOSE:
      return 0;  // only the transport ends its proxies
    case WM_TIMER:
      if (w == kOrphanTimer) {
        killTimer(h, kOrphanTimer);
        // The peer is gone and the partners did not answer in time.
        std::vector<HWND> locals;
        for (auto& [local, cv] : p->convs) locals.push_back(local);
        for (HWND local : locals) endConv(p, local);
      }
      return 0;
    case WM_DDE_INITIATE:
      return 0;
    case WM_DDE_ACK:
      if (p->collecting && inSendMessage()) {
        // A server answers the forwarded initiate: remember it and take the atoms, as a
        // client does.
        HWND server = static_cast<HWND>(w);
        ATOM a1, a2;
        if (hiWord32(l) != 0) {
          a1 = static_cast<ATOM>(loWord32(l));
          a2 = static_cast<ATOM>(hiWord32(l));
        } else {
          a1 = ddeInitApp(l);
          a2 = ddeInitTopic(l);
        }
        p->answers.push_back({server, atomName(a1), atomName(a2)});
        dropAtom(a1);
        dropAtom(a2);
        if (isWindow(server)) p->convs.try_emplace(server);
        return 0;
      }
      forward(p, static_cast<HWND>(w), msg, l);
      return 0;
    default:
      if (msg > WM_DDE_FIRST && msg <= WM_DDE_LAST) {
        forward(p, static_cast<HWND>(w), msg, l);
        return 0;
      }
      return defWindowProc(h, msg, w, l);
  }
}

LRESULT controlProc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  if (msg == WM_CLOSE || msg == WM_DDE_INITIATE) return 0;
  return defWindowProc(h, msg, w, l);
}

// ---- frames from a peer (transport thread) ----

void serveInitiate(const std::shared_ptr<Conn>& c, const Frame& f) {
  auto& t = T();
  bool local;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    local = !f.name1.empty() && t.localOnly.count(lower(f.name1));
  }
  HWND client = f.hwnd;
  if (!local && client != 0) {
    HWND ph = makeProxy(c, client);
    Proxy* p = ph ? proxyOf(ph) : nullptr;
    if (p) {
      ATOM a1 = makeAtom(f.name1), a2 = makeAtom(f.name2);
      if ((f.name1.empty() || a1) && (f.name2.empty() || a2)) {
        p->collecting = true;
        p->answers.clear();
        // One window at a time with a time-out, so a hung window cannot stop the transport.
        for (HWND w : enumWindows(true)) {
          if (w == t.control) continue;
          LRESULT r;
          sendMessageTimeout(w, WM_DDE_INITIATE, ph, makeDDEInitLParam(a1, a2), SMTO_ABORTIFHUNG,
                             kPerWindowInitiateMs, &r);
        }
        p->collecting = false;
      }
      dropAtom(a1);
      dropAtom(a2);
      for (auto& a : p->answers) {
        if (!p->convs.count(a.server)) continue;
        Frame ack;
        ack.type = Type::InitAck;
        ack.id = f.id;
        ack.hwnd = a.server;
        ack.name1 = a.app;
        ack.name2 = a.topic;
        queueFrame(c, ack);
      }
      p->answers.clear();
      if (p->convs.empty()) t.reap.insert(ph);
    }
  }
  Frame done;
  done.type = Type::InitDone;
  done.id = f.id;
  queueFrame(c, done);
}

void initAcked(const std::shared_ptr<Conn>& c, const Frame& f) {
  auto& t = T();
  std::shared_ptr<PendingInit> pi;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.inits.find(f.id);
    if (it != t.inits.end() && it->second->waiting.count(c.get())) pi = it->second;
  }
  if (!pi || f.hwnd == 0) return;
  HWND qh = makeProxy(c, f.hwnd);
  Proxy* q = qh ? proxyOf(qh) : nullptr;
  bool announced = false;
  if (q) {
    q->convs.try_emplace(pi->client);
    std::lock_guard<std::mutex> lock(t.mu);
    if (!pi->abandoned) {
      pi->acks.push_back({qh, f.name1, f.name2});
      announced = true;
    }
  }
  if (!announced) {
    // Too late (or no proxy): end the far side of the conversation at once.
    Frame term;
    term.type = Type::Post;
    term.hwnd = f.hwnd;
    term.sender = pi->client;
    term.msg = WM_DDE_TERMINATE;
    queueFrame(c, term);
    if (q) {
      auto& cv = q->convs[pi->client];
      cv.localTerminated = true;
      cv.remoteTerminated = true;  // nobody local knows of it: no terminate to wait for
    }
  }
}

void initDone(Conn* c, uint32_t id) {
  auto& t = T();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.inits.find(id);
  if (it == t.inits.end()) return;
  auto& pi = it->second;
  pi->waiting.erase(c);
  if (!pi->waiting.empty()) return;
  if (pi->abandoned)
    t.inits.erase(it);
  else
    setEvent(pi->done);
}

void deliver(const std::shared_ptr<Conn>& c, const Frame& f) {
  HWND qh = findProxy(c.get(), f.sender);
  Proxy* q = qh ? proxyOf(qh) : nullptr;
  if (!q) return;
  HWND target = f.hwnd;
  auto it = q->convs.find(target);
  if (it == q->convs.end()) return;  // no such conversation: nothing was made for it
  Conv& cv = it->second;
  uint32_t msg = f.msg;
  bool hasBlock = (f.flags & ddewire::kHasBlock) != 0;
  HGLOBAL copy = 0;
  if (hasBlock) {
    copy = blockFrom(f.block);
    if (!copy) return;
  }
  ATOM item = 0;
  LPARAM l = 0;
  switch (msg) {
    case WM_DDE_POKE:
    case WM_DDE_DATA:
    case WM_DDE_ADVISE: {
      item = makeAtom(f.name1);
      uint32_t data = copy ? copy : f.value;
      if (msg == WM_DDE_ADVISE && !copy) data = 0;
      if (msg == WM_DDE_POKE && !copy) data = 0;
      l = packDDElParam(msg, data, item);
      break;
    }
    case WM_DDE_REQUEST:
    case WM_DDE_UNADVISE:
      item = makeAtom(f.name1);
      l = packDDElParam(msg, f.value & 0xFFFFu, item);
      break;
    case WM_DDE_EXECUTE:
      if (!copy) return;
      l = packDDElParam(msg, 0, copy);
      break;
    case WM_DDE_ACK:
      if (f.flags & ddewire::kExecAck) {
        l = packDDElParam(msg, f.value & 0xFFFFu, f.aux);  // the sender's own command block
      } else {
        item = makeAtom(f.name1);
        l = packDDElParam(msg, f.value & 0xFFFFu, item);
      }
      break;
    case WM_DDE_TERMINATE:
      break;
    default:
      freeBlock(copy);
      return;
  }
  // Read before the post: once posted, the receiver may free the copy at any moment.
  uint16_t copyFlags = copy && msg != WM_DDE_EXECUTE ? ddeBlockFlags(copy) : 0;
  if (!postMessage(target, msg, qh, l)) {
    freeBlock(copy);
    dropAtom(item);
    // The local window is gone: end the conversation on both sides.
    if (!cv.localTerminated && msg != WM_DDE_TERMINATE) {
      Frame term;
      term.type = Type::Post;
      term.hwnd = q->remote;
      term.sender = target;
      term.msg = WM_DDE_TERMINATE;
      queueFrame(c, term);
    }
    endConv(q, target);
    return;
  }
  switch (msg) {
    case WM_DDE_POKE:
    case WM_DDE_DATA:
    case WM_DDE_ADVISE:
      if (copy) {
        bool released = msg == WM_DDE_ADVISE || (copyFlags & DDE_FRELEASE);
        bool ackComes = msg != WM_DDE_DATA || (copyFlags & DDE_FACKREQ);
        // A released copy is remembered only while a negative ACK can still hand it back.
        if (!released || ackComes) rememberCopy(cv, copy, f.name1, released);
      }
      break;
    case WM_DDE_EXECUTE:
      if (cv.execs.size() >= kMaxPendingCopies) {
        freeBlock(cv.execs.front().copy);
        cv.execs.pop_front();
      }
      cv.execs.push_back({copy, f.aux});
      break;
    case WM_DDE_TERMINATE:
      cv.remoteTerminated = true;
      if (cv.localTerminated) endConv(q, target);
      break;
    default:
      break;
  }
}

bool handleFrame(const std::shared_ptr<Conn>& c, const Frame& f) {
  if (!c->greeted) {
    if (f.type != Type::Hello) return false;
    c->greeted = true;
    return true;
  }
  switch (f.type) {
    case Type::Hello:
      return true;
    case Type::Initiate:
      serveInitiate(c, f);
      return true;
    case Type::InitAck:
      initAcked(c, f);
      return true;
    case Type::InitDone:
      initDone(c.get(), f.id);
      return true;
    case Type::Post:
      deliver(c, f);
      return true;
  }
  return false;
}

// The peer is gone: its conversations end (local partners get WM_DDE_TERMINATE).
void connLost(const std::shared_ptr<Conn>& c) {
  auto& t = T();
  std::vector<HWND> hs;
  for (auto& [key, h] : t.proxies)
    if (key.first == c.get()) hs.push_back(h);
  for (HWND h : hs) {
    Proxy* p = proxyOf(h);
    if (!p) continue;
    std::vector<HWND> locals;
    for (auto& [local, cv] : p->convs) locals.push_back(local);
    for (HWND local : locals) {
      Conv& cv = p->convs[local];
      if (!cv.remoteTerminated) {
        cv.remoteTerminated = true;
        if (!postMessage(local, WM_DDE_TERMINATE, h, 0)) cv.localTerminated = true;
      }
      if (cv.localTerminated) endConv(p, local);
    }
    if (!p->convs.empty()) setTimer(h, kOrphanTimer, kOrphanMs);
  }
  std::lock_guard<std::mutex> lock(t.mu);
  for (auto it = t.inits.begin(); it != t.inits.end();) {
    auto& pi = it->second;
    if (pi->waiting.erase(c.get()) && pi->waiting.empty()) {
      if (pi->abandoned) {
        it = t.inits.erase(it);
        continue;
      }
      setEvent(pi->done);
    }
    ++it;
  }
}

bool readConn(const std::shared_ptr<Conn>& c) {
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c->in.insert(c->in.end(), buf, buf + n);
    for (;;) {
      size_t used = 0;
      Frame f;
      auto d = ddewire::decode(c->in, &used, &f);
      if (d == ddewire::Decode::Incomplete) break;
      if (d == ddewire::Decode::Bad) return false;  // a garbled peer is dropped
      c->in.erase(c->in.begin(), c->in.begin() + static_cast<std::ptrdiff_t>(used));
      if (!handleFrame(c, f)) return false;
      if (c->dead.load()) return false;
    }
    if (static_cast<size_t>(n) < sizeof buf) return true;
  }
}

bool writeConn(const std::shared_ptr<Conn>& c) {
  std::lock_guard<std::mutex> lock(c->mu);
  while (!c->out.empty()) {
    ssize_t n = send(c->fd, c->out.data(), c->out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c->out.erase(c->out.begin(), c->out.begin() + n);
  }
  return true;
}

std::shared_ptr<Conn> addConn(int fd, uint32_t pid) {
  auto c = std::make_shared<Conn>();
  c->fd = fd;
  c->pid = pid;
  Frame hello;
  hello.type = Type::Hello;
  hello.id = static_cast<uint32_t>(getpid());
  queueFrame(c, hello);
  std::lock_guard<std::mutex> lock(T().mu);
  T().conns.push_back(c);
  return c;
}

uint32_t peerPid(int fd) {
  struct ucred cr;
  socklen_t n = sizeof cr;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &n) != 0) return 0;
  return static_cast<uint32_t>(cr.pid);
}

void acceptConns() {
  for (;;) {
    int fd = accept4(T().listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!ddeCheckPeer(fd)) {
      close(fd);  // only this user's processes may talk to the transport
      continue;
    }
    addConn(fd, peerPid(fd));
  }
}

void endEverything() {
  auto& t = T();
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    conns.swap(t.conns);
  }
  for (auto& c : conns) c->dead = true;
  for (auto& c : conns) connLost(c);
  std::vector<HWND> hs;
  for (auto& [key, h] : t.proxies) hs.push_back(h);
  for (HWND h : hs) destroyWindow(h);
  t.reap.clear();
  for (auto& c : conns) {
    // Whatever is still queued goes out on a best-effort basis before the close.
    writeConn(c);
    close(c->fd);
  }
  std::lock_guard<std::mutex> lock(t.mu);
  for (auto& [id, pi] : t.inits) {
    pi->waiting.clear();
    if (!pi->abandoned) setEvent(pi->done);
  }
  t.inits.clear();
}

void transportMain(std::promise<bool>* ready) {
  auto& t = T();
  t.tid = currentThreadId();
  if (!isClassRegistered(kControlClass)) registerClass({kControlClass, controlProc, 0});
  if (!isClassRegistered(kProxyClass)) registerClass({kProxyClass, proxyProc, 0});
  t.control = createWindow(kControlClass);
  int qfd = queueWakeFd();
  ready->set_value(t.control != 0 && qfd >= 0);
  if (!t.control || qfd < 0) {
    t.tid = 0;
    return;
  }
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<Conn>> conns;
  while (!t.stop.load()) {
    {
      std::lock_guard<std::mutex> lock(t.mu);
      conns = t.conns;
    }
    fds.clear();
    fds.push_back({t.listenFd, POLLIN, 0});
    fds.push_back({t.wakeFd, POLLIN, 0});
    fds.push_back({qfd, POLLIN, 0});
    for (auto& c : conns) {
      short ev = POLLIN;
      {
        std::lock_guard<std::mutex> lock(c->mu);
        if (!c->out.empty()) ev |= POLLOUT;
      }
      fds.push_back({c->fd, ev, 0});
    }
    int64_t due = nextTimerDueMs();
    int timeout = due < 0 ? 1000 : static_cast<int>(std::min<int64_t>(due, 1000));
    poll(fds.data(), fds.size(), timeout);
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      ssize_t r = read(t.wakeFd, &v, sizeof v);
      (void)r;
    }
    if (fds[0].revents & POLLIN) acceptConns();
    for (size_t i = 0; i < conns.size(); ++i) {
      auto& c = conns[i];
      short re = fds[3 + i].revents;
      if (!c->dead.load() && (re & (POLLIN | POLLHUP | POLLERR)) && !readConn(c)) c->dead = true;
      if (!c->dead.load() && !writeConn(c)) c->dead = true;
    }
    auto endLost = [&t] {
      std::vector<std::shared_ptr<Conn>> lost;
      {
        std::lock_guard<std::mutex> lock(t.mu);
        for (auto it = t.conns.begin(); it != t.conns.end();) {
          if ((*it)->dead.load()) {
            lost.push_back(*it);
            it = t.conns.erase(it);
          } else {
            ++it;
          }
        }
      }
      for (auto& c : lost) {
        close(c->fd);
        connLost(c);
      }
    };
    // A lost peer's partners get its WM_DDE_TERMINATE before any refusal of what they
    // posted to it meanwhile, so they see the conversation end rather than a refused command.
    endLost();
    Msg m;
    while (peekMessage(m)) {
      if (m.message == WM_QUIT) continue;
      dispatchMessage(m);
    }
    // Frames queued while serving messages go out now.
    for (auto& c : conns)
      if (!c->dead.load() && !writeConn(c)) c->dead = true;
    endLost();
    reapProxies();
  }
  endEverything();
  destroyWindow(t.control);
  t.control = 0;
  // Messages still queued for the gone proxies are dropped with them.
  Msg m;
  while (peekMessage(m)) {
  }
  t.tid = 0;
}

// ---- the initiating side ----

bool isOwnSocketName(const std::string& name, uint32_t* pid) {
  // "dde-<pid>.sock"
  if (name.size() < 10 || name.compare(0, 4, "dde-") != 0 || name.compare(name.size() - 5, 5, ".sock") != 0) return false;
  std::string digits = name.substr(4, name.size() - 9);
  if (digits.empty() || digits.size() > 10) return false;
  for (char ch : digits)
    if (ch < '0' || ch > '9') return false;
  unsigned long v = std::strtoul(digits.c_str(), nullptr, 10);
  if (v == 0 || v > 0x7FFFFFFFul) return false;
  *pid = static_cast<uint32_t>(v);
  return true;
}

// Every other process's socket: {pid, path}. Sockets of dead processes are removed.
std::vector<std::pair<uint32_t, std::string>> peerSockets(const std::string& folder) {
  std::vector<std::pair<uint32_t, std::string>> out;
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  uint32_t self = static_cast<uint32_t>(getpid());
  while (dirent* e = readdir(d)) {
    uint32_t pid;
    if (!isOwnSocketName(e->d_name, &pid) || pid == self) continue;
    std::string path = folder + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      unlink(path.c_str());  // a process that died without removing its socket
      continue;
    }
    out.emplace_back(pid, path);
  }
  closedir(d);
  return out;
}

int connectTo(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) return -1;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno == ECONNREFUSED) unlink(path.c_str());  // nobody listens: a stale socket
    close(fd);
    return -1;
  }
  return fd;
}

std::vector<std::shared_ptr<Conn>> connectPeers() {
  auto& t = T();
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    if (!t.running) return {};
    folder = t.path.substr(0, t.path.rfind('/'));
  }
  std::vector<std::shared_ptr<Conn>> out;
  for (auto& [pid, path] : peerSockets(folder)) {
    std::shared_ptr<Conn> have;
    {
      std::lock_guard<std::mutex> lock(t.mu);
      for (auto& c : t.conns)
        if (c->pid == pid && !c->dead.load()) have = c;
    }
    if (!have) {
      int fd = connectTo(path);
      if (fd < 0) continue;
      if (!ddeCheckPeer(fd)) {
        close(fd);  // a socket of another user is never talked to
        continue;
      }
      uint32_t real = peerPid(fd);
      have = addConn(fd, real ? real : pid);
    }
    out.push_back(have);
  }
  return out;
}

void onBroadcast(uint32_t msg, WPARAM w, LPARAM l) {
  if (msg != WM_DDE_INITIATE || onTransportThread()) return;
  auto& t = T();
  HWND client = static_cast<HWND>(w);
  if (!isWindow(client)) return;
  ATOM aApp = ddeInitApp(l), aTopic = ddeInitTopic(l);
  std::string app = atomName(aApp), topic = atomName(aTopic);
  if ((aApp && app.empty()) || (aTopic && topic.empty())) return;
  uint32_t timeoutMs;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    if (!t.running) return;
    if (!app.empty() && t.localOnly.count(lower(app))) return;
    if (t.control && windowParent(client) == t.control) return;  // a proxy never initiates
    timeoutMs = t.initTimeout;
  }
  auto conns = connectPeers();
  if (conns.empty()) return;
  auto pi = std::make_shared<PendingInit>();
  pi->client = client;
  pi->done = createEvent({}, true, false);
  uint32_t id;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    if (!t.running) {
      closeHandle(pi->done);
      return;
    }
    id = t.nextInit++;
    if (t.nextInit == 0) t.nextInit = 1;
    for (auto& c : conns) pi->waiting.insert(c.get());
    t.inits[id] = pi;
  }
  Frame f;
  f.type = Type::Initiate;
  f.id = id;
  f.hwnd = client;
  f.name1 = app;
  f.name2 = topic;
  for (auto& c : conns) {
    if (!queueFrame(c, f)) {
      std::lock_guard<std::mutex> lock(t.mu);
      pi->waiting.erase(c.get());
    }
  }
  // Wait for every peer's answer, serving sends made to this thread meanwhile.
  // Real time: a test's fake clock must not stop the wait for another process.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(t.mu);
      if (pi->waiting.empty()) break;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    uint32_t left = static_cast<uint32_t>(std::clamp<int64_t>(ms, 1, 50));
    if (msgWaitForMultipleObjects({pi->done}, left) == WAIT_OBJECT_0 + 1) {
      // Messages are queued for this thread; they wait until its own loop takes them.
      waitForSingleObject(pi->done, 5);
    }
  }
  std::vector<PendingInit::Ack> acks;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    acks.swap(pi->acks);
    if (pi->waiting.empty()) {
      t.inits.erase(id);
    } else {
      pi->abandoned = true;  // later answers are terminated as they come
    }
  }
  closeHandle(pi->done);
  for (auto& a : acks) {
    ATOM a1 = makeAtom(a.app), a2 = makeAtom(a.topic);
    sendMessage(client, WM_DDE_ACK, a.proxy, makeDDEInitLParam(a1, a2));
  }
}

void unlinkAtExit() {
  auto& t = T();
  if (!t.path.empty()) unlink(t.path.c_str());
}

}  // namespace

bool ddePeerUidAllowed(uint32_t peerUid) { return peerUid == static_cast<uint32_t>(geteuid()); }

bool ddeCheckPeer(int fd) {
  struct ucred cr;
  socklen_t n = sizeof cr;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &n) != 0 || n != sizeof cr) return false;
  return ddePeerUidAllowed(static_cast<uint32_t>(cr.uid));
}

bool ddeTransportStart() {
  auto& t = T();
  std::lock_guard<std::mutex> lock(t.mu);
  if (t.running) return true;
  std::string folder = runtimeFolder();
  if (folder.empty()) return false;
  peerSockets(folder);  // removes the sockets of dead processes
  std::string pid = std::to_string(getpid());
  std::string path = folder + "/dde-" + pid + ".sock";
  std::string tmp = folder + "/.dde-" + pid + ".tmp";
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) return false;
  std::memcpy(sa.sun_path, tmp.c_str(), tmp.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  unlink(tmp.c_str());
  // Bound under a temporary name and renamed once it listens with 0600, so a peer never
  // finds a socket that refuses it or that another user could open.
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || chmod(tmp.c_str(), 0600) != 0 ||
      listen(fd, 64) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  int wfd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wfd < 0) {
    close(fd);
    unlink(path.c_str());
    return false;
  }
  t.listenFd = fd;
  t.wakeFd = wfd;
  t.path = path;
  t.stop = false;
  std::promise<bool> ready;
  auto started = ready.get_future();
  t.thread = std::thread(transportMain, &ready);
  if (!started.get()) {
    t.thread.join();
    close(fd);
    close(wfd);
    unlink(path.c_str());
    t.listenFd = t.wakeFd = -1;
    t.path.clear();
    return false;
  }
  static bool atExitSet = false;
  if (!atExitSet) {
    atExitSet = true;
    std::atexit(unlinkAtExit);
  }
  t.listener = addBroadcastListener(onBroadcast);
  t.running = true;
  return true;
}

void ddeTransportStop() {
  auto& t = T();
  {
    std::lock_guard<std::mutex> lock(t.mu);
    if (!t.running) return;
    t.running = false;
    removeBroadcastListener(t.listener);
    t.listener = 0;
  }
  t.stop = true;
  wakeTransport();
  if (t.thread.joinable()) t.thread.join();
  std::lock_guard<std::mutex> lock(t.mu);
  close(t.listenFd);
  close(t.wakeFd);
  t.listenFd = t.wakeFd = -1;
  unlink(t.path.c_str());
  t.path.clear();
}

bool ddeTransportRunning() {
  std::lock_guard<std::mutex> lock(T().mu);
  return T().running;
}

std::string ddeTransportSocketPath() {
  std::lock_guard<std::mutex> lock(T().mu);
  return T().running ? T().path : std::string();
}

size_t ddeProxyCount() { return T().proxyCount.load(); }

void ddeSetLocalOnly(const std::string& application, bool localOnly) {
  std::lock_guard<std::mutex> lock(T().mu);
  if (localOnly)
    T().localOnly.insert(lower(application));
  else
    T().localOnly.erase(lower(application));
}

void ddeSetInitiateTimeout(uint32_t ms) {
  std::lock_guard<std::mutex> lock(T().mu);
  T().initTimeout = ms;
}

}  // namespace plat
