// The session's terminal object until the terminal window takes over: the terminal settings of
// the session file, the emulation started in the engine, the settings applied, the jump scroll
// and backscroll size handed on, and the screen's text read back for whoever asks.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/context.h"
#include "utility/termset.h"

namespace session {

struct TerminalStandIn {
  TerminalStandIn();
  ~TerminalStandIn();
  TerminalStandIn(const TerminalStandIn&) = delete;
  TerminalStandIn& operator=(const TerminalStandIn&) = delete;
  utility::TerminalSettings settings;
  std::unique_ptr<utility::TermItemStore> store;  // the session file's items
  int32_t runningId = 0;  // the emulation the engine runs (0: none started yet)
};

// Made with the context (settings loaded from its file); null for a light context.
std::unique_ptr<TerminalStandIn> termCreate(SessionContext& c);
// The emulation's name from the settings ("TTY" when none is named), started in the engine: 1 done.
int termStartEmulation(SessionContext& c);
// Applies the working settings to the engine (1/14): 1 done; the committed ones then equal them.
int termApplySettings(SessionContext& c);
int termSetJumpScroll(SessionContext& c, int lines);

// ---- The terminal settings of a session, as its settings dialogs and pages use them ----
// The settings part of the session's terminal object (null without one).
utility::TerminalSettings* termSettings(SessionContext& c);
// What the terminal window does once settings were applied (fonts and cell size, the status
// bar); the terminal object installs it, nothing is called while it is empty.
struct TermApplyHooks {
  std::function<void(SessionContext&)> applied;
};
TermApplyHooks& termApplyHooks();
// Commits the working block and sends it to the engine (1/14), restarting the emulation first
// when the working emulation is not the running one. 1 when applied (also without an engine:
// the committed block reaches it at the next start); 0 without a terminal object, and 0 when
// the restart failed: that is reported and nothing is sent.
int temuApplySettings(SessionContext& c);
// The committed block and the running emulation back into the working copy: 0.
int temuCancelSettings(SessionContext& c);
// Sends request 1/16: the emulation's default tab stops (nothing without an engine). 1 sent.
int temuRestoreDefaultTabs(SessionContext& c);
// Reads the engine's settings block (1/18) into OUT: true when the engine answered.
bool termFetchEngineSettings(SessionContext& c, utility::TermSettingsBlock* out);
// Load, compare, save and revert of the session's terminal settings (0 without a terminal).
bool temuSettingsChanged(SessionContext& c);
int temuSaveSettings(SessionContext& c);
int temuSaveAllSettings(SessionContext& c);
int temuRevertSettings(SessionContext& c);
// Puts the terminal settings into the session's save (the save question, Save, Save As and
// the revert when closing without saving).
void termInstallSessionPart();
int termSetBackscrollSize(SessionContext& c, uint32_t characters);
// The screen's size (1/1) and its rows as text (1/2, from the engine's published copy).
bool termScreenSize(SessionContext& c, int* rows, int* columns);
// ORIGIN, when given, gets the array row that shows as the screen's top row.
std::vector<std::string> termScreenRows(SessionContext& c, int* origin = nullptr);

}  // namespace session
