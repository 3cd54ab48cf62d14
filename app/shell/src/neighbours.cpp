#include "shell/neighbours.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include "platform/window.h"
#include "shell/phonebook_window.h"
#include "shell/prefs.h"
#include "shell/startup.h"

namespace shell {
namespace {

Neighbours standIns() {
  Neighbours n;
  n.viewInitModule = [] {};
  n.hotkeyGetTable = []() -> void* { return nullptr; };
  n.kbmIsMapped = [](void*, uint16_t) { return false; };
  n.kbmRunMappedKey = [](void*, uint16_t k) { return k; };
  n.temuIsEmulationKey = [](uint16_t) { return false; };
  // The area comes as a plain QWidget, so anything other than a QMdiArea gives null and no window.
  // After addSubWindow the MDI area is the parent and owns the window.
  n.createPhonebookWindow = [](QWidget* area) -> QMdiSubWindow* {
    auto* mdi = qobject_cast<QMdiArea*>(area);
    if (!mdi) return nullptr;
    auto* w = new PhonebookWindow;
    mdi->addSubWindow(w);
    return w;
  };
  n.phonebookRefresh = [] {};
  n.phonebookKeepInside = [] {};
  n.phonebookDestroy = [] {};
  n.gdefRunWizard = [](int) { return 1; };
  n.propShowProgramProperties = [](int) { return 0; };
  n.propShowSessionProperties = [](int, void*, int, int) { return 0; };
  n.propRenameSession = [](void*, int, const std::string&, const std::string&) { return 0; };
  n.propSaveSessionAs = [](void*, int) { return 0; };
  n.propShowDialingProperties = [](int) { return 0; };
  n.propShowModemSetup = [](int) { return 0; };
  n.xferShowProtocolSettings = [](QWidget*, void*, int, int) { return 0; };
  n.ddeCreateListenWindow = [] { return true; };
  n.ddeCloseAllConversations = [] {};
  n.busStart = [](bool) { return false; };
  n.busStop = [] {};
  n.scriptHostStart = [] { return true; };
  n.scriptHostStop = [] {};
  n.mailboxCreate = [] { return true; };
  n.mailboxFree = [] {};
  n.mailboxPoll = [] {};
  n.omYieldLock = [] { appYieldObjectModelLock(); };
  n.reopenSessions = [] { return 0; };
  n.saveOpenSessions = [] { return 0; };
  // The start-up program of the preferences (or the file given) goes to the runner.
  n.runStartupProgram = [](const char* file) -> int {
    // A null file means the stored start-up program, while an empty text counts as given and runs
    // nothing. The runner is looked up at call time, and any nonzero result from it becomes 1.
    std::string path = file ? file : (prefsGetStartupProgram() ? *prefsGetStartupProgram() : std::string());
    if (path.empty() || !neighbours().runScriptOrProgram) return 0;
    return neighbours().runScriptOrProgram(nullptr, path) != 0 ? 1 : 0;
  };
  n.runCommandLineFiles = [](const std::vector<std::string>&) { return 0; };
  n.runScriptOrProgram = [](void*, const std::string&) { return 0; };
  n.scriptCompile = [](void*, const std::string&, bool) { return 0; };
  n.sessEditFile = [](void*, const std::string&) { return 0; };
  n.learnGetLogonValue = [](void*, uint32_t, bool, char*, size_t) { return 0; };
  n.sessOpen = [](const std::string&, const std::string&, bool) -> void* { return nullptr; };
  n.sessOpenDroppedSessions = [](const std::vector<std::string>&) { return 0; };
  n.faxResumeIfWaiting = [] {};
  n.omForwardToSession = [](uintptr_t, intptr_t) -> intptr_t {
    // The reply goes out before the return, so a sender waiting on the message is released with 0.
    plat::replyMessage(0);
    return 0;
  };
  n.omSessionFrame = [](void*) -> QMdiSubWindow* { return nullptr; };
  n.omSessionProperties = [](const char*) -> intptr_t { return -14; };  // no phonebook object yet
  n.omReloadPhonebook = [](void*) -> intptr_t {
    if (neighbours().phonebookRefresh) neighbours().phonebookRefresh();
    return 0;
  };
  n.omStartSend = [](void*) -> intptr_t { return 0; };
  return n;
}

}  // namespace

Neighbours& neighbours() {
  static Neighbours n = standIns();
  return n;
}

void resetNeighbours() { neighbours() = standIns(); }

bool scriptHostInstalled() {
  // Each lambda has its own type, and calling standIns() again yields the same types. An untouched
  // slot therefore matches this copy, and both slots must be filled and differ for the answer to
  // be true.
  static const Neighbours stand = standIns();
  const Neighbours& n = neighbours();
  return n.runScriptOrProgram && n.runScriptOrProgram.target_type() != stand.runScriptOrProgram.target_type() &&
         n.scriptCompile && n.scriptCompile.target_type() != stand.scriptCompile.target_type();
}

}  // namespace shell
