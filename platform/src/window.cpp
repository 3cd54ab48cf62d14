// Window classes and windows: creation, destruction (children first), lookup, extra bytes.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "internal.h"
#include "platform/window.h"

namespace plat {
namespace detail {

// Keeps windows in a handle table and classes in a name map, and drives each window's life through
// its procedure. createWindow links a record to the calling thread's queue and to its parent, then
// sends WM_NCCREATE and WM_CREATE; destroyWindow ends the children, sends WM_DESTROY and
// WM_NCDESTROY, and finishes in removeWindowRecord. Shared pointers can outlast a window, so
// lookups go by its alive flag. The queue's mutex guards the queue's lists, and the window's own
// guards title, extra bytes and children; procedures are called here with neither held, so they
// may call back in.
HandleTable<Window>& windowTable() {
  // Window ids start above HWND_BROADCAST so no window ever has that value.
  static auto* t = new HandleTable<Window>(0x10000);
  return *t;
}

LRESULT invokeProc(Window& w, uint32_t msg, WPARAM wp, LPARAM lp) {
  // Loaded once, so a setWindowProc on another thread cannot change the pointer between test and
  // call.
  WndProc p = w.proc.load();
  if (!p) return defWindowProc(w.id, msg, wp, lp);
  return p(w.id, msg, wp, lp);
}

}  // namespace detail

using detail::ClassInfo;
using detail::Window;
using detail::windowTable;

namespace {

std::string lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && lower(a) == lower(b);
}

// mu guards byName. The entries are shared, so a window keeps its class information after
// unregisterClass.
struct ClassTable {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<ClassInfo>> byName;  // lower-case name
};
ClassTable& classes() {
  static auto* t = new ClassTable;
  return *t;
}

// Gives creation order, which the sorted listings use instead of relying on the table's own order.
std::atomic<uint64_t> g_windowSeq{1};

// Null for an unknown or removed window. The pointer keeps the record in memory, but the window
// itself may be removed at any moment after the check.
std::shared_ptr<Window> liveWindow(HWND h) {
  auto w = windowTable().get(h);
  return (w && w->alive.load()) ? w : nullptr;
}

// A snapshot, oldest first; callers test alive again because a window may go while they walk it.
std::vector<std::shared_ptr<Window>> windowsInOrder() {
  std::vector<std::shared_ptr<Window>> all;
  windowTable().forEach([&](uint32_t, const std::shared_ptr<Window>& w) { all.push_back(w); });
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->seq < b->seq; });
  return all;
}

}  // namespace

bool registerClass(const WindowClass& cls) {
  // A negative size would turn into a huge one when createWindow casts it to size_t.
  if (cls.name.empty() || cls.extraBytes < 0) return false;
  auto info = std::make_shared<ClassInfo>();
  info->name = cls.name;
  info->proc = cls.proc;
  info->extraBytes = cls.extraBytes;
  auto& t = classes();
  std::lock_guard<std::mutex> lock(t.mu);
  // emplace does not replace: after "Edit", registering "EDIT" returns false and the first class
  // stays.
  return t.byName.emplace(lower(cls.name), info).second;
}

bool unregisterClass(const std::string& name) {
  auto& t = classes();
  std::lock_guard<std::mutex> lock(t.mu);
  return t.byName.erase(lower(name)) != 0;
}

bool isClassRegistered(const std::string& name) {
  auto& t = classes();
  std::lock_guard<std::mutex> lock(t.mu);
  return t.byName.count(lower(name)) != 0;
}

HWND createWindow(const std::string& className, const std::string& title, HWND parent, LPARAM createParam) {
  std::shared_ptr<ClassInfo> cls;
  {
    auto& t = classes();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.byName.find(lower(className));
    if (it == t.byName.end()) return 0;
    // The shared pointer is taken out so the class lock is released before any procedure runs; one
    // that registers a class would otherwise lock the same mutex twice.
    cls = it->second;
  }
  std::shared_ptr<Window> parentWnd;
  if (parent) {
    parentWnd = liveWindow(parent);
    if (!parentWnd) return 0;
  }
  auto q = detail::currentQueue();
  if (!q) return 0;

  auto w = std::make_shared<Window>();
  w->seq = g_windowSeq++;
  w->cls = cls;
  w->queue = q;
  w->thread = q->tid;
  // Copied per window, so setWindowProc changes this window and not its class.
  w->proc = cls->proc;
  w->parent = parent;
  w->title = title;
  w->extra.assign(static_cast<size_t>(cls->extraBytes), 0);
  w->id = windowTable().add(w);
  {
    std::lock_guard<std::mutex> lock(q->mu);
    q->windows.push_back(w->id);
  }
  if (parentWnd) {
    std::lock_guard<std::mutex> lock(parentWnd->mu);
    parentWnd->children.push_back(w->id);
  }

  // The record is already in the table and lists, so the procedure can use its handle. A 0 refuses
  // the window, which goes without WM_DESTROY.
  if (detail::invokeProc(*w, WM_NCCREATE, 0, createParam) == 0) {
    detail::removeWindowRecord(w);
    return 0;
  }
  // Past WM_NCCREATE a refusal takes the full path, so the procedure gets WM_DESTROY and
  // WM_NCDESTROY to release what it set up.
  if (detail::invokeProc(*w, WM_CREATE, 0, createParam) == -1) {
    destroyWindow(w->id);
    return 0;
  }
  return w->id;
}

namespace detail {

// Takes the window out of its queue, the table and its parent's list, without calling its
// procedure.
void removeWindowRecord(const std::shared_ptr<Window>& w) {
  std::vector<std::shared_ptr<SendRecord>> dropped;
  {
    std::lock_guard<std::mutex> lock(w->queue->mu);
    auto& q = *w->queue;
    // Cleared under the queue's lock together with the purge, so code that checks alive while
    // holding that lock cannot add work for this window afterwards.
    w->alive = false;
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [&](const Msg& m) { return m.hwnd == w->id; }),
                   q.posted.end());
    for (auto it = q.sends.begin(); it != q.sends.end();) {
      if ((*it)->hwnd == w->id) {
        dropped.push_back(*it);
        it = q.sends.erase(it);
      } else {
        ++it;
      }
    }
    q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return t.hwnd == w->id; }),
                   q.timers.end());
    q.windows.erase(std::remove(q.windows.begin(), q.windows.end(), w->id), q.windows.end());
    q.syncWake();
  }
  // Completed after the queue's lock is released, with result 0 and false, because no procedure
  // will handle these sends any more.
  for (auto& rec : dropped) completeSend(*rec, 0, false);
  windowTable().remove(w->id);
  if (HWND p = w->parent.load()) {
    if (auto pw = windowTable().get(p)) {
      std::lock_guard<std::mutex> lock(pw->mu);
      pw->children.erase(std::remove(pw->children.begin(), pw->children.end(), w->id), pw->children.end());
    }
  }
  // Children left behind (their thread could not be reached) become top-level windows.
  std::vector<HWND> orphans;
  {
    std::lock_guard<std::mutex> lock(w->mu);
    orphans.swap(w->children);
  }
  for (HWND c : orphans)
    if (auto cw = windowTable().get(c)) cw->parent = 0;
}

}  // namespace detail

// Works only on the window's own thread. The destroying flag makes a nested call from WM_DESTROY
// return false instead of starting over.
bool destroyWindow(HWND hwnd) {
  auto w = liveWindow(hwnd);
  if (!w || w->thread != currentThreadId()) return false;
  if (w->destroying.exchange(true)) return false;  // already being destroyed
  std::vector<HWND> kids;
  {
    std::lock_guard<std::mutex> lock(w->mu);
    // A copy, because each child's removal locks this same mutex and erases itself from the list.
    kids = w->children;
  }
  for (HWND c : kids) {
    auto cw = liveWindow(c);
    if (!cw) continue;
    if (cw->thread == w->thread) {
      destroyWindow(c);
    } else {
      LRESULT ignored = 0;
      // destroyWindow would refuse a child of another thread, so that thread is asked to do it.
      // The outcome is not examined; a child that remains is orphaned by removeWindowRecord.
      sendMessageTimeout(c, detail::kDestroyRequest, 0, 0, SMTO_NORMAL, 0xFFFFFFFFu, &ignored);
    }
  }
  detail::invokeProc(*w, WM_DESTROY, 0, 0);
  detail::invokeProc(*w, WM_NCDESTROY, 0, 0);
  // Comes last so that the handle still works inside both messages.
  detail::removeWindowRecord(w);
  return true;
}

bool isWindow(HWND hwnd) { return liveWindow(hwnd) != nullptr; }

ThreadId windowThread(HWND hwnd) {
  auto w = liveWindow(hwnd);
  return w ? w->thread : 0;
}

HWND windowParent(HWND hwnd) {
  auto w = liveWindow(hwnd);
  return w ? w->parent.load() : 0;
}

std::string windowClassName(HWND hwnd) {
  auto w = liveWindow(hwnd);
  return w ? w->cls->name : std::string();
}

std::string windowText(HWND hwnd) {
  auto w = liveWindow(hwnd);
  if (!w) return {};
  std::lock_guard<std::mutex> lock(w->mu);
  return w->title;
}

bool setWindowText(HWND hwnd, const std::string& text) {
  auto w = liveWindow(hwnd);
  if (!w) return false;
  std::lock_guard<std::mutex> lock(w->mu);
  w->title = text;
  return true;
}

// An empty class or title matches anything, and the oldest match wins. Child windows are searched
// too.
HWND findWindow(const std::string& className, const std::string& title) {
  for (auto& w : windowsInOrder()) {
    if (!w->alive.load()) continue;
    if (!className.empty() && !sameText(w->cls->name, className)) continue;
    if (!title.empty()) {
      std::lock_guard<std::mutex> lock(w->mu);
      if (!sameText(w->title, title)) continue;
    }
    return w->id;
  }
  return 0;
}

std::vector<HWND> enumWindows(bool topLevelOnly) {
  std::vector<HWND> out;
  for (auto& w : windowsInOrder()) {
    if (!w->alive.load()) continue;
    if (topLevelOnly && w->parent.load() != 0) continue;
    out.push_back(w->id);
  }
  return out;
}

int32_t getWindowLong(HWND hwnd, int offset) {
  auto w = liveWindow(hwnd);
  if (!w || offset < 0) return 0;
  std::lock_guard<std::mutex> lock(w->mu);
  // All four bytes must fit: with 8 extra bytes offset 4 is the last valid one, and 5 gives 0. A
  // stored 0 looks the same as a failure.
  if (static_cast<size_t>(offset) + 4 > w->extra.size()) return 0;
  int32_t v;
  std::memcpy(&v, w->extra.data() + offset, 4);
  return v;
}

int32_t setWindowLong(HWND hwnd, int offset, int32_t value) {
  auto w = liveWindow(hwnd);
  if (!w || offset < 0) return 0;
  std::lock_guard<std::mutex> lock(w->mu);
  if (static_cast<size_t>(offset) + 4 > w->extra.size()) return 0;
  int32_t old;
  // memcpy because offset need not be a multiple of four.
  std::memcpy(&old, w->extra.data() + offset, 4);
  std::memcpy(w->extra.data() + offset, &value, 4);
  return old;
}

void* getWindowUserPtr(HWND hwnd) {
  auto w = liveWindow(hwnd);
  return w ? w->user.load() : nullptr;
}

void* setWindowUserPtr(HWND hwnd, void* ptr) {
  auto w = liveWindow(hwnd);
  return w ? w->user.exchange(ptr) : nullptr;
}

// Returns the previous procedure for chaining through callWindowProc, which treats null as
// defWindowProc.
WndProc setWindowProc(HWND hwnd, WndProc proc) {
  auto w = liveWindow(hwnd);
  return w ? w->proc.exchange(proc) : nullptr;
}

LRESULT callWindowProc(WndProc proc, HWND hwnd, uint32_t msg, WPARAM w, LPARAM l) {
  return proc ? proc(hwnd, msg, w, l) : defWindowProc(hwnd, msg, w, l);
}

LRESULT defWindowProc(HWND hwnd, uint32_t msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_NCCREATE:
      // Must not be 0, which createWindow takes as a refusal. For WM_CREATE the default 0 is fine,
      // since only -1 refuses.
      return 1;
    case WM_CLOSE:
      destroyWindow(hwnd);
      return 0;
    default:
      return 0;
  }
}

uint32_t registerWindowMessage(const std::string& name) {
  struct Registry {
    std::mutex mu;
    std::map<std::string, uint32_t> byName;
    uint32_t next = 0xC000;
  };
  static auto* r = new Registry;
  if (name.empty()) return 0;
  std::lock_guard<std::mutex> lock(r->mu);
  auto key = lower(name);
  auto it = r->byName.find(key);
  // Looked up before the range check, so known names still resolve when the ids run out. Names
  // differing only in case share an id.
  if (it != r->byName.end()) return it->second;
  // Ids run from 0xC000 to 0xFFFF, enough for 16384 names; after that a new name gets 0.
  if (r->next > 0xFFFF) return 0;
  uint32_t id = r->next++;
  r->byName.emplace(key, id);
  return id;
}

}  // namespace plat
