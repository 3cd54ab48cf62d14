// After installProgram every entry of the tables the program fills is the program's own: the
// shell's neighbours are no longer their stand-ins, and the session services and seams, the
// frame, terminal, settings and document hooks and the phonebook's call queue are all set.
// The entries that wait for scripting, automation, host mode or RIPscrip are named here; the
// commands that reach them are disabled in the program's menus and toolbars.
#include <QMenu>
#include <QMenuBar>
#include <set>

#include "phonebook/calls.h"
#include "phonebook/details.h"
#include "phonebook/framemenu.h"
#include "phonebook/document.h"
#include "program_fixture.h"
#include "session/context.h"
#include "session/editfile.h"
#include "session/terminal_standin.h"
#include "settings/props.h"
#include "shell/filedlg.h"
#include "shell/prefs.h"
#include "termsvc/backscroll_file.h"

namespace {

// Entries waiting for a subsystem that is not built yet, each with what it waits for.
const std::map<std::string, const char*> kWaiting = {
};

// Entries the program leaves empty on purpose: the module that calls them has its own way.
const std::map<std::string, const char*> kOwnWay = {
    {"Neighbours.viewInitModule", "the terminal window registers its window classes when it makes its first window"},
    {"Neighbours.hotkeyGetTable", "start-up asks for the hot-key table, and no part of the program reads it"},
    {"SessionChooserHooks.backscrollFileOf", "the phonebook reads item 408 of the session file itself"},
    {"SessionChooserHooks.editProperties", "the phonebook opens the entry's file in a context of its own"},
};

// One row of the walk. The name has the form "Table.field" and is the key looked up in kWaiting
// and kOwnWay, so the spelling there must match it exactly. The verdict is taken when the row is
// built and doesn't follow later changes to the table.
struct Entry {
  std::string name;
  bool installed;
};

// A neighbour is installed when it no longer holds its stand-in (each stand-in is a lambda
// of its own type).
template <typename F>
bool notStandIn(const std::function<F>& now, const std::function<F>& standIn) {
  // Two std::function objects can't be compared with each other, so the types of what they hold
  // are compared. The same lambda expression has the same type each time it is installed, so an
  // entry nobody replaced compares equal. The test for empty comes first because an empty function
  // reports the type void, which differs from a lambda's and would otherwise count as installed.
  return now && now.target_type() != standIn.target_type();
}

#define NB(field) {"Neighbours." #field, notStandIn(n.field, s.field)}
#define SET(table, obj, field) {#table "." #field, bool(obj.field)}

// Builds one row for each listed field from the tables as they are at the moment of the call, so
// the program must have been started before. The shell's neighbours need a second table to compare
// with, which is obtained by resetting the live one for a moment; the other tables are only read.
std::vector<Entry> walk() {
  // A copy and not a reference: the reset on the next line overwrites the live table, and this
  // copy is then both the side to be checked and the means of putting it back.
  shell::Neighbours n = shell::neighbours();
  shell::resetNeighbours();
  shell::Neighbours s = shell::neighbours();
  shell::neighbours() = n;
  // From here on references are enough, since these tables are read in place and never reset.
  const session::SessionServices& v = session::sessionServices();
  const sessionui::SessionSeams& m = sessionui::sessionSeams();
  const sessionui::FrameHooks& fh = sessionui::frameHooks();
  const sessionui::TerminalViewHooks& tv = sessionui::terminalViewHooks();
  const sessionui::SessDocHooks& dh = sessionui::sessDocHooks();
  const terminal::ViewHooks& vh = terminal::viewHooks();
  const settings::TerminalHooks& th = settings::terminalHooks();
  const settings::DocumentHooks& doc = settings::documentHooks();
  const shell::SessionChooserHooks& ch = shell::sessionChooserHooks();
  const shell::PrefsHooks& ph = shell::prefsHooks();
  const session::KeyMapHooks& km = session::keyMapHooks();
  const session::TermApplyHooks& ta = session::termApplyHooks();
  const termsvc::BackscrollHooks& bh = termsvc::backscrollHooks();
  const sessionui::StatusDialogHooks& sd = sessionui::statusDialogHooks();
  // The rows are written by hand, so a field added to one of these tables goes unchecked until it
  // gets a row here. Their order is also the order of the names in a failure message.
  std::vector<Entry> out = {
      NB(viewInitModule), NB(hotkeyGetTable), NB(kbmIsMapped), NB(kbmRunMappedKey), NB(temuIsEmulationKey),
      NB(createPhonebookWindow), NB(phonebookRefresh), NB(phonebookKeepInside), NB(gdefRunWizard),
      NB(propShowProgramProperties), NB(propShowSessionProperties), NB(propRenameSession), NB(propSaveSessionAs),
      NB(propShowDialingProperties), NB(propShowModemSetup), NB(xferShowProtocolSettings),
      NB(ddeCreateListenWindow), NB(ddeCloseAllConversations), NB(busStart), NB(busStop), NB(scriptHostStart), NB(scriptHostStop),
      NB(mailboxCreate), NB(mailboxFree), NB(mailboxPoll), NB(reopenSessions), NB(saveOpenSessions),
      NB(runCommandLineFiles), NB(runScriptOrProgram), NB(scriptCompile), NB(sessEditFile),
      NB(learnGetLogonValue), NB(sessOpen), NB(sessOpenDroppedSessions), NB(faxResumeIfWaiting),
      NB(omForwardToSession), NB(omSessionFrame), NB(omSessionProperties), NB(omStartSend),
      SET(SessionServices, v, hasView), SET(SessionServices, v, scrollPaused),
      SET(SessionServices, v, applyScreenUpdate), SET(SessionServices, v, repaintView),
      SET(SessionServices, v, backgroundChanged), SET(SessionServices, v, readTerminalSettings),
      SET(SessionServices, v, enablePanes), SET(SessionServices, v, trackCursor),
      SET(SessionServices, v, graphicsText), SET(SessionServices, v, terminalStarted),
      SET(SessionServices, v, terminalStopping), SET(SessionServices, v, printResult),
      SET(SessionServices, v, restoreStep), SET(SessionServices, v, closeDocument),
      SET(SessionServices, v, allFramesMinimised), SET(SessionServices, v, writeLog),
      SET(SessionServices, v, connectionLog), SET(SessionServices, v, playSound),
      SET(SessionServices, v, autoReceive), SET(SessionServices, v, destroyTransferDisplay),
      SET(SessionServices, v, scanFile), SET(SessionServices, v, automation),
      SET(SessionServices, v, connectionEvent), SET(SessionServices, v, callStarted),
      SET(SessionServices, v, startPhaseOver), SET(SessionServices, v, runOnConnection),
      SET(SessionServices, v, learnStartOnConnect),
      SET(SessionServices, v, setRetries), SET(SessionServices, v, portText),
      SET(SessionServices, v, connectionState), SET(SessionServices, v, statusBar),
      SET(SessionServices, v, phonebook), SET(SessionServices, v, startFaxTimer),
      SET(SessionServices, v, stopFaxTimer), SET(SessionServices, v, faxTimerRunning),
      SET(SessionServices, v, faxDelayMs), SET(SessionServices, v, connect),
      SET(SessionSeams, m, temuClearScreen), SET(SessionSeams, m, temuReset), SET(SessionSeams, m, fontSetupDialog),
      SET(SessionSeams, m, swIsScratchPadShown), SET(SessionSeams, m, swShowScratchPad),
      SET(SessionSeams, m, swIsFrameShown), SET(SessionSeams, m, swShowFrame), SET(SessionSeams, m, swIsScrollPaused),
      SET(SessionSeams, m, swSetScrollPaused), SET(SessionSeams, m, swSwitchPane),
      SET(SessionSeams, m, learnStartRecording), SET(SessionSeams, m, recordingOptionsDialog),
      SET(SessionSeams, m, scriptRunning), SET(SessionSeams, m, stopScripts), SET(SessionSeams, m, editCommand),
      SET(SessionSeams, m, editEnabled),
      SET(FrameHooks, fh, describe), SET(FrameHooks, fh, place),
      SET(TerminalViewHooks, tv, create), SET(TerminalViewHooks, tv, command), SET(TerminalViewHooks, tv, enabled),
      SET(TerminalViewHooks, tv, emulationName), SET(TerminalViewHooks, tv, fittingSize),
      SET(TerminalViewHooks, tv, detach),
      SET(SessDocHooks, dh, saveAs), SET(SessDocHooks, dh, setUpNew), SET(SessDocHooks, dh, mdiArea),
      SET(SessDocHooks, dh, callClosed),
      SET(ViewHooks, vh, contextMenu), SET(ViewHooks, vh, frameCommand), SET(ViewHooks, vh, statusChanged),
      SET(ViewHooks, vh, sendScratchPad), SET(ViewHooks, vh, connected),
      SET(ViewHooks, vh, screenResized),
      SET(TerminalHooks, th, emulationName), SET(TerminalHooks, th, emulationNames),
      SET(TerminalHooks, th, setEmulationByName), SET(TerminalHooks, th, screenSize),
      SET(TerminalHooks, th, setScreenSize), SET(TerminalHooks, th, setJumpScroll),
      SET(TerminalHooks, th, setBackscrollSize), SET(TerminalHooks, th, setBackscrollSaveOnClose),
      SET(TerminalHooks, th, applySettings), SET(TerminalHooks, th, cancelSettings),
      SET(TerminalHooks, th, trackCursor), SET(TerminalHooks, th, setTrackCursor),
      SET(TerminalHooks, th, dblClickAction), SET(TerminalHooks, th, setDblClickAction),
      SET(TerminalHooks, th, rightClickAction), SET(TerminalHooks, th, setRightClickAction),
      SET(TerminalHooks, th, emulationDialog), SET(TerminalHooks, th, colorDialog),
      SET(TerminalHooks, th, fontDialog), SET(TerminalHooks, th, asciiDialog),
      SET(TerminalHooks, th, fontDialogOffered),
      SET(DocumentHooks, doc, setTitle),
      SET(SessionChooserHooks, ch, findOpenSession), SET(SessionChooserHooks, ch, activateSession),
      SET(SessionChooserHooks, ch, openSession), SET(SessionChooserHooks, ch, postCommand),
      SET(SessionChooserHooks, ch, backscrollFileOf), SET(SessionChooserHooks, ch, openSessions),
      SET(SessionChooserHooks, ch, sessionPath), SET(SessionChooserHooks, ch, editProperties),
      SET(PrefsHooks, ph, loadCriteria), SET(PrefsHooks, ph, freeCriteria), SET(PrefsHooks, ph, applyViewMode),
      SET(PrefsHooks, ph, repaintMinimised), SET(PrefsHooks, ph, phonebookExists),
      SET(KeyMapHooks, km, create), SET(KeyMapHooks, km, release),
      SET(TermApplyHooks, ta, applied),
      SET(BackscrollHooks, bh, openProgress),
      SET(StatusDialogHooks, sd, state), SET(StatusDialogHooks, sd, show),
  };
  // The phonebook's call queue, once the phonebook exists.
  if (phonebook::thePhonebook && phonebook::thePhonebook->callQueue()) {
    // These hooks belong to the queue object and not to a global table, so they can be read only
    // while the phonebook and its queue exist.
    const phonebook::CallQueueHooks& q = phonebook::thePhonebook->callQueue()->hooks;
    // The table prefix keeps this row apart from "Neighbours.sessOpen", which has the same field
    // name.
    out.push_back(SET(CallQueueHooks, q, sessOpen));
    out.push_back(SET(CallQueueHooks, q, findOpenSession));
    out.push_back(SET(CallQueueHooks, q, setRetries));
    out.push_back(SET(CallQueueHooks, q, connect));
    out.push_back(SET(CallQueueHooks, q, post));
    out.push_back(SET(CallQueueHooks, q, askStop));
  } else {
    out.push_back({"CallQueueHooks (no phonebook)", false});
  }
  return out;
}

// Adds nothing to the fixture. Each test gets a fresh fixture object, so each one has to call
// start() itself.
struct StandInWalk : zt32test::ProgramFixture {};

// Checks the exception lists in both directions: an entry that isn't installed must be listed, a
// listed entry must not be installed, and every listed name must be a row of the walk.
TEST_F(StandInWalk, EveryEntryIsTheProgramsOwnButTheWaitingOnes) {
  ASSERT_TRUE(start());
  std::vector<std::string> standIns, notWaiting;
  std::set<std::string> seen;
  for (const Entry& e : walk()) {
    seen.insert(e.name);
    // Either list excuses an entry. "Neighbours.viewInitModule" is in kOwnWay, so it passes while
    // not installed; once installed it goes to notWaiting, and its line in the list has to be
    // removed.
    const bool waits = kWaiting.count(e.name) != 0 || kOwnWay.count(e.name) != 0;
    if (!e.installed && !waits) standIns.push_back(e.name);
    if (e.installed && waits) notWaiting.push_back(e.name);
  }
  // The names are gathered into one message, so a single run shows all the entries concerned and
  // not just the first.
  std::string list;
  for (const std::string& s : standIns) list += "\n  " + s;
  EXPECT_TRUE(standIns.empty()) << "stand-ins after install:" << list;
  list.clear();
  for (const std::string& s : notWaiting) list += "\n  " + s;
  EXPECT_TRUE(notWaiting.empty()) << "installed, yet listed as waiting:" << list;
  // Catches a key left behind after its field was renamed or its row dropped; such a key would
  // excuse nothing and go unnoticed. The reason text serves the reader of the list and isn't
  // printed. An empty list passes without a check.
  for (const auto& [name, why] : kWaiting) EXPECT_TRUE(seen.count(name)) << name << " is not an entry";
  for (const auto& [name, why] : kOwnWay) EXPECT_TRUE(seen.count(name)) << name << " is not an entry";
}

// The commands that reach the waiting entries are disabled in the phonebook window and in a
// session window (menu and toolbar share these enable rules).
TEST_F(StandInWalk, CommandsReachingWaitingEntriesAreDisabled) {
  ASSERT_TRUE(start());
  phonebook::PhoneFrameContent* pb = phonebookContent();
  // Has to stop the test here, because the pointer is dereferenced when the enable rule is asked.
  ASSERT_NE(pb, nullptr);
  struct Case {
    // The command's number as the enable rules take it; the text beside it appears only when the
    // check fails.
    uint32_t id;
    const char* what;
  };
  const Case phonebookCases[] = {
      {33088, "Script Stop (no script runs)"},
  };
  // Asks the enable rule directly, without opening a menu. The test starts no script, so there is
  // nothing for the command to stop.
  for (const Case& k : phonebookCases) EXPECT_FALSE(phonebook::phoneFrameCommandEnabled(*pb, k.id)) << k.what;
  // The session window's rule is a method of its frame, so a session has to be open and its frame
  // found before the second table can be checked.
  session::SessionContext* c = openSession("Host.zts");
  ASSERT_NE(c, nullptr);
  sessionui::CSessFrame* f = frameOf(c);
  ASSERT_NE(f, nullptr);
  const Case sessionCases[] = {
      {sessionui::ID_SCRIPT_STOP, "Script Stop (no script runs)"},
  };
  // The same question put to the frame. EXPECT lets the loop go on, so every command wrongly
  // enabled is reported.
  for (const Case& k : sessionCases) EXPECT_FALSE(f->commandEnabled(k.id)) << k.what;
}

}  // namespace
