// Starting programs (operation 5010). The command line is a program name with arguments;
// it is split into an argument vector here and the program is started directly, never
// through a shell, so no character of it has a meaning to a shell.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

// Splits a command line into arguments. Blanks (space, tab) separate arguments; double
// quotes group blanks into one argument; inside and outside quotes, 2n backslashes before
// a quote give n backslashes and the quote acts, 2n+1 give n backslashes and a literal
// quote; "" inside quotes is a literal quote; other backslashes are plain characters (so
// folder names with backslashes pass unchanged).
std::vector<std::string> duSplitCommandLine(const char* commandLine);

// The argument vector duStartProgram runs. A command line that does not start with a
// quote may name a program whose path holds blanks: the shortest run of its words that
// names an existing file is the program and the rest is split into its arguments (so
// "/opt/my tools/view file.txt" runs "/opt/my tools/view"). Otherwise duSplitCommandLine.
std::vector<std::string> duProgramArguments(const char* commandLine);

// 5010: starts the program of a command line (owner window and show command are accepted
// for the callers' sake; there is no window to show here). The program runs on its own
// and is not waited for. Answers its process id (above 0), or 0 when it could not start.
int duStartProgram(plat::HWND owner, const char* commandLine, int showCommand);
