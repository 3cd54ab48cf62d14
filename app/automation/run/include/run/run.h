// Running scripts and programs for a session or for none: a file is looked for in the
// session's folder, the data folder and the program folder and run by its kind (a script
// source compiles and runs, a compiled script or a project runs, a C script goes to the
// interpreter program, an executable starts); started programs learn their session from the
// session token. Also the module's install: the script host, the runner and the stop in the
// program's tables.
#pragma once
#include <string>
#include <vector>

namespace session {
struct SessionContext;
}

namespace automation {

// "[TELVANE:" handle, check digits, "]": the handle as a signed decimal, the check the digit
// sum modulo 100 in two digits (0 for a handle of 0 or less).
std::string runSessionToken(int32_t handle);
// The command line a program file starts with, or empty when it cannot start: a ".c" file goes
// to the interpreter beside the program (with the token, or "[]" without a session); an
// executable regular file starts as it is, "zt32host" with the token.
std::vector<std::string> runProgramArgv(session::SessionContext* session, const std::string& path);

int runScriptOrProgram(session::SessionContext* session, const std::string& name);
int runInFolder(session::SessionContext* session, const std::string& name, const std::string& folder);
int runConnectScript(session::SessionContext* session);
int runStartupProgram(const char* name);
// The command line's files: session files open (as before), compiled scripts and projects run,
// programs and C scripts go to the phonebook window, which runs them.
int runCommandLineFiles(const std::vector<std::string>& files);
// Compiles a script source or a project; non-zero when it compiled.
int scriptCompile(session::SessionContext* session, const std::string& path, bool project);
bool scriptHostStart();
void scriptHostStop();

// Installs the script host, the runner, the stop and the object model's requests into the
// shell's neighbours, the session services and the session window's seams.
void installScripting();

}  // namespace automation
