/*
 * Turns a selection into text, for the terminal from backscroll and then screen rows, for the
 * scratch pad from its lines. Both put reversed ends in order first and give an empty string for
 * an empty range.
 */
#include <algorithm>

#include "termsvc/textsource.h"

namespace termsvc {

namespace {

std::string trimmedRow(TextSource& s, int row, int columns) {
  std::string t = s.screenRow(row);
  if (t.size() > size_t(columns)) t.resize(size_t(columns));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
  return t;
}

std::string piece(const std::string& line, size_t from, size_t to) {
  from = std::min(from, line.size());
  to = std::min(to, line.size());
  return to > from ? line.substr(from, to - from) : std::string();
}

}  // namespace

std::string copyRangeOf(TextSource& s, TermPos a, TermPos b, bool crlf) {
  int rows = 0, columns = 0;
  if (!s.screenSize(&rows, &columns)) return {};
  // Positions compare as one row-major number: with 80 columns, {80, 1} and {0, 2} both give 160,
  // so the range between them is empty.
  auto key = [&](TermPos p) { return int64_t(p.row) * columns + p.column; };
  if (key(a) == key(b)) return {};
  if (key(b) < key(a)) std::swap(a, b);
  const std::string eol = crlf ? "\r\n" : "\r";
  std::string out;
  int firstScreen = a.row;
  if (a.row < 0) {
    int last = b.row < 0 ? b.row : -1;
    std::vector<std::string> lines = s.backscrollLines(a.row, last - a.row + 1);
    for (size_t i = 0; i < lines.size(); ++i) {
      int r = a.row + int(i);
      const std::string& line = lines[i];
      size_t from = i == 0 ? size_t(std::max(a.column, 0)) : 0;
      if (r < last) {
        out += piece(line, from, line.size()) + eol;
        continue;
      }
      size_t cut = b.row < 0 ? size_t(std::max(b.column, 0)) : size_t(columns);
      out += piece(line, from, cut);
      // The line end joining backscroll to screen is added only when the range reaches row 1. From
      // {0, -2} to {0, 1} both lines keep theirs and the screen adds nothing; ending at row 0, the
      // newest line has none.
      if (b.row >= 1) out += eol;
      break;
    }
    firstScreen = 1;
  }
  if (b.row < 1) return out;
  for (int r = std::max(firstScreen, 1); r <= b.row && r <= rows; ++r) {
    std::string text = trimmedRow(s, r, columns);
    size_t from = r == a.row ? size_t(std::max(a.column, 0)) : 0;
    // The end column may lie beyond the trimmed text; piece cuts it back, so dropped blanks do not
    // return.
    size_t to = r == b.row ? size_t(std::max(b.column, 0)) : text.size();
    out += piece(text, from, to);
    if (r != b.row) out += eol;
  }
  return out;
}

std::string scratchPadSelectionOf(TextSource& s, bool raw) {
  std::vector<std::string> lines = s.scratchPadLines();
  int start = 0, end = 0;
  s.scratchPadSelection(&start, &end);
  if (start > end) std::swap(start, end);
  // Offsets to (line, column), the lines joined by one "\n".
  auto locate = [&](int offset, size_t* line, size_t* column) {
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (size_t(offset) <= at + lines[i].size()) {
        *line = i;
        *column = size_t(offset) - at;
        return;
      }
      at += lines[i].size() + 1;
    }
    *line = lines.empty() ? 0 : lines.size() - 1;
    *column = lines.empty() ? 0 : lines.back().size();
  };
  if (lines.empty() || start == end) return {};
  size_t l0, c0, l1, c1;
  locate(start, &l0, &c0);
  locate(end, &l1, &c1);
  auto dropBlank = [](std::string t) {
    if (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  if (l0 == l1) return dropBlank(lines[l0].substr(c0, c1 - c0));
  std::string out;
  for (size_t i = l0; i <= l1; ++i) {
    std::string t = i == l0 ? lines[i].substr(c0) : i == l1 ? lines[i].substr(0, c1) : lines[i];
    // Raw lines join with no separator at all; the last line keeps its trailing blank in either
    // mode.
    if (i != l1 && !raw) t = dropBlank(t) + "\r\n";
    out += t;
  }
  return out;
}

}  // namespace termsvc
