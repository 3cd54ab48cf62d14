// The script modules in the program's tables.
#include <algorithm>

#include "host/dialogs.h"
#include "host/scripthost.h"
#include "om/lock.h"
#include "run/run.h"
#include "session/context.h"
#include "session/msgwindow.h"
#include "session/scriptstate.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "sessionui/upload.h"
#include "shell/globals.h"
#include "shell/neighbours.h"
#include "shell/startup.h"

namespace automation {
namespace {

// Connects the script host and the runner to the rest of the program by filling three tables of
// callbacks: the shell's neighbours, the session services and the session window's seams. The
// entries are thin adapters that turn untyped pointers back into sessions or requests and pass the
// call on. Starting the host also makes this one program context, which stands in for a session
// when a script runs without one, and stopping the host frees it.
std::unique_ptr<session::SessionContext> g_programContext;

session::SessionContext* ctxOf(void* p) { return static_cast<session::SessionContext*>(p); }

// The program's own context: no session file, the phonebook window its message window.
void makeProgramContext() {
  // A repeated start keeps the context it already has.
  if (g_programContext) return;
  g_programContext = session::sessCreateContext(shell::g_hwndMainFrame, {}, true);
  if (!g_programContext) return;
  g_programContext->msgWindow = shell::g_hwndPhonebook;
  session::sessSetProgramContext(g_programContext.get());
}

void freeProgramContext() {
  if (!g_programContext) return;
  // The session module must drop its pointer before the context is freed, or it would be left
  // pointing at a dead object.
  session::sessSetProgramContext(nullptr);
  session::sessFreeContext(g_programContext);
}

}  // namespace

bool scriptHostStart() {
  makeProgramContext();
  CScriptHost& host = CScriptHost::instance();
  // A failed start leaves the message boxes unwrapped but keeps the program context, which a later
  // start uses again.
  if (!host.Start()) return false;
  host.started = 1;
  hostWrapMessageBoxes();
  return true;
}

void scriptHostStop() {
  // The host stops first, while the program context still exists, because scripts without a
  // session run on it.
  CScriptHost::instance().Stop();
  hostUnwrapMessageBoxes();
  freeProgramContext();
}

void installScripting() {
  shell::Neighbours& n = shell::neighbours();
  n.scriptHostStart = scriptHostStart;
  n.scriptHostStop = scriptHostStop;
  n.omYieldLock = [] { shell::appYieldObjectModelLock(); };
  n.runStartupProgram = runStartupProgram;
  n.runScriptOrProgram = [](void* ctx, const std::string& path) { return runScriptOrProgram(ctxOf(ctx), path); };
  n.scriptCompile = [](void* ctx, const std::string& path, bool project) {
    return scriptCompile(ctxOf(ctx), path, project);
  };
  // Session files keep their opening; the scripts and programs of the command line come here.
  auto sessionFiles = n.runCommandLineFiles;
  // The earlier handler was copied before this assignment replaces it. Install once only: a second
  // call would capture this lambda and run the files twice.
  n.runCommandLineFiles = [sessionFiles](const std::vector<std::string>& files) {
    int ran = sessionFiles ? sessionFiles(files) : 0;
    // The single | combines the two answers, so the result is non-zero when either handler reports
    // work.
    return runCommandLineFiles(files) | ran;
  };
  n.omForwardToSession = [](uintptr_t w, intptr_t request) {
    return omForwardToSession(w, reinterpret_cast<OmRequest*>(request), false);
  };
  n.omSessionFrame = [](void* s) -> QMdiSubWindow* {
    session::SessionContext* c = ctxOf(s);
    if (!c || !session::sessIsOpenSession(c->handle)) return nullptr;
    sessionui::CSessDoc* d = sessionui::sessDocument(c);
    return d ? static_cast<QMdiSubWindow*>(d->GetSessionFrame()) : nullptr;
  };
  // The sheet runs on a context of its own for the session file, at its first page.
  n.omSessionProperties = [](const char* path) -> intptr_t {
    // -14 is the value of TV_ERR_OPERATION_FAILED, given for an empty path, a missing sheet or a
    // context that cannot be made.
    if (!path || !*path || !shell::neighbours().propShowSessionProperties) return -14;
    auto c = session::sessCreateContext(shell::g_hwndMainFrame, path, true);
    if (!c) return -14;
    shell::neighbours().propShowSessionProperties(1, c.get(), 0, 0);
    session::sessFreeContext(c);
    return 0;
  };
  n.omStartSend = [](void* r) -> intptr_t {
    // The session may have closed while the request came: it is looked for, never read.
    auto* q = static_cast<OmStartSendRequest*>(r);
    const auto& open = session::sessOpenSessions();
    if (!q || std::find(open.begin(), open.end(), q->session) == open.end()) return 0;
    return sessionui::engStartSend(*q->session, q->fileCount, q->totalBytes, q->flags, q->waiter);
  };
  session::SessionServices& s = session::sessionServices();
  s.stopScripts = [](session::SessionContext& c) { CScriptHost::instance().StopScripts(&c); };
  // True means that the named file was found and tried; a script that then failed to compile also
  // counts.
  s.runOnConnection = [](session::SessionContext& c) { return runConnectScript(&c) != 0; };
  sessionui::SessionSeams& m = sessionui::sessionSeams();
  m.scriptRunning = [](session::SessionContext& c) { return CScriptHost::instance().ScriptRunning(&c); };
  m.stopScripts = [](session::SessionContext& c) { session::sessStopScripts(c); };
}

}  // namespace automation
