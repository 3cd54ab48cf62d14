// The script recorder: a session's recorder window (its lines as they are made, its menu),
// the start from the Record command and at a connection made to record a new logon script,
// the recorder events of the session's line, the stop that writes the script, the logon
// values of a session (asked for when missing) and the recorder's dialogs. All of it on the
// user-interface thread.
#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace session {
struct SessionContext;
}

namespace automation {

// Installs the recorder in the program: the session window's Record and Recording Options,
// the logon-value service, the start at a connection and the recorder events.
void installRecorder();

// Record: starts recording for the session (nothing while a logon recording waits for the
// next connection; a session that records already has its window flashed). 1 when started.
int learnStartForSession(session::SessionContext& c);
int learnStartOnConnect(session::SessionContext& c);
bool learnIsRecording(const session::SessionContext& c);
// Notification 30019: one recorder event (the block's bytes).
void learnRecordEvent(session::SessionContext& c, const std::vector<uint8_t>& block);
// A logon value (1 full name, 2 user id, 3 password): 1 with at most MAXIMUM characters and a
// zero in OUT, 0 when the user cancelled the question, -1 for another kind.
int learnGetLogonValue(session::SessionContext* c, uint32_t kind, bool prompt, size_t maximum, char* out);

// The session's recorder window (its menu items carry their command ids as object names), or
// null.
QWidget* learnRecorderWindow(const session::SessionContext& c);
// The lines of the recorder window, in order.
std::vector<std::string> learnRecorderLines(const session::SessionContext& c);

void learnInsertField(session::SessionContext& c, uint32_t kind);
// 1 when sent; 0 when the texts do not fit the request (text 1905 shown).
int learnInsertResponseBox(session::SessionContext& c, const std::string& title, const std::string& instructions);
void learnTogglePause(session::SessionContext& c);
void learnStop(session::SessionContext& c);
void learnEnd(session::SessionContext& c);
void learnRestoreFocus(session::SessionContext& c);

// The dialogs: Recording Options (1892) and Stop Recording (1904) answer 1 for OK, 0 for
// Cancel, Stop Recording 2 for Discard; Insert Response Box (1860) 1 for OK.
int learnOptionsDialog(session::SessionContext& c, QWidget* owner);
int learnStopDialog(session::SessionContext& c, QWidget* owner);
int learnResponseBoxDialog(session::SessionContext& c, QWidget* owner);

// How the stop writes the script's bytes to its (temporary) file: false for a short write.
// The program writes with write(2); a test may put a failing writer in.
using LearnFileWriter = std::function<bool(int fd, const std::string& bytes)>;
void learnSetFileWriter(LearnFileWriter writer);  // null: the program's own

}  // namespace automation
