// The entry points the session frame's command table calls for the Edit, Capture and File
// Print commands: each takes the session and the window that owns what it opens, and answers
// whether it did its work (1) or not (0).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace session {
struct SessionContext;
}

namespace termsvc {

int txtCmdCopy(session::SessionContext& c, QWidget* owner);                 // 33148
int txtCmdCopyToHost(session::SessionContext& c, QWidget* owner);           // 33150
int txtCmdCopyToHostRaw(session::SessionContext& c, QWidget* owner);        // 33151
int txtCmdCopyToHostWithEnter(session::SessionContext& c, QWidget* owner);  // 33152
int txtCmdCopyToFile(session::SessionContext& c, QWidget* owner);           // 33149
int txtCmdCopyToScratchPad(session::SessionContext& c, QWidget* owner);     // 33153
int txtCmdCopyLink(session::SessionContext& c, QWidget* owner);             // 33154
int txtCmdMail(session::SessionContext& c, QWidget* owner);                 // 33155
int txtCmdCopyToPrinter(session::SessionContext& c, QWidget* owner);        // 33156
int txtCmdFindText(session::SessionContext& c, QWidget* owner);             // 33164
int txtCmdPasteFromFile(session::SessionContext& c, QWidget* owner);        // 33166
int txtCmdPaste(session::SessionContext& c, QWidget* owner);                // 33167, 33284 (and WM_PASTE)
int txtCmdPasteToScratchPad(session::SessionContext& c, QWidget* owner);    // 33168
int txtCmdPrint(session::SessionContext& c, QWidget* owner);                // 33178
int captCmdStart(session::SessionContext& c, QWidget* owner);               // 33145
int captCmd(session::SessionContext& c, QWidget* owner, uint32_t command);  // 33142, 33143, 33144, 33146
int tdlgRunAsciiSetup(session::SessionContext& c, QWidget* owner);          // the Terminal page's button

// The scratch pad's send buttons: every line to the host (source 256), each but the last ended
// by CR (crFlag 1) or joined to the next by one blank (crFlag 0); then the pad is emptied and
// `closePad` (the frame's command 33256) runs when given.
int txtSendScratchPad(session::SessionContext& c, int crFlag, const std::function<void()>& closePad = {});
// The scratch pad's selection as text (raw: the lines as they stand), and text put in place of it.
std::string txtGetScratchPadSel(session::SessionContext& c, int keepRaw);
int txtPasteToScratchPad(session::SessionContext& c, const std::string& text);

// Runs the command by its id; 0 for an id that is not one of the above.
int termsvcCommand(session::SessionContext& c, QWidget* owner, uint32_t command);
// Whether the command is enabled now (selection, connection, clipboard, capture state).
bool termsvcCommandEnabled(session::SessionContext& c, uint32_t command);
// Whether mail is offered (xdg-email or sendmail on PATH).
bool termsvcMailOffered();

}  // namespace termsvc
