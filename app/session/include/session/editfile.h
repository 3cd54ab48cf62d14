// Opening a session's file for the user: scripts in the script editor (when it is there), any
// other file in the text viewer the preferences name, or the desktop's own opener.
#pragma once
#include <functional>
#include <string>

#include "session/context.h"

namespace session {

struct EditFileHooks {
  std::function<std::string()> textViewer;  // the viewer program of the preferences ("" none)
  // A script source or project, handed to the script host; true when it took the file.
  std::function<bool(SessionContext*, const std::string& path)> script;
};
EditFileHooks& editFileHooks();

// 1 when a program was started for PATH; 0 after message 1037 (a missing file, or a viewer
// that would not start). The viewer gets the path as its one argument, never through a shell.
int sessEditFile(SessionContext* c, const std::string& path, int flag = 0);

}  // namespace session
