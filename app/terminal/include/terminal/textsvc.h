// Terminal text between two positions (screen rows from 1, row 0 the band, backscroll lines
// negative), and text sent to the host through the session's link.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/layout.h"

namespace session {
struct SessionContext;
}

namespace terminal {

// False (no text) when A equals B; lines end with CR, or CR LF with CRLF.
bool txtCopyRange(session::SessionContext& c, TermPos a, TermPos b, bool crlf, std::string* out);
// Clears the view's selection and sends the text through the link as selected text; the
// link's answer (0 accepted), 0 for no text.
int txtSendToHost(session::SessionContext& c, const std::string& text);

// Gives the text services the terminal's own text: a session with a terminal window reads the
// panes' screen, backscroll, selection and scratch pad.
void installTextSource();

// The terminal's pop-up menu (139 with a selection, 138 without): its items as "submenu" ("" at
// the top), text and command (0 a separator), enabled or not as the frame's command table says.
struct PopupItem {
  const char* submenu;
  const char* text;
  uint32_t command;
};
const std::vector<PopupItem>& terminalPopupItems(int menuId);
// Builds the menu for the session (the caller runs it); its commands go to the session frame.
class QMenu* buildTerminalPopup(session::SessionContext& c, int menuId, class QWidget* parent);

}  // namespace terminal
