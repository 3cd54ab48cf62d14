/*
 * Carries out the copy, paste, mail, print, find and capture commands of a terminal session and
 * tells which of them are enabled. termsvcCommand maps a command number to a handler. Most text
 * handlers ask the session's TextSource whether the scratch pad has the focus, take the text from
 * there or from the terminal selection, and pass it to the clipboard, the host, a mail thread or a
 * print job. A nonzero result means the command was carried out. termsvcCommandEnabled reads
 * selection, connection and capture state and changes none of it.
 */
#include "termsvc/entry.h"

#include "session/context.h"
#include "session/record.h"
#include "shell/dialogs.h"
#include "shell/globals.h"
#include "termsvc/clipboard.h"
#include "termsvc/dialogs.h"
#include "termsvc/mail.h"
#include "termsvc/printjob.h"
#include "termsvc/services.h"
#include "ztutil/conn.h"

namespace termsvc {

using session::SessionContext;

namespace {

// True only when there is a connection, the query succeeds and the state is 2. A null connection
// ends the test before the query is made.
bool connected(SessionContext& c) {
  uint16_t state = 0;
  return c.connection && ztutil::cnctGetState(c.connection, &state) == 0 && state == 2;
}

bool hasTerminalSelection(TextSource& s) { return !(s.selectionStart() == s.selectionEnd()); }

// The two offsets may come in either order, so they are compared for inequality rather than for
// which is larger.
bool hasPadSelection(TextSource& s) {
  int a = 0, b = 0;
  s.scratchPadSelection(&a, &b);
  return a != b;
}

// The pad's selected characters as they stand, lines joined by CR LF (the edit control's copy).
std::string padSelectedText(TextSource& s) {
  std::string all;
  std::vector<std::string> lines = s.scratchPadLines();
  // Pad offsets count one character per line break, so the lines are joined by a single LF before
  // the cut and widened to CR LF after it. With lines "ab" and "cd" and offsets 1 and 4, the cut
  // gives "b\nc" and the result is "b\r\nc".
  for (size_t i = 0; i < lines.size(); ++i) all += (i ? "\n" : "") + lines[i];
  int a = 0, b = 0;
  s.scratchPadSelection(&a, &b);
  if (a > b) std::swap(a, b);
  // The start is clamped because substr throws when it lies past the end; a length that runs too
  // far is cut by substr itself.
  std::string sel = all.substr(std::min<size_t>(size_t(a), all.size()), size_t(b - a));
  std::string out;
  for (char ch : sel) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return out;
}

// Sends the pad's or the terminal's selected text to the host. raw matters for the pad only. Empty
// text returns before the Enter, so a lone Enter is not sent. The terminal selection is cleared
// before sending, whatever the host then answers, while the pad's selection stays.
int copyToHost(SessionContext& c, bool raw, bool withEnter) {
  TextSource& s = textSource(c);
  int rc = 0;
  if (s.scratchPadHasFocus()) {
    std::string t = scratchPadSelectionOf(s, raw);
    if (t.empty()) return 0;
    rc = s.sendToHost(t, ztutil::LINK_SRC_TEXT);
  } else {
    std::string t = s.copyRange(s.selectionStart(), s.selectionEnd(), false);
    if (t.empty()) return 0;
    s.clearSelection();
    rc = s.sendToHost(t, ztutil::LINK_SRC_SELECTION);
  }
  if (withEnter) s.sendToHost("\r", ztutil::LINK_SRC_TEXT);
  return rc >= 0 ? 1 : 0;
}

}  // namespace

int txtCmdCopy(SessionContext& c, QWidget* owner) {
  TextSource& s = textSource(c);
  // The pad comes first: while it has the focus, a marked picture or a terminal selection is left
  // alone.
  if (s.scratchPadHasFocus()) return txtPutClipboard(owner, padSelectedText(s));
  // The graphics emulation copies its marked picture instead of text.
  if (s.hasMarkedImage()) return s.copyMarkedImage() ? 1 : 0;
  std::string t = s.copyRange(s.selectionStart(), s.selectionEnd(), true);
  // When the clipboard cannot take it, the selection stays.
  if (t.empty() || !txtPutClipboard(owner, t)) return 0;
  s.clearSelection();
  return 1;
}

int txtCmdCopyToHost(SessionContext& c, QWidget*) { return copyToHost(c, false, false); }
int txtCmdCopyToHostRaw(SessionContext& c, QWidget*) { return copyToHost(c, true, false); }
int txtCmdCopyToHostWithEnter(SessionContext& c, QWidget*) { return copyToHost(c, false, true); }

// The selection is dropped once the dialog has closed, also after a cancel. In the pad it is
// collapsed to the offset b, which leaves the text unchanged.
int txtCmdCopyToFile(SessionContext& c, QWidget* owner) {
  CopyFileDialog d(c, owner);
  int r = shell::uiDoDialog(&d, QStringLiteral("1847"), owner);
  TextSource& s = textSource(c);
  if (s.scratchPadHasFocus()) {
    int a = 0, b = 0;
    s.scratchPadSelection(&a, &b);
    s.selectInScratchPad(b, b);
  } else {
    s.clearSelection();
  }
  return r == 1 ? 1 : 0;
}

// Reads the terminal selection even when the pad has the focus. An empty selection leaves the pad
// untouched.
int txtCmdCopyToScratchPad(SessionContext& c, QWidget*) {
  TextSource& s = textSource(c);
  std::string t = s.copyRange(s.selectionStart(), s.selectionEnd(), true);
  if (t.empty()) return 0;
  s.pasteToScratchPad(t);
  s.clearSelection();
  return 1;
}

int txtCmdCopyLink(SessionContext& c, QWidget* owner) {
  CopyLinkDialog d(c, owner);
  return shell::uiDoDialog(&d, QStringLiteral("1845"), owner) == 1 ? 1 : 0;
}

int txtCmdMail(SessionContext& c, QWidget* owner) {
  TextSource& s = textSource(c);
  std::string t = s.scratchPadHasFocus() ? scratchPadSelectionOf(s, false)
                                         : s.copyRange(s.selectionStart(), s.selectionEnd(), true);
  // A result of 1 means the mail thread was started, not that the mail went out. If it was not
  // started, the terminal selection stays for another try.
  if (t.empty() || !txtMailAsync(owner, &c, std::move(t))) return 0;
  if (!s.scratchPadHasFocus()) s.clearSelection();
  return 1;
}

int txtCmdCopyToPrinter(SessionContext& c, QWidget*) {
  // The job receives its own string, so the selection can be cleared while printing still goes on.
  // It is cleared after a refusal too.
  int r = printToPrinterNow(c);
  textSource(c).clearSelection();
  return r;
}

int txtCmdFindText(SessionContext& c, QWidget* owner) { return findOpenDialog(c, owner) ? 1 : 0; }

int txtCmdPasteFromFile(SessionContext& c, QWidget* owner) {
  PasteFileDialog d(c, owner);
  return shell::uiDoDialog(&d, QStringLiteral("1871"), owner) == 1 ? 1 : 0;
}

int txtCmdPaste(SessionContext& c, QWidget* owner) {
  std::optional<std::string> t = txtGetClipboard(owner);
  if (!t || t->empty()) return 0;
  TextSource& s = textSource(c);
  if (s.scratchPadHasFocus()) {
    s.pasteToScratchPad(*t);
    return 1;
  }
  // Any result that is not negative counts as sent, zero included.
  return s.sendToHost(*t, ztutil::LINK_SRC_PASTE) >= 0 ? 1 : 0;
}

int txtCmdPasteToScratchPad(SessionContext& c, QWidget* owner) {
  std::optional<std::string> t = txtGetClipboard(owner);
  if (!t || t->empty()) return 0;
  textSource(c).pasteToScratchPad(*t);
  return 1;
}

int txtCmdPrint(SessionContext& c, QWidget* owner) { return printSelection(c, owner); }

int captCmdStart(SessionContext& c, QWidget* owner) {
  if (shell::g_helpContext == 53255) return 0;  // already open
  CaptureDialog d(c, owner);
  return shell::uiDoDialog(&d, QStringLiteral("1839"), owner) == 1 ? 1 : 0;
}

int captCmd(SessionContext& c, QWidget*, uint32_t command) { return captControl(c, 0x111, command) != 0 ? 1 : 0; }

int tdlgRunAsciiSetup(SessionContext& c, QWidget* owner) {
  AsciiSetupDialog d(c, owner);
  return shell::uiDoDialog(&d, QStringLiteral("1837"), owner) == 1 ? 1 : 0;
}

// Sends the pad line by line, then empties it and calls closePad if one was given. The last line
// gets no ending, so the host sees no final Enter.
int txtSendScratchPad(SessionContext& c, int crFlag, const std::function<void()>& closePad) {
  TextSource& s = textSource(c);
  std::vector<std::string> lines = s.scratchPadLines();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (i + 1 < lines.size()) {
      // With crFlag, "ls" and "-l" go out as "ls\r" and "-l"; without it, as "ls " and "-l". A
      // line that already ends in a space gets no second one. An empty line is skipped without
      // crFlag but sent as "\r" with it.
      if (crFlag)
        line += '\r';
      else if (!line.empty() && line.back() != ' ')
        line += ' ';
    }
    if (!line.empty()) s.sendToHost(line, ztutil::LINK_SRC_PASTE);
  }
  int length = 0;
  // One is added per line for its break, the last line included, so the length reaches past the
  // end: "ab" and "c" give 5 for a text of 4. The selection therefore covers the whole pad before
  // the empty paste.
  for (auto& l : lines) length += int(l.size()) + 1;
  s.selectInScratchPad(0, length);
  s.pasteToScratchPad({});
  if (closePad) closePad();
  return 1;
}

std::string txtGetScratchPadSel(SessionContext& c, int keepRaw) { return scratchPadSelectionOf(textSource(c), keepRaw != 0); }

int txtPasteToScratchPad(SessionContext& c, const std::string& text) {
  TextSource& s = textSource(c);
  s.pasteToScratchPad(text);
  s.clearSelection();
  return 1;
}

// An unlisted number returns 0, which the caller cannot tell from a command that did nothing.
int termsvcCommand(SessionContext& c, QWidget* owner, uint32_t command) {
  switch (command) {
    case 33148: return txtCmdCopy(c, owner);
    case 33150: return txtCmdCopyToHost(c, owner);
    case 33151: return txtCmdCopyToHostRaw(c, owner);
    case 33152: return txtCmdCopyToHostWithEnter(c, owner);
    case 33149: return txtCmdCopyToFile(c, owner);
    case 33153: return txtCmdCopyToScratchPad(c, owner);
    case 33154: return txtCmdCopyLink(c, owner);
    case 33155: return txtCmdMail(c, owner);
    case 33156: return txtCmdCopyToPrinter(c, owner);
    case 33164: return txtCmdFindText(c, owner);
    case 33166: return txtCmdPasteFromFile(c, owner);
    case 33167:
    case 33284: return txtCmdPaste(c, owner);
    case 33168: return txtCmdPasteToScratchPad(c, owner);
    case 33178: return txtCmdPrint(c, owner);
    case ID_CAPT_START: return captCmdStart(c, owner);
    case ID_CAPT_PAUSE:
    case ID_CAPT_RESUME:
    case ID_CAPT_SNAPSHOT:
    case ID_CAPT_STOP: return captCmd(c, owner, command);
    default: return 0;
  }
}

bool termsvcMailOffered() { return mailProgram() != MailProgram::None; }

bool termsvcCommandEnabled(SessionContext& c, uint32_t command) {
  TextSource& s = textSource(c);
  // A selection in either place enables the text commands, whichever has the focus. A handler may
  // therefore still find no text where it looks and return 0.
  bool selection = hasTerminalSelection(s) || hasPadSelection(s);
  // A marked picture enables copying without any text selection, matching the picture branch in
  // txtCmdCopy.
  if (command == 33148 && s.hasMarkedImage()) return true;
  // Without a record the capture state is 0, so starting is enabled and pausing, resuming,
  // snapshot and stopping are not.
  uint16_t capture = c.record ? uint16_t(session::srecGetCaptureState(*c.record)) : 0;
  switch (command) {
    case 33148:
    case 33149:
    case 33153:
    case 33156: return selection;
    case 33155: return selection && termsvcMailOffered();
    case 33150:
    case 33151:
    case 33152: return selection && connected(c);
    case 33167:
    case 33284: return connected(c) && txtClipboardHasText();
    case 33164: return !findGetDialog(serviceState(c).find);
    case ID_CAPT_START: return !(capture & CAPT_CAPTURING);
    // While a capture is paused, pausing is off but resuming, snapshot and stopping are on.
    case ID_CAPT_PAUSE: return (capture & CAPT_CAPTURING) && !(capture & CAPT_PAUSED);
    case ID_CAPT_RESUME: return (capture & CAPT_PAUSED) != 0;
    case ID_CAPT_SNAPSHOT:
    case ID_CAPT_STOP: return (capture & CAPT_CAPTURING) != 0;
    // Commands without a condition, such as 33154 and 33178, are enabled, and so are numbers
    // termsvcCommand does not know.
    default: return true;
  }
}

}  // namespace termsvc
