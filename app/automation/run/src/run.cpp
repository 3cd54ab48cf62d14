// Running scripts and programs.
#include "run/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "automation/compilejob.h"
#include "automation/project.h"
#include "host/scripthost.h"
#include "platform/msgbox.h"
#include "platform/system.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/record.h"
#include "session/scriptstate.h"
#include "shell/globals.h"
#include "shell/neighbours.h"
#include "shell/phonebook_window.h"
#include "shell/prefs.h"
#include "ztutil/errorreport.h"

namespace automation {
namespace {

// Finds a script or program by name, picks the way to run it from its kind, and starts it.
// runScriptOrProgram tries the folders in turn through runInFolder, which hands the file to
// runSource, runCompiled, runProject or a new process; the connection, start-up and command-line
// entries lead into the same search. Scripts need the engine of the shared script host and answer
// 0 until it exists. A runner that starts is left to live on its own, while one that fails is
// deleted here.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of the file's own name, from its last '.' (empty without one).
std::string extensionOf(const std::string& path) {
  // The dot is looked for in the file's own name, so "/a.b/tool" has no extension.
  std::string base = baseName(path);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : lower(base.substr(dot));
}

bool regularFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool executableFile(const std::string& path) { return regularFile(path) && ::access(path.c_str(), X_OK) == 0; }

// The program context counts as no session, so both it and null give null.
session::SessionContext* realSession(session::SessionContext* s) { return s && !s->programContext ? s : nullptr; }

// The name recorded for the session (the program context for none).
void recordRunning(session::SessionContext* s, const std::string& name) {
  if (session::SessionContext* c = hostSessionOf(s)) session::sessSetRunningScript(*c, name);
}

basic::BasInstance* engine() { return CScriptHost::instance().engine; }

int runSource(session::SessionContext* s, const std::string& path) {
  if (!engine()) return 0;
  CScriptCompileJob job(engine());
  bool ran = false;
  if (job.CompileInMemory(path)) {
    auto* runner = new CScriptRunner(s, nullptr);
    // The lock is held until the outcome of the start is known, and released before the delete
    // because a held mutex must not be destroyed.
    runner->runnerLock.lock();
    basic::ScriptModuleDesc module = job.compileBlock.module;
    job.compileBlock.module = {};  // the runner has the engine's blocks now
    if (runner->RunModule(path, module) == 0) {
      runner->runnerLock.unlock();
      delete runner;
    } else {
      ran = true;
      runner->runnerLock.unlock();
    }
  } else {
    // A failed compile can leave blocks in the job, and no runner has taken them over.
    job.FreeCompiledBlocks();
  }
  return ran ? 1 : 0;
}

int runCompiled(session::SessionContext* s, const std::string& path) {
  if (!engine()) return 0;
  auto* runner = new CScriptRunner(s, nullptr);
  runner->runnerLock.lock();
  if (runner->RunCompiledFile(path) == 0) {
    runner->runnerLock.unlock();
    delete runner;
    return 0;
  }
  runner->runnerLock.unlock();
  return 1;
}

// Runs every entry of a project (one compiled script a line, relative to the project's folder)
// as one script.
int runProject(session::SessionContext* s, const std::string& path) {
  if (!engine()) return 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    CScriptJob::ShowMessage(4305, path);
    return 0;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  std::vector<std::string> lines;
  if (!SplitProjectLines(all.data(), all.size(), &lines)) {
    CScriptJob::ShowMessage(4315, "");
    return 0;
  }
  // Keeps the closing slash: "/a/b/x" gives "/a/b/", and a path without a slash gives an empty
  // folder.
  const std::string folder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  auto* runner = new CScriptRunner(s, nullptr);
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    std::string entry = line[0] == '/' ? line : folder + line;
    // An entry that cannot be named or loaded is passed over, and the others still join the
    // script. No thread runs yet, so the lock is taken only before StartThread.
    if (runner->SetFileNames(entry) && runner->LoadCompiledFile()) runner->CreateProgram();
  }
  runner->runnerLock.lock();
  if (runner->StartThread() == 0) {
    runner->runnerLock.unlock();
    delete runner;
    return 0;
  }
  runner->runnerLock.unlock();
  return 1;
}

}  // namespace

std::string runSessionToken(int32_t handle) {
  int check = 0;
  // Handle 1234 has digit sum 10 and gives "[TELVANE:123410]"; handle 0 skips the loop and gives
  // "[TELVANE:000]".
  for (int64_t h = handle; h > 0; h /= 10) check = (check + int(h % 10)) % 100;
  // The longest text is 9 + 11 + 2 + 1 = 23 characters, so 40 bytes are enough.
  char buf[40];
  std::snprintf(buf, sizeof buf, "[TELVANE:%ld%02d]", long(handle), check);
  return buf;
}

std::vector<std::string> runProgramArgv(session::SessionContext* s, const std::string& path) {
  session::SessionContext* c = realSession(s);
  const int32_t handle = c ? int32_t(c->handle) : 0;
  // Tested before the execute permission, since a C script is only an argument to the interpreter
  // and need not be executable itself.
  if (extensionOf(path) == ".c") {
    std::string folder = shell::g_programFolder;
    if (folder.empty()) folder = plat::programFolder();
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    return {folder + "/ZTCINT", c ? runSessionToken(handle) : std::string("[]"), path};
  }
  if (!executableFile(path)) return {};
  // The token goes as one argument of its own; nothing of the name is parsed again.
  if (lower(baseName(path)) == "zt32host") return {path, runSessionToken(handle)};
  return {path};
}

int runInFolder(session::SessionContext* s, const std::string& name, const std::string& folder) {
  if (name.empty()) return 0;
  std::string path = name;
  // An absolute name ignores the folder, so it works even when the folder is empty.
  if (name[0] != '/') {
    if (folder.empty()) return 0;
    path = folder.back() == '/' ? folder + name : folder + "/" + name;
  }
  if (!regularFile(path)) return 0;
  int ran = 0;
  // Script kinds are tested before programs, so an execute permission on a script does not change
  // how it runs.
  if (IsSourceFile(path)) {
    ran = runSource(s, path);
  } else if (IsCompiledFile(path)) {
    ran = runCompiled(s, path);
  } else if (IsProjectFile(path)) {
    ran = runProject(s, path);
  } else {
    std::vector<std::string> argv = runProgramArgv(s, path);
    // Answering 0 here lets the caller go on to its next folder, as for a file that is not there.
    if (argv.empty()) return 0;
    plat::SpawnOptions opts;
    opts.detach = true;
    if (plat::spawnProcess(argv, opts) < 0) return 0;
    ran = 1;
  }
  // A script that did not compile or start was reported; it is not the session's running
  // script, and the not-found message does not follow.
  if (ran) recordRunning(s, name);
  return 1;
}

int runScriptOrProgram(session::SessionContext* s, const std::string& name) {
  session::SessionContext* c = realSession(s);
  // The session's own folder comes first, so a file there hides one of the same name in the data
  // or program folder.
  if (c && c->record && !c->record->folder.empty() && runInFolder(c, name, c->record->folder)) return 1;
  if (runInFolder(c, name, shell::g_dataFolder)) return 1;
  if (runInFolder(c, name, shell::g_programFolder)) return 1;
  // Reported once, after all folders have failed.
  ztutil::utilErrorReport(shell::g_hwndMainFrame, plat::MB_ICONQUESTION, 1036, name.c_str());
  return 0;
}

int runConnectScript(session::SessionContext* s) {
  if (!s || !s->record) return 0;
  std::string name = session::srecGetLogonScript(*s->record).text();
  const char* blanks = " \t\r\n";
  size_t a = name.find_first_not_of(blanks);
  if (a == std::string::npos) return 0;
  // Cuts blanks at both ends only: "  login \r\n" has a = 2 and its last other character at 6, so
  // 5 characters remain. A name of nothing but blanks has already returned 0, without a message.
  name = name.substr(a, name.find_last_not_of(blanks) - a + 1);
  return runScriptOrProgram(s, name);
}

int runStartupProgram(const char* name) {
  if (!shell::g_hwndPhonebook) return 0;  // the phonebook is not there yet
  std::string file;
  // Only a null name falls back to the preference; an empty string runs nothing.
  if (name) file = name;
  else if (std::string* p = shell::prefsGetStartupProgram()) file = *p;
  if (file.empty()) return 0;
  return runScriptOrProgram(nullptr, file);
}

int scriptCompile(session::SessionContext* s, const std::string& path, bool project) {
  if (!engine()) return 0;
  if (project) {
    CScriptProject p(s, session::sessProgramContext(), engine());
    p.CompileFile(path);
    return 1;
  }
  CScriptCompileJob job(engine());
  // Compile answers 0 for success, so the result is turned round for this function's callers.
  return job.Compile(path, false) == 0 ? 1 : 0;
}

int runCommandLineFiles(const std::vector<std::string>& files) {
  if (files.empty()) return 0;
  for (const std::string& f : files) {
    // Names without a dot, folders and missing files are skipped silently, and the rest of the
    // list still runs.
    if (f.empty() || baseName(f).find('.') == std::string::npos || !regularFile(f)) continue;
    if (IsCompiledFile(f) || IsProjectFile(f)) {
      runScriptOrProgram(nullptr, f);
    } else if (extensionOf(f) == ".c" || (!IsSourceFile(f) && executableFile(f))) {
      // The phonebook window runs it as the start-up program (and frees the copy).
      if (shell::g_hwndPhonebook) plat::sendMessage(shell::g_hwndPhonebook, shell::ZTM_RUN_PROGRAM, 0,
                                                    reinterpret_cast<plat::LPARAM>(strdup(f.c_str())));
    }
  }
  // Any list that is not empty counts as handled, even when each of its files was skipped.
  return 1;
}

}  // namespace automation
