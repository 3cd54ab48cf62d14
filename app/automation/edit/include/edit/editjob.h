// The script editor job: reads a script source (none for a new file), runs the script editor on
// it with the script host's engine instance, and writes what the editor saved: the source, and
// the compiled file when the saved text compiled.
#pragma once
#include <string>

#include "automation/scriptjob.h"
#include "basicedit/editor.h"

class QWidget;

namespace automation {

class CScriptEditJob : public CScriptJob {
 public:
  explicit CScriptEditJob(QWidget* owner);
  ~CScriptEditJob();

  void EditAndSave(const std::string& path);

  void InitEditorBlock();
  bool CheckSource();
  void RunEditor();
  void SaveResults();

  basic::ScriptEditorBlock editorBlock;
  int result = 0;
  QWidget* owner = nullptr;
  bool newFile = false;

 private:
  void releaseBlocks();
  char* sourceText_ = nullptr;
};

}  // namespace automation
