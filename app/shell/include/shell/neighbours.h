// What the shell needs of the subsystems that come later (terminal window, phonebook,
// settings dialogs, automation and script host, RIPscrip): one table of entry points. Each
// starts as the least stand-in, and the subsystem installs its own when it exists. Tests
// replace them to record the order of calls.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class QMdiSubWindow;

namespace shell {

struct Neighbours {
  // Terminal window (0.6).
  std::function<void()> viewInitModule;                 // the session view's start-up hook
  std::function<void*()> hotkeyGetTable;                // the hot-key table (22 entries)
  std::function<bool(void* ctx, uint16_t keyCode)> kbmIsMapped;
  std::function<uint16_t(void* ctx, uint16_t keyCode)> kbmRunMappedKey;
  std::function<bool(uint16_t keyCode)> temuIsEmulationKey;
  // Phonebook (0.7): creates the phonebook window in the frame's MDI area.
  std::function<QMdiSubWindow*(QWidget* mdiArea)> createPhonebookWindow;
  std::function<void()> phonebookRefresh;
  std::function<void()> phonebookKeepInside;
  // The phonebook document goes with the program's end (after the frame and its windows).
  std::function<void()> phonebookDestroy;
  // Settings (0.8).
  std::function<int(int mode)> gdefRunWizard;
  std::function<int(int page)> propShowProgramProperties;
  // The Session Properties sheet: (save-on-OK, context, start page, new-session flag) -> 1 for OK.
  std::function<int(int saveOnOk, void* ctx, int startPage, int newSession)> propShowSessionProperties;
  // Names a session: (context, new flag, title, path) -> 1 when named.
  std::function<int(void* ctx, int isNew, const std::string& title, const std::string& path)> propRenameSession;
  // Names and saves a session file (with the Save As box when interactive); 0 when nothing was saved.
  std::function<int(void* ctx, int interactive)> propSaveSessionAs;
  std::function<int(int direct)> propShowDialingProperties;
  std::function<int(int)> propShowModemSetup;
  // The settings dialog of a transfer protocol: (owner, context, flag, protocol code) -> dialog result.
  std::function<int(QWidget* owner, void* ctx, int flag, int protocol)> xferShowProtocolSettings;
  // Automation and scripts (0.9).
  std::function<bool()> ddeCreateListenWindow;
  std::function<void()> ddeCloseAllConversations;
  // The automation objects on the session bus: started beside the DDE listener (with whether the
  // bus started the program), stopped first at exit.
  std::function<bool(bool startedByBus)> busStart;
  std::function<void()> busStop;
  std::function<bool()> scriptHostStart;
  std::function<void()> scriptHostStop;
  std::function<bool()> mailboxCreate;  // the "CommObj" mailbox (5.107)
  std::function<void()> mailboxFree;
  std::function<void()> mailboxPoll;
  std::function<void()> omYieldLock;
  std::function<int()> reopenSessions;  // 5.106
  std::function<int()> saveOpenSessions;
  std::function<int(const char* file)> runStartupProgram;
  // The files of the command line, one argument a file.
  std::function<int(const std::vector<std::string>& files)> runCommandLineFiles;
  std::function<int(void* ctx, const std::string& path)> runScriptOrProgram;
  // Compiles a script source (a script job with messages on) or a script project owned by
  // the context; answers non-zero when it compiled.
  std::function<int(void* ctx, const std::string& path, bool project)> scriptCompile;
  // Opens a file for editing (5.104).
  std::function<int(void* ctx, const std::string& path)> sessEditFile;
  std::function<int(void* ctx, uint32_t which, bool prompt, char* buf, size_t size)> learnGetLogonValue;
  // Opening sessions (5.105): (path, title, connect) -> context or null.
  std::function<void*(const std::string& path, const std::string& title, bool connect)> sessOpen;
  // Dropped files: each session file among them opens and connects; answers how many opened.
  std::function<int(const std::vector<std::string>& files)> sessOpenDroppedSessions;
  // The fax manager's port: when its return timer runs it is stopped and the fax manager
  // resumes (before the fax manager is started).
  std::function<void()> faxResumeIfWaiting;
  // What the object model's messages to the frame need (the automation layer fills them).
  std::function<intptr_t(uintptr_t w, intptr_t request)> omForwardToSession;  // 1733
  std::function<QMdiSubWindow*(void* session)> omSessionFrame;                // 1735-1737
  std::function<intptr_t(const char* entry)> omSessionProperties;             // 1738
  std::function<intptr_t(void* context)> omReloadPhonebook;                   // 1742
  std::function<intptr_t(void* request)> omStartSend;                         // 1743
};

// The request of the logon-value message (1746): filled by the caller, the text comes back
// in its buffer.
struct OmLogonRequest {
  void* session = nullptr;
  uint32_t kind = 0;    // 1 full name, 2 user id, 3 password
  uint32_t prompt = 0;  // ask when the value is empty
  uint32_t size = 0;    // of buffer
  char* buffer = nullptr;
};

Neighbours& neighbours();
void resetNeighbours();  // back to the stand-ins
// Whether the script host has replaced its stand-ins (running and compiling scripts): the
// commands that reach them are disabled until then.
bool scriptHostInstalled();

}  // namespace shell
