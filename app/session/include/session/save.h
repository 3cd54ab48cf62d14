// Saving a session: the question when something changed, the writing of each changed part, and
// the one entry every caller uses. The parts kept by other modules (the line objects, the key map,
// the window layout, the terminal settings, the data strings, the printer echo) take part through
// the table of session parts; an entry nobody installed has nothing to say or write.
#pragma once
#include <cstdint>
#include <functional>

#include "session/context.h"

namespace session {

struct SessionPart {
  std::function<bool(SessionContext&)> modified;  // counts for the save question
  std::function<int(SessionContext&)> saveChanged;
  std::function<int(SessionContext&)> saveAll;
  std::function<void(SessionContext&)> forget;    // back to the committed settings
};

// The parts in the order they are written (after the GUID, around the record and the statistics).
struct SessionParts {
  SessionPart deviceLink, link, keyMap, connection, layout, terminal, dataStrings, printerEcho;
  std::function<bool()> alwaysSave;  // the preference "Always save session changes"
  std::function<int()> savePreferences;
};
SessionParts& sessionParts();

enum : int { SAVE_REASON_CLOSE = 3, SAVE_REASON_SAVE = 2 };
enum : uint32_t { SAVE_EVERYTHING = 1, SAVE_NO_ASK = 2 };

// 6 Yes, 7 No, 2 Cancel; 6 when there is nothing to ask. No forgets the changes.
int sessAskToSave(SessionContext& c, int reason);
int sessSaveChanged(SessionContext& c);
int sessSaveAll(SessionContext& c);
// The entry for every caller: flags SAVE_NO_ASK and SAVE_EVERYTHING; the file is flushed; a
// failure is reported once (message 598) and given back.
int sessSave(SessionContext& c, uint32_t flags);
int sessCommitFile(SessionContext& c);
void sessReportSaveError(SessionContext& c);

}  // namespace session
