// The script editor job.
#include "edit/editjob.h"

#include <unistd.h>

#include <QApplication>
#include <cstdlib>

#include "host/scripthost.h"
#include "platform/msgbox.h"
#include "ztutil/texts.h"

namespace automation {

CScriptEditJob::CScriptEditJob(QWidget* ownerWindow) : owner(ownerWindow) {}

CScriptEditJob::~CScriptEditJob() {
  releaseBlocks();
  std::free(sourceText_);
}

void CScriptEditJob::InitEditorBlock() {
  // This overwrites the block's pointers without freeing them, so blocks from an earlier run must
  // already be released, as SaveResults does at its end.
  editorBlock = basic::ScriptEditorBlock{};
  editorBlock.engine = CScriptHost::instance().engine;
  editorBlock.owner = owner ? owner : QApplication::activeWindow();
  editorBlock.entryPoint = "Main";
  result = 0;
  newFile = false;
}

bool CScriptEditJob::CheckSource() {
  std::free(sourceText_);
  sourceText_ = nullptr;
  // A path that does not exist is a new file, not a failure: the editor gets a null source text
  // and the result is still true.
  if (::access(sourceFileName.c_str(), F_OK) != 0) {
    newFile = true;
    editorBlock.sourceText = nullptr;
    return true;
  }
  if (!OpenSource()) return false;
  if (!ReadSourceText(&sourceText_)) {
    CloseSource();
    return false;
  }
  // The block only borrows sourceText_. The file stays open on this path until EditAndSave closes
  // it after the save.
  editorBlock.sourceText = sourceText_;
  return true;
}

void CScriptEditJob::RunEditor() {
  editorBlock.title = std::string(ztutil::utilText(4312)) + sourceFileName;
  result = basic::basEditScript(&editorBlock);
}

void CScriptEditJob::releaseBlocks() {
  basic::basFreeBlock(editorBlock.editedText);
  basic::basFreeBlock(editorBlock.module.blockA);
  basic::basFreeBlock(editorBlock.module.blockB);
  basic::basFreeBlock(editorBlock.module.blockC);
  // The pointers are cleared because the destructor calls this again after SaveResults, and the
  // same blocks would otherwise be freed twice.
  editorBlock.editedText = nullptr;
  editorBlock.module = basic::ScriptModuleDesc{};
}

void CScriptEditJob::SaveResults() {
  if (result == basic::EDIT_SAVED) {
    // The compiled file is written only beside a saved source (it carries that source), and
    // only when the saved text compiled: with errors it stays as it was.
    if (WriteSourceText(editorBlock.editedText) && editorBlock.module.blockA)
      WriteCompiled(&editorBlock.module, editorBlock.editedText);
  } else if (result != basic::EDIT_CLOSED) {
    plat::messageBox(0, ztutil::utilText(4199), ztutil::utilText(4301), plat::MB_OK | plat::MB_ICONEXCLAMATION);
  }
  releaseBlocks();
}

void CScriptEditJob::EditAndSave(const std::string& path) {
  InitEditorBlock();
  if (!SetFileNames(path)) return;
  if (!CheckSource()) return;
  RunEditor();
  SaveResults();
  // The text is freed only after the editor and the save are done with it, and the block's
  // borrowed pointer is cleared along with it.
  std::free(sourceText_);
  sourceText_ = nullptr;
  editorBlock.sourceText = nullptr;
  if (sourceFile) CloseSource();
  if (compiledFile) CloseCompiled();
}

}  // namespace automation
