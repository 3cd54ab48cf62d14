/*
 * Asks the user for files, folders, sessions and scripts, and carries out the command that goes
 * with the choice. The choosers build a FileDialogRequest, pass it through runDialog to the
 * installed runner or the Qt dialog, and return malloc'd strings that the caller must free. The
 * session commands check the path, then act through sessionChooserHooks; the script commands go
 * through neighbours and share one remembered folder. Cancelling gives null from a chooser and 0
 * from a command.
 */
#include "shell/filedlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/msgbox.h"
#include "shell/globals.h"
#include "shell/neighbours.h"
#include "shell/prefs.h"
#include "utility/filesys.h"
#include "ztutil/errorreport.h"
#include "ztutil/list.h"
#include "ztutil/texts.h"

namespace shell {
namespace {

FileDialogRunner g_runner;

// Shows the Qt dialog and returns the chosen paths, or an empty list on cancel. folderOnly takes
// precedence over multi, and of the flags just OFN_FILEMUSTEXIST is looked at, when neither is
// set.
QStringList qtRunner(const FileDialogRequest& r) {
  QFileDialog d(r.owner, r.title, r.folder, r.filter);
  d.setObjectName("ZTFileDialog");
  if (r.folderOnly) {
    d.setFileMode(QFileDialog::Directory);
    d.setOption(QFileDialog::ShowDirsOnly);
  } else if (r.multi) {
    d.setFileMode(QFileDialog::ExistingFiles);
  } else {
    d.setFileMode((r.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  }
  d.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving must accept a name that does not exist yet, so this replaces the file mode chosen
  // above. The overwrite question stays on.
  if (r.save) {
    d.setFileMode(QFileDialog::AnyFile);
    d.setOption(QFileDialog::DontConfirmOverwrite, false);
  }
  if (!r.defaultExt.isEmpty()) d.setDefaultSuffix(r.defaultExt);
  if (d.exec() != QDialog::Accepted) return {};
  return d.selectedFiles();
}

QStringList runDialog(const FileDialogRequest& r) { return g_runner ? g_runner(r) : qtRunner(r); }

// Uses malloc because the results are released with std::free. Returns null when memory runs out.
char* dupString(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (!p) return nullptr;
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Fills in what the choosers share. A null or empty title, folder or filter is replaced by a stock
// text or g_startFolder.
FileDialogRequest makeRequest(QWidget* owner, const char* title, const char* folder, const char* filter) {
  FileDialogRequest r;
  r.owner = owner;
  r.title = title && *title ? QString::fromUtf8(title) : QString::fromUtf8(ztutil::utilText(3416));
  std::string f = folder && *folder ? folder : g_startFolder;
  // Drops one trailing slash, but leaves the root folder "/" as it is.
  if (f.size() > 1 && f.back() == '/') f.pop_back();
  r.folder = QString::fromStdString(f);
  bool given = filter && *filter;
  r.filter = fdlgQtFilter(QString::fromUtf8(given ? filter : ztutil::utilText(594)));
  // The default extension comes from the caller's own filter; the stock filter sets none.
  if (given) r.defaultExt = QString::fromStdString(fdlgFilterExtension(filter));
  return r;
}

}  // namespace

void fdlgSetRunner(FileDialogRunner runner) { g_runner = std::move(runner); }
QStringList fdlgRun(const FileDialogRequest& request) { return runDialog(request); }

// Takes the text between the first dot and the next closing bracket: "Logs (*.log)|*.log" gives
// "log". Without a dot the result is empty, and it is cut at 256 characters.
std::string fdlgFilterExtension(const std::string& filter) {
  auto dot = filter.find('.');
  if (dot == std::string::npos) return {};
  auto end = filter.find(')', dot + 1);
  std::string ext = filter.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
  if (ext.size() > 256) ext.resize(256);
  return ext;
}

// Buffer form of the above. The result is cut to outSize - 1 and terminated; a null filter gives
// an empty string, and a null or zero-sized buffer is left alone.
char* fdlgFilterExtension(const char* filter, char* out, size_t outSize) {
  if (!out || outSize == 0) return out;
  std::string e = filter ? fdlgFilterExtension(std::string(filter)) : std::string();
  size_t n = std::min(e.size(), outSize - 1);
  std::memcpy(out, e.data(), n);
  out[n] = 0;
  return out;
}

// Turns "description|patterns" pairs into Qt's form. "Logs (*.log)|*.log;*.txt" becomes "Logs
// (*.log *.txt)": the bracketed part of the description is dropped because Qt reads the patterns
// from the brackets. Pairs are joined with ";;", and a last part without a partner is ignored.
QString fdlgQtFilter(const QString& filter) {
  QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) continue;
    QString pats = parts[i + 1];
    pats.replace(';', ' ');
    QString desc = parts[i];
    out << (desc.contains('(') ? desc.section('(', 0, 0).trimmed() : desc) + " (" + pats + ")";
  }
  return out.join(";;");
}

// Returns the first chosen path as a malloc'd string, or null when nothing was chosen.
char* fdlgChooseFileEx(QWidget* owner, const char* title, const char* folder, const char* filter, uint32_t flags) {
  FileDialogRequest r = makeRequest(owner, title, folder, filter);
  r.flags = flags;
  QStringList got = runDialog(r);
  if (got.isEmpty() || got.first().isEmpty()) return nullptr;
  return dupString(got.first().toStdString());
}

char* fdlgChooseFile(QWidget* owner, const char* title, const char* folder, const char* filter) {
  return fdlgChooseFileEx(owner, title, folder, filter, 0);
}

// Returns a null-terminated array whose first element is the folder with a slash, followed by bare
// file names. Choosing /a/x.log and /a/y.log gives "/a/", "x.log", "y.log". The folder is taken
// from the first path. Release the array with fdlgFreeFiles.
char** fdlgChooseFiles(QWidget* owner, const char* title, const char* folder, const char* filter) {
  FileDialogRequest r = makeRequest(owner, title, folder, filter);
  r.multi = true;
  QStringList got = runDialog(r);
  if (got.isEmpty()) return nullptr;
  std::string dir = QFileInfo(got.first()).absolutePath().toStdString();
  std::vector<std::string> names = {dir + (dir.size() && dir.back() == '/' ? "" : "/")};
  for (const auto& g : got) names.push_back(QFileInfo(g).fileName().toStdString());
  // The extra zeroed slot ends the array. Zeroing also lets fdlgFreeFiles stop at the right place
  // when the loop below fails half way.
  auto** arr = static_cast<char**>(std::calloc(names.size() + 1, sizeof(char*)));
  if (!arr) return nullptr;
  for (size_t i = 0; i < names.size(); ++i) {
    arr[i] = dupString(names[i]);
    if (!arr[i]) {
      // Out of memory is an error, never an OK with fewer files.
      fdlgFreeFiles(arr);
      ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 257, ztutil::utilErrorText(262, nullptr).c_str());
      return nullptr;
    }
  }
  return arr;
}

void fdlgFreeFiles(char** files) {
  if (!files) return;
  for (char** p = files; *p; ++p) std::free(*p);
  std::free(files);
}

// The unnamed pointer argument is ignored. The folder comes back as the dialog gives it, with no
// slash added, and the caller frees it.
char* fdlgChooseFolder(QWidget* owner, void*, const char* folder) {
  FileDialogRequest r;
  r.owner = owner;
  r.title = QString::fromUtf8(ztutil::utilText(3417));
  r.folder = QString::fromStdString(folder && *folder ? folder : g_startFolder);
  r.folderOnly = true;
  QStringList got = runDialog(r);
  if (got.isEmpty() || got.first().isEmpty()) return nullptr;
  return dupString(got.first().toStdString());
}

// Splits the text of a file name box into names, with the folder, slash added, as element 0. In
// explorer mode, "a b.txt" "c.txt" in quotes gives two names, while text that starts without a
// quote is one name, blanks included. In the other mode blanks separate names.
std::vector<std::string> fdlgCollectNames(const std::string& folder, const std::string& text, bool explorer) {
  std::vector<std::string> out;
  out.push_back(folder.empty() || folder.back() == '/' ? folder : folder + "/");
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) {
      out.emplace_back();  // text that ends in blanks gives one empty name
      break;
    }
    if (explorer) {
      if (text[i] == '"') {
        size_t j = text.find('"', i + 1);
        if (j == std::string::npos) {
          // Without a closing quote the rest of the text is the name.
          out.push_back(text.substr(i + 1));
          break;
        }
        out.push_back(text.substr(i + 1, j - i - 1));
        i = j + 1;
      } else {
        out.push_back(text.substr(i));
        break;
      }
    } else {
      size_t j = text.find(' ', i);
      out.push_back(text.substr(i, j == std::string::npos ? std::string::npos : j - i));
      if (j == std::string::npos) break;
      i = j;
    }
  }
  return out;
}

bool MultiFileList::add(const std::string& path) {
  // A path is a duplicate only when it is the same name, not when it starts another.
  for (const auto& e : entries_)
    if (e == path) return false;
  entries_.push_back(path);
  return true;
}

// An index past the end returns false and changes nothing.
bool MultiFileList::removeAt(size_t index) {
  if (index >= entries_.size()) return false;
  entries_.erase(entries_.begin() + long(index));
  return true;
}

// Adds to what the list already holds. Going through add() drops duplicates, and the session file
// is preferred when an entry has both names.
void MultiFileList::fillFrom(const std::vector<LogFileEntry>& existing) {
  for (const auto& e : existing) add(e.sessionFile.empty() ? e.otherFile : e.sessionFile);
}

// Builds the entries in a local vector and moves them to *out at the end, so a failure leaves the
// caller's data untouched.
bool MultiFileList::makeEntries(std::vector<LogFileEntry>* out, size_t maxEntries) const {
  if (!out) return false;
  std::vector<LogFileEntry> made;
  try {
    // Too many entries take the same path as a failed allocation, so both give the same report.
    if (entries_.size() > maxEntries) throw std::bad_alloc();
    made.resize(entries_.size());
  } catch (const std::bad_alloc&) {
    // A failed allocation is reported, and the caller's array stays as it was.
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 257, ztutil::utilErrorText(262, nullptr).c_str());
    return false;
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string& t = entries_[i];
    auto dot = t.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : t.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The extension was lowered above, so "/a/Home.ZTS" also counts as a session file.
    if (ext == ".zts")
      made[i].sessionFile = t;
    else
      made[i].otherFile = t;
  }
  *out = std::move(made);
  return true;
}

// One shared set of callbacks for the session commands. They test a hook before calling it, so one
// that is not set is skipped.
SessionChooserHooks& sessionChooserHooks() {
  static SessionChooserHooks h;
  return h;
}

// The reserved session is the file in the data folder whose name is text 515. flSamePath does the
// comparison, and 1 means the same file.
bool fdlgIsReservedSession(const std::string& path) {
  std::string reserved = g_dataFolder;
  if (reserved.empty() || reserved.back() != '/') reserved += '/';
  reserved += ztutil::utilText(515);
  return utility::flSamePath(nullptr, path, reserved) == 1;
}

namespace {

// Starts in the first phonebook folder, without its trailing blanks, or in g_startFolder when that
// is empty.
std::string sessionStartFolder() {
  std::string first = ztutil::listItemText(g_pbFolders, 0);
  while (!first.empty() && first.back() == ' ') first.pop_back();
  return first.empty() ? g_startFolder : first;
}

char* chooseSession(QWidget* owner, uint32_t titleText, bool mustExist) {
  return fdlgChooseFileEx(owner, ztutil::utilText(titleText), sessionStartFolder().c_str(), ztutil::utilText(574),
                          mustExist ? OFN_FILEMUSTEXIST : 0);
}

// Reports the refusal itself; the caller just has to stop when this returns true.
bool refuseReserved(const std::string& path) {
  if (!fdlgIsReservedSession(path)) return false;
  ztutil::utilErrorReport(0, plat::MB_ICONEXCLAMATION, 1034);
  return true;
}

// Tests for a path strictly below the folder. The added slash keeps "/data" from matching
// "/database/x". The comparison is plain text, so both paths must be resolved beforehand.
bool inside(const std::string& path, const std::string& folder) {
  // canonicalFilePath gives an empty string for a folder that does not exist. Without this test it
  // would turn into "/" and match every absolute path.
  if (folder.empty()) return false;
  std::string f = folder.back() == '/' ? folder : folder + "/";
  return path.size() > f.size() && path.compare(0, f.size(), f) == 0;
}

}  // namespace

int fdlgOpenSession(QWidget* owner) {
  if (g_helpContext == 53307) return 0;
  char* p = chooseSession(owner, 579, true);
  if (!p) return 0;
  std::string path = p;
  std::free(p);
  if (refuseReserved(path)) return 0;
  auto& h = sessionChooserHooks();
  // A session that is already open is brought forward instead of being opened a second time.
  if (void* ctx = h.findOpenSession ? h.findOpenSession(path) : nullptr) {
    if (h.activateSession) h.activateSession(ctx);
    return 1;
  }
  prefsOfferPbFolder(path);
  return h.openSession && h.openSession(path, false) ? 1 : 0;
}

// Passes true to openSession and, unlike fdlgOpenSession, does not look for an already open
// session or test for the reserved one.
int fdlgOpenSessionAsNew(QWidget* owner) {
  char* p = chooseSession(owner, 580, true);
  if (!p) return 0;
  std::string path = p;
  std::free(p);
  prefsOfferPbFolder(path);
  auto& h = sessionChooserHooks();
  return h.openSession && h.openSession(path, true) ? 1 : 0;
}

// Finds or opens the session, then posts the command to it. The result tells whether there is a
// session, not whether the command was carried out.
int fdlgOpenSessionAndCommand(QWidget* owner, int command) {
  char* p = chooseSession(owner, 579, false);
  if (!p) return 0;
  std::string path = p;
  std::free(p);
  if (refuseReserved(path)) return 0;
  auto& h = sessionChooserHooks();
  void* ctx = h.findOpenSession ? h.findOpenSession(path) : nullptr;
  if (ctx && h.activateSession) h.activateSession(ctx);
  if (!ctx && h.openSession) ctx = h.openSession(path, false);
  if (ctx && h.postCommand) h.postCommand(ctx, command);
  return ctx ? 1 : 0;
}

// Returns the resolved path of the backscroll file to delete, or an empty string when it must be
// kept. A relative name counts from the session's folder: "../x.log" for /s/home.zts lies outside
// /s, so it is refused unless the data folder contains it.
std::string fdlgBackscrollTarget(const std::string& sessionPath, const std::string& name) {
  if (name.empty()) return {};
  std::string sessionFolder = QFileInfo(QString::fromStdString(sessionPath)).absolutePath().toStdString();
  std::string bsf = name.front() == '/' ? name : sessionFolder + "/" + name;
  // Resolved real paths, so neither ".." nor a link leads out of the folders.
  std::string real = QFileInfo(QString::fromStdString(bsf)).canonicalFilePath().toStdString();
  std::string data = QFileInfo(QString::fromStdString(g_dataFolder)).canonicalFilePath().toStdString();
  std::string own = QFileInfo(QString::fromStdString(sessionFolder)).canonicalFilePath().toStdString();
  // Only a backscroll file inside the data folder or the session's folder is deleted:
  // a shared session file must not make us delete files elsewhere.
  if (real.empty() || !(inside(real, data) || inside(real, own))) return {};
  // Nor may it name a session file or the program profile.
  QString suffix = QFileInfo(QString::fromStdString(real)).suffix();
  if (suffix.compare("zts", Qt::CaseInsensitive) == 0) return {};
  if (!data.empty() && utility::flSamePath(nullptr, real, data + "/TELVANE.PRF") == 1) return {};
  // Catches a session whose own file does not end in .zts, which the suffix test would miss.
  if (utility::flSamePath(nullptr, real, sessionPath) == 1) return {};
  return real;
}

// Finds the backscroll file through the session path before the session itself is deleted. The
// result reflects the session file alone, and the phonebook is refreshed even if that deletion
// failed.
bool fdlgDeleteSessionFiles(const std::string& sessionPath, bool withBackscroll) {
  if (withBackscroll && sessionChooserHooks().backscrollFileOf) {
    std::string real = fdlgBackscrollTarget(sessionPath, sessionChooserHooks().backscrollFileOf(sessionPath));
    if (!real.empty()) utility::flDeleteFile(real);
  }
  bool ok = utility::flDeleteFile(sessionPath) == 0;
  if (neighbours().phonebookRefresh) neighbours().phonebookRefresh();
  return ok;
}

int fdlgDeleteSession(QWidget* owner) {
  char* p = chooseSession(owner, 581, false);
  if (!p) return 0;
  std::string path = p;
  std::free(p);
  if (refuseReserved(path)) return 0;
  // Cancel here stops everything, while the second question just decides about the backscroll
  // file: answering No still deletes the session.
  if (ztutil::utilErrorReport(0, plat::MB_OKCANCEL | plat::MB_ICONQUESTION, 3085) != plat::IDOK) return 0;
  int second = ztutil::utilErrorReport(0, plat::MB_YESNO | plat::MB_ICONEXCLAMATION, 597);
  return fdlgDeleteSessionFiles(path, second == plat::IDYES) ? 1 : 0;
}

std::string& fdlgLastScriptFolder() {
  static std::string s;
  return s;
}

namespace {

// Runs a script chooser and remembers the chosen file's folder; empty when nothing was chosen.
std::string chooseScript(QWidget* owner, uint32_t title, uint32_t filter, uint32_t flags, const std::string& contextFolder) {
  // The folder of the last chosen script wins over the context's folder.
  std::string start = fdlgLastScriptFolder().empty() ? contextFolder : fdlgLastScriptFolder();
  char* p = fdlgChooseFileEx(owner, ztutil::utilText(title), start.c_str(), ztutil::utilText(filter), flags);
  if (!p) return {};
  std::string path = p;
  std::free(p);
  auto slash = path.find_last_of('/');
  fdlgLastScriptFolder() = slash == std::string::npos ? std::string() : path.substr(0, slash);
  return path;
}

std::string lowerExtension(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name: "/a.b/run" has no extension,
  // "/a/Run.QBS" gives ".qbs".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Shared by the edit and new commands, which differ in title, filter and flags. Returns 1 once a
// file was chosen, even when no editor hook is set.
int editScript(QWidget* owner, void* context, const std::string& contextFolder, uint32_t title, uint32_t filter,
               uint32_t flags) {
  std::string path = chooseScript(owner, title, filter, flags, contextFolder);
  if (path.empty()) return 0;
  if (neighbours().sessEditFile) neighbours().sessEditFile(context, path);
  return 1;
}

}  // namespace

int fdlgRunScript(QWidget* owner, void* context, const std::string& contextFolder) {
  std::string path = chooseScript(owner, 562, 563, 0, contextFolder);
  if (path.empty()) return 0;
  neighbours().runScriptOrProgram(context, path);
  return 1;
}

int fdlgCompileScript(QWidget* owner, void* context, const std::string& contextFolder) {
  std::string path = chooseScript(owner, 602, 610, 0, contextFolder);
  if (path.empty()) return 0;
  std::string ext = lowerExtension(path);
  if (ext != ".qbs" && ext != ".qbp") return 0;  // neither a script source nor a project
  // The last argument is true for a .qbp project and false for a .qbs source.
  if (neighbours().scriptCompile) neighbours().scriptCompile(context, path, ext == ".qbp");
  return 1;
}

int fdlgEditScript(QWidget* owner, void* context, const std::string& contextFolder) {
  return editScript(owner, context, contextFolder, 602, 603, OFN_FILEMUSTEXIST);
}

// With flags 0 the dialog also accepts the name of a file that does not exist yet, unlike
// fdlgEditScript.
int fdlgNewScriptFile(QWidget* owner, void* context, const std::string& contextFolder) {
  return editScript(owner, context, contextFolder, 777, 603, 0);
}

int fdlgNewScriptProject(QWidget* owner, void* context, const std::string& contextFolder) {
  return editScript(owner, context, contextFolder, 778, 607, 0);
}

}  // namespace shell
