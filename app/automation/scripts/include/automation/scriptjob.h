// Script files: the script job that every part of the program uses to handle script sources
// (".qbs"), compiled scripts (".qbc", which carry their source) and projects (".qbp"): kinds
// by extension, file names from one path, the file operations with their error boxes, the
// compiled format and the test of which engine wrote a file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "basic/engine.h"

namespace automation {

// The extension tests: the text from the last '.', compared without regard to case.
bool IsSourceFile(const std::string& name);
bool IsCompiledFile(const std::string& name);
bool IsProjectFile(const std::string& name);

// An open script file (a descriptor; a compiled file being written is a temporary file
// beside its final name until it is complete).
struct ScriptFile {
  int fd = -1;
  std::string tempPath;
  ~ScriptFile();
};

constexpr size_t QBC_HEADER = 36;
constexpr size_t QBC_ENGINE_BLOCK = 128;
constexpr size_t QBC_FIRST_BLOCK = QBC_HEADER + QBC_ENGINE_BLOCK;  // 164
constexpr uint32_t QBC_MAX_PART = 16u << 20;
constexpr uint8_t QBC_KEY = 0x5A;
constexpr uint16_t QBC_MAGIC = 0x4542;
constexpr uint16_t QBC_VERSION = 2;

class CScriptJob {
 public:
  CScriptJob();
  ~CScriptJob();
  CScriptJob(const CScriptJob&) = delete;
  CScriptJob& operator=(const CScriptJob&) = delete;

  bool SetFileNames(const std::string& path);
  bool SetProjectName(const std::string& path);
  bool OpenSource();
  bool CreateSource();
  bool ReadSourceText(char** text);  // a new text the caller frees with std::free
  bool WriteSourceText(const char* text);  // false after its box; the old source stays
  void CloseSource();
  bool OpenCompiled();
  bool ReadCompiled(basic::ScriptModuleDesc* module);
  void WriteCompiled(const basic::ScriptModuleDesc* module, const char* text);
  void CloseCompiled();
  bool OpenProject();
  bool CreateProject();
  void CloseProject();
  // 0 the file is older than the running engine, 1 the same, 2 newer.
  int CheckEngineVersion() const;

  // Members, in order.
  std::unique_ptr<ScriptFile> sourceFile;
  std::unique_ptr<ScriptFile> compiledFile;
  uint8_t engineBlock[QBC_ENGINE_BLOCK] = {};
  std::string engineMajor;
  std::string engineMinor;
  std::string messageText;
  std::string compiledFileName;
  std::unique_ptr<ScriptFile> projectFile;
  char* textBlock = nullptr;  // the caller of ReadCompiled frees it (std::free)
  std::string sourceFileName;
  std::string projectFileName;

  // Shows text n followed by a name in the program's box (OK only); answers the button.
  static int ShowMessage(uint32_t text, const std::string& name, uint32_t style = 0);
};

// The component rule: major is the text before the first '.', minor the text before the
// next '.' after it (empty when no further '.' follows).
void SplitVersion(const std::string& version, std::string* major, std::string* minor);
// Components compare as numbers when both are digits, else as text: -1, 0, 1.
int CompareVersionComponent(const std::string& a, const std::string& b);

}  // namespace automation
