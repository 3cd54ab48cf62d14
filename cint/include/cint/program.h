// ZTCINT as a program: its command line, its error reports (the dialog of the plug-in, or
// standard error without a display), the text editor of the Edit button, and the run.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cint/report.h"

namespace cint {

// The command line: argv[1...] joined by blanks. The path is all that follows the "]" of
// the first "[...]" (blanks after the "]" dropped); nullopt without the brackets.
std::string joinArguments(int argc, char** argv);
std::optional<std::string> scriptPathOf(const std::string& commandLine);

// True when a dialog could be shown (a display is named, or Qt's platform is chosen).
bool displayAvailable();

// The program the Edit button starts for a source: the text viewer of the program
// settings, else $VISUAL or $EDITOR (split at blanks) when standard input is a terminal,
// else xdg-open; the path is the last argument, never parsed.
std::vector<std::string> editorCommand(const std::string& path);
// Starts it (detached); false when it could not be started.
bool openInEditor(const std::string& path);

// How an error was answered by the user, or Cancel when no dialog could be shown (the text
// then goes to standard error).
Answer reportError(const Report& r, const std::string& scriptPath);

// The whole program: answers the exit code.
int programMain(int argc, char** argv);

}  // namespace cint
