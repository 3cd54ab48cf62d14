// The script host: the one engine instance of the program with the object model registered,
// one thread per running script, the run-time error boxes, the script dialogs (MsgBox and
// InputBox$ shown on the user-interface thread) and the stop of the scripts of one session or
// of all.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "automation/scriptjob.h"
#include "basic/engine.h"
#include "om/lock.h"
#include "platform/types.h"

namespace session {
struct SessionContext;
}

namespace automation {

// One compiled module of a runner.
struct ScriptModule {
  basic::ScriptModuleDesc desc;
  basic::BasProgram* program = nullptr;
  int owned = 0;  // 1: the blocks were read from a file here; 0: the engine's, from a compile
  std::string name;
  ScriptModule* next = nullptr;
};

class CScriptRunner : public CScriptJob {
 public:
  // A null entry point is "Main"; the program context stands for no session.
  CScriptRunner(session::SessionContext* session, const char* entryPoint);
  ~CScriptRunner();

  int RunCompiledFile(const std::string& path);
  int RunModule(const std::string& path, const basic::ScriptModuleDesc& module);
  int StartThread();
  // A module for the list (projects add theirs before StartThread): the engine's blocks of a
  // compile in memory, named by the source file.
  void AppendModule(const basic::ScriptModuleDesc& module, const std::string& name, int owned);
  bool CreateProgram();
  void ReleaseModules(ScriptThreadNode* node);

  std::string entryPoint;
  session::SessionContext* session = nullptr;
  std::mutex runnerLock;
  ScriptModule* firstModule = nullptr;
  ScriptModule* lastModule = nullptr;

  // Reads the compiled file of the file names set into a new module at the list's tail.
  bool LoadCompiledFile();

 private:
  bool LoadModule(ScriptModule* into);
  static void ThreadMain(ScriptThreadNode* node, std::shared_ptr<struct ThreadEnd> end);
  static void OnScriptError(void* node, const char* text, uint16_t a, uint16_t b, uint16_t c);
};

class CScriptHost {
 public:
  static CScriptHost& instance();

  int Start();
  void Stop();
  void StopScripts(session::SessionContext* session);

  ScriptThreadNode* NewThreadNode();    // under the thread-list lock
  void FreeThreadNode(ScriptThreadNode* node);
  static void OnEngineError(void* value, const char* text, uint16_t a, uint16_t b, uint16_t c);

  // Whether a script runs for the session (null: for any).
  bool ScriptRunning(session::SessionContext* session);
  int ThreadCount();  // the threads that have not ended yet

  plat::HWND mainWindow = 0;
  basic::BasInstance* engine = nullptr;
  std::string messageText;
  char engineVersion[20] = {};
  ScriptThreadNode* firstThread = nullptr;
  ScriptThreadNode* lastThread = nullptr;
  int started = 0;

 private:
  friend class CScriptRunner;
  void threadEnded();
  std::atomic<int> live_{0};
  std::atomic<bool> stopping_{false};
};

// The session a runner and its scripts stand for, the program context for none.
session::SessionContext* hostSessionOf(session::SessionContext* s);

}  // namespace automation
