// The text services read and change the terminal through the session's terminal object: the
// rows the panes show, the backscroll the panes scroll into, the panes' selection and the
// window's scratch pad. A session without a terminal object yet keeps the engine-backed source.
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include "session/context.h"
#include "session/terminal_standin.h"
#include "terminal/backscroll.h"
#include "terminal/graphics.h"
#include "terminal/options.h"
#include "terminal/session_terminal.h"
#include "terminal/textsvc.h"
#include "terminal/view.h"
#include "termsvc/cp437.h"
#include "termsvc/engine_source.h"
#include "termsvc/textsource.h"
#include "ztutil/conn.h"

namespace terminal {

namespace {

// The two position types hold the same column and row, so these two helpers convert by copying the
// fields, with no shift of origin.
TermPos ours(termsvc::TermPos p) { return TermPos{p.column, p.row}; }
termsvc::TermPos theirs(TermPos p) { return termsvc::TermPos{p.column, p.row}; }

// Each call looks the session's terminal up again instead of caching a pointer, so a terminal
// whose arrays come or go between calls is noticed. Where the terminal side can't answer, most
// methods hand the same question to engine_, which is built on the same session.
class TerminalTextSource : public termsvc::TextSource {
 public:
  explicit TerminalTextSource(session::SessionContext& c) : c_(c), engine_(c) {}

  bool screenSize(int* rows, int* columns) override {
    TerminalEmulation* t = temu();
    if (!t) return engine_.screenSize(rows, columns);
    *rows = t->displayRows;
    *columns = t->displayColumns;
    return true;
  }

  // Rows count from 1 to displayRows, and a row outside that range gives an empty string. A valid
  // row comes back exactly displayColumns long, with its trailing blanks kept.
  std::string screenRow(int row) override {
    TerminalEmulation* t = temu();
    if (!t) return engine_.screenRow(row);
    if (row < 1 || row > t->displayRows) return {};
    const std::vector<uint8_t>& r = t->chars[size_t(t->screenRowIndex(row))];
    std::string out(size_t(t->displayColumns), ' ');
    // The shorter length limits the copy: a stored row of 132 cells on an 80 column display gives
    // 80 bytes, and a row of 60 cells leaves the last 20 as blanks.
    std::copy_n(r.begin(), std::min(r.size(), out.size()), out.begin());
    return out;
  }

  int backscrollCount() override {
    TerminalEmulation* t = temu();
    if (t && t->cache) return bscQueryEngineLines(t->cache.get());
    return engine_.backscrollCount();
  }

  // Backscroll lines have negative numbers, so first = -5 with count 3 asks for lines -5, -4 and
  // -3. A read may return fewer lines than asked, so the loop advances by what arrived and stops
  // once it reaches 0, where the screen begins.
  std::vector<std::string> backscrollLines(int first, int count) override {
    std::vector<std::string> out;
    while (count > 0 && first < 0) {
      BackscrollRead r = bscReadEngineLines(c_.channel, first, count);
      // An empty read must end the loop, since first and count would not change and it would never
      // finish. The lines gathered so far are still returned.
      if (r.count <= 0 || r.lines.empty()) break;
      for (std::string& l : r.lines) out.push_back(std::move(l));
      first += int(r.lines.size());
      count -= int(r.lines.size());
    }
    return out;
  }

  int addBackscrollLine(const std::string& line) override {
    TerminalEmulation* t = temu();
    if (t && t->cache) return bscAddEngineLine(t->cache.get(), line);
    return engine_.addBackscrollLine(line);
  }

  // txtCopyRange reports failure for an empty range as well as for a missing terminal, and both
  // become an empty string here.
  std::string copyRange(termsvc::TermPos a, termsvc::TermPos b, bool crlf) override {
    if (!temu()) return termsvc::copyRangeOf(*this, a, b, crlf);
    std::string text;
    return txtCopyRange(c_, ours(a), ours(b), crlf, &text) ? text : std::string();
  }

  // Needs a link but no terminal; -1 tells the caller that there was no link.
  int sendToHost(const std::string& text, uint32_t sourceFlags) override {
    if (!c_.link) return -1;
    return ztutil::linkSendText(c_.link, reinterpret_cast<const uint8_t*>(text.data()), text.size(), sourceFlags);
  }

  termsvc::TermPos selectionStart() override {
    SessionWindowLayout* l = layout();
    return l ? theirs(l->selStart) : engine_.selectionStart();
  }
  termsvc::TermPos selectionEnd() override {
    SessionWindowLayout* l = layout();
    return l ? theirs(l->selEnd) : engine_.selectionEnd();
  }

  // With a window the selection goes through its pane. Without one, the ends are stored in the
  // layout, where selectionStart and selectionEnd read them.
  void selectRange(termsvc::TermPos a, termsvc::TermPos b) override {
    if (TerminalWindow* w = window()) {
      w->selectRange(ours(a), ours(b));
    } else if (SessionWindowLayout* l = layout()) {
      l->selStart = ours(a);
      l->selEnd = ours(b);
    }
  }

  // With no view to do the work, equal ends stand for an empty selection.
  void clearSelection() override {
    SessionTerminal* st = sessionTerminal(c_);
    if (st && st->view)
      st->view->clearSelection();
    else if (SessionWindowLayout* l = layout())
      l->selStart = l->selEnd;
  }

  // This and copyMarkedImage use temuOf rather than temu(), so they don't ask for the character
  // arrays.
  bool hasMarkedImage() override {
    TerminalEmulation* t = temuOf(c_);
    return t && t->emulationId == 123 && t->graphics && t->graphics->hasMarkedImage();
  }
  bool copyMarkedImage() override {
    TerminalEmulation* t = temuOf(c_);
    return t && t->graphics && t->graphics->copyImageToClipboard();
  }

  bool scratchPadHasFocus() override {
    TerminalWindow* w = window();
    return w && w->scratchPadShown() && w->scratchPadFocused();
  }

  // Callers get at least one line: a missing pad yields a single empty string, not an empty
  // vector. Each text block of the document is one line, converted from Unicode to code page 437.
  std::vector<std::string> scratchPadLines() override {
    std::vector<std::string> lines;
    QPlainTextEdit* p = pad();
    if (!p) return {std::string()};
    for (QTextBlock b = p->document()->begin(); b.isValid(); b = b.next())
      lines.push_back(termsvc::unicodeToCp437(b.text().toStdU16String()));
    if (lines.empty()) lines.emplace_back();
    return lines;
  }

  void scratchPadSelection(int* start, int* end) override {
    QPlainTextEdit* p = pad();
    *start = p ? p->textCursor().selectionStart() : 0;
    *end = p ? p->textCursor().selectionEnd() : 0;
  }

  // CR and CR LF both turn into a single LF, and a lone LF passes through, so "a\r\nb\rc" becomes
  // "a\nb\nc". The pad is changed even while hidden, but it is shown and focused just for
  // non-empty text.
  void pasteToScratchPad(const std::string& text) override {
    QPlainTextEdit* p = pad();
    if (!p) return;
    // Line ends of any kind become the pad's own.
    std::string t;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        t += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        t += text[i];
      }
    }
    // Text put in the pad shows it (laid out when it was hidden) and gives it the keyboard.
    TerminalWindow* w = window();
    if (!t.empty() && w && !w->scratchPadShown()) w->showScratchPad(true);
    QTextCursor cur = p->textCursor();
    // insertText replaces whatever the cursor has selected. textCursor() returned a copy, so the
    // moved cursor has to be set back before the pad can scroll to it.
    cur.insertText(QString::fromStdU16String(termsvc::cp437ToUnicode(t)));
    p->setTextCursor(cur);
    p->ensureCursorVisible();
    if (!t.empty() && w) p->setFocus();
  }

  void selectInScratchPad(int start, int end) override {
    QPlainTextEdit* p = pad();
    if (!p) return;
    // Qt counts the final paragraph separator as a character, so a pad holding "hello" reports 6
    // and the last valid position is 5.
    const int n = p->document()->characterCount() - 1;
    QTextCursor cur = p->textCursor();
    // The first call sets the anchor and the second drags the caret away from it, so an end before
    // start selects backwards.
    cur.setPosition(std::clamp(start, 0, n));
    cur.setPosition(std::clamp(end, 0, n), QTextCursor::KeepAnchor);
    p->setTextCursor(cur);
  }

  bool lineWrap() override {
    TerminalEmulation* t = temu();
    return t ? temuIsLineWrap(t) != 0 : engine_.lineWrap();
  }

  // The new value is set on the emulation first and then applied to the session, whose result is
  // returned. Without a settings object the engine takes the change.
  int setLineWrap(bool on) override {
    TerminalEmulation* t = temu();
    if (!t || !t->settings) return engine_.setLineWrap(on);
    temuSetLineWrap(t, on ? 1 : 0);
    return session::temuApplySettings(c_);
  }

 private:
  // Gives the emulation only once its arrays exist, because screenRow indexes them directly;
  // otherwise null, which sends callers to their fallback.
  TerminalEmulation* temu() {
    SessionTerminal* st = sessionTerminal(c_);
    TerminalEmulation* t = st ? st->temu.get() : nullptr;
    return t && t->hasArrays() ? t : nullptr;
  }
  SessionWindowLayout* layout() {
    SessionTerminal* st = sessionTerminal(c_);
    return st ? st->layout.get() : nullptr;
  }
  TerminalWindow* window() { return terminalWindowOf(c_); }
  QPlainTextEdit* pad() {
    TerminalWindow* w = window();
    return w ? w->scratchPad() : nullptr;
  }

  // Held by reference, so the session context must outlive this source.
  session::SessionContext& c_;
  termsvc::EngineTextSource engine_;
};

}  // namespace

// The choice between the two sources is made when the factory runs, not again later for a source
// already handed out.
void installTextSource() {
  termsvc::setTextSourceFactory([](session::SessionContext& c) -> std::unique_ptr<termsvc::TextSource> {
    if (sessionTerminal(c)) return std::make_unique<TerminalTextSource>(c);
    return std::make_unique<termsvc::EngineTextSource>(c);
  });
}

}  // namespace terminal
