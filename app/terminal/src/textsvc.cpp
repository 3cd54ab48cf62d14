/*
 * Copies a range of terminal text into a string and sends text to the host. A copy puts the two
 * ends in order, gathers the backscroll part through the cache reader, then adds the screen rows
 * from the emulation's arrays. Lines are joined with CR or CR LF. Sending clears the view's
 * selection first and then writes to the session's link.
 */
#include "terminal/textsvc.h"

#include <algorithm>

#include "session/context.h"
#include "terminal/backscroll.h"
#include "terminal/session_terminal.h"
#include "ztutil/conn.h"

namespace terminal {

namespace {

// Trailing blanks are dropped, so a copied row ends at its last non-blank cell. The row isn't
// checked here; the caller must keep it within the screen.
std::string screenRow(const TerminalEmulation* t, int row) {
  const auto& r = t->chars[size_t(t->screenRowIndex(row))];
  size_t n = std::min<size_t>(r.size(), size_t(t->displayColumns));
  while (n > 0 && r[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char*>(r.data()), n);
}

// Takes the half-open range from..to, so cut("hello", 1, 3) is "el". A start past the end, or an
// end before the start, gives an empty string.
std::string cut(const std::string& s, int from, int to) {
  from = std::max(from, 0);
  if (size_t(from) >= s.size()) return {};
  to = std::max(to, from);
  return s.substr(size_t(from), size_t(to - from));
}

}  // namespace

// Returns false, leaving out untouched, when there is no usable terminal or the two ends coincide.
// The ends may come in either order.
bool txtCopyRange(session::SessionContext& c, TermPos a, TermPos b, bool crlf, std::string* out) {
  SessionTerminal* st = sessionTerminal(c);
  TerminalEmulation* t = st ? st->temu.get() : nullptr;
  if (!t || !t->hasArrays() || !out) return false;
  const int cols = t->displayColumns, rows = t->displayRows;
  if (linearPos(a, cols) == linearPos(b, cols)) return false;
  if (linearPos(b, cols) < linearPos(a, cols)) std::swap(a, b);
  // The screen loop below reads rows without a check, so the end is held to the last row.
  b.row = std::min(b.row, rows);
  const std::string eol = crlf ? "\r\n" : "\r";
  std::string text;
  int firstScreen = a.row;
  int firstScreenCol = a.column;
  if (a.row < 0) {
    // A range that runs on into the screen takes backscroll up to line -1, the newest.
    const int last = b.row < 0 ? b.row : -1;
    std::vector<std::string> lines;
    for (int from = a.row; from <= last;) {
      BackscrollRead r = bscReadEngineLines(c.channel, from, last - from + 1);
      if (r.count <= 0) break;
      for (auto& l : r.lines) lines.push_back(std::move(l));
      from += r.count;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      const bool isFirst = i == 0, isLast = i + 1 == lines.size();
      int start = isFirst && size_t(a.column) <= l.size() ? a.column : 0;
      if (!isLast) {
        text += cut(l, start, int(l.size())) + eol;
        continue;
      }
      int end;
      if (b.row < 0)
        end = (isFirst && a.row == b.row) ? b.column : b.column;
      else
        end = start + cols;
      text += cut(l, start, std::min<int>(end, int(l.size())));
      // The range goes on with screen row 1, so the last backscroll line needs its line end too.
      if (b.row >= 0) text += eol;
    }
    firstScreen = 1;
    firstScreenCol = 0;
    if (b.row < 0) {
      *out = std::move(text);
      return true;
    }
  }
  // The band (row 0) holds no text: a range from it starts with screen row 1.
  if (firstScreen <= 0) {
    firstScreen = 1;
    firstScreenCol = 0;
  }
  for (int r = firstScreen; r <= b.row; ++r) {
    std::string row = screenRow(t, r);
    int start = r == firstScreen ? firstScreenCol : 0;
    int end = r == b.row ? b.column : int(row.size());
    text += cut(row, start, std::min<int>(end, int(row.size())));
    if (r != b.row) text += eol;
  }
  *out = std::move(text);
  return true;
}

// Empty text returns 0 before the selection is touched. Without a link the selection is still
// cleared, and the result is 1.
int txtSendToHost(session::SessionContext& c, const std::string& text) {
  if (text.empty()) return 0;
  if (SessionTerminal* st = sessionTerminal(c); st && st->view) st->view->clearSelection();
  if (!c.link) return 1;
  return ztutil::linkSendText(c.link, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                              ztutil::LINK_SRC_SELECTION);
}

}  // namespace terminal
