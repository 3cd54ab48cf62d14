// The session window's layout record: the options it keeps in the session file (items 512 to
// 527, a working and a saved copy), the selection, the host cursor and the run-time state of the
// view (mark mode, hold of screen updates, Pause Text Scroll). No widgets.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace session {
struct SessionContext;
}

namespace terminal {

struct TermPos {
  int32_t column = 0, row = 0;
  bool operator==(const TermPos& o) const { return column == o.column && row == o.row; }
  bool operator!=(const TermPos& o) const { return !(*this == o); }
};

// The 60-byte font record of item 527 (a 32-bit LOGFONT).
struct LogFont {
  int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
  uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0, outPrecision = 0, clipPrecision = 0, quality = 0,
          pitchAndFamily = 0;
  char faceName[32] = {};
  std::array<uint8_t, 60> bytes() const;
  static LogFont fromBytes(const uint8_t* b);
  static LogFont fromOldRecord(const uint8_t* b);  // the 50-byte record of item 512
  bool operator==(const LogFont& o) const { return bytes() == o.bytes(); }
};

struct LayoutSettings {
  LogFont font;
  int32_t statusBarShown = 1, trackCursor = 1, dblClickAction = 0, rightClickAction = 0, frameShown = 1,
          autoFont = 0, autoSize = 0, statusBarValue = 1, toolbarMode = 1, buttonText = 1, scrollBarsShown = 1;
  bool operator==(const LayoutSettings& o) const;
};

struct SessionWindowLayout {
  session::SessionContext* session = nullptr;
  LayoutSettings working, saved;
  bool saveAll = false;
  std::string scratchText;           // item 517, as loaded (UTF-8)
  std::string scratchSavedText;      // the pad's text as last loaded or saved
  bool scratchModified = false;      // the pad's text changed since
  TermPos cursor;                    // host cursor (column, engine row from 0)
  TermPos selStart, selEnd;
  int32_t cellWidth = 8, cellHeight = 16;
  int32_t frameBorder = 0;
  bool markMode = false, selectionHold = false, scrollPaused = false, shown = false, scratchShown = false;
  int32_t scratchLinesWanted = 0, scratchLineCount = 1;
};

SessionWindowLayout* swCreate(session::SessionContext* c);
void swFree(SessionWindowLayout* l);
// 0, or 1 when item 517 exists and cannot be read.
int swLoadSettings(SessionWindowLayout* l);
int swSaveSettings(SessionWindowLayout* l);
int swSaveAllSettings(SessionWindowLayout* l);
int swRevertSettings(SessionWindowLayout* l);
// True when the scratch pad's text changed since it was loaded or saved (layout options never ask).
bool swIsModified(const SessionWindowLayout* l);
// The frame border for the options and the cell size: 0 off, 4 for graphics, else 1, 4 or 8.
int swCalcFrameBorder(SessionWindowLayout* l, int emulationId);
void swSetSelectionHold(SessionWindowLayout* l, bool on);
void swSetScrollPaused(SessionWindowLayout* l, bool on);

// Linear order of positions on a screen of COLUMNS columns.
inline int64_t linearPos(const TermPos& p, int columns) { return int64_t(p.row) * columns + p.column; }

}  // namespace terminal
