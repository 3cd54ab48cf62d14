// The Application and Phonebook members.
#include <unistd.h>

#include <sys/stat.h>

#include "om/lock.h"
#include "om/model.h"
#include "session/context.h"
#include "session/record.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/prefs.h"
#include "ztmutili/settings.h"

namespace automation {
namespace {

// Carries out the Application and Phonebook calls of the object model. Sizing, reloading and view
// requests go through toUi to the user-interface thread, while sleeping, saving, starting a script
// and the version and path answers are handled on the calling thread. Calls that do work store
// TV_ERR_OK first and overwrite it on failure; omErrorOf picks the object's own word or the
// program-wide one. Phonebook views travel as mode words, converted by a pair of functions on the
// way out and back.
session::SessionContext* sessionOf(ScriptThreadNode* node) {
  session::SessionContext* c = node ? node->session : nullptr;
  return (c && !c->programContext) ? c : nullptr;
}

// A folder can pass the R_OK test too, so the regular-file check is what keeps folders out.
bool readableFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// Whether the run will find a readable file: an absolute name as it stands, else in the
// session's folder, the data folder or the program folder (the folders the run searches).
bool runFindsFile(const std::string& name, session::SessionContext* c) {
  if (name.empty()) return false;
  if (name[0] == '/') return readableFile(name);
  std::vector<std::string> folders;
  if (c && c->record && !c->record->folder.empty()) folders.push_back(c->record->folder);
  folders.push_back(shell::g_dataFolder);
  folders.push_back(shell::g_programFolder);
  for (const std::string& f : folders) {
    // back() needs a non-empty string, and joining an empty folder would search from the root.
    if (f.empty()) continue;
    if (readableFile(f.back() == '/' ? f + name : f + "/" + name)) return true;
  }
  return false;
}

// A request to the user-interface thread that answers -14 when it was not processed.
bool toUi(int32_t& error, uint32_t msg, uintptr_t w, intptr_t l, intptr_t* answer = nullptr) {
  if (omCallUiThread(msg, w, l, answer)) return true;
  // The error is written only on failure, so callers must store TV_ERR_OK before they call.
  error = TV_ERR_OPERATION_FAILED;
  return false;
}

}  // namespace

// Returning a reference lets one body serve both the object's member and its twin without an
// object.
int32_t& omErrorOf(AppObject* app) { return app ? app->error : omProgramError(); }

void appTelvaneSleep(AppObject* app, int32_t ms, ScriptThreadNode* node) {
  omErrorOf(app) = TV_ERR_OK;
  // Negative times become 0 before the cast; -1 would otherwise turn into 4294967295 ms.
  omSleep(ms < 0 ? 0 : uint32_t(ms), node);
}

void appSizeTelvane(AppObject* app, int16_t how) {
  int32_t& e = omErrorOf(app);
  e = TV_ERR_OK;
  if (how < 1 || how > 4) {
    e = TV_ERR_BAD_PARAM;
    return;
  }
  toUi(e, shell::WM_OM_SIZE_MAIN, uintptr_t(how), 0);
}

void appReloadPhonebook(AppObject* app) {
  int32_t& e = omErrorOf(app);
  e = TV_ERR_OK;
  toUi(e, shell::WM_OM_RELOAD_PHONEBOOK, 0, reinterpret_cast<intptr_t>(session::sessProgramContext()));
}

void appSavePhonebook(AppObject* app) {
  omErrorOf(app) = TV_ERR_OK;
  if (shell::g_prefs && shell::g_profileHandle) shell::prefsSave(shell::g_prefs, *shell::g_profileHandle);
}

std::string appTelvaneVersion(AppObject* app) {
  omErrorOf(app) = TV_ERR_OK;
  return "7.0";
}

void appMenuString(AppObject*, const char*) {}

void appRunScript(AppObject* app, const char* file, ScriptThreadNode* node) {
  int32_t& e = omErrorOf(app);
  e = TV_ERR_OK;
  // A null name becomes empty, which runFindsFile refuses, so it ends as
  // TV_ERR_CANNOT_ACCESS_FILE.
  const std::string name = file ? file : "";
  session::SessionContext* c = sessionOf(node);
  // The name is looked for where the run looks for it, not only in the current folder.
  if (!runFindsFile(name, c)) {
    e = TV_ERR_CANNOT_ACCESS_FILE;
    return;
  }
  auto& run = shell::neighbours().runScriptOrProgram;
  // The file is known to be readable by now, so a 0 from the run is reported as a wrong file type.
  if (!run || run(c, name) == 0) e = TV_ERR_WRONG_FILE_TYPE;
}

std::string appExePath(AppObject* app) {
  omErrorOf(app) = TV_ERR_OK;
  DString v;
  duReadString(v, DU_TEXT_TYPE, 24908, 24909);
  std::string s = v.str();
  // Without the setting the program's own folder is the answer.
  if (s.empty() || s == "\\" || s == "/") s = shell::g_programFolder;
  return s;
}

// No accepted view has the word 0, so 0 can stand for a refusal.
uint32_t pbViewWord(int16_t view) {
  switch (view) {
    case 1: return 0x1000;
    case 2: return 0x5000;
    case 3: return 0x4000;
    case 6: return 0x2000;
    case 7: return 0x3000;
    default: return 0;
  }
}

// Only the low 16 bits count. View 2 goes out as 0x5000 and comes back as 2; 0x3000 and unlisted
// words read as 7.
int16_t pbViewFromWord(uint32_t word) {
  switch (word & 0xFFFF) {
    case 0x1000: return 1;
    case 0x5000: return 2;
    case 0x4000: return 3;
    case 0x6000: return 5;
    case 0x2000: return 6;
    default: return 7;
  }
}

void pbSizePhonebook(PhonebookObject* pb, int16_t how) {
  pb->error = TV_ERR_OK;
  if (how < 1 || how > 3) {
    pb->error = TV_ERR_BAD_PARAM;
    return;
  }
  toUi(pb->error, shell::WM_OM_SIZE_PHONEBOOK, uintptr_t(how), 0);
}

int16_t pbGetView(PhonebookObject* pb) {
  pb->error = TV_ERR_OK;
  intptr_t word = 0;
  // pbViewFromWord gives no 0, so a 0 here means only that the request failed.
  if (!toUi(pb->error, shell::WM_OM_GET_PHONEBOOK_VIEW, 0, 0, &word)) return 0;
  return pbViewFromWord(uint32_t(word) & 0xFFFF);
}

void pbSetView(PhonebookObject* pb, int16_t view) {
  pb->error = TV_ERR_OK;
  uint32_t word = pbViewWord(view);
  if (!word) {
    pb->error = TV_ERR_BAD_PARAM;
    return;
  }
  toUi(pb->error, shell::WM_OM_SET_PHONEBOOK_VIEW, word, 0);
}

}  // namespace automation
