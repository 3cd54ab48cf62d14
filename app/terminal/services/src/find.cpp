/*
 * Finds text in the scratch pad or in the terminal's backscroll and screen. findSearch walks the
 * rows in one direction, fetches each line and hands it to findInLine, which tries start positions
 * through matchesAt. Terminal rows are negative for backscroll and positive for the screen, with
 * no row 0; pad rows count from 0. A hit is returned through row and column and kept in the
 * FindState. A forward search may match at the given column itself, so a caller that wants the
 * next hit must move the column on first.
 */
#include "termsvc/find.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "ztutil/errorreport.h"
#include "platform/msgbox.h"

namespace termsvc {

void destroyFindDialog(void* dialog);  // findtext_dialog.cpp

int findCreateState(FindState** out, session::SessionContext* c) {
  *out = new (std::nothrow) FindState;
  // The allocation returns null instead of throwing, so running out of memory ends in a message
  // and the result 2, with *out left null.
  if (!*out) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 257, ztutil::utilErrorText(261, nullptr).c_str());
    return 2;
  }
  (*out)->context = c;
  return 0;
}

void findDestroyState(FindState** state) {
  if (!state || !*state) return;
  // The dialog goes first, while the state still exists. Afterwards the caller's pointer is null,
  // so a second call does nothing.
  if ((*state)->dialog) destroyFindDialog((*state)->dialog);
  delete *state;
  *state = nullptr;
}

void* findGetDialog(const FindState* state) { return state ? state->dialog : nullptr; }

namespace {

bool sameChar(char a, char b, bool matchCase) {
  // tolower is undefined for negative values, which a plain char can hold for bytes from 128 up;
  // hence the casts.
  return matchCase ? a == b
                   : std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool matchesAt(const std::string& line, const std::string& text, size_t p, bool matchCase, bool wholeWord) {
  if (p + text.size() > line.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (!sameChar(line[p + i], text[i], matchCase)) return false;
  if (wholeWord) {
    size_t after = p + text.size();
    // Only spaces and the line's ends bound a word, so "cat" is not a whole word in "cat,".
    if (after < line.size() && line[after] != ' ') return false;
    if (p > 0 && line[p - 1] != ' ') return false;
  }
  return true;
}

}  // namespace

int findInLine(const std::string& line, const std::string& text, bool matchCase, bool wholeWord, int direction,
               size_t from, size_t to) {
  if (text.empty() || line.size() < text.size()) return -1;
  to = std::min(to, line.size());
  // Both tests come before the unsigned subtraction is used, which would wrap for a range shorter
  // than the text.
  if (to < text.size() || from > to - text.size()) return -1;
  // to is the end a match may not pass: with a text of 3 and to at 10, the last start is 7.
  size_t lastStart = to - text.size();
  if (direction >= 0) {
    for (size_t p = from; p <= lastStart; ++p)
      if (matchesAt(line, text, p, matchCase, wholeWord)) return int(p);
  } else {
    // Starting one above and decrementing inside the test tries lastStart first and from last,
    // without an unsigned counter passing below zero.
    for (size_t p = lastStart + 1; p-- > from;)
      if (matchesAt(line, text, p, matchCase, wholeWord)) return int(p);
  }
  return -1;
}

// Row 0 of the terminal and rows outside the pad give an empty line, and longer lines are cut to
// kFindLineMax.
std::string findGetLine(FindState*, TextSource& s, int where, int row) {
  std::string t;
  if (where == FIND_SCRATCH_PAD) {
    std::vector<std::string> lines = s.scratchPadLines();
    if (row >= 0 && size_t(row) < lines.size()) t = lines[size_t(row)];
  } else if (row < 0) {
    std::vector<std::string> l = s.backscrollLines(row, 1);
    if (!l.empty()) t = l[0];
  } else if (row > 0) {
    t = s.screenRow(row);
  }
  if (t.size() > kFindLineMax) t.resize(kFindLineMax);
  return t;
}

int findSearch(FindState* state, TextSource& s, const std::string& textIn, int* row, int* column, int direction,
               bool matchCase, bool wholeWord, int where) {
  std::string text = textIn.substr(0, kFindLineMax);
  if (text.empty()) return 1;
  if (state) {
    // The start position is stored before searching, so after a miss the state holds where the
    // search began.
    state->text = text;
    state->column = *column;
    state->row = *row;
  }
  direction = direction < 0 ? -1 : 1;
  int first = 0, last = 0;
  std::vector<std::string> pad;
  if (where == FIND_SCRATCH_PAD) {
    pad = s.scratchPadLines();
    first = 0;
    last = int(pad.size()) - 1;
  } else {
    int rows = 0, columns = 0;
    s.screenSize(&rows, &columns);
    // With 300 backscroll lines and 24 screen rows the range is -300 to 24; the loop skips row 0.
    first = -s.backscrollCount();
    last = rows;
  }
  // Backscroll lines are read in runs, not one request a line.
  constexpr int kRun = 256;
  std::vector<std::string> run;
  int runFirst = 0;
  auto lineAt = [&](int r) -> std::string {
    std::string t;
    if (where == FIND_SCRATCH_PAD) {
      t = pad[size_t(r)];
    } else if (r < 0) {
      if (run.empty() || r < runFirst || r >= runFirst + int(run.size())) {
        // A backward run ends at r and a forward run starts there. Going back from -1 with enough
        // lines reads -256 to -1; going forward from -100 reads 100 lines.
        runFirst = direction < 0 ? std::max(first, r - kRun + 1) : r;
        int count = direction < 0 ? r - runFirst + 1 : std::min(kRun, -r);
        run = s.backscrollLines(runFirst, count);
        if (run.empty()) return {};
      }
      if (r - runFirst < int(run.size())) t = run[size_t(r - runFirst)];
    } else {
      t = findGetLine(state, s, where, r);
    }
    if (t.size() > kFindLineMax) t.resize(kFindLineMax);
    return t;
  };
  for (int r = std::clamp(*row, first, std::max(first, last)); direction < 0 ? r >= first : r <= last; r += direction) {
    if (where == FIND_TERMINAL && r == 0) continue;
    std::string line = lineAt(r);
    size_t from = 0, to = std::string::npos;
    // The column limits the starting row only. Backward it is the end a match may not pass: at
    // column 5, a text of 3 can start at 2 at the latest. If *row was out of range and got
    // clamped, the first row is searched whole.
    if (r == *row) {
      if (direction > 0)
        from = std::min(size_t(std::max(*column, 0)), line.size());
      else
        to = size_t(std::max(*column, 0));
    }
    int at = findInLine(line, text, matchCase, wholeWord, direction, from, to);
    if (at >= 0) {
      *row = r;
      *column = at;
      if (state) state->row = r, state->column = at;
      return 0;
    }
  }
  return 1;
}

}  // namespace termsvc
