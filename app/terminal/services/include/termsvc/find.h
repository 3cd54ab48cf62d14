// Find Text: the session's find state, the line search and the search through the terminal
// (screen and backscroll) or the scratch pad.
#pragma once
#include <string>

#include "termsvc/textsource.h"

namespace termsvc {

struct FindState {
  std::string text;     // the last searched text
  int column = 0;       // of the last match or the search start
  int row = 0;          // terminal row or scratch-pad line
  int direction = -1;   // -1 up, 1 down
  int matchCase = 0;
  int wholeWord = 0;
  void* dialog = nullptr;  // the open Find Text dialog
  session::SessionContext* context = nullptr;
};

constexpr size_t kFindLineMax = 140;  // characters of a line the search reads
constexpr int kFindTextMax = 80;      // characters the dialog takes

enum FindWhere { FIND_TERMINAL = 0, FIND_SCRATCH_PAD = 1 };

// 0, or 2 when no state could be made (error 257 with text 261).
int findCreateState(FindState** out, session::SessionContext* c);
// Destroys the open dialog (modeless registry) and frees the state.
void findDestroyState(FindState** state);
void* findGetDialog(const FindState* state);

// The match of `text` in `line` among the candidates that start at or after `from` and end
// at or before `to`: the leftmost going down (direction 1), the rightmost going up; -1 none.
// Word boundaries are blanks and the line's ends only.
int findInLine(const std::string& line, const std::string& text, bool matchCase, bool wholeWord, int direction,
               size_t from = 0, size_t to = std::string::npos);
// Row text: scratch-pad line n, backscroll line (negative row), an empty row 0, or screen row r
// as shown (ring origin applied); at most 140 characters.
std::string findGetLine(FindState* state, TextSource& s, int where, int row);
// 0 when found (*row and *column the match), non-zero when not.
int findSearch(FindState* state, TextSource& s, const std::string& text, int* row, int* column, int direction,
               bool matchCase, bool wholeWord, int where);

}  // namespace termsvc
