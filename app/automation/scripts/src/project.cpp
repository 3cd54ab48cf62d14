// Script projects.
#include "automation/project.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "automation/compilejob.h"
#include "platform/msgbox.h"
#include "ztutil/texts.h"

namespace automation {

// Keeps a project as a plain list of script paths and edits or compiles it as a whole. The
// project's name must be set first; LoadIntoList, SaveFromList and CompileAll then open that file,
// use it and close it again within the one call. Loading and compiling share readEntries, which
// reads the whole file at once and has SplitProjectLines cut it into entries. CompileAll hands the
// entries in turn to a single compile job and adds up the failures.
bool SplitProjectLines(const char* text, size_t size, std::vector<std::string>* lines) {
  // Any line end counts (LF from any editor, CR, CR LF), and a last line without one too.
  std::string cur;
  bool open = false;
  for (size_t k = 0; k < size; ++k) {
    char c = text[k];
    if (c == '\r' || c == '\n') {
      lines->push_back(cur);
      cur.clear();
      open = false;
      // Skips the LF of a pair; without this "a\r\nb" would give an empty entry between a and b.
      if (c == '\r' && k + 1 < size && text[k + 1] == '\n') ++k;
      continue;
    }
    // Tested before the character is added, so 259 characters pass and the 260th ends the reading;
    // the unfinished line is dropped.
    if (cur.size() >= QBP_MAX_LINE) return false;
    cur += c;
    open = true;
  }
  if (open) lines->push_back(cur);
  return true;
}

CScriptProject::CScriptProject(void* session, void* appContext, basic::BasInstance* engine)
    : owningSession(session == appContext ? nullptr : session), engine_(engine) {}

bool CScriptProject::readEntries(std::vector<std::string>* lines) {
  struct stat st;
  bool ok = projectFile && ::fstat(projectFile->fd, &st) == 0 && uint64_t(st.st_size) <= QBC_MAX_PART;
  std::vector<char> buf;
  if (ok) {
    // The extra byte makes size() - 1 below come out as 0 for an empty file.
    buf.assign(size_t(st.st_size) + 1, 0);
    size_t got = 0;
    while (got < size_t(st.st_size)) {
      ssize_t r = ::pread(projectFile->fd, buf.data() + got, size_t(st.st_size) - got, off_t(got));
      if (r <= 0) { ok = false; break; }
      got += size_t(r);
    }
  }
  CloseProject();
  if (!ok) {
    ShowMessage(4315, "");
    return false;
  }
  if (!SplitProjectLines(buf.data(), buf.size() - 1, lines))
    plat::messageBox(0, ztutil::utilText(4314), ztutil::utilText(4301), plat::MB_OK | plat::MB_ICONEXCLAMATION);
  return true;
}

void CScriptProject::CompileFile(const std::string& projectPath) {
  if (SetProjectName(projectPath)) CompileAll();
}

void CScriptProject::EditFile(const std::string& projectPath) {
  if (SetProjectName(projectPath)) OpenEditor();
}

std::function<void(CScriptProject&)>& CScriptProject::editorRunner() {
  static std::function<void(CScriptProject&)> runner;
  return runner;
}

void CScriptProject::OpenEditor() {
  if (editorRunner()) editorRunner()(*this);
}

void CScriptProject::LoadIntoList(std::vector<std::string>* list) {
  if (::access(projectFileName.c_str(), F_OK) != 0) {
    if (CreateProject()) CloseProject();
    return;
  }
  if (!OpenProject()) return;
  std::vector<std::string> lines;
  readEntries(&lines);
  list->insert(list->end(), lines.begin(), lines.end());
}

bool CScriptProject::SaveFromList(const std::vector<std::string>& list) {
  if (!OpenProject()) return false;
  int fd = projectFile->fd;
  bool ok = ::lseek(fd, 0, SEEK_SET) == 0;
  off_t at = 0;
  for (size_t k = 0; ok && k < list.size(); ++k) {
    // Cut to the longest line SplitProjectLines accepts, so no saved line is refused later for its
    // length.
    std::string line = list[k].substr(0, QBP_MAX_LINE) + "\r\n";
    ssize_t w = ::write(fd, line.data(), line.size());
    if (w != ssize_t(line.size())) {
      if (w > 0) at += w;
      ok = false;
      break;
    }
    at += w;
  }
  // Removes the rest of a longer old file. After a failed write, at counts just the bytes that
  // were written, and the file ends there.
  if (::ftruncate(fd, at) != 0) ok = false;
  CloseProject();
  return ok;
}

void CScriptProject::CompileAll() {
  if (!OpenProject()) return;
  CScriptCompileJob job(engine_);
  std::vector<std::string> lines;
  int failures = 0;
  if (readEntries(&lines))
    for (auto& line : lines) failures += job.Compile(line, true);
  if (failures == 0) {
    messageText = ztutil::utilFormatText(4308, projectFileName.c_str());
    if (messageText.size() > 289) messageText.resize(289);
    plat::messageBox(0, messageText, ztutil::utilText(4301), plat::MB_OK | plat::MB_ICONINFORMATION);
  }
}

}  // namespace automation
