// The session's terminal object until the terminal window takes over: the terminal settings of
// the session file, the emulation started in the engine, the settings applied, the jump scroll
// and backscroll size handed on, and the screen's text read back for whoever asks.
#pragma once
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
};

// Made with the context (settings loaded from its file); null for a light context.
std::unique_ptr<TerminalStandIn> termCreate(SessionContext& c);
// The emulation's name from the settings ("TTY" when none is named), started in the engine: 1 done.
int termStartEmulation(SessionContext& c);
// Applies the working settings to the engine (1/14): 1 done; the committed ones then equal them.
int termApplySettings(SessionContext& c);
int termSetJumpScroll(SessionContext& c, int lines);
int termSetBackscrollSize(SessionContext& c, uint32_t characters);
// The screen's size (1/1) and its rows as text (1/2, from the engine's published copy).
bool termScreenSize(SessionContext& c, int* rows, int* columns);
std::vector<std::string> termScreenRows(SessionContext& c);

}  // namespace session
