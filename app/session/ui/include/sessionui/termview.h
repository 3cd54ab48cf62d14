// The session window's terminal view comes from the terminal window module, which installs
// these hooks; without them the frame keeps its least view (the screen as read-only text).
#pragma once
#include <QPoint>
#include <QSize>
#include <QString>
#include <functional>

#include "session/context.h"

class QWidget;

namespace sessionui {

class CSessFrame;

struct TerminalViewHooks {
  // Makes the session's terminal window as a child of PARENT.
  std::function<QWidget*(CSessFrame&, session::SessionContext&, QWidget* parent)> create;
  // The frame's commands that end in the view (Scratch Pad, Frame, splits, F6 ...): true when taken.
  std::function<bool(QWidget* view, uint32_t command)> command;
  // Whether such a command is enabled now: 1 or 0, -1 when the view has no say.
  std::function<int(QWidget* view, uint32_t command)> enabled;
  // The name of the emulation the session's terminal runs; empty when it cannot tell.
  std::function<QString(session::SessionContext&)> emulationName;
  // The size of the view that shows the whole terminal.
  std::function<QSize(QWidget* view)> fittingSize;
  // Before the frame closes: the view stops showing the session.
  std::function<void(QWidget* view)> detach;
};
TerminalViewHooks& terminalViewHooks();

}  // namespace sessionui
