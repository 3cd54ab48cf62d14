// What the files of the Session members share: the bound session test and the connection
// object's state word.
#pragma once
#include "om/model.h"

namespace automation {

// The bound session when it is still open; otherwise the object's error is -5 and null.
session::SessionContext* sesBound(SessionObject* s);
// A member's start: the error set to 0, then the bound session test.
inline session::SessionContext* sesBegin(SessionObject* s) {
  s->error = 0;
  return sesBound(s);
}
// The connection object's state word, or -1 when it cannot tell (or there is none).
int sesStateWord(session::SessionContext& c);

}  // namespace automation
