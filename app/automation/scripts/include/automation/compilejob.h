// Compiling scripts: the compiling job fills the engine's compile record, loads the source,
// reports the engine's errors in boxes, and writes the compiled file (which carries the
// source) or keeps the module in memory for a run; it also compiles an old compiled file
// again from the source it carries.
#pragma once
#include "automation/scriptjob.h"

namespace automation {

class CScriptCompileJob : public CScriptJob {
 public:
  explicit CScriptCompileJob(basic::BasInstance* engine);
  ~CScriptCompileJob();

  int Compile(const std::string& path, bool quiet);  // 0 compiled, 1 not
  bool CompileInMemory(const std::string& path);
  int Recompile(const std::string& compiledPath, const char* text);  // 0 go on, 1 give up
  void InitCompileBlock();
  bool LoadSource();
  bool RunCompiler();
  void FreeCompiledBlocks();
  void FreeSourceText();
  static void OnCompileError(void* job, const char* text, uint16_t first, uint16_t second, uint16_t third);

  basic::ScriptCompileBlock compileBlock;

 private:
  basic::BasInstance* engine_;
  bool ownText_ = false;  // the record's text was read here (not lent by Recompile)
};

}  // namespace automation
