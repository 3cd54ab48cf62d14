/*
 * Carries out the terminal window's commands, tells which are enabled, and builds the popup menus.
 * Commands arrive as numeric ids: terminalViewCommand handles the view ids itself and hands text
 * ids to termsvc, while terminalEditCommand covers the scratch pad and the pane selections. Many
 * of the other functions are thin entry points that look up the session's window, layout or
 * emulation and do nothing, or give a neutral answer, when it is absent. A popup choice goes back
 * through viewHooks().frameCommand instead of being run here.
 */
#include "terminal/commands.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QScreen>

#include "session/context.h"
#include "session/terminal_standin.h"
#include "terminal/backscroll.h"
#include "terminal/layout.h"
#include "terminal/options.h"
#include "terminal/session_terminal.h"
#include "terminal/temu.h"
#include "terminal/textsvc.h"
#include "terminal/view.h"
#include "termsvc/entry.h"
#include "termsvc/printjob.h"
#include "termsvc/services.h"

namespace terminal {

namespace {

Rgb fromQ(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }

// Copies the Qt palette into the shared systemColours() record. Without an application object
// there is no palette to ask, so the record keeps what it had.
void takeSystemColours() {
  if (!qApp) return;
  const QPalette p = QApplication::palette();
  SystemColours& s = systemColours();
  s.windowText = fromQ(p.color(QPalette::WindowText));
  s.window = fromQ(p.color(QPalette::Base));
  s.activeCaption = fromQ(p.color(QPalette::Highlight));
  s.buttonFace = fromQ(p.color(QPalette::Button));
  s.buttonText = fromQ(p.color(QPalette::ButtonText));
  s.highlight = fromQ(p.color(QPalette::Highlight));
  s.highlightText = fromQ(p.color(QPalette::HighlightedText));
  s.windowFrame = fromQ(p.color(QPalette::Shadow));
  s.buttonHighlight = fromQ(p.color(QPalette::Light));
  s.buttonShadow = fromQ(p.color(QPalette::Dark));
}

TerminalWindow* windowOf(QWidget* w) { return qobject_cast<TerminalWindow*>(w); }

}  // namespace

// The commands of the text services: Edit's copies and pastes, Find, File Print and Capture.
bool isTextServiceCommand(uint32_t id) {
  // The gaps matter: 33147 clears the scratch pad and 33169 selects text, and both are handled in
  // this file, not by termsvc.
  return (id >= 33142 && id <= 33146) || (id >= 33148 && id <= 33156) || id == 33164 || (id >= 33166 && id <= 33168) ||
         id == 33178 || id == 33284;
}

// Answers true when the id belongs to the terminal, even if nothing could be done, for example
// because no leaf is active. False tells the caller that the id is not a terminal command or that
// the widget is not a TerminalWindow.
bool terminalViewCommand(QWidget* w, uint32_t id) {
  TerminalWindow* tw = windowOf(w);
  if (!tw) return false;
  CSessView* top = tw->topView();
  CSessView* active = top->activeLeaf();
  switch (id) {
    case 33256: tw->showScratchPad(!tw->scratchPadShown()); return true;
    case 33244: {
      SessionTerminal* st = tw->context() ? sessionTerminal(*tw->context()) : nullptr;
      // The toggle starts from the working layout, so without a layout there is no state to invert
      // and the command has no effect.
      if (st && st->layout) tw->setFrameShown(!st->layout->working.frameShown);
      return true;
    }
    case 33255: if (active) active->windowProc(TWM_SPLIT_HORZ, 0, 0); return true;
    case 33262: if (active) active->windowProc(TWM_SPLIT_VERT, 0, 0); return true;
    case 33286: tw->switchPane(false); return true;
    case 33287: tw->switchPane(true); return true;
    case 33169: if (active) active->pane()->selectAll(false); return true;
    case 33283: if (active) active->pane()->selectAll(true); return true;
    case 33204: {
      SessionTerminal* st = tw->context() ? sessionTerminal(*tw->context()) : nullptr;
      if (st && st->layout) swSetScrollPaused(st->layout.get(), !st->layout->scrollPaused);
      // This reads the state just set by the line above: the selection is dropped when output
      // resumes, and stays while it is paused.
      if (st && st->layout && !st->layout->scrollPaused) tw->clearSelection();
      return true;
    }
    default:
      if (isTextServiceCommand(id) && tw->context()) {
        // A disabled text command is still claimed with true, so it is swallowed here and not
        // offered on as unknown.
        if (termsvc::termsvcCommandEnabled(*tw->context(), id)) termsvc::termsvcCommand(*tw->context(), tw, id);
        return true;
      }
      return false;
  }
}

namespace {

SessionWindowLayout* layoutOf(session::SessionContext& c) {
  SessionTerminal* st = sessionTerminal(c);
  return st ? st->layout.get() : nullptr;
}

TerminalEmulation* emulationOf(session::SessionContext& c) {
  SessionTerminal* st = sessionTerminal(c);
  return st ? st->temu.get() : nullptr;
}

// The scratch pad's edits and the panes' selections, by the session window's command ids.
enum : uint32_t {
  CMD_UNDO = 33170, CMD_CUT = 33157, CMD_CUT_TO_HOST = 33159, CMD_CLEAR_PAD = 33147, CMD_DELETE = 33268,
  CMD_SELECT_ALL = 33169, CMD_SELECT_SCREEN = 33283, CMD_COPY_TO_HOST = 33150,
};

}  // namespace

// Decides from live state whether an edit command can run now. The pad commands need the scratch
// pad to be visible, not merely to exist, and the select commands need an active leaf.
bool terminalEditEnabled(session::SessionContext& c, uint32_t id) {
  TerminalWindow* tw = terminalWindowOf(c);
  if (!tw) return false;
  ScratchPad* pad = tw->scratchPad();
  const bool padUp = pad && tw->scratchPadShown();
  const bool padSelection = padUp && pad->textCursor().hasSelection();
  switch (id) {
    case CMD_UNDO: return padUp && pad->document()->isUndoAvailable();
    case CMD_CUT:
    case CMD_DELETE: return padSelection;
    // Cutting to the host is a copy followed by a removal, so it needs both a pad selection and a
    // copy command that termsvc would accept.
    case CMD_CUT_TO_HOST: return padSelection && termsvc::termsvcCommandEnabled(c, CMD_COPY_TO_HOST);
    case CMD_CLEAR_PAD: return padUp && !pad->document()->isEmpty();
    case CMD_SELECT_ALL:
    case CMD_SELECT_SCREEN: return tw->topView() && tw->topView()->activeLeaf();
    default: return false;
  }
}

void terminalEditCommand(session::SessionContext& c, uint32_t id) {
  // This check also protects the code below: once it passes, the window exists, the pad exists for
  // the pad commands, and the active leaf exists for the select commands. A new case needs its own
  // rule in terminalEditEnabled or it will not run.
  if (!terminalEditEnabled(c, id)) return;
  TerminalWindow* tw = terminalWindowOf(c);
  ScratchPad* pad = tw->scratchPad();
  switch (id) {
    case CMD_UNDO: pad->undo(); break;
    case CMD_CUT: pad->cut(); break;
    case CMD_DELETE: pad->textCursor().removeSelectedText(); break;
    case CMD_CUT_TO_HOST:
      // The pad's selection goes to the host, then leaves the pad.
      termsvc::termsvcCommand(c, tw, CMD_COPY_TO_HOST);
      // Removal must come after the copy, because the copy is to take the selected text while it
      // is still in the pad.
      pad->textCursor().removeSelectedText();
      break;
    case CMD_CLEAR_PAD: pad->clear(); break;
    case CMD_SELECT_ALL:
    case CMD_SELECT_SCREEN:
      if (CSessView* v = tw->topView()->activeLeaf()) v->pane()->selectAll(id == CMD_SELECT_SCREEN);
      break;
    default: break;
  }
}


QWidget* createTerminalWindow(session::SessionContext& c, QWidget* parent) {
  takeSystemColours();
  // Sets the line count that bscCreate reads, so it must happen before a cache is created. It
  // allows one line per 8 pixels of screen height plus one: a height of 1080 gives 136. With no
  // primary screen the earlier value stays.
  if (QScreen* s = QApplication::primaryScreen()) g_cacheLines = s->size().height() / 8 + 1;
  return new TerminalWindow(&c, parent);
}

// Three answers: -1 when the id is no text command or there is no window or session, 0 when it is
// disabled, and 1 when it is enabled. Callers must not treat -1 as a plain true.
int terminalViewCommandEnabled(QWidget* w, uint32_t id) {
  TerminalWindow* tw = windowOf(w);
  if (!tw || !tw->context() || !isTextServiceCommand(id)) return -1;
  return termsvc::termsvcCommandEnabled(*tw->context(), id) ? 1 : 0;
}

QString terminalEmulationName(session::SessionContext& c) {
  char name[64] = {};
  TerminalEmulation* t = temuOf(c);
  // A missing emulation or a nonzero result from temuGetEmulationName gives a null QString.
  return t && temuGetEmulationName(t, name, sizeof name) == 0 ? QString::fromLatin1(name) : QString();
}

QSize terminalFittingSize(QWidget* w) {
  TerminalWindow* tw = windowOf(w);
  return tw ? tw->terminalSizeHint() : QSize();
}

void terminalDetach(QWidget* w) {
  TerminalWindow* tw = windowOf(w);
  if (!tw) return;
  // A print job of the session ends with it; the services forget the session.
  if (session::SessionContext* c = tw->context()) {
    // The session is taken from the window, so the print job and the text services are finished
    // with before the window is detached from it.
    termsvc::printEndJob(*c);
    termsvc::termsvcRelease(*c);
  }
  tw->detach();
}

int terminalClearScreen(session::SessionContext& c, int how) {
  TerminalEmulation* t = emulationOf(c);
  // With no emulation the answer is -1; otherwise it is whatever temuClearScreen returns.
  return t ? temuClearScreen(t, how) : -1;
}

int terminalReset(session::SessionContext& c) {
  TerminalEmulation* t = emulationOf(c);
  return t ? temuReset(t) : -1;
}

bool terminalScratchPadShown(session::SessionContext& c) {
  TerminalWindow* tw = terminalWindowOf(c);
  return tw && tw->scratchPadShown();
}

void terminalShowScratchPad(session::SessionContext& c, bool on) {
  if (TerminalWindow* tw = terminalWindowOf(c)) tw->showScratchPad(on);
}

bool terminalFrameShown(session::SessionContext& c) {
  SessionWindowLayout* l = layoutOf(c);
  return l && l->working.frameShown;
}

void terminalShowFrame(session::SessionContext& c, bool on) {
  if (TerminalWindow* tw = terminalWindowOf(c)) tw->setFrameShown(on);
}

bool terminalScrollPaused(session::SessionContext& c) {
  SessionWindowLayout* l = layoutOf(c);
  return l && l->scrollPaused;
}

void terminalSetScrollPaused(session::SessionContext& c, bool on) {
  SessionWindowLayout* l = layoutOf(c);
  if (!l) return;
  swSetScrollPaused(l, on);
  // Resuming output drops the selection, the same rule as the toggle command in
  // terminalViewCommand.
  if (!on)
    if (TerminalWindow* tw = terminalWindowOf(c)) tw->clearSelection();
}

void terminalSwitchPane(session::SessionContext& c, bool next) {
  if (TerminalWindow* tw = terminalWindowOf(c)) tw->switchPane(next);
}

void terminalEnablePanes(session::SessionContext& c, bool) {
  if (TerminalWindow* tw = terminalWindowOf(c); tw && tw->topView())
    for (CSessView* v : tw->topView()->leaves()) v->updateSendButtons();
}

void terminalSettingsApplied(session::SessionContext& c) {
  // After a restart the terminal object takes the emulation the engine now runs.
  auto* standIn = static_cast<session::TerminalStandIn*>(c.terminal);
  // A runningId of zero leaves the emulation as it is; otherwise both ids are set together so that
  // they agree.
  if (TerminalEmulation* t = emulationOf(c); t && standIn && standIn->runningId)
    t->emulationId = t->runningId = standIn->runningId;
  if (TerminalWindow* tw = terminalWindowOf(c)) {
    tw->relayout();
    tw->update();
  }
}

void terminalColoursChanged(session::SessionContext& c) {
  if (TerminalEmulation* t = emulationOf(c)) temuUpdateColors(t);
  if (TerminalWindow* tw = terminalWindowOf(c)) {
    tw->refresh();
    tw->update();
  }
}

namespace {

// Maps an option to its field in the working settings. The pointer reaches into the session's
// layout, so use it at once and do not keep it. Writes through it leave the saved copy alone,
// which is how swSaveSettings later sees the change.
int32_t* layoutField(session::SessionContext& c, LayoutOption which) {
  SessionTerminal* st = sessionTerminal(c, true);
  if (!st || !st->layout) return nullptr;
  LayoutSettings& w = st->layout->working;
  switch (which) {
    case LayoutOption::TrackCursor: return &w.trackCursor;
    case LayoutOption::DblClickAction: return &w.dblClickAction;
    case LayoutOption::RightClickAction: return &w.rightClickAction;
    case LayoutOption::AutoSize: return &w.autoSize;
  }
  return nullptr;
}

}  // namespace

int terminalLayoutOption(session::SessionContext& c, LayoutOption which) {
  const int32_t* f = layoutField(c, which);
  if (f) return *f;
  // Without a layout, TrackCursor answers the default of a fresh LayoutSettings, while the other
  // options answer 0.
  return which == LayoutOption::TrackCursor ? LayoutSettings{}.trackCursor : 0;
}

void terminalSetLayoutOption(session::SessionContext& c, LayoutOption which, int value) {
  if (int32_t* f = layoutField(c, which)) *f = value;
}

const std::vector<PopupItem>& terminalPopupItems(int menuId) {
  // A null text marks a separator, and an empty submenu name puts the item at the top level. Do
  // not mix rows of different submenus: the builder remembers just the last submenu, so returning
  // to an earlier name would create a second one.
  static const std::vector<PopupItem> selection = {
      {"", "&Copy\tCtrl+Ins", 33148},
      {"C&opy to", "&Host", 33150},
      {"C&opy to", "Host with <&Enter>", 33152},
      {"C&opy to", "&File...", 33149},
      {"C&opy to", "&Printer", 33156},
      {"C&opy to", "&Scratch Pad", 33153},
      {"C&opy to", "&Mail", 33155},
      {"", nullptr, 0},
      {"", "&Find...", 33164},
      {"", "Select &All", 33169},
      {"", "Select Te&rminal Screen", 33283},
  };
  static const std::vector<PopupItem> terminal = {
      {"", "&Paste to Host\tShift+Ins", 33167},
      {"", "Pa&ste from File...", 33166},
      {"", "Copy Lin&k...", 33154},
      {"", nullptr, 0},
      {"", "&Find...", 33164},
      {"", "Select &All", 33169},
      {"", "Select Te&rminal Screen", 33283},
      {"", "Scratch &Pad", 33256},
  };
  // Menu 139 gets the selection items; any other id falls back to the terminal items.
  return menuId == 139 ? selection : terminal;
}

QMenu* buildTerminalPopup(session::SessionContext& c, int menuId, QWidget* parent) {
  auto* menu = new QMenu(parent);
  // The menu deletes itself once closed, so a caller can show it and let it go.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QMenu* sub = nullptr;
  std::string subName;
  session::SessionContext* ctx = &c;
  for (const PopupItem& item : terminalPopupItems(menuId)) {
    // Without a mail program there is no Copy to Mail.
    if (item.command == 33155 && !termsvc::termsvcMailOffered()) continue;
    QMenu* into = menu;
    if (item.submenu[0]) {
      // A new submenu starts when the name changes. The seven "C&opy to" rows therefore share one,
      // even when the mail row is left out.
      if (!sub || subName != item.submenu) {
        sub = menu->addMenu(QString::fromLatin1(item.submenu));
        subName = item.submenu;
      }
      into = sub;
    }
    if (!item.text) {
      into->addSeparator();
      continue;
    }
    QAction* a = into->addAction(QString::fromLatin1(item.text));
    a->setObjectName(QString::number(item.command));
    // The enabled state is taken once, while the menu is built. Items outside the text services,
    // such as Select All, stay enabled.
    if (isTextServiceCommand(item.command)) a->setEnabled(termsvc::termsvcCommandEnabled(c, item.command));
    const uint32_t id = item.command;
    // The lambda holds a plain pointer to the session, which must outlive the menu. The connection
    // is tied to the menu and ends with it.
    QObject::connect(a, &QAction::triggered, menu, [ctx, id] {
      if (viewHooks().frameCommand) viewHooks().frameCommand(*ctx, id);
    });
  }
  return menu;
}

}  // namespace terminal
