// The terminal window as the session window around it uses it: making the window, the frame's
// commands that end in the window (scratch pad, frame, splits, pane switch, selections, the
// text services), their enabled state, and what the frame shows of the terminal. The program
// hands these to the session window; the terminal module knows nothing of the frame.
#pragma once
#include <QSize>
#include <QString>
#include <cstdint>

class QWidget;

namespace session {
struct SessionContext;
}

namespace terminal {

// The session's terminal window as a child of PARENT (the system colours and the cache size
// of the backscroll are taken first).
QWidget* createTerminalWindow(session::SessionContext& c, QWidget* parent);
// The commands of the text services: Edit's copies and pastes, Find, File Print and Capture.
bool isTextServiceCommand(uint32_t id);
// A frame command for the terminal window VIEW: true when the window took it.
bool terminalViewCommand(QWidget* view, uint32_t id);
// Whether such a command is enabled: 1 or 0, -1 when the window has no say.
int terminalViewCommandEnabled(QWidget* view, uint32_t id);
// The scratch pad's edits and the panes' selections by command id (Undo, Cut, Cut to Host,
// Clear Scratch Pad, Delete, Select All, Select Terminal Screen).
bool terminalEditEnabled(session::SessionContext& c, uint32_t id);
void terminalEditCommand(session::SessionContext& c, uint32_t id);
// The name of the emulation the session runs; empty when it cannot tell.
QString terminalEmulationName(session::SessionContext& c);
// The size of the window that shows the whole terminal.
QSize terminalFittingSize(QWidget* view);
// Before the frame closes: the window stops showing the session (its print job ends, the
// text services forget it).
void terminalDetach(QWidget* view);

// The session window's seams, by session.
int terminalClearScreen(session::SessionContext& c, int how);
int terminalReset(session::SessionContext& c);
bool terminalScratchPadShown(session::SessionContext& c);
void terminalShowScratchPad(session::SessionContext& c, bool on);
bool terminalFrameShown(session::SessionContext& c);
void terminalShowFrame(session::SessionContext& c, bool on);
bool terminalScrollPaused(session::SessionContext& c);
void terminalSetScrollPaused(session::SessionContext& c, bool on);
void terminalSwitchPane(session::SessionContext& c, bool next);

// The session's call came up or ended: the panes' controls that need the connection follow.
void terminalEnablePanes(session::SessionContext& c, bool on);
// The session's terminal settings were applied: the window lays out its panes again (font,
// cell size, screen size) and repaints.
void terminalSettingsApplied(session::SessionContext& c);
// Color Setup chose new colours: the terminal's colours are worked out again and sent to the
// engine, and the window repaints all its panes.
void terminalColoursChanged(session::SessionContext& c);
// The window layout's mouse and cursor options (items 514-516) of a session with a terminal
// record: track the host cursor, the double-click and the right-click actions.
enum class LayoutOption { TrackCursor, DblClickAction, RightClickAction, AutoSize };
int terminalLayoutOption(session::SessionContext& c, LayoutOption which);
void terminalSetLayoutOption(session::SessionContext& c, LayoutOption which, int value);

}  // namespace terminal
