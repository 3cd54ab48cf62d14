// The compiling job.
#include "automation/compilejob.h"

#include <cstdio>
#include <cstdlib>

#include "platform/msgbox.h"
#include "ztutil/texts.h"

namespace automation {

// Turns script source into engine blocks and, from them, into a compiled file or a module kept in
// memory. A compile first frees what the last one left and refills the record, then sets the file
// names, supplies the text and runs the engine. The record is the shared state: the engine takes
// the source and the error callback from it and leaves its blocks in it. ownText_ decides whether
// the job frees the text or leaves that to the caller who lent it.
CScriptCompileJob::CScriptCompileJob(basic::BasInstance* engine) : engine_(engine) { InitCompileBlock(); }

CScriptCompileJob::~CScriptCompileJob() {
  FreeCompiledBlocks();
  FreeSourceText();
}

// Overwrites the block and text pointers without freeing them, so FreeCompiledBlocks and
// FreeSourceText must run first when the record may hold something.
void CScriptCompileJob::InitCompileBlock() {
  compileBlock = basic::ScriptCompileBlock{};
  compileBlock.word1 = 1;
  compileBlock.word2 = 2;
  compileBlock.source = nullptr;
  compileBlock.instance = engine_;
  compileBlock.callback = &CScriptCompileJob::OnCompileError;
  compileBlock.callbackContext = this;
  ownText_ = false;
}

bool CScriptCompileJob::LoadSource() {
  if (!OpenSource()) return false;
  char* text = nullptr;
  bool ok = ReadSourceText(&text);
  CloseSource();
  if (ok) {
    compileBlock.source = text;
    ownText_ = true;
  }
  return ok;
}

bool CScriptCompileJob::RunCompiler() {
  uint16_t status = basic::basCompile(&compileBlock);
  if (status == basic::BAS_OK) return true;
  // OnCompileError has already shown these errors one by one, so no further box follows.
  if (status == basic::BAS_E_SOURCE_ERRORS) return false;
  // Any other failure gets its own text, with the status as a number and the source's name.
  messageText = ztutil::utilFormatText(4197, int(status), sourceFileName.c_str());
  if (messageText.size() > 359) messageText.resize(359);
  plat::messageBox(0, messageText, ztutil::utilText(4301), plat::MB_OK | plat::MB_ICONEXCLAMATION);
  return false;
}

void CScriptCompileJob::FreeCompiledBlocks() {
  basic::ScriptModuleDesc& m = compileBlock.module;
  if (m.blockA) basic::basFreeBlock(m.blockA);
  if (m.blockB) basic::basFreeBlock(m.blockB);
  if (m.blockC) basic::basFreeBlock(m.blockC);
  m.blockA = m.blockB = m.blockC = nullptr;
}

void CScriptCompileJob::FreeSourceText() {
  // Only text from LoadSource is freed; text lent to Recompile is just forgotten.
  if (ownText_) std::free(const_cast<char*>(compileBlock.source));
  ownText_ = false;
  compileBlock.source = nullptr;
}

void CScriptCompileJob::OnCompileError(void* ctx, const char* text, uint16_t first, uint16_t second, uint16_t third) {
  auto* job = static_cast<CScriptCompileJob*>(ctx);
  std::string msg = ztutil::utilFormatText(4307, int(first), job->sourceFileName.c_str(), int(second), int(third),
                                           text ? text : "");
  if (msg.size() > 515) msg.resize(515);
  plat::messageBox(0, msg, ztutil::utilText(4301), plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

int CScriptCompileJob::Compile(const std::string& path, bool quiet) {
  FreeCompiledBlocks();
  FreeSourceText();
  InitCompileBlock();
  if (!SetFileNames(path)) return 1;
  if (!LoadSource()) return 1;
  if (!RunCompiler()) {
    FreeCompiledBlocks();
    FreeSourceText();
    return 1;
  }
  WriteCompiled(&compileBlock.module, compileBlock.source);
  CloseCompiled();
  FreeCompiledBlocks();
  FreeSourceText();
  if (!quiet) {
    messageText = ztutil::utilFormatText(4196, compiledFileName.c_str());
    if (messageText.size() > 289) messageText.resize(289);
    plat::messageBox(0, messageText, ztutil::utilText(4301), plat::MB_OK | plat::MB_ICONINFORMATION);
  }
  return 0;
}

bool CScriptCompileJob::CompileInMemory(const std::string& path) {
  FreeCompiledBlocks();
  FreeSourceText();
  InitCompileBlock();
  bool ok = SetFileNames(path) && LoadSource() && RunCompiler();
  // The text goes whether or not the compile worked. The blocks stay in compileBlock until the
  // next compile, a call of FreeCompiledBlocks or the destructor.
  FreeSourceText();
  return ok;
}

int CScriptCompileJob::Recompile(const std::string& compiledPath, const char* text) {
  // With no source there is nothing to compile, so the user decides; Yes answers 0 and leaves the
  // old file as it is.
  if (!text) {
    int answer = plat::messageBox(0, ztutil::utilText(4316), ztutil::utilText(4301), plat::MB_YESNO | plat::MB_ICONQUESTION);
    return answer == plat::IDYES ? 0 : 1;
  }
  FreeCompiledBlocks();
  FreeSourceText();
  InitCompileBlock();
  // From old.qbc this gives old.qbs, used here only as the name in error texts, and old.qbc as the
  // file to replace.
  if (!SetFileNames(compiledPath)) return 1;
  compileBlock.source = text;  // lent by the caller
  if (!RunCompiler()) {
    FreeCompiledBlocks();
    compileBlock.source = nullptr;
    return 1;
  }
  WriteCompiled(&compileBlock.module, text);
  CloseCompiled();
  FreeCompiledBlocks();
  compileBlock.source = nullptr;
  return 0;
}

}  // namespace automation
