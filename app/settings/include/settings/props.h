// Session Properties: the sheet of seven pages that edits one open session, the naming of a
// session (rename, Save As and its file name), the transfer protocol table the transfer
// dialogs share, and the install step that hands these entries to the shell.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace session {
struct SessionContext;
}

namespace settings {

// 1 while the sheet runs modally (the session frame refuses to close meanwhile).
extern int g_sessionPropsOpen;

// Runs the sheet: 1 for OK, 2 for Cancel. With saveOnOk the session is saved (modified parts,
// without asking) and its phonebook entry rebuilt after OK, and after Cancel when a page was
// applied with Apply Now.
int propShowSessionProperties(int saveOnOk, session::SessionContext* c, int startPage, int newSession);
int propEditSession(int saveOnOk, session::SessionContext* c, int newSession);
// Gives the session a new name without the sheet: 1 done, 0 refused or failed.
int propRenameSession(int save, session::SessionContext* c, int newSession, const std::string& name,
                      const std::string& unused = {});
// Names and writes the session file (ask: the Save As box): 1 when written under the new name.
int propSaveSessionAs(session::SessionContext* c, int ask);

// The session file name a session name proposes: the characters " * / : < > ? \ | and the
// control characters become "_", blanks are trimmed; an empty result, "." and ".." give the
// plain name "Session".
std::string sessionFileNameFrom(const std::string& sessionName);
// The first free name of NAME.EXT in FOLDER: NAME.EXT, then "NAME (2).EXT", "NAME (3).EXT" ...
std::string freeSessionFileName(const std::string& folder, const std::string& name, const std::string& ext);

// The transfer protocols offered: (message text of the name, engine-link protocol code);
// ended by a row with text 0.
struct ProtocolRow {
  uint16_t text;
  uint16_t code;
};
const ProtocolRow* propProtocolTable();
// On a combo box filled from the table (in table order): 1 when the selected row's protocol
// sends no file names (XMODEM-1K, XMODEM) / takes no file dates (YMODEM, YMODEM-G).
int propIsNamelessProtocol(QWidget* dialog, int comboId);
int propIsDatelessProtocol(QWidget* dialog, int comboId);
int protocolIsNameless(uint32_t code);
int protocolIsDateless(uint32_t code);

// What the pages need of the terminal window and of later dialogs; each starts on the
// session's terminal settings (or does nothing) and is replaced when the owner installs its own.
struct TerminalHooks {
  std::function<std::string(session::SessionContext&)> emulationName;
  std::function<std::vector<std::string>(session::SessionContext&)> emulationNames;
  std::function<int(session::SessionContext&, const std::string&)> setEmulationByName;
  std::function<bool(session::SessionContext&, int* rows, int* cols)> screenSize;
  std::function<int(session::SessionContext&, int rows, int cols)> setScreenSize;
  std::function<int(session::SessionContext&, int lines)> setJumpScroll;
  std::function<int(session::SessionContext&, uint32_t characters)> setBackscrollSize;  // 0 accepted
  std::function<void(session::SessionContext&, int on)> setBackscrollSaveOnClose;
  std::function<int(session::SessionContext&)> applySettings;
  std::function<int(session::SessionContext&)> cancelSettings;
  std::function<int(session::SessionContext&)> trackCursor;
  std::function<void(session::SessionContext&, int on)> setTrackCursor;
  std::function<int(session::SessionContext&)> dblClickAction;
  std::function<void(session::SessionContext&, int)> setDblClickAction;
  std::function<int(session::SessionContext&)> rightClickAction;
  std::function<void(session::SessionContext&, int)> setRightClickAction;
  // Dialogs of other parts (disabled buttons until installed).
  std::function<int(QWidget* parent, session::SessionContext&)> emulationDialog;
  std::function<int(QWidget* parent, session::SessionContext&)> colorDialog;
  std::function<int(QWidget* parent, session::SessionContext&)> fontDialog;
  std::function<int(QWidget* parent, session::SessionContext&)> asciiDialog;
  // Whether the font dialog serves this session (the terminal's font is its window's): null, always.
  std::function<bool(session::SessionContext&)> fontDialogOffered;
};
TerminalHooks& terminalHooks();

// What the sheet needs of the session's document: the title of its windows after a rename.
struct DocumentHooks {
  std::function<void(session::SessionContext&, const std::string& title)> setTitle;
};
DocumentHooks& documentHooks();

// Installs the entries into the shell's neighbours, the session core's parts and the drivers'
// page host; the program hands the sheet to the session document.
void install();

}  // namespace settings
