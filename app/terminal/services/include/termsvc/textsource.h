// What the text services need of a session's terminal window: the screen's rows (with the ring
// origin applied), the backscroll, a copy of a range, the line to the host, the scratch pad and
// the terminal selection. The terminal object implements it; until a session has one, the
// services read the engine itself through the session's channel (engine_source.h).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace session {
struct SessionContext;
}

namespace termsvc {

// A terminal position: screen rows 1..rows, row 0 the pane's separator band, backscroll lines
// negative (-1 the newest). Ranges are half-open in row-major order.
struct TermPos {
  int column = 0;
  int row = 0;
  friend bool operator==(const TermPos&, const TermPos&) = default;
};

class TextSource {
 public:
  virtual ~TextSource() = default;

  // Screen size in rows and columns; false when the terminal cannot tell.
  virtual bool screenSize(int* rows, int* columns) = 0;
  // Screen row r (1 = the top row as shown, whatever the ring origin), `columns` bytes wide,
  // padded with blanks; empty for a row outside the screen.
  virtual std::string screenRow(int row) = 0;
  // Lines the engine's backscroll holds.
  virtual int backscrollCount() = 0;
  // Up to `count` backscroll lines from line `first` (negative) towards the newest, each
  // without its line feed; fewer when the backscroll ends.
  virtual std::vector<std::string> backscrollLines(int first, int count) = 0;
  // Appends one line (at most 256 bytes, its line end included) to the backscroll as the newest.
  virtual int addBackscrollLine(const std::string& line) = 0;
  // The terminal text between a and b in reading order; lines end with CR, or CR LF.
  virtual std::string copyRange(TermPos a, TermPos b, bool crlf) = 0;
  // Sends bytes through the session link with its source flag; the link's send result.
  virtual int sendToHost(const std::string& text, uint32_t sourceFlags) = 0;

  // The terminal selection (start == end: none), and making one (scrolled into view).
  virtual TermPos selectionStart() = 0;
  virtual TermPos selectionEnd() = 0;
  virtual void selectRange(TermPos a, TermPos b) = 0;
  virtual void clearSelection() = 0;

  // The scratch pad: whether it has the focus, its lines, its selection (character offsets
  // into the text with "\n" between lines), replacing the selection with text, and
  // selecting a range.
  virtual bool scratchPadHasFocus() = 0;
  virtual std::vector<std::string> scratchPadLines() = 0;
  virtual void scratchPadSelection(int* start, int* end) = 0;
  virtual void pasteToScratchPad(const std::string& text) = 0;
  virtual void selectInScratchPad(int start, int end) = 0;

  // Line wrap of the terminal settings (word 0 bit 21); setting it applies the settings
  // to the engine: 1 done, 0 refused.
  virtual bool lineWrap() = 0;
  virtual int setLineWrap(bool on) = 0;

  // The graphics emulation's picture: whether an image is marked, and copying it to the
  // clipboard (true when copied). Text terminals have none.
  virtual bool hasMarkedImage() { return false; }
  virtual bool copyMarkedImage() { return false; }
};

// The source for a session: the one registered for it, else one made by the factory (by
// default the engine-backed source). The services never keep it past one call.
TextSource& textSource(session::SessionContext& c);
using TextSourceFactory = std::function<std::unique_ptr<TextSource>(session::SessionContext&)>;
void setTextSourceFactory(TextSourceFactory f);  // null: the engine-backed source
void setTextSource(session::SessionContext& c, std::unique_ptr<TextSource> source);

// Copies a range over any source's rows and backscroll, by the rules of the terminal's copy
// (trailing blanks of screen rows dropped, one line end between backscroll and screen).
std::string copyRangeOf(TextSource& s, TermPos a, TermPos b, bool crlf);
// The scratch pad's selection as text: one line as it stands less one trailing blank; across
// lines, with raw false each line but the last loses one trailing blank and ends with CR LF,
// with raw true the lines are joined as they are. Lines are taken whole, however long.
std::string scratchPadSelectionOf(TextSource& s, bool raw);

}  // namespace termsvc
