/*
 * Builds the window of one terminal session and runs its commands. A static table ties command ids
 * to menu places, actions and enable rules; menus, pop-ups, accelerators, toolbars and window
 * messages pass an id to onCommand, which offers it to the hosted terminal view first and then
 * runs the table's action if commandEnabled agrees. SetUpWindow has to attach the session context
 * before commands or activation have any effect, and markClosed takes it away again. The shared
 * toolbars are counted across the session windows and freed with the last one. Terminal, script
 * and status dialog functions are reached through hook structs whose entries may be unset.
 */
#include "sessionui/sessframe.h"

#include "keymap/sesskeymap.h"
#include "keymapui/keyboardeditor.h"
#include "termsvc/entry.h"
#include "termsvc/textsource.h"
#include "usagelogui/usagelogsheet.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "session/connect.h"
#include "session/msgwindow.h"
#include "session/printecho.h"
#include "session/connsettings.h"
#include "session/save.h"
#include "session/terminal_standin.h"
#include "session/usage.h"
#include "sessionui/download.h"
#include "sessionui/icontimer.h"
#include "sessionui/sessdoc.h"
#include "sessionui/session_dialogs.h"
#include "sessionui/xfercommands.h"
#include "sessionui/termview.h"
#include "shell/dialogs.h"
#include "shell/filedlg.h"
#include "shell/apptoolbar.h"
#include "shell/globals.h"
#include "shell/icons.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/statbar.h"
#include "ztutil/guid.h"
#include "ztutil/conn.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace sessionui {

// A session that has no connection object yet counts as state 0, the same as an idle line, so
// callers need no separate test. The enable rules below read 0 as idle and 2 as connected, and
// state 1 already counts as a line in use.
int sessConnectionState(const session::SessionContext& c) {
  return c.connection ? int(ztutil::cnctState(c.connection)) : 0;
}

int ContextStatusSource::connState() { return c_ ? sessConnectionState(*c_) : 0; }
// Gives 0 without a context, before a first connection or while no usage clock is installed. The
// comparison comes before the unsigned subtraction because a clock that is behind would wrap: with
// now 100 and lastConnected 105 the answer is 0, not a huge number.
long ContextStatusSource::connectSeconds() {
  if (!c_ || !c_->usage.lastConnected || !session::g_usageClock) return 0;
  const uint32_t now = session::g_usageClock();
  return now > c_->usage.lastConnected ? long(now - c_->usage.lastConnected) : 0;
}
bool ContextStatusSource::captureOn() {
  // The capture state is read as 16 bits and only its top bit decides; the lower bits do not
  // matter here.
  return c_ && c_->record && (uint16_t(session::srecGetCaptureState(*c_->record)) & 0x8000) != 0;
}
// The terminal view's hook names the emulation when it is set and returns a non-empty name;
// otherwise the base class's answer is used.
QString ContextStatusSource::emulationName() {
  if (c_ && terminalViewHooks().emulationName) {
    QString name = terminalViewHooks().emulationName(*c_);
    if (!name.isEmpty()) return name;
  }
  return shell::SessionStatusSource::emulationName();
}
// The four outputs are written only when the result is true, so a caller must not read them after
// false. A valid speed (mask bit 1) is required. The other values fall back one by one when their
// mask bit is missing or they are out of range: 8 data bits, parity 0, stop 0. A port reporting 9
// data bits therefore shows as 8.
bool ContextStatusSource::portValues(unsigned long* speed, int* data, int* parity, int* stop) {
  PortObject* port = c_ && c_->link ? ztutil::linkPort(c_->link) : nullptr;
  DeviceCommonSettings s{};
  if (!port || ztutil::portGetCommon(port, &s) != 0 || !(s.validMask & 1)) return false;  // a line without a speed
  *speed = s.speed;
  *data = (s.validMask & 2) && s.dataBits >= 5 && s.dataBits <= 8 ? s.dataBits : 8;
  *parity = (s.validMask & 8) && s.parity <= 4 ? s.parity : 0;
  *stop = (s.validMask & 4) && s.stopBits <= 2 ? s.stopBits : 0;
  return true;
}
QString ContextStatusSource::deviceName() {
  if (!c_) return {};
  return QString::fromStdString(session::sessGetConnectionSettings(*c_).device).trimmed();
}
void ContextStatusSource::openProperties(int page) {
  if (c_) shell::neighbours().propShowSessionProperties(0, c_, page, 0);
}

namespace {

// Cascade position of the next new window, counted in steps and not in pixels. PlaceAndShow
// multiplies by the step size and advances both; the counters are shared by the session windows
// and resetCascade sets them back to the corner.
int cascadeX = 0, cascadeY = 0;

// ---- enable rules

int state(CSessFrame& f) { return f.context() ? sessConnectionState(*f.context()) : 0; }
bool connected(CSessFrame& f) { return state(f) == 2; }
bool idle(CSessFrame& f) { return state(f) == 0; }
// Terminal (AT) Mode talks to a modem: an idle line on a serial port or a modem line.
bool terminalModeAllowed(CSessFrame& f) {
  // idle() also answers true for a frame without a context, so the dereference below relies on
  // commandEnabled having tested the context first.
  if (!idle(f)) return false;
  session::SessionContext& c = *f.context();
  // A live connection object knows its link type. When it reports none, or there is no connection
  // yet, the type is looked up from the device named in the session's settings.
  uint32_t link = c.connection ? ztutil::cnctLinkType(c.connection) : 0;
  if (!link) link = ztutil::cnctQueryLinkId(session::sessGetConnectionSettings(c).device);
  // The top bit is masked off before the comparison, so a type that carries it still matches the
  // plain constants.
  link &= 0x7FFFFFFFu;
  return link == ztutil::LINK_TYPE_SERIAL || link == ztutil::LINK_TYPE_MODEM;
}
bool lineInUse(CSessFrame& f) { return state(f) == 1 || state(f) == 2; }
// An open upload or download dialog counts as busy even if no data moves yet, so hangUp refuses
// while the user is still choosing a file.
bool transferBusy(const session::SessionContext& c) {
  const session::TransferState* t = c.transfer.get();
  return t && (t->uploadDialog || t->downloadDialog || t->state == 1);
}
// A missing context or a failed query reads as no flags at all. That makes printerIdle true and
// the running, pausable and paused rules false, so only Start is offered.
uint32_t printerState(CSessFrame& f) {
  uint32_t s = 0;
  if (!f.context() || session::engPrinterQuery(*f.context(), &s) != 1) return 0;
  return s;
}
bool printerIdle(CSessFrame& f) { return !(printerState(f) & session::PRN_STATE_RUNNING); }
bool printerRunning(CSessFrame& f) { return (printerState(f) & session::PRN_STATE_RUNNING) != 0; }
bool printerPausable(CSessFrame& f) {
  uint32_t s = printerState(f);
  return (s & session::PRN_STATE_RUNNING) && !(s & session::PRN_STATE_PAUSED);
}
bool printerPaused(CSessFrame& f) { return (printerState(f) & session::PRN_STATE_PAUSED) != 0; }
bool canSaveAs(CSessFrame&) { return bool(sessDocHooks().saveAs); }

// ---- actions

void post(CSessFrame& f, plat::HWND to, uint32_t msg, plat::WPARAM w = 0) {
  (void)f;
  // Posting lets the current menu or key handler return before the message is handled. That
  // matters for closing, since an accepted close deletes the frame whose action is still running.
  // A zero window handle is ignored.
  if (to) plat::postMessage(to, msg, w, 0);
}

void fileNew(CSessFrame&) {
  // The new-session wizard is a program of its own that has no form here: the untitled
  // session opens in either case.
  sessOpen(shell::g_hwndMainFrame, {}, {}, false, 1, 1);
}
void fileOpen(CSessFrame& f) { shell::fdlgOpenSession(&f); }
void fileClose(CSessFrame& f) { post(f, f.hwnd(), plat::WM_CLOSE); }
void fileSaveAs(CSessFrame& f) {
  if (f.context() && sessDocHooks().saveAs) sessDocHooks().saveAs(*f.context(), f.document()->interactive());
}
void fileSave(CSessFrame& f) {
  session::SessionContext* c = f.context();
  if (!c) return;
  // Saving in place needs the file name, the folder and the session name. If one of them is empty
  // the session has no complete destination yet, and the command turns into Save As.
  if (c->record && !c->record->fileName.empty() && !c->record->folder.empty() && !c->record->sessionName.empty())
    session::sessSave(*c, session::SAVE_EVERYTHING);
  else
    fileSaveAs(f);
}
void fileProperties(CSessFrame& f) {
  if (f.context()) shell::neighbours().propShowSessionProperties(0, f.context(), 0, 0);
}
void fileExit(CSessFrame& f) { post(f, shell::g_hwndMainFrame, plat::WM_CLOSE); }

void statusBarSetup(CSessFrame& f) {
  shell::ConfigureStatusBarDialog d(&f, shell::statusIniFile());
  if (shell::uiDoDialog(&d, "1850", &f) == QDialog::Accepted && f.sessStatusBar()) f.sessStatusBar()->ReapplyConfig();
}

void connect(CSessFrame& f) {
  session::SessionContext* c = f.context();
  if (!c || f.connectGuard()) return;  // a second Connect inside two seconds starts nothing more
  // The guard is set before the pre-connection program starts, so a double click cannot start that
  // program twice. windowProc clears it when the two second timer fires.
  f.armConnectGuard();
  if (f.view()) f.view()->setFocus();
  // The pre-connection program runs first: the call waits for it while it is awaited (step 1)
  // and while a script it started runs (step 2; the last one's end connects). Nothing started,
  // or a second Connect while it is awaited, connects at once.
  if (c->connectStep != 1 && c->record) {
    std::string program = session::srecGetPreConnectProgram(*c->record).text();
    const size_t a = program.find_first_not_of(" \t");
    if (a != std::string::npos && shell::neighbours().runScriptOrProgram) {
      // Trims blanks and tabs at both ends and keeps inner ones. For two spaces, "run me" and one
      // space, a is 2 and the last non-blank is at 7, so 7 - 2 + 1 = 6 characters remain.
      program = program.substr(a, program.find_last_not_of(" \t") - a + 1);
      c->connectStep = 1;
      // Leaves the connecting to the program only if something was started and the step is still
      // set. If the step went back to 0 during the call there is nothing left to wait for, and the
      // connect message is posted below.
      if (shell::neighbours().runScriptOrProgram(c, program) != 0 && c->connectStep != 0) return;
    }
  }
  c->connectStep = 0;
  post(f, c->msgWindow, session::MSG_CONNECT, 0);
}
void connectTerminalMode(CSessFrame& f) {
  // The three special connects post the same message and differ only in the number they pass: 1
  // here, 4 to ignore the logon script and 2 to record the logon. The pre-connection program and
  // the connect guard are not involved.
  if (f.context()) post(f, f.context()->msgWindow, session::MSG_CONNECT_WITH, 1);
}
void connectIgnoreLogon(CSessFrame& f) {
  if (f.context()) post(f, f.context()->msgWindow, session::MSG_CONNECT_WITH, 4);
}
void connectRecordLogon(CSessFrame& f) {
  if (f.context()) post(f, f.context()->msgWindow, session::MSG_CONNECT_WITH, 2);
}

void hangUp(CSessFrame& f) {
  session::SessionContext* c = f.context();
  if (!c) return;
  // A transfer blocks the hang-up. Besides reporting it, the closing flag of the application is
  // cleared, so a program exit that led here does not go on as if the line had been dropped.
  if (transferBusy(*c)) {
    ztutil::utilErrorReport(c->ownerWindow, plat::MB_ICONEXCLAMATION, 2275);
    shell::g_appClosing = 0;
    return;
  }
  if (c->connection) ztutil::cnctHangUp(c->connection, 0);
  // Both flags belong to the connection that just ended; left set, they would still be there at
  // the next connect.
  if (c->record) c->record->status &= ~uint32_t(session::SSTAT_RECORD_LOGON | session::SSTAT_CONNECT_BY_SCRIPT);
  if (f.sessStatusBar()) f.sessStatusBar()->refreshConnect();
}

void printerStart(CSessFrame& f) {
  if (f.context() && shell::g_helpContext != 53257) sessRunCaptureToPrinterDialog(*f.context(), &f);
}
void refreshStatus(CSessFrame& f) {
  if (f.sessStatusBar()) f.sessStatusBar()->refreshAll();
}
void printerStop(CSessFrame& f) {
  // The callback holds the frame by reference, so it may only be called while the frame exists.
  // The pause and resume actions below share this rule.
  if (f.context()) session::engPrinterStop(*f.context(), [&] { refreshStatus(f); });
}
void printerPause(CSessFrame& f) {
  if (f.context()) session::engPrinterPause(*f.context(), [&] { refreshStatus(f); });
}
void printerResume(CSessFrame& f) {
  if (f.context()) session::engPrinterResume(*f.context(), [&] { refreshStatus(f); });
}

void sendBreak(CSessFrame& f) {
  char answer[256] = {};
  if (f.context() && f.context()->link) ztutil::linkDeviceCommand(f.context()->link, "SEND BREAK", answer, sizeof answer);
}

void displayErrors(CSessFrame& f) {
  session::SessionContext* c = f.context();
  if (!c || !c->link) return;
  char answer[256] = {};
  // A non-zero result means the device could not answer, and a fixed text is shown in place of the
  // counters.
  if (ztutil::linkDeviceCommand(c->link, "QUERY ERRORS", answer, sizeof answer) != 0) {
    plat::messageBox(c->ownerWindow, ztutil::utilText(5343), "", plat::MB_OK);
    return;
  }
  // The answer is shown as a C string, so its last byte is forced to zero in case the device
  // filled the whole buffer.
  answer[sizeof answer - 1] = 0;
  // The box asks whether to set the error count back. No is the default button, so pressing Enter
  // by habit keeps the counters.
  int a = plat::messageBox(c->ownerWindow, answer, ztutil::utilText(5342),
                           plat::MB_YESNO | plat::MB_DEFBUTTON2 | plat::MB_ICONINFORMATION);
  char reply[256] = {};
  if (a == plat::IDYES) ztutil::linkDeviceCommand(c->link, "SET ERRORS=0", reply, sizeof reply);
}

void dataStrings(CSessFrame& f) {
  if (f.context()) sessRunDataStringsDialog(*f.context(), &f);
}

void usageLog(CSessFrame& f) {
  if (f.context() && !f.context()->path.empty()) usagelogui::openUsageLogForSession(f.window(), f.context()->path);
}

// ---- toolbars

int g_sharedUsers = 0;
// True once the shared bars have read their stored layout, which happens on the first activation
// of a session window and not when the bars are made. releaseBars saves the bars only if this is
// set, and clears it with the last user.
bool g_sharedLoaded = false;
// What the user chose for the shared bars. Deactivation hides them, so their actual visibility is
// no guide while no session is active; this value is noted before hiding and applied on the next
// activation.
bool g_sharedVisible = false;

shell::CMainFrame* mainFrame() { return shell::mainFrame(); }
shell::CAppToolBarArray* sharedBars() {
  return mainFrame() ? dynamic_cast<shell::CAppToolBarArray*>(mainFrame()->bars(shell::CMainFrame::BARS_SHARED_SESSION))
                     : nullptr;
}

// The session window the main frame has active (the shared bars' commands go there).
CSessFrame* activeSessionFrame() {
  shell::CMainFrame* f = mainFrame();
  // The cast gives null when another kind of window is the current one, and a shared toolbar's
  // command is then dropped.
  return f ? qobject_cast<CSessFrame*>(f->mdiClient()->currentSubWindow()) : nullptr;
}

// The caller owns the returned array. releaseBars destroys and deletes both the shared array and a
// session's own.
shell::CAppToolBarArray* makeBars(const QString& key) {
  auto* a = new shell::CAppToolBarArray(key);
  a->setButtonTable(shell::appButtonTable());
  a->SetOptions(shell::TB_OPTION_MACRO);
  return a;
}

void toggleShared(CSessFrame&) {
  // The activation code passes 1 to show and 0 to hide; -1 is the toggle.
  if (auto* a = sharedBars()) a->ShowActiveBars(-1);
}
bool sharedShown(CSessFrame&) { return sharedBars() && sharedBars()->AreBarsVisible(); }
bool haveShared(CSessFrame&) { return sharedBars() != nullptr; }
void toggleSession(CSessFrame& f) {
  if (f.sessionBars()) f.sessionBars()->ShowActiveBars(-1);
}
bool sessionShown(CSessFrame& f) { return f.sessionBars() && f.sessionBars()->AreBarsVisible(); }
bool haveSession(CSessFrame& f) { return f.sessionBars() != nullptr; }

// The set-up runs once the menu has closed: the command comes back through the queue.
bool g_setupQueued[2] = {false, false};
// Runs in two passes. The first call sets the flag and posts the same command to the frame;
// windowProc brings it back through onCommand, and the second call finds the flag set, clears it
// and opens the set-up. The bool indexes the flags: 0 is the shared bars, 1 the session's own.
void toolbarSetUp(CSessFrame& f, bool session) {
  if (!g_setupQueued[session]) {
    g_setupQueued[session] = true;
    if (f.hwnd())
      plat::postMessage(f.hwnd(), plat::WM_COMMAND, session ? ID_TOOLBAR_SETUP_SESSION : ID_TOOLBAR_SETUP_ALL, 0);
    return;
  }
  g_setupQueued[session] = false;
  if (!session) {
    if (auto* a = sharedBars()) shell::appRunToolbarSetup(&f, a);
    return;
  }
  // A session whose bars were not made by an activation gets them now, so that there is something
  // to set up.
  if (!f.sessionBars()) f.CreateSessionToolbars();
  if (f.sessionBars()) shell::appRunToolbarSetup(&f, f.sessionBars());
}
void toolbarSetUpAll(CSessFrame& f) { toolbarSetUp(f, false); }
void toolbarSetUpSession(CSessFrame& f) { toolbarSetUp(f, true); }

// The current button of the bar clicked last, when the main frame has an active array.
QString currentButtonText() {
  shell::CAppToolBarArray* a = shell::CAppToolBarArray::lastArray();
  // A current bar of -1 means no bar has been clicked. The empty text returned here makes the
  // script and macro actions do nothing.
  if (!a || !mainFrame() || !mainFrame()->toolbarArray(0) || a->currentBar == -1) return {};
  auto* bar = dynamic_cast<shell::CAppToolBar*>(a->bar(a->currentBar));
  return bar ? shell::GetCurrentButtonText(bar, 260) : QString();
}
void toolScript(CSessFrame& f) {
  QString text = currentButtonText();
  if (!text.isEmpty() && f.context()) shell::neighbours().runScriptOrProgram(f.context(), text.toStdString());
}
// Size to Font: the frame takes the size that shows the whole terminal at its font, where it is.
void sizeToFont(CSessFrame& f) { f.snapToTerminal(); }
bool notMaximised(CSessFrame& f) { return !f.isMaximized(); }
void toolMacro(CSessFrame& f) {
  QString text = currentButtonText();
  if (text.isEmpty() || !f.context() || !f.context()->link) return;
  std::string bytes = text.toStdString();
  // The button's text goes out as it stands, with no line end added, unlike sendLogon. The last
  // argument is in the place where sessPasteToHost passes its paste source tag.
  ztutil::linkSendText(f.context()->link, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 8);
}

// ---- neighbours through the seams

SessionSeams& seams() { return sessionSeams(); }
// Needs a frame with a context. The actions and rules of the table get here only through
// commandEnabled or updateMenu, and both test the context and the closed flag first.
session::SessionContext& ctx(CSessFrame& f) { return *f.context(); }

// The actions from here on call their seam without testing it. The rule paired with each in the
// command table does that test, and commandEnabled asks it unless the hosted view decides the
// command itself. A new seam command needs both halves.
void clearScreen(CSessFrame& f) { seams().temuClearScreen(ctx(f), 2); }
bool canClearScreen(CSessFrame&) { return bool(seams().temuClearScreen); }
void resetTerminal(CSessFrame& f) { seams().temuReset(ctx(f)); }
bool canReset(CSessFrame& f) { return seams().temuReset && connected(f); }
// The terminal's text services: the copies and pastes, Find, Print and capture to file. They
// read the terminal through its text source (the engine's screen until the terminal window
// registers its own).
template <uint32_t id>
void text(CSessFrame& f) {
  // The table's actions receive nothing but the frame, so the command id is bound as a template
  // argument. That gives every id a plain function of its own without writing one by hand.
  termsvc::termsvcCommand(ctx(f), &f, id);
}
template <uint32_t id>
bool canText(CSessFrame& f) {
  return termsvc::termsvcCommandEnabled(ctx(f), id);
}
void fontSetup(CSessFrame& f) {
  if (shell::g_helpContext != 53276) seams().fontSetupDialog(ctx(f), &f);
}
bool canFont(CSessFrame&) { return bool(seams().fontSetupDialog); }
void scratchPad(CSessFrame& f) { seams().swShowScratchPad(ctx(f), !seams().swIsScratchPadShown(ctx(f))); }
bool canScratchPad(CSessFrame&) { return seams().swShowScratchPad && seams().swIsScratchPadShown; }
bool scratchPadShown(CSessFrame& f) { return canScratchPad(f) && seams().swIsScratchPadShown(ctx(f)); }
void frameToggle(CSessFrame& f) { seams().swShowFrame(ctx(f), !seams().swIsFrameShown(ctx(f))); }
bool canFrame(CSessFrame&) { return seams().swShowFrame && seams().swIsFrameShown; }
bool frameShown(CSessFrame& f) { return canFrame(f) && seams().swIsFrameShown(ctx(f)); }
void pauseScroll(CSessFrame& f) { seams().swSetScrollPaused(ctx(f), !seams().swIsScrollPaused(ctx(f))); }
bool canPause(CSessFrame& f) { return seams().swSetScrollPaused && seams().swIsScrollPaused && connected(f); }
bool paused(CSessFrame& f) { return seams().swIsScrollPaused && seams().swIsScrollPaused(ctx(f)); }
void nextPane(CSessFrame& f) { seams().swSwitchPane(ctx(f), 1); }
void previousPane(CSessFrame& f) { seams().swSwitchPane(ctx(f), 0); }
bool canSwitch(CSessFrame&) { return bool(seams().swSwitchPane); }
void recordScript(CSessFrame& f) { seams().learnStartRecording(ctx(f)); }
bool canRecord(CSessFrame& f) {
  // Recording is offered only while no script runs for the session. Without a scriptRunning seam
  // the session counts as not running one.
  return seams().learnStartRecording && !(seams().scriptRunning && seams().scriptRunning(ctx(f)));
}
void recordingOptions(CSessFrame& f) { seams().recordingOptionsDialog(&f); }
bool canRecordingOptions(CSessFrame&) { return bool(seams().recordingOptionsDialog); }
void stopScript(CSessFrame& f) { seams().stopScripts(ctx(f)); }
bool canStop(CSessFrame& f) { return seams().stopScripts && seams().scriptRunning && seams().scriptRunning(ctx(f)); }


// Scripts for the session: the choosers start in the session file's folder.
std::string sessionFolder(CSessFrame& f) {
  const std::string& p = f.context()->path;
  size_t slash = p.rfind('/');
  // The folder is everything before the last slash, so "docs/work" gives "docs". An unsaved
  // session or a bare file name has no slash and falls back to the data folder.
  return slash == std::string::npos ? shell::g_dataFolder : p.substr(0, slash);
}
void scriptNewFile(CSessFrame& f) { shell::fdlgNewScriptFile(&f, f.context(), sessionFolder(f)); }
void scriptNewProject(CSessFrame& f) { shell::fdlgNewScriptProject(&f, f.context(), sessionFolder(f)); }
void scriptEdit(CSessFrame& f) { shell::fdlgEditScript(&f, f.context(), sessionFolder(f)); }
void scriptRun(CSessFrame& f) { shell::fdlgRunScript(&f, f.context(), sessionFolder(f)); }
bool canRun(CSessFrame& f) {
  return shell::scriptHostInstalled() && !(seams().scriptRunning && seams().scriptRunning(ctx(f)));
}
bool canRunScripts(CSessFrame&) { return shell::scriptHostInstalled(); }
void scriptCompile(CSessFrame& f) { shell::fdlgCompileScript(&f, f.context(), sessionFolder(f)); }

// The settings dialogs of the settings subsystem.
void programProperties(CSessFrame&) { shell::neighbours().propShowProgramProperties(0); }
void dialingWindows(CSessFrame&) { shell::neighbours().propShowDialingProperties(1); }
void dialingQuillon(CSessFrame&) { shell::neighbours().propShowDialingProperties(0); }
void modems(CSessFrame&) { shell::neighbours().propShowModemSetup(1); }

// The terminal window's edits and copies, by their command ids.
template <uint32_t id>
void edit(CSessFrame& f) {
  seams().editCommand(ctx(f), id);
}
template <uint32_t id>
bool canEdit(CSessFrame& f) {
  return seams().editCommand && seams().editEnabled && seams().editEnabled(ctx(f), id);
}
// The items that send to the host need the line as well.
template <uint32_t id>
bool canEditToHost(CSessFrame& f) {
  // The connection is tested first, so the edit seam is not asked while the line is down.
  return connected(f) && canEdit<id>(f);
}
// The Keyboard Editor over the session's key map, with its emulation's default keys. The map
// is edited in memory; the session's save writes it.
void keyboardEditor(CSessFrame& f) {
  session::SessionContext& c = ctx(f);
  // The editor gets the session's own map and not a copy, so its changes are in the session at
  // once. canKeyboardEditor keeps the command off while there is no map.
  auto* map = static_cast<keymap::CSessKeyMap*>(c.keyMap);
  keymap::EmulationKeys emulation;
  if (utility::TerminalSettings* t = session::termSettings(c)) {
    emulation.emulationId = t->committed.emulationId();
    // The key mode field starts at bit 1, so the masked word is shifted down by one: a masked
    // value of 2 gives mode 1. The committed settings are read here.
    emulation.keyMode = int((t->committed.word(0) & utility::TS_KEY_MODE_MASK) >> 1);
  }
  keymapui::runKeyboardEditor(&f, map, false, emulation, f.menuBar());
}
bool canKeyboardEditor(CSessFrame& f) { return ctx(f).keyMap != nullptr; }


// A logon value of the session (1 full name, 2 user id, 3 password), asked for when empty,
// goes to the host with a carriage return.
template <uint32_t which>
void sendLogon(CSessFrame& f) {
  session::SessionContext& c = ctx(f);
  auto& get = shell::neighbours().learnGetLogonValue;
  char value[257] = {};
  if (!get || get(&c, which, true, value, sizeof value) == 0 || !value[0] || !c.link) return;
  // The buffer is one byte longer than the 256 that are read and starts zeroed, so strnlen stays
  // inside it even if the value fills it completely.
  std::string text = std::string(value, strnlen(value, 256)) + "\r";
  ztutil::linkSendText(c.link, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0);
}

void chatMode(CSessFrame& f) { plat::messageBox(f.context()->ownerWindow, "Under Construction!", "Chat Mode", plat::MB_OK); }
bool chatModeOn(CSessFrame& f) {
  utility::TerminalSettings* t = session::termSettings(ctx(f));
  return t && (t->committed.word(0) & utility::TS_CHAT_MODE);
}

void underConstruction(CSessFrame& f) {
  plat::messageBox(f.context()->ownerWindow, "Under Construction!", "Rent Me!", plat::MB_OK);
}

// One row holds the id, text, menu path, action, enable rule, check rule, pop-up mask and
// accelerator. Row order is item order in the menus. The first row of a pop-up also identifies it:
// updateMenu knows Copy to, Connect Special and Send Logon Information by ID_COPY_TO_HOST,
// ID_TERMINAL_MODE and ID_LOGON_NAME, so these rows must stay ahead of their siblings. A row
// without a text or menu is reached by key, toolbar or message only. Key names after a tab in the
// text are display only.
const std::vector<SessCommand> kCommands = {
    {ID_SESS_NEW, "&New...", "&File", fileNew, nullptr},
    {ID_SESS_NEW2, nullptr, nullptr, fileNew, nullptr},
    {ID_SESS_OPEN, "&Open...", "&File", fileOpen, nullptr},
    {ID_SESS_CLOSE, "&Close", "&File", fileClose, nullptr},
    {ID_SESS_CLOSE2, nullptr, nullptr, fileClose, nullptr},
    {ID_SESS_SAVE, "&Save", "&File", fileSave, nullptr},
    {ID_SESS_SAVE_AS, "Save &As...", "&File", fileSaveAs, canSaveAs},
    {ID_SESS_PRINT, "Prin&t...", "&File", text<ID_SESS_PRINT>, nullptr, nullptr, IN_TERMINAL_SEL | IN_SCRATCH_SEL},
    {ID_SESS_PROPERTIES, "&Properties", "&File", fileProperties, nullptr, nullptr, IN_TERMINAL},
    {ID_SESS_EXIT, "E&xit", "&File", fileExit, nullptr},
    {ID_UNDO, "&Undo\tCtrl+Z", "&Edit", edit<ID_UNDO>, canEdit<ID_UNDO>, nullptr, IN_SCRATCH_PAD | IN_SCRATCH_SEL},
    {ID_CUT, "Cu&t\tShift+Del", "&Edit", edit<ID_CUT>, canEdit<ID_CUT>, nullptr, IN_SCRATCH_SEL},
    {ID_CUT_TO_HOST, "Cut to &Host", "&Edit", edit<ID_CUT_TO_HOST>, canEditToHost<ID_CUT_TO_HOST>, nullptr, IN_SCRATCH_SEL},
    {ID_COPY, "&Copy\tCtrl+Ins", "&Edit", text<ID_COPY>, canText<ID_COPY>, nullptr, IN_TERMINAL_SEL | IN_SCRATCH_SEL, "Ctrl+Ins"},
    {ID_COPY_TO_HOST, "&Host", "&Edit/C&opy to", text<ID_COPY_TO_HOST>, canText<ID_COPY_TO_HOST>, nullptr,
     IN_TERMINAL_SEL | IN_SCRATCH_SEL},
    {ID_COPY_TO_HOST_RAW, nullptr, nullptr, text<ID_COPY_TO_HOST_RAW>, canText<ID_COPY_TO_HOST_RAW>},
    {ID_COPY_TO_HOST_ENTER, "Host with <&Enter>", "&Edit/C&opy to", text<ID_COPY_TO_HOST_ENTER>,
     canText<ID_COPY_TO_HOST_ENTER>, nullptr, IN_TERMINAL_SEL},
    {ID_COPY_TO_FILE, "&File...", "&Edit/C&opy to", text<ID_COPY_TO_FILE>, canText<ID_COPY_TO_FILE>, nullptr, IN_TERMINAL_SEL},
    {ID_COPY_TO_PRINTER, "&Printer", "&Edit/C&opy to", text<ID_COPY_TO_PRINTER>, canText<ID_COPY_TO_PRINTER>, nullptr,
     IN_TERMINAL_SEL},
    {ID_COPY_TO_SCRATCH_PAD, "&Scratch Pad", "&Edit/C&opy to", text<ID_COPY_TO_SCRATCH_PAD>,
     canText<ID_COPY_TO_SCRATCH_PAD>, nullptr, IN_TERMINAL_SEL},
    {ID_COPY_TO_MAIL, "&Mail", "&Edit/C&opy to", text<ID_COPY_TO_MAIL>, canText<ID_COPY_TO_MAIL>, nullptr, IN_TERMINAL_SEL},
    {ID_COPY_LINK, "Copy Lin&k...", "&Edit", text<ID_COPY_LINK>, nullptr},
    {ID_PASTE_FROM_FILE, "Pa&ste from File...", "&Edit", text<ID_PASTE_FROM_FILE>, connected},
    {ID_PASTE_TO_SCRATCH_PAD, "Paste to Scratch Pad", nullptr, text<ID_PASTE_TO_SCRATCH_PAD>,
     nullptr, nullptr, IN_SCRATCH_PAD | IN_SCRATCH_SEL},
    {ID_CLEAR_SCRATCH_PAD, "C&lear Scratch Pad", "&Edit", edit<ID_CLEAR_SCRATCH_PAD>, canEdit<ID_CLEAR_SCRATCH_PAD>,
     nullptr, IN_SCRATCH_PAD},
    {ID_DELETE, "&Delete\tDel", "&Edit", edit<ID_DELETE>, canEdit<ID_DELETE>, nullptr, IN_SCRATCH_SEL},
    {ID_SELECT_ALL, "Select &All", "&Edit", edit<ID_SELECT_ALL>, canEdit<ID_SELECT_ALL>, nullptr,
     IN_SCRATCH_PAD | IN_TERMINAL},
    {ID_SELECT_SCREEN, "Select Te&rminal Screen", "&Edit", edit<ID_SELECT_SCREEN>, canEdit<ID_SELECT_SCREEN>, nullptr,
     IN_TERMINAL},
    {ID_PASTE_TO_HOST, "&Paste to Host\tShift+Ins", "&Edit", text<ID_PASTE_TO_HOST>, canText<ID_PASTE_TO_HOST>, nullptr,
     IN_TERMINAL | IN_TERMINAL_SEL, "Shift+Ins"},
    {ID_PASTE, nullptr, nullptr, text<ID_PASTE>, canText<ID_PASTE>},
    {ID_CLEAR_SCREEN, "Cl&ear Terminal Screen", "&Edit", clearScreen, canClearScreen, nullptr, IN_TERMINAL},
    {ID_FIND, "&Find...", "&Edit", text<ID_FIND>, canText<ID_FIND>, nullptr, IN_TERMINAL},
    {ID_TOOLBAR, "&Toolbar", "&View", toggleShared, haveShared, sharedShown},
    {ID_SESSION_TOOLBAR, "S&ession Specific Toolbar", "&View", toggleSession, haveSession, sessionShown},
    {ID_STATUS_BAR, "&Status Bar...", "&View", statusBarSetup, nullptr},
    {ID_FRAME, "F&rame", "&View", frameToggle, canFrame, frameShown},
    {ID_SCRATCH_PAD, "Scratch &Pad", "&View", scratchPad, canScratchPad, scratchPadShown, IN_TERMINAL},
    {33234, nullptr, nullptr, fontSetup, canFont},
    {ID_USAGE_LOG, "&Usage Log...", "&View", usageLog, nullptr},
    {ID_CONNECT, "&Connect", "&On-Line", connect, idle, nullptr, IN_TERMINAL},
    {ID_TERMINAL_MODE, "&Terminal (AT) Mode", "&On-Line/Connect &Special", connectTerminalMode, terminalModeAllowed},
    {ID_IGNORE_LOGON, "&Ignore Logon Script", "&On-Line/Connect &Special", connectIgnoreLogon, nullptr},
    {ID_RECORD_LOGON, nullptr, nullptr, connectRecordLogon, canRecord},
    {ID_HANG_UP, "&Hang Up", "&On-Line", hangUp, lineInUse, nullptr, IN_TERMINAL},
    {ID_UPLOAD, "&Upload File (Send)...", "&On-Line", cmdUpload, canStartTransfer},
    {ID_DOWNLOAD, "&Download File (Receive)...", "&On-Line", cmdDownload, canStartTransfer},
    {ID_CAPT_START, "S&tart", "&On-Line/Capture to &File", text<ID_CAPT_START>, canText<ID_CAPT_START>},
    {ID_CAPT_STOP, "&Stop", "&On-Line/Capture to &File", text<ID_CAPT_STOP>, canText<ID_CAPT_STOP>},
    {ID_CAPT_PAUSE, "&Pause", "&On-Line/Capture to &File", text<ID_CAPT_PAUSE>, canText<ID_CAPT_PAUSE>},
    {ID_CAPT_RESUME, "&Resume", "&On-Line/Capture to &File", text<ID_CAPT_RESUME>, canText<ID_CAPT_RESUME>},
    {ID_CAPT_SNAPSHOT, "S&napshot", "&On-Line/Capture to &File", text<ID_CAPT_SNAPSHOT>, canText<ID_CAPT_SNAPSHOT>},
    {ID_PRN_START, "S&tart", "&On-Line/Capture to &Printer", printerStart, printerIdle},
    {ID_PRN_STOP, "&Stop", "&On-Line/Capture to &Printer", printerStop, printerRunning},
    {ID_PRN_PAUSE, "&Pause", "&On-Line/Capture to &Printer", printerPause, printerPausable},
    {ID_PRN_RESUME, "&Resume", "&On-Line/Capture to &Printer", printerResume, printerPaused},
    {ID_PLAYBACK, "Play&back File...", "&On-Line", cmdPlayback, canPlayback},
    {ID_LOGON_NAME, "Full &Name", "&On-Line/Se&nd Logon Information", sendLogon<1>, nullptr},
    {ID_LOGON_USER_ID, "User &ID", "&On-Line/Se&nd Logon Information", sendLogon<2>, nullptr},
    {ID_LOGON_PASSWORD, "&Password", "&On-Line/Se&nd Logon Information", sendLogon<3>, nullptr},
    {ID_SEND_BREAK, "S&end Break", "&On-Line", sendBreak, connected},
    {ID_CHAT_MODE, nullptr, nullptr, chatMode, connected, chatModeOn},
    {ID_RESET_TERMINAL, "&Reset Terminal", "&On-Line", resetTerminal, canReset},
    {ID_PAUSE_SCROLL, "P&ause Text Scroll", "&On-Line", pauseScroll, canPause, paused},
    {ID_DISPLAY_ERRORS, "D&isplay Errors", "&On-Line", displayErrors, connected},
    {ID_SCRIPT_NEW_FILE, "&File...", "&Script/&New", scriptNewFile, nullptr},
    {ID_SCRIPT_NEW_PROJECT, "&Project...", "&Script/&New", scriptNewProject, nullptr},
    {ID_SCRIPT_EDIT, "&Edit...", "&Script", scriptEdit, nullptr},
    {ID_SCRIPT_RUN, "&Run...", "&Script", scriptRun, canRun},
    {ID_SCRIPT_STOP, "&Stop", "&Script", stopScript, canStop},
    {ID_SCRIPT_COMPILE, "Co&mpile...", "&Script", scriptCompile, canRunScripts},
    {ID_SCRIPT_RECORD, "Re&cord...", "&Script", recordScript, canRecord},
    {ID_RECORDING_OPTIONS, "Recording &Options...", "&Script", recordingOptions, canRecordingOptions},
    {ID_DATA_STRINGS, "Runtime &Data Strings...", "&Script", dataStrings, nullptr},
    {ID_PROGRAM_PROPERTIES, "&Program...", "Se&tup", programProperties, nullptr},
    {ID_DIALING_WINDOWS, "Win&dows...", "Se&tup/&Dialing", dialingWindows, nullptr},
    {ID_DIALING_QUILLON, "&Quillon...", "Se&tup/&Dialing", dialingQuillon, nullptr},
    {ID_MODEMS, "&Modems...", "Se&tup", modems, nullptr},
    {ID_KEYBOARD_EDITOR, "&Keyboard Editor...", "Se&tup", keyboardEditor, canKeyboardEditor},
    {ID_TOOLBAR_SETUP_ALL, "&All Sessions...", "Se&tup/&Toolbar", toolbarSetUpAll, haveShared},
    {ID_TOOLBAR_SETUP_SESSION, "&This Session...", "Se&tup/&Toolbar", toolbarSetUpSession, nullptr},
    {ID_NEXT_PANE, nullptr, nullptr, nextPane, canSwitch, nullptr, 0, "F6"},
    {ID_PREVIOUS_PANE, nullptr, nullptr, previousPane, canSwitch, nullptr, 0, "Shift+F6"},
    {ID_TOOL_SCRIPT, nullptr, nullptr, toolScript, canRunScripts},
    {ID_TOOL_MACRO, nullptr, nullptr, toolMacro, nullptr},
    {ID_SIZE_TO_FONT, nullptr, nullptr, sizeToFont, notMaximised},
    {ID_UNDER_CONSTRUCTION, nullptr, nullptr, underConstruction, nullptr},
};

// A linear search where the first match wins, so a second row with the same id would never run. An
// unknown id gives null.
const SessCommand* findCommand(uint32_t id) {
  for (const SessCommand& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

const std::vector<SessCommand>& sessionCommands() { return kCommands; }

// Makes the widgets, the menus and the platform window but has no session yet; SetUpWindow
// supplies that. The status bar and the hosted terminal view are added there too, as both need the
// context.
CSessFrame::CSessFrame(CSessDoc* doc) : doc_(doc) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("Session32");
  // The class is registered by the first session window and shared by later ones. Its four extra
  // bytes hold the session handle that SetUpWindow stores.
  if (!plat::isClassRegistered(kSessionFrameClass)) {
    plat::WindowClass cls;
    cls.name = kSessionFrameClass;
    cls.proc = plat::objectWindowProc<CSessFrame>;
    cls.extraBytes = 4;
    plat::registerClass(cls);
  }
  hwnd_ = plat::createWindow(kSessionFrameClass, {}, shell::g_hwndMDIClient);
  // The platform window points back at this object, so the destructor has to clear the pointer
  // before the window goes.
  if (hwnd_) plat::setWindowUserPtr(hwnd_, this);
  setProperty("hwnd", uint32_t(hwnd_));
  body_ = new QWidget;
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menuBar_ = new QMenuBar(body_);
  // On platforms with a global menu bar Qt would otherwise move these menus out of the window.
  menuBar_->setNativeMenuBar(false);
  layout->addWidget(menuBar_);
  // A plain read-only view of the screen. It is hidden once a hosted terminal view exists, but
  // stays alive because fittingFrameSize measures with its font.
  view_ = new QPlainTextEdit(body_);
  view_->setObjectName("view");
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(view_, 1);
  setWidget(body_);
  setAcceptDrops(true);
  buildMenus();
  // The shared toolbars: the first session window makes them, every window counts as a user.
  if (shell::CMainFrame* mf = mainFrame()) {
    if (g_sharedUsers == 0 && !mf->bars(shell::CMainFrame::BARS_SHARED_SESSION)) {
      shell::CAppToolBarArray* a = makeBars(QString::fromUtf8(ztutil::utilText(5369)));
      // The command goes to whichever session window is active when the button is clicked.
      // Capturing this frame would be wrong, because the shared bars outlive the window that
      // happened to make them.
      QObject::connect(a, &ztmutilc::CToolBarArray::command, a, [](uint32_t c) {
        if (CSessFrame* f = activeSessionFrame()) f->onCommand(c);
      });
      mf->setBars(shell::CMainFrame::BARS_SHARED_SESSION, a);
      mf->setBars(shell::CMainFrame::BARS_ACTIVE, a);
    }
    if (mf->bars(shell::CMainFrame::BARS_SHARED_SESSION)) {
      // The count and the flag go together: releaseBars lowers the count only for a frame that
      // raised it, and only once.
      ++g_sharedUsers;
      sharedUse_ = true;
    }
    // A minimised main frame shows the running transfers' progress too.
    static QPointer<shell::CMainFrame> watched;
    // The connection is made once per main frame and not once per session window. The QPointer
    // turns null when the main frame is destroyed, so a new one gets its own connection.
    if (watched != mf) {
      watched = mf;
      QObject::connect(mf, &shell::CMainFrame::minimisedChanged, mf, [](bool minimised) {
        if (minimised)
          xferAcquireIconTimerForRunning();
        else
          xferReleaseIconTimerMainUses();
      });
    }
    // With this frame as the context object the connection ends when the frame is destroyed, so no
    // activation reaches a deleted window.
    QObject::connect(mf, &shell::CMainFrame::mdiActivated, this, [this](QMdiSubWindow* was, QMdiSubWindow* now) {
      if (was == this) mdiActivate(false);
      if (now == this) mdiActivate(true);
    });
  }
  // The accelerators of the session window.
  for (const SessCommand& c : kCommands) {
    if (!c.key) continue;
    auto* a = new QAction(this);
    a->setShortcut(QKeySequence(QString::fromUtf8(c.key)));
    // The key works only while the focus is inside this window. Several open sessions define the
    // same keys, and a wider scope would make them ambiguous.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    const uint32_t id = c.id;
    QObject::connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
    addAction(a);
  }
}

int CSessFrame::sharedBarsUsers() { return g_sharedUsers; }
bool CSessFrame::sharedBarsLoaded() { return g_sharedLoaded; }

// Does nothing if the bars exist, so it can be called again freely. The storage key is a fixed
// prefix, a backslash and the session's GUID, cut at 256 characters, which gives each session a
// layout of its own.
void CSessFrame::CreateSessionToolbars() {
  if (sessionBars_ || !context_ || !mainFrame()) return;
  std::string key = ztutil::utilText(5384);
  key += '\\';
  key += ztutil::StrFromGuid(context_->id.guid);
  if (key.size() > 256) key.resize(256);
  sessionBars_ = makeBars(QString::fromStdString(key));
  QObject::connect(sessionBars_, &ztmutilc::CToolBarArray::command, this, [this](uint32_t c) { onCommand(c); });
}

void CSessFrame::LoadSessionToolbars() {
  if (!sessionBars_) return;
  // A session without stored toolbars gets none.
  sessionBarsVisible_ = sessionBars_->Load(mainFrame()) && sessionBars_->AreBarsVisible();
}

// Swaps the toolbars as the window gains or loses activation. Coming in, the remembered visibility
// is applied and the bars are entered in the main frame's slots; going out, the visibility is
// noted first and the bars are hidden. Without a context nothing happens, so an activation before
// SetUpWindow has no effect.
void CSessFrame::mdiActivate(bool active) {
  shell::CMainFrame* mf = mainFrame();
  if (!mf || closed_ || !context_) return;
  if (active) {
    if (auto* shared = sharedBars()) {
      if (!g_sharedLoaded) {
        // If nothing is stored for the shared bars, a default toolbar is added and marked as
        // unremovable.
        if (!shared->Load(mf))
          if (ztmutilc::TVToolBar* bar =
                  shared->AddToolBar(mf, QString::fromUtf8(ztutil::utilText(5371)), shell::defaultSessionToolbar()))
            bar->setProperty("unremovable", true);
        g_sharedVisible = shared->AreBarsVisible();
        g_sharedLoaded = true;
      }
      // The field is 1 for a show or hide caused by activation. releaseBars sets it to 0 before it
      // restores a visibility that is about to be saved.
      shared->activated = 1;
      shared->ShowActiveBars(g_sharedVisible ? 1 : 0);
      mf->setBars(shell::CMainFrame::BARS_ACTIVE, shared);
    }
    // Session bars are made at the first activation, not in the constructor, because their key
    // needs the context. The flag keeps later activations from loading them again over the user's
    // changes.
    if (!sessionBarsMade_) {
      CreateSessionToolbars();
      LoadSessionToolbars();
      sessionBarsMade_ = true;
    }
    if (sessionBars_) {
      sessionBars_->activated = 1;
      sessionBars_->ShowActiveBars(sessionBarsVisible_ ? 1 : 0);
      mf->setBars(shell::CMainFrame::BARS_ACTIVE_SESSION, sessionBars_);
    } else {
      mf->setBars(shell::CMainFrame::BARS_ACTIVE_SESSION, nullptr);
    }
    active_ = true;
    shell::g_activeContext = context_;
  } else if (active_) {
    if (auto* shared = sharedBars()) {
      shared->activated = 1;
      // Has to be read before the hiding below; afterwards it would always say hidden, and the
      // bars would not return at the next activation.
      g_sharedVisible = shared->AreBarsVisible();
      shared->ShowActiveBars(0);
      if (mf->bars(shell::CMainFrame::BARS_ACTIVE) == shared) mf->setBars(shell::CMainFrame::BARS_ACTIVE, nullptr);
    }
    if (sessionBars_) {
      sessionBars_->activated = 1;
      sessionBarsVisible_ = sessionBars_->AreBarsVisible();
      sessionBars_->ShowActiveBars(0);
    }
    mf->setBars(shell::CMainFrame::BARS_ACTIVE_SESSION, nullptr);
    active_ = false;
    // The window gaining activation may already have entered its own context here, so only this
    // frame's is cleared.
    if (shell::g_activeContext == context_) shell::g_activeContext = nullptr;
  }
}

// Saves and frees the frame's toolbars and gives up its share of the common ones. It runs once,
// whoever calls it first, and needs context_ only to compare it with the active one.
void CSessFrame::releaseBars() {
  if (barsReleased_) return;
  barsReleased_ = true;
  shell::CMainFrame* mf = mainFrame();
  // A window that closes while active shows the bars as the user left them: that is what is
  // kept (only a deactivation's hiding is undone).
  if (active_) {
    if (auto* shared = sharedBars()) g_sharedVisible = shared->AreBarsVisible();
    if (sessionBars_) sessionBarsVisible_ = sessionBars_->AreBarsVisible();
  }
  if (sessionBars_) {
    // After a deactivation the bars are hidden although the user wants them shown. The remembered
    // state is put back before Save, so that the hiding is not what gets stored.
    if (sessionBars_->AreBarsVisible() != sessionBarsVisible_) {
      sessionBars_->activated = 0;
      sessionBars_->ShowActiveBars(sessionBarsVisible_ ? 1 : 0);
    }
    sessionBars_->Save();
  }
  if (sharedUse_ && g_sharedUsers > 0) {
    sharedUse_ = false;
    auto* shared = sharedBars();
    if (--g_sharedUsers == 0 && shared) {
      // The last session window keeps what the user made of the shared bars, then frees them.
      if (g_sharedLoaded && shared->AreBarsVisible() != g_sharedVisible) {
        shared->activated = 0;
        shared->ShowActiveBars(g_sharedVisible ? 1 : 0);
      }
      // Bars that were never loaded are not saved, because that would replace the stored layout
      // with an empty one.
      if (g_sharedLoaded) shared->Save();
      shared->Destroy();
      // The slots are emptied before the array is deleted, so the main frame keeps no dangling
      // pointer. The array was found through the main frame, hence mf is not null here.
      if (mf->bars(shell::CMainFrame::BARS_ACTIVE) == shared) mf->setBars(shell::CMainFrame::BARS_ACTIVE, nullptr);
      mf->setBars(shell::CMainFrame::BARS_SHARED_SESSION, nullptr);
      delete shared;
    }
    // The next session window starts with a new array, which has to load its layout again.
    if (g_sharedUsers == 0) g_sharedLoaded = false;
  }
  if (sessionBars_) {
    if (mf && mf->bars(shell::CMainFrame::BARS_ACTIVE_SESSION) == sessionBars_)
      mf->setBars(shell::CMainFrame::BARS_ACTIVE_SESSION, nullptr);
    sessionBars_->Destroy();
    delete sessionBars_;
    sessionBars_ = nullptr;
  }
  if (active_ && shell::g_activeContext == context_) shell::g_activeContext = nullptr;
}

CSessFrame::~CSessFrame() {
  releaseBars();
  // markClosed has already done this and cleared the context when the session closed in the usual
  // way; this covers a frame destroyed without it.
  if (context_) xferReleaseIconTimerUses(*context_);
  if (hwnd_) {
    plat::killTimer(hwnd_, CONNECT_GUARD_TIMER);
    // Cleared before the window is destroyed, so nothing handled during the destruction finds a
    // pointer to this half-destroyed frame.
    plat::setWindowUserPtr(hwnd_, nullptr);
    plat::destroyWindow(hwnd_);
  }
}

void CSessFrame::resetCascade() { cascadeX = cascadeY = 0; }

void CSessFrame::buildMenus() {
  std::map<std::string, QMenu*> menus;
  // These five are made first to fix their order on the bar. Other top-level menus, such as Setup,
  // follow when the table first names them.
  for (const char* name : {"&File", "&Edit", "&View", "&On-Line", "&Script"}) {
    QMenu* m = menuBar_->addMenu(name);
    menus[name] = m;
    connect(m, &QMenu::aboutToShow, this, [this, m] { updateMenu(m); });
  }
  for (const SessCommand& c : kCommands) {
    if (!c.text || !c.menu) continue;  // a pop-up's, a key's or a toolbar's command only
    // "Menu/Pop-up": a pop-up of the menu, made when its first item comes.
    auto& menu = menus[c.menu];
    // The path splits at the slash: "&Edit/C&opy to" gives the parent "&Edit" and the pop-up title
    // "C&opy to". The parent must have been made by then, otherwise the whole path becomes a title
    // on the menu bar. The reference stays valid although looking up the parent may insert into
    // the map, as std::map does not move its elements.
    if (!menu) {
      std::string path = c.menu;
      size_t slash = path.find('/');
      QMenu* parent = slash == std::string::npos ? nullptr : menus[path.substr(0, slash)];
      menu = parent ? parent->addMenu(QString::fromStdString(path.substr(slash + 1))) : menuBar_->addMenu(c.menu);
      QMenu* m = menu;
      connect(m, &QMenu::aboutToShow, this, [this, m] { updateMenu(m); });
    }
    QAction* a = menu->addAction(c.text);
    // The object name carries the command id; updateMenu reads it back to find the row.
    a->setObjectName(QString::number(c.id));
    a->setEnabled(c.action != nullptr);
    a->setCheckable(c.checked != nullptr);
    const uint32_t id = c.id;
    connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
    actions_.emplace_back(c.id, a);
  }
}

// Finds items of the menu bar only. Pop-up items and accelerators are not entered in the list.
QAction* CSessFrame::action(uint32_t id) const {
  for (auto& [i, a] : actions_)
    if (i == id) return a;
  return nullptr;
}

// The hosted view is asked first: 1 enables, any other value from 0 up disables, and a negative
// value leaves the decision to the table. A row without a rule is enabled whenever the session is
// open.
bool CSessFrame::commandEnabled(uint32_t id) {
  if (hostedView_ && context_ && !closed_ && terminalViewHooks().enabled) {
    const int e = terminalViewHooks().enabled(hostedView_, id);
    if (e >= 0) return e == 1;
  }
  const SessCommand* c = findCommand(id);
  if (!c || !c->action || !context_ || closed_) return false;
  return !c->enabled || c->enabled(*this);
}

// Runs each time a menu is about to open, so states are computed on demand and are not kept
// current in between.
void CSessFrame::updateMenu(QMenu* menu) {
  for (QAction* a : menu->actions()) {
    // Pop-ups with a rule of their own (their items have theirs): Copy to wants a text
    // selection, Connect Special an idle line, Send Logon Information a connection.
    if (QMenu* sub = a->menu(); sub && !sub->actions().isEmpty() && context_ && !closed_) {
      // A pop-up has no id of its own, so it is recognised by the id of its first item.
      const uint32_t first = sub->actions().first()->objectName().toUInt();
      if (first == ID_COPY_TO_HOST) a->setEnabled(termsvc::termsvcCommandEnabled(*context_, ID_COPY));
      if (first == ID_LOGON_NAME) a->setEnabled(sessConnectionState(*context_) == 2);
      if (first == ID_TERMINAL_MODE) a->setEnabled(sessConnectionState(*context_) == 0);
      continue;
    }
    if (a->objectName().isEmpty()) continue;
    uint32_t id = a->objectName().toUInt();
    a->setEnabled(commandEnabled(id));
    const SessCommand* c = findCommand(id);
    if (c && c->checked && context_ && !closed_) a->setChecked(c->checked(*this));
    // Paste names where the text goes: the scratch pad while it has the focus, else the host.
    if ((id == ID_PASTE_TO_HOST || id == ID_PASTE) && context_ && !closed_) {
      const bool pad = termsvc::textSource(*context_).scratchPadHasFocus();
      // Paste and Paste to Host each have two texts. Paste to Host, for example, uses 1290 for the
      // host and 1291 while the scratch pad has the focus.
      QString text = QString::fromUtf8(ztutil::utilText(id == ID_PASTE ? (pad ? 5388 : 5387) : (pad ? 1291 : 1290)));
      // The new text replaces the one from the table together with its key name, so the key is
      // added again after a tab.
      if (c && c->key) text += QStringLiteral("\t") + QString::fromUtf8(c->key);
      a->setText(text);
    }
  }
}

// Builds a context menu from the rows whose mask has the bit for this menu, keeps it and returns
// the same one next time. An unknown menu id gives null. The frame is the parent and deletes the
// menus.
QMenu* CSessFrame::popupMenu(uint32_t menuId) {
  uint32_t bit = menuId == MENU_SCRATCH_PAD   ? uint32_t(IN_SCRATCH_PAD)
                 : menuId == MENU_SCRATCH_SEL ? uint32_t(IN_SCRATCH_SEL)
                 : menuId == MENU_TERMINAL    ? uint32_t(IN_TERMINAL)
                 : menuId == MENU_TERMINAL_SEL ? uint32_t(IN_TERMINAL_SEL)
                                               : 0u;
  if (!bit) return nullptr;
  QMenu*& m = popups_[menuId];
  if (m) return m;
  m = new QMenu(this);
  m->setObjectName(QString::number(menuId));
  for (const SessCommand& c : kCommands) {
    // The menu path is not needed here, so a row such as Paste to Scratch Pad can appear in a
    // pop-up without being on the menu bar.
    if (!(c.popups & bit) || !c.text) continue;
    QAction* a = m->addAction(c.text);
    a->setObjectName(QString::number(c.id));
    a->setCheckable(c.checked != nullptr);
    const uint32_t id = c.id;
    QObject::connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
  }
  QMenu* self = m;
  QObject::connect(m, &QMenu::aboutToShow, this, [this, self] { updateMenu(self); });
  return m;
}

// One set of hooks for the whole program, constructed on first use. Entries that stay unset are
// skipped by the callers in this frame.
TerminalViewHooks& terminalViewHooks() {
  static TerminalViewHooks hooks;
  return hooks;
}

// The meeting point of menus, keys, toolbars and posted WM_COMMAND messages. A true result from
// the hosted view ends the command. The enable rule is checked again because keys and messages
// arrive without a menu having been updated.
void CSessFrame::onCommand(uint32_t id) {
  if (hostedView_ && terminalViewHooks().command && terminalViewHooks().command(hostedView_, id)) return;
  const SessCommand* c = findCommand(id);
  if (c && c->action && commandEnabled(id)) c->action(*this);
}

void CSessFrame::clearConnectGuard() { connectGuard_ = false; }

bool CSessFrame::armConnectGuard() {
  // The guard holds only if the timer really started. With no timer nothing would clear it, and
  // Connect would stay blocked.
  connectGuard_ = hwnd_ && plat::setTimer(hwnd_, CONNECT_GUARD_TIMER, 2000) != 0;
  return connectGuard_;
}

plat::LRESULT CSessFrame::windowProc(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  switch (msg) {
    case plat::WM_CLOSE:
      // Not while the Session Properties sheet runs over the session.
      if (shell::g_sessionPropsOpen) return 0;
      // Goes through closeEvent, which may still refuse.
      close();
      return 0;
    case plat::WM_COMMAND: onCommand(uint32_t(w & 0xFFFF)); return 0;
    case plat::WM_TIMER:
      // Every timer message of this window is taken as the connect guard's. Killing the timer
      // makes it fire once instead of every two seconds.
      clearConnectGuard();
      plat::killTimer(hwnd_, w);
      return 0;
    case MSG_FRAME_MOVE: {
      // lParam: a QRect made with new (left, top, width, height); the frame frees it.
      std::unique_ptr<QRect> r(reinterpret_cast<QRect*>(l));
      if (r) setGeometry(*r);
      return 0;
    }
    case MSG_FRAME_TO_VIEW: return 0;  // the terminal view takes these once it exists
    case MSG_PASTE:
      if (context_ && !closed_) sessPasteToHost(*context_);
      return 0;
    default: return plat::defWindowProc(hwnd_, msg, w, l);
  }
}

// Attaches the session, which must not be null, and adds the parts that depend on it. From here on
// commands, activation and resizing take effect.
void CSessFrame::SetUpWindow(session::SessionContext* c) {
  context_ = c;
  setUp_ = true;
  if (hwnd_) plat::setWindowLong(hwnd_, 0, int32_t(c->handle));
  // Made before the status bar, which receives a raw pointer to it. markClosed clears the source,
  // so the bar then reads neutral values and not a session that is gone.
  source_ = std::make_unique<ContextStatusSource>(c);
  statusBar_ = new shell::CSessStatusBar(body_, source_.get(), shell::statusIniFile());
  statusBar_->setObjectName("statusbar");
  body_->layout()->addWidget(statusBar_);
  statusBar_->ApplyConfig();
  statusBar_->refreshAll();
  // The hook may be unset or return null; the plain view then stays and refreshView fills it.
  if (terminalViewHooks().create) hostedView_ = terminalViewHooks().create(*this, *c, body_);
  // Position 1 is right below the menu bar, with the status bar remaining underneath.
  if (hostedView_) {
    // The terminal window takes the least view's place.
    static_cast<QVBoxLayout*>(body_->layout())->insertWidget(1, hostedView_, 1);
    view_->hide();
  }
  refreshView();
}

// Adds the window to the MDI area, hands its menus to the main frame, sizes and cascades it, then
// shows and activates it. A show mode of 0 skips the sizing and leaves the geometry alone.
void CSessFrame::PlaceAndShow(int showMode) {
  QMdiArea* area = sessDocHooks().mdiArea ? sessDocHooks().mdiArea() : nullptr;
  if (area) area->addSubWindow(this);
  // Inside the main frame the session's menus, with the frame's Window and Help menus, take
  // the frame's menu bar while the window is active; the window keeps no bar of its own.
  if (shell::CMainFrame* mf = mainFrame(); mf && area && area == mf->mdiClient()) {
    QList<QMenu*> menus;
    for (QAction* a : menuBar_->actions())
      if (a->menu()) menus << a->menu();
    for (QMenu* m : mf->frameMenus())
      if (m == mf->windowMenu() || m->title() == QLatin1String("&Help")) menus << m;
    mf->setChildMenus(this, menus);
    menuBar_->hide();
  }
  if (showMode != 0) {
    const QSize fit = fittingFrameSize();
    int w = fit.width(), h = fit.height();
    // Without an MDI area a client area of 1600 by 1200 is assumed, so that the bounds below still
    // work.
    QRect client = area ? area->viewport()->rect() : QRect(0, 0, 1600, 1200);
    w = std::min(w, client.width());
    h = std::min(h, client.height());
    const int stepX = 16, stepY = 24;  // a scroll bar's width; a caption and its border
    int x = stepX * cascadeX++, y = stepY * cascadeY++;
    // Too far right starts again at the corner; too far down only returns to the top and goes on
    // to the right. In an 800 by 600 area with windows of 640 by 400, the tenth would be at 144,
    // 216 and ends at 616, so it moves to 144, 0. The eleventh would end at 800, beyond the right
    // edge 799, and goes to 0, 0.
    if (x + w > client.right()) {
      cascadeX = cascadeY = 1;
      x = y = 0;
    } else if (y + h > client.bottom()) {
      cascadeY = 1;
      y = 0;
    }
    setGeometry(x, y, w, h);
  }
  show();
  if (area) area->setActiveSubWindow(this);
  if (hostedView_)
    hostedView_->setFocus();
  else if (view_)
    view_->setFocus();
}

// A maximised or minimised window keeps its size. The fitting size is limited to the MDI viewport,
// and widthOnly keeps the current height.
void CSessFrame::snapToTerminal(bool widthOnly) {
  if (isMaximized() || isMinimized()) return;
  QSize s = fittingFrameSize();
  if (QMdiArea* a = mdiArea()) s = s.boundedTo(a->viewport()->size());
  if (widthOnly) s.setHeight(height());
  resize(s);
}

// Without a hosted view the size is estimated from the font and fixed margins: with an M of 8
// pixels and 80 columns the width is 8 * 80 + 40 = 680. Without a context 24 rows by 80 columns
// are assumed. A hidden menu bar adds no height.
QSize CSessFrame::fittingFrameSize() const {
  int rows = 24, cols = 80;
  if (context_) session::termScreenSize(*context_, &rows, &cols);
  QFontMetrics fm(view_->font());
  int w = fm.horizontalAdvance(QLatin1Char('M')) * cols + 40;
  int h = fm.lineSpacing() * rows + (menuBar_->isHidden() ? 0 : menuBar_->sizeHint().height()) + 70;
  if (hostedView_ && terminalViewHooks().fittingSize) {
    QSize s = terminalViewHooks().fittingSize(hostedView_);
    // The border is the difference between frame and body. Before the first layout that may not be
    // positive, and 8 pixels are used instead.
    const int frameW = width() - body_->width() > 0 ? width() - body_->width() : 8;
    w = s.width() + frameW;
    h = s.height() + (menuBar_->isHidden() ? 0 : menuBar_->sizeHint().height()) +
        (statusBar_ ? statusBar_->sizeHint().height() : 0) + 40;
  }
  return {w, h};
}

void CSessFrame::refreshView() {
  if (!context_ || closed_ || !view_ || hostedView_) return;
  int origin = 0;
  std::vector<std::string> rows = session::termScreenRows(*context_, &origin);
  QString text;
  // With 24 rows and origin 5, i = 0 takes row 5, and i = 19 wraps to row 0. An empty screen skips
  // the loop, so the modulo never divides by zero.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) text += '\n';
    // The engine keeps its rows as a ring: the screen's top row is the one at the origin.
    const std::string& row = rows[(i + size_t(origin)) % rows.size()];
    // Screen bytes are the terminal's character set; Latin-1 shows them until the terminal
    // window paints its own.
    text += QString::fromLatin1(row.data(), qsizetype(row.size()));
  }
  // Setting the text drops the selection and the scroll position, so it is done only when
  // something changed.
  if (text != view_->toPlainText()) view_->setPlainText(text);
}

// Cuts the frame off from its session. The view is detached and the icon timer uses are released
// while the context is still set, as the release needs it. Afterwards commandEnabled refuses
// everything and closeEvent accepts at once.
void CSessFrame::markClosed() {
  if (hostedView_ && terminalViewHooks().detach) terminalViewHooks().detach(hostedView_);
  if (context_) xferReleaseIconTimerUses(*context_);
  if (context_ && shell::g_activeContext == context_) shell::g_activeContext = nullptr;
  closed_ = true;
  context_ = nullptr;
  if (source_) source_->clear();
}

void CSessFrame::closeEvent(QCloseEvent* e) {
  if (closed_ || !doc_ || !doc_->context()) {
    e->accept();
    return;
  }
  // Not while a connection is being made or dropped (unless the close gave up waiting).
  int st = sessConnectionState(*doc_->context());
  if (st != 0 && st != 2 && !doc_->closePollGaveUp()) {
    e->ignore();
    return;
  }
  // CloseSession can refuse, and then the window stays open with its session. FinishClose runs
  // only after it has agreed.
  if (!doc_->CloseSession()) {
    e->ignore();
    return;
  }
  doc_->FinishClose();
  e->accept();
}

void CSessFrame::setSessionTitle(const QString& title) {
  // The plain title is kept apart from the window title, which may carry transfer progress in
  // front while minimised.
  title_ = title;
  refreshMinimised();
}

// The record's own icon data comes first, then the built-in icon with its id, then the program's
// icon. Without a record the icon is empty.
QIcon CSessFrame::sessionIcon() const {
  const session::SessionRecord* r = context_ ? context_->record.get() : nullptr;
  if (!r) return QIcon();
  QImage img = r->iconData.empty() ? (r->iconId ? shell::builtInIcon(r->iconId) : QImage())
                                   : shell::iconFromData(0, r->iconData.data(), r->iconData.size());
  // Without an icon of its own the session shows the program's.
  return img.isNull() ? QApplication::windowIcon() : QIcon(QPixmap::fromImage(img));
}

// Computes title and icon anew from the session, so it also removes progress text or a failure
// icon once the window is restored. While minimised, state 1 puts the progress in front, such as
// "42% " and the title, and state 3 shows the failure icon.
void CSessFrame::refreshMinimised() {
  QString title = title_;
  QIcon icon = sessionIcon();
  const session::TransferState* t = context_ && !closed_ ? context_->transfer.get() : nullptr;
  if (t && isMinimized()) {
    if (t->state == 1) title = minimisedProgressText(*t) + " " + title_;
    if (t->state == 3) icon = QIcon(QPixmap::fromImage(transferFailedIcon()));
  }
  if (windowTitle() != title) setWindowTitle(title);
  setWindowIcon(icon);
}

void CSessFrame::sizeChanged(bool minimised) {
  if (!setUp_ || closed_ || !context_) return;
  session::SessionContext& c = *context_;
  session::TransferState* t = c.transfer.get();
  StatusDialogHooks& h = statusDialogHooks();
  // 0 means no status dialog, 1 a visible one and 2 one that was hidden by minimising. Without the
  // state hook only 0 and 1 can occur, and no dialog is brought back.
  int dialog = !t ? 0 : h.state ? h.state(c) : (t->statusDialog ? 1 : 0);
  if (minimised) {
    // The minimised window shows the transfer's progress: the status dialog goes out of sight
    // and the icon timer keeps the window's title current.
    if (dialog == 1 && h.show) h.show(c, false);
    if (dialog != 0 || (t && t->state == 1)) xferAcquireIconTimer(c, IconHolder::Frame);
  } else {
    // The use taken when the window went down comes back whatever became of the dialog.
    xferReleaseIconTimer(c, IconHolder::Frame);
    if (dialog == 2 && h.show) h.show(c, true);
    // A transfer that ended while minimised, with no dialog left to report it, goes back to state
    // 0 once the user has the window open again. Its failure icon then does not return at the next
    // minimising.
    if (dialog == 0 && t && t->state > 1) t->state = 0;
  }
  refreshMinimised();
}

void CSessFrame::changeEvent(QEvent* e) {
  QMdiSubWindow::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  bool minimised = isMinimized();
  // Qt sends this event for maximising and other state changes too. Only a real change of the
  // minimised state goes on, which keeps the icon timer's acquire and release paired.
  if (minimised == wasMinimised_) return;
  wasMinimised_ = minimised;
  sizeChanged(minimised);
}

void CSessFrame::dragEnterEvent(QDragEnterEvent* e) {
  // Accepts any URLs at this point; dropEvent then keeps the local files and ignores a drop that
  // has none.
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CSessFrame::dropEvent(QDropEvent* e) {
  std::vector<std::string> files;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
  if (files.empty() || !context_ || closed_) return;
  e->acceptProposedAction();
  sessTakeDroppedFiles(*context_, files, true);
}

SessionSeams& sessionSeams() {
  static SessionSeams s;
  return s;
}

StatusDialogHooks& statusDialogHooks() {
  static StatusDialogHooks h;
  return h;
}

// Shows a percentage when the transfer can give one, else kilobytes rounded up: 1 byte and 1024
// bytes both give 1k, 1025 bytes give 2k.
QString minimisedProgressText(const session::TransferState& t) {
  uint32_t percent = 0;
  if (t.getPercent(&percent)) return QString::asprintf("%d%%", int(percent));
  // Kilobytes in 64 bits: a transfer past 4 GiB still counts on.
  return QString::asprintf("%lldk", static_cast<long long>((t.bytesDone + 1023) / 1024));
}

QImage transferFailedIcon() {
  QImage img(shell::kSystemIconSize, shell::kSystemIconSize, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it is cleared before painting. The coordinates below are
  // absolute and do not follow a change of the icon size.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(192, 192, 192));
  p.setPen(QColor(64, 64, 64));
  p.drawRect(4, 8, 24, 18);
  p.setPen(QPen(QColor(200, 0, 0), 4));
  p.drawLine(9, 11, 23, 23);
  p.drawLine(23, 11, 9, 23);
  return img;
}

// Hands dropped files to the session's drop program and returns 1 only if that program was
// started. In the other cases the list is emptied again, so a program run later does not pick up
// files from an old drop.
int sessTakeDroppedFiles(session::SessionContext& c, const std::vector<std::string>& files, bool run) {
  if (!c.record) return 0;
  // Stored before the program starts, because a started program may ask the session for the list
  // right away.
  srecSetDropList(*c.record, files);
  if (files.empty() || !run) {
    if (!run) srecSetDropList(*c.record, {});
    return 0;
  }
  std::string program = srecGetDropProgram(*c.record).text();
  auto blank = [](unsigned char ch) { return ch == ' ' || ch == '\t'; };
  while (!program.empty() && blank(program.back())) program.pop_back();
  while (!program.empty() && blank(program.front())) program.erase(program.begin());
  if (program.empty()) {
    ztutil::utilErrorReport(c.ownerWindow, plat::MB_ICONEXCLAMATION, 1073);
    srecSetDropList(*c.record, {});
    return 0;
  }
  // The list stays for the program, which takes it from the session.
  if (shell::neighbours().runScriptOrProgram && shell::neighbours().runScriptOrProgram(&c, program) != 0) return 1;
  srecSetDropList(*c.record, {});
  return 0;
}

int sessOpenDroppedSessions(const std::vector<std::string>& files) {
  // The file's ending is lowered before the comparison but this text is not, so the text has to be
  // in lower case to match.
  const std::string ext = std::string(".") + ztutil::utilText(583);
  int opened = 0;
  for (const std::string& f : files) {
    // Skips names no longer than the extension. This leaves out a file named by the extension
    // alone and keeps the subtraction below from wrapping.
    if (f.size() <= ext.size()) continue;
    std::string tail = f.substr(f.size() - ext.size());
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    if (tail != ext) continue;
    session::SessionContext* c = sessOpen(shell::g_hwndMainFrame, {}, f, false, 1, 1);
    if (!c) continue;
    ++opened;
    // Connect is posted as a command, so it passes the frame's usual rules after this call has
    // moved on. The returned count is of sessions opened, whether or not they connect.
    if (CSessDoc* d = sessDocument(c))
      if (CSessFrame* fr = d->GetSessionFrame(); fr && fr->hwnd())
        plat::postMessage(fr->hwnd(), plat::WM_COMMAND, ID_CONNECT, 0);
  }
  return opened;
}

// Returns 1 only if the link took the text. No text on the clipboard, no link or a failed send
// give 0. Characters outside Latin-1 do not survive the conversion.
int sessPasteToHost(session::SessionContext& c) {
  const QMimeData* m = QApplication::clipboard()->mimeData();
  if (!m || !m->hasText() || !c.link) return 0;
  // The clipboard's text as the terminal's bytes; the link makes each line end the session's.
  QByteArray bytes = m->text().toLatin1();
  if (bytes.isEmpty()) return 0;
  return ztutil::linkSendText(c.link, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                              ztutil::LINK_SRC_PASTE) == 0
             ? 1
             : 0;
}

// Returns false if the session has no document or frame, or if the menu id is unknown. Otherwise
// popup() opens the menu without waiting for a choice, which works because the frame keeps the
// menu alive.
bool showPopupMenu(session::SessionContext& c, uint32_t menuId, const QPoint& globalPos) {
  CSessDoc* d = sessDocument(&c);
  CSessFrame* f = d ? d->GetSessionFrame() : nullptr;
  QMenu* m = f ? f->popupMenu(menuId) : nullptr;
  if (!m) return false;
  m->popup(globalPos);
  return true;
}

}  // namespace sessionui
