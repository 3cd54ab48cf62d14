// The C-subset interpreter: reads a script once (declarations entered, function bodies
// recorded as tokens and checked, top-level expressions evaluated at once), then runs
// its main function by replaying the recorded tokens. All script data lives in one
// 16 KB DataMemory; a wrong or hostile script gets an error with file and line through
// the reporter, never a crash or a write outside that memory.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cint/builtins.h"
#include "cint/report.h"

namespace cint {

struct RunOptions {
  // The folder of the interpreter itself: the last place an include is searched.
  std::string programFolder;
  // Called twice at every line end the lexer reads (the program pumps its messages).
  std::function<void()> lineEnd;
  // Diagnostic text: top-level values, "@list", "Calling main...". At most 255 characters.
  std::function<void(std::string_view)> debugOutput;
  // Every error; without a reporter every error counts as Continue.
  std::function<Answer(const Report&)> report;
  // Reads a source file whole; false when it cannot be opened. Default: the file system.
  std::function<bool(const std::string& path, std::string& bytes)> readFile;
  // Statements (both passes) before the run is stopped as failed; 0 for no limit.
  uint64_t statementBudget = 0;
  // Bytes of native stack the interpreter may use before nesting is refused (905). The
  // run has a thread of its own with a 512 MB stack (reserved, used only as deep as the
  // script nests); every hook is called on that thread.
  size_t nativeStackBudget = size_t(480) << 20;
  // Called on the run's thread once the script has ended (however it ended), so what the
  // built-ins made on that thread can be closed there.
  std::function<void()> atEnd;
  const BuiltinTable* builtins = nullptr;
  void* builtinContext = nullptr;
};

struct Outcome {
  enum Kind { Finished, Exited, Failed } kind = Finished;
  int exitCode = 0;        // 0 when finished, the script's code, or 1 when failed
  bool budgetSpent = false;  // failed because the statement budget ran out
};

// Runs the driver over its words ("cint", options such as "-run", source names).
Outcome runDriver(const std::vector<std::string>& words, const RunOptions& options);
// Runs a script as the program does: the words "cint", "-run" and the path.
Outcome runScript(const std::string& path, const RunOptions& options);

}  // namespace cint
