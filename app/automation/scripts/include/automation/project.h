// Script projects: a ".qbp" file lists scripts (one path a line) that belong together; the
// project loads its entries into a list, saves a list back, and compiles every entry.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "automation/scriptjob.h"

namespace automation {

constexpr size_t QBP_MAX_LINE = 259;

// Splits a project file's text into its entries. A line ends at LF, at CR, or at a CR LF
// pair; text behind the last line end is a line too; empty lines are entries. False when a
// line is longer than QBP_MAX_LINE: the lines before it are in *lines.
bool SplitProjectLines(const char* text, size_t size, std::vector<std::string>* lines);

class CScriptProject : public CScriptJob {
 public:
  // appContext: the program-wide context, which owns no project (stored as none).
  CScriptProject(void* session, void* appContext, basic::BasInstance* engine);

  void CompileFile(const std::string& projectPath);
  void EditFile(const std::string& projectPath);
  // Runs the project editor modally for this project (when the program has one).
  void OpenEditor();
  static std::function<void(CScriptProject&)>& editorRunner();
  void LoadIntoList(std::vector<std::string>* list);
  bool SaveFromList(const std::vector<std::string>& list);
  void CompileAll();

  void* owningSession;

 private:
  bool readEntries(std::vector<std::string>* lines);  // reads and closes the open project file
  basic::BasInstance* engine_;
};

}  // namespace automation
