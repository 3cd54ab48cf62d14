// The script host and its runners: the engine instance, a thread per script, the error boxes
// and the stop.
#include "host/scripthost.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "automation/compilejob.h"
#include "host/dialogs.h"
#include "om/model.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/scriptstate.h"
#include "shell/globals.h"
#include "shell/startup.h"
#include "ztutil/texts.h"

namespace automation {

// Set when a thread has finished with everything it used; outlives the node.
struct ThreadEnd {
  plat::HANDLE ended = plat::createEvent({}, true, false);
  // The handle closes with the last shared pointer. The thread, the map and a waiting stop each
  // hold one, so a stop can still wait on the event after the node has been deleted.
  ~ThreadEnd() { plat::closeHandle(ended); }
};

namespace {

using namespace basic;

// To the host window, wParam the session handle: a script started or ended for the session.
constexpr uint32_t MSG_SCRIPT_ENDED = 0x0400 + 77;
constexpr uint32_t MSG_SCRIPT_STARTED = 0x0400 + 78;
// One limit for the whole stop, not one for each thread.
constexpr uint32_t STOP_WAIT_MS = 5000;

std::map<ScriptThreadNode*, std::shared_ptr<ThreadEnd>>& threadEnds() {  // under the thread-list lock
  static std::map<ScriptThreadNode*, std::shared_ptr<ThreadEnd>> m;
  return m;
}
std::mutex g_engineMu;  // the instance's end: the stop or the last thread, whichever comes last
plat::HWND g_hostWindow = 0;

std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  // Longer results are cut to 1023 characters plus the terminator, and a null format gives an
  // empty string.
  std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
  va_end(ap);
  return buf;
}

void plainBox(const std::string& text, uint32_t icon = 0) {
  // The box stays up until it is answered, so the object-model lock is given up for that time;
  // other scripts could not go on otherwise.
  OmUnlocked left;
  plat::messageBox(CScriptHost::instance().mainWindow, text, ztutil::utilText(4301), plat::MB_OK | icon);
}

// The user-interface thread's hold of the object-model lock, as the stop leaves and takes it.
struct UiHold {
  shell::AppLocks& l = shell::appLocks();
  bool took = false;
  UiHold() {
    // Takes the lock only if this thread does not have it yet, and the destructor gives back only
    // what was taken here. Each leave must be followed by an enter, so that the destructor finds
    // the lock held.
    if (!l.held) {
      l.objectModel.lock();
      l.held = took = true;
    }
  }
  ~UiHold() {
    if (took) {
      l.objectModel.unlock();
      l.held = false;
    }
  }
  void leave() {
    l.objectModel.unlock();
    l.held = false;
  }
  void enter() {
    l.objectModel.lock();
    l.held = true;
  }
};

plat::LRESULT hostWindowProc(plat::HWND h, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (msg == MSG_SCRIPT_ENDED || msg == MSG_SCRIPT_STARTED) {
    // The message carries a handle, not a pointer, because the session may be gone by the time the
    // posted message arrives; the lookup then finds nothing and the message is dropped.
    if (session::SessionContext* c = session::sessFromHandle(uint32_t(w)))
      session::sessScriptStartedOrEnded(*c, msg == MSG_SCRIPT_STARTED);
    return 0;
  }
  return plat::defWindowProc(h, msg, w, l);
}

// Marks the script's session as no longer running it, once (the stop or the thread's end).
void unmark(ScriptThreadNode* node, bool onUiThread) {
  // Both the stop and the thread's own end come here. The exchange lets only the first one
  // through, so the session is told of the end once.
  if (node->unmarked.exchange(1) != 0) return;
  if (onUiThread) {
    if (session::SessionContext* c = session::sessFromHandle(node->sessionHandle)) session::sessScriptStartedOrEnded(*c, false);
  } else if (g_hostWindow) {
    // A script thread must not call into the session directly, so it posts to the host window,
    // whose procedure does the same work.
    plat::postMessage(g_hostWindow, MSG_SCRIPT_ENDED, node->sessionHandle, 0);
  }
}

void freeBlocks(ScriptModule* m) {
  auto drop = [m](uint8_t*& b) {
    if (!b) return;
    // Blocks read from a file come from malloc and the others from the engine, so each kind needs
    // its own release. The pointer is then cleared, which lets the module be loaded again or
    // released later.
    if (m->owned) std::free(b);
    else basFreeBlock(b);
    b = nullptr;
  };
  drop(m->desc.blockA);
  drop(m->desc.blockB);
  drop(m->desc.blockC);
}

}  // namespace

session::SessionContext* hostSessionOf(session::SessionContext* s) { return s ? s : session::sessProgramContext(); }

// ---- the host

CScriptHost& CScriptHost::instance() {
  static CScriptHost host;
  return host;
}

int CScriptHost::Start() {
  int code = 0;
  engine = basCreateInstance(7, 0, &code);
  if (!engine) {
    // The reason's text number follows from the engine's code: code 3 picks text 4212.
    messageText = format(ztutil::utilText(4300), code, ztutil::utilText(4209 + uint32_t(code)));
    plat::messageBox(shell::g_hwndMainFrame, messageText, ztutil::utilText(4301), plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return 0;
  }
  stopping_ = false;
  mainWindow = shell::g_hwndMainFrame;
  basSetOption(engine, BAS_OPT_MAIN_WINDOW, mainWindow & 0xFFFF, 0);
  basVersionText(engineVersion);
  omRegisterBuiltins();
  if (basRegisterLibrary(engine, ztutil::utilText(4301), omDispatchBuiltin, shell::g_hResModule) != 0)
    plainBox(ztutil::utilText(4302));
  hostInstallDialogs(engine);
  basSetOption(engine, BAS_OPT_ERROR_CALLBACK, reinterpret_cast<uintptr_t>(&CScriptHost::OnEngineError), 0);
  // Stop destroys the window but leaves the class registered, so a later Start has to check before
  // registering it again.
  if (!plat::isClassRegistered("TelvaneScriptHost")) plat::registerClass({"TelvaneScriptHost", hostWindowProc, 0});
  if (!g_hostWindow) g_hostWindow = plat::createWindow("TelvaneScriptHost");
  return 1;
}

void CScriptHost::Stop() {
  if (!started) return;
  StopScripts(nullptr);
  started = 0;
  // The flag and the count are looked at under the same lock as in threadEnded, so exactly one
  // side ends the instance. If one thread is still live here, the engine stays; that thread later
  // brings the count to 0, sees stopping_ and destroys it.
  std::lock_guard<std::mutex> g(g_engineMu);
  stopping_ = true;
  // Threads that outlived the stop's wait still use the instance: the last of them ends it.
  if (live_.load() == 0 && engine) {
    basUnregisterLibrary(engine, ztutil::utilText(4301));
    basDestroyInstance(engine);
    engine = nullptr;
  }
  if (g_hostWindow) {
    plat::destroyWindow(g_hostWindow);
    g_hostWindow = 0;
  }
}

void CScriptHost::threadEnded() {
  std::lock_guard<std::mutex> g(g_engineMu);
  if (--live_ == 0 && stopping_ && engine) {
    basUnregisterLibrary(engine, ztutil::utilText(4301));
    basDestroyInstance(engine);
    engine = nullptr;
  }
}

// The caller must hold scriptHost1. The node is in the list at once, though still empty, so
// StartThread keeps that lock until the node is filled in.
ScriptThreadNode* CScriptHost::NewThreadNode() {
  auto* n = new ScriptThreadNode;
  n->prev = lastThread;
  if (lastThread) lastThread->next = n;
  else firstThread = n;
  lastThread = n;
  return n;
}

void CScriptHost::FreeThreadNode(ScriptThreadNode* n) {
  if (!n) return;
  if (n->prev) n->prev->next = n->next;
  else if (firstThread == n) firstThread = n->next;
  if (n->next) n->next->prev = n->prev;
  else if (lastThread == n) lastThread = n->prev;
  // This drops only the map's share of the end event; the thread and a stop that is waiting keep
  // theirs.
  threadEnds().erase(n);
  delete n;
}

// A script told to stop no longer counts here, even while its thread is still winding down;
// ThreadCount does include it until threadEnded.
bool CScriptHost::ScriptRunning(session::SessionContext* s) {
  std::lock_guard<std::mutex> g(shell::appLocks().scriptHost1);
  for (ScriptThreadNode* n = firstThread; n; n = n->next)
    if (!n->stop && n->state != 3 && (!s || n->session == hostSessionOf(s))) return true;
  return false;
}

int CScriptHost::ThreadCount() { return live_.load(); }

// Works in three steps: mark and wake the matching threads under the locks, abort each one's
// context, then wait for their end events. The lock order is object model, scriptHost2,
// scriptHost1; ThreadMain takes the last two in the same order.
void CScriptHost::StopScripts(session::SessionContext* s) {
  shell::AppLocks& L = shell::appLocks();
  UiHold hold;
  struct Marked {
    ScriptThreadNode* node;
    // The request the thread waited on, as the stop found it: the woken thread clears its
    // node's pointer, but keeps the request until it gets past the stop lock held here.
    OmRequest* request;
    std::shared_ptr<ThreadEnd> end;
  };
  std::vector<Marked> marked;
  // ThreadMain needs this lock before it frees its node and runner, so the nodes collected below
  // stay valid until it is released.
  std::unique_lock<std::mutex> stopLock(L.scriptHost2);
  {
    std::lock_guard<std::mutex> list(L.scriptHost1);
    for (ScriptThreadNode* n = firstThread; n; n = n->next) {
      if (s && n->session != hostSessionOf(s)) continue;
      // A thread in state 3 that is not unmarked yet is still taken, so that its session is
      // updated here.
      if (n->state == 3 && n->unmarked) continue;  // ending by itself
      n->stop = 1;
      OmRequest* req = nullptr;
      if (n->requestEvent) {
        // The wake-up comes first, so a woken wait sees the stop, not the request's result.
        omWakeNode(n);
        plat::setEvent(n->requestEvent);
        req = n->pendingRequest;
      } else {
        omWakeNode(n);
      }
      // The event is shared now, because the node and its map entry can be gone by the time of the
      // wait.
      marked.push_back({n, req, threadEnds()[n]});
    }
  }
  if (marked.empty()) return;
  for (Marked& m : marked) {
    // The object-model lock is left while the engine and the request are dealt with, as the woken
    // threads may need it to get on. It is taken again for the session update in unmark.
    hold.leave();
    basSetOption(m.node->context, BAS_OPT_ABORT, 0, 0);
    if (m.request) {
      m.request->message = engine::MSG_WAIT_FREE;
      omForwardToSession(0, m.request, true);
    }
    hold.enter();
    unmark(m.node, true);
  }
  // This must come before the wait: the threads signal their end only after passing this lock in
  // ThreadMain, so holding it would use up the full time limit.
  stopLock.unlock();
  // The wait serves the sends of the threads (a script inside a call to this thread finishes
  // it); a thread still running after it ends by itself.
  hold.leave();
  // From here on only the events are used, since the nodes may be deleted at any moment.
  std::vector<plat::HANDLE> pending;
  for (Marked& m : marked)
    if (m.end) pending.push_back(m.end->ended);
  // All threads share this deadline: if the first ends after 1800 ms, the others have 3200 ms
  // left.
  const uint64_t until = plat::nowMs() + STOP_WAIT_MS;
  while (!pending.empty()) {
    uint64_t now = plat::nowMs();
    if (now >= until) break;
    uint32_t left = uint32_t(until - now);
    uint32_t r = plat::msgWaitForMultipleObjects(pending, left);
    if (r == plat::WAIT_TIMEOUT || r == plat::WAIT_FAILED) break;
    // An index below the number of handles means that this thread has ended. Other results that
    // get this far mean a message is waiting.
    if (r < pending.size()) {
      pending.erase(pending.begin() + r);
      continue;
    }
    // A posted message is queued: it waits for the loop; sends are still served between.
    uint32_t w = plat::waitForMultipleObjects(pending, false, std::min<uint32_t>(left, 10));
    if (w < pending.size()) pending.erase(pending.begin() + w);
  }
  hold.enter();
}

void CScriptHost::OnEngineError(void*, const char* text, uint16_t a, uint16_t b, uint16_t) {
  std::string t = format(ztutil::utilText(4208), int(a), int(b), text ? text : "");
  plainBox(t, plat::MB_ICONEXCLAMATION);
}

// ---- the runner

CScriptRunner::CScriptRunner(session::SessionContext* s, const char* entry)
    : entryPoint(entry ? entry : "Main"), session(s && !s->programContext ? s : nullptr) {}

CScriptRunner::~CScriptRunner() { ReleaseModules(nullptr); }

// The runner takes over the blocks, and ReleaseModules frees them in the way that owned selects.
// Order matters: StartThread searches from the head, while CreateProgram and LoadCompiledFile work
// on the tail.
void CScriptRunner::AppendModule(const ScriptModuleDesc& module, const std::string& name, int owned) {
  auto* m = new ScriptModule;
  m->desc = module;
  m->owned = owned;
  m->name = name;
  if (lastModule) lastModule->next = m;
  else firstModule = m;
  lastModule = m;
}

bool CScriptRunner::LoadModule(ScriptModule* into) {
  if (!OpenCompiled()) return false;
  bool ok = ReadCompiled(&into->desc);
  CloseCompiled();
  return ok;
}

bool CScriptRunner::LoadCompiledFile() {
  // The module joins the list before it is read, so after a failed load the caller's
  // ReleaseModules also frees whatever was read.
  AppendModule({}, sourceFileName, 1);
  ScriptModule* m = lastModule;
  if (!LoadModule(m)) return false;
  bool ok = true;
  // Result 2 refuses the file with a message, 0 has it compiled again from the text it carries,
  // and other values use it as it is.
  int v = CheckEngineVersion();
  if (v == 2) {
    ShowMessage(4317, "");
    ok = false;
  } else if (v == 0) {
    CScriptCompileJob job(CScriptHost::instance().engine);
    if (job.Recompile(compiledFileName, textBlock) != 0) {
      ok = false;
    } else {
      // The old blocks and text have to go before the second load, which overwrites the pointers
      // in the same module.
      freeBlocks(m);
      std::free(textBlock);
      textBlock = nullptr;
      ok = LoadModule(m);
    }
  }
  std::free(textBlock);
  textBlock = nullptr;
  return ok;
}

bool CScriptRunner::CreateProgram() {
  // Only the newest module gets a program, so with several modules this has to be called after
  // each append.
  ScriptModule* m = lastModule;
  if (!m) return false;
  int err = 0;
  char text[256] = {};
  m->program = basCreateProgram(CScriptHost::instance().engine, &m->desc, &err, text);
  if (!m->program) plainBox(format("Error %d creating script.", err));
  return m->program != nullptr;
}

int CScriptRunner::RunCompiledFile(const std::string& path) {
  if (!SetFileNames(path)) return 0;
  if (!LoadCompiledFile()) {
    ReleaseModules(nullptr);
    return 0;
  }
  // The result can be ignored: on failure the user has already seen a box, and StartThread then
  // finds no program, cleans up without a second box and returns 0.
  CreateProgram();
  return StartThread();
}

int CScriptRunner::RunModule(const std::string& path, const ScriptModuleDesc& module) {
  AppendModule(module, path, 0);  // the runner has the blocks now, whatever follows
  if (!SetFileNames(path)) {
    ReleaseModules(nullptr);
    return 0;
  }
  // The path given may differ from the source name that SetFileNames derives; the run-time error
  // box shows this name.
  lastModule->name = sourceFileName;
  CreateProgram();
  return StartThread();
}

void CScriptRunner::ReleaseModules(ScriptThreadNode* node) {
  // The context goes first because it was created from one of the programs freed below.
  if (node && node->context) {
    basDestroyContext(node->context);
    node->context = nullptr;
  }
  for (ScriptModule* m = firstModule; m;) {
    ScriptModule* next = m->next;
    m->name.clear();
    if (m->program) basFreeProgram(m->program);
    freeBlocks(m);
    delete m;
    m = next;
  }
  // With the list empty, a second call does nothing. The destructor relies on this after an
  // explicit release.
  firstModule = lastModule = nullptr;
}

// On 1 the thread owns the runner and deletes it when the script ends, possibly before this
// returns, so the caller must not touch it again. On 0 the modules are released but the runner
// itself still belongs to the caller.
int CScriptRunner::StartThread() {
  CScriptHost& host = CScriptHost::instance();
  // Held until the thread is started, so that a stop never sees a node without its context or end
  // event.
  std::unique_lock<std::mutex> list(shell::appLocks().scriptHost1);
  ScriptThreadNode* node = host.NewThreadNode();
  auto fail = [&](const std::string& text) {
    // The lock is dropped first: the box can stay up for long, and the same mutex is locked again
    // below to free the node.
    if (list.owns_lock()) list.unlock();
    if (!text.empty()) plainBox(text);
    ReleaseModules(node);
    std::lock_guard<std::mutex> g(shell::appLocks().scriptHost1);
    host.FreeThreadNode(node);
    return 0;
  };
  ScriptEntryDesc entry;
  std::strncpy(entry.name, entryPoint.c_str(), BAS_MAX_ENTRY_NAME);
  ScriptModule* found = nullptr;
  int code = 0;
  // The first module that has the entry point wins. If none has it, the code reported is that of
  // the last module tried.
  for (ScriptModule* m = firstModule; m && !found; m = m->next) {
    code = basFindEntryPoint(&m->desc, &entry);
    if (code == 0) found = m;
  }
  if (!found) return fail(format("Entry point error: %d", code));
  // CreateProgram has already reported this, so the empty text suppresses another box.
  if (!found->program) return fail({});
  if (!found->desc.blockA) return fail("No code to execute.");
  int err = 0;
  node->context = basCreateContext(found->program, &entry, 0, &err);
  if (!node->context) return fail(format("Error %d creating script.", err));
  // The other modules of a project take part in the same run.
  for (ScriptModule* m = firstModule; m; m = m->next)
    if (m != found && m->program) basSetOption(node->context, BAS_OPT_LINK_PROGRAM, reinterpret_cast<uintptr_t>(m->program), 0);
  basSetOption(node->context, BAS_OPT_USER_DATA, reinterpret_cast<uintptr_t>(node), 0);
  basSetOption(node->context, BAS_OPT_SCRIPT_ERROR, reinterpret_cast<uintptr_t>(&CScriptRunner::OnScriptError),
               reinterpret_cast<uintptr_t>(node));
  node->state = 0;
  node->runner = this;
  node->session = hostSessionOf(session);
  node->sessionHandle = node->session ? node->session->handle : 0;
  session::SessionContext* marked = node->session;
  auto end = std::make_shared<ThreadEnd>();
  threadEnds()[node] = end;
  // Counted before the thread exists; a very short script could otherwise lower the count before
  // it was raised.
  ++host.live_;
  try {
    std::thread t(&CScriptRunner::ThreadMain, node, end);
    node->threadId = uint32_t(std::hash<std::thread::id>{}(t.get_id()));
    t.detach();
  } catch (const std::system_error& e) {
    --host.live_;
    return fail(format("Thread creation error %d.", e.code().value()));
  }
  // Copied while the list lock is still held: once it is released, a finished thread may delete
  // the node and this runner, so no member is used below.
  const uint32_t handle = node->sessionHandle;
  list.unlock();
  // The session counts the script from its start (on the user-interface thread, which owns the
  // session's windows: a script's RunScript posts it there, before its end).
  if (marked) {
    // The session is updated directly on the host window's thread, or when there is no such
    // window; other threads post the start, which is queued ahead of the script's own end message
    // only if posted first.
    if (!g_hostWindow || plat::windowThread(g_hostWindow) == plat::currentThreadId())
      session::sessScriptStartedOrEnded(*marked, true);
    else
      plat::postMessage(g_hostWindow, MSG_SCRIPT_STARTED, handle, 0);
  }
  return 1;
}

void CScriptRunner::ThreadMain(ScriptThreadNode* node, std::shared_ptr<ThreadEnd> end) {
  CScriptHost& host = CScriptHost::instance();
  omSetCurrentNode(node);
  node->state = 2;
  basRunContext(node->context);
  // Set before unmark, because a stop passes over a thread only when it is both in state 3 and
  // unmarked.
  node->state = 3;
  unmark(node, false);
  {
    // Waits for a stop that is still using this node and its request; the teardown starts only
    // after that.
    std::lock_guard<std::mutex> stop(shell::appLocks().scriptHost2);
    CScriptRunner* runner = node->runner;
    // Nothing is done under this lock: taking it just waits until a current holder has let go,
    // since the runner that contains it is deleted below.
    runner->runnerLock.lock();
    runner->runnerLock.unlock();
    // Needs the node for its context, so it comes before FreeThreadNode.
    runner->ReleaseModules(node);
    {
      std::lock_guard<std::mutex> list(shell::appLocks().scriptHost1);
      host.FreeThreadNode(node);
    }
    delete runner;
  }
  omSetCurrentNode(nullptr);
  // Signalled only when node and runner are gone, so a stop that sees it knows they are no longer
  // in use. The engine may be destroyed in the call that follows, so nothing after it may use the
  // engine.
  plat::setEvent(end->ended);
  host.threadEnded();
}

void CScriptRunner::OnScriptError(void* value, const char* text, uint16_t a, uint16_t b, uint16_t) {
  auto* node = static_cast<ScriptThreadNode*>(value);
  if (node && node->stop) return;  // a stopped script ends quietly
  std::string name;
  if (node && node->runner) {
    // In a project the error may lie in a linked module, so the failing program is matched against
    // the runner's list to find its source name. Without a match the name stays empty.
    auto* failing = reinterpret_cast<BasProgram*>(basQueryOption(node->context, BAS_OPT_FAILING_PROGRAM, 0, 0));
    for (ScriptModule* m = node->runner->firstModule; m; m = m->next)
      if (m->program == failing) name = m->name;
  }
  plainBox(format(ztutil::utilText(4306), int(a), name.c_str(), int(b), text ? text : ""), plat::MB_ICONEXCLAMATION);
}

}  // namespace automation
