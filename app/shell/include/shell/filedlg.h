// File dialogs and choosers: the plain choosers (one file, several files, a folder) that hand
// back paths in newly allocated memory, the name collection of the multi-select dialog, the
// multi-file picker of the usage log, and the per-purpose choosers for session files and
// scripts. Filters are the program's "description|pattern|...|" texts.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace shell {

constexpr uint32_t OFN_FILEMUSTEXIST = 4096;

// The dialog itself, replaceable by tests: (owner, title, start folder, Qt filter, default
// extension, flags, multi) -> the chosen paths (empty: cancelled).
struct FileDialogRequest {
  QWidget* owner = nullptr;
  QString title, folder, filter, defaultExt;
  uint32_t flags = 0;
  bool multi = false;
  bool folderOnly = false;
  bool save = false;  // a Save As box: any name, the overwrite prompt on
};
using FileDialogRunner = std::function<QStringList(const FileDialogRequest&)>;
void fdlgSetRunner(FileDialogRunner runner);  // null: the Qt dialog
QStringList fdlgRun(const FileDialogRequest& request);  // through the runner

// The default extension of a filter text: after its first dot up to the first ")", at most
// 256 characters, never past the end; empty without a dot.
char* fdlgFilterExtension(const char* filter, char* out, size_t outSize);
std::string fdlgFilterExtension(const std::string& filter);
// "Desc|*.a;*.b|All|*|" -> "Desc (*.a *.b);;All (*)"
QString fdlgQtFilter(const QString& filter);

char* fdlgChooseFileEx(QWidget* owner, const char* title, const char* folder, const char* filter, uint32_t flags);
char* fdlgChooseFile(QWidget* owner, const char* title, const char* folder, const char* filter);
// Null-terminated array: the folder (with a trailing "/") then the names. Null on cancel.
char** fdlgChooseFiles(QWidget* owner, const char* title, const char* folder, const char* filter);
void fdlgFreeFiles(char** files);
char* fdlgChooseFolder(QWidget* owner, void* context, const char* folder);

// The multi-select name collection: the folder first (with a trailing "/"), then each name.
// Old style: names are runs of non-blanks; explorer style: a quoted name runs to the next
// quote (or the end), an unquoted one is the rest of the text.
std::vector<std::string> fdlgCollectNames(const std::string& folder, const std::string& text, bool explorer);

// A usage-log file entry: the session-file path or the other-file path.
struct LogFileEntry {
  std::string sessionFile;
  int value = -1;
  std::string second;
  std::string otherFile;
};
// The multi-file picker's list, as the OK button hands it over.
class MultiFileList {
 public:
  // Adds a path unless the same path (exactly) is already listed; false when not added.
  bool add(const std::string& path);
  bool removeAt(size_t index);
  const std::vector<std::string>& entries() const { return entries_; }
  void fillFrom(const std::vector<LogFileEntry>& existing);
  // OK: a new array of entries, ".zts" (any case) as session files, the rest as other
  // files. False (and the caller's array left alone) when the array cannot be made.
  bool makeEntries(std::vector<LogFileEntry>* out, size_t maxEntries = 1u << 20) const;

 private:
  std::vector<std::string> entries_;
};

// Session-file choosers need the session layer; these hooks carry what they call.
struct SessionChooserHooks {
  std::function<void*(const std::string& path)> findOpenSession;
  std::function<void(void* ctx)> activateSession;
  std::function<void*(const std::string& path, bool asNew)> openSession;
  std::function<void(void* ctx, int command)> postCommand;
  // The backscroll file named by a session file (item 408), empty when none.
  std::function<std::string(const std::string& sessionPath)> backscrollFileOf;
  // The sessions that are open, in the program's order, and the full path of one's file.
  std::function<std::vector<void*>()> openSessions;
  std::function<std::string(void* ctx)> sessionPath;
  // The Session Properties sheet over a session file (saved on OK): 1 for OK. Unset, the
  // phonebook opens the file in a context of its own and shows the sheet.
  std::function<int(const std::string& path)> editProperties;
};
SessionChooserHooks& sessionChooserHooks();

int fdlgOpenSession(QWidget* owner);
int fdlgOpenSessionAsNew(QWidget* owner);
int fdlgDeleteSession(QWidget* owner);
int fdlgOpenSessionAndCommand(QWidget* owner, int command);
// Deletes a session file and, when the user asked, its backscroll file: only a backscroll
// file inside the data folder or the session's own folder is deleted.
bool fdlgDeleteSessionFiles(const std::string& sessionPath, bool withBackscroll);
// The real path of the backscroll file a session file names (item 408, relative to the
// session's folder) when it may be deleted with the session: inside the data folder or the
// session's own folder, and neither a session file nor the program profile. Empty otherwise.
std::string fdlgBackscrollTarget(const std::string& sessionPath, const std::string& name);
bool fdlgIsReservedSession(const std::string& path);

// The script choosers share the last script folder: each starts there (else in the folder
// of the context's session file), remembers the folder of the file chosen, then acts on it.
// They answer 1 when a file was chosen and handed on, 0 when nothing was chosen.
std::string& fdlgLastScriptFolder();
int fdlgRunScript(QWidget* owner, void* context, const std::string& contextFolder);
// Compiles a script source (".qbs") or a script project (".qbp"); any other file is ignored
// (answers 0).
int fdlgCompileScript(QWidget* owner, void* context, const std::string& contextFolder);
int fdlgEditScript(QWidget* owner, void* context, const std::string& contextFolder);
int fdlgNewScriptFile(QWidget* owner, void* context, const std::string& contextFolder);
int fdlgNewScriptProject(QWidget* owner, void* context, const std::string& contextFolder);

// The multi-file picker of the usage log: a file browser whose "&Add" button puts the
// chosen files in list "1510"; "&Remove" ("1513") takes the selected entries out and "OK"
// ("1511") hands the list over. Run modally: on OK *entries holds the new array; on cancel,
// or when the array cannot be made (reported), *entries is left as it was.
class CMultiFileDialog;
int fdlgRunMultiFileDialog(QWidget* parent, std::vector<LogFileEntry>* entries);

}  // namespace shell
